// The small dialogs: Play a Note (its lists, the note number, the shared last
// note, Play, Stop and the closing notice), the transfer dialog (Interrupt,
// a window closed by the user, the progress figures) and MIDI Settings
// (stored, read back, applied; bad stored values). The owners may delete a
// dialog while it notifies them; these tests do so, under the sanitizers.
//
// KESTREL_DIALOG_PICTURES=<folder> saves a picture of each dialog there.

#include "AppTestSupport.h"

#include "midi/MidiDeviceLayer.h"
#include "midi/WindowMessages.h"
#include "res/resource.h"
#include "ui/CMidiSettingsDlg.h"
#include "ui/CPlayNoteDlg.h"
#include "ui/CTransferDlg.h"
#include "ui/DialogUnits.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

using kestrel::LPARAM;
using kestrel::LRESULT;
using kestrel::WPARAM;

namespace {

// Drives the note, transfer and MIDI settings dialogs with simulated mouse and key input and
// compares what they send, show and store with exact expectations. The first two report to a
// RecordingTarget, whose list of Sent records is compared whole, so a missing, extra or misordered
// message fails. The settings tests go through the persistent settings and a MidiDeviceLayer
// instead. Two things outlive a single test: the last note played, which is static in
// CPlayNoteDlg, and the stored settings, which the tests that depend on them clear first.
struct Sent {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    // Lets QCOMPARE compare whole message lists, so number, order and both arguments are checked
    // in one step.
    bool operator==(const Sent& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// A window to notify that keeps what it is sent and may act on it.
class RecordingTarget : public kestrel::MessageTarget {
public:
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
        // Recorded before the handler runs, so a message still counts when the handler deletes the
        // dialog that sent it. The handler gets a reference into this vector: once it causes
        // another message or clears the list, that reference may dangle.
        m_sent.push_back({message, wParam, lParam});
        if (m_onMessage)
            m_onMessage(m_sent.back());
        return 1;
    }
    const std::vector<Sent>& Messages() const { return m_sent; }
    void Clear() { m_sent.clear(); }
    // Holds one handler; a further call replaces it. What the handler captures by reference must
    // still exist whenever a message can arrive.
    void OnMessage(std::function<void(const Sent&)> f) { m_onMessage = std::move(f); }

private:
    std::vector<Sent> m_sent;
    std::function<void(const Sent&)> m_onMessage;
};

// The number is looked up by name on each call, so the tests depend on the same name giving the
// same number for the whole run.
unsigned PlayMsg() {
    return kestrel::RegisterWindowMessage("PLAY A NOTE");
}
unsigned InterruptMsg() {
    return kestrel::RegisterWindowMessage("INTERRUPT TRANSFER");
}
// The record for a note message: on is 1 for Play and 0 for Stop. Play(0, 0) doubles as the
// closing notice, so it looks the same as stopping note 0.
Sent Play(int note, LPARAM on) {
    return {PlayMsg(), static_cast<WPARAM>(note), on};
}

// Finds a control at any depth below the dialog by its controlId property. The result is null when
// no widget has the id, and also when the first one that has it is not a T.
template <class T = QWidget> T* Item(QWidget* dialog, int id) {
    // A widget without the property also converts to 0, so the isNull test keeps id 0 from
    // matching every unmarked widget.
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (w->property("controlId").toInt() == id && !w->property("controlId").isNull())
            return qobject_cast<T*>(w);
    return nullptr;
}

QComboBox* NameList(QWidget* d) {
    return Item<QComboBox>(d, IDC_NOTE_NAME);
}
QComboBox* OctaveList(QWidget* d) {
    return Item<QComboBox>(d, IDC_OCTAVE);
}
// Returns the texts in list order, which matters because the position of an item is what stands
// for its semitone or octave.
QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Replaces what the field shows by typing, as the user does.
void Type(QComboBox* list, const QString& text) {
    // Selecting everything first makes the one Delete empty the field. With an empty text no keys
    // follow, and that is how the tests get an empty name.
    list->lineEdit()->selectAll();
    QTest::keyClick(list->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(list->lineEdit(), text);
}

// The ways the user ends a dialog.
enum class Ending { OkButton, EnterKey, EscKey, CloseBox };

// The dialog may be gone when a case returns, since its owner may delete it during the notice, so
// nothing here touches it after the input is sent.
void End(QDialog* dialog, Ending how) {
    switch (how) {
    case Ending::OkButton:
        // Needs a dialog with an IDOK button, which the transfer dialog does not have; its tests
        // use only Esc and the close box.
        QTest::mouseClick(Item<QPushButton>(dialog, IDOK), Qt::LeftButton);
        break;
    case Ending::EnterKey:
        // Return goes into the name field and not to the button, so this also shows that the edit
        // field passes the key on to the default button. It works only with the note dialog.
        QTest::keyClick(NameList(dialog)->lineEdit(), Qt::Key_Return);
        break;
    case Ending::EscKey:
        // Keys normally reach the focused child and travel up to the dialog when the child ignores
        // them. Without a focused child the dialog gets the key itself.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        break;
    case Ending::CloseBox:
        // What the window system does when the close box is pressed.
        dialog->windowHandle()->close();
        break;
    }
}

// One pixel of play is allowed in each direction because QRect::center rounds for even sizes: a
// width of 800 starting at 100 covers 100 to 899 and gives 499, not 499.5.
bool CentredOver(const QWidget* dialog, const QRect& area) {
    const QPoint d = dialog->frameGeometry().center() - area.center();
    return qAbs(d.x()) <= 1 && qAbs(d.y()) <= 1;
}

// Every child lies inside the dialog and every label, button and combo text
// fits its widget: nothing is cut off.
void CheckNothingCutOff(QWidget* dialog) {
    // Child positions are mapped into the dialog's own coordinates, so the area to stay inside
    // starts at 0, 0 wherever the dialog is on the screen. A failed check leaves only this helper;
    // the test is marked as failed, but the calling function goes on.
    const QRect inside(QPoint(0, 0), dialog->size());
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Hidden children take no room, and a child that is a window of its own, such as a combo
        // box's drop-down, may lie outside the dialog.
        if (!w->isVisibleTo(dialog) || w->isWindow())
            continue;
        const QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
        QVERIFY2(inside.contains(r), qPrintable(w->objectName() + " sticks out"));
        const QFontMetrics fm(w->font());
        // Labels with word wrap are left out, because their text continues on the next line and
        // its full width says nothing about being cut off.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
            // As shown: a mnemonic's ampersand takes no room.
            QVERIFY2(fm.horizontalAdvance(kestrel::DisplayedText(label->text())) <=
                         label->contentsRect().width(),
                     qPrintable(label->text() + " is cut off"));
        // A button's size hint includes its frame and margins, so it is compared with the full
        // width, unlike the bare text width of a label.
        if (auto* button = qobject_cast<QPushButton*>(w))
            QVERIFY2(button->sizeHint().width() <= button->width(),
                     qPrintable(button->text() + " is cut off"));
        // The minimum hint is used because a combo box may be narrower than its preferred size.
        if (auto* list = qobject_cast<QComboBox*>(w))
            QVERIFY2(list->minimumSizeHint().width() <= list->width(),
                     qPrintable(w->objectName() + " is cut off"));
    }
}

void SavePicture(QWidget* dialog, const QString& name) {
    // Without the variable the function does nothing, so ordinary runs write no pictures. With it,
    // a picture that cannot be saved counts as a failure.
    const QString folder = qEnvironmentVariable("KESTREL_DIALOG_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QVERIFY(dialog->grab().save(QDir(folder).filePath(name + ".png")));
}

} // namespace

// Lets Ending travel through the test data columns and QFETCH. The macro specialises a Qt
// template, so it must stand at global scope, after the unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Ending)

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. The expected texts such as "4,125 bytes" need
    // the comma as group separator, which the locale of the machine might not give.
    void initTestCase() {
        // Fixed number formats for the progress texts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // --- Play a Note -----------------------------------------------------

    // Runs first: the last note played is 0 at program start.
    void firstOpeningPreselectsAAndMinusOneAndPlaysNine() {
        // Qt Test runs the slots in the order of declaration, and later tests change this static
        // value. Moving the test down, or putting one that plays a note before it, makes this line
        // fail.
        QCOMPARE(CPlayNoteDlg::GetLastNotePlayed(), 0);
        RecordingTarget form;
        CPlayNoteDlg dlg(&form);

        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.isModal());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Play a Note"));
        QVERIFY(CentredOver(&dlg, dlg.screen()->availableGeometry()));
        QStringList labels;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            labels << l->text();
        labels.sort();
        QCOMPARE(labels, (QStringList{"Note Name", "Octave"}));
        // The names start at A while octaves start at C, so the list index is not the semitone: C
        // has index 3 and semitone 0, and A has index 0 and semitone 9.
        QCOMPARE(Items(NameList(&dlg)),
                 (QStringList{"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"}));
        QCOMPARE(Items(OctaveList(&dlg)),
                 (QStringList{"-1", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        QVERIFY(NameList(&dlg)->isEditable());
        QVERIFY(OctaveList(&dlg)->isEditable());
        auto* ok = Item<QPushButton>(&dlg, IDOK);
        auto* play = Item<QPushButton>(&dlg, IDC_PLAY_NOTE);
        auto* stop = Item<QPushButton>(&dlg, IDC_STOP_NOTE);
        QVERIFY(ok && play && stop);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(play->text(), QStringLiteral("Play Note"));
        QCOMPARE(stop->text(), QStringLiteral("Stop Note"));
        QVERIFY(play->isEnabled());
        QVERIFY(!stop->isEnabled());

        QCOMPARE(NameList(&dlg)->currentText(), QStringLiteral("A"));
        QCOMPARE(OctaveList(&dlg)->currentText(), QStringLiteral("-1"));
        // Opening the dialog and preselecting its fields must not make a sound.
        QVERIFY(form.Messages().empty());

        QTest::mouseClick(play, Qt::LeftButton);
        // The expected number is 12 * (octave + 1) plus the semitone above C: for A and -1 that is
        // 12 * 0 + 9 = 9.
        QCOMPARE(form.Messages(), (std::vector<Sent>{Play(9, 1)}));
        QCOMPARE(dlg.GetNote(), 9);
        QCOMPARE(CPlayNoteDlg::GetLastNotePlayed(), 9);
        // Play and Stop take turns: after a Play only Stop can be clicked, so a second note cannot
        // start before the first one is stopped.
        QVERIFY(stop->isEnabled());
        QVERIFY(!play->isEnabled());
        CheckNothingCutOff(&dlg);
        SavePicture(&dlg, "PlayNoteDlg");
    }

    void playSendsTheNoteNumber_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("octave");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("note");
        // 12 * (4 + 1) + 0 = 60. The G# row below works the same way: 12 * 4 + 8 = 56.
        QTest::newRow("C 4 is 60") << "C" << "4" << false << 60;
        QTest::newRow("G# 3") << "G#" << "3" << false << 56;
        // 12 * 10 + 11 = 131 lies above the highest MIDI note, 127. The dialog is expected to send
        // it unchanged and not to limit it.
        QTest::newRow("B 9 beyond MIDI") << "B" << "9" << false << 131;
        QTest::newRow("C -1 is 0") << "C" << "-1" << false << 0;
        QTest::newRow("typed lower case") << "c#" << "0" << true << 13;
        // H is not in the list, so it takes semitone 0 and gives 12 * 5 + 0 = 60. The empty name
        // below does the same with octave 2: 12 * 3 = 36.
        QTest::newRow("typed unknown name counts as C") << "H" << "4" << true << 60;
        QTest::newRow("typed empty name counts as C") << "" << "2" << true << 36;
        // An octave that is not in the list counts as item index -1, one below the item "-1" at
        // index 0. For D that gives 12 * -1 + 2 = -10.
        QTest::newRow("typed octave that is no item") << "D" << "10" << true << -10;
        // The text must match an item exactly. The leading space makes " 4" unknown, so the result
        // is 12 * -1 + 9 = -3 and not 69.
        QTest::newRow("typed octave with a space") << "A" << " 4" << true << -3;
    }
    void playSendsTheNoteNumber() {
        QFETCH(QString, name);
        QFETCH(QString, octave);
        QFETCH(bool, typed);
        QFETCH(int, note);
        RecordingTarget form;
        CPlayNoteDlg dlg(&form);
        // Typing reaches the edit field alone and can leave text that is no item, while selecting
        // by index can only produce listed values. The two ways are tested apart for that reason.
        if (typed) {
            Type(NameList(&dlg), name);
            Type(OctaveList(&dlg), octave);
        } else {
            NameList(&dlg)->setCurrentIndex(NameList(&dlg)->findText(name));
            OctaveList(&dlg)->setCurrentIndex(OctaveList(&dlg)->findText(octave));
        }
        QTest::mouseClick(Item<QPushButton>(&dlg, IDC_PLAY_NOTE), Qt::LeftButton);
        QCOMPARE(form.Messages(), (std::vector<Sent>{Play(note, 1)}));
        // The note goes as the int's WPARAM: negative numbers come back whole.
        QCOMPARE(static_cast<int>(static_cast<LPARAM>(form.Messages()[0].wParam)), note);
        QCOMPARE(CPlayNoteDlg::GetLastNotePlayed(), note);
    }

    // The field changes the letters while they are typed, before any button is pressed, so the
    // user sees the same name that Play will read.
    void lowerCaseIsShownAndReadInUpperCase() {
        RecordingTarget form;
        CPlayNoteDlg dlg(&form);
        Type(NameList(&dlg), "g#");
        QCOMPARE(NameList(&dlg)->lineEdit()->text(), QStringLiteral("G#"));
        Type(OctaveList(&dlg), "3");
        QTest::mouseClick(Item<QPushButton>(&dlg, IDC_PLAY_NOTE), Qt::LeftButton);
        QCOMPARE(form.Messages(), (std::vector<Sent>{Play(56, 1)}));
        // Typing changes neither list.
        QCOMPARE(NameList(&dlg)->count(), 12);
        QCOMPARE(OctaveList(&dlg)->count(), 11);
    }

    void nextDialogPreselectsTheLastNotePlayed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("octave");
        QTest::addColumn<QString>("nextName");
        QTest::addColumn<QString>("nextOctave");
        QTest::newRow("G# 3") << "G#" << "3" << "G#" << "3";
        QTest::newRow("C 4") << "C" << "4" << "C" << "4";
        QTest::newRow("A# 9") << "A#" << "9" << "A#" << "9";
        // Note 0 is also the value at program start, so it selects the first item of both lists
        // and not the C that was played.
        QTest::newRow("C -1 is 0, the first items") << "C" << "-1" << "A" << "-1";
        // -12: octave n / 12 = -1 is no item, the name (0 + 3) mod 12 is C.
        QTest::newRow("C with no octave") << "C" << "x" << "C" << "";
    }
    // The reverse of the note formula: the octave index is n / 12 and the name index is (n mod 12
    // + 3) mod 12. For 56 this gives octave index 4, shown as "3", and name index 11, shown as G#.
    void nextDialogPreselectsTheLastNotePlayed() {
        QFETCH(QString, name);
        QFETCH(QString, octave);
        QFETCH(QString, nextName);
        QFETCH(QString, nextOctave);
        RecordingTarget form;
        {
            // The first dialog is closed and destroyed before the next one is built, so the note
            // can only come from the static value. Its closing notice (0, 0) must not overwrite
            // that value.
            CPlayNoteDlg first(&form);
            Type(NameList(&first), name);
            Type(OctaveList(&first), octave);
            QTest::mouseClick(Item<QPushButton>(&first, IDC_PLAY_NOTE), Qt::LeftButton);
            End(&first, Ending::OkButton);
        }
        CPlayNoteDlg next(&form);
        QCOMPARE(NameList(&next)->currentText(), nextName);
        // For a last note of -12 the octave index is -1, which deselects the list and leaves its
        // text empty.
        QCOMPARE(OctaveList(&next)->currentText(), nextOctave);
    }

    // A sounding note can only be silenced by its own number. If Stop read the fields again, it
    // would send 60 here and note 56 would go on sounding.
    void stopSendsTheNoteOfTheLastPlay() {
        RecordingTarget form;
        CPlayNoteDlg dlg(&form);
        auto* play = Item<QPushButton>(&dlg, IDC_PLAY_NOTE);
        auto* stop = Item<QPushButton>(&dlg, IDC_STOP_NOTE);
        Type(NameList(&dlg), "G#");
        Type(OctaveList(&dlg), "3");
        QTest::mouseClick(play, Qt::LeftButton);
        // Fields changed after Play are not read by Stop.
        Type(NameList(&dlg), "C");
        Type(OctaveList(&dlg), "4");
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(form.Messages(), (std::vector<Sent>{Play(56, 1), Play(56, 0)}));
        QVERIFY(play->isEnabled());
        QVERIFY(!stop->isEnabled());
        // The dialog goes on: the next Play reads the fields again.
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(form.Messages().back(), Play(60, 1));
        QCOMPARE(dlg.GetNote(), 60);
    }

    void eachEndingSendsTheClosingNoticeOnce_data() {
        QTest::addColumn<Ending>("how");
        QTest::addColumn<bool>("sounding");
        QTest::newRow("OK") << Ending::OkButton << false;
        QTest::newRow("Enter") << Ending::EnterKey << false;
        QTest::newRow("Esc") << Ending::EscKey << false;
        QTest::newRow("close box") << Ending::CloseBox << false;
        QTest::newRow("OK while a note sounds") << Ending::OkButton << true;
        QTest::newRow("Esc while a note sounds") << Ending::EscKey << true;
        QTest::newRow("close box while a note sounds") << Ending::CloseBox << true;
    }
    void eachEndingSendsTheClosingNoticeOnce() {
        QFETCH(Ending, how);
        QFETCH(bool, sounding);
        RecordingTarget form;
        CPlayNoteDlg dlg(&form);
        std::vector<Sent> expected;
        if (sounding) {
            Type(NameList(&dlg), "A");
            Type(OctaveList(&dlg), "4");
            QTest::mouseClick(Item<QPushButton>(&dlg, IDC_PLAY_NOTE), Qt::LeftButton);
            // A at octave 4 is 12 * 5 + 9 = 69. No separate stop for 69 is expected when the
            // dialog ends; the closing notice alone tells the form that the dialog is finished.
            expected.push_back(Play(69, 1));
        }
        End(&dlg, how);
        // Runs whatever the dialog has queued, so that a second notice sent late would still show
        // up in the comparison.
        QCoreApplication::processEvents();
        expected.push_back(Play(0, 0));
        QCOMPARE(form.Messages(), expected);
        QVERIFY(!dlg.isVisible());
        // A window already closed sends nothing more.
        dlg.close();
        // Calling both covers the two ways a closed dialog can be closed again: as a window and as
        // a dialog.
        dlg.reject();
        QCOMPARE(form.Messages(), expected);
    }

    // The form deletes the dialog and forgets it while it handles (0, 0).
    void ownerMayDeleteTheDialogInsideTheClosingNotice_data() {
        QTest::addColumn<Ending>("how");
        QTest::newRow("OK") << Ending::OkButton;
        QTest::newRow("Enter") << Ending::EnterKey;
        QTest::newRow("Esc") << Ending::EscKey;
        QTest::newRow("close box") << Ending::CloseBox;
    }
    void ownerMayDeleteTheDialogInsideTheClosingNotice() {
        QFETCH(Ending, how);
        RecordingTarget form;
        // Declared after the target, so it is destroyed before it: the dialog must not outlive the
        // window it notifies. The handler captures this variable by reference and therefore sees
        // the dialog assigned later.
        std::unique_ptr<CPlayNoteDlg> owned;
        form.OnMessage([&](const Sent& m) {
            // Only the closing notice matches. The earlier Play(69, 1) passes through and leaves
            // the dialog alive.
            if (m.wParam == 0 && m.lParam == 0)
                owned.reset();
        });
        owned = std::make_unique<CPlayNoteDlg>(&form);
        // The unique_ptr only tells that its owner let go; the QPointer becomes null when the
        // dialog object itself is destroyed.
        QPointer<CPlayNoteDlg> watch(owned.get());
        Type(NameList(owned.get()), "A");
        Type(OctaveList(owned.get()), "4");
        QTest::mouseClick(Item<QPushButton>(owned.get(), IDC_PLAY_NOTE), Qt::LeftButton);
        // The dialog is deleted in the middle of its own key, mouse or close handling, so its code
        // must not use any member once the notice has been sent.
        End(owned.get(), how);
        QVERIFY(!owned);
        QVERIFY(watch.isNull());
        // Events left over for the deleted dialog would be delivered here, as would a second
        // notice.
        QCoreApplication::processEvents();
        QCOMPARE(form.Messages(), (std::vector<Sent>{Play(69, 1), Play(0, 0)}));
        // The menu command opens a new one after that.
        owned = std::make_unique<CPlayNoteDlg>(&form);
        QVERIFY(owned->isVisible());
        QCOMPARE(NameList(owned.get())->currentText(), QStringLiteral("A"));
        // Deleting the dialog does not lose the last note: 69 / 12 = 5 is the item "4", and (9 +
        // 3) mod 12 = 0 is A.
        QCOMPARE(OctaveList(owned.get())->currentText(), QStringLiteral("4"));
    }

    // Both dialogs use the frame of the parent window and not the screen. The parent is placed and
    // shown first, so its geometry is settled when the dialogs are built.
    void centredOverItsParent() {
        QWidget main;
        main.setGeometry(100, 150, 800, 500);
        main.show();
        RecordingTarget form;
        CPlayNoteDlg note(&form, &main);
        QVERIFY(CentredOver(&note, main.frameGeometry()));
        CTransferDlg transfer(&form, &main);
        QVERIFY(CentredOver(&transfer, main.frameGeometry()));
    }

    // --- Transfer dialog -------------------------------------------------

    void transferDialogShowsAtOnce() {
        RecordingTarget form;
        CTransferDlg dlg(&form);
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.isModal());
        QVERIFY(CentredOver(&dlg, dlg.screen()->availableGeometry()));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Transfering data"));
        QStringList texts;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            texts << l->text();
        // Looks for the one text among all labels, because the labels for the byte count and the
        // time left are in the dialog too.
        QVERIFY(texts.contains(QStringLiteral("Transfering data from/to the Mirage.")));
        auto* interrupt = Item<QPushButton>(&dlg, IDC_INTERRUPT_TRANSFER);
        QVERIFY(interrupt);
        QCOMPARE(interrupt->text(), QStringLiteral("Interrupt Transfer"));
        // The interrupt button must be the only one: no OK or Cancel could end the window in
        // another way.
        QCOMPARE(dlg.findChildren<QPushButton*>().size(), 1);
        QVERIFY(form.Messages().empty());
        CheckNothingCutOff(&dlg);
        SavePicture(&dlg, "TransferDlg-waiting");
        // The layout is checked a second time with figures shown, because the progress texts are
        // longer than those of the waiting state.
        dlg.SetExpected(131078);
        dlg.SetDone(52000);
        CheckNothingCutOff(&dlg);
        SavePicture(&dlg, "TransferDlg-progress");
    }

