#pragma once
// The hidden notification window of a port: a QObject child of the form that
// hands the messages posted to it to the port. The port is a member of the
// form and cannot itself be a child object (the form would delete it twice),
// so the window is a separate object that the port creates and deletes. It is
// the notice target the port opens its device with.

#include "midi/MidiLibrary.h"
#include "midi/WindowMessages.h"

#include <QObject>

namespace kestrel {

class NotifyWindow : public QObject, public MidiNoticeTarget {
    Q_OBJECT
public:
    NotifyWindow(MessageTarget* target, const char* text, QObject* parent)
        : QObject(parent), m_target(target) {
        setObjectName(QString::fromLatin1(text));
    }
    void Detach() { m_target = nullptr; }

    // The notice becomes a posted window message (notice, handle, 0).
    void PostNotice(unsigned notice, MidiHandle handle) override {
        PostMessage(this, notice, handle, 0);
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == WindowMessageEvent::EventType()) {
            if (m_target != nullptr)
                DispatchWindowMessage(m_target, e);
            return true;
        }
        return QObject::event(e);
    }

private:
    MessageTarget* m_target;
};

} // namespace kestrel
