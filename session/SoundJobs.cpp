/*
 * Builds the sampler transfers as lists of steps for the job runner: backup, restore, raw message
 * files and a plain wavesample selection. The constructors lay out the steps in advance; a begin
 * handler sends something and says what to wait for, and an end handler checks what came and
 * counts its bytes. Member fields carry the message or the expected sizes from begin to end and
 * feed the progress figures. In both big jobs the program data go before the wave memory, since
 * they give the wave ranges, and are read back near the end to show that they are still right.
 */
#include "session/SoundJobs.h"

#include "audio/MirWaveTable.h"
#include "mirage/KeySequences.h"
#include "mirage/MirProgramDump.h"
#include "mirage/ReplyCheck.h"
#include "session/JobRunner.h"
#include "session/SamplerData.h"
#include "session/SamplerLink.h"
#include "session/TransferJobs.h"
#include "sounds/FileBytes.h"

#include <algorithm>

namespace kestrel {
namespace {

constexpr size_t kRequestBytes = 5; // F0 0F 01 type F7

// A negative length counts as 0; cast directly to unsigned it would become a huge number and spoil
// the byte totals.
uint64_t Length(const SysExRequest& r) {
    return static_cast<uint64_t>(std::max<int32_t>(r.GetLength(), 0));
}

// Rounds up, so that a short limit does not read as 0 seconds: 1500 ms gives (1500 + 999) / 1000 =
// 2, "2 seconds", and 1000 ms gives "1 second".
std::string Seconds(std::chrono::milliseconds ms) {
    const auto s = (ms.count() + 999) / 1000;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// Bank and HalfOfBank are each other's inverse: 0 is the lower half and 1 the upper, the same
// indexes the sampler data use.
int Bank(KeyboardHalf half) { return half == KeyboardHalf::Upper ? 1 : 0; }
KeyboardHalf HalfOfBank(int bank) { return bank == 0 ? KeyboardHalf::Lower : KeyboardHalf::Upper; }

// The keys before a wave dump travels: the selection, twice (a key press
// lost in the first is made good by the second), and the loop switched off
// when it is on.
SysExRequest SelectionKeys(const WaveRange& r) {
    const bool upper = r.half == KeyboardHalf::Upper;
    std::vector<SysExRequest> keys = {WaveTableSelectSequence(upper, r.wavesample),
                                      WaveTableSelectSequence(upper, r.wavesample)};
    // The keys only switch the loop off. Whoever sends them for a looped range must send
    // LoopOnSequence after the dump, as the wave steps below do.
    if (r.loop)
        keys.push_back(LoopOffSequence());
    // Joined into one message, so that a single completion notice covers all the keys.
    return Concatenated(keys);
}

uint64_t SelectionKeysLength(const WaveRange& r) {
    return Length(SelectionKeys(r));
}

// A configuration reply must be whole: 61 bytes of the Mirage, nybbles between.
bool WholeConfigurationReply(const uint8_t* b, size_t n) {
    // The length is tested before any byte is read, so the header and the last byte are known to
    // exist.
    if (b == nullptr || n != kConfigurationReplyLength || b[0] != 0xF0 || b[1] != 0x0F ||
        b[2] != 0x01 || b[n - 1] != 0xF7)
        return false;
    // Checks from index 4 up to the byte before the closing F7: each must be 0 to 15, as a nybble
    // is. A byte of 0x10 or more means that the reply was damaged.
    return std::all_of(b + 4, b + n - 1, [](uint8_t x) { return x <= 0x0F; });
}

// Joins at most the given number of items and counts the rest: five items with a limit of 3 give
// "a; b; c; and 2 more". An empty list gives an empty text.
std::string Listed(const std::vector<std::string>& items, size_t most) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < most; ++i)
        text += (i == 0 ? "" : "; ") + items[i];
    if (items.size() > most)
        text += "; and " + std::to_string(items.size() - most) + " more";
    return text;
}

// Done: what the sender has put of the running message, less what waits in
// the output device.
uint64_t SentSoFar(const JobContext& c, uint64_t length) {
    const CSysExSender& sender = c.Link().Sender();
    // An idle sender has put the whole message, so its length stands in for the index. With length
    // 1000, index 600 and 100 bytes waiting in the device, the result is 500.
    int64_t put = sender.IsBusy() ? sender.GetIndex() : static_cast<int64_t>(length);
    // Signed arithmetic, because the device may still hold bytes of an earlier message and the
    // difference can fall below 0; the clamp then gives 0.
    put -= static_cast<int64_t>(c.Link().QueuedOutputBytes());
    return static_cast<uint64_t>(std::clamp<int64_t>(put, 0, static_cast<int64_t>(length)));
}

uint64_t ReceivedSoFar(const JobContext& c, uint64_t expected) {
    const CSysExReceiver& r = c.Link().Receiver();
    // Gives 0 once the receiver is disarmed, since the end handler then adds the reply to the
    // finished bytes and it would count twice. The limit keeps an overlong reply from running past
    // its share.
    return r.IsReceiving() ? std::min<uint64_t>(r.GetByteCount(), expected) : 0;
}

} // namespace

