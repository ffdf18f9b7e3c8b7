/*
 * Ties the waveform panel to the form's markers and the document's wave table, and plays that
 * table. Changes arrive as signals from the marker source: a new table stops playback and refills
 * the view, then takes the same path as a changed value, which refreshes markers, table
 * information and the Play button. Pressing Play copies the table into an audition source for the
 * player. The player's own signals start and stop the timer that moves the cursor, so the button
 * and cursor follow the player rather than the click.
 */
#include "app/CWaveformDock.h"

#include "app/CFormMarkerSource.h"
#include "app/CKestrelFormView.h"
#include "audio/MirWaveTable.h"
#include "mirage/MirConfigParams.h"
#include "ui/CAuditionPlayer.h"
#include "ui/CWaveformPanel.h"
#include "ui/CWaveformView.h"

#include <QAbstractButton>

#include <algorithm>

namespace {
// How often the play cursor follows the sound.
constexpr int kCursorIntervalMs = 30;
// How long after the dock is first shown the audio devices are looked for:
// well after the window's first frame, well before anyone can want to play.
constexpr int kProbeDelayMs = 250;
const char* const kNoTable = "There is no wave table to play yet: get one from the Mirage, open "
                             "a WAV file or import an audio file.";
} // namespace

CWaveformDock::CWaveformDock(CKestrelFormView* form, QWidget* parent)
    : QDockWidget(QStringLiteral("Waveform"), parent), m_pForm(form),
      m_pPanel(new CWaveformPanel(this)), m_pMarkers(new CFormMarkerSource(form)) {
    // QMainWindow's saveState and restoreState recognise a dock by its object name, so changing it
    // loses the saved layout for this dock.
    setObjectName(QStringLiteral("waveformDock"));
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setWidget(m_pPanel);

    connect(m_pMarkers, &CFormMarkerSource::waveTableChanged, this,
            &CWaveformDock::OnWaveTableChanged);
    connect(m_pMarkers, &CFormMarkerSource::valuesChanged, this, &CWaveformDock::OnValuesChanged);
    connect(m_pPanel->View(), &CWaveformView::markerDropped, m_pMarkers,
            &CFormMarkerSource::MoveMarker);
    connect(m_pPanel, &CWaveformPanel::playToggled, this, &CWaveformDock::TogglePlay);
    connect(&m_cursorTimer, &QTimer::timeout, this, &CWaveformDock::UpdateCursor);
    m_cursorTimer.setInterval(kCursorIntervalMs);

    // The player has to exist before OnWaveTableChanged, which stops it without a null check.
    MakePlayer(nullptr);
    OnWaveTableChanged();
}

// The player goes first, while the timer and panel its playingChanged handler uses are still
// alive. Left to member order, the timer, declared after the player, would be destroyed before it.
CWaveformDock::~CWaveformDock() {
    m_cursorTimer.stop();
    m_pPlayer.reset();
}

void CWaveformDock::UseAudioOutput(std::unique_ptr<kestrel::AudioOutput> output) {
    MakePlayer(std::move(output));
}

// Connections belong to one player object and vanish with it, so each replacement is connected
// afresh and the button state recomputed.
void CWaveformDock::MakePlayer(std::unique_ptr<kestrel::AudioOutput> output) {
    if (m_pPlayer)
        m_pPlayer->Stop();
    m_pPlayer = std::make_unique<CAuditionPlayer>(std::move(output));
    connect(m_pPlayer.get(), &CAuditionPlayer::playingChanged, this, [this](bool playing) {
        if (playing) {
            m_cursorTimer.start();
        } else {
            m_cursorTimer.stop();
            m_pPanel->View()->SetCursorPosition(-1);
        }
        UpdatePlayState();
    });
    connect(m_pPlayer.get(), &CAuditionPlayer::availabilityChanged, this,
            &CWaveformDock::UpdatePlayState);
    UpdatePlayState();
}

void CWaveformDock::OnWaveTableChanged() {
    m_pPlayer->Stop();
    const MirWaveTable& table = m_pMarkers->WaveTable();
    const bool hasData = table.GetData() != nullptr && table.GetLength() > 0;
    // The view must have its samples before OnValuesChanged runs, because UpdatePlayState decides
    // whether there is a table from the view's sample count. A table with a pointer but zero
    // length counts as no table.
    m_pPanel->View()->SetSamples(hasData ? table.GetData() : nullptr, hasData ? table.GetLength() : 0);
    OnValuesChanged();
    emit waveTableChanged(hasData);
}

