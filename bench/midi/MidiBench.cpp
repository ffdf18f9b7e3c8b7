// Throughput of the MIDI transport: sender -> device layer -> in-process
// loopback -> device layer -> receiver, at full speed and with the wire rate
// of 3,125 bytes per second emulated. Each runs without a listener on the
// traffic tap (tap:0) and with one (tap:1), which shows what the tap costs.
//
// And through each MIDI system's client: out of our output port to a peer
// that sends every byte straight back (a bare client marked as the
// emulator's, so the layer writes it at the system's fast rate) and in
// through our input port. JACK on a private dummy server started here, ALSA
// where the sequencer is (the guest kernel); a system that is not there is
// skipped.
//
//   bench_midi                 full speed, and the wire case with an 8 KiB message
//   bench_midi --wire-full     the wire case with a 131,078-byte message (about 42 s)
#include "midi/MidiClient.h"
#include "midi/MidiDeviceLayer.h"
#include "midi/MidiTraffic.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"
#include "support/JackServer.h"
#include "support/LayerHelpers.h"
#include "support/ScriptedDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrel;

class Form : public MessageWindow {
public:
    LRESULT WindowProc(unsigned message, WPARAM, LPARAM lParam) override {
        if (message == WM_REPLY_RECEIVED) {
            ++replies;
            lastCount = lParam;
        }
        return 0;
    }
    int replies = 0;
    LPARAM lastCount = 0;
};

// One loopback device, open for output (sender) and input (receiver).
struct Rig {
    explicit Rig(uint32_t wireRate)
        : loop(std::make_shared<test::LoopbackDevice>("Loop", wireRate)) {
        MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
        layer.SetSystemPortsEnabled(false);
        layer.RegisterInProcessDevice(loop);
        layer.GetNumInDevices();
        layer.GetNumOutDevices();
        sender.CreateNotifyWindow(&form);
        receiver.CreateNotifyWindow(&form);
        receiver.Open(0, MIDI_OPEN_FLAGS);
        receiver.Start();
        sender.Open(0, MIDI_OPEN_FLAGS);
    }
    ~Rig() {
        sender.Close();
        receiver.Close();
        MidiDeviceLayer::Instance().UnregisterInProcessDevice(loop.get());
    }
    // Sends the message and pumps events until the reply is in.
    bool RoundTrip(const SysExRequest& message) {
        const int before = form.replies;
        receiver.Begin(3, nullptr);
        sender.Send(&message, 0, nullptr);
        while (form.replies == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return static_cast<size_t>(form.lastCount) == static_cast<size_t>(message.GetLength());
    }

    std::shared_ptr<test::LoopbackDevice> loop;
    Form form;
    CSysExSender sender;
    CSysExReceiver receiver;
};

// A listener that counts what it is handed.
class TapCounter : public MidiTrafficListener {
public:
    void OnMidiTraffic(const std::vector<MidiTrafficRecord>& records) override {
        for (const MidiTrafficRecord& r : records)
            bytes += r.bytes.size();
        count += records.size();
    }
    uint64_t bytes = 0;
    uint64_t count = 0;
};

// Arg: 1 with a listener on the tap, 0 without.
void BM_LoopbackFullSpeed(benchmark::State& state) {
    Rig rig(0);
    TapCounter tap;
    if (state.range(1) != 0)
        MidiDeviceLayer::Instance().AddTrafficListener(&tap);
    const std::vector<uint8_t> bytes = test::SamplerReplyBytes(static_cast<size_t>(state.range(0)));
    SysExBytesRequest message(bytes.data(), bytes.size());
    for (auto _ : state) {
        if (!rig.RoundTrip(message)) {
            state.SkipWithError("bytes lost");
            break;
        }
    }
    MidiDeviceLayer::Instance().RemoveTrafficListener(&tap);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    if (state.range(1) != 0)
        state.counters["tap_records"] = static_cast<double>(tap.count);
}
BENCHMARK(BM_LoopbackFullSpeed)
    ->ArgNames({"bytes", "tap"})
    ->Args({131078, 0})
    ->Args({131078, 1})
    ->Unit(benchmark::kMillisecond);

size_t g_wireBytes = 8192;

// Arg: 1 with a listener on the tap, 0 without.
void BM_WireRate(benchmark::State& state) {
    Rig rig(3125);
    TapCounter tap;
    if (state.range(0) != 0)
        MidiDeviceLayer::Instance().AddTrafficListener(&tap);
    const std::vector<uint8_t> bytes = test::SamplerReplyBytes(g_wireBytes);
    SysExBytesRequest message(bytes.data(), bytes.size());
    double ratio = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!rig.RoundTrip(message)) {
            state.SkipWithError("bytes lost");
            break;
        }
        const double wire = static_cast<double>(bytes.size()) * 10.0 / 31250.0;
        ratio = (static_cast<double>(t.nsecsElapsed()) / 1e9) / wire;
    }
    MidiDeviceLayer::Instance().RemoveTrafficListener(&tap);
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["time_over_wire_time"] = ratio;
}
BENCHMARK(BM_WireRate)
    ->ArgName("tap")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The other end of the loopback: every byte in goes straight out again.
