#include "mirage/ParameterTable.h"

#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "res/FormControls.h"

#include <algorithm>
#include <utility>

namespace kestrel {
namespace {

using C = MirConfigParams;
using P = MirProgramParamBlock;
using W = MirWaveSampleCtrlBlock;

// One overload per block class, so that a field's lambdas land in the pair
// of their block.
ModelField MakeField(uint32_t (*read)(const C&), void (*write)(C&, uint32_t)) {
    ModelField f;
    f.readConfig = read;
    f.writeConfig = write;
    return f;
}
ModelField MakeField(uint32_t (*read)(const P&), void (*write)(P&, uint32_t)) {
    ModelField f;
    f.readProgram = read;
    f.writeProgram = write;
    return f;
}
ModelField MakeField(uint32_t (*read)(const W&), void (*write)(W&, uint32_t)) {
    ModelField f;
    f.readWavesample = read;
    f.writeWavesample = write;
    return f;
}

// The Get<Field> and Set<Field> accessors of a model class.
#define KESTREL_FIELD(Class, Field)                                                            \
    MakeField([](const Class& b) -> uint32_t { return b.Get##Field(); },                       \
              [](Class& b, uint32_t v) {                                                       \
                  b.Set##Field(static_cast<decltype(std::declval<const Class&>().Get##Field())>( \
                      v));                                                                     \
              })

struct Row {
    int number;
    ParamScope scope;
    int index;
    ParamKind kind;
    uint8_t minimum;
    uint8_t maximum;
    const char* name;
    const char* meaning;
    ValueCoding coding;
    ModelField field;
    int control;
    int zeroControl = 0;
    AddressByte addressByte = AddressByte::None;
    int partner = 0;

