// Remote editing: every value control of the form is tied to a sampler
// parameter. A user's change is stored in the document's model and sent as
// emulated presses of the sampler's front-panel keys: the parameter key, the
// two digits of the parameter number, the value key, then up or down steps.
//
// One table holds every control; four generic handlers (number, address
// pair, switch, radio pair) work from it.

#include "app/CKestrelFormView.h"

#include "app/CKestrelDoc.h"
#include "midi/SysExSender.h"
#include "mirage/KeySequences.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "res/resource.h"

#include <QAbstractButton>

using kestrel::RemoteControl;
using kestrel::RemoteKind;

void CKestrelFormView::BuildRemoteTable() {
    using C = MirConfigParams;
    using P = MirProgramParamBlock;
    using W = MirWaveSampleCtrlBlock;
    m_remote.clear();

    MirConfigParams& config = m_pDocument->GetConfigParams();
    kestrel::RemoteBlock block = kestrel::RemoteBlock::Configuration;
    auto number = [this, &block](int id, int parameter, int* value, int minimum, int maximum,
                                 std::function<void(uint8_t)> store) {
        RemoteControl c;
        c.id = id;
        c.kind = RemoteKind::Number;
        c.block = block;
        c.parameter = parameter;
        c.value = value;
        c.minimum = minimum;
        c.maximum = maximum;
        c.store = std::move(store);
        m_remote.push_back(std::move(c));
    };
    // The block the edit lands in is the one selected when the edit happens.
    auto program = [this](void (P::*set)(uint8_t)) {
        return [this, set](uint8_t v) { (SelectedProgramBlock().*set)(v); };
    };
    auto wavesample = [this](void (W::*set)(uint8_t)) {
        return [this, set](uint8_t v) { (SelectedWavesampleBlock().*set)(v); };
    };
    auto cfg = [&config](void (C::*set)(uint8_t)) {
        return [&config, set](uint8_t v) { (config.*set)(v); };
    };

    // Configuration numbers.
    number(IDC_MASTER_TUNE, 21, &m_nMasterTune, C::GetMasterTuneMin(), C::GetMasterTuneMax(),
           cfg(&C::SetMasterTune));
    number(IDC_PITCH_BENDER_RANGE, 22, &m_nPitchBenderRange, C::GetPitchBenderRangeMin(),
           C::GetPitchBenderRangeMax(), cfg(&C::SetPitchBenderRange));
    number(IDC_VELOCITY_SENSITIVITY, 23, &m_nVelocitySensitivity, C::GetVelocitySensitivityMin(),
           C::GetVelocitySensitivityMax(), cfg(&C::SetVelocitySensitivity));
    number(IDC_UPPER_LOWER_BALANCE, 24, &m_nUpperLowerBalance, C::GetUpperLowerBalanceMin(),
           C::GetUpperLowerBalanceMax(), cfg(&C::SetUpperLowerBalance));
    number(IDC_SAMPLE_TIME_ADJUST, 73, &m_nSampleTimeAdjust, C::GetSampleTimeAdjustMin(),
           C::GetSampleTimeAdjustMax(), cfg(&C::SetSampleTimeAdjust));
    number(IDC_INPUT_FILTER_FREQ, 74, &m_nInputFilterFreq, C::GetInputFilterFreqMin(),
           C::GetInputFilterFreqMax(), cfg(&C::SetInputFilterFreq));
    number(IDC_SAMPLING_THRESHOLD, 76, &m_nSamplingThreshold, C::GetSamplingThresholdMin(),
           C::GetSamplingThresholdMax(), cfg(&C::SetSamplingThreshold));
    number(IDC_CHANNEL, 82, &m_nChannel, C::GetChannelMin(), C::GetChannelMax(),
           cfg(&C::SetChannel));
    number(IDC_CARTRIDGE_FILTER_FREQ, 93, &m_nCartridgeFilterFreq, C::GetCartridgeFilterFreqMin(),
           C::GetCartridgeFilterFreqMax(), cfg(&C::SetCartridgeFilterFreq));
    number(IDC_SCALE_START, 95, &m_nScaleStart, C::GetScaleStartMin(), C::GetScaleStartMax(),
           cfg(&C::SetScaleStart));
    number(IDC_SCALE_END, 96, &m_nScaleEnd, C::GetScaleEndMin(), C::GetScaleEndMax(),
           cfg(&C::SetScaleEnd));

    // Program numbers.
    block = kestrel::RemoteBlock::Program;
    number(IDC_INITIAL_WAVESAMPLE, 27, &m_nInitialWavesample, P::GetInitialWavesampleMin(),
           P::GetInitialWavesampleMax(), program(&P::SetInitialWavesample));
    number(IDC_LFO_FREQUENCY, 31, &m_nLfoFrequency, P::GetLfoFrequencyMin(),
           P::GetLfoFrequencyMax(), program(&P::SetLfoFrequency));
    number(IDC_LFO_DEPTH, 32, &m_nLfoDepth, P::GetLfoDepthMin(), P::GetLfoDepthMax(),
           program(&P::SetLfoDepth));
    number(IDC_DETUNE, 33, &m_nDetune, P::GetDetuneMin(), P::GetDetuneMax(),
           program(&P::SetDetune));
    number(IDC_MIX, 34, &m_nMix, P::GetMixMin(), P::GetMixMax(), program(&P::SetMix));
    number(IDC_MIX_VEL_SENS, 35, &m_nMixVelSens, P::GetMixVelocitySensitivityMin(),
           P::GetMixVelocitySensitivityMax(), program(&P::SetMixVelocitySensitivity));
    number(IDC_CUTOFF_FREQ, 36, &m_nCutoffFreq, P::GetCutoffFrequencyMin(),
           P::GetCutoffFrequencyMax(), program(&P::SetCutoffFrequency));
    number(IDC_RESONANCE, 37, &m_nResonance, P::GetResonanceMin(), P::GetResonanceMax(),
           program(&P::SetResonance));
    number(IDC_KYBD_TRACKING, 38, &m_nKybdTracking, P::GetKeyboardTrackingMin(),
           P::GetKeyboardTrackingMax(), program(&P::SetKeyboardTracking));
    // The envelopes: A, P, D, S, R, Av, Pv, Dk, Sv, Rv, parameters 40-49 and 50-59.
    struct Envelope {
        int id;
        int min, max;
        void (P::*set)(uint8_t);
    };
    const Envelope filter[10] = {
        {IDC_FILTER_ENV_A, P::GetFilterEnvelopeAMin(), P::GetFilterEnvelopeAMax(),
         &P::SetFilterEnvelopeA},
        {IDC_FILTER_ENV_P, P::GetFilterEnvelopePMin(), P::GetFilterEnvelopePMax(),
         &P::SetFilterEnvelopeP},
        {IDC_FILTER_ENV_D, P::GetFilterEnvelopeDMin(), P::GetFilterEnvelopeDMax(),
         &P::SetFilterEnvelopeD},
        {IDC_FILTER_ENV_S, P::GetFilterEnvelopeSMin(), P::GetFilterEnvelopeSMax(),
         &P::SetFilterEnvelopeS},
        {IDC_FILTER_ENV_R, P::GetFilterEnvelopeRMin(), P::GetFilterEnvelopeRMax(),
         &P::SetFilterEnvelopeR},
        {IDC_FILTER_ENV_AV, P::GetFilterEnvelopeAvMin(), P::GetFilterEnvelopeAvMax(),
         &P::SetFilterEnvelopeAv},
        {IDC_FILTER_ENV_PV, P::GetFilterEnvelopePvMin(), P::GetFilterEnvelopePvMax(),
         &P::SetFilterEnvelopePv},
        {IDC_FILTER_ENV_DK, P::GetFilterEnvelopeDkMin(), P::GetFilterEnvelopeDkMax(),
         &P::SetFilterEnvelopeDk},
        {IDC_FILTER_ENV_SV, P::GetFilterEnvelopeSvMin(), P::GetFilterEnvelopeSvMax(),
         &P::SetFilterEnvelopeSv},
        {IDC_FILTER_ENV_RV, P::GetFilterEnvelopeRvMin(), P::GetFilterEnvelopeRvMax(),
         &P::SetFilterEnvelopeRv},
    };
    const Envelope amplitude[10] = {
        {IDC_AMP_ENV_A, P::GetAmplitudeEnvelopeAMin(), P::GetAmplitudeEnvelopeAMax(),
         &P::SetAmplitudeEnvelopeA},
        {IDC_AMP_ENV_P, P::GetAmplitudeEnvelopePMin(), P::GetAmplitudeEnvelopePMax(),
         &P::SetAmplitudeEnvelopeP},
        {IDC_AMP_ENV_D, P::GetAmplitudeEnvelopeDMin(), P::GetAmplitudeEnvelopeDMax(),
         &P::SetAmplitudeEnvelopeD},
        {IDC_AMP_ENV_S, P::GetAmplitudeEnvelopeSMin(), P::GetAmplitudeEnvelopeSMax(),
         &P::SetAmplitudeEnvelopeS},
        {IDC_AMP_ENV_R, P::GetAmplitudeEnvelopeRMin(), P::GetAmplitudeEnvelopeRMax(),
         &P::SetAmplitudeEnvelopeR},
        {IDC_AMP_ENV_AV, P::GetAmplitudeEnvelopeAvMin(), P::GetAmplitudeEnvelopeAvMax(),
         &P::SetAmplitudeEnvelopeAv},
        {IDC_AMP_ENV_PV, P::GetAmplitudeEnvelopePvMin(), P::GetAmplitudeEnvelopePvMax(),
         &P::SetAmplitudeEnvelopePv},
        {IDC_AMP_ENV_DK, P::GetAmplitudeEnvelopeDkMin(), P::GetAmplitudeEnvelopeDkMax(),
         &P::SetAmplitudeEnvelopeDk},
        {IDC_AMP_ENV_SV, P::GetAmplitudeEnvelopeSvMin(), P::GetAmplitudeEnvelopeSvMax(),
         &P::SetAmplitudeEnvelopeSv},
        {IDC_AMP_ENV_RV, P::GetAmplitudeEnvelopeRvMin(), P::GetAmplitudeEnvelopeRvMax(),
         &P::SetAmplitudeEnvelopeRv},
    };
    for (int i = 0; i < 10; ++i) {
        number(filter[i].id, 40 + i, &m_nFilterEnvelope[i], filter[i].min, filter[i].max,
               program(filter[i].set));
        number(amplitude[i].id, 50 + i, &m_nAmplitudeEnvelope[i], amplitude[i].min,
               amplitude[i].max, program(amplitude[i].set));
    }

    // Wavesample numbers.
    block = kestrel::RemoteBlock::Wavesample;
    number(IDC_WAVESAMPLE_START, 60, &m_nWavesampleStart, W::GetWavesampleStartMin(),
           W::GetWavesampleStartMax(), wavesample(&W::SetWavesampleStart));
    number(IDC_WAVESAMPLE_END, 61, &m_nWavesampleEnd, W::GetWavesampleEndMin(),
           W::GetWavesampleEndMax(), wavesample(&W::SetWavesampleEnd));
    number(IDC_LOOP_START, 62, &m_nLoopStart, W::GetLoopStartMin(), W::GetLoopStartMax(),
           wavesample(&W::SetLoopStart));
    number(IDC_LOOP_END, 63, &m_nLoopEnd, W::GetLoopEndMin(), W::GetLoopEndMax(),
           wavesample(&W::SetLoopEnd));
    number(IDC_LOOP_END_FINE, 64, &m_nLoopEndFine, W::GetLoopEndFineMin(), W::GetLoopEndFineMax(),
           wavesample(&W::SetLoopEndFine));
    number(IDC_COARSE_TUNE, 67, &m_nCoarseTune, W::GetCoarseTuneMin(), W::GetCoarseTuneMax(),
           wavesample(&W::SetCoarseTune));
    number(IDC_FINE_TUNE, 68, &m_nFineTune, W::GetFineTuneMin(), W::GetFineTuneMax(),
           wavesample(&W::SetFineTune));
    number(IDC_RELATIVE_AMPLITUDE, 69, &m_nRelativeAmplitude, W::GetRelativeAmplitudeMin(),
           W::GetRelativeAmplitudeMax(), wavesample(&W::SetRelativeAmplitude));
    number(IDC_FILTER_FREQ_RELATIVE, 70, &m_nFilterFreqRelative, W::GetFilterRelativeMin(),
           W::GetFilterRelativeMax(), wavesample(&W::SetFilterRelative));
    number(IDC_FILTER_FREQ_MAXIMUM, 71, &m_nFilterFreqMaximum, W::GetFilterMaximumMin(),
           W::GetFilterMaximumMax(), wavesample(&W::SetFilterMaximum));
    number(IDC_TOP_KEY, 72, &m_nTopKey, W::GetTopKeyMin(), W::GetTopKeyMax(),
           wavesample(&W::SetTopKey));

    // Address pairs: the low byte's parameter first, then the high byte's.
    auto pair = [this](int id, int low, int high, int* value, std::function<void(uint8_t)> storeLow,
                       std::function<void(uint8_t)> storeHigh) {
        RemoteControl c;
        c.id = id;
        c.kind = RemoteKind::AddressPair;
        c.parameter = low;
        c.highParameter = high;
        c.value = value;
        // Both bytes have the same range in the model.
        c.minimum = C::GetSourceStartLowMin();
        c.maximum = C::GetSourceStartLowMax();
        c.store = std::move(storeLow);
        c.storeHigh = std::move(storeHigh);
        m_remote.push_back(std::move(c));
    };
    pair(IDC_SOURCE_START, 86, 85, &m_nSourceStart, cfg(&C::SetSourceStartLow),
         cfg(&C::SetSourceStartHigh));
    pair(IDC_SOURCE_END, 88, 87, &m_nSourceEnd, cfg(&C::SetSourceEndLow),
         cfg(&C::SetSourceEndHigh));
    pair(IDC_DESTINATION, 90, 89, &m_nDestination, cfg(&C::SetDestinationLow),
         cfg(&C::SetDestinationHigh));

    // Switches: each stores its new state, so a redisplay shows what was sent.
    auto flag = [this, &block](int id, int parameter, std::function<void(uint8_t)> store) {
        RemoteControl c;
        c.id = id;
        c.kind = RemoteKind::Switch;
        c.block = block;
        c.parameter = parameter;
        c.minimum = 0;
        c.maximum = 1;
        c.store = std::move(store);
        m_remote.push_back(std::move(c));
    };
    auto cfgFlag = [&config](void (C::*set)(uint32_t)) {
        return [&config, set](uint8_t v) { (config.*set)(v); };
    };
    block = kestrel::RemoteBlock::Configuration;
    flag(IDC_OMNI, 81, cfgFlag(&C::SetOmni));
    flag(IDC_THRU, 83, cfgFlag(&C::SetThru));
    flag(IDC_MOD_ENABLE, 84, cfgFlag(&C::SetModEnable));
    flag(IDC_MULTISAMPLE, 77, cfgFlag(&C::SetMultisample));
    flag(IDC_PROGRAM_LINK, 25, cfgFlag(&C::SetProgramLink));
    flag(IDC_EXTERNAL_COMP, 91, cfgFlag(&C::SetExternalComp));
    flag(IDC_BAUD_RATE, 92, cfgFlag(&C::SetBaudRate));
    block = kestrel::RemoteBlock::Program;
    flag(IDC_MIX_SWITCH, 28, [this](uint8_t v) { SelectedProgramBlock().SetMixSwitch(v); });
    flag(IDC_MONO, 29, [this](uint8_t v) { SelectedProgramBlock().SetMono(v); });
    block = kestrel::RemoteBlock::Wavesample;
    flag(IDC_LOOP_SWITCH, 65, [this](uint8_t v) { SelectedWavesampleBlock().SetLoopSwitch(v); });

    // Radio pairs: Mic is an up step and 1, Line a down step and 0; under
    // Destination Bank Select "Lo" (shown for a non-zero value) is an up step
    // and 1, "Hi" a down step and 0.
    auto radio = [this](int id, int parameter, bool down, int* self, int* partner,
                        std::function<void(uint8_t)> store) {
        RemoteControl c;
        c.id = id;
        c.kind = RemoteKind::RadioPair;
        c.parameter = parameter;
        c.value = self;
        c.partner = partner;
        c.down = down;
        c.stored = down ? 0 : 1;
        c.minimum = 0;
        c.maximum = 1;
        c.store = std::move(store);
        m_remote.push_back(std::move(c));
    };
    auto micLine = [&config](uint8_t v) { config.SetMicLine(v); };
    auto bank = [&config](uint8_t v) { config.SetDestinationBankSelect(v); };
    radio(IDC_MIC, 75, false, &m_nMic, &m_nLine, micLine);
    radio(IDC_LINE, 75, true, &m_nLine, &m_nMic, micLine);
    radio(IDC_DEST_BANK_LO, 94, false, &m_nDestBankLo, &m_nDestBankHi, bank);
    radio(IDC_DEST_BANK_HI, 94, true, &m_nDestBankHi, &m_nDestBankLo, bank);
}

