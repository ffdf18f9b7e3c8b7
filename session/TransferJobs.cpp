#include "session/TransferJobs.h"

#include "midi/SysExListener.h"
#include "midi/WindowMessages.h"
#include "mirage/KeySequences.h"
#include "mirage/Numbers.h"
#include "mirage/MirConfigParams.h"
#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "mirage/ReplyCheck.h"
#include "mirage/Reports.h"
#include "session/EditCommand.h"
#include "session/EditQueue.h"
#include "session/JobRunner.h"
#include "session/SamplerData.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace kestrel {

namespace {

// A reply that cannot be decoded ends the job; nothing has been changed.
Error Damaged(ReplyWhat what, const ReplyCheck& check) {
    return Error(ErrorCode::DamagedReply, ReplyProblemText(what, check));
}

} // namespace

// Reads the switch from the program bank held here, not from the sampler, so the answer is only as
// current as the last bank stored or edited. Bank 0 is the lower half and bank 1 the upper.
bool SelectedLoopIsOn(const SamplerData& data, const Selection& selection) {
    return data.GetProgramBank(selection.upper ? 1 : 0)
               .GetWaveSample(selection.wavesample)
               .GetLoopSwitch() != 0;
}

// Returns true if it sent the loop-off keys. A non-zero completion is delivered on both paths, so
// a step can wait for that message without knowing whether the loop was on.
bool LoopGuard(JobContext& context, const Selection& selection, unsigned completion) {
    if (SelectedLoopIsOn(context.Data(), selection)) {
        context.Link().Send(LoopOffSequence(), completion);
        return true;
    }
    // Nothing was sent that could report completion, so the message is posted directly; without
    // it, a step waiting for WM_SEND_WAVETABLE would stay waiting whenever the loop is off. Zero
    // means the caller does not wait.
    if (completion != 0)
        context.Link().Post(completion);
    return false;
}

// Needs no result from LoopGuard: the guard sends keys but leaves the stored bank alone, so the
// same test gives the same answer after the transfer. Replacing that bank between the two calls
// could make them disagree.
void LoopRestore(JobContext& context, const Selection& selection) {
    if (SelectedLoopIsOn(context.Data(), selection))
        context.Link().Send(LoopOnSequence());
}

// The expected reply is announced before the request goes out, so the receiver already knows the
// kind when the first byte arrives. Callers then wait with StepStart::ForReply for the same kind.
void RequestProgramBank(JobContext& context, int bank) {
    context.Link().BeginReply(bank == 0 ? REPLY_LOWER_PROGRAMS : REPLY_UPPER_PROGRAMS, nullptr);
    context.Link().Send(SysExProgramDumpRequest(bank));
}

// Gives the number of samples a dump may hold. Without multisample only the general cap applies;
// otherwise the page range sets it, with the end page counted in.
uint32_t SampleLimit(bool multisample, int startPage, int endPage) {
    if (!multisample)
        return kDumpSampleLimit;
    // With start page 0 and end page 15, pages is 15 and the limit is 16 * 256 = 4096 samples,
    // unless kDumpSampleLimit is lower. An end page before the start gives 0.
    const int pages = endPage - startPage;
    return pages > 0 ? std::min<uint32_t>(static_cast<uint32_t>(pages + 1) * 256, kDumpSampleLimit)
                     : 0;
}

// ---- A reply that does not come ------------------------------------------------------

namespace {

// "10 seconds", "1 second", "0.3 seconds".
std::string Seconds(std::chrono::milliseconds quiet) {
    // A negative wait is shown as 0 seconds.
    const long long ms = std::max<long long>(quiet.count(), 0);
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    // Tenths are cut off, not rounded: 1250 ms leaves 250, and 250 / 100 is 2, which gives "1.2
    // seconds".
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " seconds";
}

} // namespace

