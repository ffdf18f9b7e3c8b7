/*
 * Shows the document's sampler data on one scrolling form and turns the user's clicks and edits
 * into commands and parameter changes. Data comes in through the Copy methods, which read a block
 * of the document, put its fields into plain integer members through SetShownValue, and let
 * UpdateData move the members into the controls. The exchange table ties control numbers, widgets
 * and members together, so the control map has to exist before it. Commands enter through
 * OnCmdMsg; replies, transfer steps and delayed refills arrive as messages in WindowProc. Bank,
 * program and wavesample are read back from the radio buttons, which therefore must be set before
 * a refill runs.
 */
#include "app/CKestrelFormView.h"

#include "app/CEditTracking.h"

#include "app/CBusyCursor.h"
#include "app/CMainFrame.h"
#include "midi/MidiLibrary.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "ui/CMidiSettingsDlg.h"
#include "ui/CPlayNoteDlg.h"
#include "ui/CRadioButton.h"
#include "ui/CSpinButton.h"
#include "ui/CTransferDlg.h"
#include "ui/StartupTrace.h"
#include "ui_KestrelForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <new>

using kestrel::ExchangeKind;

namespace {

// Position i is program i + 1. m_nProgram uses the same order, so the two must be changed
// together.
constexpr int kProgramButtons[4] = {IDC_PROGRAM_1, IDC_PROGRAM_2, IDC_PROGRAM_3, IDC_PROGRAM_4};
// Position i is wavesample i + 1, in step with m_nWavesample.
constexpr int kWavesampleButtons[8] = {IDC_WAVESAMPLE_1, IDC_WAVESAMPLE_2, IDC_WAVESAMPLE_3,
                                       IDC_WAVESAMPLE_4, IDC_WAVESAMPLE_5, IDC_WAVESAMPLE_6,
                                       IDC_WAVESAMPLE_7, IDC_WAVESAMPLE_8};

// The commands the form carries out.
constexpr unsigned kCommands[] = {
    ID_FILE_PRINT,      ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW, IDC_GET_CONFIGURATION,
    IDC_GET_WAVE_TABLE, IDC_SEND_WAVE_TABLE,  IDC_INTERRUPT_MIDI,    ID_MIDI_INTERRUPT_RECEIVING,
    ID_MIDI_PLAY_NOTE,  IDC_SELECT_HI,        IDC_SELECT_LO,         IDC_PROGRAM_1,
    IDC_PROGRAM_2,      IDC_PROGRAM_3,        IDC_PROGRAM_4,         IDC_WAVESAMPLE_1,
    IDC_WAVESAMPLE_2,   IDC_WAVESAMPLE_3,     IDC_WAVESAMPLE_4,      IDC_WAVESAMPLE_5,
    IDC_WAVESAMPLE_6,   IDC_WAVESAMPLE_7,     IDC_WAVESAMPLE_8,      ID_MIDI_SETTINGS,
    ID_EDIT_UNDO,       ID_EDIT_REDO,
};

// The texts for the steps of printing that can fail, from making the painter to drawing the
// picture on the page.
const char* const kFailedDC = "Failed to create compatible graphics context";
const char* const kFailedBitmap = "Failed to create discardable bitmap.";
const char* const kFailedSelect = "Failed to select bitmap";
const char* const kFailedCopyPicture = "Failed to copy picture of dialog box";
const char* const kFailedCopyToPrinter = "Failed to copy information to printer";

// A null pointer or a widget that is no button counts as unchecked, so callers can pass the result
// of GetDlgItem without testing it.
bool IsChecked(const QWidget* w) {
    auto* button = qobject_cast<const QAbstractButton*>(w);
    return button != nullptr && button->isChecked();
}

} // namespace

// The number is known only at run time, so WindowProc compares it with an if and cannot use a case
// label. The static local registers the name on the first call and gives the same number
// afterwards.
unsigned CKestrelFormView::PlayNoteMessage() {
    static const unsigned number = kestrel::RegisterWindowMessage("PLAY A NOTE");
    return number;
}

unsigned CKestrelFormView::InterruptTransferMessage() {
    static const unsigned number = kestrel::RegisterWindowMessage("INTERRUPT TRANSFER");
    return number;
}

