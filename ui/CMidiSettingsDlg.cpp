/*
 * Loads, shows, stores and applies the MIDI output and transfer settings. The static Read
 * functions take values from QSettings, the Set functions put them into the controls, the Get
 * functions collect them again, and accept writes them back and hands the output settings to the
 * device layer. While the window is open the controls hold the edited values; the dialog keeps no
 * copy of its own. Stored values are checked when they are read, not when they are written.
 * ApplyStoredSettings needs no window: it goes straight from the store to the layer.
 */
#include "ui/CMidiSettingsDlg.h"

#include "ui/Prompts.h"
#include "ui_MidiSettingsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>

namespace {

// The readers and writers below share these names. Renaming one cuts users off from the value they
// have already stored, which then reads as missing.
const char* const kSection = "Kestrel";
const char* const kRateKey = "MIDI Out Rate";
const char* const kPauseKey = "MIDI Out Pause";
const char* const kWavesamplesKey = "Select Wavesamples By";
const char* const kConfirmSuccessKey = "Confirm Successful Transfers";
const char* const kReplyTimeoutKey = "Reply Timeout";
const char* const kVerifyEditsKey = "Read Back Edits";
const char* const kReportTimeoutKey = "Report Timeout";

// An integer from low to high, else 0 (missing, not a number, out of range).
uint32_t ReadValue(QSettings& settings, const char* key, uint32_t low, uint32_t high) {
    bool ok = false;
    // Parsing as signed 64 bits lets "-5" or "5000000000" fail the range test instead of wrapping
    // into a plausible uint32_t. Going through text accepts a value stored as a number or as a
    // string.
    const qlonglong value = settings.value(key).toString().trimmed().toLongLong(&ok);
    if (!ok || value < static_cast<qlonglong>(low) || value > static_cast<qlonglong>(high))
        return 0;
    return static_cast<uint32_t>(value);
}

// The shared instance is asked for only when the caller passed no layer.
kestrel::MidiDeviceLayer& LayerOr(kestrel::MidiDeviceLayer* layer) {
    return layer ? *layer : kestrel::MidiDeviceLayer::Instance();
}

} // namespace

CMidiSettingsDlg::CMidiSettingsDlg(QWidget* parent, kestrel::MidiDeviceLayer* layer)
    : QDialog(parent), m_pUi(std::make_unique<Ui::MidiSettingsDlg>()), m_pLayer(layer) {
    // Creates the controls, so it must run before anything below touches m_pUi's members.
    m_pUi->setupUi(this);
    connect(m_pUi->buttons, &QDialogButtonBox::accepted, this, &CMidiSettingsDlg::accept);
    connect(m_pUi->buttons, &QDialogButtonBox::rejected, this, &CMidiSettingsDlg::reject);
    connect(m_pUi->userRate, &QRadioButton::toggled, m_pUi->rate, &QSpinBox::setEnabled);
    SetSettings(ReadSettings());
    SetWavesampleSelection(ReadWavesampleSelection());
    m_pUi->wavesampleHint->setMinimumWidth(m_pUi->rateGroup->sizeHint().width());
    SetTransferSettings(ReadTransferSettings());
    // The explanation wraps at the width of the controls below it.
    m_pUi->explanation->setMinimumWidth(m_pUi->rateGroup->sizeHint().width());
    // Comes last because the size hint has to take in the minimum widths set above.
    setFixedSize(sizeHint());
}

// Defined here because unique_ptr needs the complete Ui::MidiSettingsDlg to delete it, and the
// header only declares that type.
CMidiSettingsDlg::~CMidiSettingsDlg() = default;

kestrel::OutputSettings CMidiSettingsDlg::GetSettings() const {
    kestrel::OutputSettings s;
    // The spin box counts only while the user's rate is chosen: with 3000 showing but the port's
    // own rate selected, the result is 0.
    s.maxBytesPerSecond =
        m_pUi->userRate->isChecked() ? static_cast<uint32_t>(m_pUi->rate->value()) : 0;
    s.pauseAfterMessageMs = static_cast<uint32_t>(m_pUi->pause->value());
    return s;
}

