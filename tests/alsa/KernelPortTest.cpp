// The device layer against kernel clients of the ALSA sequencer, the path a
// USB interface's ports take: snd-virmidi's ports, whose raw MIDI side
// (/dev/snd/midiC0Dn) stands for the cable. A send arrives there whole, in
// order and never faster than the wire; a reply written there is counted as
// it comes in; and the card taken away under a transfer (as a USB interface
// pulled out) is a lost device.
// Runs in the guest (tools/alsa-vm); elsewhere it skips.

#include "midi/MidiDeviceLayer.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"
#include "mirage/SysExRequest.h"

#include "midi/MidiTestSupport.h"
#include "support/LayerHelpers.h"

#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace kestrel::test {
namespace {

using Clock = std::chrono::steady_clock;

bool InGuest() {
    const char* v = std::getenv("KESTREL_ALSA_VM");
    return v != nullptr && std::string(v) == "1";
}

// The kernel's buffer between the sequencer and a raw MIDI port.
constexpr size_t kKernelBuffer = 4096;

// Reads the raw side of a virtual MIDI port on a thread of its own, with
// the time each byte came.
class RawReader {
public:
    explicit RawReader(int device) {
        m_fd = open(("/dev/snd/midiC0D" + std::to_string(device)).c_str(), O_RDONLY | O_NONBLOCK);
        if (m_fd >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~RawReader() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size();
    }
    std::vector<uint8_t> Bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::vector<Clock::time_point> Times() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

private:
    void Run() {
        uint8_t buffer[512];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.insert(m_bytes.end(), buffer, buffer + n);
            m_times.insert(m_times.end(), static_cast<size_t>(n), now);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    std::vector<Clock::time_point> m_times;
};

class KernelPort : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InGuest() && access("/dev/snd/seq", F_OK) != 0)
            GTEST_SKIP() << "no ALSA sequencer here; tools/alsa-vm/run.sh runs this in a guest";
        if (access("/dev/snd/midiC0D0", F_OK) != 0)
            ASSERT_EQ(std::system("modprobe snd-virmidi"), 0);
        sender.CreateNotifyWindow(&form);
        receiver.CreateNotifyWindow(&form);
        // The first virtual port's whole name: client and port, as aconnect
        // shows them, then its address.
        ASSERT_TRUE(PumpUntil(
            [&] { return FindDeviceNamed(MidiDeviceLayer::Instance(), true, kPort) >= 0; }, 3000))
            << "no " << kPort;
    }
    void TearDown() override {
        sender.Close();
        receiver.Close();
        layer->FinishClosing();
    }

    static constexpr const char* kPort = "Virtual Raw MIDI 0-0:VirMIDI 0-0 16:0";
    LayerWith layer{{}, nullptr, true};
    RecordingWindow form;
    CSysExSender sender;
    CSysExReceiver receiver;
};

TEST_F(KernelPort, ASendArrivesOnTheRawSideWholeInOrderAndNeverFasterThanTheWire) {
    RawReader raw(0);
    ASSERT_TRUE(raw.Ok());
    ASSERT_TRUE(sender.Open(
        static_cast<uint32_t>(FindDeviceNamed(MidiDeviceLayer::Instance(), true, kPort)),
        MIDI_OPEN_FLAGS));
    EXPECT_EQ(layer->GetPortRate(sender.GetHandle()), 3125u) << "a kernel client: the wire";

    const std::vector<uint8_t> bytes = SamplerReplyBytes(10000);
    SysExBytesRequest message(bytes.data(), bytes.size());
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return raw.Count() >= bytes.size(); }, 15000))
        << "got " << raw.Count();
    PumpFor(100);
    EXPECT_EQ(raw.Bytes(), bytes);
    EXPECT_EQ(form.Count(WM_WAVETABLE_SENT), 1);

    // Beyond the kernel's buffer the raw side sees the pace of the writer.
    const std::vector<Clock::time_point> t = raw.Times();
    const double seconds =
        std::chrono::duration<double>(t.back() - t[kKernelBuffer]).count();
    const double rate = static_cast<double>(t.size() - 1 - kKernelBuffer) / seconds;
    std::printf("bytes beyond the kernel's buffer: %.0f bytes/s (the wire: 3,125)\n", rate);
    EXPECT_LE(rate, 3125 * 1.01) << "faster than the wire: a real interface would drop bytes";
}

