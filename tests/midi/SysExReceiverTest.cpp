/*
 * Drives a CSysExReceiver one byte at a time and checks how a reply ends: complete, cut,
 * interrupted or out of memory. The tests call OnMidiRecord directly, without opening a port; it
 * returns false for the record that ends a reply and true while the receiver goes on. A test arms
 * the receiver with Begin, feeds records and then runs Pump, because the outcome is posted to the
 * form with the kind given to Begin and the byte count. Messages that are not the awaited reply go
 * to the listeners instead, and so does every complete message, up to a size limit, while the
 * receiver is not armed.
 */
#include "midi/SysExReceiver.h"

#include "MidiTestSupport.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

// Byte i of a reply from the sampler: F0 0F 01 03, then `fill`.
uint8_t ReplyByte(uint32_t i, uint8_t fill) {
    static const uint8_t header[] = {0xF0, 0x0F, 0x01, 0x03};
    // With fill 0x07, bytes 0 to 3 are the header and byte 4 onwards is 0x07. The fills used here
    // stay below 0x80, so a reply built from this function alone never closes.
    return i < 4 ? header[i] : fill;
}

class ReceiverTest : public ::testing::Test {
protected:
    // By the time this body runs, the receiver's constructor has already called the library for
    // its filters, so use has to be declared ahead of the receiver.
    ReceiverTest() : use(&midi) { receiver.CreateNotifyWindow(&form); }

    // Feeds a reply of n bytes (at least 5): the sampler's header, data
    // bytes, F7.
    void Feed(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            // The mask keeps data bytes below 0x80, so none reads as a status byte: byte 130
            // becomes 0x02. With n = 5 the result is the four header bytes and F7, the shortest
            // reply this can build.
            const uint8_t b =
                i == n - 1 ? 0xF7 : ReplyByte(i, static_cast<uint8_t>(i & 0x7F));
            const MidiRecord r = SysExRecord(b);
            receiver.OnMidiRecord(&r);
        }
    }

    // The order of these members matters. They are destroyed from the bottom up, so the receiver
    // goes first, while its form, the status sink and the installed library still exist.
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
    // Byte 512 is still data and F7 is byte 513, so both multiples of 256 are reported.
    Feed(513);
    EXPECT_EQ(status.texts, (std::vector<std::string>{"Got 256 bytes", "Got 512 bytes"}));

    status.texts.clear();
    receiver.Begin(3, nullptr);
    Feed(600);
    EXPECT_TRUE(status.texts.empty()) << "no frame, no texts";
}

TEST_F(ReceiverTest, PostsKindAndCountWithF0AndF7IncludedAndKeepsTheBytes) {
    // The kind is only carried through: the 4 given here comes back as wParam.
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
    // The F7 has disarmed the receiver, and 0x11 has no F0 before it, so it starts no message
    // either.
    receiver.OnMidiRecord(&more);
    EXPECT_EQ(receiver.GetByteCount(), 5u);
}

TEST_F(ReceiverTest, TheBufferGrowsByOneBlockAtByte8193) {
    receiver.Begin(3, nullptr);
    for (uint32_t i = 0; i < 8192; ++i) {
        const MidiRecord r = SysExRecord(ReplyByte(i, 0x01));
        receiver.OnMidiRecord(&r);
    }
    // A full block is no reason to grow yet: 8192 bytes fill indexes 0 to 8191, and only the next
    // byte needs more room.
    EXPECT_EQ(receiver.GetCapacity(), 8192u);
    const MidiRecord r = SysExRecord(0x02);
    receiver.OnMidiRecord(&r);
    EXPECT_EQ(receiver.GetCapacity(), 16384u);
    EXPECT_EQ(receiver.GetByteCount(), 8193u);
    // Index 8192 is the first byte of the new block and 8191 the last of the old one, so the two
    // checks together show that growing kept the contents and lost nothing at the seam.
    EXPECT_EQ(receiver.GetBuffer()[8192], 0x02);
    EXPECT_EQ(receiver.GetBuffer()[8191], 0x01);
}