void CMidiSettingsDlg::SetSettings(const kestrel::OutputSettings& settings) {
    const bool own = settings.maxBytesPerSecond == 0;
    m_pUi->portRate->setChecked(own);
    m_pUi->userRate->setChecked(!own);
    // Set directly as well, because toggled fires only when the button really changes state.
    m_pUi->rate->setEnabled(!own);
    // A rate of 0 leaves the number in the spin box alone. The cap is applied before the cast, so
    // 4000000000 becomes 1000000 rather than a negative int.
    if (!own)
        m_pUi->rate->setValue(static_cast<int>(std::min(settings.maxBytesPerSecond, kMaxRate)));
    m_pUi->pause->setValue(static_cast<int>(std::min(settings.pauseAfterMessageMs, kMaxPauseMs)));
}

kestrel::WavesampleSelection CMidiSettingsDlg::GetWavesampleSelection() const {
    return m_pUi->byParameter26->isChecked() ? kestrel::WavesampleSelection::Parameter26
                                             : kestrel::WavesampleSelection::BankKeys;
}

void CMidiSettingsDlg::SetWavesampleSelection(kestrel::WavesampleSelection by) {
    const bool p26 = by == kestrel::WavesampleSelection::Parameter26;
    m_pUi->byParameter26->setChecked(p26);
    m_pUi->byBankKeys->setChecked(!p26);
}

kestrel::WavesampleSelection CMidiSettingsDlg::ReadWavesampleSelection() {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup(kSection);
    // ReadValue's failure result is 0 too, so a missing value or a stored 2 ends up as bank keys.
    return ReadValue(settings, kWavesamplesKey, 0, 1) == 1
               ? kestrel::WavesampleSelection::Parameter26
               : kestrel::WavesampleSelection::BankKeys;
}

void CMidiSettingsDlg::WriteWavesampleSelection(kestrel::WavesampleSelection by) {
    QSettings s("Thornfield", "Kestrel");
    s.beginGroup(kSection);
    s.setValue(kWavesamplesKey, by == kestrel::WavesampleSelection::Parameter26 ? 1 : 0);
}

kestrel::TransferSettings CMidiSettingsDlg::GetTransferSettings() const {
    kestrel::TransferSettings s;
    s.confirmSuccess = m_pUi->confirmSuccess->isChecked();
    s.replyTimeoutSeconds = static_cast<uint32_t>(m_pUi->replyTimeout->value());
    s.verifyEdits = m_pUi->verifyEdits->isChecked();
    s.reportTimeoutMs = static_cast<uint32_t>(m_pUi->reportTimeout->value());
    return s;
}

void CMidiSettingsDlg::SetTransferSettings(const kestrel::TransferSettings& settings) {
    m_pUi->confirmSuccess->setChecked(settings.confirmSuccess);
    m_pUi->replyTimeout->setValue(static_cast<int>(
        std::min(settings.replyTimeoutSeconds, kestrel::TransferSettings::kMaxReplyTimeoutSeconds)));
    m_pUi->verifyEdits->setChecked(settings.verifyEdits);
    m_pUi->reportTimeout->setValue(static_cast<int>(settings.reportTimeoutMs));
}

// Everything is stored before QDialog::accept announces the result, so whoever reacts to it reads
// the new values. Only the output settings go to the layer; the other two groups are just stored.
void CMidiSettingsDlg::accept() {
    const kestrel::OutputSettings s = GetSettings();
    WriteSettings(s);
    WriteWavesampleSelection(GetWavesampleSelection());
    WriteTransferSettings(GetTransferSettings());
    LayerOr(m_pLayer).SetOutputSettings(s);
    QDialog::accept();
}

