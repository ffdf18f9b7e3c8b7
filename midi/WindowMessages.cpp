/*
 * Posted messages are wrapped in an event, queued, and unwrapped by the window's event() into a
 * WindowProc call; sent ones skip the queue and run WindowProc on the caller's own thread.
 */
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <string>

namespace kestrel {

QEvent::Type WindowMessageEvent::EventType() {
    // Registered once, on first use: posting and dispatching must compare the same number.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

LRESULT MessageWindow::WindowProc(unsigned, WPARAM, LPARAM) { return 0; }

void MessageWindow::PostNotice(unsigned notice, MidiHandle handle) {
    PostMessage(this, notice, handle, 0);
}

bool DispatchWindowMessage(MessageTarget* target, QEvent* e) {
    if (e->type() != WindowMessageEvent::EventType())
        return false;
    // The type check above is what makes this unchecked cast valid.
    auto* m = static_cast<WindowMessageEvent*>(e);
    target->WindowProc(m->Message(), m->WParam(), m->LParam());
    return true;
}

bool MessageWindow::event(QEvent* e) {
    return DispatchWindowMessage(this, e) || QObject::event(e);
}

void PostMessage(QObject* window, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr)
        return;
    // Qt discards events queued for an object when it is deleted, so a late
    // message never reaches a dead window.
    QCoreApplication::postEvent(window, new WindowMessageEvent(message, wParam, lParam));
}

LRESULT SendMessage(MessageTarget* window, unsigned message, WPARAM wParam, LPARAM lParam) {
    return window ? window->WindowProc(message, wParam, lParam) : 0;
}

unsigned RegisterWindowMessage(const char* name) {
    static QMutex mutex;
    static std::map<std::string, unsigned> numbers;
    QMutexLocker lock(&mutex);
    auto it = numbers.find(name);
    if (it != numbers.end())
        return it->second;
    // Names are never removed, so the size before insertion is a number not yet given out: the
    // first name gets 0xC000, the second 0xC001.
    const unsigned number = 0xC000u + static_cast<unsigned>(numbers.size());
    numbers.emplace(name, number);
    return number;
}

} // namespace kestrel
