#include "mirage/ParameterTable.h"

#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"

#include <algorithm>

namespace kestrel {
namespace {

// Ranges come from the model classes so the form, the editor and the sampler
// model can never disagree about them.
#define KESTREL_NUMBER(num, scope, index, Class, Field, label)                         \
    ParameterInfo {                                                                    \
        num, ParamScope::scope, index, ParamKind::Number, Class::Get##Field##Min(),    \
            Class::Get##Field##Max(), label                                            \
    }

constexpr ParamScope kConfig = ParamScope::Configuration;
constexpr ParamScope kProgram = ParamScope::Program;
constexpr ParamScope kWave = ParamScope::Wavesample;

ParameterInfo Flag(int number, ParamScope scope, int index, const char* name) {
    return {number, scope, index, ParamKind::Switch, 0, 1, name};
}

ParameterInfo TwoWay(int number, int index, const char* name) {
    return {number, ParamScope::Configuration, index, ParamKind::TwoWay, 0, 1, name};
}

using C = MirConfigParams;
using P = MirProgramParamBlock;
using W = MirWaveSampleCtrlBlock;

std::vector<ParameterInfo> Build() {
    std::vector<ParameterInfo> t = {
        KESTREL_NUMBER(21, Configuration, 1, C, MasterTune, "Master Tune"),
        KESTREL_NUMBER(22, Configuration, 2, C, PitchBenderRange, "Pitch Bender Range"),
        KESTREL_NUMBER(23, Configuration, 3, C, VelocitySensitivity, "Velocity Sensitivity"),
        KESTREL_NUMBER(24, Configuration, 4, C, UpperLowerBalance, "Upper/Lower Balance"),
        Flag(25, kConfig, 5, "Program Link"),
        KESTREL_NUMBER(27, Program, 10, P, InitialWavesample, "Initial Wavesample"),
        Flag(28, kProgram, 11, "Mix Switch"),
        Flag(29, kProgram, 0, "Mono"),
        KESTREL_NUMBER(31, Program, 1, P, LfoFrequency, "LFO Frequency"),
        KESTREL_NUMBER(32, Program, 2, P, LfoDepth, "LFO Depth"),
        KESTREL_NUMBER(33, Program, 3, P, Detune, "Detune"),
        KESTREL_NUMBER(34, Program, 4, P, Mix, "Mix"),
        KESTREL_NUMBER(35, Program, 5, P, MixVelocitySensitivity, "Mix Velocity Sensitivity"),
        KESTREL_NUMBER(36, Program, 6, P, CutoffFrequency, "Cutoff Frequency"),
        KESTREL_NUMBER(37, Program, 7, P, Resonance, "Resonance"),
        KESTREL_NUMBER(38, Program, 8, P, KeyboardTracking, "Keyboard Tracking"),
        KESTREL_NUMBER(40, Program, 12, P, FilterEnvelopeA, "Filter Envelope A"),
        KESTREL_NUMBER(41, Program, 13, P, FilterEnvelopeP, "Filter Envelope P"),
        KESTREL_NUMBER(42, Program, 14, P, FilterEnvelopeD, "Filter Envelope D"),
        KESTREL_NUMBER(43, Program, 15, P, FilterEnvelopeS, "Filter Envelope S"),
        KESTREL_NUMBER(44, Program, 16, P, FilterEnvelopeR, "Filter Envelope R"),
        KESTREL_NUMBER(45, Program, 17, P, FilterEnvelopeAv, "Filter Envelope Av"),
        KESTREL_NUMBER(46, Program, 18, P, FilterEnvelopePv, "Filter Envelope Pv"),
        KESTREL_NUMBER(47, Program, 19, P, FilterEnvelopeDk, "Filter Envelope Dk"),
        KESTREL_NUMBER(48, Program, 20, P, FilterEnvelopeSv, "Filter Envelope Sv"),
        KESTREL_NUMBER(49, Program, 21, P, FilterEnvelopeRv, "Filter Envelope Rv"),
        KESTREL_NUMBER(50, Program, 22, P, AmplitudeEnvelopeA, "Amplitude Envelope A"),
        KESTREL_NUMBER(51, Program, 23, P, AmplitudeEnvelopeP, "Amplitude Envelope P"),
        KESTREL_NUMBER(52, Program, 24, P, AmplitudeEnvelopeD, "Amplitude Envelope D"),
        KESTREL_NUMBER(53, Program, 25, P, AmplitudeEnvelopeS, "Amplitude Envelope S"),
        KESTREL_NUMBER(54, Program, 26, P, AmplitudeEnvelopeR, "Amplitude Envelope R"),
        KESTREL_NUMBER(55, Program, 27, P, AmplitudeEnvelopeAv, "Amplitude Envelope Av"),
        KESTREL_NUMBER(56, Program, 28, P, AmplitudeEnvelopePv, "Amplitude Envelope Pv"),
        KESTREL_NUMBER(57, Program, 29, P, AmplitudeEnvelopeDk, "Amplitude Envelope Dk"),
        KESTREL_NUMBER(58, Program, 30, P, AmplitudeEnvelopeSv, "Amplitude Envelope Sv"),
        KESTREL_NUMBER(59, Program, 31, P, AmplitudeEnvelopeRv, "Amplitude Envelope Rv"),
        KESTREL_NUMBER(60, Wavesample, 15, W, WavesampleStart, "Wavesample Start"),
        KESTREL_NUMBER(61, Wavesample, 16, W, WavesampleEnd, "Wavesample End"),
        KESTREL_NUMBER(62, Wavesample, 17, W, LoopStart, "Loop Start"),
        KESTREL_NUMBER(63, Wavesample, 18, W, LoopEnd, "Loop End"),
        KESTREL_NUMBER(64, Wavesample, 19, W, LoopEndFine, "Loop End Fine"),
        Flag(65, kWave, 8, "Loop"),
        KESTREL_NUMBER(67, Wavesample, 9, W, CoarseTune, "Coarse Tune"),
        KESTREL_NUMBER(68, Wavesample, 10, W, FineTune, "Fine Tune"),
        KESTREL_NUMBER(69, Wavesample, 11, W, RelativeAmplitude, "Relative Amplitude"),
        KESTREL_NUMBER(70, Wavesample, 12, W, FilterRelative, "Filter Freq Relative"),
        KESTREL_NUMBER(71, Wavesample, 13, W, FilterMaximum, "Filter Freq Maximum"),
        KESTREL_NUMBER(72, Wavesample, 14, W, TopKey, "Top Key"),
        KESTREL_NUMBER(73, Configuration, 6, C, SampleTimeAdjust, "Sample Time Adjust"),
        KESTREL_NUMBER(74, Configuration, 7, C, InputFilterFreq, "Input Filter Freq"),
        TwoWay(75, 8, "Mic/Line"),
        KESTREL_NUMBER(76, Configuration, 9, C, SamplingThreshold, "Sampling Threshold"),
        Flag(77, kConfig, 10, "Multisample"),
        Flag(81, kConfig, 11, "Omni"),
        KESTREL_NUMBER(82, Configuration, 12, C, Channel, "Channel"),
        Flag(83, kConfig, 13, "Thru"),
        Flag(84, kConfig, 14, "Mod Enable"),
        KESTREL_NUMBER(85, Configuration, 15, C, SourceStartHigh, "Source Start High"),
        KESTREL_NUMBER(86, Configuration, 16, C, SourceStartLow, "Source Start Low"),
        KESTREL_NUMBER(87, Configuration, 17, C, SourceEndHigh, "Source End High"),
        KESTREL_NUMBER(88, Configuration, 18, C, SourceEndLow, "Source End Low"),
        KESTREL_NUMBER(89, Configuration, 19, C, DestinationHigh, "Destination High"),
        KESTREL_NUMBER(90, Configuration, 20, C, DestinationLow, "Destination Low"),
        Flag(91, kConfig, 24, "External Comp"),
        Flag(92, kConfig, 25, "Baud Rate"),
        KESTREL_NUMBER(93, Configuration, 26, C, CartridgeFilterFreq, "Cartridge Filter Freq"),
        TwoWay(94, 21, "Destination Bank Select"),
        KESTREL_NUMBER(95, Configuration, 22, C, ScaleStart, "Scale Start"),
        KESTREL_NUMBER(96, Configuration, 23, C, ScaleEnd, "Scale End"),
        {97, ParamScope::Configuration, 27, ParamKind::ShownOnly, 0, 255, "Software Version"},
    };
    return t;
}

#undef KESTREL_NUMBER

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

} // namespace kestrel
