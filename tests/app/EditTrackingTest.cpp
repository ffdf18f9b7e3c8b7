// The form's edits after they are made, through the real window against the
// virtual Mirage: read back, a control shows what the sampler said (only for
// the block shown) and takes the sampler's value from its context menu;
// Edit → Undo and Redo write into the block an edit was made in, whatever is
// selected since, and a configuration fetch empties them; a fetched wave
// table or an edit marks the title, and New, Open and Exit ask to save it.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CEditTracking.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"
#include "ui/CMidiSettingsDlg.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using namespace kestrel::test;

namespace {

QLineEdit* Edit(int id) {
    return View()->GetDlgItemAs<QLineEdit>(id);
}

CEditTracking& Tracking() {
    return View()->GetEditTracking();
}

void ReadBack(bool on) {
    kestrel::TransferSettings s;
    s.verifyEdits = on;
    s.reportTimeoutMs = 300;
    CMidiSettingsDlg::WriteTransferSettings(s);
    View()->ApplyTransferSettings(s);
}

bool Idle() {
    return PumpUntil([] { return View()->GetSession().Edits().Queue().Idle(); }, 10000);
}

QAction* TakeAction(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->text() == CEditTracking::TakeSamplerValueText())
            return a;
    return nullptr;
}

} // namespace

class EditTrackingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { GuardDialogs(); }
    void init() {
        QVERIFY(Start());
        ReadBack(true);
    }
    void cleanup() { VirtualMirage().SetMessageObserver({}); }

    void aControlShowsWhatTheSamplerSaidAndCanTakeItsValue() {
        FetchConfiguration();
        if (QTest::currentTestFailed())
            return;
        CKestrelFormView* view = View();
        // Someone holds Resonance at 10 on the sampler: whatever the keys do,
        // it reports 10.
        const kestrel::FrontPanel& panel = VirtualMirage().Panel();
        VirtualMirage().SetMessageObserver(
            [&panel](kestrel::MirageModel::Direction d, const uint8_t*, size_t) {
                if (d == kestrel::MirageModel::Direction::Received)
                    MirageValue(37, panel.half, panel.program, panel.wavesample) = 10;
            });
        const QString tip = view->GetDlgItem(IDC_RESONANCE)->toolTip();
        Edit(IDC_RESONANCE)->setText(QStringLiteral("40"));
        QVERIFY(Idle());
        QCOMPARE(Tracking().StateOf(IDC_RESONANCE), std::optional(kestrel::EditState::Failed));
        QCOMPARE(Frame()->GetStatusText(),
                 QStringLiteral("The sampler did not take Resonance (37): it holds 10, not 40."));
        const QString marked = view->GetDlgItem(IDC_RESONANCE)->toolTip();
        QVERIFY(marked.startsWith(tip));
        QVERIFY2(marked.contains(QStringLiteral("it holds 10, not 40")), qPrintable(marked));
        QVERIFY(Edit(IDC_RESONANCE)->palette().color(QPalette::Base) !=
                Edit(IDC_DETUNE)->palette().color(QPalette::Base));

        // A value the sampler reports back.
        VirtualMirage().SetMessageObserver({});
        Edit(IDC_DETUNE)->setText(QStringLiteral("3"));
        QVERIFY(Idle());
        QCOMPARE(Tracking().StateOf(IDC_DETUNE), std::optional(kestrel::EditState::Confirmed));
        QVERIFY(view->GetDlgItem(IDC_DETUNE)
                    ->toolTip()
                    .contains(QStringLiteral("reported this value back")));

        // Another program shows its own marks: none.
        Frame()->OnCommand(kProgramButtons[1]);
        PumpFor(20);
        QCOMPARE(Tracking().StateOf(IDC_DETUNE), std::nullopt);
        QVERIFY(!view->GetDlgItem(IDC_DETUNE)
                     ->toolTip()
                     .contains(QStringLiteral("reported this value back")));
        Frame()->OnCommand(kProgramButtons[0]);
        PumpFor(20);
        QCOMPARE(Tracking().StateOf(IDC_RESONANCE), std::optional(kestrel::EditState::Failed));

        // The context menu takes the sampler's value: the form shows it,
        // nothing is sent, the mark and the tooltip line go.
        std::unique_ptr<QMenu> menu(Tracking().ContextMenu(IDC_RESONANCE, view));
        QAction* take = TakeAction(menu.get());
        QVERIFY(take != nullptr && take->isEnabled());
        MirageWire wire;
        take->trigger();
        PumpFor(20);
        QCOMPARE(Text(view, IDC_RESONANCE), QStringLiteral("10"));
        QCOMPARE(view->m_nResonance, 10);
        QVERIFY(wire.Received().empty());
        QCOMPARE(Tracking().StateOf(IDC_RESONANCE), std::nullopt);
        QCOMPARE(view->GetDlgItem(IDC_RESONANCE)->toolTip(), tip);
        std::unique_ptr<QMenu> again(Tracking().ContextMenu(IDC_RESONANCE, view));
        QVERIFY(!TakeAction(again.get())->isEnabled());
    }

    void undoAndRedoWriteIntoTheBlockOfTheEditWhateverIsSelected() {
        FetchConfiguration();
        if (QTest::currentTestFailed())
            return;
        CKestrelFormView* view = View();
        QAction* undo = Frame()->FindMenuAction(ID_EDIT_UNDO);
        QAction* redo = Frame()->FindMenuAction(ID_EDIT_REDO);
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
        Frame()->OnCommand(IDC_SELECT_HI);
        Frame()->OnCommand(kWavesampleButtons[2]);
        PumpFor(20);
        const int before = view->m_nFineTune;
        const int lower5 = MirageValue(68, kestrel::LowerHalf, 0, 4);
        const int after = before < 250 ? before + 5 : before - 5;
        // Typed in two keystrokes: one entry.
        Edit(IDC_FINE_TUNE)->setText(QString::number(after / 10));
        Edit(IDC_FINE_TUNE)->setText(QString::number(after));
        QVERIFY(Idle());
        QCOMPARE(int(MirageValue(68, kestrel::UpperHalf, 0, 2)), after);
        QVERIFY(undo->isEnabled());

        Frame()->OnCommand(IDC_SELECT_LO);
        Frame()->OnCommand(kWavesampleButtons[4]);
        PumpFor(20);
        const int shownLower = view->m_nFineTune;
        Frame()->OnCommand(ID_EDIT_UNDO);
        QVERIFY(Idle());
        QCOMPARE(int(MirageValue(68, kestrel::UpperHalf, 0, 2)), before);
        QCOMPARE(int(MirageValue(68, kestrel::LowerHalf, 0, 4)), lower5);
        QCOMPARE(view->m_nFineTune, shownLower); // the block shown is another
        QCOMPARE(int(view->GetDocument()->GetProgramBank(1).GetWaveSample(3).GetFineTune()),
                 before);
        QVERIFY(!undo->isEnabled() && redo->isEnabled());

        Frame()->OnCommand(ID_EDIT_REDO);
        QVERIFY(Idle());
        QCOMPARE(int(MirageValue(68, kestrel::UpperHalf, 0, 2)), after);
        QVERIFY(undo->isEnabled() && !redo->isEnabled());

        // A fetch: the form shows the sampler now, nothing to undo.
        FetchConfiguration();
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    }

    void whatWouldBeLostMarksTheTitleAndIsAskedAbout() {
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("*Untitled - Kestrel"));

        // Cancel: New and Exit do nothing.
        QStringList asked;
        int answer = QMessageBox::Cancel;
        QString savedTo;
        ModalAnswers answers([&](QDialog& d) {
            if (IsSaveChangesBox(d)) {
                asked << static_cast<QMessageBox&>(d).text();
                return answer;
            }
            return AnswerFileDialog(d, savedTo, false);
        });
        Frame()->OnCommand(ID_FILE_NEW);
        QCOMPARE(asked, QStringList{"Save changes to Untitled?"});
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("*Untitled - Kestrel"));
        Frame()->OnCommand(ID_APP_EXIT);
        PumpFor(20);
        QVERIFY(Frame() != nullptr && Frame()->isVisible());
        QCOMPARE(asked.size(), 2);

        // Save: the file is written, then New goes on.
        answer = QMessageBox::Save;
        savedTo = ScratchPath(QStringLiteral("fetched.wav"));
        QFile::remove(savedTo);
        Frame()->OnCommand(ID_FILE_NEW);
        QVERIFY(QFileInfo(savedTo).size() > 44);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        QCOMPARE(asked.size(), 3);

        // An edit on the form; Discard, and the file opens.
        FetchConfiguration();
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Kestrel"));
        Edit(IDC_MASTER_TUNE)->setText(QString::number(View()->m_nMasterTune == 5 ? 6 : 5));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("*Untitled - Kestrel"));
        answer = QMessageBox::Discard;
        QVERIFY(App().OpenDocumentFile(savedTo) != nullptr);
        QCOMPARE(asked.size(), 4);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("fetched.wav - Kestrel"));
        // Nothing to lose: nothing asked.
        Frame()->OnCommand(ID_FILE_NEW);
        QCOMPARE(asked.size(), 4);
        Idle();
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(EditTrackingTest)
#include "EditTrackingTest.moc"
