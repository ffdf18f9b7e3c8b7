// The virtual Mirage as a byte stream: wave-table dumps taken, faults, wire
// emulation on a fake clock, and input that is not what it should be.

#include "MirageTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrel::test {
namespace {

// Every byte lies in 1 to 255, because rng() % 255 gives 0 to 254 and one is added. A fixed seed
// makes mt19937 yield the same bytes on each run, so a failing case can be repeated.
std::vector<uint8_t> NonZeroBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(1 + rng() % 255);
    return v;
}

// ---------------------------------------------------------------------------
// Wave-table dumps taken.

TEST(MirageWaveTableDump, UploadThenFetchGivesTheSameBytes) {
    CollectingMirage m;
    m.Send(SysExSelectWavesampleRequest(true, 4));
    // The request numbers wavesamples from 1 and WavesampleSpan from 0, so wavesample 4 is span 3.
    // The sample vector is sized from this span so that the upload covers the wavesample exactly
    // and the fetch has no older bytes in it.
    const MirageHalf::Span span = m.model.State().halves[UpperHalf].WavesampleSpan(3);
    const std::vector<uint8_t> samples = NonZeroBytes(span.count, 7);
    // A full copy taken before the upload; the checks below compare the memory on either side of
    // the span, and the other half, against it.
    const MirageState before = m.model.State();

    m.Send(BuildWaveTableDump(samples));
    EXPECT_EQ(m.model.GetCounters().dumpsTaken, 1u);
    EXPECT_TRUE(m.out.empty()); // a dump is not answered

    const std::vector<uint8_t> fetched = m.Ask(SysExWaveTableRequest());
    EXPECT_EQ(fetched, BuildWaveTableDump(samples)); // byte for byte, checksum included
    // Only that wavesample's memory changed.
    const auto& mem = m.model.State().halves[UpperHalf].memory;
    const auto& old = before.halves[UpperHalf].memory;
    EXPECT_TRUE(std::equal(mem.begin(), mem.begin() + span.offset, old.begin()));
    EXPECT_TRUE(std::equal(mem.begin() + span.offset + span.count, mem.end(),
                           old.begin() + span.offset + span.count));
    EXPECT_EQ(m.model.State().halves[LowerHalf].memory, before.halves[LowerHalf].memory);
}

// Nothing is selected first, so this runs on the model's initial selection. The counter check
// matters: without it, a dump that was ignored would also leave the memory unchanged and pass.
TEST(MirageWaveTableDump, AFetchedTableSentBackChangesNothing) {
    CollectingMirage m;
    const std::vector<uint8_t> fetched = m.Ask(SysExWaveTableRequest());
    const MirageState before = m.model.State();
    m.Send(fetched);
    EXPECT_EQ(m.model.GetCounters().dumpsTaken, 1u);
    EXPECT_EQ(m.model.State().halves[LowerHalf].memory, before.halves[LowerHalf].memory);
}

TEST(MirageWaveTableDump, AShorterDumpFillsFromTheStartPage) {
    CollectingMirage m;
    m.Send(SysExSelectWavesampleRequest(false, 2));
    const MirageHalf::Span span = m.model.State().halves[LowerHalf].WavesampleSpan(1);
    const std::vector<uint8_t> old = DumpSamples(m.Ask(SysExWaveTableRequest()));
    // 300 samples is deliberately not a whole number of pages: BuildWaveTableDump writes a page
    // count of 300 >> 8 = 1, yet all 300 samples must be stored. Samples from 300 on must keep
    // their old values.
    const std::vector<uint8_t> samples = NonZeroBytes(300, 9);
    m.Send(BuildWaveTableDump(samples));
    const std::vector<uint8_t> now = DumpSamples(m.Ask(SysExWaveTableRequest()));
    ASSERT_EQ(now.size(), span.count);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), now.begin()));
    EXPECT_TRUE(std::equal(now.begin() + 300, now.end(), old.begin() + 300));
}

