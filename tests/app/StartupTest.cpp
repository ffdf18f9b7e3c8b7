// Start-up and the main frame: the command line, menu 128 with its texts,
// ids and states, the accelerators, the toolbar, the status bar and its
// status pane, the About box and the help window.

#include "AppTestSupport.h"

#include "app/CAboutDlg.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"
#include "ui/CHelpWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>

#include <sstream>

using namespace kestrel::test;

namespace {

// One expected line of a popup. The text holds the entry exactly as the action does, with its
// ampersand and, after a tab, its shortcut. For a separator only the id counts: its text and state
// are filler that the test skips.
struct Entry {
    int id; // 0: separator
    const char* text;
    bool enabled;
};

// Finds a popup by its full title, ampersand included, and returns its actions, hidden ones too. A
// title that is not in the menu bar gives an empty list, which then fails the caller's size
// comparison instead of crashing it.
QList<QAction*> Popup(const QString& title) {
    for (QAction* top : Frame()->menuBar()->actions())
        if (top->text() == title && top->menu())
            return top->menu()->actions();
    return {};
}

} // namespace

// Each private slot is a test that Qt Test runs against a newly started application. The tests
// drive the program as a user would, through commands, key clicks and menu signals, and then read
// the result from the frame's widgets and actions. Menu entries and toolbar buttons with the same
// id are looked up apart, because their enabled states differ.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so states
    // changed by one test do not reach the next. If it fails, the test itself is not run. There is
    // no cleanup() to match it, so Start() also has to work while the application of the test
    // before is still up.
    void init() { QVERIFY(Start()); }

    void menuBarHasThePopupsInOrder() {
        QStringList titles;
        for (QAction* top : Frame()->menuBar()->actions())
            titles << top->text();
        // MIDI start-up puts the device menus between "&Midi" and "&Help".
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&View", "&Midi", "&Input Device",
                                      "&Output Device", "&Help"}));
    }

    // Fills one row per popup for the test of the same name. Qt Test calls this before init() runs
    // for the first row, so the table has to consist of constants and must not read the frame.
    void everyMenuEntryHasItsTextIdAndState_data() {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("enabled");
        // Splits the entries into three parallel lists, one per column, so that position i in ids,
        // texts and enabled describes the same menu line. Separators keep their place in the
        // lists; leaving one out would shift what follows it.
        auto row = [](const char* name, const char* popup, std::initializer_list<Entry> entries) {
            QList<int> ids;
            QStringList texts;
            QList<bool> enabled;
            for (const Entry& e : entries) {
                ids << e.id;
                texts << QString::fromLatin1(e.text);
                enabled << e.enabled;
            }
            QTest::newRow(name) << QString::fromLatin1(popup) << ids << texts << enabled;
        };
        row("File", "&File",
            {{57600, "&New\tCtrl+N", true},
             {32870, "New &Disk Image", true},
             {57601, "&Open...\tCtrl+O", true},
             {57603, "&Save\tCtrl+S", false},
             {57604, "Save &As...", false},
             {0, "", true},
             {32850, "&Import Audio...", true},
             {32851, "&Export Audio...", false},
             {0, "", true},
             {32871, "I&mport System Exclusive...", true},
             {32872, "Expor&t System Exclusive...", true},
             {0, "", true},
             {57607, "&Print...\tCtrl+P", true},
             {57609, "Print Pre&view", true},
             {57606, "P&rint Setup...", true},
             {0, "", true},
             {57616, "Recent File", false},
             {0, "", true},
             {57665, "E&xit", true}});
        // Undo and Redo start greyed while Cut, Copy and Paste are enabled, although the toolbar
        // buttons with those three ids are disabled. The accelerators for these entries depend on
        // the enabled state, since a disabled QAction does not fire on its shortcut.
        row("Edit", "&Edit",
            {{57643, "&Undo\tCtrl+Z", false},
             {57644, "&Redo\tCtrl+Shift+Z", false},
             {0, "", true},
             {57635, "Cu&t\tCtrl+X", true},
             {57634, "&Copy\tCtrl+C", true},
             {57637, "&Paste\tCtrl+V", true}});
        row("View", "&View",
            {{59392, "&Toolbar", true},
             {59393, "&Status Bar", true},
             {32852, "&Waveform", true},
             {32890, "&MIDI Monitor", true}});
        row("Midi", "&Midi",
            {{32775, "&Interrupt Receiving", false},
             {0, "", true},
             {32778, "&Play a Note", true},
             {0, "", true},
             {1040, "Get Mirage &Configuration", true},
             {1076, "Get &Wave Table", true},
             {1077, "Se&nd Wave Table", false},
             {0, "", true},
             {32873, "&Back Up Sampler...", true},
             {32874, "&Restore Sound...", true},
             {0, "", true},
             {32779, "&MIDI Settings...", true}});
        row("Help", "&Help",
            {{57667, "&Help Topics", true}, {0, "", true}, {57664, "&About Kestrel...", true}});
    }

    // Compares the visible entries of one popup with its row, position by position. No menu is
    // opened here, so the states are those that start-up leaves, before a handler of aboutToShow
    // can change them.
    void everyMenuEntryHasItsTextIdAndState() {
        QFETCH(QString, popup);
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, enabled);
        QList<QAction*> shown;
        for (QAction* a : Popup(popup))
            if (a->isVisible())
                shown << a;
        // Has to come before the loop, which indexes the expected lists by the position of the
        // shown action. For Edit both sides must be 6, with the separator at index 2.
        QCOMPARE(shown.size(), ids.size());
        for (int i = 0; i < shown.size(); ++i) {
            QAction* a = shown[i];
            // A separator is checked only for being one, and the message gives its position
            // because it has no text to name it by.
            if (ids[i] == 0) {
                QVERIFY2(a->isSeparator(), qPrintable(QStringLiteral("entry %1").arg(i)));
                continue;
            }
            QCOMPARE(a->data().toInt(), ids[i]);
            QCOMPARE(a->text(), texts[i]);
            QCOMPARE(a->isEnabled(), enabled[i]);
        }
    }

    // One row per command, with its keys in the order in which the action holds them, as the lists
    // are compared in order. Cut, for example, must give Ctrl+X first and Shift+Del second.
    void acceleratorsAreThoseOfTable128_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::newRow("New") << 57600 << QList<QKeySequence>{QKeySequence("Ctrl+N")};
        QTest::newRow("Open") << 57601 << QList<QKeySequence>{QKeySequence("Ctrl+O")};
        QTest::newRow("Save") << 57603 << QList<QKeySequence>{QKeySequence("Ctrl+S")};
        QTest::newRow("Print") << 57607 << QList<QKeySequence>{QKeySequence("Ctrl+P")};
        QTest::newRow("Undo") << 57643
                              << QList<QKeySequence>{QKeySequence("Ctrl+Z"),
                                                     QKeySequence("Alt+Backspace")};
        QTest::newRow("Redo") << 57644 << QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z")};
        QTest::newRow("Cut") << 57635
                             << QList<QKeySequence>{QKeySequence("Ctrl+X"),
                                                    QKeySequence("Shift+Del")};
        QTest::newRow("Copy") << 57634
                              << QList<QKeySequence>{QKeySequence("Ctrl+C"),
                                                     QKeySequence("Ctrl+Ins")};
        QTest::newRow("Paste") << 57637
                               << QList<QKeySequence>{QKeySequence("Ctrl+V"),
                                                      QKeySequence("Shift+Ins")};
        // F1 has an id of its own, 57670, and not the 57667 of the Help Topics entry. Like the two
        // pane commands it stands in no popup row, which is why the test searches the whole frame
        // and not the menus.
        QTest::newRow("Help") << 57670 << QList<QKeySequence>{QKeySequence("F1")};
        QTest::newRow("Context help") << 57669 << QList<QKeySequence>{QKeySequence("Shift+F1")};
        QTest::newRow("Next pane") << 57680 << QList<QKeySequence>{QKeySequence("F6")};
        QTest::newRow("Previous pane") << 57681 << QList<QKeySequence>{QKeySequence("Shift+F6")};
    }

    // Collects the shortcuts of every action under the frame that carries the id, at any depth. A
    // key held by both a menu entry and its toolbar button would be found twice, {Ctrl+N, Ctrl+N}
    // against {Ctrl+N}, and fail. That matters because Qt treats a shortcut shared by two enabled
    // actions as ambiguous and triggers neither.
    void acceleratorsAreThoseOfTable128() {
        QFETCH(int, id);
        QFETCH(QList<QKeySequence>, keys);
        QList<QKeySequence> found;
        for (QAction* a : Frame()->findChildren<QAction*>())
            if (a->data().toInt() == id && !a->shortcuts().isEmpty())
                found += a->shortcuts();
        QCOMPARE(found, keys);
    }

    // Checks the bar's place, its buttons from left to right and a sample of their tips.
    // Separators take a position in the order, so the 15 numbers stand for 12 buttons and 3
    // separators.
    void toolbarHasItsButtonsInOrder() {
        QToolBar* bar = Frame()->GetToolBar();
        QVERIFY(bar);
        QCOMPARE(bar->property("controlBarId").toInt(), 0xE800);
        QCOMPARE(Frame()->toolBarArea(bar), Qt::TopToolBarArea);
        QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);
        const QList<int> order = {57600, 57601, 57603, 0, 57635, 57634, 57637, 0,
                                  57607, 57664, 57669, 0, 1040,  1076,  1077};
        const QList<QAction*> actions = bar->actions();
        QCOMPARE(actions.size(), order.size());
        for (int i = 0; i < order.size(); ++i) {
            if (order[i] == 0) {
                QVERIFY(actions[i]->isSeparator());
                continue;
            }
            QAction* a = actions[i];
            QCOMPARE(a->data().toInt(), order[i]);
            QVERIFY2(!a->icon().isNull(), qPrintable(a->toolTip()));
            // QIcon::pixmap() may return a picture smaller than the size asked for, so the
            // comparison shows that the icon really fills 16 by 15.
            QCOMPARE(a->icon().pixmap(QSize(16, 15)).size(), QSize(16, 15));
            // The Edit commands have no handler: their buttons are disabled.
            const bool edit = order[i] == 57635 || order[i] == 57634 || order[i] == 57637;
            // Save (57603) and Send Wave Table (1077) must be enabled here even though their menu
            // entries start greyed.
            QCOMPARE(a->isEnabled(), !edit);
        }
        QCOMPARE(Frame()->FindToolBarAction(1040)->toolTip(), QStringLiteral("Config Params"));
        QCOMPARE(Frame()->FindToolBarAction(1040)->statusTip(),
                 QStringLiteral("Get Configuration Parameters from the Mirage"));
        QCOMPARE(Frame()->FindToolBarAction(1076)->toolTip(), QStringLiteral("Get Wave Table"));
        QCOMPARE(Frame()->FindToolBarAction(1077)->statusTip(),
                 QStringLiteral("Send a Wave Table to the Mirage"));
        QCOMPARE(Frame()->FindMenuAction(32775)->statusTip(),
                 QStringLiteral("Stop Receiving MIDI Input; Interrupt Current Transfer"));
    }

    // Separates two kinds of menu state: one that the program sets and that must survive the
    // opening of a menu, and one that is worked out anew each time the menu opens.
    void saveEntriesKeepTheStateTheProgramGives() {
        // Greyed at start, while the toolbar's Save and Send buttons are usable.
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        QVERIFY(Frame()->FindToolBarAction(ID_FILE_SAVE)->isEnabled());
        QVERIFY(Frame()->FindToolBarAction(IDC_SEND_WAVE_TABLE)->isEnabled());
        // The program enables them; opening the menus changes nothing.
        Frame()->EnableMenuItem(ID_FILE_SAVE, true);
        // Only Save and this entry are enabled by hand. Save As is left alone, so that the last
        // check of this group can show that opening the menus did not enable it either.
        Frame()->EnableMenuItem(IDC_SEND_WAVE_TABLE, true);
        // QMenu emits aboutToShow just before it appears, so emitting it here runs the same update
        // handlers without putting a popup on the screen.
        for (QAction* top : Frame()->menuBar()->actions())
            if (top->menu())
                emit top->menu()->aboutToShow();
        QVERIFY(Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        QVERIFY(Frame()->FindMenuAction(IDC_SEND_WAVE_TABLE)->isEnabled());
        QVERIFY(!Frame()->FindMenuAction(ID_FILE_SAVE_AS)->isEnabled());
        // "Interrupt Receiving" follows the receiver, which is idle.
        Frame()->FindMenuAction(ID_MIDI_INTERRUPT_RECEIVING)->setEnabled(true);
        // The entry was just enabled by force, so finding it greyed afterwards proves that the
        // handler set it again and did not merely leave the start-up state.
        for (QAction* top : Frame()->menuBar()->actions())
            if (top->text() == "&Midi")
                emit top->menu()->aboutToShow();
        QVERIFY(!Frame()->FindMenuAction(ID_MIDI_INTERRUPT_RECEIVING)->isEnabled());
    }

    void statusBarHasItsPanesAndPaneFourSaysMidiIsReady() {
        QStatusBar* bar = Frame()->statusBar();
        QCOMPARE(bar->property("controlBarId").toInt(), 0xE801);
        // Pane ids by position: the message pane, the three lock indicators and, at index 4, the
        // pane that SetStatusText() writes to.
        const int ids[5] = {0, 0xE700, 0xE701, 0xE702, 104};
        // Starts at -1 so that a first pane at x = 0 passes. QRect::right() is left + width - 1,
        // so panes that touch pass too: one covering 0 to 99 leaves 99, and the next may begin at
        // 100.
        int previousRight = -1;
        for (int i = 0; i < 5; ++i) {
            QLabel* pane = Frame()->GetPane(i);
            QVERIFY(pane);
            QCOMPARE(pane->property("paneId").toInt(), ids[i]);
            QVERIFY(pane->isVisible());
            // Left to right in that order.
            QVERIFY(pane->geometry().left() > previousRight);
            previousRight = pane->geometry().right();
        }
        QCOMPARE(Frame()->GetPane(0)->text(), QStringLiteral("Ready"));
        // "MIDI not ready" until MIDI start-up, which ends with this.
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI initialized"));
        QVERIFY(Frame()->GetPane(4)->width() >= 120);
        // Every status text of the program fits the pane whole.
        for (const char* text : CMainFrame::StatusTexts())
            QVERIFY(Frame()->GetPane(4)->fontMetrics().horizontalAdvance(QLatin1String(text)) <
                    Frame()->GetPane(4)->contentsRect().width());

        Frame()->SetStatusText("Getting Wave Table");
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Getting Wave Table"));
        // A null text must leave the pane as it is, so the text set just before has to remain. The
        // cast makes the argument a null const char*.
        Frame()->SetStatusText(static_cast<const char*>(nullptr));
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Getting Wave Table"));
    }

    // The key goes to an edit inside the form and not to the frame, so the frame has to notice
    // lock keys wherever the focus is. The second click matters as well: it shows that the pane is
    // cleared again, not only set.
    void lockIndicatorsFollowTheLockKeys() {
        QLabel* caps = Frame()->GetPane(1);
        QCOMPARE(caps->text(), QString());
        QTest::keyClick(Frame()->GetActiveView()->GetDlgItem(IDC_MASTER_TUNE), Qt::Key_CapsLock);
        QCOMPARE(caps->text(), QStringLiteral("CAP"));
        QTest::keyClick(Frame()->GetActiveView()->GetDlgItem(IDC_MASTER_TUNE), Qt::Key_CapsLock);
        QCOMPARE(caps->text(), QString());
    }

    void windowFitsTheFormWithoutScrollBars() {
        CKestrelFormView* view = View();
        // The sizes below are compared only once the window is really on the screen, as showing it
        // can still change its layout.
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        // The name of the installed menu entry, by which Wayland gives the
        // window its icon.
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.thornfield.Kestrel"));
        QCOMPARE(view->size(), view->GetForm()->size());
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        QVERIFY(!view->verticalScrollBar()->isVisible());
        // Start-up must end with this flag set. The test of the edit keys clears it to keep its
        // typing from the sampler.
        QVERIFY(view->m_bInitialized);
    }

    // Covers command lines that end the program before a window exists. InitInstance() returns
    // false for all of them, so only the exit code tells success (0 for --version and --help) from
    // a refused argument or a second file.
    void versionAndHelpPrintAndEnd() {
        // init() has already started the application. Without ending it first, Frame() would not
        // be null and the checks that no window was made could not hold.
        App().ExitInstance();
        std::ostringstream out, err;
        App().SetOutput(&out, &err);
        QVERIFY(!App().InitInstance({"kestrel", "--version"}));
        QCOMPARE(App().ExitCode(), 0);
        QCOMPARE(QString::fromStdString(out.str()), QStringLiteral("Kestrel 1.0\n"));
        QVERIFY(Frame() == nullptr);

        // Empties the stream so that the next checks read the help text alone, without the version
        // line before it.
        out.str("");
        QVERIFY(!App().InitInstance({"kestrel", "--help"}));
        QCOMPARE(App().ExitCode(), 0);
        QVERIFY(QString::fromStdString(out.str()).contains("--no-splash"));
        QVERIFY(QString::fromStdString(out.str()).contains("file.wav"));

        QVERIFY(!App().InitInstance({"kestrel", "--frobnicate"}));
        QVERIFY(App().ExitCode() != 0);
        QVERIFY(QString::fromStdString(err.str()).contains("frobnicate"));
        QVERIFY(!App().InitInstance({"kestrel", "a.wav", "b.wav"}));
        QVERIFY(App().ExitCode() != 0);
        QVERIFY(Frame() == nullptr);
        // The streams are locals while the application object lives on, so it must let go of them
        // before they are destroyed.
        App().SetOutput(nullptr, nullptr);
    }

    void aFileThatCannotBeOpenedEndsStartUp() {
        // Has to exist before Start(), because the message appears during start-up.
        MessageRecorder messages;
        const QString missing = ScratchPath("no such file.wav");
        QVERIFY(!Start({"--no-splash", missing}));
        QCOMPARE(App().ExitCode(), 1);
        QVERIFY(Frame() == nullptr);
        // Exactly one message may come. The check also guards the index below, since a failed
        // comparison leaves the test at once.
        QCOMPARE(messages.Messages().size(), size_t(1));
        QVERIFY(messages.Texts()[0].contains(missing));
        QVERIFY(messages.Texts()[0].contains("No such file", Qt::CaseInsensitive));
    }

    // The same keys have two possible receivers. In a focused edit they must work on its text and
    // trigger no command; elsewhere they must trigger the Edit commands. The spies on the menu
    // actions tell the two cases apart.
    void editKeysReachTheFocusedEdit() {
        CKestrelFormView* view = View();
        // The keys alone: no edit is sent to the sampler here.
        view->m_bInitialized = false;
        // A widget has keyboard focus only while its window is active, so the hasFocus() checks
        // below depend on this wait.
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        auto* source = qobject_cast<QLineEdit*>(view->GetDlgItem(IDC_SOURCE_START));
        auto* destination = qobject_cast<QLineEdit*>(view->GetDlgItem(IDC_DESTINATION));
        QSignalSpy copyCommand(Frame()->FindMenuAction(ID_EDIT_COPY), &QAction::triggered);
        QSignalSpy pasteCommand(Frame()->FindMenuAction(ID_EDIT_PASTE), &QAction::triggered);
        QSignalSpy cutCommand(Frame()->FindMenuAction(ID_EDIT_CUT), &QAction::triggered);
        QSignalSpy undoCommand(Frame()->FindMenuAction(ID_EDIT_UNDO), &QAction::triggered);

        source->setFocus();
        QVERIFY(source->hasFocus());
        source->setText("4660");
        source->selectAll();
        // Cleared first, so that the text found afterwards can only come from this copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(source, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("4660"));

        destination->setFocus();
        destination->selectAll();
        QTest::keyClick(destination, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(destination->text(), QStringLiteral("4660"));
        // Undo must bring back the "0" that the edit held before the paste replaced it. The cut
        // that follows then puts "0" on the clipboard in place of "4660".
        QTest::keyClick(destination, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(destination->text(), QStringLiteral("0"));
        destination->selectAll();
        QTest::keyClick(destination, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(destination->text(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0"));
        // Counts cannot be negative, so a sum of 0 means that none of the four commands was
        // triggered by the keys above.
        QCOMPARE(copyCommand.count() + pasteCommand.count() + cutCommand.count() +
                     undoCommand.count(),
                 0);

        // Away from an edit the same keys are the Edit commands, which do nothing.
        auto* omni = view->GetDlgItem(IDC_OMNI);
        // A control that takes the focus but is no edit, so that the keys are left for the
        // accelerators.
        omni->setFocus();
        QVERIFY(omni->hasFocus());
        QTest::keyClick(omni, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(omni, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(copyCommand.count(), 1);
        QCOMPARE(pasteCommand.count(), 1);
        // The clipboard still holds "0" from the cut, so an edit that stays empty shows that the
        // Paste command inserted nothing.
        QCOMPARE(destination->text(), QString());
        QVERIFY(Frame()->FindMenuAction(ID_EDIT_COPY)->isEnabled());
    }

    void aboutBoxShowsTheVersion() {
        QString title, version;
        int lines = 0;
        bool icon = false;
        // The box is modal and OnCommand() does not return until it is closed, so the answer has
        // to be in place beforehand. The handler only gathers values, which are compared after the
        // box has gone. A dialog of another type is rejected and leaves the title empty, which
        // fails the comparison.
        ModalAnswers answers([&](QDialog& dialog) {
            if (!qobject_cast<CAboutDlg*>(&dialog))
                return int(QDialog::Rejected);
            title = dialog.windowTitle();
            // A label with a picture counts as the icon and not as a line, and empty labels count
            // as neither. The version label is one of the three lines expected below.
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    icon = true;
                else if (!label->text().isEmpty())
                    ++lines;
                if (label->text().startsWith("Kestrel Version"))
                    version = label->text();
            }
            return int(QDialog::Accepted);
        });
        Frame()->OnCommand(ID_APP_ABOUT);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(title, QStringLiteral("About Kestrel"));
        QCOMPARE(version, QStringLiteral("Kestrel Version 1.0"));
        QCOMPARE(lines, 3);
        QVERIFY(icon);
        QCOMPARE(CAboutDlg().property("templateId").toInt(), 100);
    }

    // The help window does not exist until it is first asked for. Closing it only hides it: the
    // pointer is used again after close(), and F1 must show that same window, not a second one.
    void helpTopicsAndF1ShowTheGuide() {
        QVERIFY(Frame()->GetHelpWindow() == nullptr);
        Frame()->OnCommand(ID_HELP_FINDER);
        CHelpWindow* help = Frame()->GetHelpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QCOMPARE(help->Browser()->documentTitle(), QStringLiteral("Kestrel Help"));
        QVERIFY(help->Browser()->toPlainText().contains("Get Mirage Configuration"));
        help->close();
        QVERIFY(!help->isVisible());
        // The help window may have taken the activation, and the F1 shortcut belongs to the frame,
        // so the frame is made active again before the key is sent.
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QTest::keyClick(Frame(), Qt::Key_F1);
        QVERIFY(help->isVisible());
        QCOMPARE(Frame()->GetHelpWindow(), help);
    }

    // Each command is sent twice, since one call only shows that a bar can be hidden. Both bars
    // are off together before they return, so neither depends on the other being shown.
    void viewMenuTogglesTheBars() {
        QVERIFY(Frame()->GetToolBar()->isVisible());
        Frame()->OnCommand(ID_VIEW_TOOLBAR);
        QVERIFY(!Frame()->GetToolBar()->isVisible());
        Frame()->OnCommand(ID_VIEW_STATUS_BAR);
        QVERIFY(!Frame()->statusBar()->isVisible());
        Frame()->OnCommand(ID_VIEW_TOOLBAR);
        Frame()->OnCommand(ID_VIEW_STATUS_BAR);
        QVERIFY(Frame()->GetToolBar()->isVisible());
        QVERIFY(Frame()->statusBar()->isVisible());
    }

    // Exit closes the window but does not delete the frame at once, so Frame() can still be asked
    // whether it is visible.
    void exitClosesTheWindow() {
        Frame()->OnCommand(ID_APP_EXIT);
        QVERIFY(!Frame()->isVisible());
    }

    // Runs once after the last test and ends the application that the last init() started.
    void cleanupTestCase() { App().ExitInstance(); }
};

// The include after this line brings in the code that moc generates. It is needed because a class
// with Q_OBJECT is declared in a .cpp file here, and it has to follow the class definition.
KESTREL_APP_TEST_MAIN(StartupTest)
#include "StartupTest.moc"
