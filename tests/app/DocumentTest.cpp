// The document: opening a WAV file from the command line and with File Open,
// File New keeping the data, Save and Save As through the file dialog, the
// round trip, and the recent-file list.

#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include <csignal>
#include <sys/resource.h>

using namespace kestrel::test;

namespace {

// The form, menus and button as a document with wave data shows them.
void ExpectWaveShown(const std::vector<uint8_t>& samples, uint32_t rate) {
    // A failed check returns from this helper only. It marks the running test as failed, but the
    // calling test goes on with its next statement.
    CKestrelFormView* view = View();
    QCOMPARE(Text(view, IDC_SAMPLE_RATE), QString::number(rate));
    // Whole 256-byte pages, kept to one byte: 600 samples give 2, 1000 give 3 and 65535 give 255.
    // A part page at the end does not count.
    QCOMPARE(Text(view, IDC_PAGE_COUNT), QString::number((samples.size() >> 8) & 0xFF));
    QCOMPARE(Text(view, IDC_CHECKSUM), QString::number(FileChecksum(samples)));
    QCOMPARE(Text(view, IDC_FROM), QStringLiteral("WAV File"));
    QVERIFY(view->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
    for (int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, IDC_SEND_WAVE_TABLE})
        QVERIFY2(Frame()->FindMenuAction(id)->isEnabled(), qPrintable(QString::number(id)));
}

// Gathers the visible entries in menu order, so index 0 is the top one. The "Recent File"
// placeholder is left out by its text, because it carries a command id from the same range and is
// visible while the list is empty.
QStringList RecentEntries() {
    QStringList texts;
    for (QAction* top : Frame()->menuBar()->actions())
        if (top->text() == "&File")
            for (QAction* a : top->menu()->actions())
                if (a->isVisible() && a->text() != "Recent File" &&
                    a->data().toInt() >= ID_FILE_MRU_FILE1 &&
                    a->data().toInt() < ID_FILE_MRU_FILE1 + 4)
                    texts << a->text();
    return texts;
}

// A WAV file the reader refuses (24-bit PCM), with some data.
QByteArray WriteRefusedWav(const QString& path) {
    // The file is built byte by byte, and the same bytes are returned so that a test can later
    // prove nothing wrote over it. They are returned even if the file could not be opened.
    QByteArray b("RIFF");
    auto put32 = [&b](quint32 v) {
        // Lowest byte first, as RIFF wants it: 8000 is 0x1F40 and goes out as 40 1F 00 00.
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&b](quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    // The RIFF size counts all that follows it: "WAVE" (4), the fmt chunk with its header (8 +
    // 16), the data header (8) and the data (30). That is 66, for a file of 74 bytes.
    put32(4 + 24 + 8 + 30);
    b.append("WAVEfmt ");
    put32(16);
    // Format tag 1 is PCM, the number that also ends the refusal message the tests expect.
    put16(1);
    put16(1);
    put32(8000);
    // Bytes per second and bytes per frame must agree with the other fields: one channel of 24
    // bits is 3 bytes, and 8000 * 3 is 24000.
    put32(24000);
    put16(3);
    put16(24);
    b.append("data");
    // 30 bytes are ten whole 3-byte frames, and an even length needs no pad byte after the chunk.
    put32(30);
    b.append(QByteArray(30, '\x42'));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(b);
    return b;
}

// While it lives, files of this process may grow to `bytes` only, so a save
// fails part way as on a full disk, with "File too large" for its reason.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops. By default SIGXFSZ ends the process; once
    // ignored, the write that passes the limit returns an error instead, which the save can
    // report.
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes; // the hard limit stays, so this can be undone
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes back up first, so no write can meet the low limit
    // with the old signal handling in place.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_previous{};
    void (*m_signal)(int);
};

} // namespace

