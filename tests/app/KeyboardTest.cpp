// The keyboard: mnemonics on the menus and on the form's labels, the keys of
// the sampler commands and of Exit, Esc in the help window, and the file
// dialogs starting in the last folder used.

#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"
#include "support/EventPump.h"
#include "ui/CHelpWindow.h"
#include "ui/DialogUnits.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTextBrowser>

#include <map>
#include <set>

using namespace kestrel::test;
using kestrel::test::PumpUntil;

namespace {

// The character after the mnemonic's mark, upper case; null when there is none.
QChar Mnemonic(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toUpper();
        ++i; // && shows one &
    }
    return QChar();
}

QString MenuTitle(QAction* top) {
    return kestrel::DisplayedText(top->text());
}

// The menu bar's mnemonics: Alt with one of these must keep opening its menu.
std::set<QChar> MenuBarKeys() {
    std::set<QChar> keys;
    for (QAction* top : Frame()->menuBar()->actions())
        keys.insert(Mnemonic(top->text()));
    return keys;
}

// Controls of the form that carry no mnemonic: "Hi" (both of its letters
// open menus) and the program buttons, so that Alt+1 to Alt+8 pick a wavesample.
const std::set<int> kWithoutMnemonic = {IDC_DEST_BANK_HI, IDC_SELECT_HI, IDC_PROGRAM_1,
                                        IDC_PROGRAM_2,    IDC_PROGRAM_3, IDC_PROGRAM_4};

// What Alt and a mnemonic reaches on the form: the label's buddy, or the button.
struct Target {
    QChar key;
    QWidget* widget;
    QString text;
};

std::vector<Target> FormTargets() {
    std::vector<Target> targets;
    // In the order of the form, which is the order Qt cycles through them.
    for (QWidget* w : View()->GetForm()->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->buddy())
                targets.push_back({Mnemonic(label->text()), label->buddy(), label->text()});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            targets.push_back({Mnemonic(button->text()), button, button->text()});
        }
    }
    return targets;
}

// Qt's own file dialog remembers its last folder within the process; a new
// run of the program starts without that.
void ForgetQtsLastFolder() {
    QFileDialog elsewhere;
    elsewhere.setDirectory(ScratchDir());
}

