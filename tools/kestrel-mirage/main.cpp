// kestrel-mirage: the virtual Mirage on a MIDI port pair, for trying Kestrel
// and other programs without a sampler, and for end-to-end tests.

#include "ImageStart.h"
#include "PacedOutput.h"
#include "ToolOptions.h"

#include "emulator/MirageModel.h"

#include "midi/MidiClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kestrel::MirageModel;
using kestrel::PacedOutput;
using kestrel::ToolOptions;

// Written by the signal handler, for which volatile sig_atomic_t is the portable type; the main
// loop polls it.
volatile std::sig_atomic_t g_stop = 0;
std::atomic<bool> g_systemGone{false};

void OnSignal(int) { g_stop = 1; }

// A steady clock does not jump when the system time is changed, which would stall or rush the
// pacing. Next and Wait must both be given times from this clock.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes from the input callback (a JACK or ALSA thread) to the main loop.
struct InputQueue {
    // 8 MiB, or 8,388,608 bytes. OnMidiIn drops a block that would pass the limit whole; a shorter
    // one may still fit after it.
    static constexpr size_t kLimit = 8u << 20;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<uint8_t> bytes;
    // Raised under the mutex by OnMidiIn or the input client's overrun callback. It stays set, and
    // overflowReported in main limits the notice to one per run.
    bool overflowed = false;
};

// Up to 48 bytes are written out in full. A message of 60 bytes shows bytes 0 to 23, then "...",
// then bytes 52 to 59, then "(60 bytes)".
std::string Hex(const uint8_t* bytes, size_t count) {
    // Long messages show their start and end; the count says what is between.
    constexpr size_t kWhole = 48, kHead = 24, kTail = 8;
    std::string s;
    char b[4];
    auto add = [&](size_t i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        if (!s.empty() && s.back() != ' ')
            s += ' ';
        s += b;
    };
    if (count <= kWhole) {
        for (size_t i = 0; i < count; ++i)
            add(i);
    } else {
        for (size_t i = 0; i < kHead; ++i)
            add(i);
        s += " ...";
        for (size_t i = count - kTail; i < count; ++i)
            add(i);
    }
    return s + " (" + std::to_string(count) + " bytes)";
}

// Bytes from the input client's thread to the main loop.
void OnMidiIn(InputQueue& q, const uint8_t* bytes, size_t count) {
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.bytes.size() + count <= InputQueue::kLimit)
            q.bytes.insert(q.bytes.end(), bytes, bytes + count);
        else
            q.overflowed = true;
    }
    q.wake.notify_one();
}

