// The time from an edit to its confirmation by the sampler's value report,
// through the session's edit queue and the MIDI layer against the virtual
// Mirage with its wire emulated: a 1-step and a 200-step edit, read back
// (the value read, the steps, the value read again), against the wire time
// of every byte that crossed both ways, and the same edits without read-back
// (until their last key has left the output) for comparison.
//
//   bench_verify               the wire at its own speed
//   bench_verify --factor=N    the wire N times faster
//   bench_verify --runs=N      each case N times (default 5); median and worst
//   bench_verify --drop=N      the sampler loses every N-th key press

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "midi/MidiDeviceLayer.h"
#include "mirage/ParameterTable.h"
#include "session/EditQueue.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace kestrel;

class Outcomes : public EditObserver {
public:
    void OnEditOutcome(const EditOutcome& o) override {
        last = o;
        ++count;
    }
    void OnEditStatus(const std::string&) override {}
    EditOutcome last;
    int count = 0;
};

struct Run {
    double seconds = 0;
    uint64_t bytes = 0; // both ways
    EditState state = EditState::Sent;
    bool arrived = false; // the sampler holds the edit's value
};

// Runs until done() or ten seconds have passed.
void Until(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(0);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    double factor = 1;
    int runs = 5;
    unsigned drop = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--factor=", 9) == 0)
            factor = std::atof(argv[i] + 9);
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--drop=", 7) == 0)
            drop = static_cast<unsigned>(std::atoi(argv[i] + 7));
        else {
            std::fprintf(stderr, "usage: bench_verify [--factor=N] [--runs=N] [--drop=N]\n");
            return 2;
        }
    }
    if (!(factor > 0) || runs < 1) {
        std::fprintf(stderr, "bench_verify: the factor must be above 0, the runs at least 1\n");
        return 2;
    }
    QCoreApplication app(argc, argv);

    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    layer.SetSystemPortsEnabled(false);
    auto device = std::make_shared<VirtualMirageDevice>();
    layer.RegisterInProcessDevice(device);
    MirageModel& mirage = device->Model();
    MirageModel::Options options;
    options.wireFactor = factor;
    options.dropEveryNthKey = drop;
    mirage.SetOptions(options);
    uint64_t bytes = 0;
    mirage.SetMessageObserver(
        [&bytes](MirageModel::Direction, const uint8_t*, size_t n) { bytes += n; });

    SamplerData data;
    Session session(data);
    Outcomes outcomes;
    EditQueue& queue = session.Edits().Queue();
    queue.SetObserver(&outcomes);
    session.Link().CreateNotifyWindows(nullptr);
    layer.GetNumInDevices();
    layer.GetNumOutDevices();
    if (!session.Link().Receiver().Open(0, MIDI_OPEN_FLAGS) ||
        !session.Link().Sender().Open(0, MIDI_OPEN_FLAGS)) {
        std::fprintf(stderr, "bench_verify: the virtual Mirage did not open\n");
        return 1;
    }
    session.Link().Receiver().Start();
    std::printf("wire factor %g (%.0f bytes/s)%s\n", factor, 3125.0 * factor,
                drop ? (", every " + std::to_string(drop) + "th key lost").c_str() : "");

    // Fine Tune (68) of lower wavesample 1: 0-255, one byte a step.
    const ParameterInfo& fine = *FindParameter(68);
    auto raw = [&]() -> uint8_t& {
        return mirage.State().halves[LowerHalf].wavesamples[0]
                                                           [static_cast<size_t>(fine.valueIndex)];
    };
    auto edit = [&](int steps, bool verify) {
        queue.SetVerify(verify);
        raw() = 20;
        EditCommand c;
        c.parameter = 68;
        c.half = 0;
        c.wavesample = 1;
        c.oldValue = 20;
        c.newValue = static_cast<uint32_t>(20 + steps);
        WriteField(fine, data.GetProgramBank(0).GetWaveSample(1), 20);
        bytes = 0;
        const int before = outcomes.count;
        QElapsedTimer clock;
        clock.start();
        session.Edits().Execute(c);
        if (verify)
            Until([&] { return outcomes.count > before && queue.Idle(); });
        else
            Until([&] {
                return queue.Idle() && session.Link().QueuedMessages() == 0 &&
                       !session.Link().Sender().IsBusy() && session.Link().OutputDrained() &&
                       (drop > 0 || raw() == c.newValue); // with keys lost it may never get there
            });
        Run r;
        r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        r.bytes = bytes;
        r.state = verify ? outcomes.last.state : EditState::Sent;
        r.arrived = raw() == c.newValue;
        return r;
    };
    // The first edit selects the wavesample; the cases after it do not.
    edit(1, true);

    const char* const names[] = {"sent", "confirmed", "corrected", "FAILED"};
    for (const bool verify : {true, false})
        for (const int steps : {1, 200}) {
            std::vector<Run> all;
            for (int i = 0; i < runs; ++i)
                all.push_back(edit(steps, verify));
            std::sort(all.begin(), all.end(),
                      [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
            const Run& median = all[all.size() / 2];
            const double wire = static_cast<double>(median.bytes) * 10.0 / 31250.0 / factor;
            int arrived = 0;
            for (const Run& r : all)
                arrived += r.arrived ? 1 : 0;
            std::printf("%-10s %3d-step edit: median %8.2f ms, worst %8.2f ms, %5llu bytes both "
                        "ways, wire %8.2f ms, %s, value on the sampler %d of %d\n",
                        verify ? "read back" : "keys only", steps, median.seconds * 1e3,
                        all.back().seconds * 1e3, static_cast<unsigned long long>(median.bytes),
                        wire * 1e3, names[static_cast<int>(median.state)], arrived,
                        static_cast<int>(all.size()));
        }

    queue.SetObserver(nullptr);
    mirage.SetMessageObserver({});
    session.Link().Sender().Close();
    session.Link().Receiver().Close();
    layer.CloseAll();
    layer.UnregisterInProcessDevice(device.get());
    return 0;
}
