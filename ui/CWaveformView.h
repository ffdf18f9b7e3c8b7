#pragma once
// The wave table as a picture: a min/max envelope per pixel column (from
// precomputed peaks, so any zoom draws at once), the page grid with page
// numbers, the selected wavesample's markers with its loop shaded when the
// loop is on, samples equal to 0x00 (the sampler's end marker) in red, and
// the play cursor. The wheel and + / - zoom, Shift+wheel and the arrow keys
// scroll, 0 fits the whole table. A marker is dragged with the mouse; where
// it is dropped is reported, and whoever owns the values makes the edit.

#include "ui/WaveformMarkers.h"
#include "ui/WaveformPeaks.h"

#include <QRect>
#include <QRgb>
#include <QWidget>

#include <cstdint>

class CWaveformView : public QWidget {
    Q_OBJECT
public:
    // The colours the view draws with.
    static constexpr QRgb kBackground = 0xFFFFFFFF;
    static constexpr QRgb kGrid = 0xFFDADADA;
    static constexpr QRgb kCentre = 0xFFB8B8B8;
    static constexpr QRgb kWave = 0xFF1F5FBF;
    static constexpr QRgb kZero = 0xFFE01010;
    static constexpr QRgb kLoopShade = 0xFFFFF0D8;
    static constexpr QRgb kRangeMarker = 0xFF7A3DB8; // start and end
    static constexpr QRgb kLoopMarker = 0xFFD07000;  // loop start and loop end
    static constexpr QRgb kCursor = 0xFF000000;
    static constexpr QRgb kText = 0xFF505050;

    // The strip above the wave that holds the page numbers, and the one
    // below it where columns holding a 0x00 are marked.
    static constexpr int kRulerHeight = 16;
    static constexpr int kZeroStripHeight = 4;

    explicit CWaveformView(QWidget* parent = nullptr);

    void SetSamples(const uint8_t* samples, uint32_t count);
    const kestrel::WaveformPeaks& Peaks() const { return m_peaks; }
    uint32_t SampleCount() const { return static_cast<uint32_t>(m_peaks.Size()); }

    void SetMarkers(const kestrel::WavesampleMarkers& markers);
    const kestrel::WavesampleMarkers& Markers() const { return m_markers; }

    // The play cursor at a table position; a negative one hides it.
    void SetCursorPosition(int64_t position);
    int64_t CursorPosition() const { return m_cursor; }

    // Zoom and scroll: samples per pixel column and the table position at the
    // left edge. Fit shows the whole table and keeps it whole on resizing.
    void Fit();
    void ZoomBy(double factor, double anchorX);
    void ZoomIn();
    void ZoomOut();
    void ScrollTo(double firstSample);
    bool IsFit() const { return m_fit; }
    double SamplesPerPixel() const { return m_spp; }
    double FirstSample() const { return m_first; }
    // How many samples the width shows.
    double VisibleSamples() const { return m_spp * width(); }

    // Geometry, for the painting and for whoever checks it.
    QRect WaveRect() const;
    QRect ZeroStripRect() const;
    double XOfPosition(double position) const;
    double PositionAtX(double x) const;
    int YOfValue(int value) const;
    // The pixel column a marker is drawn in, or -1 when it is not shown.
    int MarkerColumn(kestrel::WaveMarker marker) const;
    // The marker a press at (x, y) takes hold of: the nearest within a few
    // pixels; where markers meet, the upper half of the wave holds the start
    // and end, the lower half the loop's.
    kestrel::WaveMarker MarkerNear(int x, int y) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Zoom or scroll changed.
    void viewChanged();
    // A marker was dragged and let go at a table position.
    void markerDropped(kestrel::WaveMarker marker, qint64 position);
    // The table position under the mouse (-1 when it left the view).
    void hovered(qint64 position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double FitSamplesPerPixel() const;
    void ClampView();
    // The markers as they are drawn: during a drag, the dragged one where it
    // would land.
    kestrel::WavesampleMarkers ShownMarkers() const;
    int ColumnOfPosition(int64_t position) const;
    int64_t DragPosition(double x) const;

    kestrel::WaveformPeaks m_peaks;
    kestrel::WavesampleMarkers m_markers;
    double m_spp = 1.0;
    double m_first = 0.0;
    bool m_fit = true;
    int64_t m_cursor = -1;
    kestrel::WaveMarker m_drag = kestrel::WaveMarker::None;
    int64_t m_dragOrigin = 0;
    double m_dragPressX = 0;
    int64_t m_dragPosition = 0;
};
