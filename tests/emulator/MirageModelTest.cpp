// The virtual Mirage's replies, initial content and front panel.

#include "MirageTestSupport.h"

#include "mirage/KeySequences.h"
#include "mirage/ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace kestrel::test {
namespace {

// Drives a simulated sampler with byte messages and compares its answers with the values it holds
// in State(). Messages go in through CollectingMirage's Send and Ask; dumps come back as nybbles
// and are decoded by MirConfigParams, MirProgramDump or DecodeValues. RawValue points into the
// live state at the block the panel's half, program and wavesample choose, so those must be set
// first, and a write through it changes the model. The key-edit tests join the dumps into one
// Snapshot, whose order SnapshotIndex must match, to show that a key press changed one value and
// no other.
uint8_t* RawValue(MirageModel& m, const ParameterInfo& p) {
    MirageHalf& half = m.State().halves[m.Panel().half];
    switch (p.scope) {
    case ParamScope::Configuration:
        return &m.State().config[p.valueIndex];
    case ParamScope::Program:
        return &half.programs[m.Panel().program][p.valueIndex];
    case ParamScope::Wavesample:
        return &half.wavesamples[m.Panel().wavesample][p.valueIndex];
    }
    return nullptr;
}

// The edit range in raw values: Channel travels one less than it shows.
std::pair<int, int> RawRange(const ParameterInfo& p) {
    // Parameter 82 shows 16 where the stored byte is 15, so both of its limits drop by one.
    const int off = p.number == 82 ? 1 : 0;
    return {p.minimum - off, p.maximum - off};
}

// ---------------------------------------------------------------------------
// Replies decode with the program's own classes into the model's values.

TEST(MirageReplies, ConfigurationDecodesIntoTheModelsValues) {
    CollectingMirage m;
    // Values the decoder treats specially: a flag above 1, Channel 16.
    m.model.State().config[ConfigValue::Channel] = 15;
    m.model.State().config[13] = 7; // Thru
    m.model.State().config[25] = 1; // Baud Rate
    const std::vector<uint8_t> reply = m.Ask(SysExConfigRequest());
    // Four leading bytes, 28 values as two nybbles apiece and the closing F7: 4 + 56 + 1 = 61.
    ASSERT_EQ(reply.size(), 61u);
    EXPECT_EQ(reply[0], 0xF0);
    EXPECT_EQ(reply[1], 0x0F);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_EQ(reply.back(), 0xF7);
    for (size_t i = 4; i + 1 < reply.size(); ++i)
        EXPECT_LE(reply[i], 0x0F) << "byte " << i;

    MirConfigParams c;
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    const uint8_t* raw = m.model.State().config.data();
    for (const auto& f : mirage_test::ConfigFields())
        EXPECT_EQ(f.get(c), f.Decoded(raw)) << f.name;
    EXPECT_EQ(c.GetChannel(), 16);
    EXPECT_EQ(c.GetThru(), 1u);
}

// Checks the decoded dump against the state of the half that was asked for. A dump is 4 leading
// bytes, 625 values as nybble pairs and F7, so 4 + 1250 + 1 = 1255, and its fourth byte tells the
// halves apart.
TEST(MirageReplies, ProgramDumpsDecodeIntoTheModelsValuesWithTheirTypeBytes) {
    CollectingMirage m;
    for (int half : {LowerHalf, UpperHalf}) {
        const std::vector<uint8_t> reply = m.Ask(SysExProgramDumpRequest(half));
        ASSERT_EQ(reply.size(), 1255u);
        EXPECT_EQ(reply[3], half == UpperHalf ? 0x15 : 0x05);
        EXPECT_EQ(reply.back(), 0xF7);

        MirProgramDump d;
        d.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
        const MirageHalf& h = m.model.State().halves[half];
        EXPECT_EQ(d.GetHeader(), h.header);
        for (int w = 0; w < 8; ++w)
            for (const auto& f : mirage_test::WavesampleFields())
                EXPECT_EQ(f.get(d.GetWaveSample(w + 1)), f.Decoded(h.wavesamples[w].data()))
                    << "half " << half << " wavesample " << w + 1 << " " << f.name;
        for (int p = 0; p < 4; ++p)
            for (const auto& f : mirage_test::ProgramFields())
                EXPECT_EQ(f.get(d.GetProgram(p + 1)), f.Decoded(h.programs[p].data()))
                    << "half " << half << " program " << p + 1 << " " << f.name;
        // The values nobody decodes travel too, in their place.
        const std::vector<uint8_t> values = DecodeValues(reply, kProgramDumpValueCount);
        EXPECT_TRUE(std::equal(h.undecoded.begin(), h.undecoded.end(),
                               values.begin() + kFirstUndecodedValue));
    }
}

// A wave-table request names no wavesample, so the reply depends on the selection sent just before
// it. The message is 4 leading bytes, 2 nybbles of page count, 2 nybbles per sample, the checksum
// and F7, which makes 2 * n + 8.
TEST(MirageReplies, WaveTableIsTheCurrentWavesamplesPagesWithTheSentChecksum) {
    CollectingMirage m;
    for (int half : {LowerHalf, UpperHalf}) {
        for (int ws = 0; ws < 8; ++ws) {
            m.Send(SysExSelectWavesampleRequest(half == UpperHalf, ws + 1));
            const std::vector<uint8_t> reply = m.Ask(SysExWaveTableRequest());
            const MirageHalf& h = m.model.State().halves[half];
            const auto& block = h.wavesamples[ws];
            // The end page is included: pages 4 to 7 are (7 - 4 + 1) * 256 = 1024 samples.
            const size_t n = (block[WsValue::EndPage] - block[WsValue::StartPage] + 1) * 256u;
            ASSERT_EQ(reply.size(), 2 * n + 8);
            EXPECT_EQ(NybbleValue(reply[4], reply[5]), (n >> 8) & 0xFF);
            const std::vector<uint8_t> samples = DumpSamples(reply);
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(),
                                   h.memory.begin() + block[WsValue::StartPage] * 256));
            // The sum begins at the page count and ends before the checksum itself. The remainder
            // by 128 keeps the checksum below 80 hex, as a MIDI data byte must be.
            const unsigned sum = std::accumulate(reply.begin() + 4, reply.end() - 2, 0u);
            EXPECT_EQ(reply[reply.size() - 2], sum % 128);
            EXPECT_EQ(reply.back(), 0xF7);
        }
    }
}

