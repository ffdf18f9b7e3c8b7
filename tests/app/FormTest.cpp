// The main form: every control with its id, label, group, range and initial
// value; the layout; the data exchange in both directions; the copies from
// the document's blocks and the selections; the busy cursor.

#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"
#include "ui/CSpinButton.h"
#include "ui/DataExchange.h"
#include "ui/DialogUnits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <climits>
#include <set>

using namespace kestrel::test;

namespace {

// Drives the running main form through Qt Test and compares what its widgets, members and document
// hold with fixed expectations. Three tables feed the layout tests: one row per control, one per
// group box, and the list of ids in exchange order. The two lookup helpers below them find a group
// box by title and read a widget's visible text. Values travel three ways in the tests: members to
// widgets and back through UpdateData, document blocks to widgets through the copy calls and
// posted messages, and user input to the controlEdited signal. Several tests rely on posted
// messages waiting until processEvents runs, so what they check before and after that call
// differs.
enum Kind { Edit, Spin, Check, Radio, Button, ReadOnly };

// One expected control. The defaults let the push button rows stop after the group, since their
// branch of the check reads none of the later fields.
struct ControlRow {
    int id;
    Kind kind;
    const char* label;
    // Null means that the control stands in no group box at all, as the two bank selection buttons
    // between the halves do.
    const char* group; // innermost group box
    // Id of the spin button attached to the edit. This and the range are read for Spin rows alone;
    // the other kinds leave them at 0.
    int spin = 0;
    int min = 0;
    int max = 0;
    const char* initial = nullptr; // text or "1"/"0" for a check state, after initialisation
};

// Every control of the form, as the sampler editor's tables list them.
const ControlRow kControls[] = {
    {1015, Spin, "Channel (82)", "MIDI", 1003, 1, 16, "1"},
    {1004, Check, "Omni (81)", "MIDI", 0, 0, 0, "0"},
    {1005, Check, "Thru (83)", "MIDI", 0, 0, 0, "0"},
    {1006, Check, "Mod Enable (84)", "MIDI", 0, 0, 0, "0"},
    {1002, Spin, "Master Tune (21)", "Pitch/Balance", 1011, 0, 99, "0"},
    {1009, Spin, "Pitch Bender Range (22)", "Pitch/Balance", 1012, 0, 34, "0"},
    {1010, Spin, "Velocity Sensitivity (23)", "Pitch/Balance", 1013, 0, 63, "0"},
    {1016, Spin, "Upper/Lower Balance (24)", "Pitch/Balance", 1014, 0, 126, "0"},
    {1026, Edit, "Start (85, 86)", "Source", 0, 0, 0, "0"},
    {1027, Edit, "End (87, 88)", "Source", 0, 0, 0, "0"},
    {1029, Edit, "Destination", "Configuration Values", 0, 0, 0, "0"},
    {1024, Radio, "Lo", "Destination Bank Select (94)", 0, 0, 0, "0"},
    {1025, Radio, "Hi", "Destination Bank Select (94)", 0, 0, 0, "0"},
    {1031, Edit, "Start (95)", "Scale", 0, 0, 0, "0"},
    {1032, Edit, "End (96)", "Scale", 0, 0, 0, "0"},
    {1033, Edit, "Software Version (97)", "Configuration Values", 0, 0, 0, "0"},
    {1020, Check, "Multisample (77)", "Configuration Values", 0, 0, 0, "0"},
    {1018, Check, "Program Link (25)", "Configuration Values", 0, 0, 0, "0"},
    {1028, Check, "External Comp (91)", "Configuration Values", 0, 0, 0, "0"},
    {1030, Check, "Baud Rate (92)", "Configuration Values", 0, 0, 0, "0"},
    {1034, Spin, "Cartridge Filter Freq (93)", "Configuration Values", 1017, 0, 25, "0"},
    {1035, Spin, "Sample Time Adjust (73)", "Configuration Values", 1019, 20, 99, "20"},
    {1036, Spin, "Sampling Threshold (76)", "Configuration Values", 1021, 0, 126, "0"},
    {1062, Spin, "Input Filter Freq (74)", "Configuration Values", 1063, 0, 198, "0"},
    {1022, Radio, "Mic", "Mic/Line (75)", 0, 0, 0, "0"},
    {1023, Radio, "Line", "Mic/Line (75)", 0, 0, 0, "0"},
    {1046, Radio, "Hi", nullptr, 0, 0, 0, "0"},
    {1047, Radio, "Lo", nullptr, 0, 0, 0, "1"},
    {1040, Button, "Get Mirage Configuration", nullptr},
    {1156, Button, "Interrupt MIDI", nullptr},
    {1064, Radio, "1", "For Program Parameter Block", 0, 0, 0, "1"},
    {1066, Radio, "2", "For Program Parameter Block", 0, 0, 0, "0"},
    {1067, Radio, "3", "For Program Parameter Block", 0, 0, 0, "0"},
    {1068, Radio, "4", "For Program Parameter Block", 0, 0, 0, "0"},
    {1145, Check, "Mix (28)", "Osc", 0, 0, 0, "0"},
    {1146, Check, "Mono (29)", "Osc", 0, 0, 0, "0"},
    {1089, Spin, "Detune (33)", "Osc", 1090, 0, 99, "0"},
    {1091, Spin, "Mix (34)", "Osc", 1092, 0, 252, "0"},
    {1093, Spin, "Mix Vel Sens (35)", "Osc", 1094, 0, 124, "0"},
    {1079, Spin, "Initial Wavesample (27)", "Program Parameters", 1082, 0, 7, "0"},
    {1083, Spin, "Frequency (31)", "LFO", 1086, 0, 99, "0"},
    {1087, Spin, "Depth (32)", "LFO", 1088, 0, 99, "0"},
    {1095, Spin, "Cutoff Freq (36)", "Filter", 1096, 0, 198, "0"},
    {1097, Spin, "Resonance (37)", "Filter", 1098, 0, 160, "0"},
    {1099, Spin, "Kybd Tracking (38)", "Filter", 1100, 0, 4, "0"},
    {1101, Spin, "A (40)", "Filter Envelope", 1102, 0, 31, "0"},
    {1103, Spin, "P (41)", "Filter Envelope", 1104, 0, 31, "0"},
    {1105, Spin, "D (42)", "Filter Envelope", 1106, 0, 31, "0"},
    {1107, Spin, "S (43)", "Filter Envelope", 1108, 0, 31, "0"},
    {1109, Spin, "R (44)", "Filter Envelope", 1110, 0, 31, "0"},
    {1111, Spin, "Av (45)", "Filter Envelope", 1112, 0, 124, "0"},
    {1113, Spin, "Pv (46)", "Filter Envelope", 1114, 0, 124, "0"},
    {1115, Spin, "Dk (47)", "Filter Envelope", 1116, 0, 124, "0"},
    {1117, Spin, "Sv (48)", "Filter Envelope", 1118, 0, 124, "0"},
    {1119, Spin, "Rv (49)", "Filter Envelope", 1120, 0, 124, "0"},
    {1121, Spin, "A (50)", "Amplitude Envelope", 1122, 0, 31, "0"},
    {1123, Spin, "P (51)", "Amplitude Envelope", 1124, 0, 31, "0"},
    {1125, Spin, "D (52)", "Amplitude Envelope", 1126, 0, 31, "0"},
    {1127, Spin, "S (53)", "Amplitude Envelope", 1128, 0, 31, "0"},
    {1129, Spin, "R (54)", "Amplitude Envelope", 1130, 0, 31, "0"},
    {1131, Spin, "Av (55)", "Amplitude Envelope", 1132, 0, 124, "0"},
    {1133, Spin, "Pv (56)", "Amplitude Envelope", 1134, 0, 124, "0"},
    {1135, Spin, "Dk (57)", "Amplitude Envelope", 1136, 0, 124, "0"},
    {1137, Spin, "Sv (58)", "Amplitude Envelope", 1138, 0, 124, "0"},
    {1139, Spin, "Rv (59)", "Amplitude Envelope", 1140, 0, 124, "0"},
    {1065, Radio, "1", "For Wave Table Block", 0, 0, 0, "1"},
    {1069, Radio, "2", "For Wave Table Block", 0, 0, 0, "0"},
    {1070, Radio, "3", "For Wave Table Block", 0, 0, 0, "0"},
    {1071, Radio, "4", "For Wave Table Block", 0, 0, 0, "0"},
    {1072, Radio, "5", "For Wave Table Block", 0, 0, 0, "0"},
    {1073, Radio, "6", "For Wave Table Block", 0, 0, 0, "0"},
    {1074, Radio, "7", "For Wave Table Block", 0, 0, 0, "0"},
    {1075, Radio, "8", "For Wave Table Block", 0, 0, 0, "0"},
    {1147, Check, "Loop (65)", "Wave Table Values", 0, 0, 0, "0"},
    {1037, Spin, "Coarse", "Tune", 1038, 0, 7, "0"},
    {1039, Spin, "Fine", "Tune", 1041, 0, 255, "0"},
    {1042, Spin, "Start", "Wavesample", 1043, 0, 254, "0"},
    {1044, Spin, "End", "Wavesample", 1045, 1, 255, "1"},
    {1054, Spin, "Relative", "Filter Freq", 1055, 0, 198, "0"},
    {1056, Spin, "Maximum", "Filter Freq", 1057, 0, 198, "0"},
    {1048, Spin, "Start", "Loop", 1049, 0, 254, "0"},
    {1050, Spin, "End", "Loop", 1051, 1, 255, "1"},
    {1052, Spin, "End Fine", "Loop", 1053, 0, 255, "0"},
    {1058, Spin, "Relative Amplitude", "Wave Table Values", 1059, 0, 63, "0"},
    {1060, Spin, "Top Key", "Wave Table Values", 1061, 0, 60, "0"},
    {1148, ReadOnly, "Page Count", "Bank Values", 0, 0, 0, "0"},
    {1149, ReadOnly, "Checksum", "Bank Values", 0, 0, 0, "0"},
    {1150, ReadOnly, "Sample Rate", "Bank Values", 0, 0, 0, "0"},
    {1151, ReadOnly, "From", "Bank Values", 0, 0, 0, " "},
    {1076, Button, "Get Wave Table", "Bank Values"},
    {1077, Button, "Send Wave Table", "Bank Values"},
};

// One expected group box. A null parent stands for a box placed directly on the form.
struct GroupRow {
    const char* title;
    QRect rect; // dialog units
    const char* parent;
};

// The rectangles are measured from the form's corner, not from the parent box: "MIDI" starts at x
// 10 although its parent starts at x 3. Titles have to stay unique here, because the boxes are
// looked up by title.
const GroupRow kGroups[] = {
    {"Configuration Values", QRect(3, 0, 560, 98), nullptr},
    {"MIDI", QRect(10, 11, 81, 80), "Configuration Values"},
    {"Pitch/Balance", QRect(95, 11, 127, 80), "Configuration Values"},
    {"Source", QRect(225, 11, 99, 40), "Configuration Values"},
    {"Destination Bank Select (94)", QRect(225, 71, 100, 20), "Configuration Values"},
    {"Scale", QRect(327, 11, 93, 40), "Configuration Values"},
    {"Mic/Line (75)", QRect(494, 73, 60, 21), "Configuration Values"},
    {"Bank Values", QRect(3, 114, 560, 229), nullptr},
    {"Program Parameters", QRect(9, 124, 547, 126), "Bank Values"},
    {"For Program Parameter Block", QRect(14, 134, 106, 22), "Program Parameters"},
    {"Filter", QRect(13, 158, 107, 56), "Program Parameters"},
    {"Osc", QRect(124, 134, 104, 69), "Program Parameters"},
    {"LFO", QRect(123, 205, 105, 41), "Program Parameters"},
    {"Amplitude Envelope", QRect(231, 134, 151, 87), "Program Parameters"},
    {"Filter Envelope", QRect(386, 134, 151, 87), "Program Parameters"},
    {"Wave Table Values", QRect(10, 253, 546, 66), "Bank Values"},
    {"For Wave Table Block", QRect(15, 262, 190, 22), "Wave Table Values"},
    {"Tune", QRect(207, 262, 70, 41), "Wave Table Values"},
    {"Wavesample", QRect(281, 262, 70, 41), "Wave Table Values"},
    {"Filter Freq", QRect(355, 262, 77, 41), "Wave Table Values"},
    {"Loop", QRect(436, 262, 76, 55), "Wave Table Values"},
};

// The exchange order of the form, both directions.
const QList<int> kExchangeOrder = {
    1015, 1006, 1004, 1005, 1030, 1034, 1028, 1025, 1023, 1024, 1002, 1022, 1020, 1009, 1018,
    1032, 1031, 1033, 1027, 1026, 1016, 1010, 1035, 1036, 1062, 1029, 1046, 1047, 1064, 1066,
    1067, 1068, 1065, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1037, 1039, 1050, 1052, 1048,
    1056, 1058, 1060, 1044, 1042, 1054, 1121, 1125, 1111, 1131, 1101, 1105, 1135, 1115, 1095,
    1099, 1079, 1087, 1083, 1093, 1089, 1091, 1123, 1103, 1133, 1113, 1129, 1109, 1097, 1139,
    1119, 1127, 1107, 1137, 1117, 1146, 1145, 1147, 1149, 1148, 1150, 1151};

// Searches all depths below the form and returns the first box with exactly this title, or null if
// there is none. A caller that uses the result directly depends on the title being present.
QGroupBox* GroupBox(CKestrelFormView* view, const QString& title) {
    for (QGroupBox* box : view->GetForm()->findChildren<QGroupBox*>())
        if (box->title() == title)
            return box;
    return nullptr;
}

// The text as it shows, without the mnemonic's mark.
QString TextOf(QWidget* w) {
    // Labels and buttons go through DisplayedText, so that a mnemonic mark in the stored text
    // neither breaks a comparison nor adds to a measured width. Group box titles are returned as
    // stored.
    if (auto* label = qobject_cast<QLabel*>(w))
        return kestrel::DisplayedText(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return kestrel::DisplayedText(button->text());
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    // Other widgets, line edits among them, give an empty string, which the layout test takes to
    // mean that there is no caption to measure.
    return QString();
}

} // namespace

// Qt Test runs the private slots in order of declaration, with init before each test function. A
// slot whose name ends in _data is not a test itself but supplies the rows for the slot of the
// same name without that ending.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    // Also runs before each data row. If Start fails here, Qt Test does not run the test function,
    // so the tests can use the form without checking for it again.
    void init() { QVERIFY(Start()); }