TEST_F(ReceiverTest, AReplyOfSeveralMegabytesArrivesWhole) {
    // The 3 extra bytes make the size a multiple of neither 256 nor 8192, so the last block is
    // only partly filled.
    const uint32_t n = 5 * 1024 * 1024 + 3;
    receiver.Begin(3, &status);
    Feed(n);
    Pump();
    ASSERT_EQ(form.Count(WM_REPLY_RECEIVED), 1);
    EXPECT_EQ(form.posted[0].lParam, static_cast<LPARAM>(n));
    // Rounds up to whole blocks: 5242883 bytes need 641 blocks, which is 5251072 bytes.
    EXPECT_EQ(receiver.GetCapacity(), (n + 8191) / 8192 * 8192);
    EXPECT_EQ(receiver.GetBuffer()[n - 2], static_cast<uint8_t>((n - 2) & 0x7F));
    // One is subtracted because the closing byte reports nothing: 5242882 / 256 gives 20480 texts.
    EXPECT_EQ(status.texts.size(), (n - 1) / 256);
}

TEST_F(ReceiverTest, RealtimeBytesInsideAndShortMessagesBeforeTheReplyLeaveItWhole) {
    receiver.Begin(1, nullptr);
    // Before the reply starts, short messages of any kind are not its business.
    const MidiRecord before[] = {ShortRecord(0x90, 0x3C, 0x40), ShortRecord(0xB0, 0x07, 0x64),
                                 ShortRecord(0xF7), ShortRecord(0xF8)};
    for (const MidiRecord& s : before)
        EXPECT_TRUE(receiver.OnMidiRecord(&s));
    // The fourth byte is 05 here, where ReplyByte has 03; the receiver takes both as a reply.
    for (uint8_t b : {0xF0, 0x0F, 0x01, 0x05}) {
        const MidiRecord r = SysExRecord(b);
        receiver.OnMidiRecord(&r);
    }
    // Realtime bytes inside it neither count nor break it.
    const MidiRecord clock = ShortRecord(0xF8), sensing = ShortRecord(0xFE),
                     d = SysExRecord(0x05), f7 = SysExRecord(0xF7);
    EXPECT_TRUE(receiver.OnMidiRecord(&clock));
    EXPECT_TRUE(receiver.OnMidiRecord(&d));
    EXPECT_TRUE(receiver.OnMidiRecord(&sensing));
    EXPECT_TRUE(receiver.IsReceiving());
    EXPECT_FALSE(receiver.OnMidiRecord(&f7));
    // Four header bytes, one data byte and F7 make 6; the two realtime bytes are not among them.
    EXPECT_EQ(receiver.GetByteCount(), 6u);
    EXPECT_FALSE(receiver.WasCut());
}

