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

using namespace kestrel::test;

namespace {

// The form, menus and button as a document with wave data shows them.
void ExpectWaveShown(const std::vector<uint8_t>& samples, uint32_t rate) {
    CKestrelFormView* view = View();
    QCOMPARE(Text(view, IDC_SAMPLE_RATE), QString::number(rate));
    QCOMPARE(Text(view, IDC_PAGE_COUNT), QString::number((samples.size() >> 8) & 0xFF));
    QCOMPARE(Text(view, IDC_CHECKSUM), QString::number(FileChecksum(samples)));
    QCOMPARE(Text(view, IDC_FROM), QStringLiteral("WAV File"));
    QVERIFY(view->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
    for (int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, IDC_SEND_WAVE_TABLE})
        QVERIFY2(Frame()->FindMenuAction(id)->isEnabled(), qPrintable(QString::number(id)));
}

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

} // namespace

class DocumentTest : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(App().GetDocument()->GetPathName(), QFileInfo(path).absoluteFilePath());
        QVERIFY(View()->m_bInitialized);
    }

    void aFileThatIsNoWaveStillStartsTheProgram() {
        const QString path = ScratchPath("text.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a wave file at all, just text");
        file.close();
        MessageRecorder messages;
        QVERIFY(Start({"--no-splash", path}));
        QVERIFY(messages.Texts().contains("Input file is not a valid WAV file"));
        QCOMPARE(Text(View(), IDC_FROM), QStringLiteral(" "));
        QVERIFY(!View()->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
    }

    void fileOpenAsksForTheFileAndShowsIt() {
        QVERIFY(Start());
        View()->m_nMasterTune = 61;
        View()->UpdateData(false);
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        const QString path = ScratchPath("opened.wav");
        const std::vector<uint8_t> samples = Pattern(1000, 9);
        WriteWav(path, samples, 31250);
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
        Frame()->FindMenuAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(proposed, QStringLiteral("Untitled.wav"));
        const QByteArray bytes = ReadFile(saved);
        QCOMPARE(bytes.size(), 44 + 700);
        QCOMPARE(bytes.mid(44), QByteArray(reinterpret_cast<const char*>(samples.data()), 700));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("saved after new.wav - Kestrel"));
        // A second Save writes there again without asking.
        Frame()->FindMenuAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(answers.Count(), 1);
    }

    void saveWithoutDataLeavesAnEmptyWaveFile() {
        QVERIFY(Start());
        const QString path = ScratchPath("empty.wav");
        QFile::remove(path);
        MessageRecorder messages;
        ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, path, false); });
        // The toolbar's Save is usable while the menu entry is not.
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        Frame()->FindToolBarAction(ID_FILE_SAVE)->trigger();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(messages.Texts(), QStringList{"No data found to save!"});
        const QByteArray bytes = ReadFile(path);
        QCOMPARE(bytes.size(), 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
        QCOMPARE(bytes.mid(40, 4), QByteArray(4, '\0'));
    }

    void savedFileLoadsBackTheSameBytesAndRate() {
        const QString first = ScratchPath("first.wav");
        const std::vector<uint8_t> samples = Pattern(65535, 5);
        WriteWav(first, samples, 29412);
        QVERIFY(Start({"--no-splash", first}));
        const QString second = ScratchPath("second.wav");
        ModalAnswers answers([&](QDialog& d) { return AnswerFileDialog(d, second, false); });
        Frame()->OnCommand(ID_FILE_SAVE_AS);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(ReadFile(second).size(), 44 + 65535);

        QVERIFY(Start({"--no-splash", second}));
        QCOMPARE(TableSamples(), samples);
        QCOMPARE(App().GetDocument()->GetWaveTable().GetSampleRate(), 29412);
        ExpectWaveShown(samples, 29412);
    }

    void saveToAFolderThatCannotBeWrittenSaysWhy() {
        QVERIFY(Start());
        const QString path = ScratchPath("no such folder/x.wav");
        MessageRecorder messages;
        QVERIFY(!App().GetDocument()->DoSave(path));
        QCOMPARE(messages.Messages().size(), size_t(1));
        QVERIFY(messages.Texts()[0].contains(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
    }

    void recentFilesAreKeptAndReopened() {
        QVERIFY(Start());
        QCOMPARE(RecentEntries(), QStringList());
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
        QVERIFY(entries[0].startsWith("&1 ") && entries[0].endsWith("recent b.wav"));
        QVERIFY(entries[1].startsWith("&2 ") && entries[1].endsWith("recent a.wav"));
        {
            QSettings settings("Thornfield", "Kestrel");
            QCOMPARE(settings.value("Recent File List/File1").toString(),
                     QFileInfo(b).absoluteFilePath());
            QCOMPARE(settings.value("Recent File List/File2").toString(),
                     QFileInfo(a).absoluteFilePath());
        }
        Frame()->OnCommand(ID_FILE_MRU_FILE1 + 1);
        QCOMPARE(TableSamples(), Pattern(300, 2));
        QVERIFY(RecentEntries()[0].endsWith("recent a.wav"));

        // An entry whose file has gone is dropped when chosen.
        QFile::remove(b);
        MessageRecorder messages;
        Frame()->OnCommand(ID_FILE_MRU_FILE1 + 1);
        QCOMPARE(messages.Messages().size(), size_t(1));
        QCOMPARE(RecentEntries().size(), 1);
        QCOMPARE(TableSamples(), Pattern(300, 2));
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(DocumentTest)
#include "DocumentTest.moc"