TEST(MirageWaveTableDump, BadDumpsChangeNothing) {
    const std::vector<uint8_t> good = BuildWaveTableDump(NonZeroBytes(1024, 3));
    // Each call edits its own copy of the good dump, so a case differs from an accepted dump by
    // its one change. The good dump is 2056 bytes: 4 of header, 2 of page count, 2048 nybbles, the
    // checksum and F7.
    auto with = [&](auto change) {
        std::vector<uint8_t> d = good;
        change(d);
        return d;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> dump;
    } cases[] = {
        {"bad checksum", with([](auto& d) { d[d.size() - 2] ^= 0x01; })},
        {"a sample changed", with([](auto& d) { d[100] ^= 0x01; })},
        {"two bytes lost", with([](auto& d) { d.erase(d.begin() + 200, d.begin() + 202); })},
        {"a page lost",
         with([](auto& d) {
             // Removes the first 512 sample nybbles, which is 256 samples or one page. The page
             // count still says 4 while 768 samples, or 3 pages, remain.
             d.erase(d.begin() + 6, d.begin() + 6 + 512);
             // keep the checksum right: only the length gives it away
             unsigned sum = 0;
             // Sums from the page count at offset 4 up to, but not including, the checksum and F7,
             // the same range BuildWaveTableDump uses.
             for (size_t i = 4; i + 2 < d.size(); ++i)
                 sum += d[i];
             d[d.size() - 2] = static_cast<uint8_t>(sum % 128);
         })},
        {"odd length", with([](auto& d) { d.insert(d.begin() + 6, 0x00); })},
        {"not a nybble",
         with([](auto& d) {
             // Offsets 7 and 9 hold the high nybbles of the first two samples. 0x10 is a legal
             // MIDI data byte but too large for a nybble, and with the checksum recomputed below,
             // the nybble range is all that is left to fail on.
             d[7] = 0x10;
             d[9] = 0x00; // same checksum
             unsigned sum = 0;
             for (size_t i = 4; i + 2 < d.size(); ++i)
                 sum += d[i];
             d[d.size() - 2] = static_cast<uint8_t>(sum % 128);
         })},
        {"header only", {0xF0, 0x0F, 0x01, 0x06, 0x00, 0x00, 0x00, 0xF7}},
        {"too long for memory from its start page",
         BuildWaveTableDump(NonZeroBytes(65535, 4))},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps the counter at exactly 1 and stops one case's memory
        // from reaching the next. Selecting wavesample 3 also fixes the start page that the
        // too-long case runs past.
        CollectingMirage m;
        m.Send(SysExSelectWavesampleRequest(false, 3));
        const MirageState before = m.model.State();
        m.Send(c.dump);
        // Requires a counted rejection, so a dump that was silently ignored would fail here even
        // though the memory is unchanged.
        EXPECT_EQ(m.model.GetCounters().dumpsRejected, 1u) << c.what;
        EXPECT_EQ(m.model.State().halves[LowerHalf].memory, before.halves[LowerHalf].memory)
            << c.what;
    }
}

TEST(MirageWaveTableDump, ACutOffDumpIsNeverTaken) {
    CollectingMirage m;
    const std::vector<uint8_t> dump = BuildWaveTableDump(NonZeroBytes(512, 5));
    const MirageState before = m.model.State();
    // The dump is complete and its checksum is right; just the closing F7 is held back. The F0 of
    // the next request must therefore end it without its samples being stored.
    m.Send(dump.data(), dump.size() - 1); // no F7
    m.Send(SysExConfigRequest());         // the next status byte ends it
    EXPECT_EQ(m.model.GetCounters().dumpsTaken, 0u);
    EXPECT_EQ(m.model.State().halves[LowerHalf].memory, before.halves[LowerHalf].memory);
    EXPECT_EQ(m.Take().size(), 61u); // and the request after it is answered
}

// ---------------------------------------------------------------------------
// Faults.

TEST(MirageFaults, EveryNthKeyPressIsDropped) {
    CollectingMirage m;
    MirageModel::Options o;
    o.dropEveryNthKey = 5;
    m.model.SetOptions(o);
    m.model.State().config[1] = 40;
    m.Send(SysExKeysRequest(MirageKey::Param, 2, 1, MirageKey::Value)); // keys 1-4
    m.Send(Down(6));                              // keys 5-10: 5 and 10 lost
    // Of the six Down presses four get through, so 40 becomes 36. The first four keys must all
    // arrive, since they select the parameter; that is why N is 5. keysPressed counts the dropped
    // presses as well.
    EXPECT_EQ(m.model.State().config[1], 36);
    EXPECT_EQ(m.model.GetCounters().keysDropped, 2u);
    EXPECT_EQ(m.model.GetCounters().keysPressed, 10u);
}