    // Checks in both directions: each table row must exist on the form with the right properties,
    // and each id known to the form must appear in the table. Adding a control to the form
    // therefore needs a row in kControls.
    void everyControlHasItsIdLabelGroupRangeAndInitialValue() {
        CKestrelFormView* view = View();
        // Collects the ids of the rows and of their spin buttons, for the reverse check at the
        // end.
        std::set<int> listed;
        for (const ControlRow& row : kControls) {
            // Names the row in failure messages, which would otherwise show just the expression
            // inside the loop.
            const QString where = QStringLiteral("control %1 \"%2\"").arg(row.id).arg(row.label);
            QWidget* control = view->GetDlgItem(row.id);
            // A failed QVERIFY2 returns from the test function, so the lines below can use the
            // pointer without another null test. The same holds for the casts that follow.
            QVERIFY2(control, qPrintable(where));
            listed.insert(row.id);
            QCOMPARE(control->property("controlId").toInt(), row.id);
            // Visible in Qt's sense, which also requires each parent up to the window to be shown.
            QVERIFY2(control->isVisible(), qPrintable(where));
            switch (row.kind) {
            case Edit:
            case Spin:
            case ReadOnly: {
                // The three kinds share one widget class. What separates them is the read-only
                // flag and, for Spin, the attached arrows.
                auto* edit = qobject_cast<QLineEdit*>(control);
                QVERIFY2(edit, qPrintable(where));
                QVERIFY2(LabelOf(edit), qPrintable(where));
                QCOMPARE(TextOf(LabelOf(edit)), QString::fromLatin1(row.label));
                // One comparison covers both cases: ReadOnly rows must refuse typing, Edit and
                // Spin rows must accept it.
                QCOMPARE(edit->isReadOnly(), row.kind == ReadOnly);
                QCOMPARE(edit->text(), QString::fromLatin1(row.initial));
                // The label stands to the right of its control.
                QVERIFY2(LabelOf(edit)->geometry().left() >= edit->geometry().right(),
                         qPrintable(where));
                if (row.kind == Spin) {
                    auto* spin = qobject_cast<CSpinButton*>(view->GetDlgItem(row.spin));
                    QVERIFY2(spin, qPrintable(where));
                    listed.insert(row.spin);
                    QCOMPARE(spin->GetBuddy(), edit);
                    QCOMPARE(spin->GetLower(), row.min);
                    QCOMPARE(spin->GetUpper(), row.max);
                    // Over the right end of its edit, which it adjoins.
                    QCOMPARE(spin->geometry().left(), edit->geometry().right() + 1);
                    // Positions are relative to the parent widget, so these comparisons need edit
                    // and spin button to share one parent. QRect::right() is the last pixel
                    // inside, left + width - 1, which is why the line above adds 1 to get the
                    // adjoining column.
                    QCOMPARE(spin->geometry().top(), edit->geometry().top());
                    QCOMPARE(spin->height(), edit->height());
                }
                break;
            }
            case Check:
            case Radio: {
                auto* button = qobject_cast<QAbstractButton*>(control);
                // Both classes derive from QAbstractButton, so the cast above would accept either;
                // this one ties the row's kind to the exact sort of button.
                QVERIFY2(row.kind == Check ? qobject_cast<QCheckBox*>(control) != nullptr
                                           : qobject_cast<QRadioButton*>(control) != nullptr,
                         qPrintable(where));
                QCOMPARE(TextOf(button), QString::fromLatin1(row.label));
                // Wrapping the text in a QByteArray compares its characters; a bare == on two
                // const char pointers would compare addresses.
                QCOMPARE(button->isChecked(), QByteArray(row.initial) == "1");
                // With Qt's own exclusivity on, checking one radio button would clear its siblings
                // behind the form's back. The form clears the partners itself on a click, and
                // readingBackGivesTheStoredMeanings depends on two program buttons being checked
                // at once.
                if (row.kind == Radio)
                    QVERIFY2(!button->autoExclusive(), qPrintable(where));
                break;
            }
            case Button:
                QVERIFY2(qobject_cast<QPushButton*>(control), qPrintable(where));
                QCOMPARE(TextOf(control), QString::fromLatin1(row.label));
                // Send Wave Table has to start disabled, the other push buttons enabled.
                QCOMPARE(control->isEnabled(), row.id != IDC_SEND_WAVE_TABLE);
                break;
            }
            // The innermost box comes first in this list. value(0) gives an empty string for an
            // empty list, so a control that has slipped out of its box fails the comparison
            // instead of reading past the end.
            const QStringList groups = GroupsOf(control);
            if (row.group)
                QCOMPARE(groups.value(0), QString::fromLatin1(row.group));
            else
                QVERIFY2(groups.isEmpty(), qPrintable(where));
        }
        // And nothing else carries an id.
        for (const auto& [id, w] : view->GetControls())
            QVERIFY2(listed.count(id), qPrintable(QStringLiteral("unlisted control %1").arg(id)));
        // The loop above shows that each id on the form is listed. Equal counts then rule out the
        // opposite case, a listed id that is absent from GetControls.
        QCOMPARE(view->GetControls().size(), listed.size());
        QVERIFY(view->m_bInitialized);
    }

