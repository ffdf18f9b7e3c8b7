// A whole wave table (65,535 samples, a 131,078-byte dump) sent to the
// virtual Mirage and fetched back through the program's own form and
// commands, with the sampler's MIDI wire emulated at a known rate. Reports,
// for each direction, the time taken against the wire time of the bytes
// that crossed the wire (10 bits a byte at 31,250 bits/s times the factor),
// and the longest stall of the user-interface thread meanwhile, measured as
// the lateness of a 1-ms timer on a monotonic clock.
//
// The table is fetched once before it is sent, so the session's first fetch
// (which pays for whatever is done once) can be told from a later one.
//
//   bench_transfer               the wire at its own speed: about 42 s each way
//   bench_transfer --factor=N    the wire N times faster (--quick: N = 20)
//   bench_transfer --monitor     the same with the MIDI monitor open, its
//                                newest row selected so that the detail pane
//                                follows the dump as it grows

#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "emulator/MirageModel.h"
#include "emulator/MirageState.h"
#include "midi/MidiDeviceLayer.h"
#include "emulator/VirtualMirageDevice.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "ui/CMidiMonitorDock.h"
#include "ui/MidiMonitorModel.h"
#include "ui/Prompts.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The lateness of a 1-ms timer: how long the event loop did not run.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0 && now - m_last - 1000000 > m_longest) {
                m_longest = now - m_last - 1000000;
                m_at = m_last;
            }
            m_last = now;
        });
    }
    // From here on, the command's own handler included: it runs before the
    // event loop gets to the first tick.
    void Start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double StopMs() {
        m_timer.stop();
        return static_cast<double>(m_longest) / 1e6;
    }
    // When the longest stall began, in seconds from the start.
    double At() const { return static_cast<double>(m_at) / 1e9; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    qint64 m_at = 0;
};

struct Result {
    double seconds = 0;
    double wireSeconds = 0;
    double cpuSeconds = 0;
    double stallMs = 0;
    double stallAt = 0;
    uint64_t wireBytes = 0;
    std::string box;
};

// Runs one command until the message box that ends it.
Result Run(unsigned command, std::vector<std::string>& boxes, uint64_t& wireBytes,
           double bytesPerSecond) {
    CMainFrame* frame = GetKestrelApp()->GetMainFrame();
    StallMeter stalls;
    QEventLoop loop;
    const size_t before = boxes.size();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (boxes.size() > before && !frame->GetActiveView()->IsBusy())
            loop.quit();
    });
    wireBytes = 0;
    const double cpu = CpuSeconds();
    QElapsedTimer clock;
    stalls.Start();
    clock.start();
    frame->OnCommand(command);
    poll.start(1);
    loop.exec();
    Result r;
    r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    r.stallMs = stalls.StopMs();
    r.stallAt = stalls.At();
    r.cpuSeconds = CpuSeconds() - cpu;
    r.wireBytes = wireBytes;
    r.wireSeconds = static_cast<double>(wireBytes) / bytesPerSecond;
    r.box = boxes.size() > before ? boxes.back() : std::string("(none)");
    return r;
}

void Report(const char* what, const Result& r) {
    std::printf("%-28s %9llu bytes on the wire  %8.3f s  wire %8.3f s  ratio %.4f  "
                "longest stall %6.2f ms (at %.3f s)  CPU %6.3f s  (%s)\n",
                what, static_cast<unsigned long long>(r.wireBytes), r.seconds, r.wireSeconds,
                r.wireSeconds > 0 ? r.seconds / r.wireSeconds : 0.0, r.stallMs, r.stallAt,
                r.cpuSeconds, r.box.c_str());
}

} // namespace

