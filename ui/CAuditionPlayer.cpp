/*
 * Plays a wave table through a Qt audio sink, driven by a small player object. Play stops the
 * previous sound, asks the output for a format, builds the stream in it and lets the output pull
 * from that; the stream is kept only once the output has started. A sound ends by Stop, or when
 * the sink idles on a finished stream, which arrives as a queued drained signal and leads to the
 * same Stop. The output works on a raw pointer to the player's stream, so it must be stopped
 * before the stream is deleted.
 */
#include "ui/CAuditionPlayer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

namespace kestrel {

namespace {

const char* const kNoDevice = "No audio output device was found on this computer, so the wave "
                              "table cannot be played here. Connect or enable one to listen.";

class QtAudioOutput : public AudioOutput {
public:
    QtAudioOutput() {
        connect(&m_devices, &QMediaDevices::audioOutputsChanged, this,
                &AudioOutput::availabilityChanged);
    }
    ~QtAudioOutput() override { Stop(); }

    bool IsAvailable(QString* reason) const override {
        const bool available =
            !QMediaDevices::audioOutputs().isEmpty() && !QMediaDevices::defaultAudioOutput().isNull();
        if (!available && reason)
            *reason = QString::fromLatin1(kNoDevice);
        return available;
    }

    QAudioFormat FormatFor(int rate) const override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        // The table's own rate when the device takes it, so nothing is
        // converted; otherwise the device's own format.
        for (int channels : {1, 2}) {
            QAudioFormat format;
            format.setSampleRate(rate);
            format.setChannelCount(channels);
            format.setSampleFormat(QAudioFormat::Int16);
            if (device.isFormatSupported(format))
                return format;
        }
        return device.preferredFormat();
    }

    bool Start(QIODevice* stream, const QAudioFormat& format, QString* error) override {
        Stop();
        m_rate = format.sampleRate();
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        // Idle also comes when the sink merely runs short of data, so the stream has to be at its
        // end before drained goes out.
        connect(m_sink.get(), &QAudioSink::stateChanged, this, [this, stream](QAudio::State s) {
            if (s == QAudio::IdleState && stream->atEnd())
                emit drained();
        });
        m_sink->start(stream);
        if (m_sink->error() == QAudio::OpenError || m_sink->state() == QAudio::StoppedState) {
            if (error)
                *error = QStringLiteral("The audio output could not be opened.");
            m_sink.reset();
            return false;
        }
        return true;
    }

    void Stop() override {
        if (m_sink) {
            // Disconnected first, so the state change that stop() causes does not reach the
            // handler and count as a drained stream.
            m_sink->disconnect(this);
            m_sink->stop();
            m_sink.reset();
        }
    }

    qint64 PlayedFrames() const override {
        // Multiplied before dividing, so that parts of a second are kept: 500000 microseconds at a
        // rate of 44100 give 22050 frames.
        return m_sink ? m_sink->processedUSecs() * m_rate / 1000000 : 0;
    }

private:
    QMediaDevices m_devices;
    std::unique_ptr<QAudioSink> m_sink;
    qint64 m_rate = 0;
};

} // namespace

std::unique_ptr<AudioOutput> MakeDefaultAudioOutput() {
    return std::make_unique<QtAudioOutput>();
}

namespace {
AudioOutputFactory& DefaultFactory() {
    // Built on first use, so a factory can be set whatever the order in which static objects are
    // initialised.
    static AudioOutputFactory factory;
    return factory;
}
} // namespace

// Reaches only players that have not made their output yet; one that has keeps it.
void SetDefaultAudioOutputFactory(AudioOutputFactory factory) {
    DefaultFactory() = std::move(factory);
}

} // namespace kestrel

CAuditionPlayer::CAuditionPlayer(std::unique_ptr<kestrel::AudioOutput> output, QObject* parent)
    : QObject(parent), m_pOutput(std::move(output)) {
    if (m_pOutput)
        Connect(m_pOutput.get());
}

kestrel::AudioOutput* CAuditionPlayer::Output() const {
    if (!m_pOutput) {
        const kestrel::AudioOutputFactory& make = kestrel::DefaultFactory();
        m_pOutput = make ? make() : kestrel::MakeDefaultAudioOutput();
        if (!m_pOutput) // a factory that gave nothing: the system's after all
            m_pOutput = kestrel::MakeDefaultAudioOutput();
        const_cast<CAuditionPlayer*>(this)->Connect(m_pOutput.get());
    }
    return m_pOutput.get();
}

void CAuditionPlayer::Connect(kestrel::AudioOutput* output) {
    connect(output, &kestrel::AudioOutput::availabilityChanged, this, [this] {
        if (!IsAvailable())
            Stop();
        emit availabilityChanged(IsAvailable());
    });
    // After the output's own signal has returned: stopping deletes its sink.
    connect(
        output, &kestrel::AudioOutput::drained, this,
        [this] {
            // The signal is queued, so a new Play may have begun by now; its unfinished stream
            // keeps it from being stopped here.
            if (m_pStream && m_pStream->IsFinished())
                Stop();
        },
        Qt::QueuedConnection);
}

CAuditionPlayer::~CAuditionPlayer() {
    // The stream must still exist here: m_pStream is declared after m_pOutput, so it is destroyed
    // first.
    if (m_pOutput)
        m_pOutput->Stop();
}

bool CAuditionPlayer::IsAvailable() const {
    return Output()->IsAvailable(nullptr);
}

QString CAuditionPlayer::UnavailableReason() const {
    QString reason;
    Output()->IsAvailable(&reason);
    return reason;
}

bool CAuditionPlayer::Play(kestrel::AuditionSource source, QString* error) {
    Stop();
    QString reason;
    if (!Output()->IsAvailable(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    // The rate is read here, before the source is moved into the stream.
    const QAudioFormat format = Output()->FormatFor(source.rate);
    auto stream = std::make_unique<kestrel::AuditionStream>(std::move(source), format);
    if (!stream->IsValid()) {
        if (error)
            *error = QStringLiteral("There is no sound to play: the wave table is empty or has "
                                    "no sample rate.");
        return false;
    }
    if (!Output()->Start(stream.get(), format, error))
        return false;
    m_pStream = std::move(stream);
    emit playingChanged(true);
    return true;
}

void CAuditionPlayer::Stop() {
    if (!m_pStream)
        return;
    m_pStream->Finish();
    // The output lets go of the stream before it is deleted, and the pointer is null before the
    // signal, so a slot already sees IsPlaying() false.
    Output()->Stop();
    m_pStream.reset();
    emit playingChanged(false);
}

int64_t CAuditionPlayer::Position() const {
    return m_pStream ? m_pStream->TablePositionAt(Output()->PlayedFrames()) : -1;
}
