#include "emulator/MirageModel.h"

#include "mirage/MessageTypes.h"
#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "mirage/Reports.h"
#include "mirage/SysExRequest.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace kestrel {
namespace {

// A caller slower than the wire does not earn a burst larger than this.
constexpr int64_t kMaxInputLagNs = 50'000'000;

const MirageState& InitialState() {
    static const MirageState initial = MirageState::Initial();
    return initial;
}

std::vector<uint8_t> Header(uint8_t type) { return {0xF0, 0x0F, 0x01, type}; }

void AppendValue(std::vector<uint8_t>& m, uint8_t value) {
    m.push_back(LowNybble(value));
    m.push_back(HighNybble(value));
}

} // namespace

MirageModel::MirageModel(Clock clock)
    : m_clock(std::move(clock)), m_state(InitialState()) {
    SetOptions(Options{});
}

int64_t MirageModel::Now() const {
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MirageModel::SetSink(Sink sink) { m_sink = std::move(sink); }

void MirageModel::SetOptions(const Options& options) {
    m_options = options;
    if (!(m_options.wireFactor > 0))
        m_options.wireFactor = 0; // negative or NaN: off
    const double rate = kWireBytesPerSecond * (WireEmulated() ? m_options.wireFactor : 1.0);
    const int64_t now = Now();
    m_inWire.SetRate(rate);
    m_outWire.SetRate(rate);
    // Whatever is still queued is timed afresh from now at the new rate.
    m_inWire.Restart(now);
    m_outWire.Restart(now);
    Release(now);
}

void MirageModel::StartFrom(const MirageState& state) {
    m_start = std::make_shared<const MirageState>(state);
    Reset();
}

void MirageModel::Reset() {
    m_state = m_start ? *m_start : InitialState();
    m_panel = FrontPanel{};
    m_notes.clear();
    m_counters = Counters{};
    m_parser.Reset();
    m_sysex.clear();
    m_inSysEx = false;
    m_sysexTooLong = false;
    m_out.clear();
    m_outPos = 0;
    m_inputWaiting = false;
}

size_t MirageModel::Write(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count == 0)
        return 0;
    const int64_t now = Now();
    size_t taken = count;
    if (WireEmulated()) {
        // An idle wire starts a new stretch now; a caller that was kept
        // waiting continues the old one, unless it came back very late.
        const int64_t next = m_inWire.NextStart();
        if ((!m_inputWaiting && next < now) || now - next > kMaxInputLagNs)
            m_inWire.Restart(now);
        taken = 0;
        while (taken < count && m_inWire.NextStart() <= now) {
            m_inWire.Advance();
            ++taken;
        }
        m_inputWaiting = taken < count;
    } else {
        m_inputWaiting = false;
    }
    m_parser.Feed(bytes, taken, [this](const MidiRecord& r) { OnRecord(r); });
    Release(now);
    return taken;
}

int MirageModel::Poll() {
    const int64_t now = Now();
    Release(now);
    int64_t due = INT64_MAX;
    if (PendingOutput() > 0)
        due = WireEmulated() ? m_outWire.NextEnd() : now;
    if (m_inputWaiting)
        due = std::min(due, WireEmulated() ? m_inWire.NextStart() : now);
    if (due == INT64_MAX)
        return -1;
    // Never 0: a caller that polls again at once would only spin.
    const int64_t ms = (due - now + 999'999) / 1'000'000;
    return static_cast<int>(std::clamp<int64_t>(ms, 1, INT_MAX));
}

void MirageModel::Release(int64_t now) {
    if (m_delivering)
        return; // the delivering loop further up picks up what was added
    m_delivering = true;
    for (;;) {
        const size_t pending = PendingOutput();
        size_t n = 0;
        if (!WireEmulated()) {
            n = pending;
        } else {
            while (n < pending && m_outWire.NextEnd() <= now) {
                m_outWire.Advance();
                ++n;
            }
        }
        if (n == 0)
            break;
        Deliver(n);
    }
    m_delivering = false;
}

void MirageModel::Deliver(size_t count) {
    // The sink may write to the model again, which can queue more output and
    // move the buffer: hand it a copy.
    std::vector<uint8_t> chunk(m_out.begin() + static_cast<std::ptrdiff_t>(m_outPos),
                               m_out.begin() + static_cast<std::ptrdiff_t>(m_outPos + count));
    m_outPos += count;
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    } else if (m_outPos > 65536 && m_outPos * 2 > m_out.size()) {
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_outPos));
        m_outPos = 0;
    }
    Sink sink = m_sink; // survives the sink replacing itself
    if (sink)
        sink(chunk.data(), chunk.size());
}

