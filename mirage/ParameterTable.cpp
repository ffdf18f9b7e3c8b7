/*
 * Builds the table of front-panel parameters on first use and answers lookups in it by parameter
 * number or by form control. Each row carries a pair of captureless lambdas that call one block
 * class's getter and setter, and ReadField and WriteField reach the model through those pointers.
 * DecodeValue is the only step that applies a row's coding, so a reply byte has to pass through it
 * before WriteField stores it. The rows must stay in ascending number order, because FindParameter
 * does a binary search over them.
 */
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
    // All six pointers of a new ModelField start as null. Only the configuration pair is set here,
    // and ReadField and WriteField rely on the other four staying null to recognise a block of the
    // wrong scope.
    ModelField f;
    f.readConfig = read;
    f.writeConfig = write;
    return f;
}
// The overload is picked by the lambdas' parameter type: a captureless lambda converts only to a
// function pointer with its own signature, so one that takes a P can match no other MakeField.
ModelField MakeField(uint32_t (*read)(const P&), void (*write)(P&, uint32_t)) {
    ModelField f;
    f.readProgram = read;
    f.writeProgram = write;
    return f;
}
// A fourth block class would need its own overload like this one, a further pair of pointers in
// ModelField and further ReadField and WriteField overloads.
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

// Holds the same data as ParameterInfo, but its last three members have defaults, so an ordinary
// row can end at its control. Rows are filled by position, so the member order here must match the
// macros and the rows written out by hand in Build.
struct Row {
    // The key of the table: FindParameter searches by it and partner refers to it. The numbers
    // have gaps, such as 26, 30 and 39, so a number cannot serve as a position in the table.
    int number;
    ParamScope scope;
    // Counted within the block of the row's scope, so the same index can occur in two scopes. It
    // does not follow the number: 91 has index 24 while 94 has index 21, so one cannot be worked
    // out from the other.
    int index;
    ParamKind kind;
    uint8_t minimum;
    uint8_t maximum;
    const char* name;
    ValueCoding coding;
    ModelField field;
    // Not unique across rows: the two bytes of an address name the same control, which
    // FindParameterByControl has to allow for.
    int control;
    // Zero means there is no second button. Only the two-way rows, 75 and 94, set it.
    int zeroControl = 0;
    AddressByte addressByte = AddressByte::None;
    int partner = 0;

    // Copies by position into ParameterInfo, so both member lists must keep the same order.
    // Swapping two neighbours of one type, such as minimum and maximum or control and zeroControl,
    // would still compile and quietly mix up the values.
    ParameterInfo Info() const {
        return {number, scope,  index,   kind,        minimum,     maximum, name,
                coding, field,  control, zeroControl, addressByte, partner};
    }
};

// A number edited within the model class's range (Get<Field>Min/Max).
#define KESTREL_NUMBER(num, Scope, index, Class, Field, label, control)                       \
    Row {                                                                                      \
        num, ParamScope::Scope, index, ParamKind::Number, Class::Get##Field##Min(),            \
            Class::Get##Field##Max(), label, ValueCoding::Raw, KESTREL_FIELD(Class, Field),    \
            control                                                                            \
    }
// An on/off switch: a check box, one up step for on and one down step for off.
#define KESTREL_SWITCH(num, Scope, index, Class, Field, label, control)                       \
    Row {                                                                                      \
        num, ParamScope::Scope, index, ParamKind::Switch, 0, 1, label, ValueCoding::Flag,      \
            KESTREL_FIELD(Class, Field), control                                               \
    }

// One byte of a 16-bit address, shown with its partner as one number.
Row Address(Row row, AddressByte byte, int partner) {
    // The row came in by value, so this changes a copy of what the macro produced, and the caller
    // places the returned row in the array. The two rows of an address must name each other: 85 is
    // High with partner 86, and 86 is Low with partner 85.
    row.addressByte = byte;
    row.partner = partner;
    return row;
}

