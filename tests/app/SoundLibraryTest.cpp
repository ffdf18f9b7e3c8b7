// The Sound Library window and the system-exclusive files of the program:
// File Open of a disk image, what the window shows of its slots and its
// configuration, a new image, exporting and opening a wavesample, saving
// and the question before unsaved changes are lost; Export and Import
// System Exclusive against the virtual Mirage in the test process.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "app/CSoundDialogs.h"
#include "app/CSoundLibraryWnd.h"
#include "app/CSysExImportDlg.h"
#include "app/SoundCommands.h"
#include "emulator/MirageState.h"
#include "mirage/MirConfigParams.h"
#include "res/resource.h"
#include "sounds/DiskImage.h"
#include "sounds/FileBytes.h"
#include "sounds/SoundFixture.h"
#include "session/SoundJobs.h"
#include "ui/CTransferDlg.h"
#include "sounds/SysExFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

using namespace kestrel::test;
using kestrel::DiskImage;
using kestrel::KeyboardHalf;
using kestrel::SoundHalf;

namespace {

// Sample Time Adjust stored in the fixture image: 25,000 samples a second.
constexpr uint8_t kImageSampleTime = 40;

// Builds the image afresh on each call, so a test can write one copy to disk and later call this
// again for the bytes it expects. The channel is stored counting from zero: the byte 4 written
// here appears as "5" in the configuration table.
std::vector<uint8_t> ImageBytes() {
    std::vector<uint8_t> image = FixtureImageBytes();
    image[kConfigSector + 6] = kImageSampleTime; // parameter 73
    image[kConfigSector + 16] = 4;               // parameter 82: channel 5
    return image;
}

// Gives a null string when the file cannot be opened. The QFile is closed as the function returns,
// so the bytes are on disk before the caller opens the path in the program.
QString WriteImage(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = ScratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

// Asks the program again on each call and returns a copy of the list. A pointer kept from an
// earlier call may belong to a window that has since closed, so the tests call this anew after
// closing anything.
std::vector<CSoundLibraryWnd*> Windows() {
    return App().GetSoundCommands().Windows();
}

// Goes straight to the image commands and so passes by the file dialog. The short pump lets events
// queued by the opening run before a test looks at the window. The result can be null, which
// callers check before using it.
CSoundLibraryWnd* OpenLibrary(const QString& path) {
    CSoundLibraryWnd* w = App().GetSoundCommands().OpenImage(path);
    PumpFor(10);
    return w;
}

// Finds a row by the numbers a user sees: sounds and wavesamples count from 1, halves are 0 for
// lower and 1 for upper. Row(w, 2, 1, 4) takes top-level item 1, its child 1 and that row's child
// 3. Leaving out the half stops at the sound's own row, so a wavesample number needs a half with
// it. A row that does not exist gives null, as Qt does for an index out of range.
QTreeWidgetItem* Row(CSoundLibraryWnd* w, int sound, int half = -1, int wavesample = 0) {
    QTreeWidgetItem* item = w->GetSoundTree()->topLevelItem(sound - 1);
    if (item && half >= 0)
        item = item->child(half);
    if (item && wavesample > 0)
        item = item->child(wavesample - 1);
    return item;
}

// Column 0 holds the parameter's name with its number, as in "Master Tune (21)", and column 1 its
// value. A missing row gives a text naming what was looked for, so the comparison in the test
// fails with a readable reason and not on a null item.
QString ConfigurationShown(CSoundLibraryWnd* w, const QString& name) {
    QTableWidget* t = w->GetConfigurationTable();
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == name)
            return t->item(r, 1)->text();
    return QStringLiteral("<no row %1>").arg(name);
}

// Turns Qt's signed chars into unsigned bytes, so that file contents compare directly with the
// vectors the fixtures make.
std::vector<uint8_t> FileBytes(const QString& path) {
    const QByteArray b = ReadFile(path);
    return std::vector<uint8_t>(b.begin(), b.end());
}

// The virtual Mirage holding a sound, as after loading it from a disk.
void MirageHolds(const kestrel::Sound& sound) {
    // Starts from the initial state and replaces just the two halves, so the sampler's
    // configuration stays at its initial values. Index 0 is the lower half and 1 the upper, and
    // 65,536 bytes is the whole wave memory of one half.
    kestrel::MirageState state = kestrel::MirageState::Initial();
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper})
        state.halves[h == KeyboardHalf::Upper ? 1 : 0].Load(
            sound.Half(h).ProgramData(), sound.Half(h).WaveMemory().data(), 65536);
    VirtualMirage().StartFrom(state);
}

// Whether the virtual Mirage holds the half: its program data and every
// wavesample's pages.
bool MirageHoldsHalf(const SoundHalf& half) {
    // The program data is compared first because it says where the wavesamples lie; once it is
    // equal, the page ranges taken from the expected half hold for the Mirage as well.
    const kestrel::MirageHalf& m =
        VirtualMirage().State().halves[half.Which() == KeyboardHalf::Upper ? 1 : 0];
    if (m.DumpValues() != half.ProgramData().GetValues())
        return false;
    // Memory outside these ranges is not compared, so bytes left over there from an earlier sound
    // do not make the check fail.
    for (const kestrel::WaveRange& r : kestrel::WaveRangesOf(half))
        if (!std::equal(m.memory.begin() + long(r.pages.Offset()),
                        m.memory.begin() + long(r.pages.Offset() + r.Samples()),
                        half.WaveMemory().begin() + long(r.pages.Offset())))
            return false;
    return true;
}

// Answers the restore question: sound, half (-1 both), verify.
std::function<int(QDialog&)> RestoreAnswer(int sound, int half, bool verify, int* asked) {
    // The captures are copies, but the counter is reached through its pointer, so the caller's int
    // must outlive the handler. A dialog of another type is rejected without being counted, and
    // the test's check of the counter then shows it.
    return [=](QDialog& d) {
        auto* dialog = qobject_cast<CRestoreDlg*>(&d);
        if (dialog == nullptr)
            return int(QDialog::Rejected);
        ++*asked;
        dialog->GetSoundBox()->setCurrentIndex(sound - 1);
        // The box has "both" as its first entry, so -1 becomes index 0, the lower half (0) index 1
        // and the upper half (1) index 2.
        dialog->GetHalfBox()->setCurrentIndex(half + 1);
        dialog->GetVerifyBox()->setChecked(verify);
        return int(QDialog::Accepted);
    };
}

} // namespace

