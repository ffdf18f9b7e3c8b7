/*
 * Makes output frames from an 8-bit table at the moment the audio output asks for them. A running
 * count of played samples, m_next, is mapped to a table index by SourceIndex, which is where
 * looping happens. With equal rates readData writes those samples directly; otherwise it asks
 * libsamplerate for frames, which calls back into Pull for its input. A read that falls short
 * marks the stream finished, and from then on reads give nothing.
 */
#include "ui/AuditionStream.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrel {

namespace {
// The constructor sizes m_pulled with this and SourceCallback fills up to it, so the two have to
// stay equal.
constexpr long kPullSamples = 1024;

float ToFloat(uint8_t sample) {
    return (static_cast<int>(sample) - 128) / 128.0f;
}
} // namespace

AuditionStream::AuditionStream(AuditionSource source, const QAudioFormat& format, QObject* parent)
    : QIODevice(parent), m_source(std::move(source)), m_format(format) {
    const uint32_t n = static_cast<uint32_t>(m_source.samples.size());
    // An empty, reversed or overlong loop is switched off. SourceIndex relies on this: its modulo
    // needs a length above 0 and its result has to lie inside the table.
    if (m_source.loop && (m_source.loopBegin >= m_source.loopEnd || m_source.loopEnd > n))
        m_source.loop = false;
    m_bytesPerFrame = m_format.bytesPerFrame();
    m_valid = n > 0 && m_source.rate > 0 && m_format.sampleRate() > 0 &&
              m_format.channelCount() > 0 && m_bytesPerFrame > 0 &&
              m_format.sampleFormat() != QAudioFormat::Unknown;
    // With equal rates m_converter stays null and m_ratio stays 1, and the null pointer is what
    // makes readData take the direct path.
    if (m_valid && m_format.sampleRate() != m_source.rate) {
        int error = 0;
        m_converter = src_callback_new(&AuditionStream::SourceCallback, SRC_SINC_FASTEST, 1, &error,
                                       this);
        m_ratio = static_cast<double>(m_format.sampleRate()) / m_source.rate;
        m_valid = m_converter != nullptr && src_is_valid_ratio(m_ratio);
        m_pulled.resize(kPullSamples);
    }
    // A stream that cannot make sound starts out finished, so reading it gives 0 bytes.
    m_finished = !m_valid;
    open(QIODevice::ReadOnly);
}

AuditionStream::~AuditionStream() {
    if (m_converter)
        src_delete(m_converter);
}

void AuditionStream::Finish() {
    m_finished = true;
}

// Here k counts samples played, not table positions. With a loop from 100 to 300, k = 299 gives
// 299, k = 300 gives 100 and k = 550 gives 100 + 250 % 200 = 150.
int64_t AuditionStream::SourceIndex(int64_t k) const {
    const int64_t n = static_cast<int64_t>(m_source.samples.size());
    if (k < 0)
        return 0;
    if (!m_source.loop)
        return k < n ? k : -1;
    const int64_t end = m_source.loopEnd;
    if (k < end)
        return k;
    const int64_t length = end - m_source.loopBegin;
    return m_source.loopBegin + (k - end) % length;
}

// Works from the frames given and not from m_next, which runs ahead by whatever the output has
// buffered. With a table at 22050 Hz and an output at 44100 Hz the ratio is 2, so frame 1001 falls
// on sample 500.
int64_t AuditionStream::TablePositionAt(int64_t frames) const {
    const int64_t k = static_cast<int64_t>(std::floor(static_cast<double>(frames) / m_ratio));
    const int64_t index = SourceIndex(k);
    return index < 0 ? static_cast<int64_t>(m_source.samples.size()) : index;
}

qint64 AuditionStream::bytesAvailable() const {
    // Sound is made as it is read; a looping table never runs dry.
    return m_finished ? QIODevice::bytesAvailable()
                      : QIODevice::bytesAvailable() + 64 * qint64{m_bytesPerFrame} * 1024;
}

// Moves m_next on by what it delivers. A looping table fills every request; without a loop the
// count shrinks at the end and is then 0, which tells libsamplerate that the input is over.
long AuditionStream::Pull(float* out, long count) {
    long made = 0;
    while (made < count) {
        const int64_t index = SourceIndex(m_next);
        if (index < 0)
            break;
        out[made++] = ToFloat(m_source.samples[static_cast<size_t>(index)]);
        ++m_next;
    }
    return made;
}

