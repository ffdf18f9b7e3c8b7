// Start-up: the time from starting a process to its main window on the
// screen, for Kestrel and for a minimal Qt Widgets window (a main window with
// a menu, a toolbar, a status bar and a label) built the same way: the same
// executable, the same platform, the same clock. Each run is a fresh process
// (start-up happens once per process); the figures are medians.
//
//   bench_startup [--runs=N] [--system-ports] [--form]
//       N runs of each (default 15), then the ratio; with --form also the
//       minimal window with Kestrel's form as its central widget (the same
//       controls, laid out the same way, nothing else of the program): what
//       the form alone costs
//   bench_startup --shot=FILE [--minimal | --form]
//       one start of Kestrel (or the minimal window, with or without the
//       form), its first frame as the
//       screen shows it saved into FILE (PNG): to compare before and after a
//       change that must not change what is seen
//
// The platform is offscreen unless QT_QPA_PLATFORM says otherwise (under
// Xvfb, QT_QPA_PLATFORM=xcb measures a real window system). Settings live in
// a private folder, and only the in-process MIDI devices are listed, as on a
// machine without MIDI; with --system-ports Kestrel looks for the system's
// ports as the program does (ALSA's sequencer, a JACK server; none is
// started), so the cost of looking is in its figure. Run that one with a
// private /dev/shm, away from other JACK servers.
//
// Where the time goes: KESTREL_STARTUP_TRACE=1 bench_startup --child=kestrel
// prints each step's times since main() to stderr.

#include "app/CKestrelApp.h"
#include "app/CMainFrame.h"
#include "midi/MidiDeviceLayer.h"
#include "ui/DialogUnits.h"
#include "ui/StartupTrace.h"
#include "ui_KestrelForm.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits until the window is on the screen, then writes the time to stdout;
// with KESTREL_BENCH_SHOT set, saves what the screen shows of it there.
int ReportWhenShown(QWidget* window) {
    while (window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    kestrel::StartupMark("exposed");
    QCoreApplication::processEvents(); // the first paint
    kestrel::StartupMark("painted");
    std::printf("%.9f\n", Now());
    std::fflush(stdout);
    const QString shot = qEnvironmentVariable("KESTREL_BENCH_SHOT");
    if (!shot.isEmpty()) {
        const QPixmap picture = window->screen()->grabWindow(window->winId());
        if (picture.isNull() || !picture.save(shot, "PNG"))
            return 1;
    }
    return 0;
}

int RunMinimal(int argc, char** argv, bool withForm) {
    QApplication app(argc, argv);
    kestrel::StartupMark("application");
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("E&xit"));
    window.addToolBar(QStringLiteral("Toolbar"))->addAction(QStringLiteral("New"));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    if (withForm) {
        // As the form view builds and lays out its form, and sizes the window
        // to it within the screen.
        auto* view = new QScrollArea;
        view->setFrameShape(QFrame::NoFrame);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* form = new QWidget;
        Ui::KestrelForm ui;
        ui.setupUi(form);
        view->setWidget(form);
        kestrel::ApplyDialogLayout(
            form, kestrel::FitBaseUnits(form, kestrel::BaseUnitsFor(form->font())));
        form->setFixedSize(form->size());
        window.setCentralWidget(view);
        window.layout()->activate();
        window.resize((window.size() + form->size() - view->size())
                          .boundedTo(window.screen()->availableGeometry().size()));
    } else {
        window.setCentralWidget(new QLabel(QStringLiteral("A minimal window")));
    }
    kestrel::StartupMark("built");
    window.show();
    kestrel::StartupMark("shown");
    return ReportWhenShown(&window);
}

int RunKestrel(int argc, char** argv, bool systemPorts) {
    // As main.cpp starts the program, with its default command line.
    kestrel::MidiDeviceLayer::Instance().SetSystemPortsEnabled(systemPorts);
    CKestrelApp app(argc, argv);
    if (!app.InitInstance({QStringLiteral("kestrel")}))
        return 1;
    const int status = ReportWhenShown(app.GetMainFrame());
    app.ExitInstance();
    return status;
}

struct Timing {
    double wall = -1; // seconds from the fork to the child's window
    double cpu = 0;   // the child's processor time, start to exit (less hurt by a busy machine)
};

