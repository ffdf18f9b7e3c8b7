// Remote editing through the real form against the virtual Mirage: each
// user change of a value control is stored in the document's model and
// reaches the sampler as key messages, byte for byte; the sampler's state
// then follows the form, which a new configuration fetch shows.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "emulator/MirageState.h"
#include "ui/Message.h"
#include "mirage/ParameterTable.h"
#include "res/resource.h"
#include "ui/CSpinButton.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

using namespace kestrel::test;
using kestrel::RemoteControl;
using kestrel::RemoteKind;

Q_DECLARE_METATYPE(std::vector<Bytes>)

namespace {

// The sampler's own value of a parameter, in the half, program and
// wavesample its front panel has selected (as the keys act on them).
uint8_t& SamplerValue(int parameter) {
    const kestrel::FrontPanel& panel = VirtualMirage().Panel();
    return MirageValue(parameter, panel.half, panel.program, panel.wavesample);
}

// What the form shows for the sampler's raw value (the channel travels one less).
int Shown(int parameter, uint8_t raw) {
    return parameter == 82 ? raw + 1 : raw;
}

QLineEdit* Edit(int id) {
    return View()->GetDlgItemAs<QLineEdit>(id);
}

// The form and the sampler agree on a number, as after a fetch.
void Agree(int id, int value) {
    const RemoteControl* c = View()->FindRemoteControl(id);
    QVERIFY(c != nullptr && c->value != nullptr);
    *c->value = value;
    View()->UpdateData(false);
    if (c->kind == RemoteKind::AddressPair) {
        SamplerValue(c->parameter) = static_cast<uint8_t>(value & 0xFF);
        SamplerValue(c->highParameter) = static_cast<uint8_t>((value >> 8) & 0xFF);
    } else {
        SamplerValue(c->parameter) = static_cast<uint8_t>(c->parameter == 82 ? value - 1 : value);
    }
}

} // namespace

class RemoteEditingTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }

    void editsSendTheirKeysByteForByte_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("before");
        QTest::addColumn<QStringList>("texts"); // each one a change of the edit's text
        QTest::addColumn<std::vector<Bytes>>("expected");
        QTest::addColumn<int>("after"); // the sampler's value afterwards (form's meaning)

        QTest::newRow("Master Tune 40 -> 52, pasted")
            << IDC_MASTER_TUNE << 40 << QStringList{"52"}
            << std::vector<Bytes>{Hex("F0 0F 01 01 0C 02 01 0D 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 0E 0E 0E 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 0E 0E 0E 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 7F F7")}
            << 52;
        QTest::newRow("Master Tune 40 -> 52, typed: 5 first")
            << IDC_MASTER_TUNE << 40 << QStringList{"5", "52"}
            << EditKeys(21, 40, 5) + EditKeys(21, 5, 52) << 52;
        QTest::newRow("Channel 1 -> 16")
            << IDC_CHANNEL << 1 << QStringList{"16"}
            << std::vector<Bytes>{Hex("F0 0F 01 01 0C 08 02 0D 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 0E 0E 0E 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 0E 0E 0E 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 0E 0E 0E 7F F7")}
            << 16;
        QTest::newRow("Master Tune 45 -> 40")
            << IDC_MASTER_TUNE << 45 << QStringList{"40"}
            << std::vector<Bytes>{Hex("F0 0F 01 01 0C 02 01 0D 7F F7"),
                                  Hex("F0 0F 01 01 0F 0F 0F 0F 0F 7F F7")}
            << 40;
        QTest::newRow("Source Start 0102 -> 0305 hex: low byte first")
            << IDC_SOURCE_START << 0x0102 << QStringList{QString::number(0x0305)}
            << std::vector<Bytes>{Hex("F0 0F 01 01 0C 08 06 0D 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 0E 7F F7"),
                                  Hex("F0 0F 01 01 0C 08 05 0D 7F F7"),
                                  Hex("F0 0F 01 01 0E 0E 7F F7")}
            << 0x0305;
        QTest::newRow("Sample Time Adjust 50 -> 45")
            << IDC_SAMPLE_TIME_ADJUST << 50 << QStringList{"45"}
            << std::vector<Bytes>{Hex("F0 0F 01 01 0C 07 03 0D 7F F7"),
                                  Hex("F0 0F 01 01 0F 0F 0F 0F 0F 7F F7")}
            << 45;
        QTest::newRow("300 into 0-99 becomes 99")
            << IDC_MASTER_TUNE << 40 << QStringList{"300"} << EditKeys(21, 40, 99) << 99;
        QTest::newRow("-5 becomes 0")
            << IDC_MASTER_TUNE << 40 << QStringList{"-5"} << EditKeys(21, 40, 0) << 0;
        QTest::newRow("300 into Fine at 255 sends nothing")
            << IDC_FINE_TUNE << 255 << QStringList{"300"} << std::vector<Bytes>{} << 255;
        QTest::newRow("Destination bits above 16 are ignored")
            << IDC_DESTINATION << 0x0102 << QStringList{QString::number(0x30102)}
            << std::vector<Bytes>{} << 0x0102;
        QTest::newRow("Wavesample End 1 -> 0 stays 1")
            << IDC_WAVESAMPLE_END << 1 << QStringList{"0"} << std::vector<Bytes>{} << 1;
    }

    void editsSendTheirKeysByteForByte() {
        QFETCH(int, id);
        QFETCH(int, before);
        QFETCH(QStringList, texts);
        QFETCH(std::vector<Bytes>, expected);
        QFETCH(int, after);
        Agree(id, before);
        MirageWire wire;
        for (const QString& text : texts)
            Edit(id)->setText(text); // what typing or pasting does to the edit
        QCOMPARE(ToHex(wire.Received()), ToHex(expected));
        const RemoteControl* c = View()->FindRemoteControl(id);
        if (c->kind == RemoteKind::AddressPair) {
            QCOMPARE(SamplerValue(c->parameter) + 256 * SamplerValue(c->highParameter), after);
        } else {
            QCOMPARE(Shown(c->parameter, SamplerValue(c->parameter)), after);
            // The clamped value is shown.
            QCOMPARE(Edit(id)->text(), QString::number(after));
        }
    }

    void typingAndSpinArrowsAreEditsOfTheirOwn() {
        Agree(IDC_MASTER_TUNE, 40);
        MirageWire wire;
        QLineEdit* edit = Edit(IDC_MASTER_TUNE);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "52");
        QCOMPARE(ToHex(wire.Received()), ToHex(EditKeys(21, 40, 5) + EditKeys(21, 5, 52)));
        wire.Clear();
        View()->GetDlgItemAs<CSpinButton>(IDC_MASTER_TUNE_SPIN)->Step(-1);
        QCOMPARE(ToHex(wire.Received()), ToHex(EditKeys(21, 52, 51)));
        QCOMPARE(int(SamplerValue(21)), 51);
        QCOMPARE(int(View()->GetDocument()->GetConfigParams().GetMasterTune()), 51);
    }

    void sampleTimeAdjustSetsTheWaveTablesRateOnly() {
        Agree(IDC_SAMPLE_TIME_ADJUST, 50);
        View()->m_nSampleRate = 1234;
        View()->UpdateData(false);
        Edit(IDC_SAMPLE_TIME_ADJUST)->setText("45");
        QCOMPARE(View()->GetDocument()->GetWaveTable().GetSampleRate(), 22222);
        QCOMPARE(int(View()->GetDocument()->GetConfigParams().GetSampleTimeAdjust()), 45);
        // The Sample Rate box keeps its value until the next transfer.
        QCOMPARE(Text(View(), IDC_SAMPLE_RATE), QStringLiteral("1234"));
    }

    void uncheckingOmniSendsOneDownStepAndStoresZero() {
        View()->m_bOmni = 1;
        View()->UpdateData(false);
        View()->GetDocument()->GetConfigParams().SetOmni(1);
        SamplerValue(81) = 1;
        MirageWire wire;
        QTest::mouseClick(View()->GetDlgItem(IDC_OMNI), Qt::LeftButton);
        QCOMPARE(ToHex(wire.Received()),
                 ToHex(std::vector<Bytes>{Hex("F0 0F 01 01 0C 08 01 0D 7F F7"),
                                          Hex("F0 0F 01 01 0F 7F F7")}));
        QCOMPARE(View()->GetDocument()->GetConfigParams().GetOmni(), 0u);
        QCOMPARE(int(SamplerValue(81)), 0);
    }

    void radioPairsSendOneStepAndStoreTheirChoice() {
        MirConfigParams& config = View()->GetDocument()->GetConfigParams();
        MirageWire wire;
        QTest::mouseClick(View()->GetDlgItem(IDC_MIC), Qt::LeftButton);
        QCOMPARE(config.GetMicLine(), 1u);
        QVERIFY(Checked(View(), IDC_MIC) && !Checked(View(), IDC_LINE));
        QTest::mouseClick(View()->GetDlgItem(IDC_LINE), Qt::LeftButton);
        QCOMPARE(config.GetMicLine(), 0u);
        QVERIFY(!Checked(View(), IDC_MIC) && Checked(View(), IDC_LINE));
        // "Lo" is shown for a non-zero value: it is the up step and stores 1.
        QTest::mouseClick(View()->GetDlgItem(IDC_DEST_BANK_LO), Qt::LeftButton);
        QCOMPARE(int(config.GetDestinationBankSelect()), 1);
        QCOMPARE(int(SamplerValue(94)), 1);
        QTest::mouseClick(View()->GetDlgItem(IDC_DEST_BANK_HI), Qt::LeftButton);
        QCOMPARE(int(config.GetDestinationBankSelect()), 0);
        QCOMPARE(int(SamplerValue(94)), 0);
        QVERIFY(Checked(View(), IDC_DEST_BANK_HI) && !Checked(View(), IDC_DEST_BANK_LO));
        QCOMPARE(ToHex(wire.Received()),
                 ToHex(std::vector<Bytes>{SelectKeys(75), Hex("F0 0F 01 01 0E 7F F7"),
                                          SelectKeys(75), Hex("F0 0F 01 01 0F 7F F7"),
                                          SelectKeys(94), Hex("F0 0F 01 01 0E 7F F7"),
                                          SelectKeys(94), Hex("F0 0F 01 01 0F 7F F7")}));
    }

    void nothingIsSentOrStoredBeforeInitialisation() {
        CKestrelFormView* view = View();
        view->m_bInitialized = false;
        MirageWire wire;
        Edit(IDC_MASTER_TUNE)->setText("52");
        Edit(IDC_SOURCE_START)->setText("773");
        Edit(IDC_COARSE_TUNE)->setText("3");
        QTest::mouseClick(view->GetDlgItem(IDC_OMNI), Qt::LeftButton);
        QTest::mouseClick(view->GetDlgItem(IDC_MIC), Qt::LeftButton);
        QVERIFY(wire.Received().empty());
        const MirConfigParams& config = view->GetDocument()->GetConfigParams();
        QCOMPARE(int(config.GetMasterTune()), 0);
        QCOMPARE(int(config.GetSourceStartLow()), 0);
        QCOMPARE(config.GetOmni(), 0u);
        QCOMPARE(config.GetMicLine(), 0u);
        QCOMPARE(int(view->GetDocument()->GetProgramBank(0).GetWaveSample(1).GetCoarseTune()), 0);
    }

    void aTextThatIsNoNumberIsReportedAndSendsNothing() {
        Agree(IDC_MASTER_TUNE, 40);
        MirageWire wire;
        MessageRecorder messages;
        Edit(IDC_MASTER_TUNE)->setText("4x");
        QCOMPARE(messages.Texts(), QStringList{"Please enter an integer."});
        QVERIFY(wire.Received().empty());
        QCOMPARE(View()->m_nMasterTune, 40);
        QCOMPARE(int(View()->GetDocument()->GetConfigParams().GetMasterTune()), 40);
    }

    // The message box about a text that is no number runs a loop of its own,
    // in which a reply can fill the form with the sampler's values. The edit
    // then has nothing left to send; without a reply the edit goes out.
    void aReplyHandledWhileTheNumberBoxIsUpLeavesTheSamplerAlone_data() {
        QTest::addColumn<QString>("text");        // typed into Master Tune
        QTest::addColumn<bool>("laterNoNumber");  // Detune (read after it) holds no number
        QTest::addColumn<bool>("replyMeanwhile"); // a configuration fetch ends in the box
        QTest::addColumn<int>("sampler");         // Master Tune on the sampler afterwards
        QTest::newRow("cleared to retype, the sampler's 52 came meanwhile")
            << QString() << false << true << 52;
        QTest::newRow("52 typed, a later box, the same 52 came meanwhile")
            << QStringLiteral("52") << true << true << 52;
        QTest::newRow("52 typed, a later box, no reply: the edit goes out")
            << QStringLiteral("52") << true << false << 52;
    }
    void aReplyHandledWhileTheNumberBoxIsUpLeavesTheSamplerAlone() {
        QFETCH(QString, text);
        QFETCH(bool, laterNoNumber);
        QFETCH(bool, replyMeanwhile);
        QFETCH(int, sampler);
        Agree(IDC_MASTER_TUNE, 40);
        if (laterNoNumber) {
            const QSignalBlocker quiet(Edit(IDC_DETUNE));
            Edit(IDC_DETUNE)->setText("x");
        }
        MirageWire wire;
        MessageRecorder recorder; // puts the guard back afterwards
        QStringList boxes;
        kestrel::SetMessageHandler([&](const std::string& message) {
            boxes << QString::fromStdString(message);
            // The user reads the box while the fetch runs to its end.
            if (message == "Please enter an integer." && replyMeanwhile)
                PumpUntil([] { return !View()->IsBusy(); });
        });
        if (replyMeanwhile) {
            SamplerValue(21) = 52; // turned on the sampler's own panel
            Frame()->OnCommand(IDC_GET_CONFIGURATION);
        }
        Edit(IDC_MASTER_TUNE)->setText(text);
        PumpFor(20);
        QCOMPARE(boxes.first(), QStringLiteral("Please enter an integer."));
        QCOMPARE(int(SamplerValue(21)), sampler);
        QCOMPARE(View()->m_nMasterTune, sampler);
        std::vector<Bytes> keys;
        for (const Bytes& m : wire.Received())
            if (m.size() > 4 && m[3] == 0x01)
                keys.push_back(m);
        QCOMPARE(ToHex(keys), ToHex(replyMeanwhile ? std::vector<Bytes>{} : EditKeys(21, 40, 52)));
    }

    // The end of a wave-table send sets Sample Time Adjust to the table's
    // rate and presses the keys for it; when that happens in the loop of the
    // box about the edit's text, the keys go out once, not twice.
    void aSendEndingWhileTheNumberBoxIsUpMovesSampleTimeAdjustOnce() {
        Agree(IDC_SAMPLE_TIME_ADJUST, 50);
        const Bytes samples = Pattern(1024, 5);
        std::unique_ptr<uint8_t[]> data(new uint8_t[samples.size()]);
        std::copy(samples.begin(), samples.end(), data.get());
        View()->GetDocument()->GetWaveTable().SetSamples(std::move(data), 1024, 22222);
        View()->OnUpdate(); // Sample Rate 22222 stands for 45
        MirageWire wire;
        MessageRecorder recorder;
        QStringList boxes;
        kestrel::SetMessageHandler([&](const std::string& message) {
            boxes << QString::fromStdString(message);
            if (message == "Please enter an integer.")
                PumpUntil([] { return !View()->IsBusy(); });
        });
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        Edit(IDC_SAMPLE_TIME_ADJUST)->setText(QString()); // cleared to retype
        PumpFor(20);
        QCOMPARE(boxes, (QStringList{"Please enter an integer.", "Transfer Completed"}));
        QCOMPARE(int(SamplerValue(73)), 45);
        QCOMPARE(View()->m_nSampleTimeAdjust, 45);
        std::vector<Bytes> keys;
        for (const Bytes& m : wire.Received())
            if (m.size() > 4 && m[3] == 0x01)
                keys.push_back(m);
        QCOMPARE(ToHex(keys), ToHex(EditKeys(73, 50, 45)));
    }

    // A message box takes the mouse away from a spin arrow held down: the
    // arrow stops there, as it does when it loses the mouse, and does not go
    // on stepping (and opening one box after another) behind the box.
    void aMessageBoxEndsAHeldSpinArrow() {
        Agree(IDC_MASTER_TUNE, 40);
        {
            const QSignalBlocker quiet(Edit(IDC_DETUNE));
            Edit(IDC_DETUNE)->setText("x"); // read after Master Tune: a box each step
        }
        MirageWire wire;
        MessageRecorder recorder;
        int boxes = 0;
        kestrel::SetMessageHandler([&](const std::string&) {
            ++boxes;
            QDialog box; // modal, like the real message box, for a moment
            QTimer::singleShot(50, &box, &QDialog::accept);
            box.exec();
        });
        auto* spin = View()->GetDlgItemAs<CSpinButton>(IDC_MASTER_TUNE_SPIN);
        const QPoint up(spin->width() / 2, 1);
        QTest::mousePress(spin, Qt::LeftButton, {}, up);
        PumpFor(1000); // the release went to the box's blocked owner: it never comes
        QCOMPARE(boxes, 1);
        QCOMPARE(ToHex(wire.Received()), ToHex(EditKeys(21, 40, 41)));
        QCOMPARE(int(SamplerValue(21)), 41);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, up);
    }

    void formWritesSendNoKeys() {
        MirageWire wire;
        CKestrelFormView* view = View();
        view->m_nMasterTune = 77;
        view->m_bOmni = 1;
        view->UpdateData(false);
        view->CopyConfiguration();
        view->CopyProgram();
        view->CopyWavesample();
        Frame()->OnCommand(IDC_SELECT_HI);
        PumpFor(20);
        QVERIFY(wire.Received().empty());
    }

    // Every value control, one edit each, then a fetch from the sampler: it
    // shows every edited value, so each edit reached its own parameter, in
    // the right direction, and was stored in its own model field.
    void everyEditReachesTheSamplerAndComesBackWithTheNextFetch() {
        FetchConfiguration();
        if (QTest::currentTestFailed())
            return;
        CKestrelFormView* view = View();
        std::map<int, int> edited; // id -> value (for check boxes 0/1, radio pairs the chosen id)
        MirageWire wire;
        std::vector<Bytes> expected;
        bool blockSelected = false;
        for (const RemoteControl& c : view->GetRemoteControls()) {
            // The first edit of a program or wavesample value selects the
            // form's half and wavesample on the sampler.
            if (c.block != kestrel::RemoteBlock::Configuration && !blockSelected) {
                expected.push_back(
                    BlockKeys(view->GetSelectedBank() == 1, view->GetSelectedWavesample()));
                blockSelected = true;
            }
            switch (c.kind) {
            case RemoteKind::Number: {
                const int before = *c.value;
                const int after = before < c.maximum ? before + 1 : before - 1;
                Edit(c.id)->setText(QString::number(after));
                expected = expected + EditKeys(c.parameter, before, after);
                edited[c.id] = after;
                break;
            }
            case RemoteKind::AddressPair: {
                const int before = *c.value;
                const int low = (before & 0xFF) < 255 ? (before & 0xFF) + 1 : 254;
                const int high = ((before >> 8) & 0xFF) < 255 ? ((before >> 8) & 0xFF) + 1 : 254;
                Edit(c.id)->setText(QString::number(high * 256 + low));
                expected = expected + EditKeys(c.parameter, before & 0xFF, low) +
                           EditKeys(c.highParameter, (before >> 8) & 0xFF, high);
                edited[c.id] = high * 256 + low;
                break;
            }
            case RemoteKind::Switch: {
                const bool on = !Checked(view, c.id);
                QTest::mouseClick(view->GetDlgItem(c.id), Qt::LeftButton);
                expected =
                    expected + std::vector<Bytes>{SelectKeys(c.parameter)} + StepKeys(!on, 1);
                edited[c.id] = on ? 1 : 0;
                break;
            }
            case RemoteKind::RadioPair:
                break;
            }
        }
        // One button of each pair: the one not checked now.
        for (int pair : {IDC_MIC, IDC_DEST_BANK_LO}) {
            const RemoteControl* c = view->FindRemoteControl(pair);
            const int partner = pair == IDC_MIC ? IDC_LINE : IDC_DEST_BANK_HI;
            const int click = Checked(view, pair) ? partner : pair;
            const RemoteControl* clicked = view->FindRemoteControl(click);
            QTest::mouseClick(view->GetDlgItem(click), Qt::LeftButton);
            expected = expected + std::vector<Bytes>{SelectKeys(c->parameter)} +
                       StepKeys(clicked->down, 1);
            edited[pair] = click;
        }
        QCOMPARE(ToHex(wire.Received()), ToHex(expected));

        auto check = [&](const char* when) {
            for (const auto& [id, value] : edited) {
                const RemoteControl* c = view->FindRemoteControl(id);
                const QByteArray what = QByteArray(when) + " control " + QByteArray::number(id);
                switch (c->kind) {
                case RemoteKind::Number:
                case RemoteKind::AddressPair:
                    QVERIFY2(Text(view, id) == QString::number(value), what);
                    break;
                case RemoteKind::Switch:
                    QVERIFY2(Checked(view, id) == (value != 0), what);
                    break;
                case RemoteKind::RadioPair:
                    QVERIFY2(Checked(view, value), what);
                    break;
                }
            }
        };
        // The document's model holds every value: copying it back shows them.
        view->CopyConfiguration();
        view->CopyProgram();
        view->CopyWavesample();
        check("from the document:");
        if (QTest::currentTestFailed())
            return;
        // And so does the sampler.
        view->GetDocument()->GetConfigParams() = MirConfigParams();
        FetchConfiguration();
        if (QTest::currentTestFailed())
            return;
        check("from the sampler:");
    }

    // Edits of the program and wavesample values land in the block selected
    // on the form, the upper half's program 3 and wavesample 6 here, and in
    // no other: the same numbers in the lower half, program 1 and wavesample
    // 1 keep their values. Switching away and back shows the edits again.
    void editsLandInTheSelectedHalfProgramAndWavesample() {
        FetchConfiguration();
        if (QTest::currentTestFailed())
            return;
        CKestrelFormView* view = View();
        struct Choice {
            bool upper;
            int program;
            int wavesample;
            const char* name;
        };
        const Choice edited = {true, 3, 6, "upper, program 3, wavesample 6"};
        const Choice others[] = {{false, 3, 6, "lower, program 3, wavesample 6"},
                                 {true, 1, 1, "upper, program 1, wavesample 1"},
                                 {false, 1, 1, "lower, program 1, wavesample 1"}};
        auto select = [](const Choice& c) {
            Frame()->OnCommand(c.upper ? IDC_SELECT_HI : IDC_SELECT_LO);
            Frame()->OnCommand(kProgramButtons[c.program - 1]);
            Frame()->OnCommand(kWavesampleButtons[c.wavesample - 1]);
            PumpFor(20);
        };
        // What the form shows for every program and wavesample control.
        auto shown = [view] {
            std::map<int, QString> values;
            for (const RemoteControl& c : view->GetRemoteControls()) {
                if (c.block == kestrel::RemoteBlock::Configuration)
                    continue;
                values[c.id] = c.kind == RemoteKind::Switch
                                   ? QString::fromLatin1(Checked(view, c.id) ? "on" : "off")
                                   : Text(view, c.id);
            }
            return values;
        };
        std::map<const Choice*, std::map<int, QString>> before;
        for (const Choice& c : others) {
            select(c);
            before[&c] = shown();
        }
        select(edited);
        QVERIFY(Checked(view, IDC_SELECT_HI) && Checked(view, IDC_PROGRAM_3) &&
                Checked(view, IDC_WAVESAMPLE_6));

        std::map<int, QString> expected = shown();
        for (const RemoteControl& c : view->GetRemoteControls()) {
            if (c.block == kestrel::RemoteBlock::Configuration)
                continue;
            if (c.kind == RemoteKind::Switch) {
                QTest::mouseClick(view->GetDlgItem(c.id), Qt::LeftButton);
                expected[c.id] = QString::fromLatin1(expected[c.id] == "on" ? "off" : "on");
            } else {
                const int value = *c.value < c.maximum ? *c.value + 1 : *c.value - 1;
                Edit(c.id)->setText(QString::number(value));
                expected[c.id] = QString::number(value);
            }
        }
        QCOMPARE(shown(), expected);
        const int detune = view->m_nDetune;
        const int coarse = view->m_nCoarseTune;

        auto compare = [](const Choice& c, const std::map<int, QString>& now,
                          const std::map<int, QString>& want) {
            for (const auto& [id, value] : want)
                QVERIFY2(now.at(id) == value, QByteArray(c.name) + ": control " +
                                                  QByteArray::number(id) + " shows " +
                                                  now.at(id).toUtf8() + ", not " + value.toUtf8());
        };
        for (const Choice& c : others) {
            select(c);
            compare(c, shown(), before[&c]);
        }
        select(edited);
        compare(edited, shown(), expected);
        // The document's blocks say the same.
        CKestrelDoc* doc = view->GetDocument();
        QCOMPARE(int(doc->GetProgramBank(1).GetProgram(3).GetDetune()), detune);
        QCOMPARE(int(doc->GetProgramBank(1).GetWaveSample(6).GetCoarseTune()), coarse);
    }

    // An edit command that does not come from the form (as an undo will)
    // reaches the form through the document's change notice: the value shows
    // at once when its block is the one shown, and not before that block is
    // selected otherwise; the keys go to the sampler either way.
    void anEditCommandFromElsewhereShowsThroughTheChangeNotice() {
        CKestrelFormView* view = View();
        Frame()->OnCommand(IDC_SELECT_HI);
        Frame()->OnCommand(IDC_PROGRAM_3);
        PumpFor(20);
        kestrel::EditCommand command;
        command.parameter = 33; // Detune
        command.half = 1;
        command.program = 3;
        command.oldValue = 0;
        command.newValue = 7;
        MirageWire wire;
        QVERIFY(!view->GetSession().Edits().Execute(command));
        QCOMPARE(Text(view, IDC_DETUNE), QStringLiteral("7"));
        QCOMPARE(view->m_nDetune, 7);
        QCOMPARE(ToHex(wire.Received()),
                 ToHex(std::vector<Bytes>{BlockKeys(true, 1)} + EditKeys(33, 0, 7)));

        // The same parameter of a block not shown: the form stays as it is.
        command.program = 2;
        command.newValue = 9;
        QVERIFY(!view->GetSession().Edits().Execute(command));
        QCOMPARE(Text(view, IDC_DETUNE), QStringLiteral("7"));
        Frame()->OnCommand(IDC_PROGRAM_2);
        PumpFor(20);
        QCOMPARE(Text(view, IDC_DETUNE), QStringLiteral("9"));

        // A configuration value, and a switch shown as a check box.
        command = kestrel::EditCommand();
        command.parameter = 81; // Omni
        command.newValue = 1;
        QVERIFY(!view->GetSession().Edits().Execute(command));
        QVERIFY(Checked(view, IDC_OMNI));
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(RemoteEditingTest)
#include "RemoteEditingTest.moc"
