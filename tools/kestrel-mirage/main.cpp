// kestrel-mirage: the virtual Mirage on a MIDI port pair, for trying Kestrel
// and other programs without a sampler, and for end-to-end tests.

#include "ImageStart.h"
#include "PacedOutput.h"
#include "ToolOptions.h"

#include "emulator/MirageModel.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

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

// Both flags are set outside the main loop's normal flow, one by a signal handler and one by
// JACK's shutdown callback. The setters do nothing more; the loop sees the flags on its next pass
// and does the closing down itself.
volatile std::sig_atomic_t g_stop = 0;
std::atomic<bool> g_jackGone{false};

void OnSignal(int) { g_stop = 1; }

// The steady clock does not jump when the system time is changed, so pacing and waits stay even.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes from the input callback (a JACK or ALSA thread) to the main loop.
struct InputQueue {
    // 8,388,608 bytes may wait. A message that would pass the limit is dropped whole, so the queue
    // never holds part of one, and overflowed then stays set.
    static constexpr size_t kLimit = 8u << 20;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<uint8_t> bytes;
    bool overflowed = false;
};

void OnMidiIn(double, std::vector<unsigned char>* message, void* user) {
    auto* q = static_cast<InputQueue*>(user);
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (q->bytes.size() + message->size() <= InputQueue::kLimit)
            q->bytes.insert(q->bytes.end(), message->begin(), message->end());
        else
            q->overflowed = true;
    }
    // Notified after the lock is released, so the woken loop does not run straight into a held
    // mutex.
    q->wake.notify_one();
}

void OnRtMidiError(RtMidiError::Type type, const std::string& text, void*) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING)
        return;
    std::fprintf(stderr, "kestrel-mirage: %s\n", text.c_str());
}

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
    // Up to 48 bytes are printed in full. Of 100 bytes, 0 to 23 and 92 to 99 are shown; head and
    // tail cannot overlap, since 24 + 8 is less than 48.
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

void SilentJack(const char*) {}
void LoudJack(const char* text) { std::fprintf(stderr, "kestrel-mirage: JACK: %s\n", text); }
void OnJackShutdown(jack_status_t, const char*, void*) { g_jackGone = true; }