    void interruptButtonSendsTheInterrupt() {
        RecordingTarget form;
        CTransferDlg dlg(&form);
        QTest::mouseClick(Item<QPushButton>(&dlg, IDC_INTERRUPT_TRANSFER), Qt::LeftButton);
        QCOMPARE(form.Messages(), (std::vector<Sent>{{InterruptMsg(), 0, 0}}));
        QVERIFY(InterruptMsg() != PlayMsg());
        // Registered messages start at 0xC000 on Windows, above the ranges for system and private
        // messages, so they cannot collide with a fixed message number.
        QVERIFY(InterruptMsg() >= 0xC000);
        // The button only asks; the window stays until its owner closes it.
        QVERIFY(dlg.isVisible());
    }

    // The form's interrupt closes the window and deletes the dialog inside
    // the call, from the mouse or from the keyboard.
    void ownerMayDeleteTheDialogInsideTheInterrupt_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("space bar") << true;
    }
    void ownerMayDeleteTheDialogInsideTheInterrupt() {
        QFETCH(bool, keyboard);
        RecordingTarget form;
        std::unique_ptr<CTransferDlg> progress;
        // Follows the order a form uses, first closing and then deleting. The null test makes a
        // further message harmless, and the list compared at the end shows that reject sends none.
        form.OnMessage([&](const Sent&) {
            if (progress) {
                progress->reject();
                progress.reset();
            }
        });
        progress = std::make_unique<CTransferDlg>(&form);
        QPointer<CTransferDlg> watch(progress.get());
        auto* interrupt = Item<QPushButton>(progress.get(), IDC_INTERRUPT_TRANSFER);
        if (keyboard) {
            // The space bar presses a button only when it has the focus, and the click comes with
            // the release of the key. So the deletion happens inside the key handling here and
            // inside the mouse handling in the other row.
            interrupt->setFocus();
            QTest::keyClick(interrupt, Qt::Key_Space);
        } else {
            QTest::mouseClick(interrupt, Qt::LeftButton);
        }
        QVERIFY(!progress);
        QVERIFY(watch.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(form.Messages(), (std::vector<Sent>{{InterruptMsg(), 0, 0}}));
    }

    // Esc interrupts, as the button does; the owner may delete the dialog
    // when it does, and a dialog deleted first sends nothing.
    void escInterruptsAsTheButtonDoes() {
        RecordingTarget form;
        std::unique_ptr<CTransferDlg> progress;
        form.OnMessage([&](const Sent&) { progress.reset(); });
        progress = std::make_unique<CTransferDlg>(&form);
        QPointer<CTransferDlg> watch(progress.get());
        End(progress.get(), Ending::EscKey);
        // Delivers the waiting interrupt; only now does the handler delete the dialog. Without
        // this call the list would still be empty.
        QCoreApplication::processEvents();
        QCOMPARE(form.Messages(), (std::vector<Sent>{{InterruptMsg(), 0, 0}}));
        QVERIFY(watch.isNull());

        RecordingTarget other;
        auto early = std::make_unique<CTransferDlg>(&other);
        End(early.get(), Ending::EscKey);
        // Deletes the dialog between the key and the event loop. The waiting message must vanish
        // with it, or it would reach the target on behalf of a dialog that no longer exists.
        early.reset();
        QCoreApplication::processEvents();
        QVERIFY(other.Messages().empty());
    }

    void userClosingClosesTheWindowOnly_data() {
        QTest::addColumn<Ending>("how");
        QTest::newRow("close box") << Ending::CloseBox;
    }
    // Closing the window only hides the progress; it does not stop the transfer. The object
    // therefore stays alive, no interrupt is sent, and IsWindowClosed remembers what the user did.
    void userClosingClosesTheWindowOnly() {
        QFETCH(Ending, how);
        RecordingTarget form;
        auto progress = std::make_unique<CTransferDlg>(&form);
        QPointer<CTransferDlg> watch(progress.get());
        End(progress.get(), how);
        QCoreApplication::processEvents();
        QVERIFY(!watch.isNull());
        QVERIFY(!progress->isVisible());
        QVERIFY(progress->IsWindowClosed());
        QVERIFY(form.Messages().empty());
        // Not again before that transfer ends, though counts still arrive.
        progress->show();
        // New figures must be kept without bringing the window back, and the explicit show before
        // them must have no effect either.
        progress->SetExpected(1000);
        progress->SetDone(500);
        QVERIFY(!progress->isVisible());
        QCOMPARE(progress->GetDone(), 500);
        // At the end of the transfer the form closes and deletes it.
        progress->reject();
        progress.reset();
        QVERIFY(watch.isNull());
        QVERIFY(form.Messages().empty());
    }

    void progressFigures_data() {
        // The steps run in order and the other columns describe only the state after the last one.
        // An expected size of 0 means that the size is not known yet.
        QTest::addColumn<QList<QVariantList>>("steps"); // {expected, done, ms}
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("permille");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("timeLeft");
        using Steps = QList<QVariantList>;
        QTest::newRow("nothing yet") << Steps{} << true << 0
                                     << "Waiting for the first bytes..." << "";
        // A known size does not end the waiting state, however much time passes; the first counted
        // byte does.
        QTest::newRow("size known, nothing counted")
            << Steps{{131078, 0, 0}, {131078, 0, 5000}} << true << 0
            << "Waiting for the first bytes..." << "";
        QTest::newRow("bytes, size not known")
            << Steps{{0, 1000, 0}, {0, 4125, 1000}} << true << 0
            << "4,125 bytes so far; waiting for the size..." << "";
        // 3125 * 1000 / 131078 is 23.8, cut to 23. One count gives no interval, so there is no
        // rate to estimate from.
        QTest::newRow("first count: no rate yet")
            << Steps{{131078, 3125, 0}} << false << 23 << "3,125 of 131,078 bytes"
            << "Estimating the time left...";
        // The second count comes after 900 ms; an estimate is expected only once a full second has
        // been observed, as in the next row.
        QTest::newRow("less than a second seen")
            << Steps{{131078, 3125, 0}, {131078, 5000, 900}} << false << 38
            << "5,000 of 131,078 bytes" << "Estimating the time left...";
        // 3125 bytes in one second is the speed of a MIDI cable, 31250 bits per second at 10 bits
        // per byte. The remaining 124,828 bytes take 39.9 s, shown as 40.
        QTest::newRow("wire rate, seconds left")
            << Steps{{131078, 3125, 0}, {131078, 6250, 1000}} << false << 47
            << "6,250 of 131,078 bytes" << "About 40 s left";
        // 393,750 bytes remain at 3125 per second: 126 s, or 2 min 6 s.
        QTest::newRow("minutes left")
            << Steps{{400000, 3125, 0}, {400000, 6250, 1000}} << false << 15
            << "6,250 of 400,000 bytes" << "About 2 min 6 s left";
        // 999,800 bytes at 100 per second take 9998 s, which is 2 h 46 min 38 s. From an hour up
        // the seconds are dropped.
        QTest::newRow("hours left")
            << Steps{{1000000, 100, 0}, {1000000, 200, 1000}} << false << 0
            << "200 of 1,000,000 bytes" << "About 2 h 46 min left";
        // Five seconds pass but no byte is added, so the rate is 0. The text goes back to
        // estimating, as dividing by that rate would give no time.
        QTest::newRow("no bytes for a while")
            << Steps{{131078, 3125, 0}, {131078, 3125, 5000}} << false << 23
            << "3,125 of 131,078 bytes" << "Estimating the time left...";
        // The rate is measured from the first bytes, even though the size was unknown then. The
        // estimate is therefore ready as soon as the size arrives.
        QTest::newRow("size learnt after the first bytes")
            << Steps{{0, 3125, 0}, {131078, 6250, 1000}} << false << 47
            << "6,250 of 131,078 bytes" << "About 40 s left";
        QTest::newRow("all done") << Steps{{131078, 3125, 0}, {131078, 131078, 41000}} << false
                                  << 1000 << "131,078 of 131,078 bytes" << "";
        // The bar stops at its full length and the time left is empty, while the text still shows
        // the true count above the size.
        QTest::newRow("more than expected")
            << Steps{{1000, 500, 0}, {1000, 1200, 1000}} << false << 1000
            << "1,200 of 1,000 bytes" << "";
        // A count lower than the previous one means a new start, so the rate measured before is
        // discarded. The bar is at 0 per mille but not busy, since 100 bytes have been counted.
        QTest::newRow("count starts again")
            << Steps{{131078, 3125, 0}, {131078, 6250, 1000}, {131078, 100, 2000}} << false << 0
            << "100 of 131,078 bytes" << "Estimating the time left...";
        QTest::newRow("size unknown again")
            << Steps{{131078, 3125, 0}, {0, 6250, 1000}} << true << 0
            << "6,250 bytes so far; waiting for the size..." << "";
    }
    void progressFigures() {
        QFETCH(QList<QVariantList>, steps);
        QFETCH(bool, busy);
        QFETCH(int, permille);
        QFETCH(QString, bytes);
        QFETCH(QString, timeLeft);
        RecordingTarget form;
        CTransferDlg dlg(&form);
        qint64 now = 0;
        // Replaces the real clock, so the rates depend only on the steps and not on how fast the
        // machine runs the test.
        dlg.SetClock([&now] { return now; });
        for (const QVariantList& step : steps) {
            // The time is set before the counts, because a count is rated by the clock at the
            // moment it arrives.
            now = step[2].toLongLong();
            dlg.SetExpected(step[0].toLongLong());
            dlg.SetDone(step[1].toLongLong());
        }
        auto* bar = Item<QProgressBar>(&dlg, IDC_TRANSFER_PROGRESS);
        QVERIFY(bar);
        // A range from 0 to 0 is how a QProgressBar shows activity without a known end; a
        // percentage would mean nothing there.
        if (busy) {
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 0);
            QVERIFY(!bar->isTextVisible());
        } else {
            // The scale of the bar is left open and the value converted to per mille. This check
            // also keeps the next line from dividing by zero.
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value() * 1000 / bar->maximum(), permille);
        }
        QCOMPARE(Item<QLabel>(&dlg, IDC_TRANSFER_BYTES)->text(), bytes);
        QCOMPARE(Item<QLabel>(&dlg, IDC_TRANSFER_TIME_LEFT)->text(), timeLeft);
        CheckNothingCutOff(&dlg);
    }

    // --- MIDI Settings ---------------------------------------------------

    void settingsAreStoredReadBackAndApplied() {
        QSettings("Thornfield", "Kestrel").clear();
        kestrel::MidiDeviceLayer layer;
        {
            // Run blocks in its own event loop, so this function has to operate the dialog from
            // inside. A rejected answer makes the comparison of Run's result fail, which is how a
            // wrong starting state is reported.
            kestrel::test::ModalAnswers answers([](QDialog& d) {
                auto* dlg = qobject_cast<CMidiSettingsDlg*>(&d);
                if (!dlg)
                    return int(QDialog::Rejected);
                // Shown first: the port's own rate, no pause.
                if (!Item<QRadioButton>(dlg, IDC_MIDI_OUT_PORT_RATE)->isChecked() ||
                    Item<QSpinBox>(dlg, IDC_MIDI_OUT_RATE)->isEnabled() ||
                    Item<QSpinBox>(dlg, IDC_MIDI_OUT_PAUSE)->value() != 0)
                    return int(QDialog::Rejected);
                QTest::mouseClick(Item<QRadioButton>(dlg, IDC_MIDI_OUT_USER_RATE),
                                  Qt::LeftButton);
                Item<QSpinBox>(dlg, IDC_MIDI_OUT_RATE)->setValue(1500);
                Item<QSpinBox>(dlg, IDC_MIDI_OUT_PAUSE)->setValue(20);
                // Clicks the real OK button, so storing and applying run as for a user; the result
                // returned afterwards is the one the dialog set itself.
                QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                                  Qt::LeftButton);
                return dlg->result();
            });
            QCOMPARE(CMidiSettingsDlg::Run(nullptr, &layer), int(QDialog::Accepted));
            QCOMPARE(answers.Count(), 1);
        }
        // Opened after the dialog has stored its values. QSettings objects for the same names
        // share their data within a process, so this one also sees the change made further down.
        QSettings settings("Thornfield", "Kestrel");
        QCOMPARE(settings.value("Kestrel/MIDI Out Rate").toInt(), 1500);
        QCOMPARE(settings.value("Kestrel/MIDI Out Pause").toInt(), 20);
        QCOMPARE(layer.GetOutputSettings().maxBytesPerSecond, 1500u);
        QCOMPARE(layer.GetOutputSettings().pauseAfterMessageMs, 20u);

        // Shown again as stored; back to the port's own rate.
        CMidiSettingsDlg dlg(nullptr, &layer);
        QVERIFY(Item<QRadioButton>(&dlg, IDC_MIDI_OUT_USER_RATE)->isChecked());
        QVERIFY(Item<QSpinBox>(&dlg, IDC_MIDI_OUT_RATE)->isEnabled());
        QCOMPARE(Item<QSpinBox>(&dlg, IDC_MIDI_OUT_RATE)->value(), 1500);
        QCOMPARE(Item<QSpinBox>(&dlg, IDC_MIDI_OUT_PAUSE)->value(), 20);
        // Port rate must win over the number still standing in the disabled field: 1500 remains
        // there, but 0 is stored and applied.
        Item<QRadioButton>(&dlg, IDC_MIDI_OUT_PORT_RATE)->setChecked(true);
        QVERIFY(!Item<QSpinBox>(&dlg, IDC_MIDI_OUT_RATE)->isEnabled());
        // Called without Run, so this also shows that accept does the storing and applying. The
        // pause was not touched and must remain 20.
        dlg.accept();
        QCOMPARE(settings.value("Kestrel/MIDI Out Rate").toInt(), 0);
        QCOMPARE(layer.GetOutputSettings().maxBytesPerSecond, 0u);
        QCOMPARE(layer.GetOutputSettings().pauseAfterMessageMs, 20u);
    }

    // Bank keys unless parameter 26 was chosen; a stored value that is not
    // 1 reads as bank keys.
    void wavesampleSelectionIsStoredAndReadBack() {
        QSettings("Thornfield", "Kestrel").clear();
        using kestrel::WavesampleSelection;
        QCOMPARE(CMidiSettingsDlg::ReadWavesampleSelection(), WavesampleSelection::BankKeys);
        kestrel::MidiDeviceLayer layer;
        {
            CMidiSettingsDlg dlg(nullptr, &layer);
            QVERIFY(Item<QRadioButton>(&dlg, IDC_SELECT_BY_BANK_KEYS)->isChecked());
            QVERIFY(!Item<QRadioButton>(&dlg, IDC_SELECT_BY_PARAMETER_26)->isChecked());
            QTest::mouseClick(Item<QRadioButton>(&dlg, IDC_SELECT_BY_PARAMETER_26), Qt::LeftButton);
            // The two buttons exclude each other, so choosing one must release the other without
            // further code in the test.
            QVERIFY(!Item<QRadioButton>(&dlg, IDC_SELECT_BY_BANK_KEYS)->isChecked());
            dlg.show();
            CheckNothingCutOff(&dlg);
            dlg.accept();
        }
        QCOMPARE(QSettings("Thornfield", "Kestrel").value("Kestrel/Select Wavesamples By").toInt(), 1);
        QCOMPARE(CMidiSettingsDlg::ReadWavesampleSelection(), WavesampleSelection::Parameter26);
        {
            CMidiSettingsDlg dlg(nullptr, &layer);
            QVERIFY(Item<QRadioButton>(&dlg, IDC_SELECT_BY_PARAMETER_26)->isChecked());
            // Cancel keeps what was stored.
            Item<QRadioButton>(&dlg, IDC_SELECT_BY_BANK_KEYS)->setChecked(true);
            // Rejecting after a changed choice must leave the stored 1 alone, as the check after
            // this block confirms.
            dlg.reject();
        }
        QCOMPARE(CMidiSettingsDlg::ReadWavesampleSelection(), WavesampleSelection::Parameter26);
        // Covers a number above the valid one, a number below it and a text that converts to 0.
        // Each must fall back to the default and not be taken as parameter 26.
        for (const QVariant& odd : {QVariant(2), QVariant(-1), QVariant("parameter 26")}) {
            QSettings("Thornfield", "Kestrel").setValue("Kestrel/Select Wavesamples By", odd);
            QCOMPARE(CMidiSettingsDlg::ReadWavesampleSelection(), WavesampleSelection::BankKeys);
        }
    }

    void cancelChangesNothing() {
        QSettings("Thornfield", "Kestrel").clear();
        kestrel::MidiDeviceLayer layer;
        kestrel::test::ModalAnswers answers([](QDialog& d) {
            // Values are changed before Esc, because cancelling an untouched dialog would prove
            // nothing.
            Item<QRadioButton>(&d, IDC_MIDI_OUT_USER_RATE)->setChecked(true);
            Item<QSpinBox>(&d, IDC_MIDI_OUT_PAUSE)->setValue(300);
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        QCOMPARE(CMidiSettingsDlg::Run(nullptr, &layer), int(QDialog::Rejected));
        // Tests for the key and not for its value: writing even the default on Cancel would be a
        // change.
        QVERIFY(!QSettings("Thornfield", "Kestrel").contains("Kestrel/MIDI Out Pause"));
        QCOMPARE(layer.GetOutputSettings().pauseAfterMessageMs, 0u);
        QCOMPARE(layer.GetOutputSettings().maxBytesPerSecond, 0u);
    }

    void controlRanges() {
        CMidiSettingsDlg dlg;
        auto* rate = Item<QSpinBox>(&dlg, IDC_MIDI_OUT_RATE);
        auto* pause = Item<QSpinBox>(&dlg, IDC_MIDI_OUT_PAUSE);
        QCOMPARE(rate->minimum(), 100);
        QCOMPARE(rate->maximum(), 1000000);
        QCOMPARE(pause->minimum(), 0);
        QCOMPARE(pause->maximum(), 1000);
        dlg.show();
        CheckNothingCutOff(&dlg);
        dlg.SetSettings({3125, 20});
        SavePicture(&dlg, "MidiSettingsDlg");
        // Both values exceed their ranges, and the fields limit them to 1,000,000 and 1000. Stored
        // values are treated differently: out of range, they read as 0.
        dlg.SetSettings({5000000, 4000});
        QCOMPARE(dlg.GetSettings().maxBytesPerSecond, 1000000u);
        QCOMPARE(dlg.GetSettings().pauseAfterMessageMs, 1000u);
    }

    void storedValuesAtProgramStart_data() {
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<QVariant>("pause");
        QTest::addColumn<uint>("readRate");
        QTest::addColumn<uint>("readPause");
        QTest::newRow("missing") << QVariant() << QVariant() << 0u << 0u;
        QTest::newRow("good") << QVariant(3125) << QVariant(15) << 3125u << 15u;
        QTest::newRow("ends of the ranges") << QVariant(1000000) << QVariant(1000) << 1000000u
                                            << 1000u;
        QTest::newRow("lowest rate, no pause") << QVariant(100) << QVariant(0) << 100u << 0u;
        QTest::newRow("negative") << QVariant(-3125) << QVariant(-1) << 0u << 0u;
        // Neither text is a number, so both read as 0, which means the port's own rate and no
        // pause.
        QTest::newRow("not numbers") << QVariant("fast") << QVariant("") << 0u << 0u;
        QTest::newRow("numbers with rubbish") << QVariant("3125x") << QVariant("1.5") << 0u
                                              << 0u;
        // Each value is one step outside its range of 100 to 1,000,000 or 0 to 1000. They are
        // replaced by 0, not moved to the nearest limit.
        QTest::newRow("too slow a rate, too long a pause") << QVariant(99) << QVariant(1001)
                                                           << 0u << 0u;
        // These are 2^32 + 100 and 2^32 + 1. Cut to 32 bits they would become 100 and 1, both
        // valid, so the range has to be checked before any narrowing.
        QTest::newRow("beyond 32 bits") << QVariant("4294967396") << QVariant("4294967297")
                                        << 0u << 0u;
    }
    void storedValuesAtProgramStart() {
        QFETCH(QVariant, rate);
        QFETCH(QVariant, pause);
        QFETCH(uint, readRate);
        QFETCH(uint, readPause);
        {
            QSettings settings("Thornfield", "Kestrel");
            settings.clear();
            // An invalid QVariant stands for a missing key, so nothing is written for it; storing
            // it would create the key.
            if (rate.isValid())
                settings.setValue("Kestrel/MIDI Out Rate", rate);
            if (pause.isValid())
                settings.setValue("Kestrel/MIDI Out Pause", pause);
        }
        kestrel::MidiDeviceLayer layer;
        // Starts from values that no row expects, so that a fallback to 0 must really be applied
        // and not just left unset.
        layer.SetOutputSettings({777, 77});
        const kestrel::OutputSettings applied = CMidiSettingsDlg::ApplyStoredSettings(&layer);
        QCOMPARE(applied.maxBytesPerSecond, readRate);
        QCOMPARE(applied.pauseAfterMessageMs, readPause);
        QCOMPARE(layer.GetOutputSettings().maxBytesPerSecond, readRate);
        QCOMPARE(layer.GetOutputSettings().pauseAfterMessageMs, readPause);
        QCOMPARE(CMidiSettingsDlg::ReadSettings().maxBytesPerSecond, readRate);
    }

    // How transfers end: confirmed with a box unless "0" is stored; a reply
    // waited for 10 s of silence unless 0 to 600 s are stored.
    void transferSettingsAsStored() {
        // Only the number 0 turns confirmation off, with or without spaces around it. A text such
        // as "no" is not a number and leaves the default on.
        const std::pair<QVariant, bool> cases[] = {
            {QVariant(), true}, {QVariant(0), false}, {QVariant(1), true},
            {QVariant("no"), true}, {QVariant(2), true}, {QVariant(" 0 "), false},
        };
        for (const auto& [stored, confirm] : cases) {
            QSettings settings("Thornfield", "Kestrel");
            settings.clear();
            if (stored.isValid())
                settings.setValue("Kestrel/Confirm Successful Transfers", stored);
            settings.sync();
            QVERIFY2(CMidiSettingsDlg::ReadTransferSettings().confirmSuccess == confirm,
                     qPrintable(stored.toString()));
            CMidiSettingsDlg dlg;
            QCOMPARE(Item<QCheckBox>(&dlg, IDC_CONFIRM_SUCCESS)->isChecked(), confirm);
        }
        // 0 and 600 are the ends of the range and are kept. 601 falls back to 10 and is not
        // limited to 600.
        const std::pair<QVariant, uint> timeouts[] = {
            {QVariant(), 10u},   {QVariant(0), 0u},     {QVariant(600), 600u},
            {QVariant(601), 10u}, {QVariant(-1), 10u},  {QVariant("soon"), 10u},
        };
        for (const auto& [stored, seconds] : timeouts) {
            QSettings settings("Thornfield", "Kestrel");
            settings.clear();
            if (stored.isValid())
                settings.setValue("Kestrel/Reply Timeout", stored);
            settings.sync();
            QVERIFY2(CMidiSettingsDlg::ReadTransferSettings().replyTimeoutSeconds == seconds,
                     qPrintable(stored.toString()));
            CMidiSettingsDlg dlg;
            QCOMPARE(Item<QSpinBox>(&dlg, IDC_REPLY_TIMEOUT)->value(), int(seconds));
            // Accepting writes what the field shows, so a stored 601 is replaced by 10 and a
            // missing key is created with 10.
            dlg.accept();
            QCOMPARE(settings.value("Kestrel/Reply Timeout").toInt(), int(seconds));
        }
        // Edits read back unless "0" is stored; a report waited for 500 ms
        // unless 50 to 10,000 ms are stored.
        const std::tuple<QVariant, QVariant, bool, uint> readBack[] = {
            {QVariant(), QVariant(), true, 500u},       {QVariant(0), QVariant(50), false, 50u},
            {QVariant(1), QVariant(10000), true, 10000u}, {QVariant("x"), QVariant(49), true, 500u},
            {QVariant(2), QVariant(10001), true, 500u},   {QVariant(" 0 "), QVariant("soon"), false, 500u},
        };
        for (const auto& [verify, report, on, ms] : readBack) {
            QSettings settings("Thornfield", "Kestrel");
            settings.clear();
            if (verify.isValid())
                settings.setValue("Kestrel/Read Back Edits", verify);
            if (report.isValid())
                settings.setValue("Kestrel/Report Timeout", report);
            settings.sync();
            const kestrel::TransferSettings read = CMidiSettingsDlg::ReadTransferSettings();
            QVERIFY2(read.verifyEdits == on && read.reportTimeoutMs == ms,
                     qPrintable(verify.toString() + " " + report.toString()));
            CMidiSettingsDlg dlg;
            QCOMPARE(Item<QCheckBox>(&dlg, IDC_VERIFY_EDITS)->isChecked(), on);
            QCOMPARE(Item<QSpinBox>(&dlg, IDC_REPORT_TIMEOUT)->value(), int(ms));
            // Inverting the box makes both directions occur across the rows, and 750 differs from
            // every value read above, so the stored results must come from these edits.
            Item<QCheckBox>(&dlg, IDC_VERIFY_EDITS)->setChecked(!on);
            Item<QSpinBox>(&dlg, IDC_REPORT_TIMEOUT)->setValue(750);
            dlg.accept();
            QCOMPARE(settings.value("Kestrel/Read Back Edits").toInt(), on ? 0 : 1);
            QCOMPARE(settings.value("Kestrel/Report Timeout").toInt(), 750);
        }
    }

    void programLayerByDefault() {
        QSettings("Thornfield", "Kestrel").clear();
        // Puts the values in the settings first, so that applying them without naming a layer can
        // be checked against the program's shared one.
        CMidiSettingsDlg::WriteSettings({2000, 5});
        kestrel::MidiDeviceLayer& layer = kestrel::MidiDeviceLayer::Instance();
        CMidiSettingsDlg::ApplyStoredSettings();
        QCOMPARE(layer.GetOutputSettings().maxBytesPerSecond, 2000u);
        QCOMPARE(layer.GetOutputSettings().pauseAfterMessageMs, 5u);
        // The shared layer lives as long as the process. Setting it back to defaults keeps the
        // slow rate from reaching anything that runs later.
        layer.SetOutputSettings({});
    }
};

// The generated main prepares a private settings folder before the application object exists, so
// the clear calls in these tests do not touch the user's own settings.
KESTREL_APP_TEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
