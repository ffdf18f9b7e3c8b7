#pragma once
// The program's only view: one form (template 139) that shows every
// configuration parameter, the program and wavesample parameters of the
// selected bank, and the state of the wave table. Each shown value is kept in
// a member below and moved between member and control by one exchange table.
//
// The form starts every exchange with the sampler and shows its state: the
// conversation itself is a session (session/), whose link holds the
// system-exclusive receiver and sender and whose jobs run the transfers. The
// form's handlers start the jobs with the selection it shows, it observes
// them (status texts, progress, messages, the end), and its copy steps
// follow the document's change notices. Each edit on the form becomes an
// edit command that the session's edit service executes.

#include "app/CKestrelDoc.h"
// The device menus hold their pop-ups by QPointer.
#include "app/MidiMenus.h"
#include "app/MidiSystemWatch.h"
#include "midi/WindowMessages.h"
#include "mirage/ParameterTable.h"
#include "mirage/SysExRequest.h"
#include "session/Session.h"
#include "session/TransferJobs.h"
#include "ui/DataExchange.h"
#include "ui/DialogUnits.h"
#include "ui/PrintSupport.h"
#include <QMenu>

#include <QScrollArea>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBusyCursor;
class CEditTracking;
class CMainFrame;
class CPlayNoteDlg;
class CTransferDlg;
class QAction;
class QPainter;
class QPixmap;

namespace Ui {
class KestrelForm;
}

namespace kestrel {

struct TransferSettings;

// How a value control of the form is edited on the sampler.
enum class RemoteKind {
    Number,      // parameter key, two digits, value key, then up or down steps
    AddressPair, // a 16-bit value: its low byte, then its high byte, each a number
    Switch,      // a check box: one up step for on, one down step for off
    RadioPair,   // one button of a pair: one step in the button's direction
};

// The model block a control's value belongs to.
enum class RemoteBlock { Configuration, Program, Wavesample };

// One row of the control table: a value control, the sampler parameter behind
// it and the form's stored value. The parameter table gives the model field
// and the range.
struct RemoteControl {
    int id = 0;
    RemoteKind kind = RemoteKind::Number;
    RemoteBlock block = RemoteBlock::Configuration;
    int parameter = 0;     // two decimal digits; of the low byte for an address pair
    int highParameter = 0; // the high byte's, for an address pair
    int* value = nullptr;  // the form's stored value
    int minimum = 0;       // the model's edit range (Number, AddressPair)
    int maximum = 255;
    const ParameterInfo* info = nullptr;     // the parameter (the low byte's of a pair)
    const ParameterInfo* highInfo = nullptr; // the high byte's, for an address pair
    bool down = false;                       // RadioPair: the step this button sends
    uint8_t stored = 0;                      // RadioPair: the value this button stores
    int* partner = nullptr;                  // RadioPair: the other button's stored value
};

} // namespace kestrel