TEST(MirageFaults, RepliesAreCutUnfinishedOrInterrupted) {
    // The reply of a model without faults is the reference from which each expected result below
    // is cut or spliced.
    const std::vector<uint8_t> full = CollectingMirage().Ask(SysExConfigRequest());
    auto prefix = [&](size_t n) { return std::vector<uint8_t>(full.begin(), full.begin() + n); };
    auto plus = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // prefix(10) and tail together make up the whole reply, so putting bytes between them gives
    // the expected result of an interruption after byte 10.
    const std::vector<uint8_t> tail(full.begin() + 10, full.end());
    const std::vector<uint8_t> note = {0x90, 0x3C, 0x40};
    struct Case {
        const char* what;
        MirageModel::Options options;
        std::vector<uint8_t> expected;
    };
    std::vector<Case> cases;
    {
        MirageModel::Options o;
        // A cut reply is still closed with F7, so 21 bytes are expected: the first 20 and the
        // terminator.
        o.cutReplyAfter = 20;
        cases.push_back({"cut after 20 bytes", o, plus(prefix(20), {0xF7})});
    }
    {
        MirageModel::Options o;
        o.cutReplyAfter = 500;
        cases.push_back({"cut beyond its end", o, full});
    }
    {
        MirageModel::Options o;
        o.neverFinishReply = true;
        cases.push_back({"never finished", o, prefix(full.size() - 1)});
    }
    {
        MirageModel::Options o;
        o.cutReplyAfter = 20;
        // With both faults set, the unfinished one also suppresses the F7 that a cut would add,
        // leaving exactly 20 bytes.
        o.neverFinishReply = true;
        cases.push_back({"cut and never finished", o, prefix(20)});
    }
    {
        MirageModel::Options o;
        // strayBytes is left at its default, which the expected result shows to be a single FE.
        o.strayAfter = 10;
        cases.push_back({"active sensing inside", o, plus(plus(prefix(10), {0xFE}), tail)});
    }
    {
        MirageModel::Options o;
        o.strayAfter = 10;
        o.strayBytes = note;
        cases.push_back({"a note inside", o, plus(plus(prefix(10), note), tail)});
    }
    {
        MirageModel::Options o;
        // A position past the end is pulled back to just before the F7: 60 bytes, then FE, then
        // F7. The stray byte thus still falls inside the message.
        o.strayAfter = 1000;
        cases.push_back({"stray bytes stay inside", o,
                         plus(plus(prefix(full.size() - 1), {0xFE}), {0xF7})});
    }
    {
        MirageModel::Options o;
        o.answerNothing = true;
        cases.push_back({"answers nothing", o, {}});
    }
    for (const Case& c : cases) {
        CollectingMirage m;
        m.model.SetOptions(c.options);
        EXPECT_EQ(m.Ask(SysExConfigRequest()), c.expected) << c.what;
        // Faults shape every reply, not just the first.
        EXPECT_EQ(m.Ask(SysExConfigRequest()), c.expected) << c.what << ", second reply";
    }
}

TEST(MirageFaults, ASilentSamplerStillTakesKeysAndDumps) {
    CollectingMirage m;
    MirageModel::Options o;
    o.answerNothing = true;
    m.model.SetOptions(o);
    m.Send(SysExKeysRequest(MirageKey::Param, 2, 1, MirageKey::Value, MirageKey::Up));
    // The single Up press takes the parameter from its initial 50 to 51, which shows that keys act
    // although nothing is sent back.
    EXPECT_EQ(m.model.State().config[1], 51);
    m.Send(BuildWaveTableDump(NonZeroBytes(256, 1)));
    EXPECT_EQ(m.model.GetCounters().dumpsTaken, 1u);
    EXPECT_TRUE(m.out.empty());
    // Keys and dumps expect no answer, so they must not count as unanswered; the configuration
    // request below does.
    EXPECT_EQ(m.model.GetCounters().requestsUnanswered, 0u);
    m.Send(SysExConfigRequest());
    EXPECT_EQ(m.model.GetCounters().requestsUnanswered, 1u);
}