// Starts this executable as `child` and times it; wall is negative when it failed.
Timing TimeChild(const char* self, const char* child) {
    int out[2];
    Timing timing;
    if (pipe(out) != 0)
        return timing;
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self, self, child, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        return timing;
    timing.wall = std::atof(text.c_str()) - start;
    timing.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return timing;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kestrel::StartupMark("main");
    if (argc == 2 && std::strcmp(argv[1], "--child=minimal") == 0)
        return RunMinimal(argc, argv, false);
    if (argc == 2 && std::strcmp(argv[1], "--child=form") == 0)
        return RunMinimal(argc, argv, true);
    if (argc == 2 && std::strcmp(argv[1], "--child=kestrel") == 0)
        return RunKestrel(argc, argv, false);
    if (argc == 2 && std::strcmp(argv[1], "--child=kestrel-system-ports") == 0)
        return RunKestrel(argc, argv, true);

    int runs = 15;
    const char* kestrelChild = "--child=kestrel";
    const char* shot = nullptr;
    bool minimalShot = false;
    bool form = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--shot=", 7) == 0 && argv[i][7] != '\0') {
            shot = argv[i] + 7;
        } else if (std::strcmp(argv[i], "--minimal") == 0) {
            minimalShot = true;
        } else if (std::strcmp(argv[i], "--form") == 0) {
            form = true;
        } else if (std::strncmp(argv[i], "--runs=", 7) == 0 && std::atoi(argv[i] + 7) > 0) {
            runs = std::atoi(argv[i] + 7);
        } else if (std::strcmp(argv[i], "--system-ports") == 0) {
            kestrelChild = "--child=kestrel-system-ports";
        } else {
            std::fprintf(stderr, "usage: bench_startup [--runs=N] [--system-ports] [--form]\n"
                                 "       bench_startup --shot=FILE [--minimal | --form]\n");
            return 2;
        }
    }
    // Every child gets the same fresh settings folder and runtime folder.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    qputenv("JACK_NO_START_SERVER", "1");
    if (shot != nullptr) {
        qputenv("KESTREL_BENCH_SHOT", shot);
        const Timing t = TimeChild(argv[0], minimalShot ? "--child=minimal"
                                            : form      ? "--child=form"
                                                        : kestrelChild);
        if (t.wall < 0) {
            std::fprintf(stderr, "bench_startup: no picture taken\n");
            return 1;
        }
        std::printf("%s: first frame after %.1f ms\n", shot, t.wall * 1e3);
        return 0;
    }

    std::vector<double> minimalWall, kestrelWall, minimalCpu, kestrelCpu, formWall, formCpu;
    // One of each first, so both start from warm file caches.
    TimeChild(argv[0], "--child=minimal");
    TimeChild(argv[0], kestrelChild);
    for (int i = 0; i < runs; ++i) {
        const Timing m = TimeChild(argv[0], "--child=minimal");
        const Timing k = TimeChild(argv[0], kestrelChild);
        if (m.wall < 0 || k.wall < 0) {
            std::fprintf(stderr, "bench_startup: a child failed\n");
            return 1;
        }
        if (form) {
            const Timing f = TimeChild(argv[0], "--child=form");
            if (f.wall < 0) {
                std::fprintf(stderr, "bench_startup: a child failed\n");
                return 1;
            }
            formWall.push_back(f.wall);
            formCpu.push_back(f.cpu);
        }
        minimalWall.push_back(m.wall);
        kestrelWall.push_back(k.wall);
        minimalCpu.push_back(m.cpu);
        kestrelCpu.push_back(k.cpu);
    }
    const double mw = Median(minimalWall), kw = Median(kestrelWall);
    const double mc = Median(minimalCpu), kc = Median(kestrelCpu);
    std::printf("bench_startup (%s%s, %d runs each, medians)\n",
                qgetenv("QT_QPA_PLATFORM").constData(),
                std::strcmp(kestrelChild, "--child=kestrel") == 0 ? "" : ", system ports", runs);
    std::printf("                             to the window   processor time\n");
    std::printf("  minimal Qt Widgets window  %8.1f ms     %8.1f ms\n", mw * 1e3, mc * 1e3);
    if (form)
        std::printf("  the same with Kestrel's form %6.1f ms     %8.1f ms     (ratio %.2f)\n",
                    Median(formWall) * 1e3, Median(formCpu) * 1e3, Median(formWall) / mw);
    std::printf("  Kestrel main window        %8.1f ms     %8.1f ms\n", kw * 1e3, kc * 1e3);
    std::printf("  ratio                      %8.2f        %8.2f     (target at most 1.30)\n",
                kw / mw, kc / mc);
    return 0;
}
