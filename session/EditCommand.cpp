/*
 * Turns an edit command into a change of the model and key messages for the sampler. Execute and
 * Adopt share Store, which writes the field that the parameter's scope picks; only Execute then
 * passes the command to the queue. The queue calls back into KeysFor when the command's turn
 * comes.
 */
#include "session/EditCommand.h"

#include "mirage/KeySequences.h"
#include "mirage/ParameterTable.h"
#include "session/EditQueue.h"
#include "session/SamplerData.h"
#include "session/SamplerLink.h"

#include <string>

namespace kestrel {

// The parameter number goes out as two digits: 26 gives 2 and 6. For a switch only newValue
// counts, and zero asks for the step down.
std::vector<SysExRequest> EditService::KeysFor(const ParameterInfo& p, const EditCommand& c) {
    const auto tens = static_cast<uint8_t>(p.number / 10);
    const auto units = static_cast<uint8_t>(p.number % 10);
    if (p.kind == ParamKind::Number)
        return SendParameterChange(static_cast<uint8_t>(c.oldValue & 0xFF),
                                   static_cast<uint8_t>(c.newValue & 0xFF), tens, units);
    return SendSwitchChange(c.newValue == 0, tens, units);
}

EditService::EditService(SamplerData& data, SamplerLink& link)
    : m_data(data), m_queue(std::make_unique<EditQueue>(link)) {}

// Defined here because the header only forward-declares EditQueue, and unique_ptr needs the
// complete type to delete it.
EditService::~EditService() = default;

Error EditService::Store(const EditCommand& c, uint32_t value) {
    const ParameterInfo* p = FindParameter(c.parameter);
    if (p == nullptr || p->kind == ParamKind::ShownOnly)
        return Error(ErrorCode::UnknownParameter,
                     "Parameter " + std::to_string(c.parameter) + " cannot be edited.");
    switch (p->scope) {
    case ParamScope::Configuration:
        WriteField(*p, m_data.GetConfigParams(), value);
        break;
    case ParamScope::Program:
        WriteField(*p, m_data.GetProgramBank(c.half).GetProgram(c.program), value);
        break;
    case ParamScope::Wavesample:
        WriteField(*p, m_data.GetProgramBank(c.half).GetWaveSample(c.wavesample), value);
        break;
    }
    m_data.NotifyChanged(ChangeNotice::OfParameter(*p, c.half, c.program, c.wavesample));
    return Error();
}

Error EditService::Execute(const EditCommand& c) {
    // The model comes first: a refused command never reaches the queue, and Submit may report an
    // outcome before it returns.
    if (Error e = Store(c, c.newValue))
        return e;
    m_queue->Submit(c);
    return Error();
}

Error EditService::Adopt(const EditCommand& c, uint32_t samplerValue) {
    return Store(c, samplerValue);
}

// Unlike Store, this also serves shown-only parameters; an unknown one reads as 0.
uint32_t EditService::StoredValue(const EditCommand& c) const {
    const ParameterInfo* p = FindParameter(c.parameter);
    if (p == nullptr)
        return 0;
    switch (p->scope) {
    case ParamScope::Configuration:
        return ReadField(*p, m_data.GetConfigParams());
    case ParamScope::Program:
        return ReadField(*p, m_data.GetProgramBank(c.half).GetProgram(c.program));
    case ParamScope::Wavesample:
        return ReadField(*p, m_data.GetProgramBank(c.half).GetWaveSample(c.wavesample));
    }
    return 0;
}

} // namespace kestrel
