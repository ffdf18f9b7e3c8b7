#pragma once
// The "&Input Device" and "&Output Device" pop-ups of the menu bar. Item i
// has the command id first id + i and the library's description of device i
// as its text; a check mark shows the chosen device.
//
// Routing: every item is a QAction whose data() holds its command id (an
// unsigned int). The form connects the triggered(QAction*) signal of each
// pop-up (GetPopup()) to its own command routing, which hands
// action->data().toUInt() to SelectCommand of both menus and stores the
// choice when a menu accepted it.

// QPointer<QMenu> needs the whole class wherever the menus are destroyed.
#include <QMenu>
#include <QPointer>
#include <QString>

#include <cstdint>

class QAction;
class QMenuBar;
class CMidiInPort;
class CMidiOutPort;

class CMidiDeviceMenuBase {
public:
    CMidiDeviceMenuBase() = default;
    virtual ~CMidiDeviceMenuBase();
    CMidiDeviceMenuBase(const CMidiDeviceMenuBase&) = delete;
    CMidiDeviceMenuBase& operator=(const CMidiDeviceMenuBase&) = delete;

    int GetCount() const { return m_nCount; }
    unsigned GetFirstId() const { return m_nFirstId; }
    QMenu* GetPopup() const { return m_pPopup; }
    // The item with this command id, or null.
    QAction* FindItem(unsigned id) const;
    bool IsChecked(unsigned id) const;

protected:
    // Creates the pop-up and inserts it into the bar before the top-level
    // item at position (at the end when position is past the last item).
    void CreatePopup(QMenuBar* menuBar, int position, const QString& title, unsigned firstId);
    void AppendItem(const char* text, unsigned id);
    void SetCheck(unsigned id, bool checked);

    QPointer<QMenu> m_pPopup;
    int m_nCount = 0;
    unsigned m_nFirstId = 0;
};

class CMidiInMenu : public CMidiDeviceMenuBase {
public:
    void Build(QMenuBar* menuBar, int position, const QString& title, unsigned firstId);
    void SetPort(CMidiInPort* port) { m_pPort = port; }
    virtual bool SelectCommand(unsigned id);
    bool SelectIndex(int index);

private:
    CMidiInPort* m_pPort = nullptr;
};

class CMidiOutMenu : public CMidiDeviceMenuBase {
public:
    void Build(QMenuBar* menuBar, int position, const QString& title, unsigned firstId);
    void SetPort(CMidiOutPort* port) { m_pPort = port; }
    virtual bool SelectCommand(unsigned id);
    bool SelectIndex(int index);
    uint16_t GetMapperId() const { return m_nMapperId; }

private:
    uint16_t m_nMapperId = 0;
    CMidiOutPort* m_pPort = nullptr;
};