    // Reads the strip from left to right as "Select", Hi, Lo, "Bank", and checks that it keeps
    // clear of both large group boxes.
    void stripBetweenTheHalvesHoldsTheBankSelection() {
        CKestrelFormView* view = View();
        // Found by object name, as the two captions carry no control id. findChild gives null for
        // an unknown name, hence the check before use.
        QLabel* select = view->GetForm()->findChild<QLabel*>("label_Select");
        QLabel* bank = view->GetForm()->findChild<QLabel*>("label_Bank");
        QVERIFY(select && bank);
        QCOMPARE(select->text(), QStringLiteral("Select"));
        QCOMPARE(bank->text(), QStringLiteral("Bank"));
        QWidget* hi = view->GetDlgItem(IDC_SELECT_HI);
        QWidget* lo = view->GetDlgItem(IDC_SELECT_LO);
        QVERIFY(select->geometry().right() < hi->geometry().left());
        QVERIFY(hi->geometry().right() < lo->geometry().left());
        QVERIFY(lo->geometry().right() < bank->geometry().left());
        // The strip is what the two outer boxes leave free: the upper one ends at 0 + 98 = 98
        // dialog units and the lower one starts at 114, so 16 units remain.
        const int between = GroupBox(view, "Configuration Values")->geometry().bottom();
        const int below = GroupBox(view, "Bank Values")->geometry().top();
        // The casts give the braced list one element type. With QLabel and QWidget pointers mixed,
        // the loop could not deduce it.
        for (QWidget* w :
             {static_cast<QWidget*>(select), hi, lo, static_cast<QWidget*>(bank),
              view->GetDlgItem(IDC_GET_CONFIGURATION), view->GetDlgItem(IDC_INTERRUPT_MIDI)}) {
            QVERIFY(w->geometry().top() > between);
            QVERIFY(w->geometry().bottom() < below);
        }
    }

