/*
 * Checks the path of MIDI bytes below the message level with hand-made streams. On the way in,
 * MidiInputParser turns bytes into records, and RecordToBytes is its reverse. On the way out, a
 * ByteRing holds queued bytes while MidiOutputSplitter finds the next unit to send from its front.
 * Parser and splitter both keep state between calls, so the helpers use one object for a whole
 * stream. The last test joins an open input to the parser and follows a marker for lost bytes from
 * one to the other.
 */
#include "midi/MidiStream.h"
#include "midi/SystemPorts.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace kestrel {
namespace {

// Holds just the three bytes the tests compare, so an expected stream can be written as a plain
// list of braces.
struct Rec {
    uint8_t status, d1, d2;
    bool operator==(const Rec& o) const { return status == o.status && d1 == o.d1 && d2 == o.d2; }
};
// The casts to int matter: a uint8_t would be streamed as a character and not as a number.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << std::hex << "{" << int(r.status) << "," << int(r.d1) << "," << int(r.d2) << "}";
}

// Feeds the bytes in pieces of split through a single parser, so a message cut by a piece's end
// must be finished from the parser's own state. Records pile up in one queue across the calls.
// split must not be 0, or the loop would never advance.
std::vector<Rec> Parse(const std::vector<uint8_t>& bytes, size_t split) {
    MidiInputParser parser;
    std::deque<MidiRecord> out;
    for (size_t i = 0; i < bytes.size(); i += split)
        parser.Feed(bytes.data() + i, std::min(split, bytes.size() - i), out);
    std::vector<Rec> v;
    for (const MidiRecord& r : out)
        v.push_back({r.status, r.data1, r.data2});
    return v;
}

struct ParseCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<Rec> records;
};

// GoogleTest finds this by its name and signature and shows the case's title where it would
// otherwise dump the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

class InputParsing : public ::testing::TestWithParam<ParseCase> {};

// Size 1 cuts at every byte, 2 and 3 put the cuts at different places in the messages, and 1000 is
// longer than each case, so there all bytes arrive in one call.
TEST_P(InputParsing, GivesTheSameRecordsHoweverTheBytesAreSplit) {
    const ParseCase& c = GetParam();
    for (size_t split : {size_t(1), size_t(2), size_t(3), size_t(1000)})
        EXPECT_EQ(Parse(c.bytes, split), c.records) << c.what << ", split " << split;
}

// In a system-exclusive record the status is F0 and the byte itself sits in data1; unused data
// bytes are 0. Running status fills in the last channel status: after C1, which takes one data
// byte, 05 06 gives two records. A data byte that completes nothing leaves no record, like the 02
// after the note-on 90 3C 40, and the 03 after F2 01 02 has no status left to continue.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputParsing,
    ::testing::Values(
        ParseCase{"sysex one record per byte, F0 and F7 included",
                  {0xF0, 0x0F, 0x01, 0xF7},
                  {{0xF0, 0xF0, 0}, {0xF0, 0x0F, 0}, {0xF0, 0x01, 0}, {0xF0, 0xF7, 0}}},
        ParseCase{"realtime inside sysex is its own record and does not break it",
                  {0xF0, 0x0F, 0xF8, 0xFE, 0x01, 0xF7},
                  {{0xF0, 0xF0, 0},
                   {0xF0, 0x0F, 0},
                   {0xF8, 0, 0},
                   {0xFE, 0, 0},
                   {0xF0, 0x01, 0},
                   {0xF0, 0xF7, 0}}},
        ParseCase{"short messages with running status",
                  {0x90, 0x3C, 0x40, 0x3E, 0x00, 0xC1, 0x05, 0x06},
                  {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x00}, {0xC1, 0x05, 0}, {0xC1, 0x06, 0}}},
        ParseCase{"an F7 without F0 is not a sysex byte",
                  {0xF7, 0x05, 0xF0, 0x01, 0xF7},
                  {{0xF7, 0, 0}, {0xF0, 0xF0, 0}, {0xF0, 0x01, 0}, {0xF0, 0xF7, 0}}},
        ParseCase{"a status byte ends an unfinished sysex; its data is no sysex byte",
                  {0xF0, 0x01, 0x90, 0x3C, 0x40, 0x02},
                  {{0xF0, 0xF0, 0}, {0xF0, 0x01, 0}, {0x90, 0x3C, 0x40}}},
        ParseCase{"stray data bytes before any status are dropped",
                  {0x01, 0x02, 0xF6, 0x03},
                  {{0xF6, 0, 0}}},
        ParseCase{"system common messages take no running status",
                  {0xF2, 0x01, 0x02, 0x03, 0xF3, 0x04},
                  {{0xF2, 0x01, 0x02}, {0xF3, 0x04, 0}}}));