QAction* CommandAction(unsigned id) {
    return Frame()->FindMenuAction(id);
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(Start());
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
    }

    void everyMenuAndEntryHasItsOwnMnemonic() {
        std::set<QChar> titles;
        for (QAction* top : Frame()->menuBar()->actions()) {
            const QChar key = Mnemonic(top->text());
            QVERIFY2(!key.isNull(), qPrintable(top->text()));
            QVERIFY2(titles.insert(key).second, qPrintable(top->text() + " shares its mnemonic"));
            // The device menus list the ports by their names.
            if (top->text() == "&Input Device" || top->text() == "&Output Device")
                continue;
            std::set<QChar> entries;
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator() || !a->isVisible() || a->data().toInt() == ID_FILE_MRU_FILE1)
                    continue; // "Recent File" stands in, greyed, for an empty list
                const QChar entry = Mnemonic(a->text());
                QVERIFY2(!entry.isNull(), qPrintable(MenuTitle(top) + ": " + a->text()));
                QVERIFY2(entries.insert(entry).second,
                         qPrintable(MenuTitle(top) + ": " + a->text() + " shares its mnemonic"));
            }
        }
        QCOMPARE(titles.size(), size_t(7));
    }

    void samplerCommandsAndExitHaveKeys_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Exit") << ID_APP_EXIT << QKeySequence("Ctrl+Q");
        QTest::newRow("Get Mirage Configuration")
            << IDC_GET_CONFIGURATION << QKeySequence("Ctrl+G");
        QTest::newRow("Get Wave Table") << IDC_GET_WAVE_TABLE << QKeySequence("Ctrl+R");
        QTest::newRow("Send Wave Table") << IDC_SEND_WAVE_TABLE << QKeySequence("Ctrl+Shift+T");
        QTest::newRow("Interrupt Receiving")
            << ID_MIDI_INTERRUPT_RECEIVING << QKeySequence("Ctrl+I");
    }

    void samplerCommandsAndExitHaveKeys() {
        QFETCH(int, id);
        QFETCH(QKeySequence, key);
        QAction* action = CommandAction(id);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), key);
        // The entry keeps its text; the menu shows the key beside it.
        QVERIFY(!action->text().contains(QLatin1Char('\t')));

        MessageRecorder messages; // the commands run against the virtual Mirage
        action->setEnabled(true); // Send and Interrupt wait for their moment
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keySequence(Frame(), key);
        QCOMPARE(triggered.count(), 1);
        QVERIFY(PumpUntil([] { return !View() || !View()->IsBusy(); }));
        if (id == ID_APP_EXIT)
            QVERIFY(!Frame()->isVisible());
    }

    void noKeyOfTheWindowDoesTwoThings() {
        std::map<QKeySequence, QString> owners;
        for (QAction* a : Frame()->findChildren<QAction*>())
            for (const QKeySequence& key : a->shortcuts()) {
                const QString owner = a->text().isEmpty() ? a->data().toString() : a->text();
                const auto [it, added] = owners.emplace(key, owner);
                QVERIFY2(added, qPrintable(key.toString() + ": " + it->second + " and " + owner));
            }
        QVERIFY(owners.size() > 15);
    }

    void interruptReachesTheSamplerFromEveryWindow() {
        // The progress window has the focus while a wave table comes in.
        QAction* interrupt = CommandAction(ID_MIDI_INTERRUPT_RECEIVING);
        QCOMPARE(interrupt->shortcutContext(), Qt::ApplicationShortcut);
        interrupt->setEnabled(true);
        Frame()->OnCommand(ID_HELP_FINDER);
        CHelpWindow* help = Frame()->GetHelpWindow();
        help->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == help; }));
        QSignalSpy triggered(interrupt, &QAction::triggered);
        QTest::keySequence(help, QKeySequence("Ctrl+I"));
        QCOMPARE(triggered.count(), 1);
        // The others belong to the main window.
        QSignalSpy fetch(CommandAction(IDC_GET_CONFIGURATION), &QAction::triggered);
        QTest::keySequence(help, QKeySequence("Ctrl+G"));
        QCOMPARE(fetch.count(), 0);
    }

    void escapeClosesTheHelpWindow() {
        QTest::keyClick(Frame(), Qt::Key_F1);
        CHelpWindow* help = Frame()->GetHelpWindow();
        QVERIFY(help && help->isVisible());
        help->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == help; }));
        QTest::keyClick(help->Browser(), Qt::Key_Escape);
        QVERIFY(!help->isVisible());
        // Esc in the main window leaves it open.
        QTest::keyClick(Frame(), Qt::Key_Escape);
        QVERIFY(Frame()->isVisible());
    }

    void everyLabelOfTheFormHasAMnemonicOffTheMenuBar() {
        const std::set<QChar> menuKeys = MenuBarKeys();
        int with = 0;
        for (const Target& t : FormTargets()) {
            const int id = t.widget->property("controlId").toInt();
            const QString where = QStringLiteral("%1 \"%2\"").arg(id).arg(t.text);
            if (kWithoutMnemonic.count(id)) {
                QVERIFY2(t.key.isNull(), qPrintable(where));
                continue;
            }
            QVERIFY2(!t.key.isNull(), qPrintable(where + " has no mnemonic"));
            QVERIFY2(!menuKeys.count(t.key), qPrintable(where + " takes a menu's key"));
            ++with;
        }
        QCOMPARE(with, 85);
        // A label with no control to go to carries none.
        for (QLabel* label : View()->GetForm()->findChildren<QLabel*>())
            if (!label->buddy())
                QVERIFY2(Mnemonic(label->text()).isNull(), qPrintable(label->text()));
    }

    void altAndAMnemonicGoesToEachOfItsControlsInTurn() {
        // Only the keys here: nothing goes to the sampler.
        View()->m_bInitialized = false;
        std::map<QChar, std::vector<QWidget*>> byKey;
        // A disabled control ("Send Wave Table" before there is a wave table)
        // is passed over.
        for (const Target& t : FormTargets())
            if (!t.key.isNull() && t.widget->isEnabled())
                byKey[t.key].push_back(t.widget);
        int visited = 0;
        for (const auto& [key, widgets] : byKey) {
            // A push button alone on its key is pressed at once (below).
            if (widgets.size() == 1 && qobject_cast<QPushButton*>(widgets[0]))
                continue;
            std::set<QWidget*> reached;
            for (size_t i = 0; i < widgets.size(); ++i) {
                QTest::keyClick(Frame(), key.toLower().toLatin1(), Qt::AltModifier);
                reached.insert(QApplication::focusWidget());
            }
            QCOMPARE(reached, std::set<QWidget*>(widgets.begin(), widgets.end()));
            visited += int(widgets.size());
        }
        // All 85 but the two above.
        QCOMPARE(visited, 83);
        QCoreApplication::processEvents();
    }

    void altAndADigitPicksThatWavesample() {
        View()->m_bInitialized = false;
        QTest::keyClick(Frame(), '5', Qt::AltModifier);
        QVERIFY(PumpUntil([] { return Checked(View(), IDC_WAVESAMPLE_5); }));
        QVERIFY(!Checked(View(), IDC_WAVESAMPLE_1));
        QTest::keyClick(Frame(), '8', Qt::AltModifier);
        QVERIFY(PumpUntil([] { return Checked(View(), IDC_WAVESAMPLE_8); }));
        QVERIFY(!Checked(View(), IDC_WAVESAMPLE_5));
    }

    void altGFetchesTheConfiguration() {
        MessageRecorder messages;
        // The only control on its key: pressed at once.
        QTest::keyClick(Frame(), 'g', Qt::AltModifier);
        QVERIFY(PumpUntil([&] { return !messages.Messages().empty() && !View()->IsBusy(); }));
        QCOMPARE(messages.Texts(), QStringList{"Received Mirage Configuration"});
    }

    void fileDialogsOpenInTheLastFolderUsed() {
        const QString first = ScratchPath("first folder");
        const QString second = ScratchPath("second folder");
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        const QString wav = first + "/sound.wav";
        WriteWav(wav, Pattern(512, 3), 29400);

        QString startedIn;
        auto answer = [&](const QString& path, bool open) {
            ForgetQtsLastFolder();
            return [&startedIn, path, open](QDialog& d) {
                if (auto* files = qobject_cast<QFileDialog*>(&d))
                    startedIn = files->directory().absolutePath();
                return AnswerFileDialog(d, path, open);
            };
        };
        {
            ModalAnswers answers(answer(wav, true));
            Frame()->OnCommand(ID_FILE_OPEN);
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(App().GetDocument()->GetPathName(), wav);
        {
            ModalAnswers answers(answer(wav, true));
            Frame()->OnCommand(ID_FILE_OPEN);
        }
        QCOMPARE(startedIn, first);

        // An untitled document is saved where the last file came from...
        Frame()->OnCommand(ID_FILE_NEW);
        const QString saved = second + "/saved.wav";
        {
            ModalAnswers answers(answer(saved, false));
            Frame()->OnCommand(ID_FILE_SAVE_AS);
            QCOMPARE(answers.Count(), 1);
        }
        QCOMPARE(startedIn, first);
        QVERIFY(QFile::exists(saved));
        // ...and the next dialog starts where that went, also after a restart.
        QVERIFY(Restart());
        {
            ModalAnswers answers(answer(wav, true));
            Frame()->OnCommand(ID_FILE_OPEN);
        }
        QCOMPARE(startedIn, second);

        // A folder that is gone is not offered.
        QVERIFY(QFile::remove(saved) && QDir().rmdir(second));
        {
            ModalAnswers answers(answer(wav, true));
            Frame()->OnCommand(ID_FILE_OPEN);
        }
        QVERIFY(startedIn != second);
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