class Echo {
public:
    bool Open(sys::Api api) {
        sys::ClientOptions options;
        options.clientName = "bench-echo";
        options.inPort = "in";
        options.outPort = "out";
        options.emulator = true;
        sys::ClientCallbacks callbacks;
        callbacks.input = [this](const uint8_t* b, size_t n) {
            // The layer's fragments come back as they went.
            std::string error;
            for (size_t at = 0; at < n; at += m_client->Fragment())
                m_client->Write(b + at, std::min(m_client->Fragment(), n - at), {}, &error);
        };
        std::string error;
        m_client = api == sys::Api::Jack ? sys::OpenJackClient(options, std::move(callbacks), &error)
                                         : sys::OpenAlsaClient(options, std::move(callbacks), &error);
        return m_client != nullptr;
    }
    std::string In() const { return m_client->InPortName(); }
    std::string Out() const { return m_client->OutPortName(); }

private:
    std::unique_ptr<sys::MidiClient> m_client;
};

// Arg: 0 JACK, 1 ALSA; the message's length.
void BM_SystemLoopback(benchmark::State& state) {
    const bool alsa = state.range(0) != 0;
    std::unique_ptr<test::JackServer> server;
    if (!alsa) {
        server = std::make_unique<test::JackServer>(true);
        if (!server->Start()) {
            state.SkipWithError("no JACK server could be started");
            return;
        }
    } else if (access("/dev/snd/seq", F_OK) != 0) {
        state.SkipWithError("no ALSA sequencer here");
        return;
    }
    {
        Echo echo;
        if (!echo.Open(alsa ? sys::Api::Alsa : sys::Api::Jack)) {
            state.SkipWithError("the echo client did not open");
            return;
        }
        MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
        layer.SetSystemPortsEnabled(true);
        Form form;
        CSysExSender sender;
        CSysExReceiver receiver;
        sender.CreateNotifyWindow(&form);
        receiver.CreateNotifyWindow(&form);
        int in = -1, out = -1;
        for (int attempt = 0; attempt < 100 && (in < 0 || out < 0); ++attempt) {
            in = test::FindDeviceNamed(MidiDeviceLayer::Instance(), false, echo.Out());
            out = test::FindDeviceNamed(MidiDeviceLayer::Instance(), true, echo.In());
            QThread::msleep(20);
        }
        if (in < 0 || out < 0 || !receiver.Open(static_cast<uint32_t>(in), MIDI_OPEN_FLAGS) ||
            !sender.Open(static_cast<uint32_t>(out), MIDI_OPEN_FLAGS)) {
            state.SkipWithError("the echo's ports are not listed");
            return;
        }
        receiver.Start();
        const std::vector<uint8_t> bytes =
            test::SamplerReplyBytes(static_cast<size_t>(state.range(1)));
        SysExBytesRequest message(bytes.data(), bytes.size());
        for (auto _ : state) {
            const int before = form.replies;
            receiver.Begin(3, nullptr);
            sender.Send(&message, 0, nullptr);
            QElapsedTimer guard;
            guard.start();
            while (form.replies == before && guard.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (form.replies == before || static_cast<size_t>(form.lastCount) != bytes.size()) {
                state.SkipWithError("bytes lost");
                break;
            }
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
        state.counters["rate_limit"] = static_cast<double>(layer.GetPortRate(sender.GetHandle()));
        sender.Close();
        receiver.Close();
        layer.SetSystemPortsEnabled(false);
        layer.FinishClosing();
    }
}
BENCHMARK(BM_SystemLoopback)
    ->ArgNames({"alsa", "bytes"})
    ->Args({0, 131078})
    ->Args({1, 131078})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wire-full") == 0)
            g_wireBytes = 131078;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    QCoreApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