// --- replies -----------------------------------------------------------

std::vector<uint8_t> MirageModel::ConfigurationReply() const {
    std::vector<uint8_t> m = Header(kConfigurationReplyType);
    m.reserve(4 + 2 * kConfigValueCount + 1);
    for (uint8_t v : m_state.config)
        AppendValue(m, v);
    m.push_back(0xF7);
    return m;
}

std::vector<uint8_t> MirageModel::ProgramDumpReply(int half) const {
    // The reply is the upload's format: the program's encoder builds both.
    const bool upper = half == UpperHalf;
    return MirProgramData(m_state.halves[upper ? UpperHalf : LowerHalf].DumpValues())
        .ToUpload(upper);
}

uint8_t MirageModel::WaveTableChecksum(const uint8_t* message, size_t length) {
    if (message == nullptr || length < 7)
        return 0;
    unsigned sum = 0;
    for (size_t i = 4; i <= length - 3; ++i)
        sum += message[i];
    return static_cast<uint8_t>(sum % 128);
}

std::vector<uint8_t> MirageModel::WaveTableReply() const {
    const MirageHalf& half = m_state.halves[m_panel.half == UpperHalf ? UpperHalf : LowerHalf];
    const MirageHalf::Span span =
        half.WavesampleSpan(static_cast<size_t>(m_panel.wavesample) % kWavesamplesPerHalf);
    // The same dump as the one taken, so a fetched table can be sent back
    // unchanged.
    std::vector<uint8_t> m = Header(kWaveTableDumpType);
    m.reserve(2 * span.count + 8);
    AppendValue(m, static_cast<uint8_t>((span.count >> 8) & 0xFF));
    for (size_t i = 0; i < span.count; ++i)
        AppendValue(m, half.memory[span.offset + i]);
    m.push_back(0); // checksum, filled in below
    m.push_back(0xF7);
    m[m.size() - 2] = WaveTableChecksum(m.data(), m.size());
    return m;
}

void MirageModel::Answer(std::vector<uint8_t> reply) {
    if (m_options.answerNothing) {
        ++m_counters.requestsUnanswered;
        return;
    }
    if (m_options.cutReplyAfter && *m_options.cutReplyAfter + 1 < reply.size()) {
        reply.resize(*m_options.cutReplyAfter);
        reply.push_back(0xF7);
    }
    if (m_options.neverFinishReply && !reply.empty() && reply.back() == 0xF7)
        reply.pop_back();
    if (m_options.strayAfter && !m_options.strayBytes.empty()) {
        // Inside the message: after its first byte and before its last.
        const size_t at = std::clamp<size_t>(*m_options.strayAfter, 1,
                                             reply.size() > 1 ? reply.size() - 1 : 1);
        reply.insert(reply.begin() + static_cast<std::ptrdiff_t>(std::min(at, reply.size())),
                     m_options.strayBytes.begin(), m_options.strayBytes.end());
    }
    if (PendingOutput() + reply.size() > kMaxPendingOutput) {
        ++m_counters.requestsUnanswered;
        return;
    }
    ++m_counters.requestsAnswered;
    Queue(reply);
}

