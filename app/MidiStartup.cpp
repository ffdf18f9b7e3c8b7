// MIDI start-up and device choice: the ports' notification windows, the
// "&Input Device" and "&Output Device" menus, the stored choices, and what
// happens when a device of ours goes away while the program runs.

#include "app/CKestrelFormView.h"

#include "app/CMainFrame.h"
#include "app/DeviceChoice.h"
#include "midi/MidiDeviceLayer.h"
#include "emulator/VirtualMirageDevice.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "ui/CMidiSettingsDlg.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>

namespace {

// How long the form waits after a device was lost for others that go with it.
constexpr int kLostDeviceGraceMs = 500;

// Opens the entry the stored choice names, and stores the choice back: the
// position always (as every version has), the name when the device was
// found, so that a device missing today is looked for again next time.
// Returns the stored name when that device is missing ("" otherwise).
template <class Menu>
std::string OpenStoredChoice(Menu& menu, const CStoredDeviceChoice& store, const char* failure) {
    const kestrel::DeviceChoice choice = kestrel::ChooseStoredDevice(menu.GetNames(), store.Read());
    const std::string name = menu.GetName(menu.GetFirstId() + static_cast<unsigned>(choice.index));
    const bool listed = choice.index < menu.GetCount();
    if (!store.Write(choice.index, choice.missing.empty() && listed ? &name : nullptr))
        kestrel::ShowMessage(failure);
    menu.SelectIndex(choice.index);
    return choice.missing;
}

} // namespace

void CKestrelFormView::StartMidi() {
    // The virtual Mirage is device 0 of the device layer's lists, so a first
    // run (nothing stored) opens it and every command works at once without
    // a sampler.
    static const bool registered = [] {
        kestrel::MidiDeviceLayer::Instance().RegisterInProcessDevice(
            kestrel::VirtualMirageDevice::Instance());
        return true;
    }();
    (void)registered;

    // 1. The notification windows: the session's link's, under the form,
    //    and under it the sender's first, then the receiver's.
    m_session.Link().CreateNotifyWindows(this);

    CMainFrame* frame = GetMainFrame();
    QMenuBar* bar = frame ? frame->menuBar() : nullptr;
    auto route = [this](QMenu* popup) {
        if (popup == nullptr)
            return;
        connect(popup, &QMenu::triggered, this, [this](QAction* action) {
            const unsigned id = action->data().toUInt();
            // The whole route, as for any other command.
            if (CMainFrame* f = GetMainFrame())
                f->OnCommand(id);
            else
                OnCmdMsg(id);
        });
    };

    // 2.-5. The input device menu before the last top-level entry ("&Help"),
    // the stored choice looked up in it, written back and opened.
    const int inPosition = bar ? static_cast<int>(bar->actions().size()) - 1 : 0;
    m_midiInMenu.Build(bar, inPosition, QStringLiteral("&Input Device"), ID_MIDI_IN_DEVICE_FIRST);
    m_midiInMenu.SetPort(&GetReceiver());
    route(m_midiInMenu.GetPopup());
    const std::string missingIn =
        OpenStoredChoice(m_midiInMenu, CStoredDeviceChoice::Input(),
                         "Failed to save registry value for MIDI In Device");

    // 6.-7. The output device menu, likewise.
    const int outPosition = bar ? static_cast<int>(bar->actions().size()) - 1 : 0;
    m_midiOutMenu.Build(bar, outPosition, QStringLiteral("&Output Device"),
                        ID_MIDI_OUT_DEVICE_FIRST);
    m_midiOutMenu.SetPort(&GetSender());
    route(m_midiOutMenu.GetPopup());
    const std::string missingOut =
        OpenStoredChoice(m_midiOutMenu, CStoredDeviceChoice::Output(),
                         "Failed to save registry value for MIDI Out Device");

    m_systemWatch.Start(&m_midiInMenu, &m_midiOutMenu, [this](unsigned id) {
        if (CMainFrame* f = GetMainFrame())
            f->OnCommand(id);
        else
            OnCmdMsg(id);
    });

    // The user's output rate and pause, for interfaces and samplers that
    // drop bytes at full speed.
    if (frame != nullptr && frame->GetMidiMenu() != nullptr) {
        QMenu* midi = frame->GetMidiMenu();
        midi->addSeparator();
        QAction* settings = midi->addAction(QStringLiteral("&MIDI Settings..."));
        settings->setData(static_cast<unsigned>(ID_MIDI_SETTINGS));
        settings->setStatusTip(
            QStringLiteral("Set the output rate, the pause after each MIDI message and how "
                           "transfers end"));
        connect(settings, &QAction::triggered, this, [this] {
            if (CMainFrame* f = GetMainFrame())
                f->OnCommand(ID_MIDI_SETTINGS);
        });
    }

    // The stored output rate and pause, and how transfers end.
    CMidiSettingsDlg::ApplyStoredSettings();
    ApplyTransferSettings(CMidiSettingsDlg::ReadTransferSettings());

    // A device of ours that goes away is told to the user.
    m_pLostListenerLibrary = kestrel::GetMidiLibrary();
    m_nLostListener = m_pLostListenerLibrary->AddLostListener(
        [this](kestrel::MidiHandle handle, bool output, const std::string& name) {
            const CMidiOutPort& sender = GetSender();
            const CMidiInPort& receiver = GetReceiver();
            const bool ours = output ? (sender.IsOpen() && handle == sender.GetHandle())
                                     : (receiver.IsOpen() && handle == receiver.GetHandle());
            if (!ours)
                return;
            if (output)
                m_midiOutMenu.SetLost();
            else
                m_midiInMenu.SetLost();
            m_lostNames.push_back(name);
            // The input and output ports of one sampler go within moments of
            // each other: the user is told once about both.
            if (!m_bLostPosted) {
                m_bLostPosted = true;
                QTimer::singleShot(kLostDeviceGraceMs, this,
                                   [this] { kestrel::PostMessage(this, WM_DEVICE_LOST); });
            }
        });

    // 8. A stored device that is not connected is named instead.
    const std::string missing = kestrel::MissingDevicesText(
        missingIn, missingOut,
        missingIn.empty() ? m_midiOutMenu.GetName(ID_MIDI_OUT_DEVICE_FIRST)
                          : m_midiInMenu.GetName(ID_MIDI_IN_DEVICE_FIRST));
    if (missing.empty())
        SetStatus("MIDI initialized");
    else if (frame != nullptr)
        frame->SetStatusText(QString::fromStdString(missing));
}

