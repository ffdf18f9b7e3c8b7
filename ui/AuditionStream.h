#pragma once
// The sound of a wave table as an audio output reads it: the table's 8-bit
// samples in the output's sample format and channel count, at the output's
// rate. With the loop on it plays as the sampler plays a held key: from the
// table's start up to the loop end, then the loop over and over until it is
// finished; the part after the loop is not heard. Without the loop it ends
// with the table.

#include <QAudioFormat>
#include <QIODevice>

#include <cstdint>
#include <vector>

struct SRC_STATE_tag;

namespace kestrel {

struct AuditionSource {
    std::vector<uint8_t> samples;
    int rate = 0; // samples per second
    bool loop = false;
    uint32_t loopBegin = 0; // [loopBegin, loopEnd), inside the table
    uint32_t loopEnd = 0;
};

class AuditionStream : public QIODevice {
    Q_OBJECT
public:
    // The output format must have a sample format, a channel count and a
    // rate; when its rate is not the table's, the sound is converted.
    AuditionStream(AuditionSource source, const QAudioFormat& format, QObject* parent = nullptr);
    ~AuditionStream() override;

    // False when the stream cannot make sound (no samples, no rate, a format
    // it does not know, a converter that could not be set up).
    bool IsValid() const { return m_valid; }
    const QAudioFormat& Format() const { return m_format; }
    const AuditionSource& Source() const { return m_source; }

    // Ends the sound: nothing more is read from the stream.
    void Finish();
    bool IsFinished() const { return m_finished; }

    // The table position heard after `frames` output frames, or the table's
    // length once the sound has ended there.
    int64_t TablePositionAt(int64_t frames) const;

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_finished; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // The table index of the k-th sample played, or -1 past the end.
    int64_t SourceIndex(int64_t k) const;
    // Source samples in playing order as floats; fewer than asked at the end.
    long Pull(float* out, long count);
    static long SourceCallback(void* self, float** data);
    void WriteFrame(char* to, float value) const;
    void WriteFrame(char* to, uint8_t sample) const;

    AuditionSource m_source;
    QAudioFormat m_format;
    int m_bytesPerFrame = 0;
    bool m_valid = false;
    bool m_finished = false;
    // The next source sample to play.
    int64_t m_next = 0;
    // Rate conversion, when the output's rate is not the table's.
    SRC_STATE_tag* m_converter = nullptr;
    double m_ratio = 1.0; // output frames per source sample
    std::vector<float> m_pulled;
    std::vector<float> m_converted;
};

} // namespace kestrel