    // Compares each box in dialog units and again in pixels, so an error in either direction of
    // the conversion shows.
    void groupBoxesSitAtTheirDialogUnitRectangles() {
        CKestrelFormView* view = View();
        const kestrel::DialogBaseUnits units = view->GetBaseUnits();
        // The form's units are at least those of its font.
        const kestrel::DialogBaseUnits font = kestrel::BaseUnitsFor(view->GetForm()->font());
        QVERIFY(units.x >= font.x && units.y >= font.y);
        // The whole form measures 566 by 345 dialog units. "Bank Values" reaches 3 + 560 = 563
        // across and 114 + 229 = 343 down, which leaves a margin inside it.
        QCOMPARE(view->GetForm()->size(),
                 kestrel::MapDialogRect(QRect(0, 0, 566, 345), units).size());
        // The count, together with finding each distinct title below, shows that the form has
        // these boxes and no others.
        QCOMPARE(view->GetForm()->findChildren<QGroupBox*>().size(), int(std::size(kGroups)));
        for (const GroupRow& row : kGroups) {
            QGroupBox* box = GroupBox(view, row.title);
            QVERIFY2(box, row.title);
            QCOMPARE(kestrel::DialogRectInRoot(box, view->GetForm()), row.rect);
            const QRect pixels = kestrel::MapDialogRect(row.rect, units);
            // A nested box's own geometry is relative to its parent box, so its corner is mapped
            // to the form before it is compared with a rectangle measured from the form.
            QCOMPARE(QRect(box->mapTo(view->GetForm(), QPoint(0, 0)), box->size()), pixels);
            // For a top-level box the list of groups is empty and value(0) gives an empty string,
            // which equals the "" used in place of a null parent.
            QCOMPARE(GroupsOf(box).value(0), QString::fromLatin1(row.parent ? row.parent : ""));
        }
    }

