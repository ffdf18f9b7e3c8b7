// The transfer controller through the real form and its commands, against
// the virtual Mirage in the test process (wire speed off unless a test says
// otherwise): the configuration fetch, the wave-table fetch and send with
// their loop guard, limits and Sample Time Adjust update, every failure
// text, Interrupt from each of its sources, the progress dialog, the busy
// cursor, and the form's side of Play a Note.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "emulator/MirageState.h"
#include "mirage/MirConfigParams.h"
#include "mirage/ParameterTable.h"
#include "res/resource.h"
#include "ui/CPlayNoteDlg.h"
#include "ui/CTransferDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

using namespace kestrel::test;
using kestrel::RemoteControl;
using kestrel::RemoteKind;

namespace {

// Each message is a complete System Exclusive message, from F0 to F7, and the tests compare it
// whole, so one changed byte fails them. The lower and upper bank requests differ in their fourth
// byte alone, 03 against 13.
const Bytes kConfigRequest = Hex("F0 0F 01 00 F7");
const Bytes kLowerRequest = Hex("F0 0F 01 03 F7");
const Bytes kUpperRequest = Hex("F0 0F 01 13 F7");
const Bytes kWaveTableRequest = Hex("F0 0F 01 04 F7");
// The loop guard's two halves differ in one byte before the 7F, 0F for off and 0E for on. Tests
// expect the first ahead of the request or dump and the second after it.
const Bytes kLoopOff = Hex("F0 0F 01 01 0C 06 05 0D 0F 7F F7");
const Bytes kLoopOn = Hex("F0 0F 01 01 0C 06 05 0D 0E 7F F7");
// A wave-table fetch is expected to end with this message whether or not the loop had to be
// switched.
const Bytes kParameterReturn = Hex("F0 0F 01 01 0C 02 01 7F F7");

// The sampler's raw value of a parameter in a given half, program 1 and the
// given wavesample (0-based).
uint8_t RawValue(int parameter, int half, int wavesample = 0) {
    // The program index is fixed at 0, and a call without a third argument reads wavesample index
    // 0. The other helpers here count wavesamples from 1, so their numbers need 1 taken off before
    // they are passed in.
    return MirageValue(parameter, half, 0, wavesample);
}

bool InterruptReceivingEnabled() {
    // What the user sees when the Midi menu opens.
    emit Frame()->GetMidiMenu()->aboutToShow();
    // The signal comes first, so that whatever refreshes the entry when the menu opens has run
    // before its enabled flag is read.
    return Frame()->FindMenuAction(ID_MIDI_INTERRUPT_RECEIVING)->isEnabled();
}

bool WaitCursorShown() {
    // Qt returns null when no override cursor is set, so the pointer is checked before its shape
    // is read. An override cursor of another shape counts as not shown.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// A lower-half wavesample (1-8) whose loop switch is on or off in the sampler.
int WavesampleWithLoop(bool on) {
    // The loop index counts from 0 and the result from 1, which leaves 0 free to mean that no
    // wavesample matches. The lowest match wins.
    for (int n = 0; n < 8; ++n)
        if ((VirtualMirage().State().halves[0].wavesamples[n][kestrel::WsValue::LoopSwitch] != 0) ==
            on)
            return n + 1;
    return 0;
}

// The samples of a wavesample as the sampler holds them.
Bytes SamplerSamples(int half, int wavesample) {
    // The result is a copy, so samples taken before a transfer stay as they were while the
    // sampler's memory changes. The wavesample number counts from 1 and is turned into an index
    // for the span.
    const kestrel::MirageHalf& h = VirtualMirage().State().halves[static_cast<size_t>(half)];
    const kestrel::MirageHalf::Span span = h.WavesampleSpan(static_cast<size_t>(wavesample - 1));
    return Bytes(h.memory.begin() + static_cast<long>(span.offset),
                 h.memory.begin() + static_cast<long>(span.offset + span.count));
}

// The wave-table dumps among the messages.
std::vector<Bytes> Dumps(const std::vector<Bytes>& messages) {
    // The fourth byte tells a dump (06) from the key messages (01) and from the requests (00, 03,
    // 13 and 04). The size test comes first, so a very short message is passed over without
    // reading beyond its end.
    std::vector<Bytes> dumps;
    for (const Bytes& m : messages)
        if (m.size() > 4 && m[3] == 0x06)
            dumps.push_back(m);
    return dumps;
}

// A wave table of n samples (more than a WAV file gives), as if just loaded.
void SetTable(size_t n, int32_t rate) {
    const Bytes samples = Pattern(n, 9);
    // The samples are copied into an array of their own because the wave table takes a unique_ptr
    // and owns it from then on.
    std::unique_ptr<uint8_t[]> data(new uint8_t[n]);
    std::copy(samples.begin(), samples.end(), data.get());
    View()->GetDocument()->GetWaveTable().SetSamples(std::move(data), static_cast<uint32_t>(n),
                                                     rate);
    // The table is filled behind the document's back here, without opening a file, so the form has
    // to be told to update itself.
    View()->OnUpdate();
}

// The wave table from a WAV file of n samples at rate.
void OpenWav(size_t n, uint32_t rate, uint8_t seed = 3) {
    // The length is part of the file name, so tables of different lengths go to different files.
    const QString path = ScratchPath(QStringLiteral("send%1.wav").arg(n));
    WriteWav(path, Pattern(n, seed), rate);
    // A failed check returns from this helper and not from the test that called it. The test is
    // still marked as failed, but its remaining lines run.
    QVERIFY(App().OpenDocumentFile(path) != nullptr);
    QCOMPARE(View()->GetDocument()->GetWaveTable().GetLength(), uint32_t(n));
}

// Delivers a reply to the form's receiver as its input port does.
void Feed(const Bytes& reply) {
    // Each byte travels in a record of its own, with F0 as the status and the byte itself in
    // data1, so the receiver has to find the end of the reply from the F7 in the stream. The
    // record is a local that lasts for one turn of the loop.
    for (uint8_t b : reply) {
        kestrel::MidiRecord r;
        r.status = 0xF0;
        r.data1 = b;
        View()->GetReceiver().OnMidiRecord(&r);
    }
    // Running the event loop lets the form act on the finished reply, for example by sending its
    // next request, before the caller goes on.
    PumpFor(20);
}

// Controls are found by their "controlId" property, at any depth below the parent. A widget
// without that property reads as 0, so 0 is no use as an id to search for. The result is null when
// nothing matches.
template <class T> T* ChildWithId(QWidget* parent, int id) {
    for (T* w : parent->findChildren<T*>())
        if (w->property("controlId").toInt() == id)
            return w;
    return nullptr;
}

} // namespace

// Most tests follow one path: set the virtual sampler's options, create the recorders, issue a
// form command, wait for the closing message box, then compare boxes, status text and wire
// traffic. The recorders have to exist before the command, since the first texts and messages
// appear while it runs. A slot ending in _data supplies the rows for the slot of the same name,
// and init and cleanup run around each row.
class TransferTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }
    void cleanup() { App().ExitInstance(); }

    // ---- Configuration fetch ---------------------------------------------------

    void configurationFetchAsksThreeTimesAndFillsEveryField() {
        CKestrelFormView* view = View();
        MirageWire wire;
        MessageRecorder messages;
        QVERIFY(!InterruptReceivingEnabled());
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        // These checks run before the event loop turns again, so the command itself must set the
        // status text, the busy state and the cursor, and must not leave them to a later event.
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Sending Config Request"));
        QVERIFY(view->IsBusy());
        QVERIFY(WaitCursorShown());
        QVERIFY(InterruptReceivingEnabled());
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(ToHex(wire.Received()),
                 ToHex(std::vector<Bytes>{kConfigRequest, kLowerRequest, kUpperRequest}));
        QCOMPARE(messages.Texts(), QStringList{"Received Mirage Configuration"});
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Got Mirage Configuration"));
        QVERIFY(!WaitCursorShown());
        QVERIFY(!InterruptReceivingEnabled());

        // The same check serves both banks: the form's controls stay the same while the half
        // decides which raw values they are compared with. A failed check inside the lambda
        // returns from the lambda alone.
        auto checkFields = [&](int half) {
            for (const RemoteControl& c : view->GetRemoteControls()) {
                const QByteArray what = "control " + QByteArray::number(c.id);
                switch (c.kind) {
                case RemoteKind::Number: {
                    const int raw = RawValue(c.parameter, half);
                    // Parameter 82 is shown one higher than the sampler holds it, so a raw 0 reads
                    // as 1. The other numbers are shown as they are.
                    QVERIFY2(Text(view, c.id) == QString::number(c.parameter == 82 ? raw + 1 : raw),
                             what);
                    break;
                }
                case RemoteKind::AddressPair:
                    // Two byte parameters make one shown number, the high one counting 256 times.
                    // A high byte of 2 and a low byte of 16 read as 528.
                    QVERIFY2(Text(view, c.id) ==
                                 QString::number(RawValue(c.highParameter, half) * 256 +
                                                 RawValue(c.parameter, half)),
                             what);
                    break;
                case RemoteKind::Switch:
                    QVERIFY2(Checked(view, c.id) == (RawValue(c.parameter, half) != 0), what);
                    break;
                case RemoteKind::RadioPair: {
                    // Mic and Lo stand for a non-zero value.
                    const bool set = RawValue(c.parameter, half) != 0;
                    const bool first = c.id == IDC_MIC || c.id == IDC_DEST_BANK_LO;
                    // Comparing the two flags covers both buttons of a pair. With a raw 1, the
                    // first button must be checked and its partner clear; with a raw 0, first is
                    // true and set is false for Mic, so Mic must be clear and its partner checked.
                    QVERIFY2(Checked(view, c.id) == (first == set), what);
                    break;
                }
                }
            }
            // The software version is checked by hand, outside the loop over the remote controls.
            QCOMPARE(Text(view, IDC_SOFTWARE_VERSION), QString::number(RawValue(97, half)));
        };
        checkFields(kestrel::LowerHalf);

        // Hi shows the upper bank from the document: nothing goes to the sampler.
        wire.Clear();
        QTest::mouseClick(view->GetDlgItem(IDC_SELECT_HI), Qt::LeftButton);
        PumpFor(20);
        QVERIFY(wire.Received().empty());
        QVERIFY(Checked(view, IDC_SELECT_HI));
        checkFields(kestrel::UpperHalf);
    }

    void aZeroByteReplyShowsItsOwnMessageAndStops_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The number in each row is the reply kind the receiver reports: 4 for the configuration,
        // 1 and 2 for the lower and upper banks, 3 for the wave table. The test uses it to choose
        // the command and the replies to feed.
        QTest::newRow("configuration")
            << 4 << "Failed to receive Configuration Parameters, got zero bytes";
        QTest::newRow("lower bank") << 1 << "Failed to get Lower Program Dump, got zero bytes";
        QTest::newRow("upper bank") << 2 << "Failed to receive Program Dump, got zero bytes";
        QTest::newRow("wave table") << 3 << "Failed to get wave table, got zero bytes";
    }

    void aZeroByteReplyShowsItsOwnMessageAndStops() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        CKestrelFormView* view = View();
        // A second model supplies well-formed replies, because the sampler on the wire is told to
        // stay silent. The test can then stop the exchange at exactly the reply it wants to fail.
        kestrel::MirageModel reference;
        kestrel::MirageModel::Options quiet;
        quiet.answerNothing = true;
        VirtualMirage().SetOptions(quiet);
        MessageRecorder messages;
        Frame()->OnCommand(kind == 3 ? IDC_GET_WAVE_TABLE : IDC_GET_CONFIGURATION);
        // The replies before the one that fails come whole.
        if (kind == 1 || kind == 2)
            Feed(reference.ConfigurationReply());
        // The upper bank is asked for after the lower one has arrived, so kind 2 needs both
        // earlier replies, while kind 1 needs the configuration alone and kinds 3 and 4 need none.
        if (kind == 2)
            Feed(reference.ProgramDumpReply(kestrel::LowerHalf));
        QCOMPARE(view->GetReceiver().GetReplyKind(), kind);
        QVERIFY(view->GetReceiver().IsReceiving());
        QVERIFY(messages.Texts().isEmpty());

        // A reply the receiver could not hold ends with a count of 0: the
        // receiver stops and posts WM_REPLY_RECEIVED (kind, 0).
        MirageWire wire;
        // The wire recorder is created just before this, after the requests that led here, so
        // anything it holds at the end would be a further request.
        kestrel::PostMessage(view, kestrel::WM_REPLY_RECEIVED, static_cast<kestrel::WPARAM>(kind),
                             0);
        // The receiver is stopped before the posted message is handled, so the form finds it idle
        // with a count of 0. A receiver still at work leads to the "didn't finish" text instead,
        // as the next test shows.
        view->GetReceiver().Interrupt();
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{text});
        QVERIFY(wire.Received().empty()); // no further request
        QVERIFY(!view->IsBusy());
        QVERIFY(!WaitCursorShown());
        QVERIFY(!view->m_pProgressDlg);
    }

    void aReplyAfterANewRequestWasStartedDidNotFinish() {
        CKestrelFormView* view = View();
        kestrel::MirageModel::Options quiet;
        quiet.answerNothing = true;
        VirtualMirage().SetOptions(quiet);
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        // The sampler is silent, so the receiver is still waiting when this notice of a finished
        // configuration with 60 bytes is handled. That contradiction must end the transfer and
        // stop the receiver.
        kestrel::PostMessage(view, kestrel::WM_REPLY_RECEIVED, 4, 60);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Failed to receive Program Dump, didn't finish"});
        QVERIFY(!view->GetReceiver().IsReceiving());
    }

    // ---- Interrupt -------------------------------------------------------------------

    void aReplyThatNeverEndsIsEndedByInterrupt_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("Interrupt MIDI button") << "button";
        QTest::newRow("Interrupt Receiving menu entry") << "menu";
        QTest::newRow("Interrupt Transfer in the progress dialog") << "dialog";
    }

    void aReplyThatNeverEndsIsEndedByInterrupt() {
        QFETCH(QString, source);
        CKestrelFormView* view = View();
        kestrel::MirageModel::Options never;
        never.neverFinishReply = true;
        VirtualMirage().SetOptions(never);
        MessageRecorder messages;
        // The dialog's button needs a transfer that opens a progress dialog, so that row fetches a
        // wave table and the other two fetch the configuration.
        const bool wave = source == "dialog";
        Frame()->OnCommand(wave ? IDC_GET_WAVE_TABLE : IDC_GET_CONFIGURATION);
        // Waiting for 50 bytes proves that the reply has begun. The further pause then shows that
        // the transfer stays open without a box until someone interrupts it.
        QVERIFY(PumpUntil([&] { return view->GetReceiver().GetByteCount() >= 50; }));
        PumpFor(50);
        QVERIFY(view->GetReceiver().IsReceiving());
        QVERIFY(view->IsBusy());
        QVERIFY(messages.Texts().isEmpty());
        QVERIFY(InterruptReceivingEnabled());

        if (source == "button") {
            QTest::mouseClick(view->GetDlgItem(IDC_INTERRUPT_MIDI), Qt::LeftButton);
        } else if (source == "menu") {
            Frame()->FindMenuAction(ID_MIDI_INTERRUPT_RECEIVING)->trigger();
        } else {
            QVERIFY(view->m_pProgressDlg);
            auto* button = ChildWithId<QPushButton>(view->m_pProgressDlg.get(), 1090);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // No event loop runs between the click and these checks, so each source must finish the
        // interrupt, with its box, cursor and dialog, before it returns.
        QCOMPARE(messages.Texts(), QStringList{"MIDI System Dump Interrupted"});
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI interrupted"));
        QVERIFY(!view->IsBusy());
        QVERIFY(!WaitCursorShown());
        QVERIFY(!view->m_pProgressDlg);
        QVERIFY(!view->GetReceiver().IsReceiving());
        QVERIFY(!InterruptReceivingEnabled());
        // The receiver's stop notice runs Interrupt once more: no second box.
        PumpFor(30);
        QCOMPARE(messages.Texts().size(), 1);
    }

    void theReceiversStopNoticeEndsBusyAndProgressWithoutABox() {
        CKestrelFormView* view = View();
        kestrel::MirageModel::Options quiet;
        quiet.answerNothing = true;
        VirtualMirage().SetOptions(quiet);
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(view->IsBusy());
        QVERIFY(view->m_pProgressDlg);
        // The receiver is stopped directly, without going through the form's command. The form
        // must then learn of it from the receiver's notice, which is handled while the events are
        // pumped.
        view->GetReceiver().Interrupt();
        PumpFor(30);
        QVERIFY(!view->IsBusy());
        QVERIFY(!view->m_pProgressDlg);
    }

    void interruptWhileIdleShowsNoBox() {
        // Any message box would fail the test here.
        Frame()->OnCommand(IDC_INTERRUPT_MIDI);
        // The toolbar command, the menu command, a click on the button and the progress dialog's
        // message are tried in turn. The status text must still be the one from start-up, so an
        // idle interrupt leaves it alone too.
        Frame()->OnCommand(ID_MIDI_INTERRUPT_RECEIVING);
        QTest::mouseClick(View()->GetDlgItem(IDC_INTERRUPT_MIDI), Qt::LeftButton);
        kestrel::SendMessage(View(), CKestrelFormView::InterruptTransferMessage());
        PumpFor(30);
        QVERIFY(!View()->IsBusy());
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI initialized"));
    }

    // ---- Wave-table fetch -------------------------------------------------------------------

    void waveTableFetchGuardsTheLoopAndShowsTheTable_data() {
        QTest::addColumn<bool>("loop");
        QTest::newRow("loop off") << false;
        QTest::newRow("loop on") << true;
    }

    void waveTableFetchGuardsTheLoopAndShowsTheTable() {
        QFETCH(bool, loop);
        CKestrelFormView* view = View();
        // The loop guard depends on the loop state the form knows, so the configuration is fetched
        // before a wavesample is chosen. The check of the loop switch below confirms that the form
        // and the sampler agree.
        FetchConfiguration();
        const int n = WavesampleWithLoop(loop);
        QVERIFY(n > 0);
        Frame()->OnCommand(kWavesampleButtons[n - 1]);
        PumpFor(20);
        QCOMPARE(Checked(view, IDC_LOOP_SWITCH), loop);

        MirageWire wire;
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Getting Wave Table"));
        QVERIFY(view->m_pProgressDlg);
        QVERIFY(view->m_pProgressDlg->isVisible());
        QVERIFY(WaitCursorShown());
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Got Wavetable"));
        QVERIFY(!view->m_pProgressDlg);
        QVERIFY(!WaitCursorShown());

        std::vector<Bytes> expected = {Hex("F0 0F 01 01 15 00 7F F7")};
        // The placeholder 00 at index 5 becomes the wavesample number, so wavesample 3 gives F0 0F
        // 01 01 15 03 7F F7. With the loop off three messages are expected in all, and with it on
        // five, the guard enclosing the request.
        expected[0][5] = static_cast<uint8_t>(n);
        if (loop)
            expected.push_back(kLoopOff);
        expected.push_back(kWaveTableRequest);
        if (loop)
            expected.push_back(kLoopOn);
        expected.push_back(kParameterReturn);
        QCOMPARE(ToHex(wire.Received()), ToHex(expected));
        // The loop is as it was.
        QCOMPARE(VirtualMirage().State().halves[0].wavesamples[n - 1][kestrel::WsValue::LoopSwitch],
                 uint8_t(loop ? 1 : 0));

        const Bytes samples = SamplerSamples(kestrel::LowerHalf, n);
        QCOMPARE(TableSamples(), samples);
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral("Mirage"));
        // A page is 256 samples, so the shift by 8 gives the page count: 4096 samples show as 16.
        QCOMPARE(Text(view, IDC_PAGE_COUNT), QString::number(samples.size() >> 8));
        QCOMPARE(wire.Sent().size(), size_t(1));
        const Bytes& reply = wire.Sent().front();
        // The checksum is the last byte before the closing F7, hence the second byte from the end.
        QCOMPARE(Text(view, IDC_CHECKSUM), QString::number(reply[reply.size() - 2]));
        const uint32_t rate = kestrel::SampleTimeToRate(RawValue(73, 0));
        QCOMPARE(Text(view, IDC_SAMPLE_RATE), QString::number(rate));
        QCOMPARE(view->GetDocument()->GetWaveTable().GetSampleRate(), int32_t(rate));
        QVERIFY(view->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
        for (unsigned id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, IDC_SEND_WAVE_TABLE})
            QVERIFY(Frame()->FindMenuAction(id)->isEnabled());
    }

    void aFetchedTableSavedAndOpenedAgainHasTheSameBytes() {
        FetchConfiguration();
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        const Bytes fetched = TableSamples();
        // The size check keeps the comparison below from passing on two empty tables.
        QVERIFY(fetched.size() > 1000);
        const QString path = ScratchPath(QStringLiteral("fetched.wav"));
        QVERIFY(View()->GetDocument()->DoSave(path));
        // The table is emptied between saving and opening, so the samples compared afterwards must
        // have come from the file.
        View()->GetDocument()->GetWaveTable().SetSamples(nullptr, 0, 0);
        QVERIFY(App().OpenDocumentFile(path) != nullptr);
        QCOMPARE(TableSamples(), fetched);
        QCOMPARE(Text(View(), IDC_FROM), QStringLiteral("WAV File"));
        QCOMPARE(View()->GetDocument()->GetWaveTable().GetSampleRate(),
                 int32_t(kestrel::SampleTimeToRate(RawValue(73, 0))));
    }

    void aReceivedTableWithoutSamplesDisablesSaving() {
        CKestrelFormView* view = View();
        // Opening a WAV file first enables saving and sending, so finding them disabled at the end
        // shows that the empty reply took the old table's place.
        OpenWav(1000, 20000);
        QVERIFY(Frame()->FindMenuAction(ID_FILE_SAVE)->isEnabled());
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral("WAV File"));
        kestrel::MirageModel::Options cut;
        // A dump holds eight bytes besides two for each sample, so eight bytes leave room for 0
        // samples.
        cut.cutReplyAfter = 7; // 8 bytes with the F7: too short for a sample
        VirtualMirage().SetOptions(cut);
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        // Two boxes are awaited, since the failure text is followed by the ordinary closing text.
        QVERIFY(WaitForEnd(messages, 2));
        QCOMPARE(messages.Texts(),
                 (QStringList{"Failed to get valid length of wave table", "Got Wave Table"}));
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral(" "));
        QVERIFY(!view->GetDlgItem(IDC_SEND_WAVE_TABLE)->isEnabled());
        for (unsigned id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, IDC_SEND_WAVE_TABLE})
            QVERIFY(!Frame()->FindMenuAction(id)->isEnabled());
    }

    // ---- Wave-table send ----------------------------------------------------------------------

    void sendWaveTableLimitsTheSamples_data() {
        QTest::addColumn<bool>("multisample");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("samples"); // in the table
        QTest::addColumn<int>("sent");    // samples in the dump; -1: no dump
        QTest::newRow("unchecked") << false << 2 << 5 << 70000 << 65535;
        QTest::newRow("unchecked, a short table") << false << 2 << 5 << 3000 << 3000;
        // Pages 2 to 5 count inclusively, which makes four pages of 256, or 1024 samples. From 0
        // to 255 the same sum gives 65536, one more than the limit of 65535 that also applies when
        // the box is unchecked.
        QTest::newRow("Start 2, End 5") << true << 2 << 5 << 70000 << 1024;
        QTest::newRow("Start 0, End 255") << true << 0 << 255 << 70000 << 65535;
        // Counted inclusively, equal pages would still make one page, but End must lie above
        // Start, so this row expects a failure and no dump.
        QTest::newRow("End equal to Start") << true << 5 << 5 << 70000 << -1;
        QTest::newRow("End below Start") << true << 6 << 5 << 70000 << -1;
    }

    void sendWaveTableLimitsTheSamples() {
        QFETCH(bool, multisample);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, samples);
        QFETCH(int, sent);
        CKestrelFormView* view = View();
        SetTable(static_cast<size_t>(samples), 29412);
        view->m_bMultisample = multisample ? 1 : 0;
        view->m_nWavesampleStart = start;
        view->m_nWavesampleEnd = end;
        // UpdateData(false) carries the members into the controls. Without it the controls would
        // still show their old values, and a later read from them would undo the settings above.
        view->UpdateData(false);
        MirageWire wire;
        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        const std::vector<Bytes> dumps = Dumps(wire.Received());
        QVERIFY(!view->m_pProgressDlg);
        if (sent < 0) {
            QCOMPARE(messages.Texts(), QStringList{"Failed to extract data from wave"});
            QVERIFY(dumps.empty());
            // The limits are checked before the send is announced, so a failure must not leave the
            // sending text in the status pane.
            QVERIFY(Frame()->GetStatusText() != QStringLiteral("Sending Wave Table"));
            return;
        }
        QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("Sent Wavetable"));
        QCOMPARE(dumps.size(), size_t(1));
        // Each sample takes two bytes, and eight more frame the dump: 1024 samples make 2056 bytes
        // and 65535 make 131078.
        QCOMPARE(dumps[0].size(), size_t(2 * sent + 8));
        // The finished dump must be let go, since the form treats a pending one as a send still in
        // progress.
        QVERIFY(!view->GetPendingWaveMsg());
    }

    // A send whose dump cannot be built ("Multisample (77)" on, Wavesample
    // End not above Start) after the loop guard switched the loop off
    // switches it on again: the sampler is left as it was.
    void aSendThatCannotBuildItsDumpTurnsTheLoopOnAgain() {
        CKestrelFormView* view = View();
        FetchConfiguration();
        const int n = WavesampleWithLoop(true);
        QVERIFY(n > 0);
        Frame()->OnCommand(kWavesampleButtons[n - 1]);
        PumpFor(20);
        SetTable(5000, 29412);
        view->m_bMultisample = 1;
        view->m_nWavesampleStart = 5;
        view->m_nWavesampleEnd = 5;
        view->UpdateData(false);
        MirageWire wire;
        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Failed to extract data from wave"});
        // The two loop messages must follow each other with nothing between them. A missing second
        // one would leave the sampler with its loop off after a send that did not take place.
        QCOMPARE(ToHex(wire.Received()), ToHex(std::vector<Bytes>{kLoopOff, kLoopOn}));
        QCOMPARE(VirtualMirage().State().halves[0].wavesamples[n - 1][kestrel::WsValue::LoopSwitch],
                 uint8_t(1));
        QVERIFY(!view->m_pProgressDlg);
        QVERIFY(!view->IsBusy());
    }

    void sendWithoutWaveDataFailsWithoutProgress() {
        CKestrelFormView* view = View();
        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Failed to extract data from wave"});
        QVERIFY(!view->m_pProgressDlg);
        QVERIFY(!view->IsBusy());
    }

    void transferCompletedWithoutAPendingDumpShowsNoBox() {
        // No recorder is set up here, so an unexpected message box would fail the test.
        kestrel::PostMessage(View(), kestrel::WM_TRANSFER_COMPLETED);
        PumpFor(20);
        QVERIFY(!View()->IsBusy());
    }

    void sendWaveTableFillsTheSamplerAndSetsSampleTimeAdjust_data() {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<uint32_t>("rate");
        QTest::newRow("rate of the value shown: no parameter 73 keys") << false << 29412u;
        QTest::newRow("another rate: parameter 73 moved") << false << 22222u;
        QTest::newRow("loop on: off before, on after") << true << 22222u;
    }

    void sendWaveTableFillsTheSamplerAndSetsSampleTimeAdjust() {
        QFETCH(bool, loop);
        QFETCH(uint32_t, rate);
        CKestrelFormView* view = View();
        FetchConfiguration();
        const int oldValue = view->m_nSampleTimeAdjust;
        // This pins the premise of the first row. The value shown already stands for 29412, so a
        // table of that rate needs no change, while 22222 has to move parameter 73.
        QCOMPARE(kestrel::SampleTimeToRate(static_cast<uint8_t>(oldValue)), 29412u);
        // The sampler's wavesample is the one fetched last.
        const int n = WavesampleWithLoop(loop);
        Frame()->OnCommand(kWavesampleButtons[n - 1]);
        {
            MessageRecorder fetch;
            Frame()->OnCommand(IDC_GET_WAVE_TABLE);
            QVERIFY(WaitForEnd(fetch));
        }
        // The new table has exactly as many samples as the wavesample holds, so it replaces the
        // old contents completely and the two can be compared byte for byte.
        const size_t room = SamplerSamples(kestrel::LowerHalf, n).size();
        OpenWav(room, rate, 77);
        const Bytes samples = TableSamples();

        MirageWire wire;
        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
        const int newValue = RateToSampleTime(rate);
        std::vector<Bytes> expected;
        if (loop)
            expected.push_back(kLoopOff);
        // The check guards the call to front() below, which is undefined on an empty vector.
        QVERIFY(!Dumps(wire.Received()).empty());
        // The dump is taken from the wire itself, so this comparison proves the order of the
        // messages and the keys around it. Its contents are proved further down, against the
        // sampler's memory.
        expected.push_back(Dumps(wire.Received()).front());
        if (loop)
            expected.push_back(kLoopOn);
        // The keys for parameter 73 come last, after the loop is back on, and lead from the old
        // value to the new one.
        expected = expected + EditKeys(73, oldValue, newValue);
        QCOMPARE(ToHex(wire.Received()), ToHex(expected));

        // The sampler took the dump into the wavesample's memory.
        QCOMPARE(VirtualMirage().GetCounters().dumpsTaken, uint64_t(1));
        QCOMPARE(SamplerSamples(kestrel::LowerHalf, n), samples);
        QCOMPARE(Text(view, IDC_SAMPLE_TIME_ADJUST), QString::number(newValue));
        QCOMPARE(int(view->GetDocument()->GetConfigParams().GetSampleTimeAdjust()), newValue);
        QCOMPARE(int(RawValue(73, 0)), newValue);

        // The next fetch shows the rate of the new value.
        MessageRecorder again;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(again));
        QCOMPARE(Text(view, IDC_SAMPLE_RATE),
                 QString::number(kestrel::SampleTimeToRate(static_cast<uint8_t>(newValue))));
        QCOMPARE(TableSamples(), samples);
    }

    // ---- Status texts ---------------------------------------------------------------------------

    // Every text the three transfers put in the status pane, in order, with
    // the byte counts of the wave table's reply and dump.
    void everyStatusTextOfTheTransfersComesInOrder() {
        const int n = WavesampleWithLoop(true);
        QVERIFY(n > 0);
        MirageWire wire;
        {
            // Each transfer has recorders of its own in a block of its own, so its texts are
            // compared without those of the transfer before.
            StatusRecorder status;
            MessageRecorder messages;
            Frame()->OnCommand(IDC_GET_CONFIGURATION);
            QVERIFY(WaitForEnd(messages));
            QCOMPARE(status.Texts(),
                     (QStringList{"Sending Config Request", "Getting Lower Program Bank",
                                  "Getting Upper Program Bank", "Got Mirage Configuration"}));
        }
        Frame()->OnCommand(kWavesampleButtons[n - 1]);
        // The choice of wavesample is finished before the next status recorder exists, which keeps
        // any text it causes out of the fetch's list.
        PumpFor(20);
        {
            wire.Clear();
            StatusRecorder status;
            MessageRecorder messages;
            Frame()->OnCommand(IDC_GET_WAVE_TABLE);
            QVERIFY(WaitForEnd(messages));
            QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
            QCOMPARE(wire.Sent().size(), size_t(1));
            // This wavesample has its loop on, yet no text for switching it is expected. The
            // number of byte-count lines depends on the length of the actual reply.
            const QStringList expected = QStringList{"Selecting Wave Table", "Getting Wave Table"} +
                                         ByteCounts("Got %d bytes", wire.Sent().front().size()) +
                                         QStringList{"Got Wavetable"};
            QCOMPARE(status.Texts(), expected);
        }
        {
            wire.Clear();
            StatusRecorder status;
            MessageRecorder messages;
            Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
            QVERIFY(WaitForEnd(messages));
            QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
            const std::vector<Bytes> dumps = Dumps(wire.Received());
            QCOMPARE(dumps.size(), size_t(1));
            const QStringList expected = QStringList{"Sending Wave Table"} +
                                         ByteCounts("Sent %d bytes", dumps.front().size()) +
                                         QStringList{"Sent Wavetable"};
            QCOMPARE(status.Texts(), expected);
        }
    }

    // ---- Progress dialog and wire speed ------------------------------------------------------

    void theProgressDialogCountsAFetchAndASend() {
        CKestrelFormView* view = View();
        FetchConfiguration();
        kestrel::MirageModel::Options wire;
        wire.wireFactor = 10; // 31 KB/s: most of a second for the largest wavesample
        VirtualMirage().SetOptions(wire);
        // The largest wavesample of the lower half.
        int largest = 1;
        // The largest wavesample makes the transfer last long enough to be observed halfway. On a
        // tie the lower number is kept.
        for (int n = 1; n <= 8; ++n)
            if (SamplerSamples(0, n).size() > SamplerSamples(0, largest).size())
                largest = n;
        Frame()->OnCommand(kWavesampleButtons[largest - 1]);
        const qint64 pages = static_cast<qint64>(SamplerSamples(0, largest).size() >> 8);

        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(view->m_pProgressDlg);
        QCOMPARE(view->m_pProgressDlg->GetExpected(), qint64(0)); // not known yet
        // The dialog pointer is cleared when the transfer ends, so the condition tests it on each
        // turn before using it.
        QVERIFY(PumpUntil(
            [&] { return view->m_pProgressDlg && view->m_pProgressDlg->GetDone() > 1000; }));
        // Once data is arriving the total is known from the page count. For 16 pages it is 2 * 16
        // * 256 + 8, or 8200 bytes.
        QCOMPARE(view->m_pProgressDlg->GetExpected(), 2 * pages * 256 + 8);
        QVERIFY(view->m_pProgressDlg->GetDone() < view->m_pProgressDlg->GetExpected());
        QVERIFY(WaitForEnd(messages));
        QVERIFY(!view->m_pProgressDlg);

        // A send knows its length; Esc closes the window only.
        messages.Clear();
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(PumpUntil(
            [&] { return view->m_pProgressDlg && view->m_pProgressDlg->GetDone() > 1000; }));
        QCOMPARE(view->m_pProgressDlg->GetExpected(), qint64(view->GetPendingWaveMsg()->GetLength()));
        QTest::keyClick(view->m_pProgressDlg.get(), Qt::Key_Escape);
        // The hidden dialog still exists and the send still runs. The object goes away when the
        // transfer completes, which the check after the wait confirms.
        QVERIFY(!view->m_pProgressDlg->isVisible());
        QVERIFY(view->IsBusy());
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
        QVERIFY(!view->m_pProgressDlg);
        QCOMPARE(VirtualMirage().GetCounters().dumpsTaken, uint64_t(1));
    }

    // A fetch started during a send cuts the send short (the sender replaces
    // unfinished work; its completion never comes), so that send's figures
    // are not shown again when the next fetch opens the progress dialog.
    void aFetchStartedDuringASendShowsItsOwnProgress() {
        CKestrelFormView* view = View();
        FetchConfiguration();
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        kestrel::MirageModel::Options wire;
        wire.wireFactor = 10;
        VirtualMirage().SetOptions(wire);
        messages.Clear();
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(PumpUntil(
            [&] { return view->m_pProgressDlg && view->m_pProgressDlg->GetDone() > 1000; }));
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        // One box is expected, the fetch's own. A "Transfer Completed" here would mean that the
        // abandoned send had been taken for a finished one.
        QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(view->m_pProgressDlg);
        QCOMPARE(view->m_pProgressDlg->GetExpected(), qint64(0)); // not known yet
        QCOMPARE(view->m_pProgressDlg->GetDone(), qint64(0));
        // The recorder still holds the previous fetch's box, so the wait is for a count of two.
        QVERIFY(WaitForEnd(messages, 2));
    }

    void closingTheProgramDuringATransferLeavesNothingBehind() {
        kestrel::MirageModel::Options wire;
        wire.wireFactor = 20;
        VirtualMirage().SetOptions(wire);
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        PumpFor(30);
        // The dialog proves that the transfer is still under way when the program is closed.
        QVERIFY(View()->m_pProgressDlg);
        // The cleanup slot calls ExitInstance again after this test, so a second call has to do no
        // harm.
        App().ExitInstance();
        PumpFor(30);
        QVERIFY(!WaitCursorShown());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(qobject_cast<CTransferDlg*>(w) == nullptr);
    }

    // ---- Play a Note ----------------------------------------------------------------------------

    void playANoteSoundsTheChosenNoteOnTheFormsChannel() {
        CKestrelFormView* view = View();
        // The last note is a static setting that outlives a dialog and a test, so it is set here
        // to give a known start.
        CPlayNoteDlg::SetLastNotePlayed(0);
        view->m_nChannel = 5;
        view->UpdateData(false);
        Frame()->OnCommand(ID_MIDI_PLAY_NOTE);
        QVERIFY(view->m_pNoteDlg);
        CPlayNoteDlg* dialog = view->m_pNoteDlg.get();
        QVERIFY(dialog->isVisible());
        auto* name = ChildWithId<QComboBox>(dialog, IDC_NOTE_NAME);
        auto* octave = ChildWithId<QComboBox>(dialog, IDC_OCTAVE);
        auto* play = ChildWithId<QPushButton>(dialog, IDC_PLAY_NOTE);
        auto* stop = ChildWithId<QPushButton>(dialog, IDC_STOP_NOTE);
        QVERIFY(name && octave && play && stop);
        QCOMPARE(name->currentText(), QStringLiteral("A"));
        // The dialog opens on A of octave -1 here, although the last note was set to 0. That is
        // note 9, as the first click on Play confirms.
        QCOMPARE(octave->currentText(), QStringLiteral("-1"));

        // A second command opens no second dialog.
        Frame()->OnCommand(ID_MIDI_PLAY_NOTE);
        QCOMPARE(view->m_pNoteDlg.get(), dialog);
        int dialogs = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            dialogs += qobject_cast<CPlayNoteDlg*>(w) != nullptr;
        QCOMPARE(dialogs, 1);

        auto notes = [] {
            std::vector<std::tuple<bool, int, int, int>> v;
            for (const auto& n : VirtualMirage().Notes())
                v.emplace_back(n.on, n.channel, n.note, n.velocity);
            return v;
        };
        QTest::mouseClick(play, Qt::LeftButton);
        PumpFor(10);
        // The form's channel 5 travels as 4, because MIDI numbers channels from 0 on the wire. The
        // note is 9 and the velocity 64.
        QCOMPARE(notes(), (std::vector<std::tuple<bool, int, int, int>>{{true, 4, 9, 64}}));
        QTest::mouseClick(stop, Qt::LeftButton);
        name->setCurrentText(QStringLiteral("G#"));
        // Octave -1 starts at note 0, so octave 3 starts at 4 * 12 = 48, and G#, eight semitones
        // up, makes 56.
        octave->setCurrentIndex(octave->findText(QStringLiteral("3")));
        QTest::mouseClick(play, Qt::LeftButton);
        PumpFor(10);
        // Closing while the note sounds ends it.
        QTest::keyClick(dialog, Qt::Key_Escape);
        PumpFor(10);
        QVERIFY(!view->m_pNoteDlg);
        QCOMPARE(view->m_nLastNote, uint8_t(56));
        // Each note-on has its note-off with velocity 0. The last one was sent by closing the
        // dialog, as Stop was not pressed for note 56.
        QCOMPARE(notes(),
                 (std::vector<std::tuple<bool, int, int, int>>{
                     {true, 4, 9, 64}, {false, 4, 9, 0}, {true, 4, 56, 64}, {false, 4, 56, 0}}));

        // The next dialog starts from the last note.
        Frame()->OnCommand(ID_MIDI_PLAY_NOTE);
        QVERIFY(view->m_pNoteDlg);
        QCOMPARE(ChildWithId<QComboBox>(view->m_pNoteDlg.get(), IDC_NOTE_NAME)->currentText(),
                 QStringLiteral("G#"));
        QCOMPARE(ChildWithId<QComboBox>(view->m_pNoteDlg.get(), IDC_OCTAVE)->currentText(),
                 QStringLiteral("3"));
        // The button with id 1 is a second way to close the dialog, beside Esc.
        QTest::mouseClick(ChildWithId<QPushButton>(view->m_pNoteDlg.get(), 1), Qt::LeftButton);
        PumpFor(10);
        QVERIFY(!view->m_pNoteDlg);
    }

    void stoppingNoteZeroKeepsTheDialogAndNotesBeyond127AreNotSent() {
        CKestrelFormView* view = View();
        CPlayNoteDlg::SetLastNotePlayed(0);
        Frame()->OnCommand(ID_MIDI_PLAY_NOTE);
        CPlayNoteDlg* dialog = view->m_pNoteDlg.get();
        QVERIFY(dialog);
        auto* name = ChildWithId<QComboBox>(dialog, IDC_NOTE_NAME);
        auto* octave = ChildWithId<QComboBox>(dialog, IDC_OCTAVE);
        auto* play = ChildWithId<QPushButton>(dialog, IDC_PLAY_NOTE);
        auto* stop = ChildWithId<QPushButton>(dialog, IDC_STOP_NOTE);
        name->setCurrentText(QStringLiteral("C"));
        octave->setCurrentIndex(0); // "-1": note 0
        QTest::mouseClick(play, Qt::LeftButton);
        QTest::mouseClick(stop, Qt::LeftButton); // sends (0, 0), as closing does
        PumpFor(10);
        QCOMPARE(view->m_pNoteDlg.get(), dialog);
        QVERIFY(dialog->isVisible());
        // One note-on and one note-off have arrived. The stop message for note 0 carries the same
        // values as closing does, so the dialog being still there shows that the form tells the
        // two apart.
        QCOMPARE(VirtualMirage().Notes().size(), size_t(2));
        QVERIFY(!VirtualMirage().Notes().back().on);
        QCOMPARE(int(VirtualMirage().Notes().back().note), 0);

        // "G#" of octave "9" is 128: no such MIDI note.
        name->setCurrentText(QStringLiteral("G#"));
        octave->setCurrentIndex(octave->findText(QStringLiteral("9")));
        QTest::mouseClick(play, Qt::LeftButton);
        QTest::mouseClick(stop, Qt::LeftButton);
        PumpFor(10);
        // The sum is 10 * 12 + 8 = 128, past the MIDI range of 0 to 127. The count stays at two,
        // so neither the note-on nor its note-off went out.
        QCOMPARE(VirtualMirage().Notes().size(), size_t(2));
        QTest::keyClick(dialog, Qt::Key_Escape);
        PumpFor(10);
        QVERIFY(!view->m_pNoteDlg);
    }

    // This runs after the last cleanup has already left the program, another repeated call to
    // ExitInstance.
    void cleanupTestCase() { App().ExitInstance(); }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included here, after the class.
KESTREL_APP_TEST_MAIN(TransferTest)
#include "TransferTest.moc"