// libsamplerate reads from the returned pointer after this function has ended, so the samples sit
// in a member buffer and not in a local one.
long AuditionStream::SourceCallback(void* self, float** data) {
    auto* stream = static_cast<AuditionStream*>(self);
    *data = stream->m_pulled.data();
    return stream->Pull(stream->m_pulled.data(), kPullSamples);
}

// Repeats the one sample in each channel. For Int16, 0x00 becomes -32768, 0x80 becomes 0 and 0xFF
// becomes 32512, so no value needs clipping.
void AuditionStream::WriteFrame(char* to, uint8_t sample) const {
    // The table's own samples, exactly, in the output's format.
    const int centred = static_cast<int>(sample) - 128;
    for (int c = 0; c < m_format.channelCount(); ++c) {
        switch (m_format.sampleFormat()) {
        case QAudioFormat::UInt8:
            *reinterpret_cast<uint8_t*>(to) = sample;
            break;
        case QAudioFormat::Int16: {
            const int16_t v = static_cast<int16_t>(centred * 256);
            // Copied as bytes because the output buffer need not be aligned for the type.
            std::memcpy(to, &v, sizeof v);
            break;
        }
        case QAudioFormat::Int32: {
            const int32_t v = centred * 16777216;
            std::memcpy(to, &v, sizeof v);
            break;
        }
        case QAudioFormat::Float: {
            const float v = centred / 128.0f;
            std::memcpy(to, &v, sizeof v);
            break;
        }
        default:
            break;
        }
        to += m_format.bytesPerSample();
    }
}

void AuditionStream::WriteFrame(char* to, float value) const {
    // The converter's filter can overshoot full scale, so its floats are clipped here.
    const float x = std::clamp(value, -1.0f, 1.0f);
    for (int c = 0; c < m_format.channelCount(); ++c) {
        switch (m_format.sampleFormat()) {
        case QAudioFormat::UInt8:
            *reinterpret_cast<uint8_t*>(to) =
                static_cast<uint8_t>(std::clamp<long>(std::lround(x * 128.0f) + 128, 0, 255));
            break;
        case QAudioFormat::Int16: {
            const int16_t v =
                static_cast<int16_t>(std::clamp<long>(std::lround(x * 32768.0f), -32768, 32767));
            std::memcpy(to, &v, sizeof v);
            break;
        }
        case QAudioFormat::Int32: {
            // Computed in double, since a float cannot hold 2147483647. An x of 1.0 scales to
            // 2147483648, one too many, and is clamped.
            const int32_t v = static_cast<int32_t>(
                std::clamp<double>(std::round(x * 2147483648.0), -2147483648.0, 2147483647.0));
            std::memcpy(to, &v, sizeof v);
            break;
        }
        case QAudioFormat::Float:
            std::memcpy(to, &x, sizeof x);
            break;
        default:
            break;
        }
        to += m_format.bytesPerSample();
    }
}

qint64 AuditionStream::readData(char* data, qint64 maxSize) {
    if (m_finished || m_bytesPerFrame <= 0)
        return 0;
    // Only whole frames are written: 10 bytes at 4 bytes a frame give 2 frames and a return of 8.
    const qint64 frames = maxSize / m_bytesPerFrame;
    qint64 made = 0;
    if (m_converter == nullptr) {
        while (made < frames) {
            const int64_t index = SourceIndex(m_next);
            if (index < 0)
                break;
            WriteFrame(data + made * m_bytesPerFrame, m_source.samples[static_cast<size_t>(index)]);
            ++m_next;
            ++made;
        }
    } else {
        m_converted.resize(static_cast<size_t>(std::max<qint64>(frames, 1)));
        while (made < frames) {
            // One call may give fewer frames than asked, so the loop goes on until the request is
            // full or nothing more comes.
            const long got = src_callback_read(m_converter, m_ratio, static_cast<long>(frames - made),
                                               m_converted.data());
            if (got <= 0)
                break;
            for (long i = 0; i < got; ++i)
                WriteFrame(data + (made + i) * m_bytesPerFrame, m_converted[static_cast<size_t>(i)]);
            made += got;
        }
    }
    // A table that ends exactly with a full read is noticed at the next read, which makes 0
    // frames.
    if (made < frames)
        m_finished = true; // the table has ended
    return made * m_bytesPerFrame;
}

qint64 AuditionStream::writeData(const char*, qint64) {
    return -1;
}

} // namespace kestrel
