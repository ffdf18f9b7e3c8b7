// The link's queue on a device that refuses output until told to take it:
// a queued message waits until the sender is idle and then goes whole, in
// order; a queued message that a direct send cuts short goes again, whole,
// after it; a direct send still replaces a direct send, as the sender does,
// but never a dump: whatever is sent while one is out waits behind it.

#include "SessionTestSupport.h"

#include "support/ScriptedDevice.h"

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A system-exclusive message of n bytes.
SysExRequest Message(size_t n, uint8_t fill) {
    Bytes b(n, fill);
    b.front() = 0xF0;
    b.back() = 0xF7;
    return SysExBytesRequest(b.data(), b.size());
}

// A long run of key presses: no dump, so a direct send may cut it.
SysExRequest LongKeys() { return SysExStepsRequest(false, 4000); }

Bytes BytesOf(const SysExRequest& r) {
    return Bytes(r.GetBytes(), r.GetBytes() + r.GetLength());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class LinkQueue : public SessionOnDevice {
protected:
    LinkQueue() : SessionOnDevice(std::make_shared<ScriptedDevice>()) {}
    ScriptedDevice& Device() { return static_cast<ScriptedDevice&>(*m_device); }
    SamplerLink& Link() { return m_session.Link(); }
    // Lets the device take everything and waits until all has gone.
    void Drain() {
        Device().Accept();
        MidiDeviceLayer::Instance().WakeInProcessDevice(m_device.get());
        ASSERT_TRUE(PumpUntil([&] {
            return !Link().Sender().IsBusy() && Link().QueuedMessages() == 0 &&
                   Link().QueuedOutputBytes() == 0;
        }));
    }
};

TEST_F(LinkQueue, AnIdleSenderSendsAQueuedMessageAtOnce) {
    const SysExRequest keys = SysExKeysRequest(0x0C, 2, 1, 0x0D);
    Link().Enqueue(keys);
    EXPECT_EQ(Link().QueuedMessages(), 0u);
    EXPECT_FALSE(Link().Sender().IsBusy());
    PumpFor(10);
    EXPECT_EQ(Device().Written(), BytesOf(keys));
}

TEST_F(LinkQueue, AQueuedMessageWaitsForTheSenderAndGoesWhole) {
    Device().RefuseAt(0);
    const SysExRequest dump = Message(6000, 0x11); // more than the layer's queue holds
    const SysExRequest first = SysExKeysRequest(0x0C, 6, 5, 0x0D);
    const SysExRequest second = SysExStepsRequest(false, 3);
    Link().Send(dump);
    ASSERT_TRUE(Link().Sender().IsBusy());
    Link().Enqueue(first);
    Link().Enqueue(second);
    EXPECT_EQ(Link().QueuedMessages(), 2u);
    Drain();
    EXPECT_EQ(Device().Written(), Join({BytesOf(dump), BytesOf(first), BytesOf(second)}));
}

TEST_F(LinkQueue, AQueuedMessageCutShortByASendGoesAgainWholeAfterIt) {
    Device().RefuseAt(0);
    const SysExRequest queued = LongKeys();
    const SysExRequest request = SysExConfigRequest();
    Link().Enqueue(queued);
    ASSERT_TRUE(Link().Sender().IsBusy());
    const int cut = Link().Sender().GetIndex();
    ASSERT_GT(cut, 0);
    ASSERT_LT(cut, queued.GetLength());
    Link().Send(request);
    EXPECT_EQ(Link().QueuedMessages(), 1u);
    Drain();
    const Bytes all = BytesOf(queued);
    EXPECT_EQ(Device().Written(), Join({Bytes(all.begin(), all.begin() + cut), BytesOf(request),
                                        all}));
}

TEST_F(LinkQueue, ASendReplacesASendAndItsCompletionNeverComes) {
    Device().RefuseAt(0);
    const SysExRequest first = LongKeys();
    const SysExRequest second = SysExWaveTableRequest();
    unsigned completed = 0;
    struct Listener : LinkListener {
        unsigned* completed;
        void OnReplyReceived(int, uint32_t) override {}
        void OnReplyStopped(int) override {}
        void OnLinkMessage(unsigned message) override { *completed = message; }
    } listener;
    listener.completed = &completed;
    // The runner is the link's listener; this test listens in its place.
    Link().SetListener(&listener);
    Link().Send(first, WM_WAVETABLE_SENT);
    const int cut = Link().Sender().GetIndex();
    Link().Send(second, WM_SEND_WAVETABLE);
    Drain();
    PumpFor(10);
    EXPECT_EQ(completed, WM_SEND_WAVETABLE);
    const Bytes all = BytesOf(first);
    EXPECT_EQ(Device().Written(), Join({Bytes(all.begin(), all.begin() + cut), BytesOf(second)}));
    Link().SetListener(&m_session.Jobs());
}

TEST_F(LinkQueue, NothingCutsADumpShort) {
    // A direct send (its completion comes after the dump's), a note on and
    // off and a queued key message, all while a dump is out: the dump goes
    // whole, then each of them in the order it came.
    std::vector<unsigned> completions;
    struct Listener : LinkListener {
        std::vector<unsigned>* completions;
        void OnReplyReceived(int, uint32_t) override {}
        void OnReplyStopped(int) override {}
        void OnLinkMessage(unsigned message) override { completions->push_back(message); }
    } listener;
    listener.completions = &completions;
    Link().SetListener(&listener);
    Device().RefuseAt(100);
    Bytes dumpBytes(6000, 0x21);
    dumpBytes.front() = 0xF0;
    dumpBytes[1] = 0x0F;
    dumpBytes[2] = 0x01;
    dumpBytes[3] = 0x0C; // not a key message, not a request: data
    dumpBytes.back() = 0xF7;
    const SysExBytesRequest dump(dumpBytes.data(), dumpBytes.size());
    const SysExRequest request = SysExConfigRequest();
    const SysExRequest keys = SysExKeysRequest(0x0C, 2, 1, 0x0D);
    Link().Send(dump, WM_WAVETABLE_SENT);
    ASSERT_TRUE(Link().DumpOut());
    Link().Send(request, WM_SEND_WAVETABLE);
    Link().NoteOn(1, 60, 64);
    Link().Enqueue(keys);
    Link().NoteOff(1, 60, 0);
    EXPECT_EQ(Link().QueuedMessages(), 4u);
    Drain();
    PumpFor(10);
    EXPECT_EQ(Device().Written(), Join({dumpBytes, BytesOf(request), Bytes{0x90, 60, 64},
                                        BytesOf(keys), Bytes{0x80, 60, 0}}));
    EXPECT_EQ(completions, (std::vector<unsigned>{WM_WAVETABLE_SENT, WM_SEND_WAVETABLE}));
    EXPECT_FALSE(Link().DumpOut());
    Link().SetListener(&m_session.Jobs());
}

TEST_F(LinkQueue, ADumpCutsAQueuedKeyMessageWhichGoesAgainAfterIt) {
    Device().RefuseAt(0);
    const SysExRequest queued = LongKeys();
    const SysExRequest dump = Message(3000, 0x44);
    Link().Enqueue(queued);
    const int cut = Link().Sender().GetIndex();
    Link().Send(dump);
    EXPECT_TRUE(Link().DumpOut());
    Drain();
    const Bytes all = BytesOf(queued);
    EXPECT_EQ(Device().Written(),
              Join({Bytes(all.begin(), all.begin() + cut), BytesOf(dump), all}));
}

} // namespace
} // namespace kestrel::test
