/*
 * Turns one edit into three effects in a fixed order: Execute writes the model field, notifies the
 * data's listeners, then queues the key messages that KeysFor builds. Listeners are therefore told
 * of the new value before any key of this edit is queued.
 */
#include "session/EditCommand.h"

#include "mirage/KeySequences.h"
#include "mirage/ParameterTable.h"
#include "session/SamplerData.h"
#include "session/SamplerLink.h"

#include <string>

namespace kestrel {

std::vector<SysExRequest> EditService::KeysFor(const ParameterInfo& p, const EditCommand& c) {
    // The parameter is selected by two decimal digits: 26 gives tens 2 and units 6, and 5 gives 0
    // and 5.
    const auto tens = static_cast<uint8_t>(p.number / 10);
    const auto units = static_cast<uint8_t>(p.number % 10);
    if (p.kind == ParamKind::Number)
        return SendParameterChange(static_cast<uint8_t>(c.oldValue & 0xFF),
                                   static_cast<uint8_t>(c.newValue & 0xFF), tens, units);
    // Only the new value picks the direction, so the same command run twice queues its step twice.
    return SendSwitchChange(c.newValue == 0, tens, units);
}

Error EditService::Execute(const EditCommand& c) {
    const ParameterInfo* p = FindParameter(c.parameter);
    if (p == nullptr || p->kind == ParamKind::ShownOnly)
        return Error(ErrorCode::UnknownParameter,
                     "Parameter " + std::to_string(c.parameter) + " cannot be edited.");
    switch (p->scope) {
    case ParamScope::Configuration:
        WriteField(*p, m_data.GetConfigParams(), c.newValue);
        break;
    case ParamScope::Program:
        WriteField(*p, m_data.GetProgramBank(c.half).GetProgram(c.program), c.newValue);
        break;
    case ParamScope::Wavesample:
        WriteField(*p, m_data.GetProgramBank(c.half).GetWaveSample(c.wavesample), c.newValue);
        break;
    }
    m_data.NotifyChanged(ChangeNotice::OfParameter(*p, c.half, c.program, c.wavesample));
    for (const SysExRequest& request : KeysFor(*p, c))
        m_link.Enqueue(request);
    return Error();
}

} // namespace kestrel