SysExRequest Concatenated(const std::vector<SysExRequest>& messages) {
    std::vector<uint8_t> bytes;
    // Messages without bytes are left out, and the others keep their order.
    for (const SysExRequest& m : messages)
        if (m.GetBytes() != nullptr)
            bytes.insert(bytes.end(), m.GetBytes(), m.GetBytes() + m.GetLength());
    SysExRequest all;
    all.SetBytes(bytes.data(), bytes.size());
    return all;
}

// ---- Backup ------------------------------------------------------------------------------

namespace {

const char* const kBackupFailed = "The backup failed at ";
const char* const kNothingWritten = " Nothing was written.";

// For failures before delivery, when no result has been handed on; an error of the deliver
// function is passed on as it is. EmptyReply stands for a reply that cannot be used as well as for
// none at all.
Error BackupError(ErrorCode code, const std::string& step, const std::string& problem) {
    return Error(code, kBackupFailed + step + ": " + problem + "." + kNothingWritten);
}

std::string ProgramStepTitle(int bank, bool check) {
    return std::string(check ? "checking the " : "the ") + (bank == 0 ? "lower" : "upper") +
           " program data";
}

} // namespace

// Lays out the whole backup before anything is known of the sound: configuration, both program
// banks, three steps for each possible wavesample, both banks again, and delivery. Which
// wavesamples have a range is known only after the program steps, so the wave steps look it up
// when they begin and end at once if there is none.
SoundBackupJob::SoundBackupJob(Deliver deliver, SoundTimeouts timeouts)
    : Job("sound backup"), m_deliver(std::move(deliver)), m_timeouts(timeouts) {
    // An edit sent between the first and the second program fetch would look like a lost key press
    // in the final comparison.
    SetHoldsEdits(true);
    // What is known before the sampler has said anything.
    m_bytes.SetTotal(kRequestBytes + kConfigurationReplyLength +
                     4 * (kRequestBytes + MirProgramData::kMessageLength));

    Step configuration;
    configuration.name = "configuration";
    configuration.begin = [this](JobContext& c) {
        c.Status("Backing up: the configuration");
        // The receiver is armed before the request goes out, so that a quick reply finds it
        // waiting. The wave dump steps keep the same order.
        c.Link().BeginReply(REPLY_CONFIGURATION, nullptr);
        c.Link().Send(SysExConfigRequest());
        m_stepSent = kRequestBytes;
        m_stepExpected = kConfigurationReplyLength;
        return StepStart::ForReply(REPLY_CONFIGURATION);
    };
    configuration.end = [this](JobContext& c, const Reply& reply) {
        if (reply.count == 0)
            return BackupError(ErrorCode::EmptyReply, "the configuration", "no reply came");
        if (!WholeConfigurationReply(reply.bytes, reply.length))
            return BackupError(ErrorCode::EmptyReply, "the configuration",
                               "the reply is " + GroupedNumber(reply.length) + " bytes where a whole "
                               "configuration reply is 61");
        // The raw bytes are kept for the result of the backup, while the log and the decoded
        // parameters serve the program's own data. Nothing is stored until the reply has passed
        // the check above.
        m_configuration.assign(reply.bytes, reply.bytes + reply.length);
        c.Data().GetReplyLog().SetConfiguration(reply.bytes, reply.length);
        c.Data().GetConfigParams().FromSysEx(reply.bytes, reply.length);
        // Sent after the log and the parameters are both set, because listeners run at once and
        // read them.
        c.Data().NotifyChanged(ChangeNotice::WholeConfiguration());
        m_bytes.Finished(m_stepSent + reply.length);
        return Error();
    };
    configuration.timeout = m_timeouts.shortReply;
    configuration.timeoutError =
        BackupError(ErrorCode::Timeout, "the configuration",
                    "the sampler did not answer within " + Seconds(m_timeouts.shortReply));
    configuration.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };
    Then(std::move(configuration));
    AddProgramStep(0, false);
    AddProgramStep(1, false);
    // The lower half is done first, then the upper, each from wavesample 1 up.
    for (KeyboardHalf half : {KeyboardHalf::Lower, KeyboardHalf::Upper})
        for (int n = 1; n <= MirProgramData::kWavesamples; ++n)
            AddWaveStep(half, n);
    // These come after all the wave steps, because it is the selection and loop keys of those
    // steps that can change program data when one is lost.
    AddProgramStep(0, true);
    AddProgramStep(1, true);

    Step deliverStep;
    deliverStep.name = "deliver";
    deliverStep.begin = [this](JobContext& c) {
        BackupResult result;
        // Both assemblies exist here: the first two program steps either made them or returned an
        // error.
        for (int bank : {0, 1}) {
            result.sound.SetHalf(m_assembly[bank]->Half());
            const auto& notes = m_assembly[bank]->Notes();
            result.notes.insert(result.notes.end(), notes.begin(), notes.end());
        }
        result.configuration = m_configuration;
        std::string message;
        // With no deliver function the backup still succeeds. On an error the step fails here, and
        // no closing keys or success status are sent.
        const Error error = m_deliver ? m_deliver(result, message) : Error();
        if (error)
            return StepStart::Fail(error);
        // The front panel as a wave-table fetch leaves it.
        c.Link().Send(ParameterReturnSequence());
        c.ProgressEnd();
        c.Status("Backed up the sampler");
        if (!message.empty())
            c.Message(message);
        return StepStart::Done();
    };
    Then(std::move(deliverStep));
}