TEST_F(KernelPort, AReplyFromTheCableIsCountedByteByByteAsItComes) {
    RawReader keepOpen(0); // the raw side runs once it is read
    const int fd = open("/dev/snd/midiC0D0", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(receiver.Open(
        static_cast<uint32_t>(FindDeviceNamed(MidiDeviceLayer::Instance(), false, kPort)),
        MIDI_OPEN_FLAGS));
    receiver.Start();
    std::set<uint32_t> counts;
    RecordingStatus status;
    receiver.Begin(3, &status);
    const std::vector<uint8_t> reply = SamplerReplyBytes(3000);
    std::thread cable([&] {
        // At about the wire's pace, a piece at a time.
        for (size_t at = 0; at < reply.size(); at += 100) {
            const size_t n = std::min<size_t>(100, reply.size() - at);
            if (write(fd, reply.data() + at, n) != static_cast<ssize_t>(n))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(32));
        }
    });
    const bool done = PumpUntil(
        [&] {
            counts.insert(receiver.GetByteCount());
            return form.Count(WM_REPLY_RECEIVED) == 1;
        },
        15000);
    cable.join();
    close(fd);
    ASSERT_TRUE(done) << "got " << receiver.GetByteCount();
    EXPECT_EQ(std::vector<uint8_t>(receiver.GetBuffer(), receiver.GetBuffer() + reply.size()), reply);
    // Seen part way many times, not only at the end.
    EXPECT_GE(counts.size(), 10u);
}

// The module cannot be unloaded while a port of it is subscribed (it is in
// use); unbinding its device from the driver takes the card away at once,
// as unplugging takes a USB interface's.
bool VirmidiCard(bool present) {
    const char* file = present ? "/sys/bus/platform/drivers/snd_virmidi/bind"
                               : "/sys/bus/platform/drivers/snd_virmidi/unbind";
    FILE* f = std::fopen(file, "w");
    if (f == nullptr)
        return false;
    const bool ok = std::fputs("snd_virmidi.0", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

TEST_F(KernelPort, TheCardTakenAwayUnderASendIsALostDeviceNeverAHang) {
    auto raw = std::make_unique<RawReader>(0);
    ASSERT_TRUE(raw->Ok());
    ASSERT_TRUE(sender.Open(
        static_cast<uint32_t>(FindDeviceNamed(MidiDeviceLayer::Instance(), true, kPort)),
        MIDI_OPEN_FLAGS));
    const std::vector<uint8_t> bytes = SamplerReplyBytes(20000); // 6.4 s at the wire
    SysExBytesRequest message(bytes.data(), bytes.size());
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return raw->Count() > 1000; }, 5000));

    ::testing::internal::CaptureStderr();
    raw.reset();
    std::thread unplug([] { VirmidiCard(false); });
    const MidiHandle out = sender.GetHandle();
    const bool lost = PumpUntil([&] { return layer->IsLost(out); }, 10000);
    const bool finished = PumpUntil([&] { return !sender.IsBusy(); }, 10000);
    unplug.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const bool gone = access("/dev/snd/midiC0D0", F_OK) != 0;
    VirmidiCard(true); // back for whatever runs next
    ASSERT_TRUE(gone) << "the card is still there";
    EXPECT_TRUE(lost) << err;
    EXPECT_TRUE(finished);
    EXPECT_NE(err.find("lost (its port is gone)"), std::string::npos) << err;
}

} // namespace
} // namespace kestrel::test
