// Remote editing: every value control of the form is tied to a sampler
// parameter. A user's change becomes an edit command that the session's edit
// service executes: the value is stored in the document's model and sent as
// emulated presses of the sampler's front-panel keys (the parameter key, the
// two digits of the parameter number, the value key, then up or down steps).
//
// The control table is built from the parameter table; four generic
// handlers (number, address pair, switch, radio pair) work from it.

#include "app/CKestrelFormView.h"

#include "app/CEditTracking.h"
#include "app/CKestrelDoc.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/ParameterTable.h"
#include "res/resource.h"
#include "ui/CSpinButton.h"
#include "ui/ParameterToolTips.h"

#include <QAbstractButton>

using kestrel::RemoteControl;
using kestrel::RemoteKind;

namespace {
kestrel::ParamKind FindParameterKind(int number) {
    const kestrel::ParameterInfo* p = kestrel::FindParameter(number);
    return p != nullptr ? p->kind : kestrel::ParamKind::ShownOnly;
}
} // namespace

void CKestrelFormView::BuildRemoteTable() {
    m_remote.clear();
    auto valueOf = [this](int id) { return StoredValue(id); };
    auto blockOf = [](kestrel::ParamScope scope) {
        switch (scope) {
        case kestrel::ParamScope::Program:
            return kestrel::RemoteBlock::Program;
        case kestrel::ParamScope::Wavesample:
            return kestrel::RemoteBlock::Wavesample;
        case kestrel::ParamScope::Configuration:
            break;
        }
        return kestrel::RemoteBlock::Configuration;
    };

    // One row per value control, in the parameter table's order: an address
    // is one row under its low byte, a two-way choice one row per button.
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters()) {
        RemoteControl c;
        c.id = p.control;
        c.block = blockOf(p.scope);
        c.parameter = p.number;
        c.value = valueOf(p.control);
        c.minimum = p.minimum;
        c.maximum = p.maximum;
        c.info = &p;
        switch (p.kind) {
        case kestrel::ParamKind::ShownOnly:
            continue; // Software Version has no handler
        case kestrel::ParamKind::Number:
            if (p.addressByte == kestrel::AddressByte::High)
                continue;
            if (p.addressByte == kestrel::AddressByte::Low) {
                c.kind = RemoteKind::AddressPair;
                c.highParameter = p.partner;
                c.highInfo = kestrel::FindParameter(p.partner);
            } else {
                c.kind = RemoteKind::Number;
            }
            m_remote.push_back(c);
            break;
        case kestrel::ParamKind::Switch:
            c.kind = RemoteKind::Switch;
            m_remote.push_back(c);
            break;
        case kestrel::ParamKind::TwoWay: {
            // The button of the value 1 is an up step, the other a down step.
            c.kind = RemoteKind::RadioPair;
            RemoteControl zero = c;
            c.partner = valueOf(p.zeroControl);
            c.down = false;
            c.stored = 1;
            zero.id = p.zeroControl;
            zero.value = valueOf(p.zeroControl);
            zero.partner = valueOf(p.control);
            zero.down = true;
            zero.stored = 0;
            m_remote.push_back(c);
            m_remote.push_back(zero);
            break;
        }
        }
    }
}

void CKestrelFormView::SetToolTips() {
    auto label = [this](int id) {
        auto* button = GetDlgItemAs<QAbstractButton>(id);
        return button != nullptr ? button->text().remove(QLatin1Char('&')) : QString();
    };
    std::map<int, QString> tips;
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters()) {
        if (p.addressByte == kestrel::AddressByte::High)
            continue; // the address's tooltip is its low byte's
        const QString tip = kestrel::ParameterToolTip(p, label(p.control), label(p.zeroControl));
        tips[p.control] = tip;
        if (p.zeroControl != 0)
            tips[p.zeroControl] = tip;
    }
    for (const auto& [id, tip] : tips)
        if (QWidget* w = GetDlgItem(id))
            w->setToolTip(tip);
    // A spin button's arrows belong to the edit beside them.
    for (const auto& [id, w] : m_controls)
        if (qobject_cast<CSpinButton*>(w) != nullptr) {
            const auto it = tips.find(w->property("buddyId").toInt());
            if (it != tips.end())
                w->setToolTip(it->second);
        }
}

const RemoteControl* CKestrelFormView::FindRemoteControl(int id) const {
    for (const RemoteControl& c : m_remote)
        if (c.id == id)
            return &c;
    return nullptr;
}

kestrel::EditCommand CKestrelFormView::MakeEdit(const kestrel::ParameterInfo& p,
                                               uint32_t oldValue, uint32_t newValue) const {
    // The block the edit is made in is the one selected now, whenever its
    // keys go out.
    kestrel::EditCommand command;
    command.parameter = p.number;
    command.half = GetSelectedBank();
    command.program = GetSelectedProgram();
    command.wavesample = GetSelectedWavesample();
    command.oldValue = oldValue;
    command.newValue = newValue;
    return command;
}

void CKestrelFormView::ExecuteEdit(const kestrel::EditCommand& command, bool record) {
    const bool outer = m_bApplyingEdit;
    m_bApplyingEdit = true;
    const bool done = !m_session.Edits().Execute(command);
    m_bApplyingEdit = outer;
    // A number that stays as it was is nothing to undo.
    const bool moved = command.oldValue != command.newValue ||
                       FindParameterKind(command.parameter) != kestrel::ParamKind::Number;
    if (done && record && moved && m_pEdits)
        m_pEdits->Record({command});
}