// Pages 0 to 255 hold 65536 samples, but the reply carries 65535: 2 * 65535 + 8 = 131078. The page
// count is then 65535 >> 8 = 255, both nybbles 0F; a count of 256 would not fit in two nybbles.
TEST(MirageReplies, AWholeHalfIsCutToTheLargestDump) {
    CollectingMirage m;
    auto& ws = m.model.State().halves[LowerHalf].wavesamples[0];
    ws[WsValue::StartPage] = 0;
    ws[WsValue::EndPage] = 255;
    const std::vector<uint8_t> reply = m.Ask(SysExWaveTableRequest());
    ASSERT_EQ(reply.size(), 131078u);
    EXPECT_EQ(reply[4], 0x0F);
    EXPECT_EQ(reply[5], 0x0F);
    // An end page below the start page covers the start page alone.
    ws[WsValue::StartPage] = 9;
    ws[WsValue::EndPage] = 3;
    EXPECT_EQ(m.Ask(SysExWaveTableRequest()).size(), 2 * 256u + 8);
}

// ---------------------------------------------------------------------------
// Initial content: a plausible sampler.

TEST(MirageInitialContent, EveryParameterIsInsideItsRange) {
    MirageModel model;
    for (int half : {LowerHalf, UpperHalf}) {
        model.Panel().half = half;
        for (int block = 0; block < 8; ++block) {
            model.Panel().wavesample = block;
            // There are eight wavesamples but four programs, so the remainder keeps the program
            // index legal: block 6 looks at wavesample 6 and program 2.
            model.Panel().program = block % 4;
            for (const ParameterInfo& p : MirageParameters()) {
                const auto [lo, hi] = RawRange(p);
                const int v = *RawValue(model, p);
                EXPECT_GE(v, lo) << p.name << " half " << half << " block " << block;
                EXPECT_LE(v, hi) << p.name << " half " << half << " block " << block;
            }
        }
    }
    MirConfigParams c;
    CollectingMirage m;
    const std::vector<uint8_t> reply = m.Ask(SysExConfigRequest());
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(c.GetSampleTimeAdjust(), 34);
    EXPECT_EQ(c.SampleTimeToRate(), 29412u);
    EXPECT_EQ(c.GetChannel(), 1);
}

