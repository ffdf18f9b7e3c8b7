// The waveform dock in the real window against the virtual Mirage: it shows
// the document's wave table and the selected wavesample's markers and
// follows the form through fetches, selections and typing; a dragged
// marker reaches the sampler as the same key messages as typing its value;
// Play hears the table (with the form's loop) or, without an audio device,
// is disabled and says why; Import Audio makes any audio file the wave
// table as its dialog said, refuses a file libsndfile cannot read with
// libsndfile's reason, and leaves the source file alone; files dropped on
// the window open or import; Export Audio writes 16-bit WAV.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CAudioFileCommands.h"
#include "app/CFormMarkerSource.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "app/CWaveformDock.h"
#include "mirage/MirConfigParams.h"
#include "mirage/ParameterTable.h"
#include "res/resource.h"
#include "session/EditCommand.h"
#include "support/TestAudioOutput.h"
#include "ui/CAuditionPlayer.h"
#include "ui/CExportAudioDlg.h"
#include "ui/CImportAudioDlg.h"
#include "ui/CWaveformPanel.h"
#include "ui/CWaveformView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QUrl>

#include <sndfile.h>

#include <cmath>

using namespace kestrel::test;
using kestrel::WaveMarker;

namespace {

CWaveformDock* Dock() {
    return Frame()->GetWaveformDock();
}

CWaveformView* WaveView() {
    return Dock()->Panel()->View();
}

QLineEdit* Edit(int id) {
    return View()->GetDlgItemAs<QLineEdit>(id);
}

// The sampler's own value of a parameter where its front panel points.
uint8_t& SamplerValue(int parameter) {
    const kestrel::FrontPanel& panel = VirtualMirage().Panel();
    return MirageValue(parameter, panel.half, panel.program, panel.wavesample);
}

// The document, the form and the sampler agree on a value of the selected
// wavesample, as after a fetch: the document's block holds it, its change
// notice has the form show it, the sampler has it.
void Agree(int id, int value) {
    CKestrelFormView* view = View();
    const kestrel::RemoteControl* c = view->FindRemoteControl(id);
    QVERIFY(c != nullptr && c->value != nullptr && c->info != nullptr);
    QCOMPARE(c->info->scope, kestrel::ParamScope::Wavesample);
    CKestrelDoc* doc = view->GetDocument();
    const int half = view->GetSelectedBank();
    const int wavesample = view->GetSelectedWavesample();
    kestrel::WriteField(*c->info, doc->GetProgramBank(half).GetWaveSample(wavesample),
                        static_cast<uint32_t>(value));
    doc->NotifyChanged(kestrel::ChangeNotice::OfParameter(*c->info, half,
                                                          view->GetSelectedProgram(), wavesample));
    QCOMPARE(*c->value, value);
    SamplerValue(c->parameter) = static_cast<uint8_t>(value);
}

// An 8-bit mono WAV file of `pages` pages, opened as the document.
std::vector<uint8_t> OpenTable(int pages, uint32_t rate = 29412) {
    const QString path = ScratchPath(QStringLiteral("table%1.wav").arg(pages));
    std::vector<uint8_t> samples = Pattern(static_cast<size_t>(pages) * 256, 5);
    WriteWav(path, samples, rate);
    if (App().OpenDocumentFile(path) == nullptr)
        return {};
    return samples;
}

// A 1 kHz sine written by libsndfile.
void WriteSine(const QString& path, int format, int rate, int channels, int frames, double peak) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY2(f != nullptr, sf_strerror(nullptr));
    std::vector<double> frame(static_cast<size_t>(channels));
    for (int i = 0; i < frames; ++i) {
        std::fill(frame.begin(), frame.end(), peak * std::sin(2 * 3.14159265358979 * 1000.0 * i / rate));
        sf_writef_double(f, frame.data(), 1);
    }
    sf_close(f);
}

// A drag of files over a widget and its drop, as the window system delivers them.
bool DropOn(QWidget* target, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(path);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    PumpFor(20);
    return drop.isAccepted();
}