void MirageModel::Report(std::vector<uint8_t> message) {
    if (PendingOutput() + message.size() > kMaxPendingOutput)
        return;
    ++m_counters.reportsSent;
    Queue(message);
}

void MirageModel::Queue(const std::vector<uint8_t>& message) {
    if (m_observer)
        m_observer(Direction::Sent, message.data(), message.size());
    if (WireEmulated() && PendingOutput() == 0) {
        const int64_t now = Now();
        if (m_outWire.NextStart() < now)
            m_outWire.Restart(now); // the wire was idle
    }
    m_out.insert(m_out.end(), message.begin(), message.end());
}

// --- input -------------------------------------------------------------

void MirageModel::OnRecord(const MidiRecord& r) {
    if (r.status == 0xF0) {
        const uint8_t b = r.data1;
        if (b == 0xF0) {
            m_sysex.clear();
            m_sysex.push_back(0xF0);
            m_inSysEx = true;
            m_sysexTooLong = false;
        } else if (b == 0xF7) {
            EndSysEx(true);
        } else if (m_inSysEx && !m_sysexTooLong) {
            // One byte is kept free for the closing F7.
            if (m_sysex.size() + 1 >= kMaxMessageLength) {
                m_sysexTooLong = true;
                m_sysex.clear();
                m_sysex.shrink_to_fit();
            } else {
                m_sysex.push_back(b);
            }
        }
        return;
    }
    if (r.status >= 0xF8)
        return; // realtime: belongs to no message and interrupts none
    if (m_inSysEx)
        EndSysEx(false); // cut off by another message (or an F7 after one)
    if (r.status >= 0x80 && r.status < 0xF0)
        OnChannelMessage(r.status, r.data1, r.data2);
    // System common messages are skipped.
}

void MirageModel::EndSysEx(bool complete) {
    const bool keep = complete && m_inSysEx && !m_sysexTooLong;
    m_inSysEx = false;
    m_sysexTooLong = false;
    if (!keep) {
        m_sysex.clear();
        return;
    }
    m_sysex.push_back(0xF7);
    // Handling it may feed the model again (a reply looped back), so it
    // works on a copy that no later byte can move.
    std::vector<uint8_t> message;
    message.swap(m_sysex);
    OnSysEx(message.data(), message.size());
    if (m_sysex.empty() && !m_inSysEx) {
        message.clear();
        m_sysex.swap(message); // keep the capacity for the next message
    }
}

void MirageModel::OnSysEx(const uint8_t* bytes, size_t length) {
    if (m_observer)
        m_observer(Direction::Received, bytes, length);
    if (length < 5 || bytes[1] != 0x0F || bytes[2] != 0x01) {
        ++m_counters.messagesIgnored;
        return;
    }
    switch (bytes[3]) {
    case kConfigurationRequest:
        Answer(ConfigurationReply());
        break;
    case kLowerProgramDumpRequest:
        Answer(ProgramDumpReply(LowerHalf));
        break;
    case kUpperProgramDumpRequest:
        Answer(ProgramDumpReply(UpperHalf));
        break;
    case kWaveTableRequest:
        Answer(WaveTableReply());
        break;
    case kKeyMessage:
        TakeKeys(bytes, length);
        break;
    case kWaveTableDumpType:
        if (TakeWaveTableDump(bytes, length))
            ++m_counters.dumpsTaken;
        else
            ++m_counters.dumpsRejected;
        break;
    case MirProgramData::kLowerType:
    case MirProgramData::kUpperType:
        if (TakeProgramUpload(bytes, length))
            ++m_counters.programUploadsTaken;
        else
            ++m_counters.programUploadsRejected;
        break;
    default:
        ++m_counters.messagesIgnored;
        break;
    }
}