SoundBackupJob::~SoundBackupJob() = default;

// Adds what the current step has moved to what finished steps have counted. The request is added
// only while the receiver is armed; afterwards the end handler counts it together with the reply.
// The result is held to the total.
void SoundBackupJob::Progress(const JobContext& c, uint64_t& done, uint64_t& total) const {
    total = m_bytes.Total();
    done = std::min(total, m_bytes.Done() + ReceivedSoFar(c, m_stepExpected) +
                               (c.Link().IsReceiving() ? m_stepSent : 0));
}

std::vector<WaveRange> SoundBackupJob::Plan() const {
    std::vector<WaveRange> plan;
    // A bank whose program data have not arrived has no assembly and is left out, so the plan is
    // empty at first, then holds the lower half, then both.
    for (const auto& a : m_assembly)
        if (a)
            plan.insert(plan.end(), a->Ranges().begin(), a->Ranges().end());
    return plan;
}

// Gives null when the half's program data are not there yet or the wavesample has no range. The
// pointer leads into the assembly and holds as long as that assembly is not replaced.
const WaveRange* SoundBackupJob::Planned(KeyboardHalf half, int wavesample) const {
    const auto& a = m_assembly[Bank(half)];
    if (!a)
        return nullptr;
    for (const WaveRange& r : a->Ranges())
        if (r.wavesample == wavesample)
            return &r;
    return nullptr;
}

// Serves the first fetch and the later check alike; the request and the wait are the same, and the
// flag only changes what TakeProgram does with the reply.
void SoundBackupJob::AddProgramStep(int bank, bool check) {
    const std::string title = ProgramStepTitle(bank, check);
    Step step;
    step.name = title;
    step.begin = [this, bank, title](JobContext& c) {
        c.Status("Backing up: " + title);
        RequestProgramBank(c, bank);
        m_stepSent = kRequestBytes;
        m_stepExpected = MirProgramData::kMessageLength;
        return StepStart::ForReply(bank == 0 ? REPLY_LOWER_PROGRAMS : REPLY_UPPER_PROGRAMS);
    };
    step.end = [this, bank, check](JobContext& c, const Reply& reply) {
        // A reply that counted nothing is passed as null, which TakeProgram reports as no reply.
        return TakeProgram(c, bank, check, reply.count > 0 ? reply.bytes : nullptr, reply.length);
    };
    step.timeout = m_timeouts.shortReply;
    step.timeoutError = BackupError(ErrorCode::Timeout, title,
                                    "the sampler did not answer within " +
                                        Seconds(m_timeouts.shortReply));
    step.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };
    Then(std::move(step));
}