// Runs once, from MirageParameters. A new parameter goes at the place its number gives it, not at
// the end or beside related rows: 73 to 77 are configuration parameters that follow the wavesample
// ones for this reason.
std::vector<ParameterInfo> Build() {
    // The array takes its size from the rows listed, so no count needs updating when one is added.
    const Row rows[] = {
        KESTREL_NUMBER(21, Configuration, 1, C, MasterTune, "Master Tune", IDC_MASTER_TUNE),
        KESTREL_NUMBER(22, Configuration, 2, C, PitchBenderRange, "Pitch Bender Range",
                       IDC_PITCH_BENDER_RANGE),
        KESTREL_NUMBER(23, Configuration, 3, C, VelocitySensitivity, "Velocity Sensitivity",
                       IDC_VELOCITY_SENSITIVITY),
        KESTREL_NUMBER(24, Configuration, 4, C, UpperLowerBalance, "Upper/Lower Balance",
                       IDC_UPPER_LOWER_BALANCE),
        KESTREL_SWITCH(25, Configuration, 5, C, ProgramLink, "Program Link", IDC_PROGRAM_LINK),
        KESTREL_NUMBER(27, Program, 10, P, InitialWavesample, "Initial Wavesample",
                       IDC_INITIAL_WAVESAMPLE),
        KESTREL_SWITCH(28, Program, 11, P, MixSwitch, "Mix Switch", IDC_MIX_SWITCH),
        KESTREL_SWITCH(29, Program, 0, P, Mono, "Mono", IDC_MONO),
        KESTREL_NUMBER(31, Program, 1, P, LfoFrequency, "LFO Frequency", IDC_LFO_FREQUENCY),
        KESTREL_NUMBER(32, Program, 2, P, LfoDepth, "LFO Depth", IDC_LFO_DEPTH),
        KESTREL_NUMBER(33, Program, 3, P, Detune, "Detune", IDC_DETUNE),
        KESTREL_NUMBER(34, Program, 4, P, Mix, "Mix", IDC_MIX),
        KESTREL_NUMBER(35, Program, 5, P, MixVelocitySensitivity, "Mix Velocity Sensitivity",
                       IDC_MIX_VEL_SENS),
        KESTREL_NUMBER(36, Program, 6, P, CutoffFrequency, "Cutoff Frequency", IDC_CUTOFF_FREQ),
        KESTREL_NUMBER(37, Program, 7, P, Resonance, "Resonance", IDC_RESONANCE),
        KESTREL_NUMBER(38, Program, 8, P, KeyboardTracking, "Keyboard Tracking",
                       IDC_KYBD_TRACKING),
        KESTREL_NUMBER(40, Program, 12, P, FilterEnvelopeA, "Filter Envelope A", IDC_FILTER_ENV_A),
        KESTREL_NUMBER(41, Program, 13, P, FilterEnvelopeP, "Filter Envelope P", IDC_FILTER_ENV_P),
        KESTREL_NUMBER(42, Program, 14, P, FilterEnvelopeD, "Filter Envelope D", IDC_FILTER_ENV_D),
        KESTREL_NUMBER(43, Program, 15, P, FilterEnvelopeS, "Filter Envelope S", IDC_FILTER_ENV_S),
        KESTREL_NUMBER(44, Program, 16, P, FilterEnvelopeR, "Filter Envelope R", IDC_FILTER_ENV_R),
        KESTREL_NUMBER(45, Program, 17, P, FilterEnvelopeAv, "Filter Envelope Av",
                       IDC_FILTER_ENV_AV),
        KESTREL_NUMBER(46, Program, 18, P, FilterEnvelopePv, "Filter Envelope Pv",
                       IDC_FILTER_ENV_PV),
        KESTREL_NUMBER(47, Program, 19, P, FilterEnvelopeDk, "Filter Envelope Dk",
                       IDC_FILTER_ENV_DK),
        KESTREL_NUMBER(48, Program, 20, P, FilterEnvelopeSv, "Filter Envelope Sv",
                       IDC_FILTER_ENV_SV),
        KESTREL_NUMBER(49, Program, 21, P, FilterEnvelopeRv, "Filter Envelope Rv",
                       IDC_FILTER_ENV_RV),
        KESTREL_NUMBER(50, Program, 22, P, AmplitudeEnvelopeA, "Amplitude Envelope A",
                       IDC_AMP_ENV_A),
        KESTREL_NUMBER(51, Program, 23, P, AmplitudeEnvelopeP, "Amplitude Envelope P",
                       IDC_AMP_ENV_P),
        KESTREL_NUMBER(52, Program, 24, P, AmplitudeEnvelopeD, "Amplitude Envelope D",
                       IDC_AMP_ENV_D),
        KESTREL_NUMBER(53, Program, 25, P, AmplitudeEnvelopeS, "Amplitude Envelope S",
                       IDC_AMP_ENV_S),
        KESTREL_NUMBER(54, Program, 26, P, AmplitudeEnvelopeR, "Amplitude Envelope R",
                       IDC_AMP_ENV_R),
        KESTREL_NUMBER(55, Program, 27, P, AmplitudeEnvelopeAv, "Amplitude Envelope Av",
                       IDC_AMP_ENV_AV),
        KESTREL_NUMBER(56, Program, 28, P, AmplitudeEnvelopePv, "Amplitude Envelope Pv",
                       IDC_AMP_ENV_PV),
        KESTREL_NUMBER(57, Program, 29, P, AmplitudeEnvelopeDk, "Amplitude Envelope Dk",
                       IDC_AMP_ENV_DK),
        KESTREL_NUMBER(58, Program, 30, P, AmplitudeEnvelopeSv, "Amplitude Envelope Sv",
                       IDC_AMP_ENV_SV),
        KESTREL_NUMBER(59, Program, 31, P, AmplitudeEnvelopeRv, "Amplitude Envelope Rv",
                       IDC_AMP_ENV_RV),
        KESTREL_NUMBER(60, Wavesample, 15, W, WavesampleStart, "Wavesample Start",
                       IDC_WAVESAMPLE_START),
        KESTREL_NUMBER(61, Wavesample, 16, W, WavesampleEnd, "Wavesample End",
                       IDC_WAVESAMPLE_END),
        KESTREL_NUMBER(62, Wavesample, 17, W, LoopStart, "Loop Start", IDC_LOOP_START),
        KESTREL_NUMBER(63, Wavesample, 18, W, LoopEnd, "Loop End", IDC_LOOP_END),
        KESTREL_NUMBER(64, Wavesample, 19, W, LoopEndFine, "Loop End Fine", IDC_LOOP_END_FINE),
        KESTREL_SWITCH(65, Wavesample, 8, W, LoopSwitch, "Loop", IDC_LOOP_SWITCH),
        KESTREL_NUMBER(67, Wavesample, 9, W, CoarseTune, "Coarse Tune", IDC_COARSE_TUNE),
        KESTREL_NUMBER(68, Wavesample, 10, W, FineTune, "Fine Tune", IDC_FINE_TUNE),
        KESTREL_NUMBER(69, Wavesample, 11, W, RelativeAmplitude, "Relative Amplitude",
                       IDC_RELATIVE_AMPLITUDE),
        KESTREL_NUMBER(70, Wavesample, 12, W, FilterRelative, "Filter Freq Relative",
                       IDC_FILTER_FREQ_RELATIVE),
        KESTREL_NUMBER(71, Wavesample, 13, W, FilterMaximum, "Filter Freq Maximum",
                       IDC_FILTER_FREQ_MAXIMUM),
        KESTREL_NUMBER(72, Wavesample, 14, W, TopKey, "Top Key", IDC_TOP_KEY),
        KESTREL_NUMBER(73, Configuration, 6, C, SampleTimeAdjust, "Sample Time Adjust",
                       IDC_SAMPLE_TIME_ADJUST),
        KESTREL_NUMBER(74, Configuration, 7, C, InputFilterFreq, "Input Filter Freq",
                       IDC_INPUT_FILTER_FREQ),
        // "Mic" stands for the set flag, "Line" for the clear one.
        {75, ParamScope::Configuration, 8, ParamKind::TwoWay, 0, 1, "Mic/Line", ValueCoding::Flag,
         KESTREL_FIELD(C, MicLine), IDC_MIC, IDC_LINE},
        KESTREL_NUMBER(76, Configuration, 9, C, SamplingThreshold, "Sampling Threshold",
                       IDC_SAMPLING_THRESHOLD),
        KESTREL_SWITCH(77, Configuration, 10, C, Multisample, "Multisample", IDC_MULTISAMPLE),
        KESTREL_SWITCH(81, Configuration, 11, C, Omni, "Omni", IDC_OMNI),
        // The wire carries the channel less one.
        {82, ParamScope::Configuration, 12, ParamKind::Number, C::GetChannelMin(),
         C::GetChannelMax(), "Channel", ValueCoding::PlusOne, KESTREL_FIELD(C, Channel),
         IDC_CHANNEL},
        KESTREL_SWITCH(83, Configuration, 13, C, Thru, "Thru", IDC_THRU),
        KESTREL_SWITCH(84, Configuration, 14, C, ModEnable, "Mod Enable", IDC_MOD_ENABLE),
        Address(KESTREL_NUMBER(85, Configuration, 15, C, SourceStartHigh, "Source Start High",
                               IDC_SOURCE_START),
                AddressByte::High, 86),
        Address(KESTREL_NUMBER(86, Configuration, 16, C, SourceStartLow, "Source Start Low",
                               IDC_SOURCE_START),
                AddressByte::Low, 85),
        Address(KESTREL_NUMBER(87, Configuration, 17, C, SourceEndHigh, "Source End High",
                               IDC_SOURCE_END),
                AddressByte::High, 88),
        Address(KESTREL_NUMBER(88, Configuration, 18, C, SourceEndLow, "Source End Low",
                               IDC_SOURCE_END),
                AddressByte::Low, 87),
        Address(KESTREL_NUMBER(89, Configuration, 19, C, DestinationHigh, "Destination High",
                               IDC_DESTINATION),
                AddressByte::High, 90),
        Address(KESTREL_NUMBER(90, Configuration, 20, C, DestinationLow, "Destination Low",
                               IDC_DESTINATION),
                AddressByte::Low, 89),
        KESTREL_SWITCH(91, Configuration, 24, C, ExternalComp, "External Comp",
                       IDC_EXTERNAL_COMP),
        // A switch on the form whose value is kept as the sampler sends it.
        {92, ParamScope::Configuration, 25, ParamKind::Switch, 0, 1, "Baud Rate", ValueCoding::Raw,
         KESTREL_FIELD(C, BaudRate), IDC_BAUD_RATE},
        KESTREL_NUMBER(93, Configuration, 26, C, CartridgeFilterFreq, "Cartridge Filter Freq",
                       IDC_CARTRIDGE_FILTER_FREQ),
        // "Lo" is shown for a non-zero value, "Hi" for zero.
        {94, ParamScope::Configuration, 21, ParamKind::TwoWay, 0, 1, "Destination Bank Select",
         ValueCoding::Raw, KESTREL_FIELD(C, DestinationBankSelect), IDC_DEST_BANK_LO,
         IDC_DEST_BANK_HI},
        KESTREL_NUMBER(95, Configuration, 22, C, ScaleStart, "Scale Start", IDC_SCALE_START),
        KESTREL_NUMBER(96, Configuration, 23, C, ScaleEnd, "Scale End", IDC_SCALE_END),
        {97, ParamScope::Configuration, 27, ParamKind::ShownOnly, 0, 255, "Software Version",
         ValueCoding::Raw, KESTREL_FIELD(C, SoftwareVersion), IDC_SOFTWARE_VERSION},
    };
    std::vector<ParameterInfo> table;
    // Copying in array order carries the ascending numbers over into the vector; nothing sorts
    // them afterwards.
    for (const Row& row : rows)
        table.push_back(row.Info());
    return table;
}

