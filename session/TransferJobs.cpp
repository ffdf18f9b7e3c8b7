#include "session/TransferJobs.h"

#include "midi/WindowMessages.h"
#include "mirage/KeySequences.h"
#include "mirage/MirConfigParams.h"
#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "session/EditCommand.h"
#include "session/JobRunner.h"
#include "session/SamplerData.h"

#include <algorithm>

namespace kestrel {

bool SelectedLoopIsOn(const SamplerData& data, const Selection& selection) {
    return data.GetProgramBank(selection.upper ? 1 : 0)
               .GetWaveSample(selection.wavesample)
               .GetLoopSwitch() != 0;
}

bool LoopGuard(JobContext& context, const Selection& selection, unsigned completion) {
    if (SelectedLoopIsOn(context.Data(), selection)) {
        context.Link().Send(LoopOffSequence(), completion);
        return true;
    }
    if (completion != 0)
        context.Link().Post(completion);
    return false;
}

void LoopRestore(JobContext& context, const Selection& selection) {
    if (SelectedLoopIsOn(context.Data(), selection))
        context.Link().Send(LoopOnSequence());
}

void RequestProgramBank(JobContext& context, int bank) {
    context.Link().BeginReply(bank == 0 ? REPLY_LOWER_PROGRAMS : REPLY_UPPER_PROGRAMS, nullptr);
    context.Link().Send(SysExProgramDumpRequest(bank));
}

uint32_t SampleLimit(bool multisample, int startPage, int endPage) {
    if (!multisample)
        return kDumpSampleLimit;
    const int pages = endPage - startPage;
    return pages > 0 ? std::min<uint32_t>(static_cast<uint32_t>(pages + 1) * 256, kDumpSampleLimit)
                     : 0;
}

// ---- Configuration fetch --------------------------------------------------------

std::shared_ptr<Job> MakeConfigurationFetch() {
    auto job = std::make_shared<Job>("configuration fetch");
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
        c.Data().GetReplyLog().SetProgramDump(KeyboardHalf::Upper, reply.bytes, reply.length);
        c.Data().GetProgramBank(1).FromSysEx(reply.bytes, reply.length);
        c.Data().NotifyChanged(ChangeNotice::Bank(1));
        c.Status("Got Mirage Configuration");
        c.Message("Received Mirage Configuration");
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
    const CSysExReceiver& receiver = c.Link().Receiver();
    const uint32_t count = receiver.GetByteCount();
    const uint8_t* bytes = receiver.GetBuffer();
    done = count;
    total = 0;
    if (!receiver.IsReceiving() || receiver.GetReplyKind() != REPLY_WAVETABLE || bytes == nullptr ||
        count < 6) {
        if (!receiver.IsReceiving())
            done = 0;
        return;
    }
    const uint64_t pages = NybbleValue(bytes[4], bytes[5]);
    total = std::max<uint64_t>(2 * pages * 256 + 8, count);
}

} // namespace

std::shared_ptr<Job> MakeWaveTableFetch(const Selection& selection) {
    auto job = std::make_shared<Job>("wave-table fetch");
    Step select;
    select.name = "select";
    select.begin = [selection](JobContext& c) {
        c.Progress(0, 0);
        c.Status("Selecting Wave Table");
        c.Link().Send(WaveTableSelectSequence(selection.upper, selection.wavesample));
        return StepStart::Done();
    };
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
        c.Data().GetReplyLog().SetWaveDump(
            selection.upper ? KeyboardHalf::Upper : KeyboardHalf::Lower, selection.wavesample,
            reply.bytes, reply.length);
        MirWaveTable& table = c.Data().GetWaveTable();
        // A dump it cannot use is reported, and the fetch goes on.
        if (const Error error = table.Decode(reply.bytes, reply.length))
            c.Message(error.Text());
        c.Message("Got Wave Table");
        LoopRestore(c, selection);
        c.Status("Got Wavetable");
        // The table plays at the rate of the sampler's Sample Time Adjust value.
        table.SetSampleRate(static_cast<int32_t>(c.Data().GetConfigParams().SampleTimeToRate()));
        c.Data().NotifyChanged(ChangeNotice::Table(WaveTableOrigin::Sampler));
        c.Link().Send(ParameterReturnSequence());
        return Error();
    };
    job->Then(std::move(select)).Then(std::move(guard)).Then(std::move(request));
    return job;
}

// ---- Wave-table send ----------------------------------------------------------------

WaveTableSendJob::WaveTableSendJob(WaveTableSendArgs args)
    : Job("wave-table send"), m_args(std::move(args)) {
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
            c.Message("Transfer Completed");
        }
        return Error();
    };
    Then(std::move(guard)).Then(std::move(dump)).Then(std::move(drain)).Then(std::move(completed));
}

WaveTableSendJob::~WaveTableSendJob() = default;

StepStart WaveTableSendJob::MakeDump(JobContext& c) {
    std::vector<uint8_t> block;
    uint32_t length = m_args.sampleLimit;
    if (!c.Data().GetWaveTable().ToSysEx(block, length)) {
        // The loop guard may have switched the loop off: it goes on again,
        // so that a failed send leaves the sampler as it was.
        LoopRestore(c, m_args.selection);
        return StepStart::Fail(Error(ErrorCode::NoWaveData, "Failed to extract data from wave"));
    }
    c.Status("Sending Wave Table");
    m_pending = std::make_unique<SysExBytesRequest>(block.data(), length);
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
