// The parameter table walked row by row: for every parameter the form has
// its control (of the right kind, labelled for it, with the table's range on
// its spin button, edited as that parameter), the form shows what the
// model's field holds, a reply carrying the sampler's value decodes into that
// field, and the virtual Mirage's keys move the value within the same range.

#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "emulator/MirageModel.h"
#include "emulator/MirageState.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/ParameterTable.h"
#include "mirage/SysExRequest.h"
#include "ui/CSpinButton.h"
#include "ui/DialogUnits.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace kestrel::test;
using kestrel::AddressByte;
using kestrel::ParameterInfo;
using kestrel::ParamKind;
using kestrel::ParamScope;

namespace {

// The value as the reply carries it, for a model value.
uint8_t Encode(const ParameterInfo& p, uint32_t value) {
    return static_cast<uint8_t>(p.coding == kestrel::ValueCoding::PlusOne ? value - 1 : value);
}

// The sampler model's raw value of a parameter, in the block its panel selects.
uint8_t& RawValue(kestrel::MirageModel& m, const ParameterInfo& p) {
    kestrel::MirageState& s = m.State();
    const auto index = static_cast<size_t>(p.valueIndex);
    kestrel::MirageHalf& half = s.halves[static_cast<size_t>(m.Panel().half)];
    switch (p.scope) {
    case ParamScope::Program:
        return half.programs[static_cast<size_t>(m.Panel().program)][index];
    case ParamScope::Wavesample:
        return half.wavesamples[static_cast<size_t>(m.Panel().wavesample)][index];
    case ParamScope::Configuration:
        break;
    }
    return s.config[index];
}

// The parameter key, its two digits and the value key, then steps.
void Press(kestrel::MirageModel& m, const ParameterInfo& p, uint8_t step, int count) {
    m.PressKey(MirageKey::Param);
    m.PressKey(static_cast<uint8_t>(p.number / 10));
    m.PressKey(static_cast<uint8_t>(p.number % 10));
    m.PressKey(MirageKey::Value);
    for (int i = 0; i < count; ++i)
        m.PressKey(step);
}

// The form names the parameter: its number in the control's label or in the
// title of the group around it, or its name made of the label and that
// title (the wavesample values: "Coarse" in "Tune" is Coarse Tune), or, for
// an address byte, its name begins with the address's label.
bool Labelled(QWidget* control, const ParameterInfo& p) {
    const QLabel* label = LabelOf(control);
    auto* button = qobject_cast<QAbstractButton*>(control);
    // As shown: without the mnemonics' ampersands.
    const QString text =
        kestrel::DisplayedText(label ? label->text() : button ? button->text() : QString());
    const QStringList groups = GroupsOf(control);
    const QString group = groups.isEmpty() ? QString() : kestrel::DisplayedText(groups.first());
    const QString number = QString::number(p.number);
    const QRegularExpression numbered(QStringLiteral("[(, ]%1[,)]").arg(number));
    if (text.contains(numbered) || group.contains(numbered))
        return true;
    const QString name = QString::fromLatin1(p.name);
    if (name == text || name == group + ' ' + text || name == text + ' ' + group)
        return true;
    return p.addressByte != AddressByte::None && name.startsWith(text + ' ');
}

// What the form shows for a parameter's control.
QString Shown(CKestrelFormView* view, int id) {
    QWidget* w = view->GetDlgItem(id);
    if (auto* box = qobject_cast<QAbstractButton*>(w))
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return Text(view, id);
}

} // namespace

class ParameterAgreementTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }

    void formModelAndSamplerAgreeOnEveryParameter() {
        CKestrelFormView* view = View();
        CKestrelDoc* doc = view->GetDocument();
        QCOMPARE(kestrel::MirageParameters().size(), size_t(70));
        for (const ParameterInfo& p : kestrel::MirageParameters()) {
            const QByteArray what = QByteArray::number(p.number) + " " + p.name;

            // ---- The form: the control, its label, its range, its edit.
            QWidget* control = view->GetDlgItem(p.control);
            QVERIFY2(control != nullptr, what);
            QVERIFY2(Labelled(control, p), what);
            switch (p.kind) {
            case ParamKind::Number:
            case ParamKind::ShownOnly:
                QVERIFY2(qobject_cast<QLineEdit*>(control) != nullptr, what);
                break;
            case ParamKind::Switch:
                QVERIFY2(qobject_cast<QCheckBox*>(control) != nullptr, what);
                break;
            case ParamKind::TwoWay:
                QVERIFY2(qobject_cast<QRadioButton*>(control) != nullptr, what);
                QVERIFY2(qobject_cast<QRadioButton*>(view->GetDlgItem(p.zeroControl)) != nullptr,
                         what);
                QVERIFY2(Labelled(view->GetDlgItem(p.zeroControl), p), what);
                break;
            }
            for (const auto& [id, w] : view->GetControls())
                if (auto* spin = qobject_cast<CSpinButton*>(w))
                    if (w->property("buddyId").toInt() == p.control) {
                        QVERIFY2(p.addressByte == AddressByte::None, what);
                        QVERIFY2(spin->GetLower() == p.minimum, what);
                        QVERIFY2(spin->GetUpper() == p.maximum, what);
                    }
            const kestrel::RemoteControl* edit = view->FindRemoteControl(p.control);
            if (p.kind == ParamKind::ShownOnly) {
                QVERIFY2(edit == nullptr, what);
            } else {
                QVERIFY2(edit != nullptr, what);
                QVERIFY2((p.addressByte == AddressByte::High ? edit->highParameter
                                                             : edit->parameter) == p.number,
                         what);
            }

            // ---- The model and the form: the field's value is what the form shows.
            const uint32_t value = p.kind == ParamKind::Number ? p.maximum : 1;
            QString expected = QString::number(value);
            if (p.addressByte == AddressByte::High)
                expected = QString::number(value * 256);
            if (p.kind == ParamKind::Switch)
                expected = QStringLiteral("checked");
            if (p.kind == ParamKind::TwoWay)
                expected = QStringLiteral("checked");
            MirConfigParams& config = doc->GetConfigParams();
            MirProgramDump& lower = doc->GetProgramBank(0);
            config = MirConfigParams();
            lower = MirProgramDump();
            switch (p.scope) {
            case ParamScope::Configuration:
                kestrel::WriteField(p, config, value);
                QVERIFY2(kestrel::ReadField(p, config) == value, what);
                view->CopyConfiguration();
                break;
            case ParamScope::Program:
                kestrel::WriteField(p, lower.GetProgram(1), value);
                QVERIFY2(kestrel::ReadField(p, lower.GetProgram(1)) == value, what);
                view->CopyProgram();
                break;
            case ParamScope::Wavesample:
                kestrel::WriteField(p, lower.GetWaveSample(1), value);
                QVERIFY2(kestrel::ReadField(p, lower.GetWaveSample(1)) == value, what);
                view->CopyWavesample();
                break;
            }
            QVERIFY2(Shown(view, p.control) == expected,
                     what + ": shows " + Shown(view, p.control).toUtf8());
            if (p.kind == ParamKind::TwoWay)
                QVERIFY2(Shown(view, p.zeroControl) == QStringLiteral("unchecked"), what);

            // ---- The sampler: its reply decodes into the field, its keys
            // stay within the table's range.
            kestrel::MirageModel sampler;
            RawValue(sampler, p) = Encode(p, value);
            uint32_t decoded = 0;
            if (p.scope == ParamScope::Configuration) {
                const std::vector<uint8_t> reply = sampler.ConfigurationReply();
                MirConfigParams fetched;
                fetched.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
                decoded = kestrel::ReadField(p, fetched);
            } else {
                const std::vector<uint8_t> reply = sampler.ProgramDumpReply(kestrel::LowerHalf);
                MirProgramDump fetched;
                fetched.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
                decoded = p.scope == ParamScope::Program
                              ? kestrel::ReadField(p, fetched.GetProgram(1))
                              : kestrel::ReadField(p, fetched.GetWaveSample(1));
            }
            QVERIFY2(decoded == value, what + ": decodes as " + QByteArray::number(decoded));
            if (p.kind == ParamKind::ShownOnly)
                continue;
            Press(sampler, p, MirageKey::Up, 300);
            QVERIFY2(RawValue(sampler, p) == Encode(p, p.maximum), what);
            Press(sampler, p, MirageKey::Down, 300);
            QVERIFY2(RawValue(sampler, p) == Encode(p, p.minimum), what);
        }
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(ParameterAgreementTest)
#include "ParameterAgreementTest.moc"
