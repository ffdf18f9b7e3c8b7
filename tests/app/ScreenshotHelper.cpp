// Pictures of the real window for a person to look at, not a test: run under
// a virtual X server,
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/tests/app/app_screenshots DIR
// It starts the program against the virtual Mirage, fetches the
// configuration (and shows a value's tooltip) and a wave table (with the wire slowed so that the transfer
// dialog shows its progress), zooms the waveform in on the loop, sends the
// table back, opens Play a Note and the Import Audio dialog, shows a disk
// image in the Sound Library with its send and backup questions and a backup
// under way, and a new, empty image, and the MIDI monitor, and saves a picture of
// the screen after each step into DIR. First it opens each menu of the menu
// bar in turn, to show the mnemonics and keys.

#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "app/CSoundDialogs.h"
#include "app/CSoundLibraryWnd.h"
#include "app/SoundCommands.h"
#include "app/CWaveformDock.h"
#include "midi/MidiDeviceLayer.h"
#include "emulator/VirtualMirageDevice.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "sounds/SoundFixture.h"
#include "support/EventPump.h"
#include "ui/AudioImport.h"
#include "ui/CMidiMonitorDock.h"
#include "ui/CSpinButton.h"
#include "ui/MidiMonitorModel.h"
#include "ui/CImportAudioDlg.h"
#include "ui/CPlayNoteDlg.h"
#include "ui/DialogUnits.h"
#include "ui/CWaveformPanel.h"
#include "ui/CWaveformView.h"
#include "ui/Prompts.h"

#include <sndfile.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>

#include <cstdio>
#include <functional>
#include <vector>

using kestrel::test::PumpFor;
using kestrel::test::PumpUntil;