// The steps depend on each other: setupUi creates the widgets, BuildControlMap finds them by
// number, and the layout and the exchange table look them up in that map. ConnectControls walks
// the table made by BuildRemoteTable, so it follows that. The document gets to know the view last,
// when the form is ready to be updated.
CKestrelFormView::CKestrelFormView(CKestrelDoc* document, QWidget* parent)
    : QScrollArea(parent), m_session(*document), m_pDocument(document), m_pForm(new QWidget),
      m_pUi(std::make_unique<Ui::KestrelForm>()) {
    // Registered once, before any dialog can send them.
    PlayNoteMessage();
    InterruptTransferMessage();

    setObjectName(QStringLiteral("CKestrelFormView"));
    // Without a frame the view adds no border of its own around the form; FitFrameToForm still
    // counts frameWidth, so a border could be added without breaking the fit.
    setFrameShape(QFrame::NoFrame);
    // The form keeps the size LayoutForm gives it; when the view is smaller, scroll bars appear
    // and the form is not squeezed.
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pUi->setupUi(m_pForm);
    kestrel::StartupMark("form's controls");
    setWidget(m_pForm);

    BuildControlMap();
    LayoutForm();
    kestrel::StartupMark("form's layout");
    BuildExchangeTable();
    BuildRemoteTable();
    SetToolTips();
    m_pEdits = std::make_unique<CEditTracking>(
        *this, [this](const QString& text) { SetStatus(text.toLocal8Bit().constData()); });
    m_pEdits->Install();
    // The frame is looked up at each signal, because the view's top-level window can be something
    // other than a CMainFrame; then there is no menu to update.
    connect(m_pEdits.get(), &CEditTracking::historyChanged, this, [this] {
        if (CMainFrame* frame = GetMainFrame()) {
            frame->EnableMenuItem(ID_EDIT_UNDO, m_pEdits->History().CanUndo());
            frame->EnableMenuItem(ID_EDIT_REDO, m_pEdits->History().CanRedo());
        }
    });
    ConnectControls();
    m_session.Jobs().SetObserver(this);
    m_session.Link().SetReceivingChanged([this] { UpdateInterruptCommand(); });
    if (m_pDocument) {
        m_pDocument->AddView(this);
        m_pDocument->AddChangeListener(this);
    }
}

// Everything that could call into the view is detached while its members still exist. The document
// is used here too, so it must outlive the view.
CKestrelFormView::~CKestrelFormView() {
    // It observes the session's edit queue.
    m_pEdits.reset();
    // Zero means that no listener was registered, and then the library pointer is not touched.
    if (m_nLostListener != 0)
        m_pLostListenerLibrary->RemoveLostListener(m_nLostListener);
    if (m_pDocument) {
        m_pDocument->RemoveView(this);
        m_pDocument->RemoveChangeListener(this);
    }
    // A job still running (the dump it holds among it) ends here, unheard.
    m_session.Jobs().SetObserver(nullptr);
    m_session.Link().SetReceivingChanged({});
    m_session.Jobs().Start(nullptr);
}

// Null when the top-level window is not a CMainFrame, for instance while the view stands alone
// without a parent. Callers have to test for it.
CMainFrame* CKestrelFormView::GetMainFrame() const {
    return qobject_cast<CMainFrame*>(window());
}