// Drags a marker of the waveform view by some pixels, as the mouse does.
void DragMarker(WaveMarker marker, int dx) {
    CWaveformView* view = WaveView();
    const int x = view->MarkerColumn(marker);
    QVERIFY2(x >= 0, "the marker is not shown");
    const bool loop = marker == WaveMarker::LoopStart || marker == WaveMarker::LoopEnd;
    const int y = loop ? view->WaveRect().bottom() - 20 : view->WaveRect().top() + 20;
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseMove(view, QPoint(x + dx / 2, y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(x + dx, y));
    PumpFor(10);
}

} // namespace

class WaveformTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }

    void theDockStandsUnderTheWholeFormAndTheViewMenuHidesIt() {
        CWaveformDock* dock = Dock();
        QVERIFY(dock);
        QCOMPARE(Frame()->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        QVERIFY(dock->isVisible());
        // The frame still shows the whole form.
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        QCOMPARE(View()->size(), View()->GetForm()->size());
        QVERIFY(!View()->horizontalScrollBar()->isVisible());
        QVERIFY(!View()->verticalScrollBar()->isVisible());
        QVERIFY(WaveView()->height() >= WaveView()->minimumSizeHint().height());
        Frame()->OnCommand(ID_VIEW_WAVEFORM);
        QVERIFY(!dock->isVisible());
        Frame()->OnCommand(ID_VIEW_WAVEFORM);
        QVERIFY(dock->isVisible());
        // Export waits for a table.
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_EXPORT_AUDIO)->isEnabled());
        OpenTable(4);
        QVERIFY(Frame()->FindMenuAction(ID_FILE_EXPORT_AUDIO)->isEnabled());
    }

    void markersFollowTheFormThroughFetchSelectionAndTyping() {
        CKestrelFormView* view = View();
        FetchConfiguration();
        Frame()->OnCommand(kWavesampleButtons[3]);
        PumpFor(20);
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        // The fetched pages, from the wavesample's start page on.
        const std::vector<uint8_t> table = TableSamples();
        QVERIFY(table.size() > 1000);
        QCOMPARE(WaveView()->Peaks().Samples(), table);
        kestrel::WavesampleMarkers m = WaveView()->Markers();
        QCOMPARE(m.tablePage, view->m_nWavesampleStart);
        QCOMPARE(m.startPage, view->m_nWavesampleStart);
        QCOMPARE(m.endPage, view->m_nWavesampleEnd);
        QCOMPARE(m.loopStartPage, view->m_nLoopStart);
        QCOMPARE(m.loopEndPage, view->m_nLoopEnd);
        QCOMPARE(m.loopEndFine, view->m_nLoopEndFine);
        QCOMPARE(m.loopOn, view->m_bLoop != 0);
        QCOMPARE(WaveView()->MarkerColumn(WaveMarker::Start), 0);
        QCOMPARE(WaveView()->MarkerColumn(WaveMarker::End), WaveView()->width() - 1);

        // Typing a value moves its marker.
        const int tablePage = m.tablePage;
        Edit(IDC_LOOP_START)->setText(QString::number(tablePage + 3));
        PumpFor(10);
        QCOMPARE(WaveView()->Markers().loopStartPage, tablePage + 3);
        QCOMPARE(WaveView()->MarkerColumn(WaveMarker::LoopStart),
                 static_cast<int>(std::floor(WaveView()->XOfPosition(3 * 256))));
        // The loop switch turns the shading on and off.
        const bool loop = m.loopOn;
        qobject_cast<QAbstractButton*>(view->GetDlgItem(IDC_LOOP_SWITCH))->click();
        PumpFor(10);
        QCOMPARE(WaveView()->Markers().loopOn, !loop);

        // Another wavesample: its markers, on the same table.
        Frame()->OnCommand(kWavesampleButtons[1]);
        PumpFor(20);
        m = WaveView()->Markers();
        QCOMPARE(m.startPage, view->m_nWavesampleStart);
        QCOMPARE(m.endPage, view->m_nWavesampleEnd);
        QVERIFY(m.startPage != tablePage);
        QCOMPARE(m.tablePage, tablePage);
        QCOMPARE(WaveView()->Peaks().Samples(), table);
    }

    // The markers follow the document's change notices, whoever makes the
    // change: an edit command from outside the form moves the selected
    // wavesample's marker, one for another wavesample does not; the table
    // is taken again when a file replaced it, not when one was refused.
    void markersFollowTheDocumentsChangeNotices() {
        CKestrelFormView* view = View();
        QVERIFY(!OpenTable(16).empty());
        Agree(IDC_LOOP_START, 3);
        QSignalSpy tables(Dock()->Markers(), &CFormMarkerSource::waveTableChanged);

        kestrel::EditCommand edit;
        edit.parameter = 62;
        edit.half = view->GetSelectedBank();
        edit.wavesample = view->GetSelectedWavesample();
        edit.oldValue = 3;
        edit.newValue = 9;
        QVERIFY(!view->GetSession().Edits().Execute(edit));
        QCOMPARE(view->m_nLoopStart, 9);
        QCOMPARE(WaveView()->Markers().loopStartPage, 9);

        edit.wavesample = edit.wavesample % 8 + 1;
        edit.oldValue = 9;
        edit.newValue = 1;
        QVERIFY(!view->GetSession().Edits().Execute(edit));
        QCOMPARE(WaveView()->Markers().loopStartPage, 9);
        QCOMPARE(tables.count(), 0);

        // A file that is no WAV file leaves the table, and the view, alone.
        const QString junk = ScratchPath(QStringLiteral("notes.wav"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a sound");
        file.close();
        {
            MessageRecorder messages;
            App().OpenDocumentFile(junk);
            QVERIFY(!messages.Texts().isEmpty());
        }
        QCOMPARE(tables.count(), 0);
        QCOMPARE(WaveView()->SampleCount(), 4096u);
        OpenTable(2);
        QCOMPARE(tables.count(), 1);
        QCOMPARE(WaveView()->SampleCount(), 512u);
    }

    void aDraggedMarkerSendsTheKeysThatTypingItsValueSends() {
        CKestrelFormView* view = View();
        QVERIFY(!OpenTable(16).empty());
        QCOMPARE(WaveView()->SampleCount(), 4096u);
        Agree(IDC_WAVESAMPLE_START, 0);
        Agree(IDC_WAVESAMPLE_END, 15);
        Agree(IDC_LOOP_END, 12);
        Agree(IDC_LOOP_END_FINE, 255);
        Agree(IDC_LOOP_START, 3);
        QCOMPARE(WaveView()->Markers().loopStartPage, 3);
        const double pagePixels = 256 / WaveView()->SamplesPerPixel();

        // Loop start, four pages on: 3 -> 7.
        MirageWire wire;
        DragMarker(WaveMarker::LoopStart, static_cast<int>(std::lround(4 * pagePixels)));
        const std::vector<Bytes> dragged = wire.Received();
        QCOMPARE(view->m_nLoopStart, 7);
        QCOMPARE(Edit(IDC_LOOP_START)->text(), QStringLiteral("7"));
        QCOMPARE(int(SamplerValue(62)), 7);
        // The first edit of the wavesample selects it on the sampler.
        QCOMPARE(ToHex(dragged),
                 ToHex(std::vector<Bytes>{BlockKeys(view->GetSelectedBank() == 1,
                                                    view->GetSelectedWavesample())} +
                       EditKeys(62, 3, 7)));
        QCOMPARE(WaveView()->Markers().loopStartPage, 7);

        // The same change typed: the same messages.
        Agree(IDC_LOOP_START, 3);
        wire.Clear();
        QLineEdit* edit = Edit(IDC_LOOP_START);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("7"));
        // The same keys, without the selection the sampler already has.
        QCOMPARE(ToHex(wire.Received()), ToHex(EditKeys(62, 3, 7)));
        QCOMPARE(view->m_nLoopStart, 7);

        // The loop end goes to the sample: its page, then its fine value.
        wire.Clear();
        qint64 position = -1;
        const QMetaObject::Connection spy = connect(
            WaveView(), &CWaveformView::markerDropped,
            [&position](WaveMarker, qint64 p) { position = p; });
        const kestrel::WavesampleMarkers before = WaveView()->Markers();
        DragMarker(WaveMarker::LoopEnd, static_cast<int>(std::lround(1.5 * pagePixels)));
        disconnect(spy);
        QVERIFY(position > 0);
        const auto values = kestrel::MarkerValuesAt(before, WaveMarker::LoopEnd, position);
        QCOMPARE(values.size(), size_t(2));
        const int page = values[0].second;
        const int fine = values[1].second;
        QVERIFY(page == 13 || page == 14);
        QCOMPARE(view->m_nLoopEnd, page);
        QCOMPARE(view->m_nLoopEndFine, fine);
        QCOMPARE(int(SamplerValue(63)), page);
        QCOMPARE(int(SamplerValue(64)), fine);
        QCOMPARE(ToHex(wire.Received()), ToHex(EditKeys(63, 12, page) + EditKeys(64, 255, fine)));

        // A press on a marker that does not move sends nothing.
        wire.Clear();
        DragMarker(WaveMarker::End, 0);
        QVERIFY(wire.Received().empty());
    }

    void playIsDisabledAndSaysWhyWithoutAnAudioDevice() {
        QAbstractButton* play = Dock()->Panel()->PlayButton();
        OpenTable(4);
        if (QMediaDevices::audioOutputs().isEmpty()) {
            // This machine: the system's output, and none there. No box comes
            // (one would fail the test), the space bar does nothing.
            QVERIFY(!play->isEnabled());
            QVERIFY(play->toolTip().contains(QStringLiteral("No audio output device")));
            QApplication::setActiveWindow(Frame());
            WaveView()->setFocus();
            QTest::keyClick(WaveView(), Qt::Key_Space);
            QVERIFY(!Dock()->Player()->IsPlaying());
        }
        auto output = std::make_unique<TestAudioOutput>(Format(QAudioFormat::Int16, 1), false);
        TestAudioOutput* out = output.get();
        Dock()->UseAudioOutput(std::move(output));
        QVERIFY(!play->isEnabled());
        QCOMPARE(play->toolTip(), QStringLiteral("No test output."));
        out->SetAvailable(true);
        QVERIFY(play->isEnabled());
        // No table, no Play.
        View()->GetDocument()->GetWaveTable().SetSamples(nullptr, 0, 0);
        View()->GetDocument()->NotifyChanged(
            kestrel::ChangeNotice::Table(kestrel::WaveTableOrigin::File));
        View()->GetDocument()->UpdateAllViews();
        QVERIFY(!play->isEnabled());
        QVERIFY(play->toolTip().contains(QStringLiteral("no wave table")));
    }

    void theAudioDevicesAreLookedForAfterTheWindowIsUpOrWhenATableNeedsThem() {
        // Outputs made for the player, through the default factory.
        int made = 0;
        bool available = false;
        TestAudioOutput* last = nullptr;
        kestrel::SetDefaultAudioOutputFactory([&] {
            ++made;
            auto output = std::make_unique<TestAudioOutput>(Format(QAudioFormat::Int16, 1),
                                                            available);
            last = output.get();
            return std::unique_ptr<kestrel::AudioOutput>(std::move(output));
        });
        struct Restore {
            ~Restore() { kestrel::SetDefaultAudioOutputFactory({}); }
        } restore;

        // Started without a table: the window comes up with no output asked
        // for; a moment later the output is there and Play says why not.
        QVERIFY(Start());
        QAbstractButton* play = Dock()->Panel()->PlayButton();
        QCOMPARE(made, 0);
        QVERIFY(!play->isEnabled());
        QVERIFY(play->toolTip().contains(QStringLiteral("no wave table")));
        QVERIFY(PumpUntil([&] { return made == 1; }));
        QVERIFY(!play->isEnabled());
        QCOMPARE(play->toolTip(), QStringLiteral("No test output."));
        // A device that comes is followed as before.
        last->SetAvailable(true);
        QVERIFY(!play->isEnabled());
        QVERIFY(play->toolTip().contains(QStringLiteral("no wave table")));
        OpenTable(4);
        QVERIFY(play->isEnabled());
        QCOMPARE(made, 1);

        // A table on the command line needs the output at once: Play is
        // right when the window appears, and nothing is looked for twice.
        const QString path = ScratchPath(QStringLiteral("startup.wav"));
        WriteWav(path, Pattern(512, 3), 29412);
        for (bool present : {true, false}) {
            available = present;
            made = 0;
            QVERIFY(Start({QStringLiteral("--no-splash"), path}));
            QCOMPARE(made, 1);
            QCOMPARE(Dock()->Panel()->PlayButton()->isEnabled(), present);
            PumpFor(400);
            QCOMPARE(made, 1);
        }
    }

    void playHearsTheTableWithTheFormsLoopAndTheCursorRuns() {
        auto output = std::make_unique<TestAudioOutput>(Format(QAudioFormat::Int16, 1));
        TestAudioOutput* out = output.get();
        Dock()->UseAudioOutput(std::move(output));
        const std::vector<uint8_t> table = OpenTable(16, 20000);
        Agree(IDC_LOOP_START, 4);
        Agree(IDC_LOOP_END, 8);
        Agree(IDC_LOOP_END_FINE, 0);
        Agree(IDC_LOOP_SWITCH, 1);
        QAbstractButton* play = Dock()->Panel()->PlayButton();
        QVERIFY(play->isEnabled());
        play->click();
        QVERIFY(Dock()->Player()->IsPlaying());
        QCOMPARE(play->text(), QStringLiteral("Stop"));
        QCOMPARE(out->Started().sampleRate(), 20000); // the table's rate
        // Up to the end of page 8, then pages 4 to 8 over again.
        const std::vector<int16_t> heard = [&] {
            const QByteArray b = out->Read(2 * (9 * 256 + 2 * 5 * 256));
            std::vector<int16_t> v(static_cast<size_t>(b.size()) / 2);
            std::memcpy(v.data(), b.constData(), v.size() * 2);
            return v;
        }();
        QCOMPARE(heard.size(), size_t(9 * 256 + 2 * 5 * 256));
        for (size_t k = 0; k < heard.size(); ++k) {
            const size_t i = k < 9 * 256 ? k : 4 * 256 + (k - 9 * 256) % (5 * 256);
            QCOMPARE(heard[k], int16_t((table[i] - 128) * 256));
        }
        // The cursor follows what has been played.
        out->SetPlayed(1000);
        QVERIFY(PumpUntil([] { return WaveView()->CursorPosition() == 1000; }, 1000));
        out->SetPlayed(9 * 256 + 300);
        QVERIFY(PumpUntil([] { return WaveView()->CursorPosition() == 4 * 256 + 300; }, 1000));
        // The space bar stops it.
        QApplication::setActiveWindow(Frame());
        WaveView()->setFocus();
        QTest::keyClick(WaveView(), Qt::Key_Space);
        QVERIFY(!Dock()->Player()->IsPlaying());
        QCOMPARE(out->Stops(), 1);
        QCOMPARE(play->text(), QStringLiteral("Play"));
        QCOMPARE(WaveView()->CursorPosition(), int64_t(-1));
        // A new table stops what plays.
        play->click();
        QVERIFY(Dock()->Player()->IsPlaying());
        OpenTable(2);
        QVERIFY(!Dock()->Player()->IsPlaying());
    }

    void importMakesTheFileTheWaveTableAsTheDialogSaid() {
        CKestrelFormView* view = View();
        FetchConfiguration(); // the form and the sampler agree
        // Three seconds of 16-bit stereo at 44.1 kHz: more than a table holds
        // at 25,000 Hz (Sample Time Adjust 40).
        const QString source = ScratchPath(QStringLiteral("pad.wav"));
        WriteSine(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3 * 44100, 0.5);
        const QByteArray original = ReadFile(source);
        QVERIFY(!original.isEmpty());

        kestrel::ImportPlan said;
        QString result;
        QString cut;
        int asked = 0;
        {
            ModalAnswers answers([&](QDialog& d) {
                if (auto* files = qobject_cast<QFileDialog*>(&d)) {
                    ++asked;
                    if (files->acceptMode() != QFileDialog::AcceptOpen ||
                        !files->nameFilters().join(' ').contains(QStringLiteral("*.flac")))
                        return int(QDialog::Rejected);
                    files->selectFile(source);
                    return int(QDialog::Accepted);
                }
                auto* import = qobject_cast<CImportAudioDlg*>(&d);
                if (import == nullptr)
                    return int(QDialog::Rejected);
                // The form's value is offered first.
                if (import->SampleTimeBox()->value() != view->m_nSampleTimeAdjust)
                    return int(QDialog::Rejected);
                import->SampleTimeBox()->setValue(40);
                said = import->Plan();
                result = import->ResultText();
                cut = import->CutText();
                return int(QDialog::Accepted);
            });
            Frame()->OnCommand(ID_FILE_IMPORT_AUDIO);
            QCOMPARE(answers.Count(), 2);
        }
        QCOMPARE(asked, 1);
        QCOMPARE(said.rate, 25000);
        QCOMPARE(said.length, 65535u);
        QCOMPARE(said.cut, int64_t(75000 - 65535));
        QVERIFY2(result.contains(QStringLiteral("65,535 samples")) &&
                     result.contains(QStringLiteral("25,000 Hz")),
                 qPrintable(result));
        QVERIFY2(cut.contains(QStringLiteral("9,465 samples")), qPrintable(cut));

        // The wave table is what the dialog said, shown as an opened file is.
        const std::vector<uint8_t> table = TableSamples();
        QCOMPARE(table.size(), size_t(said.length));
        QCOMPARE(std::count(table.begin(), table.end(), 0), 0);
        QCOMPARE(view->GetDocument()->GetWaveTable().GetSampleRate(), 25000);
        QCOMPARE(Text(view, IDC_SAMPLE_RATE), QStringLiteral("25000"));
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral("WAV File"));
        QCOMPARE(WaveView()->SampleCount(), said.length);
        QVERIFY(Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        // No path: the title is the proposed name.
        QVERIFY(view->GetDocument()->GetPathName().isEmpty());
        QCOMPARE(view->GetDocument()->GetTitle(), QStringLiteral("pad-mirage.wav"));

        // Save asks for a name, proposing NAME-mirage.wav beside the source.
        QString proposed;
        const QString saved = ScratchPath(QStringLiteral("pad-mirage.wav"));
        {
            ModalAnswers answers([&](QDialog& d) {
                auto* files = qobject_cast<QFileDialog*>(&d);
                if (files)
                    proposed = files->selectedFiles().value(0);
                return AnswerFileDialog(d, saved, false);
            });
            Frame()->OnCommand(ID_FILE_SAVE);
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(QFileInfo(proposed).absoluteFilePath(), QFileInfo(saved).absoluteFilePath());
        QCOMPARE(ReadFile(source), original); // the source is as it was
        QCOMPARE(ReadFile(saved).size(), 44 + int(said.length));

        // The next send makes the chosen value the sampler's Sample Time Adjust.
        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(view->m_nSampleTimeAdjust, 40);
        QCOMPARE(Text(view, IDC_SAMPLE_TIME_ADJUST), QStringLiteral("40"));
        QCOMPARE(int(MirageValue(73, 0, 0, 0)), 40);
    }

    void aFileLibsndfileCannotReadIsRefusedWithItsReason() {
        const std::vector<uint8_t> before = OpenTable(4);
        const QString path = View()->GetDocument()->GetPathName();
        const QString junk = ScratchPath(QStringLiteral("junk.wav"));
        {
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("RIFF\x10\x00\x00\x00WAVEnot a chunk at all", 29);
        }
        SF_INFO info{};
        QVERIFY(sf_open(QFile::encodeName(junk).constData(), SFM_READ, &info) == nullptr);
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        MessageRecorder messages;
        ModalAnswers answers([](QDialog&) { return int(QDialog::Accepted); });
        QVERIFY(!Frame()->GetAudioFileCommands()->ImportFile(junk));
        QCOMPARE(answers.Count(), 0);
        QCOMPARE(messages.Texts().size(), 1);
        QVERIFY2(messages.Texts()[0].contains(reason) && messages.Texts()[0].contains("junk.wav"),
                 qPrintable(messages.Texts()[0]));
        QCOMPARE(TableSamples(), before);
        QCOMPARE(View()->GetDocument()->GetPathName(), path);
        QCOMPARE(WaveView()->Peaks().Samples(), before);
    }

    void aCancelledImportChangesNothing() {
        const std::vector<uint8_t> before = OpenTable(4);
        const QString source = ScratchPath(QStringLiteral("short.flac"));
        WriteSine(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 4800, 0.5);
        ModalAnswers answers([](QDialog&) { return int(QDialog::Rejected); });
        QVERIFY(!Frame()->GetAudioFileCommands()->ImportFile(source));
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(TableSamples(), before);
    }

    void droppedFilesOpenAsDocumentsOrImport() {
        // An 8-bit mono WAV file dropped on an edit: opened as File Open
        // opens it, not pasted into the edit.
        const QString plain = ScratchPath(QStringLiteral("drop8.wav"));
        const std::vector<uint8_t> samples = Pattern(3000, 9);
        WriteWav(plain, samples, 22222);
        QLineEdit* edit = Edit(IDC_MASTER_TUNE);
        const QString text = edit->text();
        QVERIFY(DropOn(edit, plain));
        QCOMPARE(edit->text(), text);
        QCOMPARE(TableSamples(), samples);
        QCOMPARE(View()->GetDocument()->GetPathName(), QFileInfo(plain).absoluteFilePath());
        QCOMPARE(App().GetRecentFileList().GetPath(0), QFileInfo(plain).absoluteFilePath());

        // Anything else goes through Import Audio.
        const QString other = ScratchPath(QStringLiteral("drop16.wav"));
        WriteSine(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 4410, 0.5);
        int dialogs = 0;
        {
            ModalAnswers answers([&](QDialog& d) {
                dialogs += qobject_cast<CImportAudioDlg*>(&d) != nullptr;
                return int(QDialog::Accepted);
            });
            QVERIFY(DropOn(WaveView(), other));
        }
        QCOMPARE(dialogs, 1);
        QVERIFY(View()->GetDocument()->GetPathName().isEmpty());
        QCOMPARE(View()->GetDocument()->GetTitle(), QStringLiteral("drop16-mirage.wav"));
        // Two files at once are not taken.
        QMimeData two;
        two.setUrls({QUrl::fromLocalFile(plain), QUrl::fromLocalFile(other)});
        QVERIFY(!CAudioFileCommands::DroppedFile(&two, nullptr));
    }

    void exportWritesTheTableOrTheWavesampleAsSixteenBit() {
        const std::vector<uint8_t> table = OpenTable(8, 20000);
        Agree(IDC_WAVESAMPLE_START, 2);
        Agree(IDC_WAVESAMPLE_END, 5);
        const QString whole = ScratchPath(QStringLiteral("whole.wav"));
        const QString part = ScratchPath(QStringLiteral("part.wav"));
        for (bool wavesample : {false, true}) {
            const QString path = wavesample ? part : whole;
            bool offered = false;
            ModalAnswers answers([&](QDialog& d) {
                if (auto* e = qobject_cast<CExportAudioDlg*>(&d)) {
                    offered = e->WavesampleButton()->isEnabled() &&
                              e->WavesampleButton()->text().contains(QStringLiteral("1,024 samples"));
                    (wavesample ? e->WavesampleButton() : e->WholeButton())->setChecked(true);
                    return int(QDialog::Accepted);
                }
                return AnswerFileDialog(d, path, false);
            });
            Frame()->OnCommand(ID_FILE_EXPORT_AUDIO);
            QCOMPARE(answers.Count(), 2);
            QVERIFY(offered);
            SF_INFO info{};
            SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
            QVERIFY2(f != nullptr, sf_strerror(nullptr));
            QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            QCOMPARE(info.samplerate, 20000);
            const size_t begin = wavesample ? 2 * 256 : 0;
            const size_t count = wavesample ? 4 * 256 : table.size();
            QCOMPARE(info.frames, sf_count_t(count));
            std::vector<short> got(count);
            QCOMPARE(sf_readf_short(f, got.data(), sf_count_t(count)), sf_count_t(count));
            sf_close(f);
            for (size_t i = 0; i < count; ++i)
                QCOMPARE(int(got[i]), (table[begin + i] - 128) * 256);
        }
        // The wave table is not changed by exporting.
        QCOMPARE(TableSamples(), table);
    }
};

KESTREL_APP_TEST_MAIN(WaveformTest)
#include "WaveformTest.moc"