// A note from a keyboard on the same cable ends the system-exclusive message
// (MIDI's rule): the reply is over at once, damaged, instead of being waited
// for forever.
TEST_F(ReceiverTest, AStatusByteInsideTheReplyEndsItAtOnceAsCut) {
    // Channel messages, a system common message and F7 as a short record all cut the reply. The
    // last entry is an F0 inside the byte stream, a new message starting before the old one has
    // closed.
    const MidiRecord cutters[] = {ShortRecord(0x90, 0x3C, 0x40), ShortRecord(0xB0, 0x07, 0x64),
                                  ShortRecord(0xC0, 0x05), ShortRecord(0xF3, 0x01),
                                  ShortRecord(0xF7), SysExRecord(0xF0)};
    for (const MidiRecord& cutter : cutters) {
        SCOPED_TRACE(cutter.status);
        // Each round expects exactly one posted reply, so the previous round's message has to go
        // first.
        form.posted.clear();
        receiver.Begin(3, nullptr);
        for (uint32_t i = 0; i < 600; ++i) {
            const MidiRecord r = SysExRecord(ReplyByte(i, 0x07));
            receiver.OnMidiRecord(&r);
        }
        EXPECT_FALSE(receiver.OnMidiRecord(&cutter)) << "it ended the reply";
        EXPECT_FALSE(receiver.IsReceiving());
        EXPECT_TRUE(receiver.WasCut());
        // Counts the bytes before the cutter only: 4 of header and 596 of data.
        EXPECT_EQ(receiver.GetByteCount(), 600u);
        EXPECT_EQ(receiver.GetBuffer()[599], 0x07) << "no F7 at its end";
        Pump();
        ASSERT_EQ(form.Count(WM_REPLY_RECEIVED), 1);
        EXPECT_EQ(form.posted[0].lParam, 600);
        // What follows belongs to no reply: the running-status notes the
        // rest of the dump now reads as, and its F7.
        const MidiRecord more = SysExRecord(0x07), end = SysExRecord(0xF7);
        receiver.OnMidiRecord(&more);
        receiver.OnMidiRecord(&end);
        EXPECT_EQ(receiver.GetByteCount(), 600u);
    }
    // The next reply is whole again.
    receiver.Begin(3, nullptr);
    // WasCut is false again although the round before ended in a cut, so the flag describes the
    // latest reply only.
    Feed(20);
    EXPECT_FALSE(receiver.WasCut());
    EXPECT_EQ(receiver.GetByteCount(), 20u);
}

TEST_F(ReceiverTest, AReplyThatNeverEndsWaitsUntilInterruptOrANewBegin) {
    receiver.Begin(3, nullptr);
    // 20000 bytes run past two block limits, at 8192 and 16384, and neither they nor the Pump end
    // the reply without an F7.
    for (uint32_t i = 0; i < 20000; ++i) {
        const MidiRecord r = SysExRecord(ReplyByte(i, 0x01));
        receiver.OnMidiRecord(&r);
    }
    Pump();
    EXPECT_TRUE(receiver.IsReceiving());
    EXPECT_TRUE(form.posted.empty());

    // The abandoned reply posts nothing: the single message found further down comes from
    // Interrupt and carries the new kind 2, not 3.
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
    // Removes the message of the finished reply, so that what is counted next comes from Interrupt
    // alone.
    form.posted.clear();
    receiver.Interrupt();
    Pump();
    ASSERT_EQ(form.posted.size(), 1u);
    EXPECT_EQ(form.posted[0].message, WM_REPLY_STOPPED);
    EXPECT_EQ(form.posted[0].wParam, 4u);
    // The count drops to 0 while the buffer stays, so a non-null buffer does not mean that a reply
    // is there; the count has to be asked.
    EXPECT_EQ(receiver.GetByteCount(), 0u);
    ASSERT_NE(receiver.GetBuffer(), nullptr) << "the buffer is left in place";
    EXPECT_EQ(receiver.GetBuffer()[9], 0xF7);
}

TEST_F(ReceiverTest, BytesWithoutAStartBelongToNoReply) {
    receiver.Begin(4, nullptr);
    // Without an F0 first, even the F7 ends nothing, hence true for each byte.
    for (uint8_t b : {0x0F, 0x01, 0x02, 0xF7}) {
        const MidiRecord r = SysExRecord(b);
        EXPECT_TRUE(receiver.OnMidiRecord(&r));
    }
    Pump();
    EXPECT_TRUE(receiver.IsReceiving());
    EXPECT_TRUE(form.posted.empty());
    EXPECT_EQ(receiver.GetByteCount(), 0u);
    // The stray bytes did not use up the Begin: the same arming still takes the next whole reply.
    Feed(7);
    EXPECT_EQ(receiver.GetByteCount(), 7u);
}

class RecordingListener : public SysExListener {
public:
    void OnSysExMessage(const uint8_t* bytes, size_t length) override {
        // Copied before onMessage runs, since that callback may call back into the receiver and
        // arm it or change its listeners.
        messages.emplace_back(bytes, bytes + length);
        if (onMessage)
            onMessage();
    }
    std::vector<std::vector<uint8_t>> messages;
    std::function<void()> onMessage;
};

