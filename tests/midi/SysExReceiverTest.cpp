#include "midi/SysExReceiver.h"

#include "MidiTestSupport.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

class ReceiverTest : public ::testing::Test {
protected:
    ReceiverTest() : use(&midi) { receiver.CreateNotifyWindow(&form); }

    // Feeds a reply of n bytes: F0, n-2 data bytes, F7.
    void Feed(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = i == 0 ? 0xF0 : i == n - 1 ? 0xF7 : static_cast<uint8_t>(i & 0x7F);
            const MidiRecord r = SysExRecord(b);
            receiver.OnMidiRecord(&r);
        }
    }

    FakeLibrary midi;
    UseLibrary use;
    RecordingWindow form;
    RecordingStatus status;
    CSysExReceiver receiver;
};

TEST_F(ReceiverTest, ProgressEvery256BytesButNeverForTheClosingByte) {
    receiver.Begin(3, &status);
    Feed(256);
    EXPECT_TRUE(status.texts.empty()) << "a 256-byte reply ends on its 256th byte";

    receiver.Begin(3, &status);
    Feed(513);
    EXPECT_EQ(status.texts, (std::vector<std::string>{"Got 256 bytes", "Got 512 bytes"}));

    status.texts.clear();
    receiver.Begin(3, nullptr);
    Feed(600);
    EXPECT_TRUE(status.texts.empty()) << "no frame, no texts";
}

TEST_F(ReceiverTest, PostsKindAndCountWithF0AndF7IncludedAndKeepsTheBytes) {
    receiver.Begin(4, nullptr);
    Feed(5);
    EXPECT_FALSE(receiver.IsReceiving());
    EXPECT_TRUE(form.posted.empty()) << "posted, not sent";
    Pump();
    ASSERT_EQ(form.posted.size(), 1u);
    EXPECT_EQ(form.posted[0].message, WM_REPLY_RECEIVED);
    EXPECT_EQ(form.posted[0].wParam, 4u);
    EXPECT_EQ(form.posted[0].lParam, 5);
    ASSERT_NE(receiver.GetBuffer(), nullptr);
    EXPECT_EQ(receiver.GetBuffer()[0], 0xF0);
    EXPECT_EQ(receiver.GetBuffer()[4], 0xF7);

    // Bytes after the F7 are dropped; the reply stays as it was.
    const MidiRecord more = SysExRecord(0x11);
    receiver.OnMidiRecord(&more);
    EXPECT_EQ(receiver.GetByteCount(), 5u);
}

TEST_F(ReceiverTest, TheBufferGrowsByOneBlockAtByte8193) {
    receiver.Begin(3, nullptr);
    for (int i = 0; i < 8192; ++i) {
        const MidiRecord r = SysExRecord(i == 0 ? 0xF0 : 0x01);
        receiver.OnMidiRecord(&r);
    }
    EXPECT_EQ(receiver.GetCapacity(), 8192u);
    const MidiRecord r = SysExRecord(0x02);
    receiver.OnMidiRecord(&r);
    EXPECT_EQ(receiver.GetCapacity(), 16384u);
    EXPECT_EQ(receiver.GetByteCount(), 8193u);
    EXPECT_EQ(receiver.GetBuffer()[8192], 0x02);
    EXPECT_EQ(receiver.GetBuffer()[8191], 0x01);
}

TEST_F(ReceiverTest, AReplyOfSeveralMegabytesArrivesWhole) {
    const uint32_t n = 5 * 1024 * 1024 + 3;
    receiver.Begin(3, &status);
    Feed(n);
    Pump();
    ASSERT_EQ(form.Count(WM_REPLY_RECEIVED), 1);
    EXPECT_EQ(form.posted[0].lParam, static_cast<LPARAM>(n));
    EXPECT_EQ(receiver.GetCapacity(), (n + 8191) / 8192 * 8192);
    EXPECT_EQ(receiver.GetBuffer()[n - 2], static_cast<uint8_t>((n - 2) & 0x7F));
    EXPECT_EQ(status.texts.size(), (n - 1) / 256);
}

