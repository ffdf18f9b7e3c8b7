#pragma once
// Connections made outside the program (aconnect, jack_connect, a patchbay)
// to our own ports are followed: the menus choose the device our port is connected with, as if
// the user had picked it, so the next transfer uses it and the check mark
// shows it.

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class CMidiInMenu;
class CMidiOutMenu;

namespace kestrel {
class MidiLibrary;
}

class CMidiSystemWatch : public QObject {
    Q_OBJECT
public:
    CMidiSystemWatch() = default;
    ~CMidiSystemWatch() override;

    // choose(id) routes a device command, as the menus' items do.
    void Start(CMidiInMenu* in, CMidiOutMenu* out, std::function<void(unsigned id)> choose);
    // Looks at the connections now (also done whenever the system says
    // something changed).
    void Follow();

private:
    kestrel::MidiLibrary* m_library = nullptr;
    int m_listener = 0;
    CMidiInMenu* m_in = nullptr;
    CMidiOutMenu* m_out = nullptr;
    std::function<void(unsigned)> m_choose;
};