// Ignores the result of each record and does not pump, so a caller that expects a posted message
// runs Pump itself.
void FeedBytes(CSysExReceiver& receiver, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        const MidiRecord r = SysExRecord(b);
        receiver.OnMidiRecord(&r);
    }
}

// Reports, other makers' messages, universal messages and other models go to
// the listeners; only the sampler's reply is taken, whole, and a message
// that came first does not shift it.
TEST_F(ReceiverTest, ReportsAndOtherMessagesGoToTheListenersAndNeverTakeTheReplysPlace) {
    RecordingListener listener;
    receiver.AddListener(&listener);
    const std::vector<std::vector<uint8_t>> before = {
        {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}, // parameter value report
        {0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7},                   // program change report
        {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, // another maker
        {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x0F, 0x01, 0xF7},       // universal identity reply
        {0xF0, 0x0F, 0x02, 0x05, 0x01, 0xF7},                   // another Ensoniq model
        {0xF0, 0x0F, 0xF7},                                     // too short to be anything
    };
    const std::vector<uint8_t> reply = {0xF0, 0x0F, 0x01, 0x05, 0x01, 0x02, 0x03, 0xF7};
    for (const std::vector<uint8_t>& first : before) {
        SCOPED_TRACE(first.size());
        listener.messages.clear();
        form.posted.clear();
        receiver.Begin(1, nullptr);
        FeedBytes(receiver, first);
        EXPECT_TRUE(receiver.IsReceiving());
        // The message that came first went to the listener and left the reply's count at 0, so the
        // reply fed next starts at index 0 of the buffer.
        EXPECT_EQ(receiver.GetByteCount(), 0u);
        FeedBytes(receiver, reply);
        Pump();
        ASSERT_EQ(form.Count(WM_REPLY_RECEIVED), 1);
        EXPECT_EQ(form.posted[0].lParam, static_cast<LPARAM>(reply.size()));
        EXPECT_EQ(std::vector<uint8_t>(receiver.GetBuffer(), receiver.GetBuffer() + 8), reply);
        // The listener heard the first message only; the reply it was armed for is not handed on
        // as well.
        EXPECT_EQ(listener.messages, std::vector<std::vector<uint8_t>>{first});
    }

    // Not armed: everything goes on, the sampler's own messages too, and the
    // last reply's bytes stay.
    listener.messages.clear();
    // The last round's reply ended the arming and there is no new Begin, so even a message with
    // the sampler's header and byte 05 goes to the listener.
    FeedBytes(receiver, before[0]);
    FeedBytes(receiver, reply);
    EXPECT_EQ(listener.messages, (std::vector<std::vector<uint8_t>>{before[0], reply}));
    EXPECT_EQ(receiver.GetByteCount(), reply.size());

    // A report cut by a note is not handed on; the next one is.
    listener.messages.clear();
    FeedBytes(receiver, {0xF0, 0x0F, 0x01, 0x0D, 0x10});
    const MidiRecord note = ShortRecord(0x90, 0x3C, 0x40);
    receiver.OnMidiRecord(&note);
    // These bytes would have finished the report, but the note ended it. Without a new F0 they
    // form no message, and the F7 delivers nothing.
    FeedBytes(receiver, {0x25, 0x08, 0xF7});
    FeedBytes(receiver, before[0]);
    EXPECT_EQ(listener.messages, std::vector<std::vector<uint8_t>>{before[0]});
    // The listener is a local and is destroyed before the fixture's receiver, so it must be taken
    // off the list before the test ends.
    receiver.RemoveListener(&listener);
    FeedBytes(receiver, before[0]);
    EXPECT_EQ(listener.messages.size(), 1u);
}

TEST_F(ReceiverTest, AListenerMayArmTheReceiverAndRemoveListenersWhileItHears) {
    RecordingListener first, second;
    receiver.AddListener(&first);
    receiver.AddListener(&second);
    receiver.AddListener(&first); // once only
    // Changes the list while the receiver is going through it, and arms the receiver from inside a
    // delivery; both must take effect at once without upsetting the delivery.
    first.onMessage = [&] {
        receiver.RemoveListener(&second);
        receiver.Begin(4, nullptr);
    };
    FeedBytes(receiver, {0xF0, 0x0F, 0x01, 0x0D, 0x00, 0x15, 0x01, 0x00, 0xF7});
    // Would be 2 if the repeated AddListener had made a second entry.
    EXPECT_EQ(first.messages.size(), 1u);
    // The second listener was still to be called when the first removed it, so it must hear
    // nothing, not even the message being delivered.
    EXPECT_TRUE(second.messages.empty());
    EXPECT_TRUE(receiver.IsReceiving());
    first.onMessage = nullptr;
    // The Begin made inside the callback is still in force, so these 6 bytes count as the reply
    // and the first listener stays at one message.
    Feed(6);
    Pump();
    EXPECT_EQ(form.Count(WM_REPLY_RECEIVED), 1);
    EXPECT_EQ(first.messages.size(), 1u);
    receiver.RemoveListener(&first);
}

TEST_F(ReceiverTest, AnOverlongMessageThatIsNoReplyIsDropped) {
    RecordingListener listener;
    receiver.AddListener(&listener);
    // Ten bytes over the limit. The message is dropped whole, not shortened to the limit, and the
    // F7 at its end delivers nothing.
    std::vector<uint8_t> huge(CSysExReceiver::kMaxOtherMessage + 10, 0x01);
    huge[0] = 0xF0;
    huge[1] = 0x43;
    huge.back() = 0xF7;
    FeedBytes(receiver, huge);
    EXPECT_TRUE(listener.messages.empty());
    const std::vector<uint8_t> limit = [] {
        std::vector<uint8_t> m(CSysExReceiver::kMaxOtherMessage, 0x02);
        m[0] = 0xF0;
        m.back() = 0xF7;
        return m;
    }();
    // The limit itself is still allowed, with F0 and F7 counted in it. That it arrives also shows
    // that the dropped message left nothing behind to disturb the next one.
    FeedBytes(receiver, limit);
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0].size(), limit.size());
    receiver.RemoveListener(&listener);
}

