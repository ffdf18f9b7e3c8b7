// The MIDI layer's interface headers in a target that has no Qt at all: an
// include of anything from Qt in them fails to compile here. What is tested
// needs nothing more: the traffic tap's records, the notice target's life,
// and records through the wire and back.
#include "midi/InProcessDevice.h"
#include "midi/MidiLibrary.h"
#include "midi/MidiPacing.h"
#include "midi/MidiStream.h"
#include "midi/MidiTraffic.h"
#include "midi/SystemPorts.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#ifdef QT_VERSION
#error "a Qt header came in through the MIDI layer's interface"
#endif

namespace kestrel {
namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
    MidiDirection direction;
    MidiHandle handle;
    Bytes bytes;
};

std::vector<Seen> Records(MidiTrafficQueue& queue) {
    std::vector<Seen> v;
    for (const MidiTrafficRecord& r : queue.Take())
        v.push_back({r.direction, r.handle, r.bytes});
    return v;
}

void ExpectRecords(const std::vector<Seen>& got, const std::vector<Seen>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].direction, want[i].direction) << "record " << i;
        EXPECT_EQ(got[i].handle, want[i].handle) << "record " << i;
        EXPECT_EQ(got[i].bytes, want[i].bytes) << "record " << i;
    }
}

constexpr MidiDirection Out = MidiDirection::Out;
constexpr MidiDirection In = MidiDirection::In;

struct CutCase {
    const char* what;
    Bytes fed; // one byte per Add, as the layer's output does
    std::vector<Bytes> records;
};

TEST(TrafficQueue, CutsWhatOneDeviceSendsIntoMessages) {
    const CutCase cases[] = {
        {"a system-exclusive message is one record",
         {0xF0, 0x0F, 0x01, 0x0D, 0xF7},
         {{0xF0, 0x0F, 0x01, 0x0D, 0xF7}}},
        {"short messages are one record each",
         {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00},
         {{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}}},
        {"running status goes on in the message it continues",
         {0x90, 0x3C, 0x40, 0x3E, 0x40},
         {{0x90, 0x3C, 0x40, 0x3E, 0x40}}},
        {"a realtime byte inside an exclusive message stands alone and breaks nothing",
         {0xF0, 0x01, 0xF8, 0x02, 0xF7, 0xFE},
         {{0xF0, 0x01, 0x02, 0xF7}, {0xF8}, {0xFE}}},
        {"a status byte ends an exclusive message that was cut off",
         {0xF0, 0x01, 0xC0, 0x05},
         {{0xF0, 0x01}, {0xC0, 0x05}}},
        {"an F7 with no exclusive message is a record of its own",
         {0x90, 0x3C, 0x40, 0xF7, 0x01},
         {{0x90, 0x3C, 0x40}, {0xF7}, {0x01}}},
    };
    for (const CutCase& c : cases) {
        MidiTrafficQueue queue;
        for (uint8_t b : c.fed)
            queue.Add(Out, 40, "Device", &b, 1);
        std::vector<Seen> want;
        for (const Bytes& r : c.records)
            want.push_back({Out, 40, r});
        SCOPED_TRACE(c.what);
        ExpectRecords(Records(queue), want);
    }
}

TEST(TrafficQueue, KeepsMessagesOfEachDeviceAndDirectionApartInTheOrderTheyBegan) {
    MidiTrafficQueue queue;
    const Bytes request = {0xF0, 0x0F, 0x01, 0x00, 0x0D, 0xF7};
    const Bytes replyStart = {0xF0, 0x0F, 0x01, 0x02, 0x01};
    const Bytes replyEnd = {0x02, 0x03, 0xF7};
    for (uint8_t b : request)
        queue.Add(Out, 40, "Mirage", &b, 1);
    queue.Add(In, 41, "Mirage", replyStart.data(), replyStart.size());
    const uint8_t note[3] = {0x90, 0x3C, 0x40};
    queue.Add(Out, 42, "Synth", note, 3);
    EXPECT_FALSE(queue.Empty());
    const std::vector<MidiTrafficRecord> first = queue.Take();
    EXPECT_TRUE(queue.Empty());
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].device, "Mirage");
    EXPECT_EQ(first[2].device, "Synth");
    EXPECT_LE(first[0].time, first[1].time);
    EXPECT_LE(first[1].time, first[2].time);
    EXPECT_GT(first[0].time, 0);

    // The reply goes on in the next batch, as a record of its own, in a
    // buffer of the last batch that holds nothing of it any more.
    std::vector<MidiTrafficRecord> used = first;
    used[0].bytes.resize(4096, 0x55);
    queue.Recycle(std::move(used));
    queue.Add(In, 41, "Mirage", replyEnd.data(), replyEnd.size());
    ExpectRecords(Records(queue), {{In, 41, replyEnd}});

    // Bytes that go out and come back one at a time: a message each way.
    for (uint8_t b : request) {
        queue.Add(Out, 40, "Mirage", &b, 1);
        queue.Add(In, 41, "Mirage", &b, 1);
    }
    ExpectRecords(Records(queue), {{Out, 40, request}, {In, 41, request}});

    // The same bytes from two devices, or both ways, are never joined.
    const uint8_t data[2] = {0x01, 0x02};
    queue.Add(In, 41, "Mirage", data, 1);
    queue.Add(In, 43, "Other", data + 1, 1);
    queue.Add(Out, 43, "Other", data, 1);
    ExpectRecords(Records(queue), {{In, 41, {0x01}}, {In, 43, {0x02}}, {Out, 43, {0x01}}});
}