class CKestrelFormView : public QScrollArea,
                         public kestrel::MessageTarget,
                         public CDocumentView,
                         public kestrel::PrintableView,
                         public kestrel::JobObserver,
                         public kestrel::ChangeListener {
    Q_OBJECT
public:
    explicit CKestrelFormView(CKestrelDoc* document, QWidget* parent = nullptr);
    ~CKestrelFormView() override;

    CKestrelDoc* GetDocument() const { return m_pDocument; }
    // The frame the form lives in (null while it has none).
    CMainFrame* GetMainFrame() const;

    // The template's widget and its controls by id.
    QWidget* GetForm() const { return m_pForm; }
    QWidget* GetDlgItem(int id) const;
    template <class T> T* GetDlgItemAs(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    const std::map<int, QWidget*>& GetControls() const { return m_controls; }
    // The dialog units the form is laid out in.
    kestrel::DialogBaseUnits GetBaseUnits() const { return m_units; }

    // Data exchange: true reads the controls into the members (false at the
    // first edit that holds no whole number), false writes the members into
    // the controls with their change signals blocked.
    bool UpdateData(bool saveAndValidate = true);
    const kestrel::DataExchange& GetExchange() const { return m_exchange; }

    // Runs once per document: the first time it sets up the form (fit the
    // frame, MIDI start-up, spin ranges, default selections); every time it
    // marks the form initialised.
    void OnInitialUpdate();
    // The document-changed step: wave-table fields, From, the Send button and
    // the Save, Save As and Send Wave Table menu entries.
    void OnUpdate() override;

    // Copies from the document's blocks into the members, then refreshes.
    // The parameter table says which member shows which field.
    void CopyConfiguration();
    void CopyProgram();
    void CopyWavesample();

    // The selection as the radio buttons show it: bank 1 (upper) when "Hi" is
    // checked, else 0; program 1-4 and wavesample 1-8, the first checked one
    // (1 when none is).
    int GetSelectedBank() const;
    int GetSelectedProgram() const;
    int GetSelectedWavesample() const;
    kestrel::Selection GetSelection() const;

    // Begin busy creates the busy cursor unless it exists; end busy destroys it.
    void BeginBusy();
    void EndBusy();
    bool IsBusy() const { return m_pBusyCursor != nullptr; }

    // The conversation with the sampler, and its link's ports.
    kestrel::Session& GetSession() { return m_session; }
    CSysExReceiver& GetReceiver() { return m_session.Link().Receiver(); }
    CSysExSender& GetSender() { return m_session.Link().Sender(); }
    // The wave-table dump being sent, until the transfer has completed.
    const SysExRequest* GetPendingWaveMsg() const;
    // Starts a job of another part of the program (a whole sound, a file's
    // messages) on this session, shown as the form's own: busy cursor,
    // progress dialog, status texts, messages. False, the user told, when a
    // device it needs is gone.
    bool StartSessionJob(std::shared_ptr<kestrel::Job> job);

    // The remote-editing row of a value control, or null.
    const kestrel::RemoteControl* FindRemoteControl(int id) const;
    CEditTracking& GetEditTracking() { return *m_pEdits; }
    const std::vector<kestrel::RemoteControl>& GetRemoteControls() const { return m_remote; }

    // Posted to the form when a device of ours was lost.
    static constexpr unsigned WM_DEVICE_LOST = kestrel::WM_USER + 300;

    // Command routing: device choice first, then the form's own commands.
    // True when the form handled the command.
    bool OnCmdMsg(unsigned id);
    static bool HasCommandHandler(unsigned id);
    // How transfers end (MIDI Settings): a box for each success, or the
    // status pane; how long a silent reply is waited for.
    void ApplyTransferSettings(const kestrel::TransferSettings& settings);
    bool ConfirmsSuccess() const { return m_bConfirmSuccess; }

    // Called before the Midi menu opens.
    void OnUpdateInterruptReceiving(QAction* action);

    kestrel::LRESULT WindowProc(unsigned message, kestrel::WPARAM wParam,
                                kestrel::LPARAM lParam) override;

    // Printing a picture of the form.
    bool OnPreparePrinting(kestrel::PrintInfo& info) override;
    void OnPrint(QPainter& painter, const kestrel::PrintInfo& info) override;
    // The size of what the form shows, taken afresh by each print step.
    QSize GetClientSize() const;
    const QPixmap* GetPrintPicture() const { return m_pPrintBitmap.get(); }

    // The process-wide numbers of the two registered messages.
    static unsigned PlayNoteMessage();          // "PLAY A NOTE"
    static unsigned InterruptTransferMessage(); // "INTERRUPT TRANSFER"

    // ---- Stored values, one per data control (0 checked for radio buttons).
    // Configuration values.
    int m_nChannel = 1;
    int m_bOmni = 0;
    int m_bThru = 0;
    int m_bModEnable = 0;
    int m_nMasterTune = 0;
    int m_nPitchBenderRange = 0;
    int m_nVelocitySensitivity = 0;
    int m_nUpperLowerBalance = 0;
    int m_nSourceStart = 0;
    int m_nSourceEnd = 0;
    int m_nDestination = 0;
    int m_nDestBankLo = 1;
    int m_nDestBankHi = 1;
    int m_nScaleStart = 0;
    int m_nScaleEnd = 0;
    int m_nSoftwareVersion = 0;
    int m_bMultisample = 0;
    int m_bProgramLink = 0;
    int m_bExternalComp = 0;
    int m_bBaudRate = 0;
    int m_nCartridgeFilterFreq = 0;
    int m_nSampleTimeAdjust = 20;
    int m_nSamplingThreshold = 0;
    int m_nInputFilterFreq = 0;
    int m_nMic = 1;
    int m_nLine = 1;
    // Selections.
    int m_nSelectHi = 1;
    int m_nSelectLo = 0;
    int m_nProgram[4] = {0, 1, 1, 1};
    int m_nWavesample[8] = {0, 1, 1, 1, 1, 1, 1, 1};
    // Program parameters of the selected block.
    int m_bMix = 0;
    int m_bMono = 0;
    int m_nDetune = 0;
    int m_nMix = 0;
    int m_nMixVelSens = 0;
    int m_nInitialWavesample = 0;
    int m_nLfoFrequency = 0;
    int m_nLfoDepth = 0;
    int m_nCutoffFreq = 0;
    int m_nResonance = 0;
    int m_nKybdTracking = 0;
    // A, P, D, S, R, Av, Pv, Dk, Sv, Rv.
    int m_nFilterEnvelope[10] = {};
    int m_nAmplitudeEnvelope[10] = {};
    // Wavesample parameters of the selected block.
    int m_bLoop = 0;
    int m_nCoarseTune = 0;
    int m_nFineTune = 0;
    int m_nWavesampleStart = 0;
    int m_nWavesampleEnd = 0;
    int m_nFilterFreqRelative = 0;
    int m_nFilterFreqMaximum = 0;
    int m_nLoopStart = 0;
    int m_nLoopEnd = 0;
    int m_nLoopEndFine = 0;
    int m_nRelativeAmplitude = 0;
    int m_nTopKey = 0;
    // Wave-table state.
    int m_nPageCount = 0;
    int m_nChecksum = 0;
    int m_nSampleRate = 0;
    QString m_strFrom;

    // ---- The transfer controller's members.
    std::unique_ptr<CBusyCursor> m_pBusyCursor;
    // The transfer progress dialog while a wave table travels.
    std::unique_ptr<CTransferDlg> m_pProgressDlg;
    // Undo, redo and what the sampler said about each edit.
    std::unique_ptr<CEditTracking> m_pEdits;
    // The receiver and sender, the jobs and the edits (before the menus,
    // which hold the ports).
    kestrel::Session m_session;
    CMidiInMenu m_midiInMenu;
    CMidiOutMenu m_midiOutMenu;
    // The menus' last entries name the MIDI system; outside connections to
    // our ports choose their device.
    CMidiSystemWatch m_systemWatch;
    // The Play a Note dialog while it is open, and the note last started or stopped.
    std::unique_ptr<CPlayNoteDlg> m_pNoteDlg;
    uint8_t m_nLastNote = 0;
    // Edits reach the sampler only once this is set.
    bool m_bInitialized = false;

    // ---- Printing: the picture taken when printing starts.
    std::unique_ptr<QPainter> m_pPrintDC;
    std::unique_ptr<QPixmap> m_pPrintBitmap;

signals:
    // A value control was changed by the user (typing, pasting, an arrow of
    // its spin button, a click). Never emitted for the form's own writes.
    void controlEdited(int id);
    // The form shows the selected wavesample's values afresh (after a
    // selection, or when a fetched bank is shown).
    void wavesampleShown();

public:
    // What the jobs report.
    void OnStatus(const std::string& text) override;
    void OnProgress(uint64_t done, uint64_t total) override;
    void OnProgressEnd() override;
    void OnMessage(const std::string& text) override;
    void OnSuccess(const std::string& text, std::chrono::milliseconds took) override;
    void OnFinished(const kestrel::Job& job, const kestrel::Error& error) override;
    // The document's change notices: the copy steps.
    void OnDataChanged(const kestrel::ChangeNotice& notice) override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControlMap();
    void BuildExchangeTable();
    void ConnectControls();
    void LayoutForm();
    void FitFrameToForm();
    void SetSpinRanges();

    // MIDI start-up (first initial update, step 3).
    void StartMidi();
    // Device choice, offered every command before the form's own table.
    void OnDeviceCommand(unsigned id);
    void OnMidiSettings();

    // Remote editing (RemoteEditing.cpp): the control table and the
    // handlers of the value controls.
    void BuildRemoteTable();
    // Every value control (and its spin button) gets its parameter's tooltip.
    void SetToolTips();
    // The stored value of a data control (null for none), and setting the
    // stored value(s) that show a parameter's field value.
    int* StoredValue(int id) const;
    void SetShownValue(const kestrel::ParameterInfo& p, uint32_t value);
    void OnEditChange(int id);
    bool ReadForEdit(const kestrel::RemoteControl& c);
    void OnSwitchClicked(int id);
    void OnRadioPairClicked(int id);
    // The block a new edit of the parameter names: the configuration, or
    // the program or wavesample the form shows.
    kestrel::EditCommand MakeEdit(const kestrel::ParameterInfo& p, uint32_t oldValue,
                                  uint32_t newValue) const;
    // Executes one of the form's own edits: the form shows its value already.
    // A user's edit; record: also into the undo history as a change of its own.
    void ExecuteEdit(const kestrel::EditCommand& command, bool record = true);
    // A single parameter changed in the block the form shows: that value again.
    void CopyChangedParameter(const kestrel::ChangeNotice& notice);

    // The transfer controller (TransferController.cpp): the handlers start
    // or forward to the session's jobs.
    void SetStatus(const char* text);
    void StartJob(std::shared_ptr<kestrel::Job> job);
    void OnReplyReceived(int kind, uint32_t count);
    void OnSendWaveTableStep();
    void OnWaveTableSent();
    void OnTransferCompleted();
    // The wave table's page count, checksum and rate, the Send and Save
    // commands, and From (the origin's text when the table holds samples).
    void ShowWaveTableState(const QString& from);
    void EnableWaveTableCommands(bool hasData);
    void UpdateInterruptCommand();
    void OpenProgress();
    void CloseProgress();
    // A device of ours that has gone: told to the user once.
    void OnDeviceLost();
    bool InputLost() const;
    bool OutputLost() const;
    // Before a transfer: false (and the user told) when a device it needs is gone.
    bool CheckDevicesPresent();
    void TellLostDevices(const std::vector<std::string>& lost);
    kestrel::LRESULT OnPlayNoteMessage(kestrel::WPARAM note, kestrel::LPARAM play);

    // Selections.
    void OnSelectBank(bool upper);
    void OnSelectProgram(int program);
    void OnSelectWavesample(int wavesample);

    // Commands of the transfer controller.
    void OnGetConfiguration();
    void OnGetWaveTable();
    void OnSendWaveTable();
    void OnInterrupt();
    void OnPlayNote();

    void OnFilePrint(bool direct);
    void OnFilePrintPreview();

    CKestrelDoc* m_pDocument;
    QWidget* m_pForm;
    std::unique_ptr<Ui::KestrelForm> m_pUi;
    std::map<int, QWidget*> m_controls;
    kestrel::DataExchange m_exchange;
    kestrel::DialogBaseUnits m_units;
    std::vector<kestrel::RemoteControl> m_remote;
    // The lost-device listener and the library it was added to, and the
    // devices of ours that were lost and not yet told.
    int m_nLostListener = 0;
    kestrel::MidiLibrary* m_pLostListenerLibrary = nullptr;
    std::vector<std::string> m_lostNames;
    bool m_bLostPosted = false;
    // A loss was told and no device has been chosen since.
    bool m_bLossTold = false;
    // The running job's progress dialog was opened: once closed (Esc,
    // Interrupt), it does not open again for that job.
    bool m_bProgressShown = false;
    // Successful transfers get a message box; otherwise the status pane
    // tells them, with the time they took, once their job has ended.
    bool m_bConfirmSuccess = true;
    std::string m_successStatus;
    // While the form executes its own edit.
    bool m_bApplyingEdit = false;
    bool m_bFirstUpdateDone = false;
    bool m_bLayingOut = false;
    // While an edit handler reads the controls: its control, and whether the
    // form was refilled over its value meanwhile. A text that is no number
    // puts up a message box, and its loop may handle a reply that copies the
    // sampler's values into the form.
    const kestrel::RemoteControl* m_pEditedControl = nullptr;
    bool m_bEditedValueRefilled = false;
    // Put in each step that fills the form from the document or the sampler.
    class RefillWatch;
};

// Put in a step that fills the form's values of a model block (or one value)
// from the document: when the value an edit handler is reading is among
// them, the form shows the sampler's value again and the edit has nothing
// left to send.
class CKestrelFormView::RefillWatch {
public:
    RefillWatch(CKestrelFormView& form, kestrel::RemoteBlock block)
        : m_form(form), m_block(block), m_bBlock(true) {}
    RefillWatch(CKestrelFormView& form, const int* value) : m_form(form), m_pValue(value) {}
    ~RefillWatch() {
        const kestrel::RemoteControl* c = m_form.m_pEditedControl;
        if (c != nullptr && (m_bBlock ? c->block == m_block : c->value == m_pValue))
            m_form.m_bEditedValueRefilled = true;
    }
    RefillWatch(const RefillWatch&) = delete;
    RefillWatch& operator=(const RefillWatch&) = delete;

private:
    CKestrelFormView& m_form;
    kestrel::RemoteBlock m_block = kestrel::RemoteBlock::Configuration;
    bool m_bBlock = false;
    const int* m_pValue = nullptr;
};