// Wavesamples of one half may not share a page, or new samples for one would overwrite the other's
// sound. The set of used pages is made anew for each half, because the halves have separate
// memories and may use the same page numbers.
TEST(MirageInitialContent, WavesamplesCoverDistinctPagesWithLoopsInside) {
    const MirageState s = MirageState::Initial();
    for (const MirageHalf& h : s.halves) {
        std::set<int> used;
        for (const auto& ws : h.wavesamples) {
            const int start = ws[WsValue::StartPage], end = ws[WsValue::EndPage];
            ASSERT_LT(start, end);
            for (int p = start; p <= end; ++p)
                EXPECT_TRUE(used.insert(p).second) << "page " << p << " used twice";
            EXPECT_GE(ws[WsValue::LoopStart], start);
            EXPECT_LT(ws[WsValue::LoopStart], ws[WsValue::LoopEnd]);
            EXPECT_LE(ws[WsValue::LoopEnd], end);
            // The 16-bit addresses agree with the pages.
            EXPECT_EQ(ws[WsValue::SampleStartHigh], start);
            EXPECT_EQ(ws[WsValue::SampleEndHigh], end);
        }
    }
    EXPECT_NE(s.halves[0].memory, s.halves[1].memory);
}

TEST(MirageInitialContent, WaveformsAreAudibleCentredAndNeverZero) {
    const MirageState s = MirageState::Initial();
    for (const MirageHalf& h : s.halves) {
        EXPECT_EQ(h.memory.size(), 65536u);
        EXPECT_EQ(std::count(h.memory.begin(), h.memory.end(), 0), 0);
        for (size_t w = 0; w < 8; ++w) {
            const MirageHalf::Span span = h.WavesampleSpan(w);
            const auto first = h.memory.begin() + static_cast<std::ptrdiff_t>(span.offset);
            // The first page is loud: a real sound, not silence or a DC level.
            const auto [lo, hi] = std::minmax_element(first, first + 256);
            EXPECT_GT(*hi - *lo, 80) << "wavesample " << w + 1;
            const double mean = std::accumulate(first, first + static_cast<std::ptrdiff_t>(span.count), 0.0) /
                                static_cast<double>(span.count);
            EXPECT_NEAR(mean, 128.0, 12.0) << "wavesample " << w + 1;
        }
    }
}

TEST(MirageInitialContent, PlucksDecay) {
    const MirageState s = MirageState::Initial();
    const MirageHalf& h = s.halves[LowerHalf];
    const MirageHalf::Span span = h.WavesampleSpan(4); // the pluck
    // Gives the highest minus the lowest of the 256 bytes starting at from, an offset within the
    // wavesample. At least 256 bytes must follow it; span.count - 256 is the last offset that
    // fits.
    auto swing = [&](size_t from) {
        const auto b = h.memory.begin() + static_cast<std::ptrdiff_t>(span.offset + from);
        const auto [lo, hi] = std::minmax_element(b, b + 256);
        return *hi - *lo;
    };
    EXPECT_GT(swing(0), 3 * swing(span.count - 256));
}

// ---------------------------------------------------------------------------
// Key edits: every parameter of the table, one step at a time.

class MirageKeyEdit : public ::testing::TestWithParam<ParameterInfo> {};