// Null for a number that no widget on the form carries. The widgets belong to the form; the map
// only points at them.
QWidget* CKestrelFormView::GetDlgItem(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Two passes are needed: a spin button may be found before its edit, so buddies are looked up only
// once the map is complete. Widgets without a "controlId" property stay out of the map. If two
// widgets had the same number, the one found later would take the place of the other.
void CKestrelFormView::BuildControlMap() {
    for (QWidget* w : m_pForm->findChildren<QWidget*>()) {
        const QVariant id = w->property("controlId");
        if (id.isValid())
            m_controls[id.toInt()] = w;
    }
    // Spin buttons write into the edit named as their buddy.
    for (const auto& [id, w] : m_controls) {
        if (auto* spin = qobject_cast<CSpinButton*>(w)) {
            const int buddy = w->property("buddyId").toInt();
            spin->SetBuddy(qobject_cast<QLineEdit*>(GetDlgItem(buddy)));
        }
    }
}

// Runs at construction and again after a font or style change, so it computes everything afresh
// from the form's current font. Spin buttons are aligned after the dialog layout, since that is
// what puts their edits in place.
void CKestrelFormView::LayoutForm() {
    m_bLayingOut = true;
    m_units = kestrel::FitBaseUnits(m_pForm, kestrel::BaseUnitsFor(m_pForm->font()));
    kestrel::ApplyDialogLayout(m_pForm, m_units);
    for (const auto& [id, w] : m_controls)
        if (auto* spin = qobject_cast<CSpinButton*>(w))
            spin->AlignToBuddy();
    // Fixes the size the layout arrived at; FitFrameToForm later takes it as the size the view
    // must offer.
    m_pForm->setFixedSize(m_pForm->size());
    m_bLayingOut = false;
}

void CKestrelFormView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // The flag keeps a font or style change raised during LayoutForm from starting a second layout
    // inside the first.
    if (!m_bLayingOut &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        LayoutForm();
}

// Each row holds the address of a member of this view, and both UpdateData and StoredValue work
// through those addresses. A control without a row is neither filled nor read by UpdateData, and
// SetShownValue ignores values meant for it.
void CKestrelFormView::BuildExchangeTable() {
    auto number = [this](int id, int* value) {
        m_exchange.Add(id, ExchangeKind::Integer, GetDlgItem(id), value);
    };
    auto check = [this](int id, int* value) {
        m_exchange.Add(id, ExchangeKind::Check, GetDlgItem(id), value);
    };
    // Each radio button has a row and an integer of its own, where 0 means checked and 1 means not
    // checked. This is the reverse of a check box and easy to get wrong: m_nSelectLo = 0 selects
    // "Lo".
    auto radio = [this](int id, int* value) {
        m_exchange.Add(id, ExchangeKind::Radio, GetDlgItem(id), value);
    };
    // The control numbers of an envelope are two apart, so half the distance from the first gives
    // the array index: the first number gives 0, the first plus 2 gives 1, the first plus 4 gives
    // 2. Renumbering these controls in the resources would send values to the wrong element.
    auto fenv = [this](int id) { return &m_nFilterEnvelope[(id - IDC_FILTER_ENV_A) / 2]; };
    auto aenv = [this](int id) { return &m_nAmplitudeEnvelope[(id - IDC_AMP_ENV_A) / 2]; };

    // Configuration values.
    number(IDC_CHANNEL, &m_nChannel);
    check(IDC_MOD_ENABLE, &m_bModEnable);
    check(IDC_OMNI, &m_bOmni);
    check(IDC_THRU, &m_bThru);
    check(IDC_BAUD_RATE, &m_bBaudRate);
    number(IDC_CARTRIDGE_FILTER_FREQ, &m_nCartridgeFilterFreq);
    check(IDC_EXTERNAL_COMP, &m_bExternalComp);
    radio(IDC_DEST_BANK_HI, &m_nDestBankHi);
    radio(IDC_LINE, &m_nLine);
    radio(IDC_DEST_BANK_LO, &m_nDestBankLo);
    number(IDC_MASTER_TUNE, &m_nMasterTune);
    radio(IDC_MIC, &m_nMic);
    check(IDC_MULTISAMPLE, &m_bMultisample);
    number(IDC_PITCH_BENDER_RANGE, &m_nPitchBenderRange);
    check(IDC_PROGRAM_LINK, &m_bProgramLink);
    number(IDC_SCALE_END, &m_nScaleEnd);
    number(IDC_SCALE_START, &m_nScaleStart);
    number(IDC_SOFTWARE_VERSION, &m_nSoftwareVersion);
    number(IDC_SOURCE_END, &m_nSourceEnd);
    number(IDC_SOURCE_START, &m_nSourceStart);
    number(IDC_UPPER_LOWER_BALANCE, &m_nUpperLowerBalance);
    number(IDC_VELOCITY_SENSITIVITY, &m_nVelocitySensitivity);
    number(IDC_SAMPLE_TIME_ADJUST, &m_nSampleTimeAdjust);
    number(IDC_SAMPLING_THRESHOLD, &m_nSamplingThreshold);
    number(IDC_INPUT_FILTER_FREQ, &m_nInputFilterFreq);
    number(IDC_DESTINATION, &m_nDestination);
    // Selections.
    radio(IDC_SELECT_HI, &m_nSelectHi);
    radio(IDC_SELECT_LO, &m_nSelectLo);
    for (int i = 0; i < 4; ++i)
        radio(kProgramButtons[i], &m_nProgram[i]);
    for (int i = 0; i < 8; ++i)
        radio(kWavesampleButtons[i], &m_nWavesample[i]);
    // Wavesample values.
    number(IDC_COARSE_TUNE, &m_nCoarseTune);
    number(IDC_FINE_TUNE, &m_nFineTune);
    number(IDC_LOOP_END, &m_nLoopEnd);
    number(IDC_LOOP_END_FINE, &m_nLoopEndFine);
    number(IDC_LOOP_START, &m_nLoopStart);
    number(IDC_FILTER_FREQ_MAXIMUM, &m_nFilterFreqMaximum);
    number(IDC_RELATIVE_AMPLITUDE, &m_nRelativeAmplitude);
    number(IDC_TOP_KEY, &m_nTopKey);
    number(IDC_WAVESAMPLE_END, &m_nWavesampleEnd);
    number(IDC_WAVESAMPLE_START, &m_nWavesampleStart);
    number(IDC_FILTER_FREQ_RELATIVE, &m_nFilterFreqRelative);
    // Program values.
    number(IDC_AMP_ENV_A, aenv(IDC_AMP_ENV_A));
    number(IDC_AMP_ENV_D, aenv(IDC_AMP_ENV_D));
    number(IDC_FILTER_ENV_AV, fenv(IDC_FILTER_ENV_AV));
    number(IDC_AMP_ENV_AV, aenv(IDC_AMP_ENV_AV));
    number(IDC_FILTER_ENV_A, fenv(IDC_FILTER_ENV_A));
    number(IDC_FILTER_ENV_D, fenv(IDC_FILTER_ENV_D));
    number(IDC_AMP_ENV_DK, aenv(IDC_AMP_ENV_DK));
    number(IDC_FILTER_ENV_DK, fenv(IDC_FILTER_ENV_DK));
    number(IDC_CUTOFF_FREQ, &m_nCutoffFreq);
    number(IDC_KYBD_TRACKING, &m_nKybdTracking);
    number(IDC_INITIAL_WAVESAMPLE, &m_nInitialWavesample);
    number(IDC_LFO_DEPTH, &m_nLfoDepth);
    number(IDC_LFO_FREQUENCY, &m_nLfoFrequency);
    number(IDC_MIX_VEL_SENS, &m_nMixVelSens);
    number(IDC_DETUNE, &m_nDetune);
    number(IDC_MIX, &m_nMix);
    number(IDC_AMP_ENV_P, aenv(IDC_AMP_ENV_P));
    number(IDC_FILTER_ENV_P, fenv(IDC_FILTER_ENV_P));
    number(IDC_AMP_ENV_PV, aenv(IDC_AMP_ENV_PV));
    number(IDC_FILTER_ENV_PV, fenv(IDC_FILTER_ENV_PV));
    number(IDC_AMP_ENV_R, aenv(IDC_AMP_ENV_R));
    number(IDC_FILTER_ENV_R, fenv(IDC_FILTER_ENV_R));
    number(IDC_RESONANCE, &m_nResonance);
    number(IDC_AMP_ENV_RV, aenv(IDC_AMP_ENV_RV));
    number(IDC_FILTER_ENV_RV, fenv(IDC_FILTER_ENV_RV));
    number(IDC_AMP_ENV_S, aenv(IDC_AMP_ENV_S));
    number(IDC_FILTER_ENV_S, fenv(IDC_FILTER_ENV_S));
    number(IDC_AMP_ENV_SV, aenv(IDC_AMP_ENV_SV));
    number(IDC_FILTER_ENV_SV, fenv(IDC_FILTER_ENV_SV));
    check(IDC_MONO, &m_bMono);
    check(IDC_MIX_SWITCH, &m_bMix);
    check(IDC_LOOP_SWITCH, &m_bLoop);
    // Wave-table state.
    number(IDC_CHECKSUM, &m_nChecksum);
    number(IDC_PAGE_COUNT, &m_nPageCount);
    number(IDC_SAMPLE_RATE, &m_nSampleRate);
    m_exchange.AddText(IDC_FROM, GetDlgItem(IDC_FROM), &m_strFrom);
}

// Needs the finished control table and control map. The lambdas capture the number by value,
// because the row reference is gone when a signal arrives.
void CKestrelFormView::ConnectControls() {
    // The value controls are the rows of the control table; Software Version
    // and the wave-table state are shown only.
    for (const kestrel::RemoteControl& c : m_remote) {
        const int id = c.id;
        switch (c.kind) {
        case kestrel::RemoteKind::Number:
        case kestrel::RemoteKind::AddressPair:
            // textChanged also fires when the program writes the text, so a refill by UpdateData
            // reaches OnEditChange too. The Copy methods hold a RefillWatch for that time.
            if (auto* edit = GetDlgItemAs<QLineEdit>(id))
                connect(edit, &QLineEdit::textChanged, this, [this, id] { OnEditChange(id); });
            break;
        case kestrel::RemoteKind::Switch:
            // clicked, unlike toggled, is not emitted when setChecked changes the box, so filling
            // the form does not look like a user's click.
            if (auto* box = GetDlgItemAs<QAbstractButton>(id))
                connect(box, &QAbstractButton::clicked, this, [this, id] { OnSwitchClicked(id); });
            break;
        case kestrel::RemoteKind::RadioPair:
            if (auto* radio = GetDlgItemAs<QAbstractButton>(id))
                connect(radio, &QAbstractButton::clicked, this,
                        [this, id] { OnRadioPairClicked(id); });
            break;
        }
    }
    // Buttons and selection radio buttons are commands.
    for (int id : {IDC_GET_CONFIGURATION, IDC_INTERRUPT_MIDI, IDC_GET_WAVE_TABLE,
                   IDC_SEND_WAVE_TABLE, IDC_SELECT_HI, IDC_SELECT_LO})
        if (auto* button = GetDlgItemAs<QAbstractButton>(id))
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCmdMsg(id); });
    for (int id : kProgramButtons)
        connect(GetDlgItemAs<QAbstractButton>(id), &QAbstractButton::clicked, this,
                [this, id] { OnCmdMsg(id); });
    for (int id : kWavesampleButtons)
        connect(GetDlgItemAs<QAbstractButton>(id), &QAbstractButton::clicked, this,
                [this, id] { OnCmdMsg(id); });
}