class StarvedReceiver : public CSysExReceiver {
public:
    uint32_t limit = 0;

protected:
    bool ResizeBuffer(uint32_t capacity) override {
        // Asks the real allocation only within the limit. A limit of 0 refuses even the first
        // block, while 8192 grants one block and refuses the second.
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
        // ReplyByte gives no F7 with this fill, so only the refused memory can end the loop early;
        // the bound of 20000 keeps it finite if that never happens.
        while (going && fed < 20000) {
            const MidiRecord r = SysExRecord(ReplyByte(fed, 0x01));
            going = receiver.OnMidiRecord(&r);
            ++fed;
        }
        // With limit 0 the very first byte fails, so fed is 1; with 8192 it is byte 8193.
        EXPECT_EQ(fed, limit + 1) << "ends at the byte that needed more room";
        EXPECT_FALSE(receiver.IsReceiving());
        EXPECT_EQ(receiver.GetByteCount(), 0u);
        EXPECT_EQ(receiver.GetBuffer(), nullptr);
        // Clears the previous round's message only. This round's is still in the event queue and
        // arrives with the Pump below.
        form.posted.clear();
        Pump();
        ASSERT_EQ(form.posted.size(), 1u);
        EXPECT_EQ(form.posted[0].message, WM_REPLY_RECEIVED);
        // A failed allocation is announced as a received reply of 0 bytes, not as
        // WM_REPLY_STOPPED, so the form has to look at the count.
        EXPECT_EQ(form.posted[0].lParam, 0);
    }
}

} // namespace
} // namespace kestrel::test
