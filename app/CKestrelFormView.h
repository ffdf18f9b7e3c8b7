#pragma once
// The program's only view: one form (template 139) that shows every
// configuration parameter, the program and wavesample parameters of the
// selected bank, and the state of the wave table. Each shown value is kept in
// a member below and moved between member and control by one exchange table.
//
// The form is also where the program talks to the sampler: it owns the
// system-exclusive receiver and sender, the two device menus and the objects
// a transfer creates on demand.

#include "app/CKestrelDoc.h"
// The device menus hold their pop-ups by QPointer.
#include "midi/MidiMenus.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"
#include "midi/WindowMessages.h"
#include "mirage/SysExRequest.h"
#include "ui/DataExchange.h"
#include "ui/DialogUnits.h"
#include "ui/PrintSupport.h"
#include <QMenu>

#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class CBusyCursor;
class CMainFrame;
class CSpinButton;
class QAction;
class QDialog;
class QPainter;
class QPixmap;

namespace Ui {
class KestrelForm;
}

class CKestrelFormView : public QScrollArea,
                         public kestrel::MessageTarget,
                         public CDocumentView,
                         public kestrel::PrintableView {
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
    void CopyConfiguration();
    void CopyProgram();
    void CopyWavesample();

    // The selection as the radio buttons show it: bank 1 (upper) when "Hi" is
    // checked, else 0; program 1-4 and wavesample 1-8, the first checked one
    // (1 when none is).
    int GetSelectedBank() const;
    int GetSelectedProgram() const;
    int GetSelectedWavesample() const;

    // Begin busy creates the busy cursor unless it exists; end busy destroys it.
    void BeginBusy();
    void EndBusy();
    bool IsBusy() const { return m_pBusyCursor != nullptr; }

    // Command routing: device choice first, then the form's own commands.
    // True when the form handled the command.
    bool OnCmdMsg(unsigned id);
    static bool HasCommandHandler(unsigned id);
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
    std::unique_ptr<QDialog> m_pProgressDlg;
    // The wave-table dump being sent, until the transfer has completed.
    std::unique_ptr<SysExBytesRequest> m_pPendingWaveMsg;
    CSysExReceiver m_receiver;
    CSysExSender m_sender;
    CMidiInMenu m_midiInMenu;
    CMidiOutMenu m_midiOutMenu;
    // The Play a Note dialog while it is open, and the note last started or stopped.
    std::unique_ptr<QDialog> m_pNoteDlg;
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

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControlMap();
    void BuildExchangeTable();
    void ConnectControls();
    void LayoutForm();
    void FitFrameToForm();
    void SetSpinRange(int spinId, int lower, int upper);
    void SetSpinRanges();

    // MIDI start-up (first initial update, step 3).
    void StartMidi();
    // Device choice, offered every command before the form's own table.
    void OnDeviceCommand(unsigned id);

    // Handlers of the value controls.
    void OnEditChange(int id);
    void OnSwitchClicked(int id);
    void OnRadioPairClicked(int id);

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
    bool m_bFirstUpdateDone = false;
    bool m_bLayingOut = false;
};
