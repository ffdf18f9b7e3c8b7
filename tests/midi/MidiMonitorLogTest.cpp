// The monitor's log: the tap's records, as the tap cuts them (a message
// going on in the next batch, realtime bytes inside system exclusive, a
// status byte breaking one off), joined into whole messages; key runs; the
// cap on messages and bytes; and what a view learns has changed.

#include "midi/MidiMonitorLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr MidiDirection kOut = MidiDirection::Out;
constexpr MidiDirection kIn = MidiDirection::In;
constexpr int64_t kMs = 1'000'000;

MidiTrafficRecord Record(int64_t time, MidiDirection d, Bytes bytes, MidiHandle h = 1) {
    MidiTrafficRecord r;
    r.time = time;
    r.direction = d;
    r.handle = h;
    r.device = "Kestrel Virtual Mirage";
    r.bytes = std::move(bytes);
    return r;
}

Bytes KeyMessage(std::initializer_list<uint8_t> keys) {
    Bytes b = {0xF0, 0x0F, 0x01, 0x01};
    b.insert(b.end(), keys);
    b.push_back(0x7F);
    b.push_back(0xF7);
    return b;
}

std::vector<std::string> Texts(const MidiMonitorLog& log) {
    std::vector<std::string> t;
    for (uint64_t n = log.FirstNumber(); n < log.EndNumber(); ++n)
        t.push_back(log.Find(n)->Meaning().text);
    return t;
}

TEST(MidiMonitorLog, AMessageOverManyBatchesIsOneMessageThatGrows) {
    // A wave-table dump of 256 samples, with its checksum, in three batches,
    // a clock byte inside it, and a request going out meanwhile.
    Bytes dump = {0xF0, 0x0F, 0x01, 0x06, 0x01, 0x00};
    unsigned sum = 1;
    for (int i = 0; i < 256; ++i) {
        dump.push_back(0x00);
        dump.push_back(0x08);
        sum += 8;
    }
    dump.push_back(static_cast<uint8_t>(sum % 128));
    dump.push_back(0xF7);
    // The last batch from byte 300 on, or only the closing F7.
    for (const size_t lastCut : {size_t(300), dump.size() - 1}) {
        SCOPED_TRACE(lastCut);
        MidiMonitorLog log;
        const Bytes a(dump.begin(), dump.begin() + 100),
            b(dump.begin() + 100, dump.begin() + static_cast<std::ptrdiff_t>(lastCut)),
            c(dump.begin() + static_cast<std::ptrdiff_t>(lastCut), dump.end());

        log.Add({Record(1 * kMs, kIn, a)});
        EXPECT_TRUE(log.TakeChanged().empty()); // new, not changed
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_EQ(log.Find(0)->state, MessageState::UnderWay);
        EXPECT_EQ(log.Find(0)->Meaning().text, "Wave-table dump, 1 page, under way");

        log.Add({Record(2 * kMs, kIn, b), Record(3 * kMs, kIn, {0xF8}),
                 Record(4 * kMs, kOut, {0xF0, 0x0F, 0x01, 0x00, 0xF7})});
        EXPECT_EQ(log.TakeChanged(), std::vector<uint64_t>{0});
        log.Add({Record(5 * kMs, kIn, c)});
        EXPECT_EQ(log.TakeChanged(), std::vector<uint64_t>{0});

        EXPECT_EQ(Texts(log), (std::vector<std::string>{"Wave-table dump, 1 page, checksum ok",
                                                        "Clock", "Configuration request"}));
        const MonitorMessage& m = *log.Find(0);
        EXPECT_EQ(m.bytes, dump);
        EXPECT_EQ(m.state, MessageState::Complete);
        EXPECT_EQ(m.time, 1 * kMs);
        EXPECT_EQ(m.lastTime, 5 * kMs);
        EXPECT_EQ(log.ByteCount(), dump.size() + 1 + 5);
    }
}

TEST(MidiMonitorLog, DirectionsAndDevicesGoOnApart) {
    MidiMonitorLog log;
    log.Add({Record(1, kOut, {0xF0, 0x0F, 0x01, 0x01, 0x0C}, 1),
             Record(2, kIn, {0xF0, 0x0F, 0x01, 0x0D, 0x10}, 1),
             Record(3, kIn, {0xF0, 0x43, 0x10}, 2)});
    log.Add({Record(4, kIn, {0x25, 0x08, 0x04, 0xF7}, 1), Record(5, kIn, {0x4C, 0xF7}, 2),
             Record(6, kOut, {0x03, 0x07, 0x0D, 0x7F, 0xF7}, 1)});
    EXPECT_EQ(Texts(log),
              (std::vector<std::string>{"Keys: Param 3 7 Value", "Parameter 37 = 72 (upper)",
                                        "System exclusive, maker 43, 5 bytes"}));
    EXPECT_EQ(log.Find(2)->handle, 2u);
}

