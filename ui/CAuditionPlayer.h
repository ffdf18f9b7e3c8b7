#pragma once
// Audition: the wave table played on the computer. The player makes an
// AuditionStream for the table and hands it to an audio output, which reads
// it as fast as it plays; Stop ends it at once. The output is the system's
// default one through Qt Multimedia; tests give the player an output of
// their own that reads the stream itself.
//
// Without an audio device the player says so (IsAvailable, with a reason to
// show) and plays nothing; that is a state, never an error.

#include "ui/AuditionStream.h"

#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kestrel {

// Where the sound goes.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False, with the reason, when there is nothing to play on.
    virtual bool IsAvailable(QString* reason) const = 0;
    // The format to play a table of `rate` samples per second in.
    virtual QAudioFormat FormatFor(int rate) const = 0;
    // Starts reading `stream` (which stays the caller's). False, with the
    // reason, when the output could not be started.
    virtual bool Start(QIODevice* stream, const QAudioFormat& format, QString* error) = 0;
    virtual void Stop() = 0;
    // Output frames played since Start.
    virtual qint64 PlayedFrames() const = 0;

signals:
    void availabilityChanged();
    // The stream ran dry and everything read has been played.
    void drained();
};

// The system's default audio output.
std::unique_ptr<AudioOutput> MakeDefaultAudioOutput();

// What a player without an output of its own plays through: the system's
// default output, unless a factory is set here (tests set theirs; an empty
// one restores the default). Asked when the player first needs its output.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
void SetDefaultAudioOutputFactory(AudioOutputFactory factory);

} // namespace kestrel

class CAuditionPlayer : public QObject {
    Q_OBJECT
public:
    // Without an output, the default one (see SetDefaultAudioOutputFactory),
    // made when it is first needed: finding the system's audio devices takes
    // a connection to the sound server, which start-up need not wait for.
    explicit CAuditionPlayer(std::unique_ptr<kestrel::AudioOutput> output = nullptr,
                             QObject* parent = nullptr);
    ~CAuditionPlayer() override;

    // Whether the output is there yet (given, or made by a call that needed it).
    bool HasOutput() const { return m_pOutput != nullptr; }
    // Makes the output now if it is not there yet.
    void MakeOutput() { Output(); }

    bool IsAvailable() const;
    // Why nothing can be played (empty when something can).
    QString UnavailableReason() const;

    // Plays the source from its start; a sound still playing stops first.
    // False, with the reason, when it cannot be played.
    bool Play(kestrel::AuditionSource source, QString* error = nullptr);
    void Stop();
    bool IsPlaying() const { return m_pStream != nullptr; }
    // The table position being heard, or -1 when nothing plays.
    int64_t Position() const;
    // The stream being played, or null.
    kestrel::AuditionStream* Stream() const { return m_pStream.get(); }

signals:
    void playingChanged(bool playing);
    void availabilityChanged(bool available);

private:
    kestrel::AudioOutput* Output() const;
    void Connect(kestrel::AudioOutput* output);

    mutable std::unique_ptr<kestrel::AudioOutput> m_pOutput;
    std::unique_ptr<kestrel::AuditionStream> m_pStream;
};