int CMidiSettingsDlg::Run(QWidget* parent, kestrel::MidiDeviceLayer* layer) {
    CMidiSettingsDlg dialog(parent, layer);
    return kestrel::RunModal(dialog);
}

kestrel::OutputSettings CMidiSettingsDlg::ReadSettings() {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup(kSection);
    kestrel::OutputSettings s;
    // An out-of-range rate is dropped, not moved to the nearest limit: a stored 50 is below
    // kMinRate and gives 0, the port's own rate.
    s.maxBytesPerSecond = ReadValue(settings, kRateKey, kMinRate, kMaxRate);
    s.pauseAfterMessageMs = ReadValue(settings, kPauseKey, 0, kMaxPauseMs);
    return s;
}

void CMidiSettingsDlg::WriteSettings(const kestrel::OutputSettings& settings) {
    QSettings s("Thornfield", "Kestrel");
    s.beginGroup(kSection);
    s.setValue(kRateKey, static_cast<qlonglong>(settings.maxBytesPerSecond));
    s.setValue(kPauseKey, static_cast<qlonglong>(settings.pauseAfterMessageMs));
}

// ReadValue does not fit here, since its 0 for failure would be mistaken for a real setting. Each
// field instead keeps its default from TransferSettings unless its own stored value passes, so one
// bad entry does not affect the others.
kestrel::TransferSettings CMidiSettingsDlg::ReadTransferSettings() {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup(kSection);
    kestrel::TransferSettings s;
    bool ok = false;
    const int confirm = settings.value(kConfirmSuccessKey).toString().trimmed().toInt(&ok);
    if (ok && (confirm == 0 || confirm == 1))
        s.confirmSuccess = confirm == 1;
    // 0 is valid here and means no time limit. A stored 700 exceeds the maximum of 600 and leaves
    // the default of 10.
    const qlonglong timeout = settings.value(kReplyTimeoutKey).toString().trimmed().toLongLong(&ok);
    if (ok && timeout >= 0 && timeout <= kestrel::TransferSettings::kMaxReplyTimeoutSeconds)
        s.replyTimeoutSeconds = static_cast<uint32_t>(timeout);
    const int verify = settings.value(kVerifyEditsKey).toString().trimmed().toInt(&ok);
    if (ok && (verify == 0 || verify == 1))
        s.verifyEdits = verify == 1;
    // Unlike the reply timeout, this has a lower limit above 0: a stored 20 is under 50, so 500
    // stays.
    const qlonglong report = settings.value(kReportTimeoutKey).toString().trimmed().toLongLong(&ok);
    if (ok && report >= kestrel::TransferSettings::kMinReportTimeoutMs &&
        report <= kestrel::TransferSettings::kMaxReportTimeoutMs)
        s.reportTimeoutMs = static_cast<uint32_t>(report);
    return s;
}

void CMidiSettingsDlg::WriteTransferSettings(const kestrel::TransferSettings& settings) {
    QSettings s("Thornfield", "Kestrel");
    s.beginGroup(kSection);
    // Written as 1 or 0 because a stored bool would read back as the text "true", which toInt
    // rejects.
    s.setValue(kConfirmSuccessKey, settings.confirmSuccess ? 1 : 0);
    s.setValue(kReplyTimeoutKey, static_cast<qlonglong>(settings.replyTimeoutSeconds));
    s.setValue(kVerifyEditsKey, settings.verifyEdits ? 1 : 0);
    s.setValue(kReportTimeoutKey, static_cast<qlonglong>(settings.reportTimeoutMs));
}

kestrel::OutputSettings CMidiSettingsDlg::ApplyStoredSettings(kestrel::MidiDeviceLayer* layer) {
    const kestrel::OutputSettings s = ReadSettings();
    // Passes on the values already checked by ReadSettings, so damaged entries reach the layer as
    // 0.
    LayerOr(layer).SetOutputSettings(s);
    return s;
}