// Takes a program dump in one of two ways. On the first fetch it stores the data, tells the
// listeners and plans the bank's wave ranges; on the check it only compares with what the first
// fetch kept and stores nothing.
Error SoundBackupJob::TakeProgram(JobContext& c, int bank, bool check, const uint8_t* bytes,
                                  size_t length) {
    const std::string title = ProgramStepTitle(bank, check);
    if (bytes == nullptr)
        return BackupError(ErrorCode::EmptyReply, title, "no reply came");
    MirProgramData data;
    bool upper = false;
    // A whole dump of the other bank is refused too: bank 1 needs the upper flag set, bank 0 needs
    // it clear.
    if (!data.FromMessage(bytes, length, upper) || upper != (bank == 1))
        return BackupError(ErrorCode::EmptyReply, title,
                           "the reply is no whole " + std::string(bank == 0 ? "lower" : "upper") +
                               " program dump (" + GroupedNumber(length) + " bytes, where one is " +
                               GroupedNumber(MirProgramData::kMessageLength) + ")");
    m_bytes.Finished(m_stepSent + length);
    // A difference here ends the backup even though all wave dumps arrived, since a lost key may
    // have selected the wrong wavesample or left a loop setting changed.
    if (check) {
        std::vector<std::string> changes;
        // The loop keys leave a switch at 0 or 1: by meaning, that is no change.
        for (const ProgramMismatch& m :
             CompareProgramData(HalfOfBank(bank), m_program[bank], data, true))
            changes.push_back(ProgramValueName(m.index) + ": " + std::to_string(m.sent) +
                              " before, " + std::to_string(m.received) + " after");
        if (!changes.empty())
            return BackupError(ErrorCode::EmptyReply, title,
                               "the sampler's program data changed while its wave memory was "
                               "fetched (" + Listed(changes, 3) + "), so a key press was lost on "
                               "the way and the sampler no longer holds what it held; load its "
                               "sound again and back it up once more");
        return Error();
    }
    SoundHalf half(HalfOfBank(bank));
    half.SetProgramData(data);
    // Out-of-range values are refused before anything is stored, so the sampler data and the wave
    // plan are made only from values that passed.
    const std::string problem = half.CheckProgramData();
    if (!problem.empty())
        return BackupError(ErrorCode::EmptyReply, title,
                           "the program data the sampler sent is out of range (" + problem + ")");
    // Kept as the state before any key was pressed, for the comparison at the end.
    m_program[bank] = data;
    c.Data().GetReplyLog().SetProgramDump(HalfOfBank(bank), bytes, length);
    c.Data().GetProgramBank(bank).FromProgramData(data);
    c.Data().NotifyChanged(ChangeNotice::Bank(bank));
    // From here on Planned finds this bank's ranges. It must be set before the first wave step of
    // the half begins.
    m_assembly[bank] = std::make_unique<HalfAssembly>(HalfOfBank(bank), data);
    // The total grows by what the three wave steps of each range will move: the keys, the request,
    // the dump and, for a looped range, the keys that switch the loop on again.
    for (const WaveRange& r : m_assembly[bank]->Ranges())
        m_bytes.AddTotal(SelectionKeysLength(r) + kRequestBytes + WaveDumpLength(r.Samples()) +
                         (r.loop ? Length(LoopOnSequence()) : 0));
    return Error();
}

// Adds three steps for one wavesample: select it, fetch its dump, switch its loop back on. Each
// asks Planned anew, because the ranges do not exist yet when the steps are made.
void SoundBackupJob::AddWaveStep(KeyboardHalf half, int wavesample) {
    // Filled in just far enough to give the step its name; the real range comes from Planned.
    WaveRange named;
    named.half = half;
    named.wavesample = wavesample;
    const std::string title = named.StepName();
    const auto progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };

    Step keys;
    keys.name = title + ": select";
    keys.begin = [this, half, wavesample, title](JobContext& c) {
        const WaveRange* r = Planned(half, wavesample);
        if (r == nullptr)
            return StepStart::Done();
        c.Status(title);
        const SysExRequest k = SelectionKeys(*r);
        // Cleared so that the sizes of the step before are not counted while the keys go out.
        m_stepSent = 0;
        m_stepExpected = 0;
        // The next step waits for this completion. Its request is a direct send, which would
        // otherwise cut the keys short.
        c.Link().Send(k, WM_SOUND_PART_SENT);
        // Counted as soon as they are handed over, because this step has no end handler that could
        // do it.
        m_bytes.Finished(Length(k));
        return StepStart::ForMessage(WM_SOUND_PART_SENT);
    };
    Then(std::move(keys));

    Step dump;
    dump.name = title;
    dump.begin = [this, half, wavesample](JobContext& c) {
        const WaveRange* r = Planned(half, wavesample);
        if (r == nullptr)
            return StepStart::Done();
        c.Link().BeginReply(REPLY_WAVETABLE, nullptr);
        c.Link().Send(SysExWaveTableRequest());
        m_stepSent = kRequestBytes;
        m_stepExpected = WaveDumpLength(r->Samples());
        return StepStart::ForReply(REPLY_WAVETABLE);
    };
    dump.end = [this, half, wavesample, title](JobContext& c, const Reply& reply) {
        const WaveRange* r = Planned(half, wavesample);
        if (r == nullptr)
            return Error();
        std::vector<uint8_t> samples;
        std::string problem;
        // The dump has to hold the number of samples that the range asks for; otherwise the
        // problem text says what is wrong and nothing is put into the sound.
        if (!TakeWaveDump(reply.count > 0 ? reply.bytes : nullptr, reply.length, r->Samples(),
                          samples, problem))
            return BackupError(ErrorCode::EmptyReply, title, problem);
        m_assembly[Bank(half)]->Put(*r, samples);
        c.Data().GetReplyLog().SetWaveDump(half, wavesample, reply.bytes, reply.length);
        m_bytes.Finished(m_stepSent + reply.length);
        m_stepSent = 0;
        return Error();
    };
    dump.timeout = m_timeouts.waveDump;
    dump.timeoutError = BackupError(ErrorCode::Timeout, title,
                                    "the sampler did not finish its wave dump within " +
                                        Seconds(m_timeouts.waveDump));
    dump.progress = progress;
    Then(std::move(dump));

    Step restore;
    restore.name = title + ": loop";
    restore.begin = [this, half, wavesample](JobContext& c) {
        const WaveRange* r = Planned(half, wavesample);
        // Only a looped range had its loop switched off by the selection keys, so only that one
        // needs it back. If this were left out, the final program check would find the loop
        // changed.
        if (r == nullptr || !r->loop)
            return StepStart::Done();
        const SysExRequest on = LoopOnSequence();
        c.Link().Send(on, WM_SOUND_PART_SENT);
        m_bytes.Finished(Length(on));
        return StepStart::ForMessage(WM_SOUND_PART_SENT);
    };
    Then(std::move(restore));
}