    ParameterInfo Info() const {
        return {number, scope,  index, kind,    minimum,     maximum,     name,
                meaning, coding, field, control, zeroControl, addressByte, partner};
    }
};

// A number edited within the model class's range (Get<Field>Min/Max).
#define KESTREL_NUMBER(num, Scope, index, Class, Field, label, control, meaning)              \
    Row {                                                                                      \
        num, ParamScope::Scope, index, ParamKind::Number, Class::Get##Field##Min(),            \
            Class::Get##Field##Max(), label, meaning, ValueCoding::Raw,                        \
            KESTREL_FIELD(Class, Field), control                                               \
    }
// An on/off switch: a check box, one up step for on and one down step for off.
#define KESTREL_SWITCH(num, Scope, index, Class, Field, label, control, meaning)              \
    Row {                                                                                      \
        num, ParamScope::Scope, index, ParamKind::Switch, 0, 1, label, meaning,                \
            ValueCoding::Flag, KESTREL_FIELD(Class, Field), control                            \
    }

// One byte of a 16-bit address, shown with its partner as one number.
Row Address(Row row, AddressByte byte, int partner) {
    row.addressByte = byte;
    row.partner = partner;
    return row;
}

// The envelopes' five times and levels and their five velocity and key
// scalings, the same for the filter and the amplifier.
#define KESTREL_ATTACK "Attack: how long the envelope takes to rise to its peak."
#define KESTREL_PEAK "Peak: the level the envelope reaches at the end of the attack."
#define KESTREL_DECAY "Decay: how long the envelope takes to fall from the peak to the sustain level."
#define KESTREL_SUSTAIN "Sustain: the level the envelope holds while the key stays down."
#define KESTREL_RELEASE "Release: how long the envelope takes to die away once the key is let go."
#define KESTREL_AV "Attack velocity: how much playing harder shortens the attack."
#define KESTREL_PV "Peak velocity: how much playing harder raises the peak."
#define KESTREL_DK "Decay key scaling: how much higher keys shorten the decay."
#define KESTREL_SV "Sustain velocity: how much playing harder raises the sustain level."
#define KESTREL_RV "Release velocity: how much letting the key go faster shortens the release."
#define KESTREL_FILTER_ENV " The filter envelope moves the filter's cutoff over the note."
#define KESTREL_AMP_ENV " The amplitude envelope shapes the loudness over the note."

std::vector<ParameterInfo> Build() {
    const Row rows[] = {
        KESTREL_NUMBER(21, Configuration, 1, C, MasterTune, "Master Tune", IDC_MASTER_TUNE,
                       "Tunes the whole sampler up or down in fine steps, to match other "
                       "instruments."),
        KESTREL_NUMBER(22, Configuration, 2, C, PitchBenderRange, "Pitch Bender Range",
                       IDC_PITCH_BENDER_RANGE,
                       "How far the pitch-bend wheel bends the pitch: higher values bend "
                       "further, 0 not at all."),
        KESTREL_NUMBER(23, Configuration, 3, C, VelocitySensitivity, "Velocity Sensitivity",
                       IDC_VELOCITY_SENSITIVITY,
                       "How much the strength of playing (key velocity) changes the sound: "
                       "0 plays every note alike."),
        KESTREL_NUMBER(24, Configuration, 4, C, UpperLowerBalance, "Upper/Lower Balance",
                       IDC_UPPER_LOWER_BALANCE,
                       "The volume of the upper half of the keyboard against the lower half."),
        KESTREL_SWITCH(25, Configuration, 5, C, ProgramLink, "Program Link", IDC_PROGRAM_LINK,
                       "When on, the programs of the two halves are selected together."),
        KESTREL_NUMBER(27, Program, 10, P, InitialWavesample, "Initial Wavesample",
                       IDC_INITIAL_WAVESAMPLE,
                       "The wavesample of the half that the program starts with (0 is the "
                       "first)."),
        KESTREL_SWITCH(28, Program, 11, P, MixSwitch, "Mix Switch", IDC_MIX_SWITCH,
                       "When on, each voice mixes two wavesamples, in the proportion that Mix "
                       "(34) sets."),
        KESTREL_SWITCH(29, Program, 0, P, Mono, "Mono", IDC_MONO,
                       "When on, the program plays one note at a time instead of chords."),
        KESTREL_NUMBER(31, Program, 1, P, LfoFrequency, "LFO Frequency", IDC_LFO_FREQUENCY,
                       "The speed of the low-frequency oscillator that gives vibrato."),
        KESTREL_NUMBER(32, Program, 2, P, LfoDepth, "LFO Depth", IDC_LFO_DEPTH,
                       "How deep the vibrato of the low-frequency oscillator is: 0 gives none."),
        KESTREL_NUMBER(33, Program, 3, P, Detune, "Detune", IDC_DETUNE,
                       "Detunes the second oscillator of each voice against the first, for a "
                       "thicker sound."),
        KESTREL_NUMBER(34, Program, 4, P, Mix, "Mix", IDC_MIX,
                       "The balance of the two oscillators of each voice when Mix (28) is on."),
        KESTREL_NUMBER(35, Program, 5, P, MixVelocitySensitivity, "Mix Velocity Sensitivity",
                       IDC_MIX_VEL_SENS,
                       "How much the strength of playing moves the balance of the two "
                       "oscillators."),
        KESTREL_NUMBER(36, Program, 6, P, CutoffFrequency, "Cutoff Frequency", IDC_CUTOFF_FREQ,
                       "The cutoff of the low-pass filter: lower values give a darker, duller "
                       "sound."),
        KESTREL_NUMBER(37, Program, 7, P, Resonance, "Resonance", IDC_RESONANCE,
                       "Emphasis at the filter's cutoff: higher values give a sharper, ringing "
                       "sound."),
        KESTREL_NUMBER(38, Program, 8, P, KeyboardTracking, "Keyboard Tracking",
                       IDC_KYBD_TRACKING,
                       "How far the filter's cutoff follows the keyboard: higher values open "
                       "the filter more for higher notes."),
        KESTREL_NUMBER(40, Program, 12, P, FilterEnvelopeA, "Filter Envelope A", IDC_FILTER_ENV_A,
                       KESTREL_ATTACK KESTREL_FILTER_ENV),
        KESTREL_NUMBER(41, Program, 13, P, FilterEnvelopeP, "Filter Envelope P", IDC_FILTER_ENV_P,
                       KESTREL_PEAK KESTREL_FILTER_ENV),
        KESTREL_NUMBER(42, Program, 14, P, FilterEnvelopeD, "Filter Envelope D", IDC_FILTER_ENV_D,
                       KESTREL_DECAY KESTREL_FILTER_ENV),
        KESTREL_NUMBER(43, Program, 15, P, FilterEnvelopeS, "Filter Envelope S", IDC_FILTER_ENV_S,
                       KESTREL_SUSTAIN KESTREL_FILTER_ENV),
        KESTREL_NUMBER(44, Program, 16, P, FilterEnvelopeR, "Filter Envelope R", IDC_FILTER_ENV_R,
                       KESTREL_RELEASE KESTREL_FILTER_ENV),
        KESTREL_NUMBER(45, Program, 17, P, FilterEnvelopeAv, "Filter Envelope Av",
                       IDC_FILTER_ENV_AV, KESTREL_AV KESTREL_FILTER_ENV),
        KESTREL_NUMBER(46, Program, 18, P, FilterEnvelopePv, "Filter Envelope Pv",
                       IDC_FILTER_ENV_PV, KESTREL_PV KESTREL_FILTER_ENV),
        KESTREL_NUMBER(47, Program, 19, P, FilterEnvelopeDk, "Filter Envelope Dk",
                       IDC_FILTER_ENV_DK, KESTREL_DK KESTREL_FILTER_ENV),
        KESTREL_NUMBER(48, Program, 20, P, FilterEnvelopeSv, "Filter Envelope Sv",
                       IDC_FILTER_ENV_SV, KESTREL_SV KESTREL_FILTER_ENV),
        KESTREL_NUMBER(49, Program, 21, P, FilterEnvelopeRv, "Filter Envelope Rv",
                       IDC_FILTER_ENV_RV, KESTREL_RV KESTREL_FILTER_ENV),
        KESTREL_NUMBER(50, Program, 22, P, AmplitudeEnvelopeA, "Amplitude Envelope A",
                       IDC_AMP_ENV_A, KESTREL_ATTACK KESTREL_AMP_ENV),
        KESTREL_NUMBER(51, Program, 23, P, AmplitudeEnvelopeP, "Amplitude Envelope P",
                       IDC_AMP_ENV_P, KESTREL_PEAK KESTREL_AMP_ENV),
        KESTREL_NUMBER(52, Program, 24, P, AmplitudeEnvelopeD, "Amplitude Envelope D",
                       IDC_AMP_ENV_D, KESTREL_DECAY KESTREL_AMP_ENV),
        KESTREL_NUMBER(53, Program, 25, P, AmplitudeEnvelopeS, "Amplitude Envelope S",
                       IDC_AMP_ENV_S, KESTREL_SUSTAIN KESTREL_AMP_ENV),
        KESTREL_NUMBER(54, Program, 26, P, AmplitudeEnvelopeR, "Amplitude Envelope R",
                       IDC_AMP_ENV_R, KESTREL_RELEASE KESTREL_AMP_ENV),
        KESTREL_NUMBER(55, Program, 27, P, AmplitudeEnvelopeAv, "Amplitude Envelope Av",
                       IDC_AMP_ENV_AV, KESTREL_AV KESTREL_AMP_ENV),
        KESTREL_NUMBER(56, Program, 28, P, AmplitudeEnvelopePv, "Amplitude Envelope Pv",
                       IDC_AMP_ENV_PV, KESTREL_PV KESTREL_AMP_ENV),
        KESTREL_NUMBER(57, Program, 29, P, AmplitudeEnvelopeDk, "Amplitude Envelope Dk",
                       IDC_AMP_ENV_DK, KESTREL_DK KESTREL_AMP_ENV),
        KESTREL_NUMBER(58, Program, 30, P, AmplitudeEnvelopeSv, "Amplitude Envelope Sv",
                       IDC_AMP_ENV_SV, KESTREL_SV KESTREL_AMP_ENV),
        KESTREL_NUMBER(59, Program, 31, P, AmplitudeEnvelopeRv, "Amplitude Envelope Rv",
                       IDC_AMP_ENV_RV, KESTREL_RV KESTREL_AMP_ENV),
        KESTREL_NUMBER(60, Wavesample, 15, W, WavesampleStart, "Wavesample Start",
                       IDC_WAVESAMPLE_START,
                       "The page of the sample memory where the wavesample begins (a page is "
                       "256 samples)."),
        KESTREL_NUMBER(61, Wavesample, 16, W, WavesampleEnd, "Wavesample End",
                       IDC_WAVESAMPLE_END, "The last page of the wavesample."),
        KESTREL_NUMBER(62, Wavesample, 17, W, LoopStart, "Loop Start", IDC_LOOP_START,
                       "The page where the loop begins."),
        KESTREL_NUMBER(63, Wavesample, 18, W, LoopEnd, "Loop End", IDC_LOOP_END,
                       "The page where the loop ends; Loop End Fine (64) sets the sample within "
                       "it."),
        KESTREL_NUMBER(64, Wavesample, 19, W, LoopEndFine, "Loop End Fine", IDC_LOOP_END_FINE,
                       "The sample within the Loop End page where the loop ends, for a "
                       "click-free loop."),
        KESTREL_SWITCH(65, Wavesample, 8, W, LoopSwitch, "Loop", IDC_LOOP_SWITCH,
                       "When on, the part from Loop Start to Loop End repeats while the key is "
                       "held."),
        KESTREL_NUMBER(67, Wavesample, 9, W, CoarseTune, "Coarse Tune", IDC_COARSE_TUNE,
                       "Tunes the wavesample in large steps."),
        KESTREL_NUMBER(68, Wavesample, 10, W, FineTune, "Fine Tune", IDC_FINE_TUNE,
                       "Tunes the wavesample in small steps, between those of Coarse."),
        KESTREL_NUMBER(69, Wavesample, 11, W, RelativeAmplitude, "Relative Amplitude",
                       IDC_RELATIVE_AMPLITUDE,
                       "The loudness of this wavesample against the others of the half."),
        KESTREL_NUMBER(70, Wavesample, 12, W, FilterRelative, "Filter Freq Relative",
                       IDC_FILTER_FREQ_RELATIVE,
                       "The filter's cutoff for this wavesample, added to the program's Cutoff "
                       "Freq (36)."),
        KESTREL_NUMBER(71, Wavesample, 13, W, FilterMaximum, "Filter Freq Maximum",
                       IDC_FILTER_FREQ_MAXIMUM,
                       "The highest the filter's cutoff may go for this wavesample."),
        KESTREL_NUMBER(72, Wavesample, 14, W, TopKey, "Top Key", IDC_TOP_KEY,
                       "The highest key this wavesample plays on; the next wavesample takes over "
                       "above it."),
        KESTREL_NUMBER(73, Configuration, 6, C, SampleTimeAdjust, "Sample Time Adjust",
                       IDC_SAMPLE_TIME_ADJUST,
                       "The sampling rate, for recording and for playing wave tables: one "
                       "million divided by the value, in samples per second (20 gives 50,000, "
                       "99 gives 10,101)."),
        KESTREL_NUMBER(74, Configuration, 7, C, InputFilterFreq, "Input Filter Freq",
                       IDC_INPUT_FILTER_FREQ,
                       "The cutoff of the filter in front of the sampling input; keep it below "
                       "half the sampling rate to avoid aliasing."),
        // "Mic" stands for the set flag, "Line" for the clear one.
        {75, ParamScope::Configuration, 8, ParamKind::TwoWay, 0, 1, "Mic/Line",
         "Which input the sampler records from: a microphone or a line-level source.",
         ValueCoding::Flag, KESTREL_FIELD(C, MicLine), IDC_MIC, IDC_LINE},
        KESTREL_NUMBER(76, Configuration, 9, C, SamplingThreshold, "Sampling Threshold",
                       IDC_SAMPLING_THRESHOLD,
                       "The input level that starts a recording: sampling waits until the sound "
                       "is this loud."),
        KESTREL_SWITCH(77, Configuration, 10, C, Multisample, "Multisample", IDC_MULTISAMPLE,
                       "When on, a half holds several wavesamples, each over its own keys. "
                       "Send Wave Table then sends only the selected wavesample's pages."),
        KESTREL_SWITCH(81, Configuration, 11, C, Omni, "Omni", IDC_OMNI,
                       "When on, the sampler plays notes from every MIDI channel, not only "
                       "from its own."),
        // The wire carries the channel less one.
        {82, ParamScope::Configuration, 12, ParamKind::Number, C::GetChannelMin(),
         C::GetChannelMax(), "Channel",
         "The MIDI channel the sampler listens and sends on.", ValueCoding::PlusOne,
         KESTREL_FIELD(C, Channel), IDC_CHANNEL},
        KESTREL_SWITCH(83, Configuration, 13, C, Thru, "Thru", IDC_THRU,
                       "When on, what comes in at the sampler's MIDI IN goes out again at its "
                       "MIDI OUT."),
        KESTREL_SWITCH(84, Configuration, 14, C, ModEnable, "Mod Enable", IDC_MOD_ENABLE,
                       "When on, the sampler takes modulation (the wheels and controllers) "
                       "from MIDI."),
        Address(KESTREL_NUMBER(85, Configuration, 15, C, SourceStartHigh, "Source Start High",
                               IDC_SOURCE_START,
                               "The first sample-memory address of the range that the "
                               "sampler's editing functions take from."),
                AddressByte::High, 86),
        Address(KESTREL_NUMBER(86, Configuration, 16, C, SourceStartLow, "Source Start Low",
                               IDC_SOURCE_START,
                               "The first sample-memory address of the range that the "
                               "sampler's editing functions take from."),
                AddressByte::Low, 85),
        Address(KESTREL_NUMBER(87, Configuration, 17, C, SourceEndHigh, "Source End High",
                               IDC_SOURCE_END,
                               "The last sample-memory address of that range."),
                AddressByte::High, 88),
        Address(KESTREL_NUMBER(88, Configuration, 18, C, SourceEndLow, "Source End Low",
                               IDC_SOURCE_END,
                               "The last sample-memory address of that range."),
                AddressByte::Low, 87),
        Address(KESTREL_NUMBER(89, Configuration, 19, C, DestinationHigh, "Destination High",
                               IDC_DESTINATION,
                               "The sample-memory address the range is copied to."),
                AddressByte::High, 90),
        Address(KESTREL_NUMBER(90, Configuration, 20, C, DestinationLow, "Destination Low",
                               IDC_DESTINATION,
                               "The sample-memory address the range is copied to."),
                AddressByte::Low, 89),
        KESTREL_SWITCH(91, Configuration, 24, C, ExternalComp, "External Comp",
                       IDC_EXTERNAL_COMP, "The sampler's External Comp switch."),
        // A switch on the form whose value is kept as the sampler sends it.
        {92, ParamScope::Configuration, 25, ParamKind::Switch, 0, 1, "Baud Rate",
         "The speed of the sampler's serial port.", ValueCoding::Raw,
         KESTREL_FIELD(C, BaudRate), IDC_BAUD_RATE},
        KESTREL_NUMBER(93, Configuration, 26, C, CartridgeFilterFreq, "Cartridge Filter Freq",
                       IDC_CARTRIDGE_FILTER_FREQ,
                       "The cutoff of the filter on a cartridge input, where one is fitted."),
        // "Lo" is shown for a non-zero value, "Hi" for zero.
        {94, ParamScope::Configuration, 21, ParamKind::TwoWay, 0, 1, "Destination Bank Select",
         "Which half's sample memory the Destination address is in.", ValueCoding::Raw,
         KESTREL_FIELD(C, DestinationBankSelect), IDC_DEST_BANK_LO, IDC_DEST_BANK_HI},
        KESTREL_NUMBER(95, Configuration, 22, C, ScaleStart, "Scale Start", IDC_SCALE_START,
                       "Where the range of the sampler's Scale function begins."),
        KESTREL_NUMBER(96, Configuration, 23, C, ScaleEnd, "Scale End", IDC_SCALE_END,
                       "Where the range of the sampler's Scale function ends."),
        {97, ParamScope::Configuration, 27, ParamKind::ShownOnly, 0, 255, "Software Version",
         "The version of the sampler's operating system, as it reports it. Shown only.",
         ValueCoding::Raw, KESTREL_FIELD(C, SoftwareVersion), IDC_SOFTWARE_VERSION},
    };
    std::vector<ParameterInfo> table;
    for (const Row& row : rows)
        table.push_back(row.Info());
    return table;
}

#undef KESTREL_NUMBER
#undef KESTREL_ATTACK
#undef KESTREL_PEAK
#undef KESTREL_DECAY
#undef KESTREL_SUSTAIN
#undef KESTREL_RELEASE
#undef KESTREL_AV
#undef KESTREL_PV
#undef KESTREL_DK
#undef KESTREL_SV
#undef KESTREL_RV
#undef KESTREL_FILTER_ENV
#undef KESTREL_AMP_ENV
#undef KESTREL_SWITCH
#undef KESTREL_FIELD

} // namespace

