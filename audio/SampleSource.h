#pragma once
// Base of audio sources. Stages can be chained, each reading from the one
// before it; sample rate and channel count are never set by hand but agreed
// by the whole chain the first time either is asked for, and fixed from then on.
//
// The agreement's failures (an empty range, changing a fixed value) are
// programming errors: their text goes to the standard error stream and the
// process ends with exit status 1. No file content can lead to them, since
// the only source here, the WAV reader, always leaves a range of one value.

#include <cstdint>

class SampleSource {
public:
    SampleSource() = default;
    // Unlinks itself from its neighbours, so neither keeps a dangling pointer.
    virtual ~SampleSource();
    SampleSource(const SampleSource&) = delete;
    SampleSource& operator=(const SampleSource&) = delete;

    // Links `upstream` as the stage this one reads from (null unlinks).
    void SetUpstream(SampleSource* upstream);
    SampleSource* GetUpstream() const { return m_pUpstream; }
    SampleSource* GetDownstream() const { return m_pDownstream; }

    // Bytes placed in buffer; 0 means nothing more. The base reads from upstream.
    virtual int32_t ReadRaw(uint8_t* buffer, int32_t count);

    virtual void SetRate(int32_t rate);
    virtual int32_t GetRate();
    virtual void AgreeRate();
    virtual void MinMaxSamplingRate(int32_t& minimum, int32_t& maximum, int32_t& preferred);
    virtual void ApplyRate(int32_t rate);

    virtual void SetChannels(int32_t count);
    virtual int32_t GetChannels();
    virtual void AgreeChannels();
    virtual void MinMaxChannels(int32_t& minimum, int32_t& maximum, int32_t& preferred);
    virtual void ApplyChannels(int32_t count);

    bool IsRateFixed() const { return m_bRateFixed; }
    bool AreChannelsFixed() const { return m_bChannelsFixed; }

protected:
    SampleSource* m_pUpstream = nullptr;
    SampleSource* m_pDownstream = nullptr;
    int32_t m_nRate = 0;
    bool m_bRateFixed = false;
    int32_t m_nChannels = 0;
    bool m_bChannelsFixed = false;
};