int main(int argc, char** argv) {
    double factor = 1;
    bool monitor = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--factor=", 9) == 0)
            factor = std::atof(argv[i] + 9);
        else if (std::strcmp(argv[i], "--quick") == 0)
            factor = 20;
        else if (std::strcmp(argv[i], "--monitor") == 0)
            monitor = true;
        else {
            std::fprintf(stderr, "usage: bench_transfer [--factor=N | --quick] [--monitor]\n");
            return 2;
        }
    }
    if (!(factor > 0)) {
        std::fprintf(stderr, "bench_transfer: the factor must be above 0\n");
        return 2;
    }

    // Offscreen, with settings of its own and only the in-process devices.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    CKestrelApp app(argc, argv);
    std::vector<std::string> boxes;
    kestrel::SetMessageHandler([&boxes](const std::string& text) { boxes.push_back(text); });
    kestrel::SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    kestrel::MidiDeviceLayer::Instance().SetSystemPortsEnabled(false);
    if (!app.InitInstance({QStringLiteral("kestrel"), QStringLiteral("--no-splash")})) {
        std::fprintf(stderr, "bench_transfer: the program did not start\n");
        return 1;
    }
    CMainFrame* frame = app.GetMainFrame();
    CKestrelFormView* view = frame->GetActiveView();
    // The window on the screen and painted, as the user sees it before the
    // first command: its first paint (some 20 ms for the whole form) belongs
    // to start-up, not to the first transfer.
    while (frame->windowHandle() == nullptr || !frame->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // The sampler's wavesample 1 of the lower half spans its whole memory,
    // so the fetch brings back all 65,535 samples that were sent.
    kestrel::MirageModel& mirage = kestrel::VirtualMirageDevice::Instance()->Model();
    mirage.State().halves[0].wavesamples[0][kestrel::WsValue::StartPage] = 0;
    mirage.State().halves[0].wavesamples[0][kestrel::WsValue::EndPage] = 255;
    uint64_t wireBytes = 0;
    mirage.SetMessageObserver([&wireBytes](kestrel::MirageModel::Direction, const uint8_t*,
                                           size_t count) { wireBytes += count; });
    kestrel::MirageModel::Options options;
    options.wireFactor = factor;
    mirage.SetOptions(options);
    const double bytesPerSecond = kestrel::MirageModel::kWireBytesPerSecond * factor;

    // A whole table: 65,535 samples, never 0 (the sampler's end mark).
    const uint32_t n = 65535;
    std::unique_ptr<uint8_t[]> samples(new uint8_t[n]);
    for (uint32_t i = 0; i < n; ++i)
        samples[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
    const std::vector<uint8_t> sent(samples.get(), samples.get() + n);
    view->GetDocument()->GetWaveTable().SetSamples(std::move(samples), n, 29412);
    view->OnUpdate();

    CMidiMonitorDock* dock = frame->GetMidiMonitorDock();
    if (monitor) {
        frame->OnCommand(ID_VIEW_MIDI_MONITOR);
        // A user watching the newest message: the detail pane shows every
        // byte of it (up to its limit) again each time it grows.
        QObject::connect(dock->Model(), &MidiMonitorModel::updated, [dock] {
            const int rows = dock->Filter()->rowCount();
            if (rows > 0)
                dock->Table()->setCurrentIndex(dock->Filter()->index(rows - 1, 0));
        });
        settle.restart();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::printf("bench_transfer: wire factor %g (%.0f bytes/s)%s\n", factor, bytesPerSecond,
                monitor ? ", MIDI monitor open" : "");
    // The session's first fetch pays for whatever is done once; the one after
    // the send shows a fetch without it.
    const Result first = Run(IDC_GET_WAVE_TABLE, boxes, wireBytes, bytesPerSecond);
    Report("Get Wave Table (first)", first);
    std::unique_ptr<uint8_t[]> again(new uint8_t[n]);
    std::copy(sent.begin(), sent.end(), again.get());
    view->GetDocument()->GetWaveTable().SetSamples(std::move(again), n, 29412);
    view->OnUpdate();
    const Result send = Run(IDC_SEND_WAVE_TABLE, boxes, wireBytes, bytesPerSecond);
    Report("Send Wave Table", send);
    const Result fetch = Run(IDC_GET_WAVE_TABLE, boxes, wireBytes, bytesPerSecond);
    Report("Get Wave Table", fetch);

    const MirWaveTable& table = view->GetDocument()->GetWaveTable();
    const bool same = table.GetLength() == n && table.GetData() != nullptr &&
                      std::equal(sent.begin(), sent.end(), table.GetData());
    std::printf("the table fetched back is %s the one sent\n", same ? "exactly" : "NOT");
    if (monitor) {
        const MidiMonitorModel* model = dock->Model();
        std::printf("MIDI monitor: %d rows, %zu bytes kept, %d updates of the rows\n",
                    model->rowCount(), model->Log().ByteCount(), model->UpdateCount());
        for (int row = 0; row < model->rowCount(); ++row)
            std::printf("  %s\n", model->LineText(*model->MessageAt(row)).left(110).toUtf8().constData());
    }
    app.ExitInstance();
    return same && first.box == "Got Wave Table" && send.box == "Transfer Completed" &&
                   fetch.box == "Got Wave Table"
               ? 0
               : 1;
}