// ---- Restore -----------------------------------------------------------------------------

namespace {

const char* const kRestoreFailed = "The restore failed at ";

// Unlike a backup, a restore changes the sampler from its first step, so each of these errors
// warns that part of the sound may already be there.
Error RestoreError(ErrorCode code, const std::string& step, const std::string& problem) {
    return Error(code, kRestoreFailed + step + ": " + problem +
                           ". The sampler may hold part of the sound; send it again.");
}

std::string HalvesText(bool lower, bool upper) {
    if (lower && upper)
        return "both halves";
    return lower ? "the lower half" : "the upper half";
}

} // namespace

// Plans the restore from the image in the arguments. The ranges are known at once, so all the
// steps and the byte total are fixed here. For each chosen half the order is upload, wave dumps,
// optional read-back, second upload and program check, with each stage done for all halves before
// the next begins.
SoundRestoreJob::SoundRestoreJob(RestoreArgs args, SoundTimeouts timeouts)
    : Job("sound restore"), m_args(std::move(args)), m_timeouts(timeouts) {
    SetHoldsEdits(true);
    std::vector<KeyboardHalf> halves;
    if (m_args.lower)
        halves.push_back(KeyboardHalf::Lower);
    if (m_args.upper)
        halves.push_back(KeyboardHalf::Upper);
    for (KeyboardHalf h : halves) {
        const std::vector<WaveRange> ranges = WaveRangesOf(HalfOf(h));
        m_ranges.insert(m_ranges.end(), ranges.begin(), ranges.end());
    }
    // The program data first, so that each wave dump lands at its
    // wavesample's pages; again after the wave memory, so that what the
    // loop keys moved is the image's once more; then read back.
    for (KeyboardHalf h : halves)
        AddUploadStep(h, false);
    for (const WaveRange& r : m_ranges)
        AddSendSteps(r);
    // Reading back presses selection and loop keys as well, so it has to come before the second
    // program upload, which puts right what those keys moved.
    if (m_args.verify)
        for (const WaveRange& r : m_ranges)
            AddVerifySteps(r);
    for (KeyboardHalf h : halves)
        AddUploadStep(h, true);
    for (KeyboardHalf h : halves)
        AddCheckStep(h);
    // 256 pages of 256 bytes are 65,536 samples, one more than a dump can carry. The note is made
    // now and shown with the closing message.
    for (const WaveRange& r : m_ranges)
        if (r.LosesLastByte())
            m_notes.push_back(std::string(r.half == KeyboardHalf::Upper ? "Upper" : "Lower") +
                              " wavesample " + std::to_string(r.wavesample) +
                              " covers all 256 pages, but a wave dump carries at most 65,535 "
                              "samples: the last byte of wave memory was not sent, and the "
                              "sampler keeps what it had there.");

    Step finish;
    finish.name = "finish";
    finish.begin = [this](JobContext& c) {
        // Sent without a completion, since nothing after it has to wait for it.
        c.Link().Send(ParameterReturnSequence());
        c.ProgressEnd();
        c.Status("Sound restored");
        std::string message = m_args.what + " is in the sampler: " +
                              HalvesText(m_args.lower, m_args.upper) +
                              ", the program data read back and equal";
        // The claim about the wave memory is made only when the verify steps were part of the job.
        // The program data are compared in any case, so the message can always say so.
        message += m_args.verify ? ", the wave memory read back and equal." : ".";
        for (const std::string& note : m_notes)
            message += "\n" + note;
        c.Message(message);
        return StepStart::Done();
    };
    Then(std::move(finish));
}

SoundRestoreJob::~SoundRestoreJob() = default;