Error NoAnswerError(int kind, uint32_t received, std::chrono::milliseconds quiet) {
    const char* what = "the reply";
    bool dump = true;
    switch (kind) {
    case REPLY_CONFIGURATION:
        what = "the configuration";
        dump = false;
        break;
    case REPLY_LOWER_PROGRAMS:
        what = "the lower program dump";
        break;
    case REPLY_UPPER_PROGRAMS:
        what = "the upper program dump";
        break;
    case REPLY_WAVETABLE:
        what = "the wave-table dump";
        break;
    default:
        break;
    }
    std::string text;
    if (received == 0) {
        text = "The Mirage did not answer: nothing came from it for " + Seconds(quiet) +
               ", so Kestrel stopped waiting for " + what +
               ". Check that the Mirage's MIDI OUT is connected to the computer's MIDI input and "
               "its MIDI IN to the computer's MIDI output, that the Input Device and Output "
               "Device menus name those ports, and that the Mirage's MIDI channel (82) and Omni "
               "(81) let it hear the computer.";
        if (dump)
            text += " Dumps also need the Mirage's advanced operating system (MASOS) loaded.";
    } else {
        text = "The Mirage stopped sending " + std::string(what) + " after " + GroupedNumber(received) +
               " bytes: nothing more came for " + Seconds(quiet) +
               ", so Kestrel stopped waiting and kept nothing of it. Check the MIDI cables and "
               "try again.";
    }
    text += " How long Kestrel waits is set in MIDI Settings.";
    return Error(ErrorCode::Timeout, text);
}

// ---- Configuration fetch --------------------------------------------------------

std::shared_ptr<Job> MakeConfigurationFetch() {
    auto job = std::make_shared<Job>("configuration fetch");
    job->SetSelectsWavesample(false);
    Step configuration;
    configuration.name = "configuration";
    configuration.begin = [](JobContext& c) {
        c.Link().BeginReply(REPLY_CONFIGURATION, nullptr);
        c.Link().Send(SysExConfigRequest());
        c.Status("Sending Config Request");
        return StepStart::ForReply(REPLY_CONFIGURATION);
    };
    configuration.end = [](JobContext& c, const Reply& reply) {
        if (reply.count == 0)
            return Error(ErrorCode::EmptyReply,
                         "Failed to receive Configuration Parameters, got zero bytes");
        const ReplyCheck check = CheckConfigurationReply(reply.bytes, reply.length);
        if (!check.Ok())
            return Damaged(ReplyWhat::Configuration, check);
        c.Data().GetReplyLog().SetConfiguration(reply.bytes, reply.length);
        c.Data().GetConfigParams().FromSysEx(reply.bytes, reply.length);
        c.Data().NotifyChanged(ChangeNotice::WholeConfiguration());
        c.Status("Getting Lower Program Bank");
        return Error();
    };
    Step lower;
    lower.name = "lower bank";
    lower.begin = [](JobContext& c) {
        RequestProgramBank(c, 0);
        return StepStart::ForReply(REPLY_LOWER_PROGRAMS);
    };
    lower.end = [](JobContext& c, const Reply& reply) {
        if (reply.count == 0)
            return Error(ErrorCode::EmptyReply, "Failed to get Lower Program Dump, got zero bytes");
        const ReplyCheck check = CheckProgramDumpReply(reply.bytes, reply.length, false);
        if (!check.Ok())
            return Damaged(ReplyWhat::LowerProgramDump, check);
        c.Data().GetReplyLog().SetProgramDump(KeyboardHalf::Lower, reply.bytes, reply.length);
        c.Data().GetProgramBank(0).FromSysEx(reply.bytes, reply.length);
        c.Data().NotifyChanged(ChangeNotice::Bank(0));
        c.Status("Getting Upper Program Bank");
        return Error();
    };
    Step upper;
    upper.name = "upper bank";
    upper.begin = [](JobContext& c) {
        RequestProgramBank(c, 1);
        return StepStart::ForReply(REPLY_UPPER_PROGRAMS);
    };
    upper.end = [](JobContext& c, const Reply& reply) {
        if (reply.count == 0)
            return Error(ErrorCode::EmptyReply, "Failed to receive Program Dump, got zero bytes");
        const ReplyCheck check = CheckProgramDumpReply(reply.bytes, reply.length, true);
        if (!check.Ok())
            return Damaged(ReplyWhat::UpperProgramDump, check);
        c.Data().GetReplyLog().SetProgramDump(KeyboardHalf::Upper, reply.bytes, reply.length);
        c.Data().GetProgramBank(1).FromSysEx(reply.bytes, reply.length);
        c.Data().NotifyChanged(ChangeNotice::Bank(1));
        c.Status("Got Mirage Configuration");
        // Form and sampler agree again: a sampler found without reports
        // before may have been given its operating system since.
        c.Edits().Queue().ResetSampler();
        c.Success("Received Mirage Configuration");
        return Error();
    };
    job->Then(std::move(configuration)).Then(std::move(lower)).Then(std::move(upper));
    return job;
}