void CWaveformDock::OnValuesChanged() {
    m_pPanel->View()->SetMarkers(m_pMarkers->Markers());
    const MirWaveTable& table = m_pMarkers->WaveTable();
    m_pPanel->SetTableInfo(table.GetData() ? table.GetLength() : 0, table.GetSampleRate());
    UpdatePlayState();
}

void CWaveformDock::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    // The audio devices are not needed for the window to appear: looked for
    // shortly after, unless a table to play has needed them already.
    if (!m_bProbeScheduled && !m_pPlayer->HasOutput()) {
        // Set when the probe is scheduled, not when it runs, so hiding and showing the dock within
        // the delay queues no second one.
        m_bProbeScheduled = true;
        QTimer::singleShot(kProbeDelayMs, this, [this] {
            // Asked again because an output may have been supplied during the delay, for instance
            // through UseAudioOutput.
            if (!m_pPlayer->HasOutput()) {
                m_pPlayer->MakeOutput();
                UpdatePlayState();
            }
        });
    }
}

// An empty reason is what enables Play. With an output present but unavailable, the device's
// reason wins over the missing table.
void CWaveformDock::UpdatePlayState() {
    const bool hasTable = m_pPanel->View()->SampleCount() > 0;
    QString whyNot;
    if (!hasTable && !m_pPlayer->HasOutput())
        // Nothing to play either way; the devices are looked for later.
        whyNot = QString::fromLatin1(kNoTable);
    else if (!m_pPlayer->IsAvailable())
        whyNot = m_pPlayer->UnavailableReason();
    else if (!hasTable)
        whyNot = QString::fromLatin1(kNoTable);
    m_pPanel->SetPlayState(whyNot.isEmpty(), whyNot, m_pPlayer->IsPlaying());
}

void CWaveformDock::TogglePlay() {
    if (m_pPlayer->IsPlaying()) {
        m_pPlayer->Stop();
        return;
    }
    const MirWaveTable& table = m_pMarkers->WaveTable();
    if (table.GetData() == nullptr || table.GetLength() == 0 || !m_pPlayer->IsAvailable())
        return;
    kestrel::AuditionSource source;
    // The source owns a copy of the samples, so playback does not read the document's table.
    source.samples.assign(table.GetData(), table.GetData() + table.GetLength());
    // The rate the table plays at on the sampler: its own, which follows
    // Sample Time Adjust; the form's value when the table has none.
    source.rate = table.GetSampleRate() > 0
                      ? table.GetSampleRate()
                      : static_cast<int>(kestrel::SampleTimeToRate(
                            static_cast<uint8_t>(m_pMarkers->SampleTimeAdjust())));
    // LoopInTable returns whether to loop and fills in the loop's bounds through its last two
    // arguments.
    source.loop = kestrel::LoopInTable(m_pMarkers->Markers(), table.GetLength(), source.loopBegin,
                                       source.loopEnd);
    QString error;
    if (!m_pPlayer->Play(std::move(source), &error))
        m_pPanel->ShowNotice(error);
}

void CWaveformDock::UpdateCursor() {
    m_pPanel->View()->SetCursorPosition(m_pPlayer->Position());
}

// Clips the end to the table and rejects an empty range, leaving begin and end untouched on false.
// With 1000 samples, markers 256 and 1280 give [256, 1000), while a start of 1000 gives false.
bool CWaveformDock::WavesampleRange(uint32_t& begin, uint32_t& end) const {
    const kestrel::WavesampleMarkers m = m_pMarkers->Markers();
    const int64_t length = m_pPanel->View()->SampleCount();
    // Kept signed so that a negative position is caught before the casts to uint32_t, which would
    // turn it into a huge offset.
    const int64_t b = kestrel::MarkerPosition(m, kestrel::WaveMarker::Start);
    const int64_t e = std::min(kestrel::MarkerPosition(m, kestrel::WaveMarker::End), length);
    if (b < 0 || b >= e)
        return false;
    begin = static_cast<uint32_t>(b);
    end = static_cast<uint32_t>(e);
    return true;
}