// ---------------------------------------------------------------------------
// Wire emulation on a fake clock.

struct FakeClock {
    int64_t ns = 1'000'000'000;
    MirageModel::Clock Fn() {
        // The returned function holds a pointer to this object, so the clock must outlive the
        // model and stay where it is. The tests declare the clock before the model, which destroys
        // it after the model.
        return [this] { return ns; };
    }
    void AdvanceUs(int64_t us) { ns += us * 1000; }
};

TEST(MirageWire, InputIsTakenAtTheWireRate) {
    FakeClock clock;
    CollectingMirage m(clock.Fn());
    MirageModel::Options o;
    o.wireFactor = 1; // 320 us a byte
    m.model.SetOptions(o);
    const SysExConfigRequest req;
    const uint8_t* b = req.GetBytes();
    // Send returns how many bytes the model took. The caller has to offer the rest again from that
    // position, as the calls below do with b + sent.
    size_t sent = m.Send(b, 5);
    EXPECT_EQ(sent, 1u); // the first byte goes at once
    EXPECT_EQ(m.model.Poll(), 1);
    clock.AdvanceUs(319);
    // One microsecond short of a byte time, nothing more is taken; the next microsecond completes
    // the 320 and lets exactly one byte in.
    EXPECT_EQ(m.Send(b + sent, 5 - sent), 0u);
    clock.AdvanceUs(1);
    sent += m.Send(b + sent, 5 - sent);
    EXPECT_EQ(sent, 2u);
    clock.AdvanceUs(960); // three more byte times
    sent += m.Send(b + sent, 5 - sent);
    EXPECT_EQ(sent, 5u);
    EXPECT_TRUE(m.out.empty()); // the reply is on its way, not here yet
}