TEST_F(ReceiverTest, ShortAndRealtimeMessagesWhileArmedNeitherCountNorBreakTheReply) {
    receiver.Begin(1, nullptr);
    const MidiRecord f0 = SysExRecord(0xF0), d = SysExRecord(0x05), f7 = SysExRecord(0xF7);
    const MidiRecord strays[] = {ShortRecord(0x90, 0x3C, 0x40), ShortRecord(0xF8),
                                 ShortRecord(0xFE), ShortRecord(0xB0, 0x07, 0x64),
                                 ShortRecord(0xF7)};
    receiver.OnMidiRecord(&f0);
    for (const MidiRecord& s : strays)
        EXPECT_TRUE(receiver.OnMidiRecord(&s));
    receiver.OnMidiRecord(&d);
    EXPECT_TRUE(receiver.IsReceiving());
    EXPECT_FALSE(receiver.OnMidiRecord(&f7));
    EXPECT_EQ(receiver.GetByteCount(), 3u);
}

TEST_F(ReceiverTest, AReplyThatNeverEndsWaitsUntilInterruptOrANewBegin) {
    receiver.Begin(3, nullptr);
    for (int i = 0; i < 20000; ++i) {
        const MidiRecord r = SysExRecord(i == 0 ? 0xF0 : 0x01);
        receiver.OnMidiRecord(&r);
    }
    Pump();
    EXPECT_TRUE(receiver.IsReceiving());
    EXPECT_TRUE(form.posted.empty());

    receiver.Begin(2, nullptr); // restarts: what had arrived is gone
    EXPECT_EQ(receiver.GetByteCount(), 0u);
    EXPECT_EQ(receiver.GetBuffer(), nullptr);
    EXPECT_TRUE(receiver.IsReceiving());

    receiver.Interrupt();
    EXPECT_FALSE(receiver.IsReceiving());
    Pump();
    ASSERT_EQ(form.posted.size(), 1u);
    EXPECT_EQ(form.posted[0].message, WM_REPLY_STOPPED);
    EXPECT_EQ(form.posted[0].wParam, 2u);
    EXPECT_EQ(form.posted[0].lParam, 0);
}

TEST_F(ReceiverTest, InterruptWhileIdleStillPostsStoppedAndKeepsTheLastReply) {
    receiver.Begin(4, nullptr);
    Feed(10);
    Pump();
    form.posted.clear();
    receiver.Interrupt();
    Pump();
    ASSERT_EQ(form.posted.size(), 1u);
    EXPECT_EQ(form.posted[0].message, WM_REPLY_STOPPED);
    EXPECT_EQ(form.posted[0].wParam, 4u);
    EXPECT_EQ(receiver.GetByteCount(), 0u);
    ASSERT_NE(receiver.GetBuffer(), nullptr) << "the buffer is left in place";
    EXPECT_EQ(receiver.GetBuffer()[9], 0xF7);
}

TEST_F(ReceiverTest, AnF7WithoutF0EndsAnArmedReplyWithTheBytesThatCame) {
    // Only the status byte and the value F7 matter to the assembler.
    receiver.Begin(4, nullptr);
    const MidiRecord f7 = SysExRecord(0xF7);
    EXPECT_FALSE(receiver.OnMidiRecord(&f7));
    Pump();
    ASSERT_EQ(form.Count(WM_REPLY_RECEIVED), 1);
    EXPECT_EQ(form.posted[0].lParam, 1);
}

class StarvedReceiver : public CSysExReceiver {
public:
    uint32_t limit = 0;

protected:
    bool ResizeBuffer(uint32_t capacity) override {
        return capacity <= limit && CSysExReceiver::ResizeBuffer(capacity);
    }
};

TEST(SysExReceiverMemory, AFailedAllocationEndsTheReplyWithZeroBytes) {
    FakeLibrary midi;
    UseLibrary use(&midi);
    RecordingWindow form;
    for (uint32_t limit : {0u, 8192u}) {
        StarvedReceiver receiver;
        receiver.CreateNotifyWindow(&form);
        receiver.limit = limit;
        receiver.Begin(3, nullptr);
        bool going = true;
        uint32_t fed = 0;
        while (going && fed < 20000) {
            const MidiRecord r = SysExRecord(fed == 0 ? 0xF0 : 0x01);
            going = receiver.OnMidiRecord(&r);
            ++fed;
        }
        EXPECT_EQ(fed, limit + 1) << "ends at the byte that needed more room";
        EXPECT_FALSE(receiver.IsReceiving());
        EXPECT_EQ(receiver.GetByteCount(), 0u);
        EXPECT_EQ(receiver.GetBuffer(), nullptr);
        form.posted.clear();
        Pump();
        ASSERT_EQ(form.posted.size(), 1u);
        EXPECT_EQ(form.posted[0].message, WM_REPLY_RECEIVED);
        EXPECT_EQ(form.posted[0].lParam, 0);
    }
}

} // namespace
} // namespace kestrel::test