void MirageModel::OnChannelMessage(uint8_t status, uint8_t d1, uint8_t d2) {
    if (m_observer) {
        const uint8_t m[3] = {status, d1, d2};
        m_observer(Direction::Received, m, (status & 0xE0) == 0xC0 ? 2 : 3);
    }
    const uint8_t kind = status & 0xF0;
    if (kind != 0x80 && kind != 0x90)
        return;
    m_notes.push_back({kind == 0x90, static_cast<uint8_t>(status & 0x0F), d1, d2});
    if (m_notes.size() > kMaxNotes)
        m_notes.pop_front();
}

void MirageModel::TakeKeys(const uint8_t* bytes, size_t length) {
    for (size_t i = 4; i + 1 < length; ++i) {
        if (bytes[i] == MirageKey::EndOfKeys)
            break;
        PressKey(bytes[i]);
    }
}

bool MirageModel::TakeWaveTableDump(const uint8_t* bytes, size_t length) {
    if (length < 10 || (length - 8) % 2 != 0)
        return false; // not a whole number of samples, or none
    const size_t n = (length - 8) / 2;
    for (size_t i = 4; i < length - 2; ++i)
        if (bytes[i] > 0x0F)
            return false; // not a nybble
    if (NybbleValue(bytes[4], bytes[5]) != ((n >> 8) & 0xFF))
        return false; // the page count does not match the length: bytes lost or added
    if (WaveTableChecksum(bytes, length) != bytes[length - 2])
        return false;
    MirageHalf& half = m_state.halves[m_panel.half == UpperHalf ? UpperHalf : LowerHalf];
    const size_t ws = static_cast<size_t>(m_panel.wavesample) % kWavesamplesPerHalf;
    const size_t start = half.wavesamples[ws][WsValue::StartPage] * kPageSize;
    if (start + n > half.memory.size())
        return false; // does not fit between the start page and the end of memory
    DecodeNybbleBlock(bytes, length, 6, half.memory.data() + start, n);
    return true;
}

bool MirageModel::TakeProgramUpload(const uint8_t* bytes, size_t length) {
    // Only a whole upload: one with a byte lost or added would shift every
    // later value into the wrong parameter.
    MirProgramData data;
    bool upper = false;
    if (!data.FromMessage(bytes, length, upper))
        return false;
    m_state.halves[upper ? UpperHalf : LowerHalf].SetDumpValues(data.GetValues());
    return true;
}

// --- the front panel ---------------------------------------------------

void MirageModel::PressKey(uint8_t key) {
    ++m_counters.keysPressed;
    if (m_options.dropEveryNthKey > 0 &&
        m_counters.keysPressed % m_options.dropEveryNthKey == 0) {
        ++m_counters.keysDropped;
        return;
    }
    ApplyKey(key);
}

void MirageModel::ApplyKey(uint8_t key) {
    if (key <= 9) {
        if (m_panel.pendingBank >= 0) {
            // Bank key then wavesample digit 1..8; any other digit cancels it.
            if (key >= 1 && key <= 8) {
                m_panel.half = m_panel.pendingBank;
                m_panel.wavesample = key - 1;
            }
            m_panel.pendingBank = -1;
            return;
        }
        if (m_panel.digitsTyped == 0) {
            m_panel.firstDigit = key;
            m_panel.digitsTyped = 1;
        } else if (m_panel.digitsTyped == 1) {
            const int number = m_panel.firstDigit * 10 + key;
            m_panel.parameter =
                number == kWavesampleParameter || FindParameter(number) != nullptr ? number : 0;
            m_panel.digitsTyped = -1;
        }
        return; // a digit with nothing to complete does nothing
    }
    const bool documented = m_options.keys == KeyTable::Documented;
    // Any other key ends an unfinished parameter number or bank selection.
    m_panel.digitsTyped = -1;
    m_panel.pendingBank = -1;
    switch (key) {
    case MirageKey::Param:
        m_panel.digitsTyped = 0;
        break;
    case MirageKey::Up:
        Step(true);
        break;
    case MirageKey::Down:
        Step(false);
        break;
    case MirageKey::Value:
        ReportValue();
        break;
    case MirageKey::UpperBank: // 14: Rec Seq in the public table
        if (documented)
            m_panel.sequencer = FrontPanel::Sequencer::Recording;
        else
            m_panel.pendingBank = UpperHalf;
        break;
    case MirageKey::LowerBank: // 15: Play Seq
        if (documented)
            m_panel.sequencer = FrontPanel::Sequencer::Playing;
        else
            m_panel.pendingBank = LowerHalf;
        break;
    default: // keys this model does not have
        break;
    }
}