// While a reply is awaited its request counts as sent; otherwise the pending message counts as far
// as it has left the device. Between steps neither applies and only the finished bytes are shown.
void SoundRestoreJob::Progress(const JobContext& c, uint64_t& done, uint64_t& total) const {
    total = m_bytes.Total();
    uint64_t step = 0;
    if (c.Link().IsReceiving())
        step = kRequestBytes + ReceivedSoFar(c, m_stepExpected);
    else if (m_pending)
        step = SentSoFar(c, Length(*m_pending));
    done = std::min(total, m_bytes.Done() + step);
}

// The message stays in m_pending after this returns, for the progress figures. A step that uses
// this needs an end handler that counts the message and then clears it.
StepStart SoundRestoreJob::SendAndWait(JobContext& c, const SysExRequest& message) {
    m_pending = std::make_unique<SysExRequest>(message);
    c.Link().Send(*m_pending, WM_SOUND_PART_SENT);
    return StepStart::ForMessage(WM_SOUND_PART_SENT);
}

// Used twice for each half, before and after the wave memory; the two steps differ only in name.
void SoundRestoreJob::AddUploadStep(KeyboardHalf half, bool again) {
    const std::string name =
        std::string("the ") + HalfName(half) + " program data" + (again ? " again" : "");
    m_bytes.AddTotal(MirProgramData::kMessageLength);
    Step step;
    step.name = name;
    step.begin = [this, half, name](JobContext& c) {
        c.Status("Restoring: " + name);
        const std::vector<uint8_t> upload = HalfOf(half).ToUpload();
        return SendAndWait(c, SysExBytesRequest(upload.data(), upload.size()));
    };
    step.end = [this](JobContext&, const Reply&) {
        m_bytes.Finished(Length(*m_pending));
        m_pending.reset();
        return Error();
    };
    step.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };
    Then(std::move(step));
}

// Adds the steps for one wave range: select, dump, drain and, for a looped range, loop on. The
// dump message is built here, ahead of the transfer, so that its exact length can go into the
// total.
void SoundRestoreJob::AddSendSteps(const WaveRange& range) {
    const std::string title = range.StepName();
    const auto progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };
    const auto sent = [this](JobContext&, const Reply&) {
        m_bytes.Finished(Length(*m_pending));
        m_pending.reset();
        return Error();
    };
    // The dump as the wave-table send makes it: page count, samples, checksum.
    const std::vector<uint8_t> bytes = HalfOf(range.half).WavesampleBytes(range.wavesample);
    MirWaveTable table;
    auto samples = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), samples.get());
    table.SetSamples(std::move(samples), static_cast<uint32_t>(bytes.size()), 0);
    std::vector<uint8_t> dumpBytes;
    // Goes in as the number of samples to send and is used afterwards as the length of the
    // finished message, so the two uses must not be swapped.
    uint32_t length = static_cast<uint32_t>(range.Samples());
    table.ToSysEx(dumpBytes, length);
    // Shared, so that copies of the step's handler refer to one dump and do not each carry their
    // own, which can be large.
    auto dumpMessage = std::make_shared<SysExBytesRequest>(dumpBytes.data(), length);
    m_bytes.AddTotal(SelectionKeysLength(range) + length +
                     (range.loop ? Length(LoopOnSequence()) : 0));

    Step keys;
    keys.name = title + ": select";
    keys.begin = [this, range, title](JobContext& c) {
        c.Status(title);
        return SendAndWait(c, SelectionKeys(range));
    };
    keys.end = sent;
    Then(std::move(keys));

    Step dump;
    dump.name = title;
    dump.begin = [this, dumpMessage](JobContext& c) {
        // Not cleared when the message has been put: the drain step still measures progress by it
        // and counts it once the device is empty.
        m_pending = std::make_unique<SysExRequest>(*dumpMessage);
        c.Link().Send(*m_pending, WM_SOUND_PART_SENT);
        return StepStart::ForMessage(WM_SOUND_PART_SENT);
    };
    dump.progress = progress;
    Then(std::move(dump));

    // The last bytes may still wait in the output device: the wave memory
    // is in once they have left, and the loop goes on only after them.
    Step drain;
    drain.name = title + ": drain";
    drain.begin = [](JobContext&) { return StepStart::ForDrain(); };
    drain.progress = progress;
    drain.end = [this](JobContext& c, const Reply&) {
        // The link reports a lost device as drained, so the wait also ends when the device goes
        // away. Without this test the lost dump would count as sent.
        if (c.Link().OutputLost())
            return Error(ErrorCode::DeviceLost, std::string()); // told separately
        m_bytes.Finished(Length(*m_pending));
        m_pending.reset();
        return Error();
    };
    Then(std::move(drain));

    // Switches back on what the selection keys switched off. It follows the drain, not the dump,
    // for the reason given above.
    if (range.loop) {
        Step on;
        on.name = title + ": loop";
        on.begin = [this](JobContext& c) { return SendAndWait(c, LoopOnSequence()); };
        on.end = sent;
        Then(std::move(on));
    }
}