// True reads the controls into the members and returns whether that succeeded; false writes the
// members to the controls and cannot fail. False covers the whole table, so a member left stale
// overwrites what its control shows.
bool CKestrelFormView::UpdateData(bool saveAndValidate) {
    if (saveAndValidate)
        return m_exchange.FromControls();
    m_exchange.ToControls();
    return true;
}

// ---- Initial update and the document-changed step ---------------------------

void CKestrelFormView::OnInitialUpdate() {
    // The numbered steps inside run once in the life of the view. Clearing the edit history and
    // setting m_bInitialized happen at every call, so also for each later document.
    if (!m_bFirstUpdateDone) {
        m_bFirstUpdateDone = true;
        // 1. The form view's own initial update: values into the controls, then
        //    the document-changed step.
        UpdateData(false);
        OnUpdate();
        // 2. The frame's client area fits the form exactly.
        FitFrameToForm();
        // 3. MIDI start-up.
        StartMidi();
        // 4. Spin ranges from the model's range tables.
        SetSpinRanges();
        // 5. Program 1, wavesample 1, the "Lo" bank; both End values 1.
        for (int i = 0; i < 4; ++i)
            m_nProgram[i] = i == 0 ? 0 : 1;
        // 0 is the checked state, so this checks the first button and clears the other seven.
        for (int i = 0; i < 8; ++i)
            m_nWavesample[i] = i == 0 ? 0 : 1;
        m_nSelectHi = 1;
        m_nSelectLo = 0;
        m_nWavesampleEnd = 1;
        m_nLoopEnd = 1;
        // 6.
        UpdateData(false);
    }
    // A new or opened document: the edits made before are not undone into it.
    m_pEdits->Clear();
    // 7. From now on edits reach the sampler.
    m_bInitialized = true;
}

