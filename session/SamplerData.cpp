/*
 * Builds change notices and hands them to the registered listeners. The factory functions fill in
 * the fields that their kind of change uses and leave the rest at their defaults; NotifyChanged
 * then calls the listeners in the order they were added. The list holds bare pointers, so a
 * listener must be removed before it is destroyed.
 */
#include "session/SamplerData.h"

#include "mirage/ParameterTable.h"

#include <algorithm>

namespace kestrel {

ChangeNotice ChangeNotice::Bank(int half) {
    ChangeNotice n;
    n.what = What::ProgramBank;
    // Any half other than 0 counts as the upper one: 2 gives 1.
    n.half = half == 0 ? 0 : 1;
    return n;
}

ChangeNotice ChangeNotice::Table(WaveTableOrigin origin) {
    ChangeNotice n;
    n.what = What::WaveTable;
    n.origin = origin;
    return n;
}

ChangeNotice ChangeNotice::OfParameter(const ParameterInfo& p, int half, int program,
                                       int wavesample) {
    ChangeNotice n;
    n.parameter = p.number;
    switch (p.scope) {
    case ParamScope::Configuration:
        n.what = What::Configuration;
        break;
    case ParamScope::Program:
        n.what = What::Program;
        n.half = half == 0 ? 0 : 1;
        n.program = program;
        break;
    case ParamScope::Wavesample:
        n.what = What::Wavesample;
        n.half = half == 0 ? 0 : 1;
        n.wavesample = wavesample;
        break;
    }
    return n;
}

void SamplerData::AddChangeListener(ChangeListener* listener) {
    // A listener added twice is still told once, and one removal takes it off.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void SamplerData::RemoveChangeListener(ChangeListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void SamplerData::NotifyChanged(const ChangeNotice& notice) {
    // A listener may add or remove listeners while it is told.
    const std::vector<ChangeListener*> listeners = m_listeners;
    // A listener removed during the round is skipped, and one added waits for the next notice.
    for (ChangeListener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->OnDataChanged(notice);
}

} // namespace kestrel