// ---- Wave-table fetch -------------------------------------------------------------

namespace {

// A wave-table dump gives its page count in bytes 4 and 5; until they have
// come the size is not known. The estimate (whole pages) may be a little
// short: what is done never goes past it.
void ReceiveProgress(const JobContext& c, uint64_t& done, uint64_t& total) {
    // Reads the receiver while the dump is still arriving. A total of 0 stands for a size not yet
    // known.
    const CSysExReceiver& receiver = c.Link().Receiver();
    const uint32_t count = receiver.GetByteCount();
    const uint8_t* bytes = receiver.GetBuffer();
    done = count;
    total = 0;
    // At least six bytes are needed because the page count ends in bytes[5]. A reception of
    // another kind keeps its byte count but gets no total; with no reception running, done goes
    // back to 0 so that an old count is not shown.
    if (!receiver.IsReceiving() || receiver.GetReplyKind() != REPLY_WAVETABLE || bytes == nullptr ||
        count < 6) {
        if (!receiver.IsReceiving())
            done = 0;
        return;
    }
    const uint64_t pages = NybbleValue(bytes[4], bytes[5]);
    // Each sample travels as two bytes, so 16 pages give 2 * 16 * 256 + 8 = 8200. Taking the
    // larger of this and count keeps the total from falling below what has arrived.
    total = std::max<uint64_t>(2 * pages * 256 + 8, count);
}

} // namespace

// ---- The wavesample by parameter 26 ---------------------------------------------------

namespace {

// Catches the parameter value reports of one parameter while a job waits
// for them, and tells the job's runner through the link's window.
class ReportWatch : public SysExListener {
public:
    // Registers itself for as long as it lives, and the destructor takes it off again, so the link
    // must outlive the watch. Copying is barred because a copy would not be registered, yet its
    // destructor would still call for removal.
    ReportWatch(SamplerLink& link, uint8_t parameter) : m_link(link), m_parameter(parameter) {
        m_link.AddSysExListener(this);
    }
    ~ReportWatch() override { m_link.RemoveSysExListener(this); }
    ReportWatch(const ReportWatch&) = delete;
    ReportWatch& operator=(const ReportWatch&) = delete;

