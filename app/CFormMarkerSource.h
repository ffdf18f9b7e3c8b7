#pragma once
// What the waveform view needs of the form: the selected wavesample's
// markers and the wave table, told when they change; and the way back, a
// marker dropped on the waveform typed into the form's edits, so that the
// form's own edit handler stores the value and sends the key presses, as it
// does for a value the user types.
//
// The wave table shows the sampler's memory from the page that was the
// selected wavesample's start page when the table arrived (fetched, opened
// or imported): a fetch brings the wavesample's pages from its start on,
// and a send puts the table there. Moving the start marker later moves the
// marker, not the table.

#include "ui/WaveformMarkers.h"

#include <QObject>

#include <cstdint>

class CKestrelFormView;
class MirWaveTable;

class CFormMarkerSource : public QObject {
    Q_OBJECT
public:
    explicit CFormMarkerSource(CKestrelFormView* form);

    kestrel::WavesampleMarkers Markers() const;
    const MirWaveTable& WaveTable() const;
    int SelectedWavesample() const;
    // The form's Sample Time Adjust value.
    int SampleTimeAdjust() const;

    // Puts `marker` at table position `position` through the form's edits.
    void MoveMarker(kestrel::WaveMarker marker, qint64 position);

    // Looks at the form and the table again and tells what changed.
    void Refresh();

signals:
    // The table's samples were replaced.
    void waveTableChanged();
    // The form's values may have changed (markers, loop, rate).
    void valuesChanged();

private:
    CKestrelFormView* m_pForm;
    uint32_t m_nRevision;
    int m_nTablePage = 0;
    bool m_bRefreshQueued = false;
};
