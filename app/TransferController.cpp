// The transfer controller: the form's side of every exchange with the
// sampler. The exchanges themselves are the session's jobs (session/): the
// handlers here start them with the selection and limits the form shows,
// hand on the messages posted to the form, and show what the jobs report:
// status texts in the status pane, byte counts in the progress dialog,
// messages and failures in message boxes, and a transfer that worked in a
// message box or, when MIDI Settings says so, in the status pane.

#include "app/CKestrelFormView.h"

#include "app/CBusyCursor.h"
#include "app/CEditTracking.h"
#include "app/CKestrelDoc.h"
#include "app/CMainFrame.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "ui/CMidiSettingsDlg.h"
#include "ui/CPlayNoteDlg.h"
#include "ui/CTransferDlg.h"

#include <QAbstractButton>

void CKestrelFormView::SetStatus(const char* text) {
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}

void CKestrelFormView::UpdateInterruptCommand() {
    if (CMainFrame* frame = GetMainFrame())
        frame->EnableMenuItem(ID_MIDI_INTERRUPT_RECEIVING, m_session.Link().IsReceiving());
}

void CKestrelFormView::EnableWaveTableCommands(bool hasData) {
    if (auto* send = GetDlgItem(IDC_SEND_WAVE_TABLE))
        send->setEnabled(hasData);
    if (CMainFrame* frame = GetMainFrame()) {
        frame->EnableMenuItem(ID_FILE_SAVE, hasData);
        frame->EnableMenuItem(ID_FILE_SAVE_AS, hasData);
        frame->EnableMenuItem(IDC_SEND_WAVE_TABLE, hasData);
    }
}

void CKestrelFormView::ShowWaveTableState(const QString& from) {
    const MirWaveTable& table = m_pDocument->GetWaveTable();
    m_nSampleRate = table.GetSampleRate();
    m_nChecksum = table.GetChecksum();
    m_nPageCount = table.GetPageCount();
    const bool hasData = table.GetData() != nullptr;
    EnableWaveTableCommands(hasData);
    m_strFrom = hasData ? from : QStringLiteral(" ");
    UpdateData(false);
}

// ---- Progress dialog ------------------------------------------------------------

void CKestrelFormView::OpenProgress() {
    if (!m_pProgressDlg)
        m_pProgressDlg = std::make_unique<CTransferDlg>(this, GetMainFrame());
}

void CKestrelFormView::CloseProgress() {
    if (!m_pProgressDlg)
        return;
    // Let go of the object first: closing may come back here.
    std::unique_ptr<CTransferDlg> dialog = std::move(m_pProgressDlg);
    dialog->hide();
}

// ---- What the jobs report -------------------------------------------------------------

void CKestrelFormView::OnStatus(const std::string& text) {
    SetStatus(text.c_str());
    if (m_pProgressDlg)
        m_pProgressDlg->SetStep(QString::fromStdString(text));
}

void CKestrelFormView::OnProgress(uint64_t done, uint64_t total) {
    // The first report of a job opens the dialog; once the user closed it
    // (Esc) or interrupted, it stays closed until the next job.
    if (!m_pProgressDlg && !m_bProgressShown) {
        OpenProgress();
        // The step the job is at, as the status pane shows it.
        if (CMainFrame* frame = GetMainFrame())
            m_pProgressDlg->SetStep(frame->GetStatusText());
    }
    m_bProgressShown = true;
    if (m_pProgressDlg) {
        m_pProgressDlg->SetExpected(static_cast<qint64>(total));
        m_pProgressDlg->SetDone(static_cast<qint64>(done));
    }
}

void CKestrelFormView::OnProgressEnd() {
    CloseProgress();
}

void CKestrelFormView::OnMessage(const std::string& text) {
    kestrel::ShowMessage(text);
}

void CKestrelFormView::OnSuccess(const std::string& text, std::chrono::milliseconds took) {
    if (m_bConfirmSuccess) {
        kestrel::ShowMessage(text);
        return;
    }
    // After the job's last status text, so that it is what the pane keeps.
    m_successStatus = kestrel::WithDuration(text, took);
}

void CKestrelFormView::OnFinished(const kestrel::Job& job, const kestrel::Error& error) {
    // After a configuration fetch the form shows the sampler's values:
    // nothing of before is undone into them.
    if (!error && job.Name() == "configuration fetch" && m_pEdits)
        m_pEdits->Clear();
    EndBusy();
    CloseProgress();
    UpdateInterruptCommand();
    std::string success;
    success.swap(m_successStatus);
    if (!error && !success.empty())
        SetStatus(success.c_str());
    if (error && !error.Text().empty())
        kestrel::ShowMessage(error.Text());
}

void CKestrelFormView::ApplyTransferSettings(const kestrel::TransferSettings& settings) {
    m_bConfirmSuccess = settings.confirmSuccess;
    m_session.Jobs().SetReplyTimeout(std::chrono::seconds(settings.replyTimeoutSeconds));
    m_session.Edits().Queue().SetVerify(settings.verifyEdits);
    m_session.Edits().Queue().SetWavesampleSelection(CMidiSettingsDlg::ReadWavesampleSelection());
    m_session.Edits().Queue().SetReportTimeout(std::chrono::milliseconds(settings.reportTimeoutMs));
}

void CKestrelFormView::StartJob(std::shared_ptr<kestrel::Job> job) {
    m_bProgressShown = false;
    m_successStatus.clear();
    m_session.Jobs().Start(std::move(job));
    UpdateInterruptCommand();
}

bool CKestrelFormView::StartSessionJob(std::shared_ptr<kestrel::Job> job) {
    if (!CheckDevicesPresent())
        return false;
    BeginBusy();
    StartJob(std::move(job));
    return true;
}