#undef KESTREL_NUMBER
#undef KESTREL_SWITCH
#undef KESTREL_FIELD

} // namespace

// The local static is built on the first call, and since C++11 that is done once even when several
// threads arrive together. The vector is const and never grows, so the element pointers handed out
// by the two Find functions stay valid after they return.
const std::vector<ParameterInfo>& MirageParameters() {
    static const std::vector<ParameterInfo> table = Build();
    return table;
}

// A binary search, which gives right answers only while the rows ascend by number.
const ParameterInfo* FindParameter(int number) {
    const auto& t = MirageParameters();
    auto it = std::lower_bound(t.begin(), t.end(), number,
                               [](const ParameterInfo& p, int n) { return p.number < n; });
    // The search stops at the first row whose number is not below the one asked for, so equality
    // must still be tested. Asking for 26 stops at row 27 and gives nullptr, and asking for 98
    // reaches the end, which must not be dereferenced.
    return it != t.end() && it->number == number ? &*it : nullptr;
}

// Scans from the front and returns the first match, since the rows are ordered by number and not
// by control.
const ParameterInfo* FindParameterByControl(int control) {
    // Rows without a second button hold 0 in zeroControl, so without this test a control of 0
    // would match the very first row, Master Tune.
    if (control == 0)
        return nullptr;
    for (const ParameterInfo& p : MirageParameters()) {
        // In each address pair the high byte has the lower number and comes first, so without this
        // skip IDC_SOURCE_START would give 85 instead of 86. A caller that needs the high byte
        // gets it through partner.
        if (p.addressByte == AddressByte::High)
            continue; // the address is found by its low byte
        // Either button of a two-way choice leads to the same row: IDC_MIC and IDC_LINE both give
        // 75. The caller compares the control with the two members to learn which value it stands
        // for.
        if (p.control == control || p.zeroControl == control)
            return &p;
    }
    return nullptr;
}