TEST(RecordToBytes, GivesTheBytesARecordStandsFor) {
    // Three bytes is the most a record gives here; the return value tells how many of them count.
    uint8_t b[3];
    MidiRecord r;
    r.status = 0xF0;
    r.data1 = 0x42;
    ASSERT_EQ(RecordToBytes(r, b), 1u);
    EXPECT_EQ(b[0], 0x42);
    r.status = 0x9F;
    r.data1 = 0x3C;
    r.data2 = 0x40;
    ASSERT_EQ(RecordToBytes(r, b), 3u);
    EXPECT_EQ(b[0], 0x9F);
    EXPECT_EQ(b[1], 0x3C);
    EXPECT_EQ(b[2], 0x40);
    // A program change has one data byte, so the 0x40 still in data2 must not go out. 0x85 loses
    // its top bit and becomes 0x05.
    r.status = 0xC0;
    r.data1 = 0x85; // a data byte never becomes a status byte
    ASSERT_EQ(RecordToBytes(r, b), 2u);
    EXPECT_EQ(b[1], 0x05);
    r.status = 0xF8;
    EXPECT_EQ(RecordToBytes(r, b), 1u);
    // 0x12 lies below 0x80 and is no status, so there is nothing to send.
    r.status = 0x12;
    EXPECT_EQ(RecordToBytes(r, b), 0u);
}

TEST(ByteRing, WrapsAroundAndRefusesWhatDoesNotFit) {
    ByteRing ring(8);
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ring.Push(a, 6));
    // Leaves only the 6, at index 5 of the storage. The next seven bytes fill indexes 6 and 7,
    // then go on at 0 to 4, which makes the ring exactly full.
    ring.Pop(5);
    const uint8_t b[7] = {7, 8, 9, 10, 11, 12, 13};
    ASSERT_TRUE(ring.Push(b, 7));
    EXPECT_FALSE(ring.Push(b, 1));
    EXPECT_EQ(ring.Size(), 8u);
    std::vector<uint8_t> all;
    for (size_t i = 0; i < ring.Size(); ++i)
        all.push_back(ring.Peek(i));
    EXPECT_EQ(all, (std::vector<uint8_t>{6, 7, 8, 9, 10, 11, 12, 13}));
    // Front gives only the unbroken run from the oldest byte: indexes 5 to 7, although eight bytes
    // are queued. A writer needs a second call for the rest.
    size_t n = 0;
    ring.Front(&n);
    EXPECT_EQ(n, 3u); // up to the end of the storage
}

// Takes everything queued apart the way a writer does.
std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t>& bytes, size_t maxFragment) {
    // The input has to fit in the ring, since Push refuses what does not; the longest one used
    // here is 610 bytes.
    ByteRing ring(4096);
    ring.Push(bytes.data(), bytes.size());
    MidiOutputSplitter splitter;
    std::vector<std::vector<uint8_t>> units;
    while (!ring.Empty()) {
        const auto u = splitter.Next(ring, maxFragment);
        // A unit of no length would never empty the ring, so the loop has to stop here.
        if (u.length == 0)
            break;
        std::vector<uint8_t> unit;
        for (size_t i = 0; i < u.length; ++i)
            unit.push_back(ring.Peek(i));
        units.push_back(unit);
        // Commit comes before Pop, while the unit's bytes are still at the front of the ring;
        // afterwards it would see the bytes that follow.
        splitter.Commit(ring, u);
        ring.Pop(u.length);
    }
    return units;
}