const SysExRequest* CKestrelFormView::GetPendingWaveMsg() const {
    const auto* send = dynamic_cast<const kestrel::WaveTableSendJob*>(m_session.Jobs().Current());
    return send != nullptr ? send->PendingDump() : nullptr;
}

// ---- Configuration fetch ------------------------------------------------------------

void CKestrelFormView::OnGetConfiguration() {
    if (!CheckDevicesPresent())
        return;
    BeginBusy();
    StartJob(kestrel::MakeConfigurationFetch());
}

void CKestrelFormView::OnReplyReceived(int kind, uint32_t count) {
    m_session.Jobs().OnReplyReceived(kind, count);
    UpdateInterruptCommand();
}

// ---- Wave-table fetch ------------------------------------------------------------------

void CKestrelFormView::OnGetWaveTable() {
    if (!CheckDevicesPresent())
        return;
    BeginBusy();
    StartJob(kestrel::MakeWaveTableFetch(GetSelection(),
                                         CMidiSettingsDlg::ReadWavesampleSelection()));
}

// ---- Wave-table send -----------------------------------------------------------------------

void CKestrelFormView::OnSendWaveTable() {
    if (!CheckDevicesPresent())
        return;
    BeginBusy();
    kestrel::WaveTableSendArgs args;
    args.selection = GetSelection();
    args.by = CMidiSettingsDlg::ReadWavesampleSelection();
    // "Multisample (77)" as the screen shows it bounds the dump to the
    // wavesample's pages.
    auto* multisample = GetDlgItemAs<QAbstractButton>(IDC_MULTISAMPLE);
    args.sampleLimit = kestrel::SampleLimit(multisample != nullptr && multisample->isChecked(),
                                            m_nWavesampleStart, m_nWavesampleEnd);
    // Once the dump is out, Sample Time Adjust moves from the value shown to
    // the one of the Sample Rate shown.
    args.currentSampleTimeAdjust = [this] {
        return static_cast<uint8_t>(m_nSampleTimeAdjust & 0xFF);
    };
    args.tableRate = [this] { return static_cast<uint32_t>(m_nSampleRate); };
    StartJob(std::make_shared<kestrel::WaveTableSendJob>(std::move(args)));
}

void CKestrelFormView::OnSendWaveTableStep() {
    m_session.Jobs().OnLinkMessage(kestrel::WM_SEND_WAVETABLE);
}

void CKestrelFormView::OnWaveTableSent() {
    m_session.Jobs().OnLinkMessage(kestrel::WM_WAVETABLE_SENT);
}

void CKestrelFormView::OnTransferCompleted() {
    EndBusy();
    CloseProgress();
    m_session.Jobs().OnLinkMessage(kestrel::WM_TRANSFER_COMPLETED);
}

// ---- Interrupt ------------------------------------------------------------------------------

void CKestrelFormView::OnInterrupt() {
    EndBusy();
    CloseProgress();
    // Stops a reply that is awaited: "MIDI System Dump Interrupted".
    m_session.Jobs().Interrupt(kestrel::JobRunner::Interrupted());
    UpdateInterruptCommand();
}

// ---- The document's change notices ---------------------------------------------------

void CKestrelFormView::OnDataChanged(const kestrel::ChangeNotice& notice) {
    using What = kestrel::ChangeNotice::What;
    switch (notice.what) {
    case What::Configuration:
        if (notice.parameter == 0)
            CopyConfiguration();
        else
            CopyChangedParameter(notice);
        return;
    case What::ProgramBank:
        // The selected bank's program and wavesample, as a selection shows them.
        UpdateData(false);
        kestrel::PostMessage(this, kestrel::WM_SHOW_PROGRAM);
        kestrel::PostMessage(this, kestrel::WM_SHOW_WAVESAMPLE);
        return;
    case What::Program:
        if (notice.half == GetSelectedBank() && notice.program == GetSelectedProgram())
            CopyChangedParameter(notice);
        return;
    case What::Wavesample:
        if (notice.half == GetSelectedBank() && notice.wavesample == GetSelectedWavesample())
            CopyChangedParameter(notice);
        return;
    case What::WaveTable:
        // A table read from a file is shown by the document-changed step.
        if (notice.origin == kestrel::WaveTableOrigin::Sampler)
            ShowWaveTableState(QStringLiteral("Mirage"));
        return;
    }
}

// ---- Play a Note ------------------------------------------------------------------------------

void CKestrelFormView::OnPlayNote() {
    if (m_pNoteDlg)
        return;
    // The dialog shows itself, centred, as soon as it is made.
    m_pNoteDlg = std::make_unique<CPlayNoteDlg>(this, nullptr);
}

kestrel::LRESULT CKestrelFormView::OnPlayNoteMessage(kestrel::WPARAM wParam,
                                                     kestrel::LPARAM lParam) {
    const int note = static_cast<int>(static_cast<kestrel::LPARAM>(wParam));
    // Only notes 0-127 exist in MIDI; others are not sent.
    const bool valid = note >= 0 && note <= 127;
    if (note == 0 && lParam == 0) {
        // Stopping note 0 and closing the dialog send the same notice; the
        // dialog hides its window before it says it is closing.
        const bool closing = !m_pNoteDlg || !m_pNoteDlg->isVisible();
        if (closing) {
            m_pNoteDlg.reset();
        } else {
            m_nLastNote = 0;
        }
        m_session.Link().NoteOff(m_nChannel, m_nLastNote, 0);
        return 1;
    }
    if (!valid)
        return 1;
    m_nLastNote = static_cast<uint8_t>(note & 0xFF);
    if (lParam != 0)
        m_session.Link().NoteOn(m_nChannel, m_nLastNote, 64);
    else
        m_session.Link().NoteOff(m_nChannel, m_nLastNote, 0);
    return 1;
}