// Runs when the document tells its views of a change. Only the wave-table state is shown again;
// configuration, program and wavesample values have their own Copy methods.
void CKestrelFormView::OnUpdate() {
    ShowWaveTableState(QStringLiteral("WAV File"));
}

void CKestrelFormView::FitFrameToForm() {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr)
        return;
    // The border lies on both sides, hence twice frameWidth in each direction.
    const QSize want = m_pForm->size() + QSize(2 * frameWidth(), 2 * frameWidth());
    // Grow first, then shrink, until the client area holds the form exactly.
    for (int pass = 0; pass < 3; ++pass) {
        if (frame->layout())
            frame->layout()->activate();
        // What the view lacks is added to the frame, whose menus and bars keep their size. With a
        // form of 800 × 600 and a view of 640 × 480, the frame grows by 160 × 120. Resizing can
        // change the layout around the view, so the difference is measured again, in at most three
        // passes.
        const QSize delta = want - size();
        if (delta.isNull())
            break;
        QSize next = frame->size() + delta;
        // The first pass never makes the frame smaller in either direction; shrinking is left to
        // the later passes.
        if (pass == 0)
            next = next.expandedTo(frame->size());
        frame->resize(next);
    }
    // A screen smaller than the form gets a window that fits it, with scroll bars.
    if (QScreen* screen = frame->screen()) {
        const QSize room = screen->availableGeometry().size();
        // boundedTo limits width and height separately, so a frame that is only too wide keeps its
        // height.
        if (frame->width() > room.width() || frame->height() > room.height())
            frame->resize(frame->size().boundedTo(room));
    }
}

void CKestrelFormView::SetSpinRanges() {
    // A spin button steps its edit within the model's range for that value,
    // which the control table holds.
    for (const auto& [id, w] : m_controls)
        if (auto* spin = qobject_cast<CSpinButton*>(w))
            if (const kestrel::RemoteControl* c = FindRemoteControl(w->property("buddyId").toInt()))
                spin->SetRange(c->minimum, c->maximum);
}

// ---- Copying from the document ------------------------------------------------

int* CKestrelFormView::StoredValue(int id) const {
    // Returns the member itself, not a copy, so writing through the pointer changes what the next
    // UpdateData(false) shows. Null when the number has no row.
    for (const kestrel::ExchangeEntry& e : m_exchange.Entries())
        if (e.id == id)
            return e.number;
    return nullptr;
}