TEST(OutputSplitter, CutsSysExIntoFragmentsAndKeepsShortMessagesWhole) {
    std::vector<uint8_t> dump{0xF0};
    for (int i = 0; i < 600; ++i)
        dump.push_back(static_cast<uint8_t>(i & 0x7F));
    dump.push_back(0xF7);
    std::vector<uint8_t> bytes = dump;
    // A short message, then a second exclusive message with a clock byte inside. The clock splits
    // it in two, so these eight bytes make four units and the dump makes three.
    bytes.insert(bytes.end(), {0x90, 0x3C, 0x40, 0xF0, 0x0F, 0xF8, 0x01, 0xF7});

    const auto units = Split(bytes, 256);
    ASSERT_EQ(units.size(), 7u);
    EXPECT_EQ(units[0].size(), 256u);
    EXPECT_EQ(units[1].size(), 256u);
    EXPECT_EQ(units[2].size(), 90u); // 602 = 256 + 256 + 90, the last with F7
    EXPECT_EQ(units[2].back(), 0xF7);
    EXPECT_EQ(units[3], (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    EXPECT_EQ(units[4], (std::vector<uint8_t>{0xF0, 0x0F}));
    EXPECT_EQ(units[5], (std::vector<uint8_t>{0xF8})); // realtime on its own
    EXPECT_EQ(units[6], (std::vector<uint8_t>{0x01, 0xF7}));

    // Cutting must neither lose, add nor reorder a byte.
    std::vector<uint8_t> joined;
    for (const auto& u : units)
        joined.insert(joined.end(), u.begin(), u.end());
    EXPECT_EQ(joined, bytes);
}

TEST(OutputSplitter, AStatusByteAfterACutOffSysExIsAMessageOfItsOwn) {
    // The sender replaced an unfinished dump by a note-on.
    const auto units = Split({0xF0, 0x0F, 0x01, 0x90, 0x3C, 0x40, 0x05}, 1024);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], (std::vector<uint8_t>{0xF0, 0x0F, 0x01}));
    EXPECT_EQ(units[1], (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    // A single data byte is sent on at once and not held until a second one would complete a
    // running-status note.
    EXPECT_EQ(units[2], (std::vector<uint8_t>{0x05}));
}

// What a system client's thread hands an open input: nothing before Start,
// one notice until the bytes are taken, and input lost in the system's
// buffer as a status byte that ends the reply it cut, so that the reply is
// taken as damaged and not as whole.
TEST(SystemInput, TakesBytesWhileStartedAndMarksLostInputInTheStream) {
    int notices = 0;
    sys::SystemInput input(sys::PortInfo{}, [&] { ++notices; });
    // Pushed before the start, these bytes must neither turn up in the stream nor raise a notice.
    const uint8_t early[] = {0x90, 0x3C, 0x40};
    input.Push(early, sizeof early);
    input.SetStarted(true);
    const uint8_t head[] = {0xF0, 0x0F, 0x01, 0x06, 0x01, 0x02};
    const uint8_t rest[] = {0x03, 0xF7};
    input.Push(head, sizeof head);
    input.Overrun();
    input.Push(rest, sizeof rest);
    EXPECT_EQ(notices, 1);
    std::vector<uint8_t> got;
    // Take replaces what the vector held: the second call below leaves it empty although it still
    // had these nine bytes.
    input.Take(got);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xF0, 0x0F, 0x01, 0x06, 0x01, 0x02,
                                         sys::SystemInput::kLostInput, 0x03, 0xF7}));

    std::deque<MidiRecord> records;
    MidiInputParser parser;
    // Seven bytes are the six of the head and the marker, so the marker's record is the last one.
    parser.Feed(got.data(), 7, records);
    EXPECT_FALSE(parser.InSysEx()) << "the cut reply has ended";
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().status, sys::SystemInput::kLostInput);

    // After Close a push is dropped without a notice.
    input.Close();
    input.Push(rest, sizeof rest);
    input.Take(got);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(notices, 1);
}

} // namespace
} // namespace kestrel