// Each test drives the program as a user would, through menu commands and the library window's
// actions, with ModalAnswers standing in for the person at each dialog. Results are then read from
// three places: the windows, the files on disk and the state of the virtual Mirage. The functions
// ending in _data supply the rows for the test of the same name.
class SoundLibraryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again for each data row, and skips the test
    // if it fails. The tests count library windows from none, so they depend on Start leaving no
    // window open from the one before.
    void init() { QVERIFY(Start()); }

    void fileOpenShowsTheImagesSoundsAndConfiguration() {
        const QString path = WriteImage("library.img", ImageBytes());
        {
            // The handler is given the dialog instead of a person. The count checked below must be
            // exactly 1, so a second question or a missing file dialog both fail the test.
            ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, path, true); });
            Frame()->OnCommand(ID_FILE_OPEN);
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(Windows().size(), size_t(1));
        CSoundLibraryWnd* w = Windows().front();
        QVERIFY(w->isVisible());
        // The "[*]" is Qt's placeholder for the mark of unsaved changes. windowTitle() returns it
        // as it was set, whether or not the mark is showing, so the changed state is checked
        // separately.
        QCOMPARE(w->windowTitle(), QStringLiteral("library.img[*] - Sound Library"));
        QVERIFY(!w->IsModified());
        // The document is not the image: its title and wave table stay.
        QCOMPARE(App().GetDocument()->GetTitle(), QStringLiteral("Untitled"));
        QVERIFY(TableSamples().empty());
        // Index 0 is the newest entry, and the list holds absolute paths, so the scratch path is
        // made absolute before comparing.
        QCOMPARE(App().GetRecentFileList().GetPath(0), QFileInfo(path).absoluteFilePath());
        QCOMPARE(w->GetSystemLabel()->text(),
                 QStringLiteral("This image holds the Mirage's own operating system."));

        // Every wavesample of every half, as the fixture made them.
        QCOMPARE(w->GetSoundTree()->topLevelItemCount(), 3);
        // Goes through 3 sounds of 2 halves with 8 wavesamples, 48 rows in all. The expected
        // values come from FixtureSound with the sound's number as its seed and not from the image
        // file, so a mix-up of slots or halves in reading the image would show.
        for (int s = 1; s <= 3; ++s) {
            const kestrel::Sound sound = FixtureSound(static_cast<uint32_t>(s));
            QCOMPARE(Row(w, s)->text(0), QStringLiteral("Sound %1").arg(s));
            for (int half : {0, 1}) {
                const SoundHalf& h = sound.Half(half ? KeyboardHalf::Upper : KeyboardHalf::Lower);
                QCOMPARE(Row(w, s, half)->text(0),
                         half ? QStringLiteral("Upper half") : QStringLiteral("Lower half"));
                QCOMPARE(Row(w, s, half)->childCount(), 8);
                for (int n = 1; n <= 8; ++n) {
                    const kestrel::WavesampleSummary ws = h.Wavesample(n);
                    QTreeWidgetItem* row = Row(w, s, half, n);
                    QCOMPARE(row->text(0), QStringLiteral("Wavesample %1").arg(n));
                    // Just the start of the cell is compared, so more text may follow the page
                    // range.
                    QVERIFY2(row->text(1).startsWith(CSoundLibraryWnd::PagesText(ws.pages)),
                             qPrintable(row->text(1)));
                    QCOMPARE(row->text(2), QString::fromStdString(kestrel::GroupedNumber(ws.samples)));
                    QCOMPARE(row->text(3), ws.loop ? QStringLiteral("on") : QStringLiteral("off"));
                    QCOMPARE(row->text(4), CSoundLibraryWnd::PagesText(ws.loopPages));
                    QCOMPARE(row->text(5), QString::number(ws.topKey));
                }
            }
        }
        // The fixture's wavesamples leave the top of memory unused.
        QVERIFY2(Row(w, 1, 0)->text(1).startsWith("unused: "), qPrintable(Row(w, 1, 0)->text(1)));

        const std::vector<uint8_t> image = ImageBytes();
        // Master Tune is shown as its stored byte, while the channel two lines below is shown one
        // higher than stored. The two together check that the shift is applied to the channel and
        // not to this value.
        QCOMPARE(ConfigurationShown(w, "Master Tune (21)"), QString::number(image[kConfigSector + 1]));
        QCOMPARE(ConfigurationShown(w, "Sample Time Adjust (73)"), QString::number(kImageSampleTime));
        QCOMPARE(ConfigurationShown(w, "Channel (82)"), QStringLiteral("5"));
        QCOMPARE(w->GetConfigurationTable()->rowCount(),
                 int(DiskImage::ConfigurationLayout().size()));

        // Opening it again shows the same window.
        QCOMPARE(OpenLibrary(path), w);
        QCOMPARE(Windows().size(), size_t(1));
    }

    void anImageOnTheCommandLineOpensInTheLibrary() {
        const QString path = WriteImage("command line.img", ImageBytes());
        // The program was already started by init; this second start is the one that gets the path
        // as an argument. The file name contains a space, and the whole path must come through in
        // one piece.
        QVERIFY(Start({"--no-splash", path}));
        QVERIFY(Frame()->isVisible());
        QCOMPARE(Windows().size(), size_t(1));
        QCOMPARE(Windows().front()->GetPathName(), QFileInfo(path).absoluteFilePath());
    }

    // The damage number picks the change made to a good image, and the reason is a part of the
    // message that must appear. Each row breaks one rule, so a message about another rule fails
    // the test.
    void aBadImageIsRefusedWithItsReason_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("short") << 0 << "bytes (80 tracks of 5,632)";
        QTest::newRow("third-party system") << 1 << "third-party operating system";
        QTest::newRow("top key out of range") << 2 << "Top Key (72) is 99, outside 0 to 60";
    }
    void aBadImageIsRefusedWithItsReason() {
        QFETCH(int, damage);
        QFETCH(QString, reason);
        std::vector<uint8_t> image = ImageBytes();
        // Damage 0 leaves the file 512 bytes short of the 80 x 5,632 = 450,560 an image must have.
        // Damage 2 writes to sound 2's upper half at offset 1 + 24 x 2 + 14 = 63: one leading
        // byte, two wavesamples of 24 bytes to step over, then byte 14 of the third. The 99 stored
        // there is above the highest key, 60.
        if (damage == 0)
            image.resize(image.size() - 512);
        else if (damage == 1)
            std::copy_n("\x88\x09\x0B\x05", 4, image.begin());
        else
            image[HalfOffset(2, true, 1 + 24 * 2 + 14)] = 99; // upper wavesample 3's top key
        const QString path = WriteImage("bad.img", image);
        MessageRecorder messages;
        // A refusal has to show in three ways: a null result, a single message with the file's
        // name and the reason, and no library window left behind.
        QVERIFY(App().OpenDocumentFile(path) == nullptr);
        QCOMPARE(messages.Texts().size(), 1);
        QVERIFY2(messages.Texts()[0].startsWith("Cannot open bad.img."), qPrintable(messages.Texts()[0]));
        QVERIFY2(messages.Texts()[0].contains(reason), qPrintable(messages.Texts()[0]));
        QVERIFY(Windows().empty());
    }

    void aNewImageSaysItWillNotBootAndSavesAsAnEmptyDisk() {
        Frame()->OnCommand(ID_FILE_NEW_IMAGE);
        QCOMPARE(Windows().size(), size_t(1));
        CSoundLibraryWnd* w = Windows().front();
        QCOMPARE(w->windowTitle(), QStringLiteral("New Disk Image[*] - Sound Library"));
        QVERIFY(w->GetSystemLabel()->text().contains("no operating system"));
        QVERIFY(w->GetSystemLabel()->text().contains("will not boot"));
        // An empty sound has a row of its own but no rows for halves below it, so Row(w, s, 0)
        // would be null for this image.
        for (int s = 1; s <= 3; ++s) {
            QCOMPARE(Row(w, s)->text(1), QStringLiteral("empty"));
            QCOMPARE(Row(w, s)->childCount(), 0);
        }
        QVERIFY(!w->GetAction(CSoundLibraryWnd::ExportWavesample)->isEnabled());
        // An unchanged new image closes without a question; saving it names it.
        const QString path = ScratchPath("new.img");
        QString proposed;
        {
            // In these tests the false argument goes with dialogs that save and true with those
            // that open. The last argument receives the name the program proposed, which is
            // checked apart from the path the test answers with.
            ModalAnswers answers(
                [&](QDialog& d) { return AnswerFileDialogWith(d, path, "img", false, &proposed); });
            w->GetAction(CSoundLibraryWnd::Save)->trigger();
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(proposed, QStringLiteral("Mirage.img"));
        // The saved file must have the full size of a disk image with each byte zero, so nothing
        // is filled in on the way to disk.
        QCOMPARE(FileBytes(path), std::vector<uint8_t>(DiskImage::kSize, 0));
        QCOMPARE(w->windowTitle(), QStringLiteral("new.img[*] - Sound Library"));
        // A QPointer turns null when its object is destroyed, so it can tell whether the window is
        // gone where the plain pointer w cannot. The pump after close() gives a deferred deletion
        // the chance to run.
        QPointer<CSoundLibraryWnd> alive(w);
        w->close();
        PumpFor(20);
        QVERIFY(alive.isNull());
    }

    void exportWavesampleWritesItsPagesAtTheImagesRate() {
        CSoundLibraryWnd* w = OpenLibrary(WriteImage("export.img", ImageBytes()));
        QVERIFY(w != nullptr);
        // The export takes the selected wavesample, here sound 2, upper half, wavesample 4. The
        // same numbers return in the proposed file name and in the expected bytes below.
        QVERIFY(w->Select(2, 1, 4));
        QVERIFY(w->GetAction(CSoundLibraryWnd::ExportWavesample)->isEnabled());
        const QString path = ScratchPath("wave.wav");
        QString proposed;
        {
            ModalAnswers answers(
                [&](QDialog& d) { return AnswerFileDialogWith(d, path, "wav", false, &proposed); });
            w->GetAction(CSoundLibraryWnd::ExportWavesample)->trigger();
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(proposed, QStringLiteral("export sound 2 upper 4.wav"));
        const std::vector<uint8_t> expected = FixtureSound(2).Upper().WavesampleBytes(4);
        const std::vector<uint8_t> file = FileBytes(path);
        // The file is a 44-byte header and then the samples exactly as they lie in wave memory.
        // 8-bit WAV data is unsigned, so the bytes need no conversion.
        QCOMPARE(file.size(), 44 + expected.size());
        QCOMPARE(std::vector<uint8_t>(file.begin() + 44, file.end()), expected);
        // The rate is stored in bytes 24 to 27 with the lowest byte first. For 25,000 they are
        // 168, 97, 0 and 0, and 168 + 97 x 256 = 25,000. The top byte is widened to unsigned
        // before its shift, since shifting an int by 24 could reach the sign bit.
        const uint32_t rate = file[24] | file[25] << 8 | file[26] << 16 | uint32_t(file[27]) << 24;
        QCOMPARE(rate, kestrel::SampleTimeToRate(kImageSampleTime));
        QCOMPARE(file[34], uint8_t(8)); // 8-bit
        QCOMPARE(file[22], uint8_t(1)); // mono
    }

    void openWavesampleInTheFormMakesItTheWaveTable() {
        CSoundLibraryWnd* w = OpenLibrary(WriteImage("form.img", ImageBytes()));
        QVERIFY(w != nullptr);
        QVERIFY(w->Select(1, 0, 6));
        {
            // A wavesample that fits must become the wave table without a word; the longer one
            // further down must bring a message. The recorder lives just for this block, and a new
            // one serves the second case.
            MessageRecorder messages;
            w->GetAction(CSoundLibraryWnd::OpenWavesampleInForm)->trigger();
            QVERIFY(messages.Texts().isEmpty());
        }
        const std::vector<uint8_t> expected = FixtureSound(1).Lower().WavesampleBytes(6);
        QCOMPARE(TableSamples(), expected);
        QCOMPARE(Text(View(), IDC_FROM), QStringLiteral("Disk Image"));
        // The rate follows from the image's own Sample Time Adjust of 40, not from the form's
        // setting before: 1,000,000 / 40 = 25,000.
        QCOMPARE(Text(View(), IDC_SAMPLE_RATE), QStringLiteral("25000"));
        QVERIFY(View()->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
        QVERIFY(Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());

        // A wavesample over all 256 pages is one sample longer than a wave
        // table: said, never cut without a word.
        std::vector<uint8_t> image = ImageBytes();
        // These two bytes are the first and last page of the first lower wavesample. Pages 0 to
        // 255, both included, are 256 pages of 256 samples, or 65,536, while a wave table holds at
        // most 65,535.
        image[HalfOffset(3, false, 1 + 15)] = 0;
        image[HalfOffset(3, false, 1 + 16)] = 255;
        CSoundLibraryWnd* whole = OpenLibrary(WriteImage("whole.img", image));
        QVERIFY(whole != nullptr);
        QVERIFY(whole->Select(3, 0, 1));
        MessageRecorder messages;
        // The call still succeeds: the user is told of the length in one message, and the table
        // receives 65,535 samples.
        QVERIFY(whole->OpenWavesampleAsWaveTable());
        QCOMPARE(messages.Texts().size(), 1);
        QVERIFY2(messages.Texts()[0].contains("65,536 samples"), qPrintable(messages.Texts()[0]));
        QCOMPARE(TableSamples().size(), size_t(65535));
    }

    // The number in each row is the button's own value, which the handler returns as the result of
    // the question.
    void unsavedChangesAskBeforeTheWindowCloses_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("cancel") << int(QMessageBox::Cancel);
        QTest::newRow("discard") << int(QMessageBox::Discard);
        QTest::newRow("save") << int(QMessageBox::Save);
    }
    void unsavedChangesAskBeforeTheWindowCloses() {
        QFETCH(int, button);
        const std::vector<uint8_t> original = ImageBytes();
        const QString path = WriteImage("changed.img", original);
        CSoundLibraryWnd* w = OpenLibrary(path);
        QVERIFY(w != nullptr);
        // StoreHalf is given just the sound's number; which half it replaces comes from the
        // SoundHalf itself. Seed 42 is not one the three fixture sounds use, so the stored half
        // differs from what was in the slot.
        const SoundHalf replacement = FixtureHalf(KeyboardHalf::Upper, 42);
        QVERIFY(w->StoreHalf(3, replacement));
        QVERIFY(w->IsModified());
        QVERIFY(w->isWindowModified());
        SoundHalf stored;
        QVERIFY(w->GetImage().GetHalf(3, KeyboardHalf::Upper, stored));
        QVERIFY(stored == replacement);

        QString question;
        QPointer<CSoundLibraryWnd> alive(w);
        {
            // A dialog that is not a message box is rejected and leaves the question empty, so the
            // check of its text further down fails instead of passing on the wrong dialog.
            ModalAnswers answers([&](QDialog& d) {
                auto* box = qobject_cast<QMessageBox*>(&d);
                if (box == nullptr)
                    return int(QDialog::Rejected);
                question = box->text();
                return button;
            });
            w->close();
            QCOMPARE(answers.Count(), 1);
        }
        PumpFor(20);
        QVERIFY2(question.contains("changed.img has changes that are not saved"), qPrintable(question));
        // Cancel must keep the window, while Discard and Save must both destroy it.
        QCOMPARE(alive.isNull(), button != int(QMessageBox::Cancel));
        // In this branch alone is w still a live window; after Discard or Save it must not be
        // touched, and the file is all that can be looked at. Cancel and Discard both leave the
        // file as it was.
        if (button == int(QMessageBox::Cancel)) {
            QVERIFY(w->isVisible());
            QCOMPARE(FileBytes(path), original);
        } else if (button == int(QMessageBox::Discard)) {
            QCOMPARE(FileBytes(path), original);
        } else {
            // Written whole: the new half in its slot, every other byte as it was.
            std::vector<uint8_t> expected = original;
            PutHalf(expected, 3, replacement);
            QCOMPARE(FileBytes(path), expected);
        }
    }

    void closingTheProgramAsksForEveryChangedImage() {
        CSoundLibraryWnd* w = OpenLibrary(WriteImage("quit.img", ImageBytes()));
        QVERIFY(w->StoreHalf(1, FixtureHalf(KeyboardHalf::Lower, 9)));
        {
            // Cancelling the question must stop the whole exit, not just the closing of this one
            // image.
            ModalAnswers answers([](QDialog&) { return int(QMessageBox::Cancel); });
            Frame()->OnCommand(ID_APP_EXIT);
            QCOMPARE(answers.Count(), 1);
        }
        // Events are run before looking, so that a close still waiting in the queue would be seen
        // as a hidden frame or library window.
        PumpFor(20);
        QVERIFY(Frame()->isVisible());
        QVERIFY(w->isVisible());
        {
            // The image is still changed after the cancelled exit, so the same question has to
            // come again. This time the answer lets the frame and the library window close.
            ModalAnswers answers([](QDialog&) { return int(QMessageBox::Discard); });
            Frame()->OnCommand(ID_APP_EXIT);
            QCOMPARE(answers.Count(), 1);
        }
        PumpFor(20);
        QVERIFY(!Frame()->isVisible());
        QVERIFY(Windows().empty());
    }

    void exportSystemExclusiveWritesTheRepliesAsTheyCame() {
        {
            MessageRecorder messages;
            // With no replies to write, the export returns false and says why. The file must not
            // exist afterwards, not even as an empty one.
            QVERIFY(!App().GetSoundCommands().ExportSysEx(ScratchPath("nothing.syx")));
            QCOMPARE(messages.Texts().size(), 1);
            QVERIFY(messages.Texts()[0].startsWith("Nothing has come from the sampler yet."));
            QVERIFY(!QFile::exists(ScratchPath("nothing.syx")));
        }
        // The recorder has to be there before the fetch, because the replies it collects are the
        // reference for the exported file.
        MirageWire wire;
        FetchConfiguration();
        {
            MessageRecorder messages;
            // Picks the third wavesample first, since the wave table command fetches the one
            // chosen in the form. Its dump is the fourth reply, after the configuration and the
            // two program dumps.
            qobject_cast<QAbstractButton*>(Control(View(), kWavesampleButtons[2]))->click();
            Frame()->OnCommand(IDC_GET_WAVE_TABLE);
            QVERIFY(WaitForEnd(messages));
            QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
        }
        const QString path = ScratchPath("replies.syx");
        {
            ModalAnswers answers([&](QDialog& d) { return AnswerFileDialogWith(d, path, "syx", false); });
            Frame()->OnCommand(ID_FILE_EXPORT_SYSEX);
            QCOMPARE(answers.Count(), 1);
        }
        kestrel::SysExFile file;
        std::string error;
        QVERIFY2(file.Load(QFile::encodeName(path).toStdString(), error), error.c_str());
        // Exactly the sampler's four replies, in the order asked (a report
        // of a parameter's value is no reply of the fetch).
        std::vector<Bytes> replies;
        // The sampler may also send parameter reports on its own. They are left out here so that
        // the list holds just the answers to requests, which is what the export is expected to
        // contain.
        for (const Bytes& m : wire.Sent())
            if (kestrel::ClassifySysEx(m.data(), m.size()) != kestrel::SysExKind::ParameterReport)
                replies.push_back(m);
        QCOMPARE(replies.size(), size_t(4));
        QCOMPARE(file.Messages(), replies);
        QCOMPARE(file.KindOf(0), kestrel::SysExKind::ConfigurationReply);
        QCOMPARE(file.KindOf(1), kestrel::SysExKind::LowerProgramDump);
        QCOMPARE(file.KindOf(2), kestrel::SysExKind::UpperProgramDump);
        QCOMPARE(file.KindOf(3), kestrel::SysExKind::WaveTableDump);
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Exported 4 messages"));
    }

    void importSystemExclusiveShowsTheKindsAndLoadsProgramData() {
        const MirProgramData lower = FixtureProgramData(5);
        const MirProgramData upper = FixtureProgramData(6);
        kestrel::SysExFile file;
        // Set before the configuration reply is built, so the value 77 goes into the file and can
        // be followed from there to the document and the form.
        VirtualMirage().State().config[1] = 77; // Master Tune (21)
        QVERIFY(file.Add(VirtualMirage().ConfigurationReply()));
        QVERIFY(file.Add(lower.ToUpload(false)));
        QVERIFY(file.Add(upper.ToUpload(true)));
        QVERIFY(file.Add(VirtualMirage().WaveTableReply()));
        // A complete message from F0 to F7 that is none of the known kinds. It must be accepted
        // into the file and counted in the summary as "1 other message".
        QVERIFY(file.Add(Hex("F0 0F 01 07 11 F7")));
        const QString path = ScratchPath("import.syx");
        std::string error;
        QVERIFY(file.Save(QFile::encodeName(path).toStdString(), error));

        QString summary;
        int rows = 0;
        bool loadedDocument = false, loadedLibrary = false;
        {
            int step = 0;
            // The command brings up two dialogs in turn, and the step counter tells them apart:
            // the file dialog comes first, then the import dialog. Both loads are done by clicking
            // its buttons while it is open.
            ModalAnswers answers([&](QDialog& d) {
                if (step++ == 0)
                    return AnswerFileDialogWith(d, path, "syx", true);
                auto* dialog = qobject_cast<CSysExImportDlg*>(&d);
                if (dialog == nullptr)
                    return int(QDialog::Rejected);
                summary = dialog->GetSummary()->text();
                rows = dialog->GetMessageList()->topLevelItemCount();
                dialog->GetLoadDocumentButton()->click();
                loadedDocument = true;
                // Index 1 is sound 2, the slot checked at the end of the test.
                dialog->GetSlotBox()->setCurrentIndex(1);
                dialog->GetLoadLibraryButton()->click();
                loadedLibrary = true;
                // Leaving the dialog as rejected must not undo what its buttons have already
                // loaded.
                return int(QDialog::Rejected);
            });
            Frame()->OnCommand(ID_FILE_IMPORT_SYSEX);
            QCOMPARE(answers.Count(), 2);
        }
        // The flags are set after the clicks, so they show that the handler got as far as the
        // import dialog and through both loads.
        QVERIFY(loadedDocument && loadedLibrary);
        QCOMPARE(summary, QStringLiteral("import.syx holds 5 messages: 1 configuration reply, 1 "
                                         "lower program dump, 1 upper program dump, 1 wave-table "
                                         "dump, 1 other message."));
        QCOMPARE(rows, 5);

        // The document and the form: as a fetch of the same data.
        PumpFor(20);
        CKestrelDoc* doc = App().GetDocument();
        QCOMPARE(doc->GetConfigParams().GetMasterTune(), uint8_t(77));
        QCOMPARE(Text(View(), IDC_MASTER_TUNE), QStringLiteral("77"));
        // The expected values are decoded from the same program data through FromProgramData. The
        // one object is used twice: for the lower half against bank 0, then refilled with the
        // upper half's data for bank 1.
        MirProgramDump expected;
        expected.FromProgramData(lower);
        QCOMPARE(doc->GetProgramBank(0).GetWaveSample(1).GetTopKey(),
                 expected.GetWaveSample(1).GetTopKey());
        QCOMPARE(Text(View(), IDC_TOP_KEY), QString::number(expected.GetWaveSample(1).GetTopKey()));
        expected.FromProgramData(upper);
        QCOMPARE(doc->GetProgramBank(1).GetProgram(1).GetResonance(),
                 expected.GetProgram(1).GetResonance());

        // The library: a new image (none was open) with the data in sound 2.
        QCOMPARE(Windows().size(), size_t(1));
        CSoundLibraryWnd* w = Windows().front();
        QVERIFY(w->IsModified());
        kestrel::Sound sound;
        QVERIFY(w->GetImage().GetSound(2, sound));
        QVERIFY(sound.Lower().ProgramData() == lower);
        QVERIFY(sound.Upper().ProgramData() == upper);
        // Sound 1 must stay blank, which shows that the data went to the chosen slot and not to
        // the first free one.
        QVERIFY(w->GetImage().IsSoundBlank(1));
    }

    void importIntoAnOpenImageKeepsTheSlotsWaveMemory() {
        CSoundLibraryWnd* w = OpenLibrary(WriteImage("keep.img", ImageBytes()));
        QVERIFY(w != nullptr);
        kestrel::SysExFile file;
        // The file carries program data for the upper half alone. That splits the outcome in
        // three: new program data in the upper half, its old wave memory kept, and the lower half
        // unchanged in full.
        const MirProgramData upper = FixtureProgramData(8);
        QVERIFY(file.Add(upper.ToUpload(true)));
        // The dialog is made directly and not run, so the load is called on it without a handler
        // for modal dialogs. With a library window open, the data goes into that window's image.
        CSysExImportDlg dialog(file, "one.syx", App().GetSoundCommands());
        QVERIFY(!dialog.GetSendButton()->isVisible());
        QVERIFY(dialog.LoadIntoSoundLibrary(1));
        kestrel::Sound sound;
        QVERIFY(w->GetImage().GetSound(1, sound));
        const kestrel::Sound before = FixtureSound(1);
        QVERIFY(sound.Upper().ProgramData() == upper);
        QVERIFY(sound.Upper().WaveMemory() == before.Upper().WaveMemory());
        QVERIFY(sound.Lower() == before.Lower());
    }

    void sendSoundRestoresItIntoTheSampler_data() {
        QTest::addColumn<int>("half");
        QTest::addColumn<bool>("verify");
        QTest::newRow("both, verified") << -1 << true;
        QTest::newRow("upper only") << 1 << false;
    }
    void sendSoundRestoresItIntoTheSampler() {
        QFETCH(int, half);
        QFETCH(bool, verify);
        // The sampler starts with a sound that is not in the image. When just the upper half is
        // sent, the lower half must still be this one, which would not show if both sides began
        // equal.
        const kestrel::Sound before = LoopedSound(11);
        MirageHolds(before);
        CSoundLibraryWnd* w = OpenLibrary(WriteImage("send.img", ImageBytes()));
        QVERIFY(w != nullptr);
        QVERIFY(w->Select(2));
        QVERIFY(w->GetAction(CSoundLibraryWnd::SendSound)->isEnabled());
        MessageRecorder messages;
        int asked = 0;
        {
            ModalAnswers answers(RestoreAnswer(2, half, verify, &asked));
            // Both actions ask the same question. The handler sets the sound and half itself, so
            // the answer decides what is sent and not the dialog's defaults.
            w->GetAction(half < 0 ? CSoundLibraryWnd::SendSound : CSoundLibraryWnd::SendUpperHalf)
                ->trigger();
            QVERIFY(WaitForEnd(messages, 1, 20000));
        }
        QCOMPARE(asked, 1);
        const QString halves = half < 0 ? "both halves" : "the upper half";
        // The program data is read back and compared in either case; the verify box adds the wave
        // memory to that. For the upper half without verifying, the text ends "the upper half, the
        // program data read back and equal."
        QCOMPARE(messages.Texts(),
                 QStringList{QStringLiteral("Sound 2 of send.img is in the sampler: %1, the program "
                                            "data read back and equal%2")
                                 .arg(halves, verify ? ", the wave memory read back and equal."
                                                     : ".")});
        const kestrel::Sound sent = FixtureSound(2);
        QVERIFY(MirageHoldsHalf(sent.Upper()));
        // The lower half is either the image's or still the one from before. The check after it
        // compares the upper program dump in the document's reply log with what was sent, so the
        // log must have been brought up to date by the transfer.
        if (half < 0)
            QVERIFY(MirageHoldsHalf(sent.Lower()));
        else
            QVERIFY(MirageHoldsHalf(before.Lower()));
        // The form shows what the sampler holds now.
        QCOMPARE(App().GetDocument()->GetReplyLog().ProgramDump(KeyboardHalf::Upper),
                 sent.Upper().ToUpload());
    }

    void backUpIntoSlotStoresTheSamplersSoundInTheWindow_data() {
        QTest::addColumn<bool>("configuration");
        QTest::newRow("image keeps its configuration") << false;
        QTest::newRow("the sampler's configuration too") << true;
    }
    void backUpIntoSlotStoresTheSamplersSoundInTheWindow() {
        QFETCH(bool, configuration);
        // The sampler's sound differs from the image's sounds, so the slot's contents afterwards
        // show where they came from.
        const kestrel::Sound sampler = LoopedSound(21);
        MirageHolds(sampler);
        const QString path = WriteImage("backup.img", ImageBytes());
        CSoundLibraryWnd* w = OpenLibrary(path);
        QVERIFY(w != nullptr);
        QVERIFY(w->Select(3));
        MessageRecorder messages;
        bool proposed3 = false, boxEnabled = false;
        {
            ModalAnswers answers([&](QDialog& d) {
                auto* dialog = qobject_cast<CBackupDlg*>(&d);
                if (dialog == nullptr)
                    return int(QDialog::Rejected);
                // The slot and the state of the box are read before the handler changes anything.
                // They are the dialog's own proposals: the selected sound 3, and for an image with
                // a configuration a box that can be ticked but is not.
                proposed3 = dialog->Slot() == 3;
                boxEnabled = dialog->GetConfigurationBox()->isEnabled() &&
                             !dialog->GetConfigurationBox()->isChecked();
                dialog->GetConfigurationBox()->setChecked(configuration);
                return int(QDialog::Accepted);
            });
            w->GetAction(CSoundLibraryWnd::BackUpIntoSlot)->trigger();
            QVERIFY(WaitForEnd(messages, 1, 20000));
        }
        QVERIFY(proposed3);
        QVERIFY(boxEnabled);
        QCOMPARE(messages.Texts().size(), 1);
        QVERIFY2(messages.Texts()[0].startsWith("The sampler's sound is now sound 3 of backup.img. "
                                                "Save the image to keep it.\nLower half: pages "),
                 qPrintable(messages.Texts()[0]));
        QVERIFY(w->IsModified());
        kestrel::Sound stored;
        QVERIFY(w->GetImage().GetSound(3, stored));
        // The comparison is with the sound in the form a backup stores it, which AsBackedUp makes,
        // and not with the sampler's sound directly.
        QVERIFY(stored == AsBackedUp(sampler));
        // Another slot is looked at as well, to show that the backup changed no more than the one
        // it was told to.
        kestrel::Sound other;
        QVERIFY(w->GetImage().GetSound(1, other));
        QVERIFY(other == FixtureSound(1));
        const std::vector<uint8_t> original = ImageBytes();
        const int masterTune = w->GetImage().ConfigurationValue(21);
        // With the box ticked, Master Tune must be the sampler's value; without it, the one the
        // image had before.
        QCOMPARE(masterTune, configuration ? int(VirtualMirage().State().config[1])
                                           : int(original[kConfigSector + 1]));
        // Nothing on disk until the user saves.
        QCOMPARE(FileBytes(path), original);
    }

    void midiBackUpSamplerWritesTheImageFileOnlyWhenComplete() {
        const kestrel::Sound sampler = LoopedSound(31);
        MirageHolds(sampler);
        const std::vector<uint8_t> original = ImageBytes();
        // Unlike the backup into a slot of an open window, this command ends with the file itself
        // written, so the test compares the file before and after the transfer.
        const QString path = WriteImage("midi backup.img", original);
        MessageRecorder messages;
        {
            int step = 0;
            ModalAnswers answers([&](QDialog& d) {
                if (step++ == 0)
                    return AnswerFileDialogWith(d, path, "img", false);
                auto* dialog = qobject_cast<CBackupDlg*>(&d);
                if (dialog == nullptr)
                    return int(QDialog::Rejected);
                // Index 1 is sound 2. The same number is expected in the message, in the bytes of
                // the file and as the selected sound of the window.
                dialog->GetSlotBox()->setCurrentIndex(1);
                return int(QDialog::Accepted);
            });
            Frame()->OnCommand(ID_MIDI_BACKUP);
            // Until the last reply has come the file is as it was.
            QVERIFY(PumpUntil([] { return View()->IsBusy(); }));
            // Read while the view is still busy: an early or piecewise write would already show
            // here.
            QCOMPARE(FileBytes(path), original);
            QVERIFY(WaitForEnd(messages, 1, 20000));
            QCOMPARE(answers.Count(), 2);
        }
        // value(0) gives an empty string when no message came, so the test fails with an empty
        // text and does not index past the end of the list.
        QVERIFY2(messages.Texts().value(0).startsWith(
                     "The sampler's sound is now sound 2 of midi backup.img.\n"),
                 qPrintable(messages.Texts().value(0)));
        // The expected file is the old one with both halves of sound 2 replaced. Comparing it
        // whole also shows that the configuration and the other two sounds were kept.
        std::vector<uint8_t> expected = original;
        const kestrel::Sound backedUp = AsBackedUp(sampler);
        PutHalf(expected, 2, backedUp.Lower());
        PutHalf(expected, 2, backedUp.Upper());
        QCOMPARE(FileBytes(path), expected);
        // Shown in its window, unchanged there.
        CSoundLibraryWnd* w = App().GetSoundCommands().ActiveWindow();
        QVERIFY(w != nullptr);
        QCOMPARE(w->GetPathName(), QFileInfo(path).absoluteFilePath());
        QVERIFY(!w->IsModified());
        QCOMPARE(w->SelectedSound(), 2);

        // A new image takes the sampler's configuration as well.
        const QString fresh = ScratchPath("fresh.img");
        // The message of the first backup has to go, or the wait below would already be satisfied
        // by it.
        messages.Clear();
        {
            int step = 0;
            ModalAnswers answers([&](QDialog& d) {
                if (step++ == 0)
                    return AnswerFileDialogWith(d, fresh, "img", false);
                auto* dialog = qobject_cast<CBackupDlg*>(&d);
                // For a new file the configuration is taken without a choice: the box counts as
                // ticked and is disabled, and the slot proposed is 1. If any of this is not so,
                // the handler rejects the dialog, no backup starts and the wait fails.
                return dialog != nullptr && dialog->StoreConfiguration() &&
                               !dialog->GetConfigurationBox()->isEnabled() && dialog->Slot() == 1
                           ? int(QDialog::Accepted)
                           : int(QDialog::Rejected);
            });
            Frame()->OnCommand(ID_MIDI_BACKUP);
            QVERIFY(WaitForEnd(messages, 1, 20000));
        }
        DiskImage image;
        std::string error;
        QVERIFY2(image.Load(QFile::encodeName(fresh).toStdString(), error), error.c_str());
        // A new image made by a backup has no operating system, just as one made by New Image has
        // none.
        QVERIFY(!image.HoldsOperatingSystem());
        kestrel::Sound one;
        QVERIFY(image.GetSound(1, one));
        QVERIFY(one == backedUp);
        QCOMPARE(image.ConfigurationValue(21), int(VirtualMirage().State().config[1]));
    }

    void anInterruptedBackupLeavesTheImageFileAsItWas() {
        MirageHolds(LoopedSound(41));
        kestrel::MirageModel::Options slow;
        // Slows the virtual wire, so that one step lasts long enough for the test to find the job
        // in the middle of it.
        slow.wireFactor = 8;
        VirtualMirage().SetOptions(slow);
        const std::vector<uint8_t> original = ImageBytes();
        const QString path = WriteImage("kept.img", original);
        MessageRecorder messages;
        {
            int step = 0;
            ModalAnswers answers([&](QDialog& d) {
                return step++ == 0 ? AnswerFileDialogWith(d, path, "img", false)
                                   : int(QDialog::Accepted);
            });
            Frame()->OnCommand(ID_MIDI_BACKUP);
        }
        // Waits until the second wavesample is under way with more than 500 bytes received. The
        // interruption then falls inside a message, with complete replies already behind it, which
        // is when a partly written file would be most likely to show.
        QVERIFY(PumpUntil([] {
            return View()->GetSession().Jobs().CurrentStep() == "Lower wavesample 2 of 8" &&
                   View()->GetReceiver().GetByteCount() > 500;
        }, 20000));
        QVERIFY(View()->m_pProgressDlg != nullptr);
        // The whole job's bytes, and the step.
        QCOMPARE(View()->m_pProgressDlg->GetStep(), QStringLiteral("Lower wavesample 2 of 8"));
        // The figures belong to the whole job and not to the current message: more than 2 x 65,536
        // = 131,072 bytes expected, and more than two program dumps of 1,255 bytes already done. A
        // count that began again at each step would fail here.
        QVERIFY(View()->m_pProgressDlg->GetExpected() > 2 * 65536);
        QVERIFY(View()->m_pProgressDlg->GetDone() > 2 * 1255);
        Frame()->OnCommand(ID_MIDI_INTERRUPT_RECEIVING);
        PumpFor(100);
        // Just the notice of the interruption may appear, with no message that the backup was
        // finished.
        QCOMPARE(messages.Texts(), QStringList{"MIDI System Dump Interrupted"});
        QVERIFY(!View()->IsBusy());
        QCOMPARE(FileBytes(path), original);
        // Puts the virtual Mirage back to its default options, and with them the normal speed of
        // the wire.
        VirtualMirage().SetOptions({});
    }

    void restoreSoundFromTheMidiMenuOpensTheImageAndSendsTheChosenSound() {
        MirageHolds(LoopedSound(51));
        const QString path = WriteImage("restore.img", ImageBytes());
        MessageRecorder messages;
        int asked = 0;
        {
            int step = 0;
            // Sound 3 and half 0, the lower one, without reading the wave memory back. It is made
            // outside the handler below, which passes it the second dialog once the file dialog
            // has been answered.
            auto restore = RestoreAnswer(3, 0, false, &asked);
            ModalAnswers answers([&](QDialog& d) {
                return step++ == 0 ? AnswerFileDialogWith(d, path, "img", true) : restore(d);
            });
            Frame()->OnCommand(ID_MIDI_RESTORE);
            QVERIFY(WaitForEnd(messages, 1, 20000));
        }
        QCOMPARE(asked, 1);
        QCOMPARE(Windows().size(), size_t(1));
        QCOMPARE(messages.Texts(),
                 QStringList{"Sound 3 of restore.img is in the sampler: the lower half, the program "
                             "data read back and equal."});
        // The lower half must now be the image's and the upper half still the one the sampler
        // held, so a restore of one half leaves the other alone.
        QVERIFY(MirageHoldsHalf(FixtureSound(3).Lower()));
        QVERIFY(MirageHoldsHalf(LoopedSound(51).Upper()));
    }

    void importSystemExclusiveSendsTheFilesMessages() {
        kestrel::SysExFile file;
        const MirProgramData lower = FixtureProgramData(61);
        QVERIFY(file.Add(lower.ToUpload(false)));
        // A short message of 9 bytes after the long program dump, so that the order and the count
        // can be checked as well as the contents.
        QVERIFY(file.Add(Hex("F0 0F 01 01 0C 02 01 7F F7")));
        const QString path = ScratchPath("send.syx");
        std::string error;
        QVERIFY(file.Save(QFile::encodeName(path).toStdString(), error));
        MirageWire wire;
        MessageRecorder messages;
        {
            int step = 0;
            ModalAnswers answers([&](QDialog& d) {
                if (step++ == 0)
                    return AnswerFileDialogWith(d, path, "syx", true);
                auto* dialog = qobject_cast<CSysExImportDlg*>(&d);
                // If sending is not possible, the dialog is closed without a click; nothing is
                // sent then, and the wait for the end fails.
                if (dialog == nullptr || !dialog->GetSendButton()->isEnabled())
                    return int(QDialog::Rejected);
                dialog->GetSendButton()->click();
                return int(QDialog::Rejected);
            });
            Frame()->OnCommand(ID_FILE_IMPORT_SYSEX);
            QCOMPARE(answers.Count(), 2);
        }
        // The wait comes after the dialogs have been answered, so the transfer started by the
        // click has to run to its end without the import dialog.
        QVERIFY(WaitForEnd(messages, 1, 10000));
        // The total is the program dump of 1,255 bytes and the 9 of the short message.
        QCOMPARE(messages.Texts(), QStringList{"Sent 2 messages (1,264 bytes) to the sampler."});
        // The bytes that reached the sampler must be the file's messages, unchanged and in the
        // same order, with nothing sent in between.
        QCOMPARE(wire.Received(), file.Messages());
        // Checks that the dump was also taken in by the virtual sampler as its lower half, and did
        // not merely pass over the wire.
        QVERIFY(VirtualMirage().State().halves[0].DumpValues() == lower.GetValues());
    }
};

// The generated .moc file is included after this because the class with Q_OBJECT is defined in a
// source file and not in a header; without it the class's meta-object code would be missing when
// linking.
KESTREL_APP_TEST_MAIN(SoundLibraryTest)
#include "SoundLibraryTest.moc"