TEST(MirageWire, OutputIsReleasedByteByByteAtTheWireRate) {
    for (double factor : {1.0, 4.0}) {
        FakeClock clock;
        CollectingMirage m(clock.Fn());
        MirageModel::Options o;
        o.wireFactor = factor;
        m.model.SetOptions(o);
        const SysExConfigRequest req;
        size_t sent = 0;
        int64_t start = 0; // when the request's last byte was taken: the reply starts
        while (sent < 5) {
            sent += m.Send(req.GetBytes() + sent, 5 - sent);
            // Overwritten on each pass, so after the loop it holds the time of the pass that took
            // the fifth byte. It is read before the clock advances, otherwise the start would be
            // 100 us late.
            start = clock.ns;
            clock.AdvanceUs(100);
        }
        m.Take();
        // 320,000 ns a byte at factor 1 and 80,000 at factor 4, so the 61 bytes take 19.52 ms and
        // 4.88 ms.
        const int64_t byteNs = static_cast<int64_t>(320'000 / factor);
        int64_t done = 0;
        std::vector<uint8_t> got;
        int polls = 0;
        // The limit on polls turns a stalled output into a failed size check below instead of an
        // endless loop.
        while (got.size() < 61 && polls < 100'000) {
            const int wait = m.model.Poll();
            const std::vector<uint8_t> now = m.Take();
            got.insert(got.end(), now.begin(), now.end());
            // Never more than the wire could have carried by now.
            EXPECT_LE(static_cast<int64_t>(got.size()), (clock.ns - start) / byteNs + 1);
            if (got.size() < 61) {
                // While bytes are still due, Poll must ask to be called again with a positive
                // wait; once all 61 are out, it returns -1.
                ASSERT_GT(wait, 0);
            } else {
                done = clock.ns;
            }
            clock.AdvanceUs(250);
            ++polls;
        }
        ASSERT_EQ(got.size(), 61u);
        EXPECT_EQ(got, CollectingMirage().Ask(SysExConfigRequest()));
        // All of it took the wire time of 61 bytes, give or take one poll.
        EXPECT_NEAR(static_cast<double>(done - start), 61.0 * byteNs, 250'000);
        EXPECT_EQ(m.model.Poll(), -1);
    }
}

TEST(MirageWire, ALateCallerGetsABoundedBurstOfInput) {
    FakeClock clock;
    CollectingMirage m(clock.Fn());
    MirageModel::Options o;
    o.wireFactor = 1;
    m.model.SetOptions(o);
    const std::vector<uint8_t> keys = mirage_test::BytesOf(Up(400));
    size_t sent = m.Send(keys.data(), keys.size());
    EXPECT_EQ(sent, 1u);
    // 10,000 / 320 is 31.25, so 31 whole bytes fit; with the first one that makes 32.
    clock.AdvanceUs(10'000); // 10 ms late: 31 more bytes
    sent += m.Send(keys.data() + sent, keys.size() - sent);
    EXPECT_EQ(sent, 32u);
    clock.AdvanceUs(1'000'000); // a second late: no more than 50 ms' worth
    const size_t burst = m.Send(keys.data() + sent, keys.size() - sent);
    // 50 ms of wire time is 156.25 bytes, and the limit leaves a little room above it. Without a
    // bound, the idle second would let in about 3125 bytes at once.
    EXPECT_LE(burst, 158u);
}

TEST(MirageWire, SwitchingTheWireOffReleasesWhatWaits) {
    FakeClock clock;
    CollectingMirage m(clock.Fn());
    MirageModel::Options o;
    o.wireFactor = 1;
    m.model.SetOptions(o);
    const SysExConfigRequest req;
    size_t sent = 0;
    while (sent < 5) {
        sent += m.Send(req.GetBytes() + sent, 5 - sent);
        clock.AdvanceUs(320);
    }
    EXPECT_GT(m.model.PendingOutput(), 0u);
    // Default options have no wire emulation, so the waiting reply must reach the sink during this
    // call, with no further Poll or clock step. The 61 bytes taken next include any that were
    // already released.
    m.model.SetOptions(MirageModel::Options{});
    EXPECT_EQ(m.Take().size(), 61u);
    EXPECT_EQ(m.model.Poll(), -1);
}

// ---------------------------------------------------------------------------
// Input that is not what it should be.

TEST(MirageStream, SurvivesBrokenInputAndAnswersTheNextRequest) {
    const std::vector<uint8_t> config = CollectingMirage().Ask(SysExConfigRequest());
    struct Case {
        const char* what;
        std::vector<uint8_t> before;
    } cases[] = {
        {"an unterminated message", {0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02}},
        {"stray data bytes", {0x01, 0x02, 0x7F, 0x00}},
        {"a stray end of exclusive", {0xF7, 0xF7}},
        {"system common messages", {0xF2, 0x10, 0x20, 0xF3, 0x01, 0xF1, 0x05, 0xF6}},
        {"undefined status bytes", {0xF4, 0xF5, 0xF9, 0xFD}},
        {"a half note", {0x90, 0x3C}},
        {"an empty message", {0xF0, 0xF7}},
        {"a message cut after its header", {0xF0, 0x0F, 0x01, 0xF7}},
    };
    for (const Case& c : cases) {
        CollectingMirage m;
        // Whatever the broken bytes leave half-read must be discarded when the next request's F0
        // arrives. Ask empties the collected output first, so the comparison covers that request's
        // reply alone.
        m.Send(c.before);
        EXPECT_EQ(m.Ask(SysExConfigRequest()), config) << c.what;
    }
}

TEST(MirageStream, RealtimeBytesInsideARequestDoNotBreakIt) {
    CollectingMirage m;
    // Without the realtime bytes FE, F8 and FA this is F0 0F 01 00 F7, the five-byte configuration
    // request.
    m.Send({0xF0, 0xFE, 0x0F, 0xF8, 0x01, 0x00, 0xFA, 0xF7});
    EXPECT_EQ(m.Take().size(), 61u);
}

TEST(MirageStream, AnOverlongMessageIsDroppedWithBoundedMemory) {
    CollectingMirage m;
    // Filled with 01, a valid nybble, and given a dump header, so the message looks like a
    // wave-table dump in everything but its length.
    std::vector<uint8_t> huge(MirageModel::kMaxMessageLength + 100, 0x01);
    huge[0] = 0xF0;
    huge[1] = 0x0F;
    huge[2] = 0x01;
    huge[3] = 0x06;
    huge.back() = 0xF7;
    m.Send(huge);
    // Neither counter moves: the message is discarded for its length before it is judged as a
    // dump, unlike the malformed dumps above, which count as rejected.
    EXPECT_EQ(m.model.GetCounters().dumpsTaken + m.model.GetCounters().dumpsRejected, 0u);
    EXPECT_EQ(m.Ask(SysExConfigRequest()).size(), 61u);
}

TEST(MirageStream, ARequestSplitAnywhereIsAnswered) {
    const SysExProgramDumpRequest req(1);
    // Covers each of the four inner split points of a five-byte request. The parser must keep its
    // partial message between calls to Write and send nothing until the F7 has come.
    for (size_t split = 1; split < 5; ++split) {
        CollectingMirage m;
        m.Send(req.GetBytes(), split);
        EXPECT_TRUE(m.out.empty());
        m.Send(req.GetBytes() + split, 5 - split);
        EXPECT_EQ(m.Take().size(), 1255u) << "split at " << split;
    }
}

TEST(MirageStream, ASinkThatWritesBackIsServedInOrder) {
    MirageModel model;
    std::vector<size_t> replies;
    int writes = 0;
    model.SetSink([&](const uint8_t* b, size_t n) {
        replies.push_back(n);
        (void)b;
        // Only the first reply triggers another request; without this condition each reply would
        // cause the next and the exchange would never end.
        if (writes++ == 0) {
            const SysExProgramDumpRequest again(0);
            model.Write(again.GetBytes(), 5); // from inside the sink
        }
    });
    const SysExConfigRequest req;
    model.Write(req.GetBytes(), 5);
    // Both replies must have been delivered by the time the outer Write returns, the configuration
    // first and the program dump requested from inside the sink second.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], 61u);
    EXPECT_EQ(replies[1], 1255u);
}

TEST(MirageStream, WithoutASinkRepliesAreDropped) {
    MirageModel model;
    const SysExConfigRequest req;
    EXPECT_EQ(model.Write(req.GetBytes(), 5), 5u);
    // The reply is discarded rather than queued, so a model that nobody listens to does not pile
    // up output.
    EXPECT_EQ(model.PendingOutput(), 0u);
    EXPECT_EQ(model.Poll(), -1);
}

TEST(MirageStream, ObserverSeesEachMessageBothWays) {
    CollectingMirage m;
    std::vector<std::pair<MirageModel::Direction, size_t>> seen;
    m.model.SetMessageObserver([&](MirageModel::Direction d, const uint8_t*, size_t n) {
        seen.emplace_back(d, n);
    });
    m.Send(SysExConfigRequest());
    m.Send({0x90, 0x3C, 0x40});
    // The observer is called once per whole message, not per byte. The size is asserted first
    // because the lines below index into the vector; the note adds one received entry and no sent
    // one.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(MirageModel::Direction::Received, size_t{5}));
    EXPECT_EQ(seen[1], std::make_pair(MirageModel::Direction::Sent, size_t{61}));
    EXPECT_EQ(seen[2], std::make_pair(MirageModel::Direction::Received, size_t{3}));
}

TEST(MirageStream, ResetRestoresTheInitialSampler) {
    CollectingMirage m;
    // A bank key, a dump and a note precede the reset, so that panel, memory and notes each have
    // something to be restored from.
    m.Send(SysExKeysRequest(MirageKey::UpperBank, 5));
    m.Send(BuildWaveTableDump(NonZeroBytes(256, 2)));
    m.Send({0x90, 1, 2});
    m.model.Reset();
    const MirageState initial = MirageState::Initial();
    EXPECT_EQ(m.model.State().halves[UpperHalf].memory, initial.halves[UpperHalf].memory);
    EXPECT_EQ(m.model.Panel().half, LowerHalf);
    EXPECT_TRUE(m.model.Notes().empty());
}

} // namespace
} // namespace kestrel::test