int main(int argc, char** argv) {
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    CKestrelApp app(argc, argv);
    QStringList boxes;
    kestrel::SetMessageHandler([&boxes](const std::string& text) {
        boxes << QString::fromStdString(text);
        std::printf("message box: %s\n", text.c_str());
    });
    kestrel::SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    kestrel::MidiDeviceLayer::Instance().SetSystemPortsEnabled(false);
    if (!app.InitInstance({QStringLiteral("kestrel"), QStringLiteral("--no-splash")}))
        return 1;
    CMainFrame* frame = app.GetMainFrame();
    CKestrelFormView* view = frame->GetActiveView();
    frame->move(20, 20);
    auto shot = [&](const char* name) {
        PumpFor(300);
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        std::printf("saved %s (status \"%s\")\n", qPrintable(path),
                    qPrintable(frame->GetStatusText()));
    };
    auto idle = [&](int boxCount) {
        return PumpUntil([&] { return !view->IsBusy() && boxes.size() >= boxCount; }, 120000);
    };
    shot("01-started.png");

    // Each menu, as Alt and its letter open it.
    int menuNumber = 0;
    for (QAction* top : frame->menuBar()->actions()) {
        if (!top->menu())
            continue;
        QMenuBar* bar = frame->menuBar();
        top->menu()->popup(bar->mapToGlobal(bar->actionGeometry(top).bottomLeft()));
        const QString name = kestrel::DisplayedText(top->text()).remove(QLatin1Char(' '));
        shot(qPrintable(QStringLiteral("01-menu-%1-%2.png").arg(++menuNumber).arg(name)));
        top->menu()->hide();
        PumpFor(100);
    }

    frame->OnCommand(IDC_GET_CONFIGURATION);
    idle(1);
    shot("02-configuration.png");
    // A value control's tooltip, as hovering over it shows it.
    if (QWidget* control = view->GetDlgItem(IDC_SAMPLE_TIME_ADJUST)) {
        QToolTip::showText(control->mapToGlobal(control->rect().center()), control->toolTip(),
                           control);
        shot("02b-tooltip.png");
        QToolTip::hideText();
    }

    // The largest wavesample of the lower half, over a slowed wire.
    kestrel::MirageModel& mirage = kestrel::VirtualMirageDevice::Instance()->Model();
    kestrel::MirageModel::Options slow;
    slow.wireFactor = 2;
    mirage.SetOptions(slow);
    frame->OnCommand(IDC_WAVESAMPLE_4);
    PumpFor(100);
    frame->OnCommand(IDC_GET_WAVE_TABLE);
    PumpFor(2500);
    shot("03-fetch-in-progress.png");
    idle(2);
    shot("04-wave-table.png");
    // The waveform close up around the loop start.
    CWaveformView* wave = frame->GetWaveformDock()->Panel()->View();
    const int loopStart = wave->MarkerColumn(kestrel::WaveMarker::LoopStart);
    wave->ZoomBy(12.0, loopStart);
    shot("04b-waveform-zoomed.png");
    wave->Fit();

    frame->OnCommand(IDC_SEND_WAVE_TABLE);
    PumpFor(2500);
    shot("05-send-in-progress.png");
    idle(3);
    shot("06-sent.png");

    frame->OnCommand(ID_MIDI_PLAY_NOTE);
    shot("07-play-a-note.png");
    if (view->m_pNoteDlg)
        view->m_pNoteDlg->reject();
    PumpFor(100);
    // The Import Audio dialog for a long 24-bit stereo file.
    const QString source = dir + QStringLiteral("/import-source.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    if (SNDFILE* f = sf_open(QFile::encodeName(source).constData(), SFM_WRITE, &info)) {
        std::vector<float> silence(2 * 48000 * 4, 0.0f);
        sf_writef_float(f, silence.data(), 48000 * 4);
        sf_close(f);
    }
    kestrel::AudioImporter importer;
    std::string error;
    if (importer.Open(QFile::encodeName(source).toStdString(), error)) {
        CImportAudioDlg import(source, importer.Info(), view->m_nSampleTimeAdjust, frame);
        import.show();
        shot("08-import-audio.png");
        import.hide();
    }
    QFile::remove(source);

    // A disk image made here, in the Sound Library; then a new, empty one.
    const std::vector<uint8_t> image = kestrel::test::FixtureImageBytes();
    const QString imagePath = QDir(dir).filePath(QStringLiteral("library.img"));
    QFile imageFile(imagePath);
    if (imageFile.open(QIODevice::WriteOnly)) {
        imageFile.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
        imageFile.close();
    }
    if (CSoundLibraryWnd* library = app.GetSoundCommands().OpenImage(imagePath)) {
        library->move(60, 60);
        library->Select(1, 0, 3);
        shot("09-sound-library.png");
        {
            CRestoreDlg restore(library->GetImage(), library->GetTitle(), 1, -1, library);
            restore.show();
            shot("11-send-sound.png");
        }
        {
            CBackupDlg backup(library->GetImage(), library->GetTitle(), false, 0, library);
            backup.show();
            shot("12-back-up.png");
        }
        // A backup into the image over the slowed wire, in the middle.
        kestrel::SetModalRunner([](QDialog&) { return int(QDialog::Accepted); });
        library->GetAction(CSoundLibraryWnd::BackUpIntoSlot)->trigger();
        PumpFor(6000);
        shot("13-backup-in-progress.png");
        frame->OnCommand(ID_MIDI_INTERRUPT_RECEIVING);
        kestrel::SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
        PumpFor(200);
        library->CloseWithoutAsking();
    }
    if (CSoundLibraryWnd* empty = app.GetSoundCommands().NewImage()) {
        empty->move(60, 60);
        shot("10-new-image.png");
        empty->close();
    }
    PumpFor(100);

    // The MIDI monitor after a configuration fetch and an edit, the lower
    // program dump selected.
    mirage.SetOptions({});
    frame->OnCommand(ID_VIEW_MIDI_MONITOR);
    frame->OnCommand(IDC_GET_CONFIGURATION);
    idle(static_cast<int>(boxes.size()) + 1);
    if (auto* tune = view->GetDlgItemAs<CSpinButton>(IDC_MASTER_TUNE_SPIN))
        tune->Step(3);
    PumpFor(300);
    if (CMidiMonitorDock* monitor = frame->GetMidiMonitorDock()) {
        monitor->Table()->setCurrentIndex(monitor->Filter()->index(3, 0));
        shot("14-midi-monitor.png");
    }
    std::printf("message boxes: %s\n", qPrintable(boxes.join(QStringLiteral(" | "))));
    app.ExitInstance();
    return 0;
}
