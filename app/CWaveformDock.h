#pragma once
// The waveform dock under the form: the waveform panel, fed by the form's
// markers and the document's wave table, and the audition player behind
// its Play button. The frame creates it; it shows the player's state (Play
// usable, or why not) and never puts up a box for a missing audio device.

#include <QDockWidget>
#include <QTimer>

#include <memory>

class CAuditionPlayer;
class CFormMarkerSource;
class CKestrelFormView;
class CWaveformPanel;

namespace kestrel {
class AudioOutput;
}

class CWaveformDock : public QDockWidget {
    Q_OBJECT
public:
    explicit CWaveformDock(CKestrelFormView* form, QWidget* parent = nullptr);
    ~CWaveformDock() override;

    CWaveformPanel* Panel() const { return m_pPanel; }
    CFormMarkerSource* Markers() const { return m_pMarkers; }
    CAuditionPlayer* Player() const { return m_pPlayer.get(); }
    // Plays through another output from now on (tests give their own).
    void UseAudioOutput(std::unique_ptr<kestrel::AudioOutput> output);

    // Play, or Stop while playing.
    void TogglePlay();
    // The table positions [begin, end) of the selected wavesample's pages
    // inside the table; false when they are not in it.
    bool WavesampleRange(uint32_t& begin, uint32_t& end) const;

signals:
    // The document's wave table has new samples (or none).
    void waveTableChanged(bool hasData);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MakePlayer(std::unique_ptr<kestrel::AudioOutput> output);
    void OnWaveTableChanged();
    void OnValuesChanged();
    void UpdatePlayState();
    void UpdateCursor();

    CKestrelFormView* m_pForm;
    CWaveformPanel* m_pPanel;
    CFormMarkerSource* m_pMarkers;
    std::unique_ptr<CAuditionPlayer> m_pPlayer;
    QTimer m_cursorTimer;
    bool m_bProbeScheduled = false;
};