const RemoteControl* CKestrelFormView::FindRemoteControl(int id) const {
    for (const RemoteControl& c : m_remote)
        if (c.id == id)
            return &c;
    return nullptr;
}

MirProgramParamBlock& CKestrelFormView::SelectedProgramBlock() {
    return m_pDocument->GetProgramBank(GetSelectedBank()).GetProgram(GetSelectedProgram());
}

MirWaveSampleCtrlBlock& CKestrelFormView::SelectedWavesampleBlock() {
    return m_pDocument->GetProgramBank(GetSelectedBank()).GetWaveSample(GetSelectedWavesample());
}

void CKestrelFormView::SendRequests(const std::vector<SysExRequest>& requests) {
    for (const SysExRequest& request : requests)
        m_sender.Send(&request, 0, nullptr);
}

void CKestrelFormView::SendParameterChange(uint8_t oldValue, uint8_t newValue, int parameter) {
    SendRequests(kestrel::SendParameterChange(oldValue, newValue,
                                              static_cast<uint8_t>(parameter / 10),
                                              static_cast<uint8_t>(parameter % 10)));
}

void CKestrelFormView::SendSwitchChange(bool down, int parameter) {
    SendRequests(kestrel::SendSwitchChange(down, static_cast<uint8_t>(parameter / 10),
                                           static_cast<uint8_t>(parameter % 10)));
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
        c->store(newValue);
        if (id == IDC_SAMPLE_TIME_ADJUST) {
            // The wave table plays at the rate the value stands for; the
            // Sample Rate box shows the old one until the next transfer.
            m_pDocument->GetWaveTable().SetSampleRate(
                static_cast<int32_t>(kestrel::SampleTimeToRate(newValue)));
        }
        SendParameterChange(oldValue, newValue, c->parameter);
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
        c->store(newLow);
        SendParameterChange(oldLow, newLow, c->parameter);
        const uint8_t newHigh = clamp((*c->value >> 8) & 0xFF);
        c->storeHigh(newHigh);
        SendParameterChange(oldHigh, newHigh, c->highParameter);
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
    SendSwitchChange(!on, c->parameter);
    c->store(on ? 1 : 0);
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
    SendSwitchChange(c->down, c->parameter);
    c->store(c->stored);
}