// Fetches a half's program data after the second upload and compares them with the image. It is
// the one step of the restore that changes the program's own sampler data, and it does so only
// when all values agree.
void SoundRestoreJob::AddCheckStep(KeyboardHalf half) {
    const int bank = Bank(half);
    const std::string title = std::string("checking the ") + HalfName(half) + " program data";
    m_bytes.AddTotal(kRequestBytes + MirProgramData::kMessageLength);
    Step step;
    step.name = title;
    step.begin = [this, bank, title](JobContext& c) {
        c.Status("Restoring: " + title);
        RequestProgramBank(c, bank);
        m_stepExpected = MirProgramData::kMessageLength;
        return StepStart::ForReply(bank == 0 ? REPLY_LOWER_PROGRAMS : REPLY_UPPER_PROGRAMS);
    };
    step.end = [this, half, bank, title](JobContext& c, const Reply& reply) {
        if (reply.count == 0)
            return RestoreError(ErrorCode::EmptyReply, title, "no reply came");
        MirProgramData data;
        bool upper = false;
        // The reply must be whole and of the half that was asked for, as in the backup.
        if (!data.FromMessage(reply.bytes, reply.length, upper) || upper != (bank == 1))
            return RestoreError(ErrorCode::EmptyReply, title,
                                "the reply is no whole " + std::string(HalfName(half)) +
                                    " program dump (" + GroupedNumber(reply.length) +
                                    " bytes, where one is " +
                                    GroupedNumber(MirProgramData::kMessageLength) + ")");
        m_bytes.Finished(kRequestBytes + reply.length);
        std::vector<std::string> differ;
        // Compares the image with what the sampler now holds. With four differences the error
        // reads "4 values differ: ", then the first three and "and 1 more".
        for (const ProgramMismatch& m :
             CompareProgramData(half, HalfOf(half).ProgramData(), data))
            differ.push_back(m.Text());
        if (!differ.empty())
            return RestoreError(ErrorCode::EmptyReply, title,
                                std::to_string(differ.size()) +
                                    (differ.size() == 1 ? " value differs: " : " values differ: ") +
                                    Listed(differ, 3));
        // The sampler holds the sound now: the data show it.
        c.Data().GetReplyLog().SetProgramDump(half, reply.bytes, reply.length);
        // The bank and the log are both in place before listeners are told, since they read the
        // data during the call.
        c.Data().GetProgramBank(bank).FromProgramData(data);
        c.Data().NotifyChanged(ChangeNotice::Bank(bank));
        return Error();
    };
    step.timeout = m_timeouts.shortReply;
    step.timeoutError = RestoreError(ErrorCode::Timeout, title,
                                     "the sampler did not answer within " +
                                         Seconds(m_timeouts.shortReply));
    step.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };
    Then(std::move(step));
}

// Reads one range back after the sending: select, fetch and compare and, if looped, loop on. The
// samples are used for the comparison alone and are not stored in the sampler data.
void SoundRestoreJob::AddVerifySteps(const WaveRange& range) {
    const std::string title = "verifying " + range.StepName();
    const auto sent = [this](JobContext&, const Reply&) {
        m_bytes.Finished(Length(*m_pending));
        m_pending.reset();
        return Error();
    };
    m_bytes.AddTotal(SelectionKeysLength(range) + kRequestBytes + WaveDumpLength(range.Samples()) +
                     (range.loop ? Length(LoopOnSequence()) : 0));

    Step keys;
    keys.name = title + ": select";
    keys.begin = [this, range, title](JobContext& c) {
        c.Status("Restoring: " + title);
        return SendAndWait(c, SelectionKeys(range));
    };
    keys.end = sent;
    Then(std::move(keys));

    Step dump;
    dump.name = title;
    dump.begin = [this, range](JobContext& c) {
        c.Link().BeginReply(REPLY_WAVETABLE, nullptr);
        c.Link().Send(SysExWaveTableRequest());
        m_stepExpected = WaveDumpLength(range.Samples());
        return StepStart::ForReply(REPLY_WAVETABLE);
    };
    dump.end = [this, range, title](JobContext&, const Reply& reply) {
        std::vector<uint8_t> samples;
        std::string problem;
        if (!TakeWaveDump(reply.count > 0 ? reply.bytes : nullptr, reply.length, range.Samples(),
                          samples, problem))
            return RestoreError(ErrorCode::EmptyReply, title, problem);
        // Counted before the comparison, since the bytes have been received whatever it finds.
        m_bytes.Finished(kRequestBytes + reply.length);
        // First the dump must be whole, then its samples must equal the image; the two failures
        // give different texts. The range goes along so that the comparison knows which part of
        // wave memory it is about.
        const std::string differ =
            CompareWaveRange(range, HalfOf(range.half).WavesampleBytes(range.wavesample), samples);
        if (!differ.empty())
            return RestoreError(ErrorCode::EmptyReply, title, differ);
        return Error();
    };
    dump.timeout = m_timeouts.waveDump;
    dump.timeoutError = RestoreError(ErrorCode::Timeout, title,
                                     "the sampler did not finish its wave dump within " +
                                         Seconds(m_timeouts.waveDump));
    dump.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
        Progress(c, done, total);
    };
    Then(std::move(dump));

    if (range.loop) {
        Step on;
        on.name = title + ": loop";
        on.begin = [this](JobContext& c) { return SendAndWait(c, LoopOnSequence()); };
        on.end = sent;
        Then(std::move(on));
    }
}