// Changes members only; the caller shows them with UpdateData(false) after its last field. A
// parameter whose control has no row is skipped.
void CKestrelFormView::SetShownValue(const kestrel::ParameterInfo& p, uint32_t value) {
    int* shown = StoredValue(p.control);
    if (shown == nullptr)
        return;
    switch (p.kind) {
    case kestrel::ParamKind::Number:
        // An address shows (high × 256) + low; each byte replaces its own half.
        if (p.addressByte == kestrel::AddressByte::Low)
            *shown = ((*shown >> 8) & 0xFF) * 256 + static_cast<int>(value & 0xFF);
        else if (p.addressByte == kestrel::AddressByte::High)
            *shown = static_cast<int>(value & 0xFF) * 256 + (*shown & 0xFF);
        else
            *shown = static_cast<int>(value);
        return;
    case kestrel::ParamKind::Switch:
    case kestrel::ParamKind::ShownOnly:
        *shown = static_cast<int>(value);
        return;
    case kestrel::ParamKind::TwoWay:
        // The button of the value 1 ("Mic", "Lo") for any non-zero value.
        if (int* zero = StoredValue(p.zeroControl)) {
            *shown = value != 0 ? 0 : 1;
            *zero = value != 0 ? 1 : 0;
        }
        return;
    }
}

// Walks the whole parameter table and takes the rows of the configuration scope, so a parameter
// added to the table is shown without a change here.
void CKestrelFormView::CopyConfiguration() {
    // Lives until the end of the method and so covers UpdateData, where the edits change their
    // text and send their change signals.
    const RefillWatch watch(*this, kestrel::RemoteBlock::Configuration);
    const MirConfigParams& c = m_pDocument->GetConfigParams();
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters())
        if (p.scope == kestrel::ParamScope::Configuration)
            SetShownValue(p, kestrel::ReadField(p, c));
    UpdateData(false);
}

// Bank and program are read from the buttons when this runs, not when it was requested. If several
// requests wait, each shows the latest selection.
void CKestrelFormView::CopyProgram() {
    const RefillWatch watch(*this, kestrel::RemoteBlock::Program);
    const MirProgramParamBlock& block =
        m_pDocument->GetProgramBank(GetSelectedBank()).GetProgram(GetSelectedProgram());
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters())
        if (p.scope == kestrel::ParamScope::Program)
            SetShownValue(p, kestrel::ReadField(p, block));
    UpdateData(false);
}

// Follows the pattern of CopyProgram for the selected wavesample of the selected bank.
void CKestrelFormView::CopyWavesample() {
    const RefillWatch watch(*this, kestrel::RemoteBlock::Wavesample);
    const MirWaveSampleCtrlBlock& block =
        m_pDocument->GetProgramBank(GetSelectedBank()).GetWaveSample(GetSelectedWavesample());
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters())
        if (p.scope == kestrel::ParamScope::Wavesample)
            SetShownValue(p, kestrel::ReadField(p, block));
    UpdateData(false);
    // Sent after UpdateData, so a receiver finds the new values already in the controls.
    emit wavesampleShown();
}

kestrel::Selection CKestrelFormView::GetSelection() const {
    kestrel::Selection selection;
    selection.upper = GetSelectedBank() == 1;
    selection.program = GetSelectedProgram();
    selection.wavesample = GetSelectedWavesample();
    return selection;
}

// 1 for the upper bank, 0 for the lower. Anything but a checked "Hi" button counts as lower.
int CKestrelFormView::GetSelectedBank() const {
    return IsChecked(GetDlgItem(IDC_SELECT_HI)) ? 1 : 0;
}

// Counts from 1, as the program bank does. It looks at the buttons and not at m_nProgram, and
// gives program 1 when none is checked.
int CKestrelFormView::GetSelectedProgram() const {
    for (int i = 0; i < 4; ++i)
        if (IsChecked(GetDlgItem(kProgramButtons[i])))
            return i + 1;
    return 1;
}

int CKestrelFormView::GetSelectedWavesample() const {
    for (int i = 0; i < 8; ++i)
        if (IsChecked(GetDlgItem(kWavesampleButtons[i])))
            return i + 1;
    return 1;
}

// ---- Busy cursor --------------------------------------------------------------

void CKestrelFormView::BeginBusy() {
    // The wait cursor overrides every widget's own, so it stays over the form
    // until the transfer ends.
    if (!m_pBusyCursor)
        m_pBusyCursor = std::make_unique<CBusyCursor>();
}