// A notice target and a library need nothing from Qt.
class Target : public MidiNoticeTarget {
public:
    void PostNotice(unsigned notice, MidiHandle handle) override {
        notices.push_back({notice, handle});
    }
    std::vector<std::pair<unsigned, MidiHandle>> notices;
};

TEST(NoticeTarget, TellsTheLibraryWhenItIsGone) {
    auto target = std::make_unique<Target>();
    const std::shared_ptr<const bool> alive = target->Alive();
    EXPECT_TRUE(*alive);
    target->PostNotice(MM_MIM_DATA, 33);
    ASSERT_EQ(target->notices.size(), 1u);
    EXPECT_EQ(target->notices[0].first, 0x3C3u);
    target.reset();
    EXPECT_FALSE(*alive) << "a library that kept the token must not call it any more";
}

TEST(WireRecords, EveryKindOfRecordPassesTheWireAndComesBackTheSame) {
    std::vector<MidiRecord> sent;
    auto add = [&sent](uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
        MidiRecord r;
        r.status = status;
        r.data1 = d1;
        r.data2 = d2;
        sent.push_back(r);
    };
    for (uint8_t b : Bytes{0xF0, 0x0F, 0x01, 0x01, 0x12, 0x7F, 0xF7})
        add(0xF0, b);
    add(0x9F, 0x3C, 0x40); // note-on, channel 16
    add(0xC3, 0x05);       // program change: one data byte
    add(0xF2, 0x10, 0x20); // song position
    add(0xFE);             // active sensing
    Bytes wire;
    for (const MidiRecord& r : sent) {
        uint8_t b[3];
        const size_t n = RecordToBytes(r, b);
        wire.insert(wire.end(), b, b + n);
    }
    MidiInputParser parser;
    std::deque<MidiRecord> back;
    parser.Feed(wire.data(), wire.size(), back);
    ASSERT_EQ(back.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(back[i].status, sent[i].status) << i;
        EXPECT_EQ(back[i].data1, sent[i].data1) << i;
        EXPECT_EQ(back[i].data2, sent[i].data2) << i;
    }
    EXPECT_FALSE(parser.InSysEx());
}

TEST(WirePacer, TimesBytesAtItsRateWithoutABurstAfterIdleTime) {
    WirePacer pacer; // the wire's rate: 320 us a byte
    pacer.Restart(1000);
    EXPECT_EQ(pacer.NextStart(), 1000);
    EXPECT_EQ(pacer.NextEnd(), 1000 + 320'000);
    pacer.Advance(3125); // a second's worth, no rounding added up
    EXPECT_EQ(pacer.NextStart(), 1000 + 1'000'000'000);

    // A faster rate from the next byte on: the bytes before keep their times.
    pacer.SetRate(kJackSoftwareRate);
    EXPECT_EQ(pacer.NextStart(), 1000 + 1'000'000'000);
    pacer.Advance(1000);
    EXPECT_EQ(pacer.NextStart(), 1000 + 1'001'000'000);

    // Behind the clock: catching up starts afresh instead of bursting.
    pacer.CatchUp(5'000'000'000);
    EXPECT_EQ(pacer.NextStart(), 5'000'000'000);
    pacer.Advance(1024);
    pacer.CatchUp(5'000'000'000); // not behind: nothing changes
    EXPECT_EQ(pacer.NextStart(), 5'000'000'000 + 1'024'000);
}

} // namespace
} // namespace kestrel