TEST(MidiMonitorLog, AStatusByteCutsOffSystemExclusiveUnderWay) {
    MidiMonitorLog log;
    Bytes start = {0xF0, 0x0F, 0x01, 0x05};
    start.resize(600, 0x03);
    log.Add({Record(1, kIn, start)});
    log.TakeChanged();
    log.Add({Record(2, kIn, {0x90, 60, 64})});
    log.Add({Record(3, kIn, {61, 64})}); // running status continues the note
    EXPECT_EQ(log.TakeChanged(), (std::vector<uint64_t>{0}));
    EXPECT_EQ(Texts(log),
              (std::vector<std::string>{
                  "Program dump, lower, cut off after 600 bytes",
                  "Note on, channel 1, note 60, velocity 64 (2 messages in running status)"}));
    // Data bytes after a finished system-exclusive message have no status.
    log.Add({Record(4, kIn, {0xF0, 0x7E, 0xF7})});
    log.Add({Record(5, kIn, {0x01, 0x02})});
    EXPECT_EQ(Texts(log).back(), "Data bytes without a status, 2 bytes");
}

TEST(MidiMonitorLog, KeyMessagesCloseTogetherAreOneRunOfKeys) {
    MidiMonitorLog log;
    const Bytes select = KeyMessage({0x0C, 3, 7, 0x0D});
    const Bytes steps = KeyMessage({0x0E, 0x0E, 0x0E});
    log.Add({Record(0, kOut, select), Record(4 * kMs, kOut, steps)});
    // Later than the gap: a new edit.
    log.Add({Record(500 * kMs, kOut, select)});
    // Something else between two key messages ends the run.
    log.Add({Record(501 * kMs, kIn, {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}),
             Record(502 * kMs, kOut, steps)});
    // Another device's keys are its own.
    log.Add({Record(503 * kMs, kOut, steps, 7)});
    EXPECT_EQ(Texts(log),
              (std::vector<std::string>{"Keys: Param 3 7 Value Up \u00D73", "Keys: Param 3 7 Value",
                                        "Parameter 37 = 72 (upper)", "Keys: Up \u00D73",
                                        "Keys: Up \u00D73"}));
    const MonitorMessage& run = *log.Find(0);
    EXPECT_EQ(run.parts, 2u);
    EXPECT_EQ(run.bytes.size(), select.size() + steps.size());
    EXPECT_EQ(run.lastTime, 4 * kMs);
}

TEST(MidiMonitorLog, KeepsTheLastMessagesUpToItsCapsAndForgetsOlderOnes) {
    MidiMonitorLog log(10000);
    for (int i = 0; i < 10500; ++i)
        log.Add({Record(i, kIn, {0x90, static_cast<uint8_t>(i % 128), 1})});
    EXPECT_EQ(log.Size(), 10000u);
    EXPECT_EQ(log.FirstNumber(), 500u);
    EXPECT_EQ(log.EndNumber(), 10500u);
    EXPECT_EQ(log.Find(499), nullptr);
    EXPECT_EQ(log.Find(500)->time, 500);
    EXPECT_EQ(log.ByteCount(), 30000u);

    // The byte budget: large messages push old ones out sooner.
    MidiMonitorLog small(10000, 10000);
    Bytes big = {0xF0, 0x43};
    big.resize(3000, 0x01);
    big.push_back(0xF7);
    for (int i = 0; i < 10; ++i)
        small.Add({Record(i, kIn, big)});
    EXPECT_EQ(small.Size(), 3u);
    EXPECT_LE(small.ByteCount(), 10000u);
    // A single message larger than the budget is still kept.
    MidiMonitorLog tiny(10, 100);
    tiny.Add({Record(0, kIn, big)});
    EXPECT_EQ(tiny.Size(), 1u);
}

TEST(MidiMonitorLog, ClearForgetsAllButTheNumbersGoOn) {
    MidiMonitorLog log;
    log.Add({Record(1, kIn, {0xF0, 0x0F, 0x01, 0x06, 0x01})});
    log.Add({Record(2, kOut, {0xF0, 0x0F, 0x01, 0x00, 0xF7})});
    log.Clear();
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(log.ByteCount(), 0u);
    EXPECT_EQ(log.FirstNumber(), 2u);
    EXPECT_TRUE(log.TakeChanged().empty());
    // The rest of the dump that was under way stands alone.
    log.Add({Record(3, kIn, {0x00, 0x08, 0x00, 0xF7})});
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Find(2)->Meaning().text, "Rest of a system-exclusive message, 4 bytes");
}

} // namespace
} // namespace kestrel
