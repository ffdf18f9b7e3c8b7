// The MIDI monitor in the real window against the virtual Mirage: the View
// menu's toggle, a whole configuration fetch with its decoded names, a wave
// table that arrives as one growing row, Pause, Clear and the filters, the
// cap of 10,000 messages, the detail pane, and saving as text and as .syx
// (read back with the program's own .syx reader).

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CWaveformDock.h"
#include "midi/MidiTraffic.h"
#include "mirage/MessageMeaning.h"
#include "sounds/SysExFile.h"
#include "ui/CMidiMonitorDock.h"
#include "ui/MidiMonitorModel.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

#include <string>
#include <vector>

using namespace kestrel::test;

namespace {

using kestrel::MidiDirection;

CMidiMonitorDock* Monitor() { return Frame()->GetMidiMonitorDock(); }

// The command is a toggle, so it is sent only while the monitor is hidden; sent to an open one it
// would close it.
void OpenMonitor() {
    if (Monitor()->isHidden())
        Frame()->OnCommand(ID_VIEW_MIDI_MONITOR);
}

// Looks the menu up by its text, ampersand included, and gives null if the bar has none. The tests
// use it to send aboutToShow, which brings the check marks up to date.
QMenu* ViewMenu() {
    for (QAction* top : Frame()->menuBar()->actions())
        if (top->text() == QLatin1String("&View"))
            return top->menu();
    return nullptr;
}

// The shown rows (under the filters), one column each.
QStringList Column(int column) {
    QStringList texts;
    // Row numbers here are the filter's. They agree with the model's rows only while no filter
    // hides anything.
    const QAbstractItemModel* m = Monitor()->Filter();
    for (int row = 0; row < m->rowCount(); ++row)
        texts << m->index(row, column).data().toString();
    return texts;
}

// Handle and device are the same for every record, so the tests tell them apart by direction,
// bytes and time.
kestrel::MidiTrafficRecord Record(MidiDirection d, Bytes bytes, int64_t time = 0) {
    kestrel::MidiTrafficRecord r;
    r.time = time;
    r.direction = d;
    r.handle = 99;
    r.device = "Test Port";
    r.bytes = std::move(bytes);
    return r;
}

// A few messages of each kind, as if the tap had seen them.
void FeedMixedTraffic() {
    MidiMonitorModel* model = Monitor()->Model();
    // The records go straight into the model, past the tap, so the order and the number of rows
    // are known: five for each call.
    model->OnMidiTraffic({Record(MidiDirection::Out, Hex("F0 0F 01 01 0C 03 07 0D 7F F7"), 0),
                          Record(MidiDirection::In, Hex("F0 0F 01 0D 10 25 08 04 F7"), 1),
                          Record(MidiDirection::In, Hex("90 3C 40"), 2),
                          Record(MidiDirection::Out, Hex("F0 0F 01 00 F7"), 3),
                          Record(MidiDirection::In, Hex("F8"), 4)});
    // Shows the new messages at once instead of waiting for the timer. While the model is paused,
    // the rows stay as they were.
    model->Update();
}

// One text for each message above, in the same order. The parameter reply shows how values are
// read: 25 hex is parameter 37, and the value comes low nibble first, so 08 04 is 8 + 4 * 16 = 72.
// In the note, 3C is 60 and 40 is 64.
const QStringList kMixedMeanings = {"Keys: Param 3 7 Value", "Parameter 37 = 72 (upper)",
                                    "Note on, channel 1, note 60, velocity 64",
                                    "Configuration request", "Clock"};

// Takes rows of the filter. The old selection is cleared once, and then each row is added to it;
// clearing with every row would leave just the last one selected.
void SelectRows(std::initializer_list<int> rows) {
    QTableView* table = Monitor()->Table();
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(Monitor()->Filter()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so each starts with
// a freshly started program, a closed monitor and an empty log. If Start fails, the test function
// itself is not run.
class MidiMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }
    void cleanup() { App().ExitInstance(); }

    void theViewMenuOpensAndClosesItAndItListensOnlyWhileOpen() {
        QAction* entry = Frame()->FindMenuAction(ID_VIEW_MIDI_MONITOR);
        QVERIFY(entry != nullptr);
        QCOMPARE(entry->text(), QString("&MIDI Monitor"));
        QCOMPARE(Monitor()->windowTitle(), QString("MIDI Monitor"));
        QVERIFY(Monitor()->isHidden());
        QVERIFY(!Monitor()->Model()->IsListening());

        // Closed, it sees nothing.
        FetchConfiguration();
        // Runs the event loop for longer than one update interval, so that anything the monitor
        // had heard would have reached it by now.
        PumpFor(150);
        // The log is asked, not the rows, because a message can be in the log before it has a row.
        QCOMPARE(Monitor()->Model()->Log().Size(), size_t(0));

        Frame()->OnCommand(ID_VIEW_MIDI_MONITOR);
        QVERIFY(!Monitor()->isHidden());
        QVERIFY(Monitor()->Model()->IsListening());
        FetchConfiguration();
        PumpFor(150);
        // A fetch makes six messages: three requests out and three replies in.
        QCOMPARE(Monitor()->Model()->rowCount(), 6);

        // Behind the waveform's tab it is still open, and still listens.
        Frame()->GetWaveformDock()->raise();
        PumpFor(50);
        // A dock behind another tab is not visible but not hidden either. Listening must follow
        // whether the monitor is open, or messages would be missed whenever another tab is in
        // front.
        QVERIFY(Monitor()->Model()->IsListening());
        FetchConfiguration();
        PumpFor(150);
        QCOMPARE(Monitor()->Model()->Log().Size(), size_t(12));
        Monitor()->raise();

        Frame()->OnCommand(ID_VIEW_MIDI_MONITOR);
        QVERIFY(Monitor()->isHidden());
        QVERIFY(!Monitor()->Model()->IsListening());
        FetchConfiguration();
        PumpFor(150);
        // Closing keeps the twelve messages of the two fetches it heard; the fetch made after
        // closing adds none.
        QCOMPARE(Monitor()->Model()->Log().Size(), size_t(12));
    }

    // The monitor is made when first opened: it must take the place it had
    // when it was made with the window, under the form, in front.
    void firstOpenedItStandsUnderTheFormInFrontOfTheWaveform_data() {
        QTest::addColumn<bool>("waveformFloating");
        QTest::newRow("waveform docked: a tab beside it") << false;
        QTest::newRow("waveform floating: the place alone") << true;
    }
    void firstOpenedItStandsUnderTheFormInFrontOfTheWaveform() {
        QFETCH(bool, waveformFloating);
        CWaveformDock* waveform = Frame()->GetWaveformDock();
        waveform->setFloating(waveformFloating);
        PumpFor(50);

        QAction* entry = Frame()->FindMenuAction(ID_VIEW_MIDI_MONITOR);
        // The menu is never really opened here, so its aboutToShow is sent by hand before the
        // check mark is read.
        emit ViewMenu()->aboutToShow();
        QVERIFY(!entry->isChecked());
        Frame()->OnCommand(ID_VIEW_MIDI_MONITOR);
        PumpFor(50);

        // The monitor is first asked for after the command, so what is checked below is the place
        // that opening it gave it.
        CMidiMonitorDock* monitor = Monitor();
        QCOMPARE(Frame()->dockWidgetArea(monitor), Qt::BottomDockWidgetArea);
        QVERIFY(!monitor->isFloating());
        QVERIFY(!monitor->isHidden());
        // isHidden is false for a dock behind another tab as well; a visible region that is not
        // empty shows that the monitor is the tab in front.
        QVERIFY(!monitor->visibleRegion().isEmpty());
        QVERIFY(monitor->Model()->IsListening());
        // Lists the docks that share the monitor's tabs, without the monitor itself: the waveform
        // when it is docked, nothing when it floats.
        const QList<QDockWidget*> tabs = Frame()->tabifiedDockWidgets(monitor);
        if (waveformFloating) {
            QVERIFY(tabs.isEmpty());
            QVERIFY(waveform->isFloating());
        } else {
            QCOMPARE(tabs, QList<QDockWidget*>{waveform});
            QVERIFY(waveform->visibleRegion().isEmpty()); // behind the monitor's tab
        }
        emit ViewMenu()->aboutToShow();
        QVERIFY(entry->isChecked());
    }

    void aConfigurationFetchShowsTheThreeRequestsAndTheThreeReplies() {
        OpenMonitor();
        // Made before the fetch, so that it catches all three replies to compare with the
        // monitor's rows.
        MirageWire wire;
        FetchConfiguration();
        PumpFor(150);

        QCOMPARE(Column(MidiMonitorModel::DirectionColumn),
                 QStringList({"Out", "In", "Out", "In", "Out", "In"}));
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn),
                 QStringList({"Configuration request", "Configuration reply, 61 bytes",
                              "Program dump request, lower", "Program dump, lower, 1,255 bytes",
                              "Program dump request, upper", "Program dump, upper, 1,255 bytes"}));
        QCOMPARE(Column(MidiMonitorModel::LengthColumn),
                 QStringList({"5", "61", "5", "1,255", "5", "1,255"}));
        QCOMPARE(Column(MidiMonitorModel::DeviceColumn),
                 QStringList(6, QStringLiteral("Kestrel Virtual Mirage")));
        // Short messages whole, long ones abbreviated; every byte is kept.
        const QStringList hex = Column(MidiMonitorModel::BytesColumn);
        QCOMPARE(hex[0], QString("F0 0F 01 00 F7"));
        // A long message shows its first 16 bytes, an ellipsis and its last two. The last is F7,
        // so end()[-2] is the byte just before it.
        QCOMPARE(hex[3], MidiMonitorModel::HexText(std::vector<uint8_t>(wire.Sent()[1].begin(),
                                                                        wire.Sent()[1].begin() + 16)) +
                             QStringLiteral(" \u2026 ") +
                             MidiMonitorModel::HexText({wire.Sent()[1].end()[-2], 0xF7}));
        // Requests and replies take turns, so reply n stands in row 2n + 1: Sent()[0], [1] and [2]
        // are rows 1, 3 and 5.
        QVERIFY(Monitor()->Model()->MessageAt(1)->bytes == wire.Sent()[0]);
        QVERIFY(Monitor()->Model()->MessageAt(3)->bytes == wire.Sent()[1]);
        QVERIFY(Monitor()->Model()->MessageAt(5)->bytes == wire.Sent()[2]);
        // The times run on and read as a time of day.
        const QStringList times = Column(MidiMonitorModel::TimeColumn);
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(times[0]).hasMatch());
        for (int i = 1; i < 6; ++i)
            QVERIFY(Monitor()->Model()->MessageAt(i)->time >= Monitor()->Model()->MessageAt(i - 1)->time);
        QCOMPARE(Monitor()->StatusLabel()->text(), QString("6 messages"));
    }

    void aWaveTableAtWireSpeedIsOneRowThatGrows() {
        // Fetched while the monitor is still closed, so these messages are not in its list.
        FetchConfiguration();
        OpenMonitor();
        kestrel::MirageModel::Options wireSpeed;
        // A MIDI wire carries 31,250 bits a second at ten bits a byte, which is 3,125 bytes; five
        // times that is 15,625.
        wireSpeed.wireFactor = 5; // 15.6 KB/s: many batches over most of a second
        VirtualMirage().SetOptions(wireSpeed);
        MirageWire wire;
        MidiMonitorModel* model = Monitor()->Model();
        // The count may already have moved since the monitor opened, so only the difference is
        // judged at the end.
        const int updatesBefore = model->UpdateCount();
        QElapsedTimer clock;
        clock.start();
        std::vector<size_t> sizesSeen; // of the dump's row at each update
        int rowsOfTheDump = 0;
        // Looks through all rows at every update. The row count is set back each time, so in the
        // end it holds the last update's number, while the sizes gather over all updates.
        QMetaObject::Connection c = connect(model, &MidiMonitorModel::updated, this, [&] {
            rowsOfTheDump = 0;
            for (int row = 0; row < model->rowCount(); ++row) {
                const kestrel::MonitorMessage* m = model->MessageAt(row);
                // rfind with position 0 can match only at the start, so this asks whether the text
                // begins with these words. A dump that is still arriving has to carry them too, or
                // its growth would go unseen.
                if (m != nullptr && m->Meaning().text.rfind("Wave-table dump", 0) == 0) {
                    ++rowsOfTheDump;
                    sizesSeen.push_back(m->bytes.size());
                }
            }
        });
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages, 1, 30000));

        // The one reply the sampler sent with a wave table in it.
        Bytes dump;
        for (const Bytes& b : wire.Sent())
            if (b.size() > 1000)
                dump = b;
        QVERIFY(dump.size() > 4096);
        // Its last bytes show with the next update, however late a loaded
        // machine runs the timer.
        QTRY_VERIFY_WITH_TIMEOUT(!sizesSeen.empty() && sizesSeen.back() == dump.size(), 10000);
        // Runs on for a few more update intervals, so that a second row or further growth after
        // the last byte would still show up below.
        PumpFor(250);
        const qint64 elapsed = clock.elapsed();
        disconnect(c);
        VirtualMirage().SetOptions({});
        QCOMPARE(rowsOfTheDump, 1);
        // At least three sizes, the first one short of the whole, prove that the row was seen
        // growing and did not just appear complete.
        QVERIFY2(sizesSeen.size() >= 3, qPrintable(QString::number(sizesSeen.size())));
        QVERIFY(sizesSeen.front() < dump.size());
        QCOMPARE(sizesSeen.back(), dump.size());
        // Equal neighbours pass as well, since an update may come without new bytes for this row.
        QVERIFY(std::is_sorted(sizesSeen.begin(), sizesSeen.end()));
        // At most ten updates a second, however many batches the tap handed over.
        const int updates = model->UpdateCount() - updatesBefore;
        // The division drops a part of an interval, and an update may fall right at the start,
        // hence the 2. At 100 ms an interval, 1,000 ms allow 1,000 / 100 + 2 = 12 updates.
        QVERIFY2(updates <= elapsed / MidiMonitorModel::kUpdateIntervalMs + 2,
                 qPrintable(QStringLiteral("%1 updates in %2 ms").arg(updates).arg(elapsed)));
        // The page count comes as two nibbles, the low one first: 4 and 1 would give 4 | (1 << 4)
        // = 20.
        const int pages = dump[4] | (dump[5] << 4);
        QVERIFY(Column(MidiMonitorModel::MeaningColumn)
                    .contains(QStringLiteral("Wave-table dump, %1 pages, checksum ok").arg(pages)));
    }

    void pauseHoldsTheRowsStillAndClearForgetsThem() {
        OpenMonitor();
        FeedMixedTraffic();
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn), kMixedMeanings);

        Monitor()->PauseAction()->trigger();
        QVERIFY(Monitor()->Model()->IsPaused());
        FeedMixedTraffic();
        PumpFor(150);
        // The five messages that came during the pause are in the log and counted in the label,
        // but have no rows yet.
        QCOMPARE(Monitor()->Model()->rowCount(), 5);
        QCOMPARE(Monitor()->StatusLabel()->text(), QString("Paused, 5 new; 10 messages"));

        Monitor()->PauseAction()->trigger();
        // Ending the pause shows the held messages at once; no event loop runs between the trigger
        // and this check.
        QCOMPARE(Monitor()->Model()->rowCount(), 10);
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn), kMixedMeanings + kMixedMeanings);

        // Selects a row so that the detail pane has a message to show, and Clear has something to
        // empty there.
        SelectRows({1});
        Monitor()->ClearAction()->trigger();
        QCOMPARE(Monitor()->Model()->rowCount(), 0);
        QCOMPARE(Monitor()->Model()->Log().Size(), size_t(0));
        QCOMPARE(Monitor()->StatusLabel()->text(), QString("0 messages"));
        QVERIFY(Monitor()->Detail()->toPlainText().isEmpty());
        FeedMixedTraffic();
        // Clear ends nothing: messages that come later are listed as before, and the old ones do
        // not return.
        QCOMPARE(Monitor()->Model()->rowCount(), 5);
    }

    void filtersByDirectionAndByKind() {
        OpenMonitor();
        FeedMixedTraffic();
        QComboBox* direction = Monitor()->DirectionBox();
        direction->setCurrentIndex(1); // In only
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn),
                 QStringList({kMixedMeanings[1], kMixedMeanings[2], kMixedMeanings[4]}));
        direction->setCurrentIndex(2); // Out only
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn),
                 QStringList({kMixedMeanings[0], kMixedMeanings[3]}));
        // Index 0 lets both directions through again, so that the kinds are tested alone.
        direction->setCurrentIndex(0);

        const QList<QAction*> kinds = Monitor()->KindActions();
        QCOMPARE(kinds.size(), kestrel::kMessageKindCount);
        // The actions are indexed by the value of MessageKind, so their order in the menu must
        // stay that of the enum.
        kinds[static_cast<int>(kestrel::MessageKind::Keys)]->setChecked(false);
        kinds[static_cast<int>(kestrel::MessageKind::Other)]->setChecked(false);
        // The key message and the clock are gone; the parameter reply, the note and the request
        // belong to other kinds.
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn),
                 QStringList({kMixedMeanings[1], kMixedMeanings[2], kMixedMeanings[3]}));
        QCOMPARE(Monitor()->KindsButton()->text(), QString("Kinds: 4 of 6"));
        // New messages meet the same filters.
        FeedMixedTraffic();
        // Three of the five pass in each feed, so two feeds show 2 * 3 = 6 rows.
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn).size(), 6);
        for (QAction* k : kinds)
            k->setChecked(true);
        // All ten come back, the hidden ones included: a filter only hides rows and drops nothing
        // from the log.
        QCOMPARE(Column(MidiMonitorModel::MeaningColumn).size(), 10);
        QCOMPARE(Monitor()->KindsButton()->text(), QString("Kinds"));
    }

    void tenThousandMessagesAtMostAndOldOnesGo() {
        OpenMonitor();
        MidiMonitorModel* model = Monitor()->Model();
        uint8_t note = 0;
        // In batches, updated now and then, and a long run with no update at
        // all: the rows stay at the cap either way.
        for (int batch = 0; batch < 150; ++batch) {
            std::vector<kestrel::MidiTrafficRecord> records;
            // The remainder keeps the note below 80 hex, where a byte would count as a status
            // byte. The counter wraps at 256, a multiple of 128, so the notes run on without a
            // break.
            for (int i = 0; i < 100; ++i)
                records.push_back(Record(MidiDirection::In, {0x90, static_cast<uint8_t>(note++ % 128), 1}));
            model->OnMidiTraffic(records);
            // Updates come at batches 0, 7, 14 and so on, so up to 700 messages gather in between;
            // from batch 140 on, every batch has its own.
            if (batch % 7 == 0 || batch >= 140)
                model->Update();
            // Checked after every batch, also those without an update, so the cap may not be
            // passed even for a moment.
            QVERIFY(model->rowCount() <= 10000);
        }
        QCOMPARE(model->rowCount(), 10000);
        QCOMPARE(model->Log().Size(), size_t(10000));
        // 150 * 100 = 15,000 messages came in. The oldest 5,000 went, and numbering starts at 0,
        // so those left are 5000 to 14999. A number stays with its message when its row moves up.
        QCOMPARE(model->Log().FirstNumber(), uint64_t(5000));
        // Three bytes for each of the 10,000 messages left, so the bytes of the dropped ones are
        // no longer counted.
        QCOMPARE(model->Log().ByteCount(), size_t(30000));
        QCOMPARE(model->MessageAt(0)->number, uint64_t(5000));
        QCOMPARE(model->MessageAt(9999)->number, uint64_t(14999));
        // The filter has to follow the rows taken from the top as well as the new ones at the end.
        QCOMPARE(Monitor()->Filter()->rowCount(), 10000);
        QCOMPARE(Monitor()->StatusLabel()->text(), QString("10,000 messages"));
    }

    void theDetailPaneShowsEveryByteOfTheSelectedMessage() {
        OpenMonitor();
        FetchConfiguration();
        PumpFor(150);
        QTableView* table = Monitor()->Table();
        // Row 3 is the lower program dump, the second reply. Making it the current row is enough
        // to fill the detail pane.
        table->setCurrentIndex(Monitor()->Filter()->index(3, 0));
        const QString detail = Monitor()->Detail()->toPlainText();
        QVERIFY(detail.startsWith(QStringLiteral("Program dump, lower, 1,255 bytes\n")));
        QVERIFY(detail.contains(QStringLiteral("in from, Kestrel Virtual Mirage, 1,255 bytes")));
        // Sixteen bytes a line after the offset: the last line holds the end.
        const Bytes& dump = Monitor()->Model()->MessageAt(3)->bytes;
        // 1,255 bytes make 78 full lines of 16, which is 1,248 or 4E0 hex, and the last line holds
        // the remaining seven.
        QVERIFY(detail.endsWith(QStringLiteral("0004E0  ") +
                                MidiMonitorModel::HexText(Bytes(dump.begin() + 0x4E0, dump.end()))));

        FeedMixedTraffic();
        // The fetch fills rows 0 to 5 and the fed messages follow from 6, so row 7 is the
        // parameter reply.
        table->setCurrentIndex(Monitor()->Filter()->index(7, 0));
        QVERIFY(Monitor()->Detail()->toPlainText().startsWith(
            QStringLiteral("Parameter 37 = 72 (upper)\nParameter 37: Resonance\n")));
        // The tool tip gives the same two lines as the head of the detail pane, without the bytes.
        QCOMPARE(Monitor()->Filter()->index(7, MidiMonitorModel::MeaningColumn)
                     .data(Qt::ToolTipRole).toString(),
                 QString("Parameter 37 = 72 (upper)\nParameter 37: Resonance"));
    }

    void savesTheListAsTextAndTheSelectedMessagesAsSyx() {
        OpenMonitor();
        MirageWire wire;
        FetchConfiguration();
        PumpFor(150);
        FeedMixedTraffic();

        const QString text = ScratchPath(QStringLiteral("monitor.txt"));
        QString error;
        QVERIFY(Monitor()->SaveText(text, &error));
        const QStringList lines = QString::fromUtf8(ReadFile(text)).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1 + 6 + 5 + 1); // a heading, the rows, an empty end
        QCOMPARE(lines[0], QString("Time\tDirection\tDevice\tLength\tMeaning\tBytes"));
        const QStringList reply = lines[2].split(QLatin1Char('\t'));
        // Six fields also show that no tab has slipped into a device name or a meaning.
        QCOMPARE(reply.size(), 6);
        QCOMPARE(reply.mid(1, 4), QStringList({"In", "Kestrel Virtual Mirage", "61",
                                               "Configuration reply, 61 bytes"}));
        QCOMPARE(reply[5], MidiMonitorModel::HexText(wire.Sent()[0]));
        QCOMPARE(lines[4].split(QLatin1Char('\t'))[5].size(), 1255 * 3 - 1); // every byte
        // Under a filter, what is shown.
        Monitor()->DirectionBox()->setCurrentIndex(2);
        QVERIFY(Monitor()->SaveText(text, &error));
        // Out only: the heading, the three requests of the fetch and two of the fed messages, a
        // line end after each. The second save replaces the first, or the count would be higher.
        QCOMPARE(QString::fromUtf8(ReadFile(text)).count(QLatin1Char('\n')), 1 + 3 + 2);
        Monitor()->DirectionBox()->setCurrentIndex(0);

        // The configuration reply, the upper dump and the keys, through the
        // menu's file dialog.
        SelectRows({5, 1, 6});
        const QString syx = ScratchPath(QStringLiteral("monitor.syx"));
        {
            // Must be in place before the save is called, because the file dialog is modal and the
            // call does not return until it is answered. The block ends its life before the second
            // pair is made below.
            ModalAnswers answers(
                [&](QDialog& d) { return AnswerFileDialogWith(d, syx, QStringLiteral("syx"), false); });
            MessageRecorder messages;
            Monitor()->OnSaveSelectedSysEx();
            QCOMPARE(answers.Count(), 1);
            // A save that succeeds says nothing.
            QVERIFY(messages.Texts().isEmpty());
        }
        kestrel::SysExFile file;
        std::string why;
        // The load is the proof that the saved messages can be read again; why holds the reason if
        // it fails.
        QVERIFY2(file.Load(syx.toStdString(), why), why.c_str());
        QCOMPARE(file.Messages().size(), size_t(3));
        // The configuration reply, the upper dump and the key message, byte for byte as they went
        // over the wire or were fed in.
        QVERIFY(file.Messages()[0] == wire.Sent()[0]);
        QVERIFY(file.Messages()[1] == wire.Sent()[2]);
        QVERIFY(file.Messages()[2] == Hex("F0 0F 01 01 0C 03 07 0D 7F F7"));
        QCOMPARE(file.KindOf(0), kestrel::SysExKind::ConfigurationReply);
        QCOMPARE(file.KindOf(1), kestrel::SysExKind::UpperProgramDump);

        // A note and a clock byte are no system exclusive: nothing is written.
        SelectRows({8, 10});
        // The earlier save is removed first; otherwise its file would still be there and the last
        // check would say nothing.
        QFile::remove(syx);
        MessageRecorder messages;
        ModalAnswers answers(
            [&](QDialog& d) { return AnswerFileDialogWith(d, syx, QStringLiteral("syx"), false); });
        Monitor()->OnSaveSelectedSysEx();
        QCOMPARE(messages.Texts(),
                 QStringList{"The selected messages hold no whole system-exclusive message to save."});
        QVERIFY(!QFile::exists(syx));
    }

    // Runs once after the last test, whose cleanup has already left the program, so ExitInstance
    // has to bear a second call with no Start in between.
    void cleanupTestCase() { App().ExitInstance(); }
};

// The test class stands in a .cpp and has Q_OBJECT, so its moc output is included right below;
// without it the build would lack the class's meta-object, by which Qt Test finds the slots to
// run.
KESTREL_APP_TEST_MAIN(MidiMonitorTest)
#include "MidiMonitorTest.moc"