void CKestrelFormView::OnDeviceCommand(unsigned id) {
    // The position as it always was, and the whole name beside it.
    if (m_midiInMenu.SelectCommand(id)) {
        m_bLossTold = false;
        const std::string name = m_midiInMenu.GetName(id);
        if (!CStoredDeviceChoice::Input().Write(static_cast<int>(id) - ID_MIDI_IN_DEVICE_FIRST,
                                                &name))
            kestrel::ShowMessage("Failed to save registry value for MIDI In Device");
    }
    if (m_midiOutMenu.SelectCommand(id)) {
        m_bLossTold = false;
        const std::string name = m_midiOutMenu.GetName(id);
        if (!CStoredDeviceChoice::Output().Write(static_cast<int>(id) - ID_MIDI_OUT_DEVICE_FIRST,
                                                 &name))
            kestrel::ShowMessage("Failed to save registry value for MIDI Out Device");
    }
}

void CKestrelFormView::OnMidiSettings() {
    if (CMidiSettingsDlg::Run(GetMainFrame()) == QDialog::Accepted)
        ApplyTransferSettings(CMidiSettingsDlg::ReadTransferSettings());
}

// ---- Devices that go away ------------------------------------------------------

bool CKestrelFormView::InputLost() const {
    return m_session.Link().InputLost();
}

bool CKestrelFormView::OutputLost() const {
    return m_session.Link().OutputLost();
}

void CKestrelFormView::TellLostDevices(const std::vector<std::string>& lost) {
    // The input and output of one device are named once.
    std::vector<std::string> names;
    for (const std::string& name : lost)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    if (names.empty())
        return;
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            list += i + 1 == names.size() ? " and " : ", ";
        list += "\"" + names[i] + "\"";
    }
    if (names.size() == 1)
        kestrel::ShowMessage("The MIDI device " + list +
                             " is no longer available. Choose another one in the Input Device "
                             "or Output Device menu.");
    else
        kestrel::ShowMessage("The MIDI devices " + list +
                             " are no longer available. Choose other ones in the Input Device "
                             "and Output Device menus.");
}

bool CKestrelFormView::CheckDevicesPresent() {
    std::vector<std::string> names;
    kestrel::MidiLibrary* midi = kestrel::GetMidiLibrary();
    if (InputLost())
        names.push_back(midi->GetDeviceName(GetReceiver().GetHandle()));
    if (OutputLost())
        names.push_back(midi->GetDeviceName(GetSender().GetHandle()));
    TellLostDevices(names);
    return names.empty();
}

void CKestrelFormView::OnDeviceLost() {
    m_bLostPosted = false;
    std::vector<std::string> names;
    names.swap(m_lostNames);
    // Once until the user chooses a device again: the other port of the same
    // sampler may go a moment later, and the advice already covers it.
    const bool tell = !m_bLossTold;
    m_bLossTold = true;
    // A reply from an input that is gone never comes: the wait ends here, as
    // Interrupt would end it. (With only the output gone, a reply to a
    // request already sent may still come.)
    if (m_session.Link().IsReceiving() && InputLost()) {
        EndBusy();
        CloseProgress();
        m_session.Jobs().Interrupt(kestrel::Error(kestrel::ErrorCode::DeviceLost, std::string()));
        UpdateInterruptCommand();
    }
    if (tell)
        TellLostDevices(names);
}
