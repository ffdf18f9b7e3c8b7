#pragma once
// The hidden notification window of a port: a QObject child of the form that
// hands the messages posted to it to the port. The port is a member of the
// form and cannot itself be a child object (the form would delete it twice),
// so the window is a separate object that the port creates and deletes.

#include "midi/WindowMessages.h"

#include <QObject>

namespace kestrel {

class NotifyWindow : public QObject {
    Q_OBJECT
public:
    NotifyWindow(MessageTarget* target, const char* text, QObject* parent)
        : QObject(parent), m_target(target) {
        setObjectName(QString::fromLatin1(text));
    }
    void Detach() { m_target = nullptr; }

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