// The two clients, named as before: NAME-in with port "in", NAME-out with
// port "out". Their ports say they are the emulator's.
bool OpenClients(kestrel::sys::Api api, const std::string& name, InputQueue& queue,
                 std::unique_ptr<kestrel::sys::MidiClient>& in,
                 std::unique_ptr<kestrel::sys::MidiClient>& out, std::string* error) {
    using namespace kestrel::sys;
    ClientOptions inOptions;
    inOptions.clientName = name + "-in";
    inOptions.inPort = "in";
    inOptions.emulator = true;
    ClientCallbacks inCallbacks;
    inCallbacks.input = [&queue](const uint8_t* b, size_t n) { OnMidiIn(queue, b, n); };
    inCallbacks.overrun = [&queue]() {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.overflowed = true;
    };
    inCallbacks.shutdown = [&queue](const std::string&) {
        g_systemGone = true;
        queue.wake.notify_one();
    };
    ClientOptions outOptions;
    outOptions.clientName = name + "-out";
    outOptions.outPort = "out";
    outOptions.emulator = true;
    ClientCallbacks outCallbacks;
    // Copied before inCallbacks is moved into the input client below; after the move it could be
    // empty.
    outCallbacks.shutdown = inCallbacks.shutdown;
    auto open = api == Api::Jack ? OpenJackClient : OpenAlsaClient;
    in = open(inOptions, std::move(inCallbacks), error);
    if (!in)
        return false;
    out = open(outOptions, std::move(outCallbacks), error);
    if (!out) {
        // Leaves both pointers empty on failure, so main can try ALSA with the same pair after
        // JACK has failed.
        in.reset();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ToolOptions options;
    std::string error;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!kestrel::ParseToolOptions(args, options, error)) {
        std::fprintf(stderr, "kestrel-mirage: %s\nTry kestrel-mirage --help.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kestrel::ToolUsage().c_str(), stdout);
        return 0;
    }

    // A bad image ends the tool before any port opens.
    kestrel::MirageState start;
    if (!options.image.empty() &&
        !kestrel::StateFromImage(options.image, options.sound, start, error)) {
        std::fprintf(stderr, "kestrel-mirage: %s\n", error.c_str());
        return 1;
    }

    // Has to come before the first JACK client is opened, since the JACK library looks at the
    // variable then.
    setenv("JACK_NO_START_SERVER", "1", 1); // never start a server
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    using kestrel::sys::Api;
    // Declared ahead of the clients so that it is destroyed after them: their callbacks hold a
    // reference to it.
    InputQueue queue;
    std::unique_ptr<kestrel::sys::MidiClient> in, out;
    bool jack = false;
    std::string jackError, alsaError;
    // Any tries JACK and falls back to ALSA, Jack gives up when JACK fails, and Alsa goes straight
    // to the second attempt.
    if (options.api != ToolOptions::Api::Alsa) {
        jack = OpenClients(Api::Jack, options.name, queue, in, out, &jackError);
        if (!jack && options.api == ToolOptions::Api::Jack) {
            std::fprintf(stderr, "kestrel-mirage: no JACK server is running (none is started)\n");
            return 1;
        }
    }
    if (!jack && !OpenClients(Api::Alsa, options.name, queue, in, out, &alsaError)) {
        std::fprintf(stderr, "kestrel-mirage: cannot open ALSA sequencer ports: %s\n",
                     alsaError.c_str());
        if (options.api == ToolOptions::Api::Any)
            std::fprintf(stderr, "kestrel-mirage: no JACK server runs and the ALSA sequencer "
                                 "cannot be opened; start one of them first\n");
        return 1;
    }

    MirageModel model;
    if (!options.image.empty())
        model.StartFrom(start);
    model.SetOptions(options.model);
    const bool wire = options.model.wireFactor > 0;
    const PacedOutput::Port port = jack ? PacedOutput::Port::Jack : PacedOutput::Port::Alsa;
    // With wire emulation the factor scales the cable's speed: 2 gives twice kWireBytesPerSecond.
    // Without it the software rate of the chosen port type applies.
    const double rate = wire ? MirageModel::kWireBytesPerSecond * options.model.wireFactor
                             : (jack ? PacedOutput::kJackRate : PacedOutput::kAlsaRate);
    PacedOutput paced(port, rate);
    // The sink only queues. What the model sends leaves in the loop below, once the pacer says its
    // time has come.
    model.SetSink([&paced](const uint8_t* b, size_t n) { paced.Append(b, n); });
    if (options.verbose) {
        model.SetMessageObserver([](MirageModel::Direction d, const uint8_t* b, size_t n) {
            std::printf("%s %s\n", d == MirageModel::Direction::Received ? "<-" : "->",
                        Hex(b, n).c_str());
            std::fflush(stdout);
        });
    }

    std::printf("kestrel-mirage: ready on %s: send to %s, receive from %s%s\n",
                jack ? "JACK" : "ALSA", in->InPortName().c_str(), out->OutPortName().c_str(),
                wire ? " (wire speed emulated)" : "");
    if (!options.image.empty())
        std::printf("kestrel-mirage: holding sound %d of %s\n", options.sound,
                    options.image.c_str());
    std::fflush(stdout);

    std::vector<uint8_t> input;
    uint64_t rejected = 0;
    bool overflowReported = false;
    while (!g_stop && !g_systemGone) {
        bool overflowed = false;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            // Takes the whole queue in one go, so the lock is not held while the model works and
            // the input callback is not kept waiting.
            input.insert(input.end(), queue.bytes.begin(), queue.bytes.end());
            queue.bytes.clear();
            overflowed = queue.overflowed;
        }
        if (overflowed && !overflowReported) {
            std::fprintf(stderr, "kestrel-mirage: input came faster than it could be taken; "
                                 "some was lost\n");
            overflowReported = true;
        }
        if (!input.empty()) {
            // The model may take less than it is offered. The rest stays at the front of `input`
            // and new bytes are added behind it, so the order holds.
            const size_t taken = model.Write(input.data(), input.size());
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        if (options.verbose && model.GetCounters().dumpsRejected != rejected) {
            rejected = model.GetCounters().dumpsRejected;
            std::printf("!! wave-table dump refused: its length, page count or checksum is "
                        "wrong, or it does not fit from the wavesample's start page\n");
            std::fflush(stdout);
        }
        const int pollMs = model.Poll();

        int64_t now = NowNs();
        // Sends every piece that is due. The time is read again after each write, because a write
        // can last long enough for the next piece to fall due.
        for (std::vector<uint8_t> piece = paced.Next(now); !piece.empty(); piece = paced.Next(now)) {
            std::string writeError;
            if (out->Write(piece.data(), piece.size(), [] { return g_stop != 0; }, &writeError) !=
                    kestrel::sys::MidiClient::WriteResult::Done &&
                !g_stop)
                std::fprintf(stderr, "kestrel-mirage: %s\n", writeError.c_str());
            now = NowNs();
        }

        // Sleep until the model or the pacer wants us, or input arrives.
        int64_t waitNs = 20'000'000;
        // 20 ms is the longest sleep. The signal handler does not notify the condition variable,
        // so this also bounds how long the wait can hide a stop. A negative pollMs leaves it
        // unchanged.
        if (pollMs >= 0)
            waitNs = std::min<int64_t>(waitNs, static_cast<int64_t>(pollMs) * 1'000'000);
        const int64_t pacedWait = paced.Wait(now);
        // The floor of 0.2 ms matters when a short message still lacks data bytes: Next gives
        // nothing while Wait can say 0, and the loop would otherwise spin.
        if (pacedWait >= 0)
            waitNs = std::min(waitNs, std::max<int64_t>(pacedWait, 200'000));
        // Bytes the model did not take are offered again after at most 1 ms, as no new input need
        // arrive to wake the loop.
        if (!input.empty())
            waitNs = std::min<int64_t>(waitNs, 1'000'000);
        std::unique_lock<std::mutex> lock(queue.mutex);
        // The predicate is tested before sleeping, so bytes queued since the copy above do not
        // wait for the timeout.
        queue.wake.wait_for(lock, std::chrono::nanoseconds(waitNs),
                            [&] { return !queue.bytes.empty() || g_stop || g_systemGone; });
    }

    if (g_systemGone) {
        std::fprintf(stderr, "kestrel-mirage: the JACK server has gone away\n");
        // The ports' clients cannot be closed cleanly without a server.
        std::fflush(stdout);
        // _Exit runs no destructors, so the clients are not closed, and it need not flush stdio,
        // hence the flush just before.
        std::_Exit(1);
    }
    in.reset();
    out.reset();
    std::printf("kestrel-mirage: stopped\n");
    return 0;
}
