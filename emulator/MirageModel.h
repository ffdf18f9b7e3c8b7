#pragma once
// The virtual Mirage: a model of the sampler that speaks its MIDI protocol
// over a raw byte stream. It answers the configuration, program-dump and
// wave-table requests from its state, takes wave-table dumps into its sample
// memory and program data uploads into its halves, lets key messages press its front-panel keys (so an edit changes
// what the next dump reports) and records the notes it is played.
//
// The byte-stream side (SetSink, Write, Poll) matches the MIDI layer's
// in-process devices one to one. Wire speed can be emulated in both
// directions, and faults can be switched on for tests. Not thread-safe: one
// owner drives it.

#include "emulator/MirageState.h"
#include "midi/MidiPacing.h"
#include "midi/MidiStream.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel {

struct ParameterInfo;

class MirageModel {
public:
    // Receives what the sampler sends, in order, in any split.
    using Sink = std::function<void(const uint8_t* bytes, size_t count)>;
    // Monotonic time in nanoseconds; tests inject a fake one.
    using Clock = std::function<int64_t()>;

    // A MIDI wire carries 31,250 bits/s, ten bits a byte.
    static constexpr double kWireBytesPerSecond = kWireRate;
    // The longest message taken: a wave-table dump of a whole half's memory.
    static constexpr size_t kMaxMessageLength = 2 * kSampleMemorySize + 8;
    // Replies that would make the unsent output longer than this are dropped,
    // as a busy sampler would not answer.
    static constexpr size_t kMaxPendingOutput = 1 << 20;
    // Notes remembered, the latest ones.
    static constexpr size_t kMaxNotes = 1024;

    struct Options {
        // 0: bytes pass at once. Otherwise the wire is emulated at
        // kWireBytesPerSecond times this factor, both ways.
        double wireFactor = 0;
        // Faults for tests; all off by default.
        unsigned dropEveryNthKey = 0;        // every n-th key press is lost
        std::optional<size_t> cutReplyAfter; // a reply ends (with F7) after this many bytes
        bool neverFinishReply = false;       // replies lack their closing F7
        std::optional<size_t> strayAfter;    // strayBytes go inside a reply after this many bytes
        std::vector<uint8_t> strayBytes = {0xFE}; // active sensing by default
        bool answerNothing = false;          // requests are read and never answered
    };

    struct NoteEvent {
        bool on;          // note-on status (a note-on of velocity 0 stays "on" here)
        uint8_t channel;  // 0..15
        uint8_t note;
        uint8_t velocity;
    };

    struct Counters {
        uint64_t requestsAnswered = 0;
        uint64_t requestsUnanswered = 0; // answerNothing, or the output was full
        uint64_t keysPressed = 0;        // key presses received, dropped ones included
        uint64_t keysDropped = 0;
        uint64_t dumpsTaken = 0;
        uint64_t dumpsRejected = 0;
        uint64_t programUploadsTaken = 0;
        uint64_t programUploadsRejected = 0; // type 05 or 15, but not a whole upload
        uint64_t messagesIgnored = 0;    // other system-exclusive messages
    };

    enum class Direction { Received, Sent };
    // Sees each complete message read and each reply as it is queued
    // (faults applied). For logging.
    using MessageObserver = std::function<void(Direction, const uint8_t* bytes, size_t count)>;

    explicit MirageModel(Clock clock = {});

    // --- byte stream ---------------------------------------------------
    // The receiver of the sampler's output; empty drops it (nothing listens).
    void SetSink(Sink sink);
    // Bytes to the sampler. Returns how many it took: all of them, unless the
    // wire is emulated; the caller offers the rest again after a Poll.
    size_t Write(const uint8_t* bytes, size_t count);
    // Lets time pass: releases output whose wire time has come. Returns the
    // milliseconds until it wants to be polled again, or -1 when nothing waits.
    int Poll();

    // --- options ---------------------------------------------------------
    void SetOptions(const Options& options);
    const Options& GetOptions() const { return m_options; }
    void SetMessageObserver(MessageObserver observer) { m_observer = std::move(observer); }

    // --- state -------------------------------------------------------------
    // Back to the start state and the initial front panel; unsent output and
    // the recorded notes are dropped, options stay.
    void Reset();
    // Makes `state` the start state (a sound loaded from a disk image, for
    // instance) and resets to it. Until then the start state is the built-in
    // MirageState::Initial().
    void StartFrom(const MirageState& state);
    MirageState& State() { return m_state; }
    const MirageState& State() const { return m_state; }
    FrontPanel& Panel() { return m_panel; }
    const FrontPanel& Panel() const { return m_panel; }
    const std::deque<NoteEvent>& Notes() const { return m_notes; }
    const Counters& GetCounters() const { return m_counters; }
    // Bytes queued and not yet released to the sink.
    size_t PendingOutput() const { return m_out.size() - m_outPos; }

    // --- replies as the sampler builds them (no faults) -----------------
    std::vector<uint8_t> ConfigurationReply() const;
    std::vector<uint8_t> ProgramDumpReply(int half) const;
    // The current wavesample's pages in the current half.
    std::vector<uint8_t> WaveTableReply() const;

    // Presses one front-panel key, as a key message would.
    void PressKey(uint8_t key);

    // The checksum of a wave-table dump: the sum, modulo 128, of every byte
    // from the page count to the high nybble of the last sample.
    static uint8_t WaveTableChecksum(const uint8_t* message, size_t length);

private:
    // The sampler's MIDI receiver, on the records of the MIDI layer's parser:
    // system-exclusive messages from F0 to F7, channel messages with running
    // status; realtime bytes break nothing, any other message ends an
    // exclusive one, which is then discarded, and so is one longer than
    // kMaxMessageLength.
    void OnRecord(const MidiRecord& record);
    void EndSysEx(bool complete);
    void OnSysEx(const uint8_t* bytes, size_t length);
    void OnChannelMessage(uint8_t status, uint8_t d1, uint8_t d2);

    void Answer(std::vector<uint8_t> reply);
    void TakeKeys(const uint8_t* bytes, size_t length);
    bool TakeWaveTableDump(const uint8_t* bytes, size_t length);
    bool TakeProgramUpload(const uint8_t* bytes, size_t length);
    void ApplyKey(uint8_t key);
    void Step(bool up);
    uint8_t* ValueOf(const ParameterInfo& info);

    int64_t Now() const;
    bool WireEmulated() const { return m_options.wireFactor > 0; }
    // Hands released output to the sink; safe if the sink calls back in.
    void Release(int64_t now);
    void Deliver(size_t count);

    Clock m_clock;
    Options m_options;
    MessageObserver m_observer;
    Sink m_sink;

    MirageState m_state;
    std::shared_ptr<const MirageState> m_start; // null: the built-in initial state
    FrontPanel m_panel;
    std::deque<NoteEvent> m_notes;
    Counters m_counters;

    MidiInputParser m_parser;
    std::vector<uint8_t> m_sysex; // the exclusive message being read
    bool m_inSysEx = false;
    bool m_sysexTooLong = false;
    std::vector<uint8_t> m_out; // queued output from m_outPos on
    size_t m_outPos = 0;
    WirePacer m_inWire;
    WirePacer m_outWire;
    bool m_inputWaiting = false; // the last Write could not take everything
    bool m_delivering = false;
};

} // namespace kestrel