// A client of our own, without ports: tells whether a server runs before
// RtMidi is asked (which would only print a warning), and hears when it
// goes away.
jack_client_t* OpenJackWatch(const std::string& name) {
    // Finding no server is a normal result here, so JACK's messages are muted for the attempt.
    // Error output is turned on again before either return; info output stays off.
    jack_set_error_function(SilentJack);
    jack_set_info_function(SilentJack);
    jack_status_t status;
    jack_client_t* c = jack_client_open((name + "-watch").c_str(), JackNoStartServer, &status);
    jack_set_error_function(LoudJack);
    if (c == nullptr)
        return nullptr;
    // The shutdown callback has to be registered before the client is activated.
    jack_on_info_shutdown(c, OnJackShutdown, nullptr);
    if (jack_activate(c) != 0) {
        jack_client_close(c);
        return nullptr;
    }
    return c;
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

    // JackNoStartServer covers only the watch client. The variable also covers the clients RtMidi
    // opens later, so it must be set before them.
    setenv("JACK_NO_START_SERVER", "1", 1); // never start a server
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    jack_client_t* watch = nullptr;
    if (options.api != ToolOptions::Api::Alsa) {
        watch = OpenJackWatch(options.name);
        if (watch == nullptr && options.api == ToolOptions::Api::Jack) {
            std::fprintf(stderr, "kestrel-mirage: no JACK server is running (none is started)\n");
            return 1;
        }
    }
    // With no API chosen, a missing server just leads to ALSA. The watch client stays open for the
    // whole run, to report the server's end.
    const bool jack = watch != nullptr;
    const RtMidi::Api api = jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;

    // Declared before the ports, so it is destroyed after them: the input callback holds a pointer
    // to it.
    InputQueue queue;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    try {
        in = std::make_unique<RtMidiIn>(api, options.name + "-in", 1024);
        in->setErrorCallback(OnRtMidiError, nullptr);
        in->ignoreTypes(false, true, true); // system exclusive in; timing and sensing out
        in->setCallback(OnMidiIn, &queue);  // before the port opens; never polled
        in->openVirtualPort("in");
        out = std::make_unique<RtMidiOut>(api, options.name + "-out");
        out->setErrorCallback(OnRtMidiError, nullptr);
        out->openVirtualPort("out");
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "kestrel-mirage: cannot open %s ports: %s\n",
                     jack ? "JACK" : "ALSA sequencer", e.getMessage().c_str());
        if (options.api == ToolOptions::Api::Any)
            std::fprintf(stderr, "kestrel-mirage: no JACK server runs and the ALSA sequencer "
                                 "cannot be opened; start one of them first\n");
        if (watch)
            jack_client_close(watch);
        return 1;
    }

    MirageModel model;
    if (!options.image.empty())
        model.StartFrom(start);
    model.SetOptions(options.model);
    const bool wire = options.model.wireFactor > 0;
    const PacedOutput::Port port = jack ? PacedOutput::Port::Jack : PacedOutput::Port::Alsa;
    // With the 3,125 bytes/s named in the help text, a factor of 2 gives 6,250. Without a factor
    // the rate is the one for the port's kind.
    const double rate = wire ? MirageModel::kWireBytesPerSecond * options.model.wireFactor
                             : (jack ? PacedOutput::kJackRate : PacedOutput::kAlsaRate);
    PacedOutput paced(port, rate);
    // The sink only queues bytes. The loop below sends them when the pacer allows, so paced must
    // outlive the model's use of it.
    model.SetSink([&paced](const uint8_t* b, size_t n) { paced.Append(b, n); });
    if (options.verbose) {
        model.SetMessageObserver([](MirageModel::Direction d, const uint8_t* b, size_t n) {
            std::printf("%s %s\n", d == MirageModel::Direction::Received ? "<-" : "->",
                        Hex(b, n).c_str());
            std::fflush(stdout);
        });
    }

    std::printf("kestrel-mirage: ready on %s: send to %s-in:in, receive from %s-out:out%s\n",
                jack ? "JACK" : "ALSA", options.name.c_str(), options.name.c_str(),
                wire ? " (wire speed emulated)" : "");
    if (!options.image.empty())
        std::printf("kestrel-mirage: holding sound %d of %s\n", options.sound,
                    options.image.c_str());
    std::fflush(stdout);

    std::vector<uint8_t> input;
    uint64_t rejected = 0;
    bool overflowReported = false;
    while (!g_stop && !g_jackGone) {
        bool overflowed = false;
        {
            // The lock covers only the copy, so the MIDI thread is not held up while the model
            // works through the bytes.
            std::lock_guard<std::mutex> lock(queue.mutex);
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
            const size_t taken = model.Write(input.data(), input.size());
            // Write may take fewer bytes than offered. The rest stays at the front and newer input
            // is added behind it, which keeps the stream in order.
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        if (options.verbose && model.GetCounters().dumpsRejected != rejected) {
            rejected = model.GetCounters().dumpsRejected;
            std::printf("!! wave-table dump refused: its length, page count or checksum is "
                        "wrong, or it does not fit from the wavesample's start page\n");
            std::fflush(stdout);
        }
        // Runs after Write and before the sending loop, so bytes either call has queued can go out
        // in this same pass.
        const int pollMs = model.Poll();

        int64_t now = NowNs();
        // Ends at the first empty piece: nothing waits, its time has not come, or a short message
        // still lacks data bytes. The clock is read again after each send, because sending takes
        // time itself.
        for (std::vector<uint8_t> piece = paced.Next(now); !piece.empty(); piece = paced.Next(now)) {
            try {
                out->sendMessage(piece.data(), piece.size());
            } catch (const RtMidiError& e) {
                std::fprintf(stderr, "kestrel-mirage: %s\n", e.getMessage().c_str());
            }
            now = NowNs();
        }

        // Sleep until the model or the pacer wants us, or input arrives.
        int64_t waitNs = 20'000'000;
        // The shortest wait wins. With pollMs 5 and 50,000 ns from the pacer, the 20 ms start
        // drops to 5 ms and then to the 0.2 ms floor. The floor stops the loop from spinning when
        // Wait returns 0 for an incomplete message. The 20 ms cap matters too: neither stop flag
        // wakes the loop, so it bounds how long they go unseen.
        if (pollMs >= 0)
            waitNs = std::min<int64_t>(waitNs, static_cast<int64_t>(pollMs) * 1'000'000);
        const int64_t pacedWait = paced.Wait(now);
        if (pacedWait >= 0)
            waitNs = std::min(waitNs, std::max<int64_t>(pacedWait, 200'000));
        // Bytes the model did not take raise no new notification, so they are offered again after
        // at most 1 ms.
        if (!input.empty())
            waitNs = std::min<int64_t>(waitNs, 1'000'000);
        std::unique_lock<std::mutex> lock(queue.mutex);
        // The condition is tested under the lock before sleeping, so input that arrived since the
        // copy above is handled without a wait.
        queue.wake.wait_for(lock, std::chrono::nanoseconds(waitNs),
                            [&] { return !queue.bytes.empty() || g_stop; });
    }

    if (g_jackGone) {
        std::fprintf(stderr, "kestrel-mirage: the JACK server has gone away\n");
        // The ports' clients cannot be closed cleanly without a server.
        std::fflush(stdout);
        // Skips the destructors, which would try to close those clients, and may skip flushing
        // too, hence the explicit flush before it.
        std::_Exit(1);
    }
    try {
        // The callback is cancelled first, so no input is delivered while the ports close.
        in->cancelCallback();
        in->closePort();
        out->closePort();
    } catch (const RtMidiError&) {
    }
    in.reset();
    out.reset();
    if (watch)
        jack_client_close(watch);
    std::printf("kestrel-mirage: stopped\n");
    return 0;
}