const std::vector<ParameterInfo>& MirageParameters() {
    static const std::vector<ParameterInfo> table = Build();
    return table;
}

const ParameterInfo* FindParameter(int number) {
    const auto& t = MirageParameters();
    auto it = std::lower_bound(t.begin(), t.end(), number,
                               [](const ParameterInfo& p, int n) { return p.number < n; });
    return it != t.end() && it->number == number ? &*it : nullptr;
}

const ParameterInfo* FindParameterByControl(int control) {
    if (control == 0)
        return nullptr;
    for (const ParameterInfo& p : MirageParameters()) {
        if (p.addressByte == AddressByte::High)
            continue; // the address is found by its low byte
        if (p.control == control || p.zeroControl == control)
            return &p;
    }
    return nullptr;
}

uint32_t DecodeValue(const ParameterInfo& p, uint8_t raw) {
    switch (p.coding) {
    case ValueCoding::Raw:
        return raw;
    case ValueCoding::Flag:
        return raw != 0 ? 1 : 0;
    case ValueCoding::PlusOne:
        return static_cast<uint8_t>(raw + 1);
    }
    return raw;
}

uint32_t ReadField(const ParameterInfo& p, const MirConfigParams& block) {
    return p.field.readConfig ? p.field.readConfig(block) : 0;
}
uint32_t ReadField(const ParameterInfo& p, const MirProgramParamBlock& block) {
    return p.field.readProgram ? p.field.readProgram(block) : 0;
}
uint32_t ReadField(const ParameterInfo& p, const MirWaveSampleCtrlBlock& block) {
    return p.field.readWavesample ? p.field.readWavesample(block) : 0;
}
void WriteField(const ParameterInfo& p, MirConfigParams& block, uint32_t value) {
    if (p.field.writeConfig)
        p.field.writeConfig(block, value);
}
void WriteField(const ParameterInfo& p, MirProgramParamBlock& block, uint32_t value) {
    if (p.field.writeProgram)
        p.field.writeProgram(block, value);
}
void WriteField(const ParameterInfo& p, MirWaveSampleCtrlBlock& block, uint32_t value) {
    if (p.field.writeWavesample)
        p.field.writeWavesample(block, value);
}

} // namespace kestrel