// ---- A system-exclusive file ---------------------------------------------------------

namespace {

// Sends each message of a file as its own step and reports success only after the output device
// has emptied. A file without messages leaves just the drain step, which reports 0 messages and 0
// bytes.
class SysExFileSendJob : public Job {
public:
    explicit SysExFileSendJob(const SysExFile& file) : Job("system-exclusive send") {
        SetHoldsEdits(true);
        const auto& messages = file.Messages();
        // Summed before any step runs, so that progress has a fixed total from the first message
        // on.
        for (const auto& m : messages)
            m_total += m.size();
        for (size_t i = 0; i < messages.size(); ++i) {
            // Shared between the step's handler and m_current, which needs it until the message
            // has been counted.
            auto message = std::make_shared<SysExBytesRequest>(messages[i].data(), messages[i].size());
            Step step;
            step.name = "message " + std::to_string(i + 1) + " of " + std::to_string(messages.size());
            // The number of messages is captured by value, because the local reference to the
            // file's list is gone when the step runs.
            step.begin = [this, message, i, n = messages.size()](JobContext& c) {
                c.Status("Sending message " + std::to_string(i + 1) + " of " + std::to_string(n));
                m_current = message;
                c.Link().Send(*message, WM_SOUND_PART_SENT);
                return StepStart::ForMessage(WM_SOUND_PART_SENT);
            };
            step.progress = [this](const JobContext& c, uint64_t& done, uint64_t& total) {
                total = m_total;
                // Finished messages plus the part of the current one that has left the device:
                // with messages of 100 and 300 bytes, the first done and 50 bytes of the second
                // out, this is 150 of 400.
                done = m_done + (m_current ? SentSoFar(c, Length(*m_current)) : 0);
            };
            step.end = [this](JobContext&, const Reply&) {
                // Moves the whole message into the finished count and clears it in the same step,
                // so that progress does not count it twice.
                m_done += Length(*m_current);
                m_current.reset();
                return Error();
            };
            Then(std::move(step));
        }
        Step drain;
        drain.name = "drain";
        drain.begin = [](JobContext&) { return StepStart::ForDrain(); };
        drain.end = [this, n = messages.size()](JobContext& c, const Reply&) {
            // Closed before the device is tested, so that the progress display ends after a loss
            // too.
            c.ProgressEnd();
            // The drain also ends when the device is lost, and then no success may be reported.
            // The text is left empty, as in the restore.
            if (c.Link().OutputLost())
                return Error(ErrorCode::DeviceLost, std::string());
            c.Status("Sent System Exclusive");
            c.Message("Sent " + std::to_string(n) + (n == 1 ? " message (" : " messages (") +
                      GroupedNumber(m_total) + " bytes) to the sampler.");
            return Error();
        };
        Then(std::move(drain));
    }

private:
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    std::shared_ptr<SysExBytesRequest> m_current;
};

} // namespace

// A job of one step that sends the selection keys and ends when they are out. No reply is awaited,
// so it cannot tell whether the sampler followed.
std::shared_ptr<Job> MakeWavesampleSelect(KeyboardHalf half, int wavesample) {
    WaveRange r;
    r.half = half;
    r.wavesample = wavesample;
    auto job = std::make_shared<Job>("wavesample select");
    Step step;
    step.name = r.StepName();
    // The range is captured by value, because the handler runs after this function has returned.
    step.begin = [r](JobContext& c) {
        c.Status("Selecting " + r.StepName());
        c.Link().Send(SelectionKeys(r), WM_SOUND_PART_SENT);
        return StepStart::ForMessage(WM_SOUND_PART_SENT);
    };
    job->Then(std::move(step));
    return job;
}

std::shared_ptr<Job> MakeSysExFileSend(const SysExFile& file) {
    return std::make_shared<SysExFileSendJob>(file);
}

} // namespace kestrel
