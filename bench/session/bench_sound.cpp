// A whole sound backed up from the virtual Mirage and restored into it,
// through the session's jobs and the MIDI layer, with the sampler's wire
// emulated at a known rate. Reports, for each job, the time taken against
// the wire time of every byte it moved both ways (10 bits a byte at 31,250
// bits/s times the factor): the selection keys, the requests and the
// turnarounds between the steps are all in the time taken.
//
//   bench_sound               the wire at its own speed: about 85 s a job
//   bench_sound --factor=N    the wire N times faster (--quick: N = 20)
//   bench_sound --verify      the restore also reads the wave memory back

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "midi/MidiDeviceLayer.h"
#include "mirage/KeySequences.h"
#include "session/Session.h"
#include "session/SoundJobs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace kestrel;

class Observer : public JobObserver {
public:
    void OnStatus(const std::string&) override {}
    void OnProgress(uint64_t, uint64_t) override {}
    void OnProgressEnd() override {}
    void OnMessage(const std::string&) override {}
    void OnFinished(const Job&, const Error& e) override {
        finished = true;
        error = e;
    }
    bool finished = false;
    Error error;
};

// Runs the job to its end; seconds taken, or -1 when it failed.
double Time(Session& session, Observer& observer, std::shared_ptr<Job> job) {
    observer = Observer();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (observer.finished)
            loop.quit();
    });
    poll.start(1);
    QElapsedTimer clock;
    clock.start();
    session.Jobs().Start(std::move(job));
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (observer.error) {
        std::fprintf(stderr, "bench_sound: %s\n", observer.error.Text().c_str());
        return -1;
    }
    return seconds;
}

void Report(const char* what, double seconds, uint64_t bytes, double factor) {
    const double wire = static_cast<double>(bytes) * 10.0 / 31250.0 / factor;
    std::printf("%-28s %9llu bytes  %8.3f s  wire %8.3f s  ratio %.4f\n", what,
                static_cast<unsigned long long>(bytes), seconds, wire, seconds / wire);
}

} // namespace

int main(int argc, char** argv) {
    double factor = 1;
    bool verify = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--factor=", 9) == 0)
            factor = std::atof(argv[i] + 9);
        else if (std::strcmp(argv[i], "--quick") == 0)
            factor = 20;
        else if (std::strcmp(argv[i], "--verify") == 0)
            verify = true;
        else {
            std::fprintf(stderr, "usage: bench_sound [--factor=N | --quick] [--verify]\n");
            return 2;
        }
    }
    if (!(factor > 0)) {
        std::fprintf(stderr, "bench_sound: the factor must be above 0\n");
        return 2;
    }
    QCoreApplication app(argc, argv);

    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    layer.SetSystemPortsEnabled(false);
    auto device = std::make_shared<VirtualMirageDevice>();
    layer.RegisterInProcessDevice(device);
    MirageModel::Options wire;
    wire.wireFactor = factor;
    device->Model().SetOptions(wire);
    // Built-in sounds: eight wavesamples a half over all 256 pages, loops on
    // in most, so every byte of both halves' wave memory travels.
    device->Model().StartFrom(MirageState::Initial());

    SamplerData data;
    Session session(data);
    Observer observer;
    session.Jobs().SetObserver(&observer);
    session.Link().CreateNotifyWindows(nullptr);
    layer.GetNumInDevices();
    layer.GetNumOutDevices();
    if (!session.Link().Receiver().Open(0, MIDI_OPEN_FLAGS) ||
        !session.Link().Sender().Open(0, MIDI_OPEN_FLAGS)) {
        std::fprintf(stderr, "bench_sound: the virtual Mirage did not open\n");
        return 1;
    }
    session.Link().Receiver().Start();

    // The key message that returns the panel to parameter 21 at the end of
    // each job crosses the wire too, after the last counted step.
    const uint64_t closing = static_cast<uint64_t>(ParameterReturnSequence().GetLength());
    std::printf("wire factor %g (%.0f bytes/s)\n", factor, 3125.0 * factor);

    std::optional<Sound> sound;
    auto backup = std::make_shared<SoundBackupJob>([&](const BackupResult& r, std::string&) {
        sound = r.sound;
        return Error();
    });
    const double backupSeconds = Time(session, observer, backup);
    if (backupSeconds < 0 || !sound)
        return 1;
    Report("backup (both halves)", backupSeconds, backup->Bytes().Total() + closing, factor);

    device->Model().StartFrom(MirageState::Initial());
    RestoreArgs args;
    args.sound = *sound;
    args.verify = verify;
    auto restore = std::make_shared<SoundRestoreJob>(args);
    const double restoreSeconds = Time(session, observer, restore);
    if (restoreSeconds < 0)
        return 1;
    Report(verify ? "restore (both, verified)" : "restore (both halves)", restoreSeconds,
           restore->Bytes().Total() + closing, factor);

    session.Jobs().SetObserver(nullptr);
    session.Link().Sender().Close();
    session.Link().Receiver().Close();
    layer.CloseAll();
    layer.UnregisterInProcessDevice(device.get());
    return 0;
}