    // Compares siblings within each container. A box and its contents overlap by design, so they
    // are tested for containment instead.
    void nothingOverlapsAndEveryTextFits() {
        CKestrelFormView* view = View();
        // The form and each group box at any depth are containers in turn; the direct-children
        // search below then visits each widget under exactly one of them.
        QList<QWidget*> parents{view->GetForm()};
        for (QGroupBox* box : view->GetForm()->findChildren<QGroupBox*>())
            parents << box;
        // Counts the compared pairs, so that the test cannot pass merely because the search found
        // next to nothing.
        int checked = 0;
        for (QWidget* parent : parents) {
            const QList<QWidget*> children =
                parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (int i = 0; i < children.size(); ++i) {
                QWidget* a = children[i];
                // Inside its parent.
                QVERIFY2(parent->rect().contains(a->geometry()), qPrintable(a->objectName()));
                // Starting at i + 1 visits each pair once and skips comparing a widget with
                // itself: 10 children give 45 pairs.
                for (int j = i + 1; j < children.size(); ++j) {
                    QWidget* b = children[j];
                    // Two rectangles intersect when they share at least one pixel. A spin button
                    // that starts in the column right after its edit therefore passes.
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + " overlaps " + b->objectName()));
                    ++checked;
                }
                // The whole text shows.
                const QString text = TextOf(a);
                // Group boxes are left out here because their title needs extra room for the
                // frame; the check further down allows 8 pixels for it.
                if (!text.isEmpty() && !qobject_cast<QGroupBox*>(a)) {
                    const int need = a->fontMetrics().horizontalAdvance(text);
                    QVERIFY2(need <= a->width(), qPrintable(a->objectName()));
                    // A widget may be up to 6 pixels lower than its preferred height: with a hint
                    // of 20, a height of 14 passes and 13 fails.
                    QVERIFY2(a->sizeHint().height() <= a->height() + 6,
                             qPrintable(a->objectName()));
                }
                if (auto* box = qobject_cast<QGroupBox*>(a))
                    QVERIFY2(a->fontMetrics().horizontalAdvance(box->title()) + 8 <= a->width(),
                             qPrintable(box->title()));
            }
        }
        QVERIFY(checked > 1000);
        // The widest numbers fit their edits.
        auto* start = qobject_cast<QLineEdit*>(view->GetDlgItem(IDC_SOURCE_START));
        // 65535 is the largest number that a high and a low byte can form, 255 * 256 + 255. The
        // text must leave more than 4 pixels of the inner width free.
        QVERIFY(start->fontMetrics().horizontalAdvance("65535") <
                start->contentsRect().width() - 4);
        for (int id : {IDC_MIX, IDC_FINE_TUNE, IDC_SOFTWARE_VERSION, IDC_PAGE_COUNT})
            QVERIFY(view->GetDlgItemAs<QLineEdit>(id)->fontMetrics().horizontalAdvance("255") <
                    view->GetDlgItemAs<QLineEdit>(id)->contentsRect().width() - 4);
        QVERIFY(
            view->GetDlgItemAs<QLineEdit>(IDC_FROM)->fontMetrics().horizontalAdvance("WAV File") <
            view->GetDlgItemAs<QLineEdit>(IDC_FROM)->contentsRect().width() - 4);
    }

    // The order is behaviour, not just layout: a read stops at the first bad integer, so it
    // decides which members have been updated by then. Spin buttons and push buttons take no part
    // in the exchange.
    void exchangeRunsInTheFormsOrder() {
        QList<int> ids;
        for (const kestrel::ExchangeEntry& e : View()->GetExchange().Entries()) {
            ids << e.id;
            QVERIFY(e.control != nullptr);
        }
        QCOMPARE(ids, kExchangeOrder);
    }

    // Values written by the program must not look like edits by the user. The second half makes
    // real edits to show that the signal works, so the zero count before it means something.
    void writingValuesCallsNoEditHandler() {
        CKestrelFormView* view = View();
        QSignalSpy edited(view, &CKestrelFormView::controlEdited);
        view->m_nMasterTune = 42;
        view->m_nChannel = 9;
        view->m_bOmni = 1;
        // Radio members use 0 for checked, the reverse of the check box members: 0 here checks
        // Mic, 1 below leaves Line clear, while 1 in m_bOmni checks Omni.
        view->m_nMic = 0;
        view->m_nLine = 1;
        // Index 9 is the tenth and last envelope value, shown in the Rv edit.
        view->m_nAmplitudeEnvelope[9] = 77;
        view->m_nSourceStart = 4660;
        view->m_strFrom = "Mirage";
        // The index is one less than the number on the button: entry 0 belongs to button 1 and
        // entry 4 to button 5.
        view->m_nWavesample[0] = 1;
        view->m_nWavesample[4] = 0;
        QVERIFY(view->UpdateData(false));
        QCOMPARE(edited.count(), 0);
        QCOMPARE(Text(view, IDC_MASTER_TUNE), QStringLiteral("42"));
        QCOMPARE(Text(view, IDC_CHANNEL), QStringLiteral("9"));
        QCOMPARE(Text(view, IDC_AMP_ENV_RV), QStringLiteral("77"));
        QCOMPARE(Text(view, IDC_SOURCE_START), QStringLiteral("4660"));
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral("Mirage"));
        QVERIFY(Checked(view, IDC_OMNI));
        QVERIFY(Checked(view, IDC_MIC));
        QVERIFY(!Checked(view, IDC_LINE));
        QVERIFY(!Checked(view, IDC_WAVESAMPLE_1));
        QVERIFY(Checked(view, IDC_WAVESAMPLE_5));

        // The user's edits do reach them: typing, an arrow, a click.
        QWidget* edit = view->GetDlgItem(IDC_MASTER_TUNE);
        edit->setFocus();
        QTest::keyClicks(edit, "5");
        QCOMPARE(edited.count(), 1);
        // takeFirst also removes the recorded signal, so each later count of 1 stands for one
        // action alone.
        QCOMPARE(edited.takeFirst().at(0).toInt(), IDC_MASTER_TUNE);
        // The point lies near the top of the spin button and so hits the up arrow, taking Detune
        // from 0 to 1. The signal must carry the id of the edit, not that of the arrows.
        QTest::mouseClick(view->GetDlgItem(IDC_DETUNE_SPIN), Qt::LeftButton, {}, QPoint(3, 2));
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.takeFirst().at(0).toInt(), IDC_DETUNE);
        QCOMPARE(Text(view, IDC_DETUNE), QStringLiteral("1"));
        QTest::mouseClick(view->GetDlgItem(IDC_THRU), Qt::LeftButton);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.takeFirst().at(0).toInt(), IDC_THRU);
    }

    // Sets the widgets directly and reads them into the members, including blanks around a number,
    // a negative number and both radio states.
    void readingBackGivesTheStoredMeanings() {
        CKestrelFormView* view = View();
        view->GetDlgItemAs<QLineEdit>(IDC_MASTER_TUNE)->setText("  37 ");
        view->GetDlgItemAs<QLineEdit>(IDC_SOURCE_END)->setText("-12");
        view->GetDlgItemAs<QLineEdit>(IDC_FROM)->setText("WAV File");
        view->GetDlgItemAs<QAbstractButton>(IDC_MONO)->setChecked(true);
        // Button 1 stays checked as well, since setChecked is not a click and the partners are not
        // cleared. Entries 0 and 2 are therefore both expected to read 0.
        view->GetDlgItemAs<QAbstractButton>(IDC_PROGRAM_3)->setChecked(true);
        QVERIFY(view->UpdateData(true));
        QCOMPARE(view->m_nMasterTune, 37);
        QCOMPARE(view->m_nSourceEnd, -12);
        QCOMPARE(view->m_strFrom, QStringLiteral("WAV File"));
        QCOMPARE(view->m_bMono, 1);
        // Radio buttons: 0 checked, -1 unchecked.
        QCOMPARE(view->m_nProgram[0], 0);
        QCOMPARE(view->m_nProgram[1], -1);
        QCOMPARE(view->m_nProgram[2], 0);
        // A clear radio button reads back as -1 here, while a click on its partner stores 1, as
        // radioPairsKeepTheirPartnersConsistent shows. Code that uses these members should compare
        // them with 0.
        QCOMPARE(view->m_nMic, -1);
        QCOMPARE(view->m_nSelectLo, 0);
        QCOMPARE(view->m_nSelectHi, -1);
    }

    // A failed read is not undone: members before the bad control keep their new values, and that
    // control and those after it keep the old ones.
    void anInvalidIntegerStopsTheReadAtThatControl() {
        CKestrelFormView* view = View();
        // The exchange alone, without remote editing reading the controls too.
        view->m_bInitialized = false;
        // Has to exist before the read, so that the message raised by the bad integer is recorded.
        MessageRecorder messages;
        // A widget has the keyboard focus only in the active window, so the focus check at the end
        // needs the frame to be active first.
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        // Channel comes before Master Tune in the exchange, Pitch Bender Range after.
        view->GetDlgItemAs<QLineEdit>(IDC_CHANNEL)->setText("5");
        view->GetDlgItemAs<QLineEdit>(IDC_MASTER_TUNE)->setText("4x");
        view->GetDlgItemAs<QLineEdit>(IDC_PITCH_BENDER_RANGE)->setText("7");
        view->GetDlgItemAs<QAbstractButton>(IDC_MULTISAMPLE)->setChecked(true);
        // 11 differs from both the initial 0 and the 4 at the front of "4x", so either a reset or
        // a partial parse would show.
        view->m_nMasterTune = 11;
        QVERIFY(!view->UpdateData(true));
        QCOMPARE(messages.Texts(), QStringList{"Please enter an integer."});
        QCOMPARE(view->m_nChannel, 5);
        QCOMPARE(view->m_nMasterTune, 11);
        QCOMPARE(view->m_nPitchBenderRange, 0);
        // Multisample follows Master Tune in the exchange, so its checked box must not have been
        // read.
        QCOMPARE(view->m_bMultisample, 0);
        auto* bad = view->GetDlgItemAs<QLineEdit>(IDC_MASTER_TUNE);
        // The bad edit gets the focus with its whole text selected, so that the next thing typed
        // replaces it.
        QVERIFY(bad->hasFocus());
        QCOMPARE(bad->selectedText(), QStringLiteral("4x"));
    }

    void integersParseAsTheFormReadsThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Compared for accepted texts only; the 0 in the refused rows is a filler.
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "42" << true << 42;
        QTest::newRow("blanks") << " \t12 \t" << true << 12;
        QTest::newRow("plus") << "+5" << true << 5;
        QTest::newRow("minus") << "-300" << true << -300;
        QTest::newRow("zeros") << "007" << true << 7;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blank") << "  " << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("trailing") << "12a" << false << 0;
        QTest::newRow("inner blank") << "1 2" << false << 0;
        QTest::newRow("hex") << "0x10" << false << 0;
        QTest::newRow("decimal point") << "1.5" << false << 0;
        // These count as digits to Unicode and to QChar::isDigit, yet the parser must refuse them,
        // as it takes ASCII digits.
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
        // A number too large for int is accepted and held at the limit: 99999999999 becomes
        // 2147483647, and the negative row below becomes -2147483648.
        QTest::newRow("huge") << "99999999999" << true << INT_MAX;
        QTest::newRow("huge negative") << "-99999999999" << true << INT_MIN;
    }

    void integersParseAsTheFormReadsThem() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // A marker that no row expects. It must survive a refused text, which shows that
        // ParseInteger writes its output only on success.
        int parsed = -12345;
        QCOMPARE(kestrel::ParseInteger(text, parsed), ok);
        QCOMPARE(parsed, ok ? value : -12345);
    }

    // One edit is carried through the whole sequence, so each expected text depends on the step
    // before it.
    void spinArrowsStepWithinTheRange() {
        CKestrelFormView* view = View();
        // The arrows alone, without remote editing clamping what is typed.
        view->m_bInitialized = false;
        auto* spin = view->GetDlgItemAs<CSpinButton>(IDC_CHANNEL_SPIN);
        auto* edit = view->GetDlgItemAs<QLineEdit>(IDC_CHANNEL);
        edit->setText("15");
        spin->Step(1);
        QCOMPARE(edit->text(), QStringLiteral("16"));
        // Already at the upper limit of 16, so the step has no effect and does not wrap round to
        // 1.
        spin->Step(1);
        QCOMPARE(edit->text(), QStringLiteral("16"));
        // A typed value outside the range is brought into it by the arrows.
        edit->setText("300");
        // 300 is first brought down to the limit of 16 and then stepped, giving 15 rather than 299
        // or 16.
        spin->Step(-1);
        QCOMPARE(edit->text(), QStringLiteral("15"));
        // Text that is no number: the last position is stepped.
        edit->setText("x");
        // The spin button remembers 15 from the step before, so the unreadable text is replaced by
        // 14.
        spin->Step(-1);
        QCOMPARE(edit->text(), QStringLiteral("14"));
        // The arrow keys in the edit step it too.
        edit->setFocus();
        // Up takes 14 to 15, and the two Down keys then take it to 13.
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(edit->text(), QStringLiteral("15"));
        QTest::keyClick(edit, Qt::Key_Down);
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(edit->text(), QStringLiteral("13"));
        // The lower arrow of the control.
        auto* sta = view->GetDlgItemAs<CSpinButton>(IDC_SAMPLE_TIME_ADJUST_SPIN);
        // Sample Time Adjust starts at its minimum of 20, so a click near the bottom edge leaves
        // it there; the click near the top edge then gives 21.
        QTest::mouseClick(sta, Qt::LeftButton, {}, QPoint(sta->width() / 2, sta->height() - 2));
        QCOMPARE(Text(view, IDC_SAMPLE_TIME_ADJUST), QStringLiteral("20"));
        QTest::mouseClick(sta, Qt::LeftButton, {}, QPoint(sta->width() / 2, 2));
        QCOMPARE(Text(view, IDC_SAMPLE_TIME_ADJUST), QStringLiteral("21"));
    }

    // Fills the document's parameters with distinct numbers, so that a value copied to the wrong
    // edit would show, then checks both states of the paired buttons.
    void copyConfigurationShowsEveryValue() {
        CKestrelFormView* view = View();
        // A reference into the document: the setters below change its own parameters, which the
        // form then picks up in CopyConfiguration.
        MirConfigParams& c = App().GetDocument()->GetConfigParams();
        c.SetMasterTune(45);
        c.SetPitchBenderRange(12);
        c.SetVelocitySensitivity(33);
        c.SetUpperLowerBalance(100);
        c.SetProgramLink(1);
        c.SetSampleTimeAdjust(50);
        c.SetInputFilterFreq(150);
        c.SetMicLine(1);
        c.SetSamplingThreshold(60);
        c.SetMultisample(1);
        c.SetOmni(1);
        c.SetChannel(16);
        c.SetThru(0);
        c.SetModEnable(1);
        // A high and a low byte are shown as one number: 1 * 256 + 2 = 258. The end gives 255 *
        // 256 + 254 = 65534 and the destination 18 * 256 + 52 = 4660.
        c.SetSourceStartHigh(1);
        c.SetSourceStartLow(2);
        c.SetSourceEndHigh(0xFF);
        c.SetSourceEndLow(0xFE);
        c.SetDestinationHigh(0x12);
        c.SetDestinationLow(0x34);
        c.SetDestinationBankSelect(0);
        c.SetScaleStart(3);
        c.SetScaleEnd(200);
        c.SetExternalComp(1);
        c.SetBaudRate(0);
        c.SetCartridgeFilterFreq(25);
        c.SetSoftwareVersion(34);
        QSignalSpy edited(view, &CKestrelFormView::controlEdited);
        view->CopyConfiguration();
        // Showing the document's values must not count as editing them.
        QCOMPARE(edited.count(), 0);
        const struct {
            int id;
            const char* text;
        } texts[] = {{IDC_MASTER_TUNE, "45"},          {IDC_PITCH_BENDER_RANGE, "12"},
                     {IDC_VELOCITY_SENSITIVITY, "33"}, {IDC_UPPER_LOWER_BALANCE, "100"},
                     {IDC_SAMPLE_TIME_ADJUST, "50"},   {IDC_INPUT_FILTER_FREQ, "150"},
                     {IDC_SAMPLING_THRESHOLD, "60"},   {IDC_CHANNEL, "16"},
                     {IDC_SOURCE_START, "258"},        {IDC_SOURCE_END, "65534"},
                     {IDC_DESTINATION, "4660"},        {IDC_SCALE_START, "3"},
                     {IDC_SCALE_END, "200"},           {IDC_CARTRIDGE_FILTER_FREQ, "25"},
                     {IDC_SOFTWARE_VERSION, "34"}};
        for (const auto& t : texts)
            QCOMPARE(Text(view, t.id), QString::fromLatin1(t.text));
        const struct {
            int id;
            bool on;
        } checks[] = {{IDC_PROGRAM_LINK, true}, {IDC_MULTISAMPLE, true},  {IDC_OMNI, true},
                      {IDC_THRU, false},        {IDC_MOD_ENABLE, true},   {IDC_EXTERNAL_COMP, true},
                      {IDC_BAUD_RATE, false},   {IDC_MIC, true},          {IDC_LINE, false},
                      {IDC_DEST_BANK_HI, true}, {IDC_DEST_BANK_LO, false}};
        for (const auto& k : checks)
            QVERIFY2(Checked(view, k.id) == k.on, qPrintable(QString::number(k.id)));

        // Destination bank non-zero shows "Lo"; Mic/Line flag clear shows "Line".
        c.SetDestinationBankSelect(7);
        c.SetMicLine(0);
        // Copies again with both flags reversed, so each pair has to clear the button that was
        // checked before as well as check the other.
        view->CopyConfiguration();
        QVERIFY(Checked(view, IDC_DEST_BANK_LO));
        QVERIFY(!Checked(view, IDC_DEST_BANK_HI));
        QVERIFY(Checked(view, IDC_LINE));
        QVERIFY(!Checked(view, IDC_MIC));
    }

    void selectionsShowTheChosenBlocksWithoutEditing() {
        CKestrelFormView* view = View();
        CKestrelDoc* doc = App().GetDocument();
        // Banks count from 0, with 1 as the upper one, while programs and wavesamples use the
        // number on their button.
        MirProgramParamBlock& upper3 = doc->GetProgramBank(1).GetProgram(3);
        upper3.SetDetune(21);
        upper3.SetMix(252);
        upper3.SetMono(1);
        upper3.SetFilterEnvelopeRv(99);
        upper3.SetAmplitudeEnvelopeA(31);
        upper3.SetInitialWavesample(6);
        // The same program in the lower bank gets another value, as does the wavesample below, so
        // the later switch to Lo has something different to show.
        doc->GetProgramBank(0).GetProgram(3).SetDetune(5);
        MirWaveSampleCtrlBlock& upper6 = doc->GetProgramBank(1).GetWaveSample(6);
        upper6.SetLoopSwitch(1);
        upper6.SetFineTune(222);
        upper6.SetWavesampleEnd(200);
        upper6.SetTopKey(60);
        doc->GetProgramBank(0).GetWaveSample(6).SetFineTune(8);

        QSignalSpy edited(view, &CKestrelFormView::controlEdited);
        QTest::mouseClick(view->GetDlgItem(IDC_SELECT_HI), Qt::LeftButton);
        QTest::mouseClick(view->GetDlgItem(IDC_PROGRAM_3), Qt::LeftButton);
        QTest::mouseClick(view->GetDlgItem(IDC_WAVESAMPLE_6), Qt::LeftButton);
        // The partners follow at once; the blocks show once the posted messages ran.
        QVERIFY(Checked(view, IDC_SELECT_HI) && !Checked(view, IDC_SELECT_LO));
        QVERIFY(Checked(view, IDC_PROGRAM_3) && !Checked(view, IDC_PROGRAM_1));
        QVERIFY(Checked(view, IDC_WAVESAMPLE_6) && !Checked(view, IDC_WAVESAMPLE_1));
        QCOMPARE(view->GetSelectedBank(), 1);
        QCOMPARE(view->GetSelectedProgram(), 3);
        QCOMPARE(view->GetSelectedWavesample(), 6);
        // Delivers the messages posted by the clicks; the edits are checked only after that.
        QCoreApplication::processEvents();
        QCOMPARE(Text(view, IDC_DETUNE), QStringLiteral("21"));
        QCOMPARE(Text(view, IDC_MIX), QStringLiteral("252"));
        QCOMPARE(Text(view, IDC_FILTER_ENV_RV), QStringLiteral("99"));
        QCOMPARE(Text(view, IDC_AMP_ENV_A), QStringLiteral("31"));
        QCOMPARE(Text(view, IDC_INITIAL_WAVESAMPLE), QStringLiteral("6"));
        QVERIFY(Checked(view, IDC_MONO));
        QVERIFY(Checked(view, IDC_LOOP_SWITCH));
        QCOMPARE(Text(view, IDC_FINE_TUNE), QStringLiteral("222"));
        QCOMPARE(Text(view, IDC_WAVESAMPLE_END), QStringLiteral("200"));
        QCOMPARE(Text(view, IDC_TOP_KEY), QStringLiteral("60"));
        // Choosing what to show is not an edit either, even though it was done with real clicks on
        // the form.
        QCOMPARE(edited.count(), 0);

        // Clicking a checked button keeps it checked; Lo shows the lower bank.
        QTest::mouseClick(view->GetDlgItem(IDC_PROGRAM_3), Qt::LeftButton);
        // Without Qt's exclusivity, a plain radio button would turn itself off when clicked again,
        // so the form has to keep it checked.
        QVERIFY(Checked(view, IDC_PROGRAM_3));
        QTest::mouseClick(view->GetDlgItem(IDC_SELECT_LO), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!Checked(view, IDC_SELECT_HI));
        QCOMPARE(Text(view, IDC_DETUNE), QStringLiteral("5"));
        QCOMPARE(Text(view, IDC_FINE_TUNE), QStringLiteral("8"));
        // The lower program's Mono was not set, so the tick left by the upper one must go. Program
        // 3 and wavesample 6 stay selected across the change of bank.
        QVERIFY(!Checked(view, IDC_MONO));
    }

    // The form starts on the lower bank with program 1 and wavesample 1, so the blocks changed
    // here are the selected ones.
    void showMessagesCopyTheSelectedBlocks() {
        CKestrelFormView* view = View();
        CKestrelDoc* doc = App().GetDocument();
        doc->GetProgramBank(0).GetProgram(1).SetResonance(160);
        doc->GetProgramBank(0).GetWaveSample(1).SetLoopEndFine(17);
        kestrel::PostMessage(view, kestrel::WM_SHOW_PROGRAM);
        // Posting only queues the message, so the old text still stands until the events are
        // processed.
        QCOMPARE(Text(view, IDC_RESONANCE), QStringLiteral("0"));
        QCoreApplication::processEvents();
        QCOMPARE(Text(view, IDC_RESONANCE), QStringLiteral("160"));
        // The program message copies the program block alone; the changed wavesample waits for its
        // own message.
        QCOMPARE(Text(view, IDC_LOOP_END_FINE), QStringLiteral("0"));
        kestrel::PostMessage(view, kestrel::WM_SHOW_WAVESAMPLE);
        QCoreApplication::processEvents();
        QCOMPARE(Text(view, IDC_LOOP_END_FINE), QStringLiteral("17"));
    }

    void radioPairsKeepTheirPartnersConsistent() {
        CKestrelFormView* view = View();
        QTest::mouseClick(view->GetDlgItem(IDC_MIC), Qt::LeftButton);
        QVERIFY(Checked(view, IDC_MIC) && !Checked(view, IDC_LINE));
        QTest::mouseClick(view->GetDlgItem(IDC_LINE), Qt::LeftButton);
        QVERIFY(!Checked(view, IDC_MIC) && Checked(view, IDC_LINE));
        // The members follow the click without a call to UpdateData: 0 for the checked button, 1
        // for its cleared partner.
        QCOMPARE(view->m_nLine, 0);
        QCOMPARE(view->m_nMic, 1);
        QTest::mouseClick(view->GetDlgItem(IDC_DEST_BANK_HI), Qt::LeftButton);
        QTest::mouseClick(view->GetDlgItem(IDC_DEST_BANK_LO), Qt::LeftButton);
        QVERIFY(Checked(view, IDC_DEST_BANK_LO) && !Checked(view, IDC_DEST_BANK_HI));
    }

    void firstInitialUpdateHappensOnce() {
        // A form that has not had its initial update yet.
        CKestrelDoc doc;
        // The document is declared first and so destroyed last, which keeps it alive for as long
        // as the view that was given its address.
        CKestrelFormView view(&doc);
        QVERIFY(!view.m_bInitialized);
        QCOMPARE(view.GetDlgItemAs<QLineEdit>(IDC_WAVESAMPLE_END)->text(), QString());
        // Ranges are set by the initial update. Before it the spin button still has an upper limit
        // of 100, afterwards Mix has its 252.
        QCOMPARE(view.GetDlgItemAs<CSpinButton>(IDC_MIX_SPIN)->GetUpper(), 100);
        view.OnInitialUpdate();
        QVERIFY(view.m_bInitialized);
        QCOMPARE(view.GetDlgItemAs<CSpinButton>(IDC_MIX_SPIN)->GetUpper(), 252);
        QCOMPARE(view.GetDlgItemAs<QLineEdit>(IDC_WAVESAMPLE_END)->text(), QStringLiteral("1"));
        QCOMPARE(view.GetDlgItemAs<QLineEdit>(IDC_FROM)->text(), QStringLiteral(" "));
        // Later initial updates change no value.
        view.m_nWavesampleEnd = 9;
        // Selects Hi, the opposite of the initial state. Had the second update set the defaults
        // again, Lo would be checked and the end value back at 1.
        view.m_nSelectHi = 0;
        view.m_nSelectLo = 1;
        view.UpdateData(false);
        view.OnInitialUpdate();
        QCOMPARE(view.GetDlgItemAs<QLineEdit>(IDC_WAVESAMPLE_END)->text(), QStringLiteral("9"));
        QVERIFY(view.GetDlgItemAs<QAbstractButton>(IDC_SELECT_HI)->isChecked());
    }

    // Busy is a state, not a count: two begins are ended by one end, and a further end does
    // nothing.
    void busyCursorLastsFromBeginToEnd() {
        CKestrelFormView* view = View();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        view->BeginBusy();
        // Qt keeps override cursors on a stack. If this second call pushed another one, the single
        // EndBusy below would leave a wait cursor behind.
        view->BeginBusy();
        QVERIFY(view->IsBusy());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        view->EndBusy();
        QVERIFY(!view->IsBusy());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        view->EndBusy();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Qt Test calls this once, after the last test function, so the application is shut down a
    // single time however many tests ran.
    void cleanupTestCase() { App().ExitInstance(); }
};

// The .moc include after this line brings in the generated code for the Q_OBJECT class, which it
// needs because the class is defined in a .cpp file and not in a header.
KESTREL_APP_TEST_MAIN(FormTest)
#include "FormTest.moc"