    // Messages that are no value report, or report another parameter, are passed over. The report
    // is stored before the window message is posted, so it is there when the waiting step ends.
    void OnSysExMessage(const uint8_t* bytes, size_t length) override {
        const std::optional<ParameterValueReport> report = ParseParameterValueReport(bytes, length);
        if (!report || report->parameter != m_parameter)
            return;
        m_report = report;
        m_link.Post(WM_PARAMETER_REPORT);
    }
    // The report that came since the last call, if any.
    std::optional<ParameterValueReport> Take() { return std::exchange(m_report, std::nullopt); }

private:
    SamplerLink& m_link;
    uint8_t m_parameter;
    // Holds one report: a newer one replaces one not yet taken, and Take empties it so that no
    // report is judged twice.
    std::optional<ParameterValueReport> m_report;
};

// What the steps of one selection share.
struct WavesampleChoice {
    Selection selection;
    // Made by the first question and dropped by the closing step. If the job ends earlier, it goes
    // with the last step that holds the shared choice.
    std::unique_ptr<ReportWatch> watch;
    bool reports = false;   // the sampler has answered a Param 2 6 Value
    bool unchecked = false; // it never answers: the steps go unchecked
    bool confirmed = false; // it reported the wavesample asked for
    bool asked = false;     // the step now ending waited for a report
};

const char* HalfName(bool upper) { return upper ? "upper" : "lower"; }

void SendAll(JobContext& c, const std::vector<SysExRequest>& requests) {
    for (const SysExRequest& r : requests)
        c.Link().Enqueue(r);
}

// Asks for parameter 26's value; the report ends the wait.
StepStart AskWavesample(JobContext& c, WavesampleChoice& choice) {
    // The watch is made before the question is queued, so the answer cannot arrive unheard. Later
    // questions use the same watch.
    if (!choice.watch)
        choice.watch = std::make_unique<ReportWatch>(c.Link(), kWavesampleParameter);
    choice.watch->Take(); // one from before does not count
    choice.asked = true;
    c.Link().Enqueue(WavesampleParameterSequence());
    return StepStart::ForMessage(WM_PARAMETER_REPORT);
}

// What a report says about the choice: the wrong half, a value that is no
// wavesample, or where it stands; the steps to the wavesample go out.
Error TakeWavesampleReport(JobContext& c, WavesampleChoice& choice, bool last) {
    const std::optional<ParameterValueReport> report =
        choice.watch ? choice.watch->Take() : std::nullopt;
    if (!report)
        return Error();
    const Selection& s = choice.selection;
    // The half is tested before the number, since wavesample 5 of the wrong half would otherwise
    // pass for the right one.
    if (report->upper != s.upper)
        return Error(ErrorCode::WrongHalfActive,
                     std::string("The ") + HalfName(s.upper) + " wavesample " +
                         std::to_string(s.wavesample) + " cannot be selected: the sampler's " +
                         HalfName(report->upper) + " half is active. Select a program of the " +
                         HalfName(s.upper) + " half on the sampler, then try again.");
    const int shown = report->value;
    // This range test also guards WavesampleSteps below, which is thus given only a starting point
    // from 1 to 8.
    if (shown < 1 || shown > 8)
        return Error(ErrorCode::NotSelected,
                     "The sampler reported " + std::to_string(shown) +
                         " as its wavesample (parameter 26), not a number from 1 to 8. Nothing "
                         "was changed. Try again, or select wavesamples by bank keys in MIDI "
                         "Settings.");
    if (shown == s.wavesample) {
        choice.confirmed = true;
        return Error();
    }
    // No check follows the last one, so further key presses could not be confirmed; the job fails
    // here instead of moving a dump to or from the wrong wavesample.
    if (last)
        return Error(ErrorCode::NotSelected,
                     "The sampler did not select wavesample " + std::to_string(s.wavesample) +
                         " (it still shows " + std::to_string(shown) +
                         "). Nothing was changed. Try again; if it happens again, lower the rate "
                         "in MIDI Settings.");
    // If 3 is shown and 5 is wanted, the keys from 3 to 5 go out. The choice stays unconfirmed
    // until a later check reads 5, because any of those keys may be lost.
    SendAll(c, WavesampleSteps(shown, s.wavesample));
    return Error();
}

} // namespace

// Adds one question, kWavesampleChecks checks and a closing step to the job. For a sampler at 3
// with 5 wanted, the question reads 3 and sends the steps, the first check reads 5 and confirms,
// and the other checks pass without asking. The choice lives in a shared_ptr because the steps run
// long after this function has returned.
void AppendWavesampleByParameter26(Job& job, const Selection& selection) {
    auto choice = std::make_shared<WavesampleChoice>();
    choice->selection = selection;

    Step ask;
    ask.name = "wavesample by parameter 26";
    ask.begin = [choice](JobContext& c) {
        c.Status("Selecting Wave Table");
        return AskWavesample(c, *choice);
    };
    ask.end = [choice](JobContext& c, const Reply&) {
        // Any report here shows that the sampler does answer, which later decides how a silent
        // check is taken.
        choice->reports = true;
        return TakeWavesampleReport(c, *choice, false);
    };
    ask.timeout = kReportTimeout;
    // No report (none at all from this sampler, or its keys were lost): down
    // to wavesample 1 and up from there, then asked once more.
    ask.onTimeout = [choice](JobContext& c) {
        // Silence is no error yet. Where the sampler stands is unknown, so the keys start from the
        // bottom instead of counting from a reported number.
        SendAll(c, WavesampleFromTheBottom(choice->selection.wavesample));
        return Error();
    };
    job.Then(std::move(ask));

    // Read back, and put right what lost key presses left, a few times.
    for (int k = 1; k <= kWavesampleChecks; ++k) {
        Step check;
        check.name = "wavesample check";
        check.begin = [choice](JobContext& c) {
            // Cleared first, so that the step's end can tell a check that was passed over from one
            // that waited for a report.
            choice->asked = false;
            if (choice->unchecked || choice->confirmed)
                return StepStart::Done();
            return AskWavesample(c, *choice);
        };
        // Worked out per step and captured by value, since k has moved on by the time the step
        // runs.
        const bool last = k == kWavesampleChecks;
        check.end = [choice, last](JobContext& c, const Reply&) {
            if (!choice->asked)
                return Error();
            choice->reports = true;
            return TakeWavesampleReport(c, *choice, last);
        };
        check.timeout = kReportTimeout;
        check.onTimeout = [choice](JobContext&) {
            // A sampler that never reports is taken as it is; one that did
            // and stopped cannot be trusted with the dump.
            if (!choice->reports) {
                // Makes the remaining checks pass at once. A sampler that never answers thus costs
                // two waits of kReportTimeout, one for the question and one for the first check,
                // and not one for every check.
                choice->unchecked = true;
                return Error();
            }
            return Error(ErrorCode::NotSelected,
                         "The sampler stopped reporting which wavesample it has selected. "
                         "Nothing was changed. Try again.");
        };
        job.Then(std::move(check));
    }

    Step done;
    done.name = "wavesample chosen";
    done.begin = [choice](JobContext&) {
        // Stops listening before the steps that follow, so reports during the dump no longer post
        // WM_PARAMETER_REPORT.
        choice->watch.reset();
        return StepStart::Done();
    };
    job.Then(std::move(done));
}