// There is one cursor however often BeginBusy was called, so a single call ends the wait; without
// a cursor it does nothing.
void CKestrelFormView::EndBusy() {
    m_pBusyCursor.reset();
}

// ---- Commands -----------------------------------------------------------------

bool CKestrelFormView::HasCommandHandler(unsigned id) {
    // Answers from the command list alone, without a view. A command added to OnCmdMsg must be
    // added to kCommands as well, or this will deny it.
    for (unsigned c : kCommands)
        if (c == id)
            return true;
    return false;
}

// The one entry for menu commands and for the form's own buttons. OnDeviceCommand sees every
// number first, including those the switch does not know. False means that nothing else here
// handled the command.
bool CKestrelFormView::OnCmdMsg(unsigned id) {
    OnDeviceCommand(id);
    switch (id) {
    case ID_FILE_PRINT:
        OnFilePrint(false);
        return true;
    case ID_FILE_PRINT_DIRECT:
        OnFilePrint(true);
        return true;
    case ID_FILE_PRINT_PREVIEW:
        OnFilePrintPreview();
        return true;
    case IDC_GET_CONFIGURATION:
        OnGetConfiguration();
        return true;
    case IDC_GET_WAVE_TABLE:
        OnGetWaveTable();
        return true;
    case IDC_SEND_WAVE_TABLE:
        OnSendWaveTable();
        return true;
    case IDC_INTERRUPT_MIDI:
    // The button on the form and the menu command are two numbers for one action.
    case ID_MIDI_INTERRUPT_RECEIVING:
        OnInterrupt();
        return true;
    case ID_MIDI_PLAY_NOTE:
        OnPlayNote();
        return true;
    case ID_MIDI_SETTINGS:
        OnMidiSettings();
        return true;
    case ID_EDIT_UNDO:
        m_pEdits->Undo();
        return true;
    case ID_EDIT_REDO:
        m_pEdits->Redo();
        return true;
    case IDC_SELECT_HI:
        OnSelectBank(true);
        return true;
    case IDC_SELECT_LO:
        OnSelectBank(false);
        return true;
    default:
        break;
    }
    // Program and wavesample buttons are searched in their arrays, where the position gives the
    // number: the third program button becomes OnSelectProgram(3).
    for (int i = 0; i < 4; ++i)
        if (static_cast<int>(id) == kProgramButtons[i]) {
            OnSelectProgram(i + 1);
            return true;
        }
    for (int i = 0; i < 8; ++i)
        if (static_cast<int>(id) == kWavesampleButtons[i]) {
            OnSelectWavesample(i + 1);
            return true;
        }
    return false;
}

// The command is available only while the link is receiving.
void CKestrelFormView::OnUpdateInterruptReceiving(QAction* action) {
    if (action)
        action->setEnabled(m_session.Link().IsReceiving());
}

// The buttons must be set before the two messages are handled, since CopyProgram and
// CopyWavesample ask them for the bank. Both are needed because each bank has its own programs and
// wavesamples.
void CKestrelFormView::OnSelectBank(bool upper) {
    m_nSelectHi = upper ? 0 : 1;
    m_nSelectLo = upper ? 1 : 0;
    UpdateData(false);
    m_pEdits->Refresh();
    kestrel::PostMessage(this, kestrel::WM_SHOW_PROGRAM);
    kestrel::PostMessage(this, kestrel::WM_SHOW_WAVESAMPLE);
}

// Exactly one entry becomes 0, the checked state: program 3 gives 1, 1, 0, 1. The wavesample
// display does not depend on the program, so only the program values are requested again.
void CKestrelFormView::OnSelectProgram(int program) {
    for (int i = 0; i < 4; ++i)
        m_nProgram[i] = i + 1 == program ? 0 : 1;
    UpdateData(false);
    m_pEdits->Refresh();
    kestrel::PostMessage(this, kestrel::WM_SHOW_PROGRAM);
}

// The counterpart of OnSelectProgram; the program values stay as they are, since the bank and the
// program have not changed.
void CKestrelFormView::OnSelectWavesample(int wavesample) {
    for (int i = 0; i < 8; ++i)
        m_nWavesample[i] = i + 1 == wavesample ? 0 : 1;
    UpdateData(false);
    m_pEdits->Refresh();
    kestrel::PostMessage(this, kestrel::WM_SHOW_WAVESAMPLE);
}

// MIDI start-up and device choice are in MidiStartup.cpp, remote editing in
// RemoteEditing.cpp, the transfer controller and Play a Note in
// TransferController.cpp.

bool CKestrelFormView::event(QEvent* event) {
    // The program's own messages travel as Qt events. They are tried first, and what
    // DispatchWindowMessage does not take goes on to the scroll area.
    return kestrel::DispatchWindowMessage(this, event) || QScrollArea::event(event);
}

