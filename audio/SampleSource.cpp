/*
 * Links stages through plain, non-owning pointers in both directions and settles one rate and one
 * channel count for them. A query on an unfixed stage runs down to the last stage, which offers a
 * default range, lets the MinMax calls adjust it from the first stage onward, then has the Apply
 * calls store the result in that order. Link stages before the first query: applying a value to an
 * already fixed stage ends the process.
 */
#include "SampleSource.h"

#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void Fatal(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
    std::exit(1);
}
} // namespace

SampleSource::~SampleSource() {
    SetUpstream(nullptr);
    if (m_pDownstream != nullptr && m_pDownstream->m_pUpstream == this)
        m_pDownstream->m_pUpstream = nullptr;
}

void SampleSource::SetUpstream(SampleSource* upstream) {
    // If another stage has since linked to the same upstream, the back link is that stage's and
    // must stay.
    if (m_pUpstream != nullptr && m_pUpstream->m_pDownstream == this)
        m_pUpstream->m_pDownstream = nullptr;
    m_pUpstream = upstream;
    if (upstream != nullptr)
        upstream->m_pDownstream = this;
}

int32_t SampleSource::ReadRaw(uint8_t* buffer, int32_t count) {
    return m_pUpstream == nullptr ? 0 : m_pUpstream->ReadRaw(buffer, count);
}

// Before the agreement, a stored rate is only this stage's preference.
void SampleSource::SetRate(int32_t rate) {
    if (m_bRateFixed)
        Fatal("Can't change sampling rate.\n");
    m_nRate = rate;
}

int32_t SampleSource::GetRate() {
    if (!m_bRateFixed)
        AgreeRate();
    return m_nRate;
}

void SampleSource::AgreeRate() {
    // The chain always agrees from its last stage.
    if (m_pDownstream != nullptr) {
        m_pDownstream->AgreeRate();
        return;
    }
    // With no preference anywhere the result is 44100; a lone stored 4000 is raised to 8000.
    int32_t minimum = 8000, maximum = 44100, preferred = 44100;
    MinMaxSamplingRate(minimum, maximum, preferred);
    if (maximum < minimum)
        Fatal("Couldn't negotiate sampling rate.\n");
    ApplyRate(preferred);
}

void SampleSource::MinMaxSamplingRate(int32_t& minimum, int32_t& maximum, int32_t& preferred) {
    if (m_pUpstream != nullptr)
        m_pUpstream->MinMaxSamplingRate(minimum, maximum, preferred);
    // Zero means no preference. Upstream has already answered, so the stage nearest the end wins,
    // within the range.
    if (m_nRate != 0)
        preferred = m_nRate;
    if (preferred < minimum)
        preferred = minimum;
    if (preferred > maximum)
        preferred = maximum;
}

void SampleSource::ApplyRate(int32_t rate) {
    if (m_pUpstream != nullptr)
        m_pUpstream->ApplyRate(rate);
    // Must precede the flag, because SetRate exits once it is set.
    SetRate(rate);
    m_bRateFixed = true;
}

void SampleSource::SetChannels(int32_t count) {
    if (m_bChannelsFixed)
        Fatal("Can't change number of channels.\n");
    m_nChannels = count;
}

int32_t SampleSource::GetChannels() {
    if (!m_bChannelsFixed)
        AgreeChannels();
    return m_nChannels;
}

void SampleSource::AgreeChannels() {
    if (m_pDownstream != nullptr) {
        m_pDownstream->AgreeChannels();
        return;
    }
    // Defaults to mono; a WavReader with 6 channels replaces all three values, so 6 passes.
    int32_t minimum = 1, maximum = 2, preferred = 1;
    MinMaxChannels(minimum, maximum, preferred);
    if (maximum < minimum)
        Fatal("Couldn't negotiate number of channels.\n");
    ApplyChannels(preferred);
}

void SampleSource::MinMaxChannels(int32_t& minimum, int32_t& maximum, int32_t& preferred) {
    if (m_pUpstream != nullptr)
        m_pUpstream->MinMaxChannels(minimum, maximum, preferred);
    if (m_nChannels != 0)
        preferred = m_nChannels;
    if (preferred < minimum)
        preferred = minimum;
    if (preferred > maximum)
        preferred = maximum;
}

void SampleSource::ApplyChannels(int32_t count) {
    if (m_pUpstream != nullptr)
        m_pUpstream->ApplyChannels(count);
    SetChannels(count);
    m_bChannelsFixed = true;
}