void MirageModel::ReportValue() {
    if (!m_options.reports || m_options.answerNothing || m_panel.parameter == 0)
        return;
    ParameterValueReport r;
    r.upper = m_panel.half == UpperHalf;
    r.parameter = static_cast<uint8_t>(m_panel.parameter);
    if (m_panel.parameter == kWavesampleParameter) {
        r.value = static_cast<uint8_t>(m_panel.wavesample + 1);
    } else {
        // As the dumps carry it.
        const ParameterInfo* info = FindParameter(m_panel.parameter);
        const uint8_t* value = info != nullptr ? ValueOf(*info) : nullptr;
        if (value == nullptr)
            return;
        r.value = *value;
    }
    Report(ParameterValueReportMessage(r));
}

void MirageModel::SelectProgram(int half, int program) {
    m_panel.half = half == UpperHalf ? UpperHalf : LowerHalf;
    m_panel.program = std::clamp(program, 0, static_cast<int>(kProgramsPerHalf) - 1);
    if (m_options.reports && !m_options.answerNothing)
        Report(ProgramChangeReportMessage(
            {m_panel.half == UpperHalf, static_cast<uint8_t>(m_panel.program)}));
    Release(Now());
}

uint8_t* MirageModel::ValueOf(const ParameterInfo& info) {
    const size_t index = static_cast<size_t>(info.valueIndex);
    if (info.valueIndex < 0)
        return nullptr;
    MirageHalf& half = m_state.halves[m_panel.half == UpperHalf ? UpperHalf : LowerHalf];
    switch (info.scope) {
    case ParamScope::Configuration:
        return index < kConfigValueCount ? &m_state.config[index] : nullptr;
    case ParamScope::Program:
        return index < kProgramValueCount
                   ? &half.programs[static_cast<size_t>(m_panel.program) % kProgramsPerHalf][index]
                   : nullptr;
    case ParamScope::Wavesample:
        return index < kWavesampleValueCount
                   ? &half.wavesamples[static_cast<size_t>(m_panel.wavesample) %
                                       kWavesamplesPerHalf][index]
                   : nullptr;
    }
    return nullptr;
}

void MirageModel::Step(bool up) {
    if (m_panel.parameter == kWavesampleParameter) {
        const int last = static_cast<int>(kWavesamplesPerHalf) - 1;
        m_panel.wavesample = std::clamp(m_panel.wavesample + (up ? 1 : -1), 0, last);
        return;
    }
    const ParameterInfo* info = FindParameter(m_panel.parameter);
    if (info == nullptr)
        return;
    uint8_t* value = ValueOf(*info);
    if (value == nullptr)
        return;
    switch (info->kind) {
    case ParamKind::Number: {
        // The range is the one the user edits in; a value the program reads
        // as one more (Channel) travels one less.
        const int offset = info->coding == ValueCoding::PlusOne ? 1 : 0;
        const int lo = info->minimum - offset;
        const int hi = info->maximum - offset;
        const int v = *value;
        if (up && v < hi)
            *value = static_cast<uint8_t>(v < lo ? lo : v + 1);
        else if (!up && v > lo)
            *value = static_cast<uint8_t>(v > hi ? hi : v - 1);
        break;
    }
    case ParamKind::Switch:
    case ParamKind::TwoWay:
        *value = up ? 1 : 0;
        break;
    case ParamKind::ShownOnly:
        break;
    }
}

} // namespace kestrel