// Returns 0 both for handled messages and for unknown ones, so 0 does not tell a sender that
// nothing happened.
kestrel::LRESULT CKestrelFormView::WindowProc(unsigned message, kestrel::WPARAM wParam,
                                              kestrel::LPARAM lParam) {
    switch (message) {
    case kestrel::WM_SHOW_PROGRAM:
        CopyProgram();
        return 0;
    case kestrel::WM_SHOW_WAVESAMPLE:
        CopyWavesample();
        return 0;
    case kestrel::WM_REPLY_RECEIVED:
        OnReplyReceived(static_cast<int>(wParam), static_cast<uint32_t>(lParam));
        return 0;
    case kestrel::WM_REPLY_STOPPED:
        // The job queue learns first which reply stopped, before OnInterrupt deals with the
        // transfer as a whole.
        m_session.Jobs().OnReplyStopped(static_cast<int>(wParam));
        OnInterrupt();
        return 0;
    case kestrel::WM_TRANSFER_COMPLETED:
        OnTransferCompleted();
        return 0;
    case kestrel::WM_WAVETABLE_SENT:
        OnWaveTableSent();
        return 0;
    case kestrel::WM_SEND_WAVETABLE:
        OnSendWaveTableStep();
        return 0;
    case WM_DEVICE_LOST:
        OnDeviceLost();
        return 0;
    default:
        break;
    }
    if (message == PlayNoteMessage())
        return OnPlayNoteMessage(wParam, lParam);
    if (message == InterruptTransferMessage()) {
        // The wait cursor goes before the interruption is carried out, and 1 tells the sender that
        // the message was taken.
        EndBusy();
        OnInterrupt();
        return 1;
    }
    return 0;
}

// ---- Printing -------------------------------------------------------------------

QSize CKestrelFormView::GetClientSize() const {
    // The viewport leaves out scroll bars and border, so this is the part of the form the user can
    // see.
    return viewport()->size();
}

// Takes the picture before DoPreparePrinting is called, and OnPrint then draws that stored picture
// on the page. A failure to get the painter or the bitmap shows its message and returns false, so
// printing is not prepared.
bool CKestrelFormView::OnPreparePrinting(kestrel::PrintInfo& info) {
    const QSize client = GetClientSize();
    m_pPrintDC.reset(new (std::nothrow) QPainter);
    // The nothrow form of new returns null when memory runs out, which makes this test meaningful.
    if (!m_pPrintDC) {
        kestrel::ShowMessage(kFailedDC);
        return false;
    }
    // The picture of an earlier print is released before the new one is allocated, so the two
    // never take up memory together.
    m_pPrintBitmap.reset();
    auto bitmap = std::make_unique<QPixmap>(client);
    if (bitmap->isNull()) {
        kestrel::ShowMessage(kFailedBitmap);
        return false;
    }
    m_pPrintBitmap = std::move(bitmap);
    if (!m_pPrintDC->begin(m_pPrintBitmap.get())) {
        kestrel::ShowMessage(kFailedSelect);
        return false;
    }
    // The picture is what the form shows now; later changes do not reach it.
    const QPixmap shot = viewport()->grab(QRect(QPoint(0, 0), client));
    if (shot.isNull())
        kestrel::ShowMessage(kFailedCopyPicture);
    else
        m_pPrintDC->drawPixmap(QRect(QPoint(0, 0), client), shot);
    // Painting has to be finished before the pixmap is used as a source in OnPrint.
    m_pPrintDC->end();
    return kestrel::DoPreparePrinting(info, window());
}

void CKestrelFormView::OnPrint(QPainter& painter, const kestrel::PrintInfo& info) {
    const QSize client = GetClientSize();
    const kestrel::PicturePlacement place = kestrel::PlacePicture(client, info.drawRect);
    // Whole pixels, no blending.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!painter.isActive() || !m_pPrintBitmap || m_pPrintBitmap->isNull()) {
        kestrel::ShowMessage(kFailedCopyToPrinter);
        return;
    }
    // With no positive scale there is no room for the picture, and the page stays empty without a
    // message.
    if (place.scale > 0)
        painter.drawPixmap(place.target, *m_pPrintBitmap, QRect(QPoint(0, 0), client));
}

void CKestrelFormView::OnFilePrint(bool direct) {
    // The view passes itself along, so that printing can call back its OnPreparePrinting and
    // OnPrint; the shared printer is the one the preview uses too.
    kestrel::FilePrint(*this, kestrel::SharedPrinter(), direct);
}

void CKestrelFormView::OnFilePrintPreview() {
    kestrel::FilePrintPreview(*this, kestrel::SharedPrinter(), window());
}
