// The transfer controller: every exchange with the sampler. Commands start
// a transfer; the receiver's and sender's posted messages carry it on, step
// by step, on the user-interface thread. The state of a transfer is the
// reply kind the receiver waits for, the messages in flight and the members
// the form keeps for it (busy cursor, progress dialog, pending dump).

#include "app/CKestrelFormView.h"

#include "app/CBusyCursor.h"
#include "app/CKestrelDoc.h"
#include "app/CMainFrame.h"
#include "midi/MidiLibrary.h"
#include "mirage/KeySequences.h"
#include "mirage/Message.h"
#include "mirage/MirConfigParams.h"
#include "mirage/Nybble.h"
#include "res/resource.h"
#include "ui/CPlayNoteDlg.h"
#include "ui/CTransferDlg.h"

#include <QAbstractButton>
#include <QTimer>

#include <algorithm>

namespace {

// How often the progress dialog is given the byte counts, and how often a
// finished send looks whether its last bytes have left the output queue.
constexpr int kProgressIntervalMs = 100;
constexpr int kDrainIntervalMs = 5;

// The largest number of samples a wave-table dump carries.
constexpr uint32_t kMaxDumpSamples = 65535;

} // namespace

void CKestrelFormView::SetStatus(const char* text) {
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}

void CKestrelFormView::UpdateInterruptCommand() {
    if (CMainFrame* frame = GetMainFrame())
        frame->EnableMenuItem(ID_MIDI_INTERRUPT_RECEIVING, m_receiver.IsReceiving());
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

// ---- Progress dialog ------------------------------------------------------------

void CKestrelFormView::OpenProgress() {
    if (m_pProgressDlg)
        return;
    m_pProgressDlg = std::make_unique<CTransferDlg>(this, GetMainFrame());
    if (!m_pProgressTimer) {
        m_pProgressTimer = std::make_unique<QTimer>();
        connect(m_pProgressTimer.get(), &QTimer::timeout, this, [this] { UpdateProgress(); });
    }
    m_pProgressTimer->start(kProgressIntervalMs);
    UpdateProgress();
}

void CKestrelFormView::CloseProgress() {
    if (m_pProgressTimer)
        m_pProgressTimer->stop();
    if (!m_pProgressDlg)
        return;
    // Let go of the object first: closing may come back here.
    std::unique_ptr<CTransferDlg> dialog = std::move(m_pProgressDlg);
    dialog->hide();
}

void CKestrelFormView::UpdateProgress() {
    if (!m_pProgressDlg)
        return;
    if (m_bSendingWaveTable && m_pPendingWaveMsg) {
        // A send knows its length; what is done is what the sender has put,
        // less what still waits in the output queue.
        const qint64 length = m_pPendingWaveMsg->GetLength();
        qint64 done = m_sender.IsBusy() ? m_sender.GetIndex() : length;
        if (m_sender.IsOpen())
            done -= static_cast<qint64>(
                kestrel::GetMidiLibrary()->GetQueuedBytes(m_sender.GetHandle()));
        m_pProgressDlg->SetExpected(length);
        m_pProgressDlg->SetDone(std::clamp<qint64>(done, 0, length));
        return;
    }
    if (m_receiver.IsReceiving() && m_receiver.GetReplyKind() == REPLY_WAVETABLE) {
        // A wave-table dump gives its page count in bytes 4 and 5; until they
        // have come the size is not known. The estimate (whole pages) may be a
        // little short: the bar never goes past its end.
        const uint32_t count = m_receiver.GetByteCount();
        const uint8_t* bytes = m_receiver.GetBuffer();
        if (bytes == nullptr || count < 6) {
            m_pProgressDlg->SetExpected(0);
            m_pProgressDlg->SetDone(count);
            return;
        }
        const qint64 pages = kestrel::NybbleValue(bytes[4], bytes[5]);
        const qint64 expected = std::max<qint64>(2 * pages * 256 + 8, count);
        m_pProgressDlg->SetExpected(expected);
        m_pProgressDlg->SetDone(count);
        return;
    }
    m_pProgressDlg->SetExpected(0);
    m_pProgressDlg->SetDone(0);
}

// ---- Loop guard -------------------------------------------------------------------

bool CKestrelFormView::SelectedLoopIsOn() {
    // As last fetched (or edited): the document's block, not the check box.
    return m_pDocument->GetProgramBank(GetSelectedBank())
               .GetWaveSample(GetSelectedWavesample())
               .GetLoopSwitch() != 0;
}

void CKestrelFormView::LoopGuard(unsigned completionMessage) {
    if (SelectedLoopIsOn()) {
        const SysExRequest off = kestrel::LoopOffSequence();
        m_sender.Send(&off, completionMessage, nullptr);
    } else if (completionMessage != 0) {
        kestrel::PostMessage(this, completionMessage);
    }
}

void CKestrelFormView::LoopRestore() {
    if (SelectedLoopIsOn()) {
        const SysExRequest on = kestrel::LoopOnSequence();
        m_sender.Send(&on, 0, nullptr);
    }
}

// ---- Configuration fetch ------------------------------------------------------------

void CKestrelFormView::OnGetConfiguration() {
    if (!CheckDevicesPresent())
        return;
    BeginBusy();
    const SysExConfigRequest request;
    m_receiver.Begin(REPLY_CONFIGURATION, nullptr);
    UpdateInterruptCommand();
    m_sender.Send(&request, 0, nullptr);
    SetStatus("Sending Config Request");
}

void CKestrelFormView::RequestProgramBank(int bank) {
    BeginBusy();
    const SysExProgramDumpRequest request(bank);
    m_receiver.Begin(bank == 0 ? REPLY_LOWER_PROGRAMS : REPLY_UPPER_PROGRAMS, nullptr);
    UpdateInterruptCommand();
    m_sender.Send(&request, 0, nullptr);
}

void CKestrelFormView::OnReplyReceived(int kind, uint32_t count) {
    UpdateInterruptCommand();
    if (m_receiver.IsReceiving()) {
        // A new request was started after this reply ended.
        EndBusy();
        m_receiver.Interrupt();
        UpdateInterruptCommand();
        kestrel::ShowMessage("Failed to receive Program Dump, didn't finish");
        return;
    }
    const uint8_t* bytes = m_receiver.GetBuffer();
    const uint32_t length = bytes != nullptr ? m_receiver.GetByteCount() : 0;
    if (bytes == nullptr)
        count = 0;

    switch (kind) {
    case REPLY_CONFIGURATION:
        if (count == 0) {
            kestrel::ShowMessage("Failed to receive Configuration Parameters, got zero bytes");
            EndBusy();
            return;
        }
        m_pDocument->GetReplyLog().SetConfiguration(bytes, length);
        m_pDocument->GetConfigParams().FromSysEx(bytes, length);
        CopyConfiguration();
        SetStatus("Getting Lower Program Bank");
        RequestProgramBank(0);
        return;
    case REPLY_LOWER_PROGRAMS:
        if (count == 0) {
            EndBusy();
            kestrel::ShowMessage("Failed to get Lower Program Dump, got zero bytes");
            return;
        }
        m_pDocument->GetReplyLog().SetProgramDump(kestrel::KeyboardHalf::Lower, bytes, length);
        m_pDocument->GetProgramBank(0).FromSysEx(bytes, length);
        SetStatus("Getting Upper Program Bank");
        RequestProgramBank(1);
        return;
    case REPLY_UPPER_PROGRAMS:
        if (count == 0) {
            EndBusy();
            kestrel::ShowMessage("Failed to receive Program Dump, got zero bytes");
            return;
        }
        m_pDocument->GetReplyLog().SetProgramDump(kestrel::KeyboardHalf::Upper, bytes, length);
        m_pDocument->GetProgramBank(1).FromSysEx(bytes, length);
        UpdateData(false);
        kestrel::PostMessage(this, kestrel::WM_SHOW_PROGRAM);
        kestrel::PostMessage(this, kestrel::WM_SHOW_WAVESAMPLE);
        SetStatus("Got Mirage Configuration");
        kestrel::ShowMessage("Received Mirage Configuration");
        EndBusy();
        return;
    case REPLY_WAVETABLE:
        OnWaveTableReceived(count);
        return;
    default:
        return;
    }
}

// ---- Wave-table fetch ------------------------------------------------------------------

void CKestrelFormView::OnGetWaveTable() {
    if (!CheckDevicesPresent())
        return;
    // The select sequence cuts short a dump still being sent (its completion
    // never comes): the progress shown from here on is this fetch's.
    m_bSendingWaveTable = false;
    m_nFetchBank = GetSelectedBank();
    m_nFetchWavesample = GetSelectedWavesample();
    BeginBusy();
    OpenProgress();
    SetStatus("Selecting Wave Table");
    const SysExRequest select =
        kestrel::WaveTableSelectSequence(GetSelectedBank() == 1, GetSelectedWavesample());
    m_sender.Send(&select, 0, nullptr);
    LoopGuard(0);
    SetStatus("Getting Wave Table");
    const SysExWaveTableRequest request;
    BeginBusy();
    OpenProgress();
    m_receiver.Begin(REPLY_WAVETABLE, GetMainFrame());
    UpdateInterruptCommand();
    m_sender.Send(&request, 0, nullptr);
}

void CKestrelFormView::OnWaveTableReceived(uint32_t count) {
    CloseProgress();
    if (count == 0) {
        kestrel::ShowMessage("Failed to get wave table, got zero bytes");
        EndBusy();
        return;
    }
    m_pDocument->GetReplyLog().SetWaveDump(
        m_nFetchBank == 1 ? kestrel::KeyboardHalf::Upper : kestrel::KeyboardHalf::Lower,
        m_nFetchWavesample, m_receiver.GetBuffer(), m_receiver.GetByteCount());
    MirWaveTable& table = m_pDocument->GetWaveTable();
    // Its own messages report a dump it cannot use.
    table.FromSysEx(m_receiver.GetBuffer(), m_receiver.GetByteCount());
    kestrel::ShowMessage("Got Wave Table");
    LoopRestore();
    SetStatus("Got Wavetable");
    m_nPageCount = table.GetPageCount();
    m_nChecksum = table.GetChecksum();
    // The table plays at the rate of the sampler's Sample Time Adjust value.
    const uint32_t rate = m_pDocument->GetConfigParams().SampleTimeToRate();
    m_nSampleRate = static_cast<int>(rate);
    table.SetSampleRate(static_cast<int32_t>(rate));
    const bool hasData = table.GetData() != nullptr;
    EnableWaveTableCommands(hasData);
    m_strFrom = hasData ? QStringLiteral("Mirage") : QStringLiteral(" ");
    UpdateData(false);
    const SysExRequest back = kestrel::ParameterReturnSequence();
    m_sender.Send(&back, 0, nullptr);
    EndBusy();
}

// ---- Wave-table send -----------------------------------------------------------------------

void CKestrelFormView::OnSendWaveTable() {
    if (!CheckDevicesPresent())
        return;
    BeginBusy();
    // The dump is built once the loop is off (at once when it is not on).
    LoopGuard(kestrel::WM_SEND_WAVETABLE);
}

void CKestrelFormView::OnSendWaveTableStep() {
    // The sample limit: with "Multisample (77)" checked, the pages from
    // Wavesample Start to Wavesample End; an End not above Start leaves no
    // samples at all, and the dump cannot be built.
    uint32_t limit = kMaxDumpSamples;
    auto* multisample = GetDlgItemAs<QAbstractButton>(IDC_MULTISAMPLE);
    if (multisample != nullptr && multisample->isChecked()) {
        const int pages = m_nWavesampleEnd - m_nWavesampleStart;
        limit = pages > 0
                    ? std::min<uint32_t>(static_cast<uint32_t>(pages + 1) * 256, kMaxDumpSamples)
                    : 0;
    }
    std::vector<uint8_t> block;
    uint32_t length = limit;
    if (!m_pDocument->GetWaveTable().ToSysEx(block, length)) {
        kestrel::ShowMessage("Failed to extract data from wave");
        EndBusy();
        return;
    }
    SetStatus("Sending Wave Table");
    m_pPendingWaveMsg = std::make_unique<SysExBytesRequest>(block.data(), length);
    std::vector<uint8_t>().swap(block);
    m_bSendingWaveTable = true;
    OpenProgress();
    m_sender.Send(m_pPendingWaveMsg.get(), kestrel::WM_WAVETABLE_SENT, GetMainFrame());
}

bool CKestrelFormView::OutputDrained() const {
    return OutputLost() || !m_sender.IsOpen() ||
           kestrel::GetMidiLibrary()->GetQueuedBytes(m_sender.GetHandle()) == 0;
}

void CKestrelFormView::OnWaveTableSent() {
    if (OutputDrained()) {
        FinishWaveTableSent();
        return;
    }
    // The last bytes still wait in the output queue: the transfer is done
    // once they have left, and what follows goes after them whole.
    if (!m_pDrainTimer) {
        m_pDrainTimer = std::make_unique<QTimer>();
        connect(m_pDrainTimer.get(), &QTimer::timeout, this, [this] {
            if (OutputDrained()) {
                m_pDrainTimer->stop();
                FinishWaveTableSent();
            }
        });
    }
    m_pDrainTimer->start(kDrainIntervalMs);
}

void CKestrelFormView::FinishWaveTableSent() {
    m_bSendingWaveTable = false;
    if (OutputLost()) {
        // The bytes went nowhere: no success is reported and the document's
        // data stay as they were. The loss itself is told separately.
        EndBusy();
        CloseProgress();
        m_pPendingWaveMsg.reset();
        SetStatus("MIDI interrupted");
        return;
    }
    LoopRestore();
    const RefillWatch watch(*this, &m_nSampleTimeAdjust);
    const uint8_t oldValue = static_cast<uint8_t>(m_nSampleTimeAdjust & 0xFF);
    const uint8_t newValue = RateToSampleTime(static_cast<uint32_t>(m_nSampleRate));
    m_nSampleTimeAdjust = newValue;
    m_pDocument->GetConfigParams().SetSampleTimeAdjust(newValue);
    EndBusy();
    if (oldValue != newValue)
        SendParameterChange(oldValue, newValue, 73);
    UpdateData(false);
    SetStatus("Sent Wavetable");
    kestrel::PostMessage(this, kestrel::WM_TRANSFER_COMPLETED);
}

void CKestrelFormView::OnTransferCompleted() {
    EndBusy();
    CloseProgress();
    if (m_pPendingWaveMsg) {
        m_pPendingWaveMsg.reset();
        if (!OutputLost())
            kestrel::ShowMessage("Transfer Completed");
    }
}

// ---- Interrupt ------------------------------------------------------------------------------

void CKestrelFormView::OnInterrupt() {
    EndBusy();
    CloseProgress();
    if (m_receiver.IsReceiving()) {
        // It posts WM_REPLY_STOPPED, which comes back here with the receiver idle.
        m_receiver.Interrupt();
        UpdateInterruptCommand();
        kestrel::ShowMessage("MIDI System Dump Interrupted");
        SetStatus("MIDI interrupted");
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
        m_sender.NoteOff(m_nChannel, m_nLastNote, 0);
        return 1;
    }
    if (!valid)
        return 1;
    m_nLastNote = static_cast<uint8_t>(note & 0xFF);
    if (lParam != 0)
        m_sender.NoteOn(m_nChannel, m_nLastNote, 64);
    else
        m_sender.NoteOff(m_nChannel, m_nLastNote, 0);
    return 1;
}