// ---- Wave-table fetch (continued) ---------------------------------------------------

std::shared_ptr<Job> MakeWaveTableFetch(const Selection& selection, WavesampleSelection by) {
    auto job = std::make_shared<Job>("wave-table fetch");
    job->SetHoldsEdits(true);
    Step start;
    start.name = "start";
    start.begin = [](JobContext& c) {
        c.Progress(0, 0);
        return StepStart::Done();
    };
    job->Then(std::move(start));
    if (by == WavesampleSelection::Parameter26) {
        AppendWavesampleByParameter26(*job, selection);
    } else {
        Step select;
        select.name = "select";
        select.begin = [selection](JobContext& c) {
            c.Status("Selecting Wave Table");
            c.Link().Send(WaveTableSelectSequence(selection.upper, selection.wavesample));
            return StepStart::Done();
        };
        job->Then(std::move(select));
    }
    Step guard;
    guard.name = "loop guard";
    guard.begin = [selection](JobContext& c) {
        LoopGuard(c, selection, 0);
        return StepStart::Done();
    };
    Step request;
    request.name = "wave table";
    request.begin = [](JobContext& c) {
        c.Status("Getting Wave Table");
        c.Link().BeginReply(REPLY_WAVETABLE, c.Link().StatusLine());
        c.Link().Send(SysExWaveTableRequest());
        return StepStart::ForReply(REPLY_WAVETABLE);
    };
    request.progress = ReceiveProgress;
    request.end = [selection](JobContext& c, const Reply& reply) {
        c.ProgressEnd();
        if (reply.count == 0)
            return Error(ErrorCode::EmptyReply, "Failed to get wave table, got zero bytes");
        const ReplyCheck check = MirWaveTable::CheckDump(reply.bytes, reply.length);
        if (!check.Ok()) {
            // The table stays as it was; the sampler gets its loop back.
            LoopRestore(c, selection);
            c.Link().Send(ParameterReturnSequence());
            return Damaged(ReplyWhat::WaveTable, check);
        }
        c.Data().GetReplyLog().SetWaveDump(
            selection.upper ? KeyboardHalf::Upper : KeyboardHalf::Lower, selection.wavesample,
            reply.bytes, reply.length);
        MirWaveTable& table = c.Data().GetWaveTable();
        // A dump it cannot use is reported, and the fetch goes on.
        if (const Error error = table.Decode(reply.bytes, reply.length))
            c.Message(error.Text());
        c.Success("Got Wave Table");
        LoopRestore(c, selection);
        c.Status("Got Wavetable");
        // The table plays at the rate of the sampler's Sample Time Adjust value.
        table.SetSampleRate(static_cast<int32_t>(c.Data().GetConfigParams().SampleTimeToRate()));
        c.Data().NotifyChanged(ChangeNotice::Table(WaveTableOrigin::Sampler));
        c.Link().Send(ParameterReturnSequence());
        return Error();
    };
    job->Then(std::move(guard)).Then(std::move(request));
    return job;
}

// ---- Wave-table send ----------------------------------------------------------------