void CKestrelFormView::CopyChangedParameter(const kestrel::ChangeNotice& notice) {
    if (m_bApplyingEdit)
        return; // the form's own edit: it shows the value already
    const kestrel::ParameterInfo* p = kestrel::FindParameter(notice.parameter);
    if (p == nullptr)
        return;
    uint32_t value = 0;
    switch (p->scope) {
    case kestrel::ParamScope::Configuration:
        value = kestrel::ReadField(*p, m_pDocument->GetConfigParams());
        break;
    case kestrel::ParamScope::Program:
        value = kestrel::ReadField(
            *p, m_pDocument->GetProgramBank(notice.half).GetProgram(notice.program));
        break;
    case kestrel::ParamScope::Wavesample:
        value = kestrel::ReadField(
            *p, m_pDocument->GetProgramBank(notice.half).GetWaveSample(notice.wavesample));
        break;
    }
    const RefillWatch watch(*this, StoredValue(p->control));
    SetShownValue(*p, value);
    UpdateData(false);
}

// Reads all controls into the form's values. False when the form was filled
// from the sampler while the read was under way, over the edited value: a
// text that is no number puts up a message box, and a reply can be handled in
// its loop. The form and the sampler then agree again on that value.
bool CKestrelFormView::ReadForEdit(const RemoteControl& c) {
    const RemoteControl* const outerControl = m_pEditedControl;
    const bool outerRefilled = m_bEditedValueRefilled;
    m_pEditedControl = &c;
    m_bEditedValueRefilled = false;
    UpdateData(true);
    const bool refilled = m_bEditedValueRefilled;
    m_pEditedControl = outerControl;
    m_bEditedValueRefilled = outerRefilled;
    return !refilled;
}

// Runs on every change of an edit's text by the user: typing, pasting, the
// spin arrows. The form's own writes block the edits' signals.
void CKestrelFormView::OnEditChange(int id) {
    emit controlEdited(id);
    const RemoteControl* c = FindRemoteControl(id);
    if (c == nullptr || !m_bInitialized)
        return;

    if (c->kind == RemoteKind::Number) {
        const uint8_t oldValue = static_cast<uint8_t>(*c->value & 0xFF);
        // A text that is no number is reported and leaves the value as it was.
        if (!ReadForEdit(*c))
            return;
        // The range is checked on the whole signed value: 300 in a 0-99 field
        // becomes 99, -5 becomes 0.
        if (*c->value < c->minimum) {
            *c->value = c->minimum;
            UpdateData(false);
        } else if (*c->value > c->maximum) {
            *c->value = c->maximum;
            UpdateData(false);
        }
        const uint8_t newValue = static_cast<uint8_t>(*c->value & 0xFF);
        if (id == IDC_SAMPLE_TIME_ADJUST) {
            // The wave table plays at the rate the value stands for (set
            // before the edit's notice goes out); the Sample Rate box shows
            // the old one until the next transfer.
            m_pDocument->GetWaveTable().SetSampleRate(
                static_cast<int32_t>(kestrel::SampleTimeToRate(newValue)));
        }
        ExecuteEdit(MakeEdit(*c->info, oldValue, newValue));
        return;
    }

    if (c->kind == RemoteKind::AddressPair) {
        const uint8_t oldLow = static_cast<uint8_t>(*c->value & 0xFF);
        const uint8_t oldHigh = static_cast<uint8_t>((*c->value >> 8) & 0xFF);
        if (!ReadForEdit(*c))
            return;
        // Each byte is checked against its own range; bits above the 16th are
        // ignored and the form's value is not rewritten.
        auto clamp = [c](int byte) {
            return static_cast<uint8_t>(
                byte < c->minimum ? c->minimum : (byte > c->maximum ? c->maximum : byte));
        };
        const uint8_t newLow = clamp(*c->value & 0xFF);
        const kestrel::EditCommand low = MakeEdit(*c->info, oldLow, newLow);
        ExecuteEdit(low, false);
        const uint8_t newHigh = clamp((*c->value >> 8) & 0xFF);
        const kestrel::EditCommand high = MakeEdit(*c->highInfo, oldHigh, newHigh);
        ExecuteEdit(high, false);
        // Both bytes are one change of the field.
        if (m_pEdits)
            m_pEdits->Record({low, high});
    }
}

void CKestrelFormView::OnSwitchClicked(int id) {
    emit controlEdited(id);
    const RemoteControl* c = FindRemoteControl(id);
    if (c == nullptr || !m_bInitialized)
        return;
    UpdateData(true);
    auto* box = GetDlgItemAs<QAbstractButton>(id);
    const bool on = box != nullptr && box->isChecked();
    ExecuteEdit(MakeEdit(*c->info, on ? 0 : 1, on ? 1 : 0));
}

void CKestrelFormView::OnRadioPairClicked(int id) {
    emit controlEdited(id);
    const RemoteControl* c = FindRemoteControl(id);
    if (c == nullptr)
        return;
    // Every radio button is a group of its own: the form keeps the pair
    // consistent itself.
    *c->value = 0;
    *c->partner = 1;
    UpdateData(false);
    if (!m_bInitialized)
        return;
    // The value the model held before (two-way choices are configuration
    // parameters); the click steps towards the button's value even when it
    // held that already.
    const uint32_t before = kestrel::ReadField(*c->info, m_pDocument->GetConfigParams());
    ExecuteEdit(MakeEdit(*c->info, before, c->stored));
}