// Joins the configuration and both halves' program dumps, lower half first, into one list. It asks
// by message instead of reading the state, so it sees what a program would see. Wave memory is not
// part of it.
std::vector<uint8_t> Snapshot(CollectingMirage& m) {
    std::vector<uint8_t> all = DecodeValues(m.Ask(SysExConfigRequest()), kConfigValueCount);
    for (int half : {LowerHalf, UpperHalf}) {
        const std::vector<uint8_t> v =
            DecodeValues(m.Ask(SysExProgramDumpRequest(half)), kProgramDumpValueCount);
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

// Both lists must have the same length, since the loop runs to a.size() and reads b at the same
// positions.
std::vector<size_t> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<size_t> d;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            d.push_back(i);
    return d;
}

// Types the number as two digits, so 82 goes as 8 and 2 and a number below ten gets a leading 0.
// The Value key then completes the entry, after which Up and Down edit that parameter.
void Select(CollectingMirage& m, int number) {
    m.Send(SysExKeysRequest(MirageKey::Param, static_cast<uint8_t>(number / 10),
                            static_cast<uint8_t>(number % 10), MirageKey::Value));
}

// Where a parameter's value sits in Snapshot for the panel's current choices.
size_t SnapshotIndex(const MirageModel& model, const ParameterInfo& p) {
    // The lower half is 0 and adds nothing; the upper half skips one whole program dump. With 28
    // configuration values and 625 in a dump, the upper half begins at 28 + 625 = 653.
    const size_t halfBase = kConfigValueCount + model.Panel().half * kProgramDumpValueCount;
    switch (p.scope) {
    case ParamScope::Configuration:
        return static_cast<size_t>(p.valueIndex);
    case ParamScope::Program:
        return halfBase + kFirstProgramValue + model.Panel().program * kProgramValueCount +
               p.valueIndex;
    case ParamScope::Wavesample:
        return halfBase + kFirstWavesampleValue + model.Panel().wavesample * kWavesampleValueCount +
               p.valueIndex;
    }
    return 0;
}

// Nudges one parameter down, then up, then pushes it against both limits. Whole snapshots are
// compared, so a stray change elsewhere fails too. Starting values are written through the
// pointer, past the keys, so they do not depend on the edits being tested.
TEST_P(MirageKeyEdit, EachStepMovesOneValueByOneAndStopsAtTheEnds) {
    const ParameterInfo& p = GetParam();
    CollectingMirage m;
    // Upper half, wavesample 6, so the edit must land in the selected block.
    m.Send(SysExSelectWavesampleRequest(true, 6));
    m.model.Panel().program = 2;
    const auto [lo, hi] = RawRange(p);
    uint8_t* value = RawValue(m.model, p);
    // The pointer and this index are both taken after the selection and stay right only while
    // half, program and wavesample do not change.
    const size_t at = SnapshotIndex(m.model, p);
    Select(m, p.number);

    const bool editable = p.kind != ParamKind::ShownOnly;
    // From inside the range, or from the lower end for switches.
    *value = static_cast<uint8_t>(p.kind == ParamKind::Number ? (lo + hi) / 2 : 0);
    const uint8_t start = *value;
    std::vector<uint8_t> before = Snapshot(m);
    m.Send(Up(0)); // no keys: nothing changes
    EXPECT_EQ(Snapshot(m), before);

    m.Send(Down(1));
    std::vector<uint8_t> after = Snapshot(m);
    if (editable && p.kind == ParamKind::Number) {
        // The changed positions must be exactly this one: an edit that landed in another block, or
        // touched a second value, gives a different list.
        ASSERT_EQ(Differences(before, after), std::vector<size_t>{at}) << p.name;
        EXPECT_EQ(after[at], start - 1) << p.name;
    } else {
        EXPECT_EQ(after, before) << p.name; // down from off, or a value only shown
    }

    // Taken afresh, because Down has already moved a number: in a range of 0 to 99 it went from 49
    // to 48, and Up must bring back 49.
    before = Snapshot(m);
    m.Send(Up(1));
    after = Snapshot(m);
    if (editable) {
        ASSERT_EQ(Differences(before, after), std::vector<size_t>{at}) << p.name;
        EXPECT_EQ(after[at], p.kind == ParamKind::Number ? before[at] + 1 : 1) << p.name;
    } else {
        EXPECT_EQ(after, before) << p.name;
    }

    // At the ends nothing moves.
    *value = static_cast<uint8_t>(hi);
    before = Snapshot(m);
    m.Send(Up(3));
    EXPECT_EQ(Snapshot(m), before) << p.name << " above its maximum";
    *value = static_cast<uint8_t>(lo);
    before = Snapshot(m);
    m.Send(Down(3));
    EXPECT_EQ(Snapshot(m), before) << p.name << " below its minimum";
}

INSTANTIATE_TEST_SUITE_P(AllParameters, MirageKeyEdit, ::testing::ValuesIn(MirageParameters()),
                         [](const ::testing::TestParamInfo<ParameterInfo>& i) {
                             // gtest needs names that are unique and made of letters and digits,
                             // so parameter 82 runs as P82.
                             return "P" + std::to_string(i.param.number);
                         });

TEST(MirageKeys, TheProgramsOwnEditSequencesReachTheModel) {
    CollectingMirage m;
    auto sendAll = [&](const std::vector<SysExRequest>& rs) {
        for (const auto& r : rs)
            m.Send(r);
    };
    MirConfigParams c;
    // Fetches the configuration anew into c. Without this call after an edit, the getters would
    // still show the older dump.
    auto config = [&] {
        const auto r = m.Ask(SysExConfigRequest());
        c.FromSysEx(r.data(), static_cast<uint32_t>(r.size()));
    };
    // The sequence below is built for an old value of 40, so the model must hold it already. Its
    // own starting value is 50, as the test that carries panel state over relies on.
    m.model.State().config[1] = 40;
    sendAll(SendParameterChange(40, 52, 2, 1)); // Master Tune 40 -> 52
    config();
    EXPECT_EQ(c.GetMasterTune(), 52);
    sendAll(SendParameterChange(1, 16, 8, 2)); // Channel 1 -> 16
    config();
    EXPECT_EQ(c.GetChannel(), 16);
    sendAll(SendSwitchChange(true, 8, 1)); // Omni off
    config();
    EXPECT_EQ(c.GetOmni(), 0u);
    sendAll(SendSwitchChange(false, 7, 5)); // Mic
    config();
    EXPECT_EQ(c.GetMicLine(), 1u);
    // Start (85, 86) from 1002 hex to 1305 hex: the low byte, then the high one.
    sendAll(SendParameterChange(0x00, 0x05, 8, 6));
    sendAll(SendParameterChange(0x10, 0x13, 8, 5));
    config();
    EXPECT_EQ(c.GetSourceStartLow(), 0x05);
    EXPECT_EQ(c.GetSourceStartHigh(), 0x13);

    // The loop switch of the wavesample a wave-table fetch selects.
    m.Send(WaveTableSelectSequence(true, 2));
    // The loop has to be on beforehand, or switching it off would prove nothing. Wavesample 2 sits
    // at index 1.
    ASSERT_EQ(m.model.State().halves[UpperHalf].wavesamples[1][WsValue::LoopSwitch], 1);
    m.Send(LoopOffSequence());
    EXPECT_EQ(m.model.State().halves[UpperHalf].wavesamples[1][WsValue::LoopSwitch], 0);
    m.Send(LoopOnSequence());
    EXPECT_EQ(m.model.State().halves[UpperHalf].wavesamples[1][WsValue::LoopSwitch], 1);
    m.Send(ParameterReturnSequence());
    EXPECT_EQ(m.model.Panel().parameter, 21);
}

// A bank key by itself changes nothing. 14 hex announces the upper half and 15 hex the lower; half
// and wavesample move together once a digit from 1 to 8 follows directly. So 14, 8 gives the upper
// half and index 7, while 14, 9 leaves even the half as it was.
TEST(MirageKeys, BankKeyThenDigitSelectsHalfAndWavesample) {
    struct Case {
        std::vector<uint8_t> keys;
        int half, wavesample; // expected afterwards (from lower, wavesample 1)
    } cases[] = {
        {{0x14, 8}, UpperHalf, 7},
        {{0x15, 3}, LowerHalf, 2},
        {{0x14, 0}, LowerHalf, 0},          // 0 is no wavesample
        {{0x14, 9}, LowerHalf, 0},          // nor is 9
        {{0x14, 0x0E, 5}, LowerHalf, 0},    // another key in between cancels it
        {{0x14, 0x15, 4}, LowerHalf, 3},    // the later bank key wins
    };
    for (const Case& c : cases) {
        CollectingMirage m;
        std::vector<uint8_t> msg = {0xF0, 0x0F, 0x01, 0x01};
        msg.insert(msg.end(), c.keys.begin(), c.keys.end());
        msg.push_back(0x7F);
        msg.push_back(0xF7);
        m.Send(msg);
        EXPECT_EQ(m.model.Panel().half, c.half);
        EXPECT_EQ(m.model.Panel().wavesample, c.wavesample);
    }
}

// Compares configuration, programs and wavesamples with a fresh state. The panel is not compared,
// because a sequence may rightly move it: 2, 6, Value, Up picks the next wavesample without
// changing a stored value.
TEST(MirageKeys, KeysOutOfOrderChangeNothing) {
    const std::vector<std::vector<uint8_t>> sequences = {
        {2, 1, 0x0E},                  // digits without the parameter key
        {0x0C, 2, 0x0D, 0x0E},         // one digit, then the value key
        {0x0C, 2, 6, 0x0D, 0x0E},      // 26 (the current wavesample) is in no block
        {0x0C, 9, 9, 0x0E, 0x0F},      // nor is 99
        {0x0C, 0x0E},                  // up while typing the number
        {0x0C, 2, 1, 0x7F, 0x0E},      // keys after the end-of-keys byte
        {0x0C, 9, 7, 0x0D, 0x0E, 0x0F, 0x0E}, // Software Version is shown only
        {0x0C, 2, 1, 0x0D, 0x20, 0x13, 0x16}, // keys the panel does not have
    };
    const MirageState initial = MirageState::Initial();
    for (const auto& keys : sequences) {
        CollectingMirage m;
        std::vector<uint8_t> msg = {0xF0, 0x0F, 0x01, 0x01};
        msg.insert(msg.end(), keys.begin(), keys.end());
        msg.push_back(0xF7);
        m.Send(msg);
        EXPECT_EQ(m.model.State().config, initial.config);
        for (int h : {0, 1}) {
            EXPECT_EQ(m.model.State().halves[h].programs, initial.halves[h].programs);
            EXPECT_EQ(m.model.State().halves[h].wavesamples, initial.halves[h].wavesamples);
        }
    }
}

// The number is typed across two messages: Param and 2 in the first, 1 and Value in the second.
// The half-typed number must outlive the 7F and F7 between them, so that the two Up keys of the
// third message take Master Tune from 50 to 52.
TEST(MirageKeys, PanelStateCarriesOverFromMessageToMessage) {
    CollectingMirage m;
    m.Send({0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02, 0x7F, 0xF7});
    m.Send({0xF0, 0x0F, 0x01, 0x01, 0x01, 0x0D, 0x7F, 0xF7});
    m.Send(Up(2));
    EXPECT_EQ(m.model.State().config[1], 52);
}

// The first request has another manufacturer byte, the second a 02 where the model expects 01, the
// third a command, 7E, that it does not know. Besides going unanswered, they must be counted as
// ignored.
TEST(MirageKeys, RequestsFromAnotherManufacturerAreIgnored) {
    CollectingMirage m;
    // The temporary vector lives until the full expression ends, so its data() stays valid while
    // Ask runs.
    EXPECT_TRUE(m.Ask(SysExBytesRequest(std::vector<uint8_t>{0xF0, 0x43, 0x01, 0x00, 0xF7}.data(), 5)).empty());
    EXPECT_TRUE(m.Ask(SysExBytesRequest(std::vector<uint8_t>{0xF0, 0x0F, 0x02, 0x00, 0xF7}.data(), 5)).empty());
    EXPECT_TRUE(m.Ask(SysExBytesRequest(std::vector<uint8_t>{0xF0, 0x0F, 0x01, 0x7E, 0xF7}.data(), 5)).empty());
    EXPECT_EQ(m.model.GetCounters().messagesIgnored, 3u);
}

// ---------------------------------------------------------------------------
// Notes.

TEST(MirageNotes, NoteOnAndOffAreRecordedWithRunningStatus) {
    CollectingMirage m;
    // 93 is a note on for channel 3 and covers two notes, 60 and 62. 80 is a note off for channel
    // 0. FE is a realtime byte and B0 7 100 a controller change, so neither is recorded. 9F is a
    // note on for channel 15, which makes four entries.
    m.Send({0x93, 60, 64, 62, 0, 0x80, 60, 0, 0xFE, 0xB0, 7, 100, 0x9F, 1, 2});
    const auto& n = m.model.Notes();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_TRUE(n[0].on);
    EXPECT_EQ(n[0].channel, 3);
    EXPECT_EQ(n[0].note, 60);
    EXPECT_EQ(n[0].velocity, 64);
    // MIDI treats a note on with velocity 0 as a release, but the model records the message as it
    // was sent, so on stays true.
    EXPECT_TRUE(n[1].on); // running status, velocity 0
    EXPECT_EQ(n[1].note, 62);
    EXPECT_EQ(n[1].velocity, 0);
    EXPECT_FALSE(n[2].on);
    EXPECT_EQ(n[2].channel, 0);
    EXPECT_EQ(n[3].channel, 15);
    EXPECT_TRUE(m.out.empty());
}

// The list stops growing at kMaxNotes and older entries make way, so the last note sent is at the
// back: 2999 % 128 = 55.
TEST(MirageNotes, OnlyTheLatestNotesAreKept) {
    CollectingMirage m;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t b[3] = {0x90, static_cast<uint8_t>(i % 128), 1};
        m.Send(b, 3);
    }
    EXPECT_EQ(m.model.Notes().size(), MirageModel::kMaxNotes);
    EXPECT_EQ(m.model.Notes().back().note, 2999 % 128);
}

} // namespace
} // namespace kestrel::test