// Qt Test runs the private slots in the order they are declared. Tests that need the program call
// Start themselves and expect a fresh state from it, with no recent files left from the test
// before. The class is declared in a .cpp file, so its moc output has to be included at the end.
class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    // Needs no running program, as the strings come from a static call. They are compared whole,
    // so the leading space of the filter name counts too.
    void templateStringsAreThoseOfResource128() {
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::windowTitle), QStringLiteral("Kestrel"));
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::docName), QString());
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::fileNewName), QStringLiteral("Mirage"));
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::filterName),
                 QStringLiteral(" WAV File (.wav)"));
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::filterExt), QStringLiteral(".wav"));
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::regFileTypeId),
                 QStringLiteral("Kestrel.Document"));
        QCOMPARE(CKestrelDoc::GetDocString(CKestrelDoc::regFileTypeName),
                 QStringLiteral("Mirage Document"));
    }

    void aFileOnTheCommandLineIsOpened() {
        const QString path = ScratchPath("command line.wav");
        const std::vector<uint8_t> samples = Pattern(600, 3);
        WriteWav(path, samples, 22050);
        QVERIFY(Start({"--no-splash", path}));
        QCOMPARE(TableSamples(), samples);
        ExpectWaveShown(samples, 22050);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("command line.wav - Kestrel"));
        // The document is expected to hold the absolute path, whatever form the command line used.
        QCOMPARE(App().GetDocument()->GetPathName(), QFileInfo(path).absoluteFilePath());
        QVERIFY(View()->m_bInitialized);
    }

    void aFileThatIsNoWaveStillStartsTheProgram() {
        const QString path = ScratchPath("text.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a wave file at all, just text");
        // Closing flushes the buffered text to disk, so the program started below reads the full
        // content.
        file.close();
        // Created before Start, since the message is raised while the program is starting.
        MessageRecorder messages;
        QVERIFY(Start({"--no-splash", path}));
        QVERIFY(messages.Texts().contains("Input file is not a valid WAV file"));
        QCOMPARE(Text(View(), IDC_FROM), QStringLiteral(" "));
        QVERIFY(!View()->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
    }

    void fileOpenAsksForTheFileAndShowsIt() {
        QVERIFY(Start());
        // A value that opening a file has no reason to touch. UpdateData(false) copies it from the
        // member to the control, where it is read back after the open.
        View()->m_nMasterTune = 61;
        View()->UpdateData(false);
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        const QString path = ScratchPath("opened.wav");
        const std::vector<uint8_t> samples = Pattern(1000, 9);
        WriteWav(path, samples, 31250);
        // The answer has to be in place before the command, because the dialog runs inside
        // OnCommand and control returns only once it is closed.
        ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, path, true); });
        Frame()->OnCommand(ID_FILE_OPEN);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(TableSamples(), samples);
        ExpectWaveShown(samples, 31250);
        // Only the wave table changed.
        QCOMPARE(Text(View(), IDC_MASTER_TUNE), QStringLiteral("61"));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("opened.wav - Kestrel"));
    }

    void fileOpenCancelledChangesNothing() {
        QVERIFY(Start());
        ModalAnswers answers([](QDialog&) { return int(QDialog::Rejected); });
        Frame()->OnCommand(ID_FILE_OPEN);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        QVERIFY(App().GetDocument()->GetWaveTable().GetData() == nullptr);
    }

    void fileNewKeepsTheDataAndSaveAsksForAName() {
        const QString path = ScratchPath("kept.wav");
        const std::vector<uint8_t> samples = Pattern(700, 1);
        WriteWav(path, samples, 20000);
        QVERIFY(Start({"--no-splash", path}));
        // Two values in two places: the master tune is set in the document's parameters, the loop
        // end only in the form. File New has to leave both as they are.
        App().GetDocument()->GetConfigParams().SetMasterTune(77);
        View()->m_nLoopEnd = 42;
        View()->UpdateData(false);

        Frame()->OnCommand(ID_FILE_NEW);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        QVERIFY(App().GetDocument()->GetPathName().isEmpty());
        QCOMPARE(TableSamples(), samples);
        QCOMPARE(App().GetDocument()->GetConfigParams().GetMasterTune(), 77);
        // The form is not set up again.
        QCOMPARE(Text(View(), IDC_LOOP_END), QStringLiteral("42"));
        ExpectWaveShown(samples, 20000);

        const QString saved = ScratchPath("saved after new.wav");
        QString proposed;
        ModalAnswers answers(
            [&](QDialog& d) { return AnswerFileDialog(d, saved, false, &proposed); });
        // File New cleared the path, so Save has to ask for a name here.
        Frame()->FindMenuAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(proposed, QStringLiteral("Untitled.wav"));
        const QByteArray bytes = ReadFile(saved);
        // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data
        // header. With 700 samples the file has 744.
        QCOMPARE(bytes.size(), 44 + 700);
        QCOMPARE(bytes.mid(44), QByteArray(reinterpret_cast<const char*>(samples.data()), 700));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("saved after new.wav - Kestrel"));
        // A second Save writes there again without asking.
        Frame()->FindMenuAction(ID_FILE_SAVE)->trigger();
        // The answers object is still alive, so a second dialog would have raised the count to 2.
        QCOMPARE(answers.Count(), 1);
    }

    void saveWithoutDataLeavesAnEmptyWaveFile() {
        QVERIFY(Start());
        const QString path = ScratchPath("empty.wav");
        // Removes what an earlier run may have left, so the bytes read below come from this save.
        QFile::remove(path);
        MessageRecorder messages;
        ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, path, false); });
        // The toolbar's Save is usable while the menu entry is not.
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        // Triggering a disabled action does nothing, so this case can only be reached through the
        // toolbar.
        Frame()->FindToolBarAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(messages.Texts(), QStringList{"No data found to save!"});
        const QByteArray bytes = ReadFile(path);
        QCOMPARE(bytes.size(), 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
        // The data chunk is there with a length of zero, and the file ends right after it.
        QCOMPARE(bytes.mid(40, 4), QByteArray(4, '\0'));
    }

    void savedFileLoadsBackTheSameBytesAndRate() {
        const QString first = ScratchPath("first.wav");
        // 65535 is the largest 16-bit count and is odd. The expected size of 44 + 65535 shows that
        // no pad byte is written after the data.
        const std::vector<uint8_t> samples = Pattern(65535, 5);
        WriteWav(first, samples, 29412);
        QVERIFY(Start({"--no-splash", first}));
        const QString second = ScratchPath("second.wav");
        ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, second, false); });
        Frame()->OnCommand(ID_FILE_SAVE_AS);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(ReadFile(second).size(), 44 + 65535);

        // Starting again with the second file makes the samples come from what was saved, not from
        // the table still in memory.
        QVERIFY(Start({"--no-splash", second}));
        QCOMPARE(TableSamples(), samples);
        QCOMPARE(App().GetDocument()->GetWaveTable().GetSampleRate(), 29412);
        ExpectWaveShown(samples, 29412);
    }

    void saveToAFolderThatCannotBeWrittenSaysWhy() {
        QVERIFY(Start());
        const QString path = ScratchPath("no such folder/x.wav");
        MessageRecorder messages;
        // DoSave is given the path directly, so no file dialog is involved.
        QVERIFY(!App().GetDocument()->DoSave(path));
        QCOMPARE(messages.Messages().size(), size_t(1));
        QVERIFY(messages.Texts()[0].contains(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
    }

    void recentFilesAreKeptAndReopened() {
        QVERIFY(Start());
        QCOMPARE(RecentEntries(), QStringList());
        // This finds the placeholder, which shows only while the list is empty. It is hidden once
        // there are entries.
        QVERIFY(Frame()->FindMenuAction(ID_FILE_MRU_FILE1)->isVisible());
        const QString a = ScratchPath("recent a.wav");
        const QString b = ScratchPath("recent b.wav");
        WriteWav(a, Pattern(300, 2), 11025);
        WriteWav(b, Pattern(400, 4), 12000);
        QVERIFY(App().OpenDocumentFile(a));
        QVERIFY(App().OpenDocumentFile(b));
        const QStringList entries = RecentEntries();
        QCOMPARE(entries.size(), 2);
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_MRU_FILE1)->isVisible());
        // The newest file comes first: b was opened last and gets 1, a moves down to 2.
        QVERIFY(entries[0].startsWith("&1 ") && entries[0].endsWith("recent b.wav"));
        QVERIFY(entries[1].startsWith("&2 ") && entries[1].endsWith("recent a.wav"));
        {
            QSettings settings("Thornfield", "Kestrel");
            QCOMPARE(settings.value("Recent File List/File1").toString(),
                     QFileInfo(b).absoluteFilePath());
            QCOMPARE(settings.value("Recent File List/File2").toString(),
                     QFileInfo(a).absoluteFilePath());
        }
        // The second entry is a. Opening it moves it to the top and pushes b down to second place.
        Frame()->OnCommand(ID_FILE_MRU_FILE1 + 1);
        QCOMPARE(TableSamples(), Pattern(300, 2));
        QVERIFY(RecentEntries()[0].endsWith("recent a.wav"));

        // An entry whose file has gone is dropped when chosen.
        QFile::remove(b);
        MessageRecorder messages;
        // The same command id now means b, whose file was just removed. One message appears, the
        // entry goes and the samples of a stay loaded.
        Frame()->OnCommand(ID_FILE_MRU_FILE1 + 1);
        QCOMPARE(messages.Messages().size(), size_t(1));
        QCOMPARE(RecentEntries().size(), 1);
        QCOMPARE(TableSamples(), Pattern(300, 2));
    }

    // A refused file never becomes the document: a Save after it writes to
    // the file the document had, never over the refused one.
    void aRefusedFileLeavesPathTitleAndRecentFilesAlone() {
        const QString kept = ScratchPath("kept before refusal.wav");
        const std::vector<uint8_t> samples = Pattern(800, 7);
        WriteWav(kept, samples, 16000);
        QVERIFY(Start({"--no-splash", kept}));
        const QString refused = ScratchPath("refused.wav");
        const QByteArray refusedBytes = WriteRefusedWav(refused);
        const QStringList recentBefore = RecentEntries();
        QCOMPARE(recentBefore.size(), 1);

        MessageRecorder messages;
        {
            // The block ends the dialog answers before the Save further down, which must not need
            // any.
            ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, refused, true); });
            Frame()->OnCommand(ID_FILE_OPEN);
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(messages.Texts(), QStringList{"I don't support WAVE compression type 1"});
        QCOMPARE(App().GetDocument()->GetPathName(), QFileInfo(kept).absoluteFilePath());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("kept before refusal.wav - Kestrel"));
        QCOMPARE(RecentEntries(), recentBefore);
        QCOMPARE(TableSamples(), samples);
        ExpectWaveShown(samples, 16000);

        // Save goes to the document's own file.
        App().GetDocument()->GetWaveTable().SetSampleRate(22050);
        Frame()->FindMenuAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(ReadFile(refused), refusedBytes);
        QCOMPARE(ReadFile(kept).mid(24, 2), QByteArray("\x22\x56", 2)); // 22,050

        // Chosen from the recent list, a refused file keeps its entry.
        QVERIFY(App().OpenDocumentFile(ScratchPath("kept before refusal.wav")));
        // The document's own file now holds refused content under the same path, so its recent
        // entry leads to a file that exists but cannot be read as a wave.
        WriteRefusedWav(kept);
        messages.Clear();
        Frame()->OnCommand(ID_FILE_MRU_FILE1);
        QCOMPARE(messages.Messages().size(), size_t(1));
        // Unlike an entry whose file is missing, this one stays in the list.
        QCOMPARE(RecentEntries(), recentBefore);
    }

    void aRefusedFileOnTheCommandLineStartsAnUntitledDocument() {
        const QString refused = ScratchPath("refused at start.wav");
        const QByteArray refusedBytes = WriteRefusedWav(refused);
        // Recording starts before the program does, so the refusal raised during start-up is
        // caught.
        MessageRecorder messages;
        QVERIFY(Start({"--no-splash", refused}));
        QCOMPARE(messages.Texts(), QStringList{"I don't support WAVE compression type 1"});
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        QVERIFY(App().GetDocument()->GetPathName().isEmpty());
        QCOMPARE(RecentEntries(), QStringList());
        // Save asks for a name instead of writing over the refused file.
        QString proposed;
        // AnswerFileDialog is called only to pick up the proposed name. Its result is dropped and
        // the dialog is cancelled, so nothing is saved.
        ModalAnswers answers([&](QDialog& d) {
            AnswerFileDialog(d, QString(), false, &proposed);
            return int(QDialog::Rejected);
        });
        Frame()->FindToolBarAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(proposed, QStringLiteral("Untitled.wav"));
        QCOMPARE(ReadFile(refused), refusedBytes);
    }

    // A save that fails part way (a full disk) says so, and the document
    // keeps its path: the recent list never gets a file that was not written.
    void aSaveThatFailsSaysWhyAndKeepsThePath() {
        const QString kept = ScratchPath("kept on failure.wav");
        // 20000 samples and the header make 20044 bytes, well past the 4096 allowed below, so the
        // save cannot finish.
        const std::vector<uint8_t> samples = Pattern(20000, 5);
        WriteWav(kept, samples, 29412);
        QVERIFY(Start({"--no-splash", kept}));
        const QByteArray before = ReadFile(kept);
        const QStringList recentBefore = RecentEntries();
        const QString other = ScratchPath("never written.wav");
        QFile::remove(other);

        MessageRecorder messages;
        {
            ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, other, false); });
            // Kept to this block because the limit holds for every file the process writes. It is
            // lifted before the checks that follow.
            FileSizeLimit limit(4096);
            Frame()->OnCommand(ID_FILE_SAVE_AS);
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(messages.Texts(), QStringList{"Cannot save " + other + ": File too large."});
        // The part already written must not be left behind under the chosen name.
        QVERIFY(!QFile::exists(other));
        QCOMPARE(App().GetDocument()->GetPathName(), QFileInfo(kept).absoluteFilePath());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("kept on failure.wav - Kestrel"));
        QCOMPARE(RecentEntries(), recentBefore);

        // Over the document's own file: the old file stays as it was.
        messages.Clear();
        {
            FileSizeLimit limit(4096);
            // The document has a path, so this save goes straight to its own file without a
            // dialog.
            QVERIFY(!App().GetDocument()->DoFileSave());
        }
        QCOMPARE(messages.Texts(),
                 QStringList{"Cannot save " + QFileInfo(kept).absoluteFilePath() +
                             ": File too large."});
        // Byte for byte the same, so a failed save must not have cut short or partly overwritten
        // the old file.
        QCOMPARE(ReadFile(kept), before);
    }

    // Qt Test calls this once, after the last test, so the program is shut down a single time and
    // not between tests.
    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(DocumentTest)
#include "DocumentTest.moc"