WaveTableSendJob::WaveTableSendJob(WaveTableSendArgs args)
    : Job("wave-table send"), m_args(std::move(args)) {
    SetHoldsEdits(true);
    if (m_args.by == WavesampleSelection::Parameter26)
        AppendWavesampleByParameter26(*this, m_args.selection);
    Step guard;
    guard.name = "loop guard";
    // The dump is made once the loop is off (at once when it is not on).
    guard.begin = [this](JobContext& c) {
        LoopGuard(c, m_args.selection, WM_SEND_WAVETABLE);
        return StepStart::ForMessage(WM_SEND_WAVETABLE);
    };
    Step dump;
    dump.name = "dump";
    dump.begin = [this](JobContext& c) { return MakeDump(c); };
    dump.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        // What the sender has put, less what still waits in the output.
        const CSysExSender& sender = c.Link().Sender();
        const auto length = static_cast<int64_t>(m_pending ? m_pending->GetLength() : 0);
        int64_t put = sender.IsBusy() ? sender.GetIndex() : length;
        put -= static_cast<int64_t>(c.Link().QueuedOutputBytes());
        total = static_cast<uint64_t>(length);
        done = static_cast<uint64_t>(std::clamp<int64_t>(put, 0, length));
    };
    // The last bytes may still wait in the output device: the transfer is
    // done once they have left, and what follows goes after them whole.
    Step drain;
    drain.name = "drain";
    drain.begin = [](JobContext&) { return StepStart::ForDrain(); };
    drain.progress = dump.progress;
    drain.end = [this](JobContext& c, const Reply&) { return Sent(c); };
    Step completed;
    completed.name = "completed";
    completed.begin = [](JobContext& c) {
        c.Link().Post(WM_TRANSFER_COMPLETED);
        return StepStart::ForMessage(WM_TRANSFER_COMPLETED);
    };
    completed.end = [this](JobContext& c, const Reply&) {
        c.ProgressEnd();
        if (m_pending) {
            m_pending.reset();
            c.Success("Transfer Completed");
        }
        return Error();
    };
    Then(std::move(guard)).Then(std::move(dump)).Then(std::move(drain)).Then(std::move(completed));
}

WaveTableSendJob::~WaveTableSendJob() = default;

// Turns the current wave table into one message and starts sending it. It runs as a step's begin,
// so the table is read only after the loop guard's message has come, and changes made until then
// are included.
StepStart WaveTableSendJob::MakeDump(JobContext& c) {
    std::vector<uint8_t> block;
    // Goes in as the largest number of samples to take and is used below as the block's length in
    // bytes, so ToSysEx has to set it.
    uint32_t length = m_args.sampleLimit;
    if (!c.Data().GetWaveTable().ToSysEx(block, length)) {
        // The loop guard may have switched the loop off: it goes on again,
        // so that a failed send leaves the sampler as it was.
        LoopRestore(c, m_args.selection);
        return StepStart::Fail(Error(ErrorCode::NoWaveData, "Failed to extract data from wave"));
    }
    c.Status("Sending Wave Table");
    // Kept in a member because this method returns while the message is still going out.
    m_pending = std::make_unique<SysExBytesRequest>(block.data(), length);
    // Swapping with an empty vector frees the memory before the send starts, where clear() would
    // keep it. The request must not refer to block after this.
    std::vector<uint8_t>().swap(block);
    c.Progress(0, static_cast<uint64_t>(m_pending->GetLength()));
    c.Link().Send(*m_pending, WM_WAVETABLE_SENT, c.Link().StatusLine());
    return StepStart::ForMessage(WM_WAVETABLE_SENT);
}

Error WaveTableSendJob::Sent(JobContext& c) {
    if (c.Link().OutputLost()) {
        // The bytes went nowhere: no success is reported and the data stay
        // as they were. The loss itself is told separately.
        c.ProgressEnd();
        m_pending.reset();
        c.Status("MIDI interrupted");
        return Error(ErrorCode::DeviceLost, std::string());
    }
    // The wave memory is written: the edits made meanwhile go now, and then
    // the new rate's.
    SetHoldsEdits(false);
    LoopRestore(c, m_args.selection);
    const uint8_t oldValue = m_args.currentSampleTimeAdjust
                                 ? m_args.currentSampleTimeAdjust()
                                 : c.Data().GetConfigParams().GetSampleTimeAdjust();
    const uint32_t rate = m_args.tableRate
                              ? m_args.tableRate()
                              : static_cast<uint32_t>(c.Data().GetWaveTable().GetSampleRate());
    EditCommand sampleTime;
    sampleTime.parameter = 73;
    sampleTime.oldValue = oldValue;
    sampleTime.newValue = RateToSampleTime(rate);
    c.Edits().Execute(sampleTime);
    c.Status("Sent Wavetable");
    return Error();
}

} // namespace kestrel
