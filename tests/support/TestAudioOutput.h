#pragma once
// An audio output for tests: it takes the stream the player hands it and
// lets the test read it as a sound device would, and says how much of it
// has been "played". Available or not, as the test wants.

#include "ui/CAuditionPlayer.h"

#include <QByteArray>
#include <QPointer>

namespace kestrel::test {

class TestAudioOutput : public kestrel::AudioOutput {
public:
    explicit TestAudioOutput(QAudioFormat format, bool available = true)
        : m_format(format), m_available(available) {}

    bool IsAvailable(QString* reason) const override {
        if (!m_available && reason)
            *reason = QStringLiteral("No test output.");
        return m_available;
    }
    QAudioFormat FormatFor(int rate) const override {
        QAudioFormat f = m_format;
        if (f.sampleRate() == 0)
            f.setSampleRate(rate); // 0: the table's own rate
        return f;
    }
    bool Start(QIODevice* stream, const QAudioFormat& format, QString*) override {
        m_stream = stream;
        m_started = format;
        ++m_starts;
        return true;
    }
    void Stop() override {
        m_stream = nullptr;
        ++m_stops;
    }
    qint64 PlayedFrames() const override { return m_played; }

    // Reads as a device would; a read that brings nothing at the end tells
    // the player the output has drained.
    QByteArray Read(qint64 bytes) {
        if (!m_stream)
            return {};
        QByteArray data = m_stream->read(bytes);
        if (data.isEmpty() && m_stream->atEnd())
            emit drained();
        return data;
    }
    void SetPlayed(qint64 frames) { m_played = frames; }
    void SetAvailable(bool available) {
        m_available = available;
        emit availabilityChanged();
    }

    QIODevice* Stream() const { return m_stream; }
    const QAudioFormat& Started() const { return m_started; }
    int Starts() const { return m_starts; }
    int Stops() const { return m_stops; }

private:
    QAudioFormat m_format;
    bool m_available;
    QIODevice* m_stream = nullptr;
    QAudioFormat m_started;
    qint64 m_played = 0;
    int m_starts = 0;
    int m_stops = 0;
};

inline QAudioFormat Format(QAudioFormat::SampleFormat sample, int channels, int rate = 0) {
    QAudioFormat f;
    f.setSampleFormat(sample);
    f.setChannelCount(channels);
    f.setSampleRate(rate);
    return f;
}

} // namespace kestrel::test