// Takes one whole value byte and applies the row's coding. The result is not held to minimum and
// maximum: a Raw row such as Baud Rate passes a 2 through as 2, although its range ends at 1.
uint32_t DecodeValue(const ParameterInfo& p, uint8_t raw) {
    switch (p.coding) {
    case ValueCoding::Raw:
        return raw;
    case ValueCoding::Flag:
        // Folds any non-zero byte to 1, so 0x40 and 1 both count as on.
        return raw != 0 ? 1 : 0;
    case ValueCoding::PlusOne:
        // The sum is computed as int and cut back to a byte: 0 becomes 1, 15 becomes 16, and 255
        // wraps round to 0.
        return static_cast<uint8_t>(raw + 1);
    }
    // Reached only when coding holds a value outside the enumerators; the byte is then passed on
    // as for Raw.
    return raw;
}

// The block's type picks the overload at compile time, while the row's pointers are known only at
// run time, hence the null test. A 0 can therefore be a real value or a row of another scope;
// compare p.scope where the difference matters.
uint32_t ReadField(const ParameterInfo& p, const MirConfigParams& block) {
    return p.field.readConfig ? p.field.readConfig(block) : 0;
}
// For row 31, LFO Frequency, only the program pair is set, so this overload reads the field while
// the other two give 0.
uint32_t ReadField(const ParameterInfo& p, const MirProgramParamBlock& block) {
    return p.field.readProgram ? p.field.readProgram(block) : 0;
}
uint32_t ReadField(const ParameterInfo& p, const MirWaveSampleCtrlBlock& block) {
    return p.field.readWavesample ? p.field.readWavesample(block) : 0;
}
// Expects the model's value, not the reply's byte: a channel sent as 3 must be passed as 4, which
// DecodeValue supplies. The value is not compared with the row's range here; the row's lambda
// casts it to the getter's return type before calling the setter.
void WriteField(const ParameterInfo& p, MirConfigParams& block, uint32_t value) {
    if (p.field.writeConfig)
        p.field.writeConfig(block, value);
}
// A row of another scope leaves the block untouched and the caller is not told.
void WriteField(const ParameterInfo& p, MirProgramParamBlock& block, uint32_t value) {
    if (p.field.writeProgram)
        p.field.writeProgram(block, value);
}
// As in the other overloads, the null test must come first, since calling through a null function
// pointer is undefined behaviour.
void WriteField(const ParameterInfo& p, MirWaveSampleCtrlBlock& block, uint32_t value) {
    if (p.field.writeWavesample)
        p.field.writeWavesample(block, value);
}

} // namespace kestrel
