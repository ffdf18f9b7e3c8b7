#pragma once
// The "&Input Device" and "&Output Device" pop-ups of the menu bar. Item i
// has the command id first id + i and the library's description of device i
// as its text; a check mark shows the device in use.
//
// Ports come and go while the program runs, so the pop-up lists the devices
// again each time it opens. The mark follows the chosen device by its whole
// name, wherever it is listed now; a device that was lost, or is no longer
// listed, loses its mark, and when it is listed again it is only offered:
// the port stays as it is until the user chooses it.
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
#include <string>
#include <vector>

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

    // Creates the pop-up, inserts it into the bar before the top-level item
    // at position (at the end when position is past the last item) and
    // lists the devices.
    void Build(QMenuBar* menuBar, int position, const QString& title, unsigned firstId);

    int GetCount() const { return m_nCount; }
    unsigned GetFirstId() const { return m_nFirstId; }
    QMenu* GetPopup() const { return m_pPopup; }
    // The item with this command id, or null.
    QAction* FindItem(unsigned id) const;
    bool IsChecked(unsigned id) const;

    // The whole names of the listed devices, item by item.
    const std::vector<std::string>& GetNames() const { return m_names; }
    // The whole name of the item with this command id ("" for none).
    std::string GetName(unsigned id) const;
    // Lists the devices again when they changed, and marks the device in use.
    // Runs each time the pop-up is about to open.
    void Refresh();
    // The device in use was lost: its mark goes until it is chosen again.
    void SetLost();

protected:
    struct Entry {
        std::string text; // the description
        std::string name; // the whole name
        bool mapper = false;
        bool operator==(const Entry& o) const {
            return text == o.text && name == o.name && mapper == o.mapper;
        }
    };

    // The devices as the library lists them now.
    virtual std::vector<Entry> ListDevices() = 0;
    // Called with every new list, before its items are made.
    virtual void OnListed(const std::vector<Entry>&) {}
    // Whether the port is open on a device the library reports lost.
    virtual bool PortLost() const = 0;
    // Makes one item per entry.
    void Fill(const std::vector<Entry>& entries);
    void AppendItem(const std::string& text, unsigned id);
    void AppendSystemEntries();
    // The item with this id is in use now (or, not in use: no item is).
    void SetInUse(unsigned id, bool inUse);
    // One mark, on the device in use, when it is listed and not lost.
    void UpdateChecks();

    QPointer<QMenu> m_pPopup;
    QMetaObject::Connection m_refresh;
    int m_nCount = 0;
    unsigned m_nFirstId = 0;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_names;
    // The device in use: its whole name, and the item it was last listed at
    // (of two devices of one name, the mark stays on that one).
    bool m_bInUse = false;
    std::string m_inUseName;
    int m_nInUseIndex = -1;
    bool m_bLost = false;
};

class CMidiInMenu : public CMidiDeviceMenuBase {
public:
    void SetPort(CMidiInPort* port) { m_pPort = port; }
    virtual bool SelectCommand(unsigned id);
    bool SelectIndex(int index);

protected:
    std::vector<Entry> ListDevices() override;
    bool PortLost() const override;

private:
    CMidiInPort* m_pPort = nullptr;
};

class CMidiOutMenu : public CMidiDeviceMenuBase {
public:
    void SetPort(CMidiOutPort* port) { m_pPort = port; }
    virtual bool SelectCommand(unsigned id);
    bool SelectIndex(int index);
    uint16_t GetMapperId() const { return m_nMapperId; }

protected:
    std::vector<Entry> ListDevices() override;
    void OnListed(const std::vector<Entry>& entries) override;
    bool PortLost() const override;

private:
    uint16_t m_nMapperId = 0;
    CMidiOutPort* m_pPort = nullptr;
};
