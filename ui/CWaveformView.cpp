/*
 * Draws a table of 8-bit samples through a window held in two numbers: the position at the left
 * edge (m_first) and the samples per pixel column (m_spp). XOfPosition and PositionAtX convert
 * between positions and pixels for painting, hit testing and zooming alike. Zooming, scrolling and
 * resizing end in ClampView, which keeps the window inside the table, while Fit sets the
 * whole-table state directly. A drag lives in m_drag and m_dragPosition alone: m_markers changes
 * only through SetMarkers, so a dropped marker springs back unless the receiver of markerDropped
 * hands in new values.
 */
#include "ui/CWaveformView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

using kestrel::WaveMarker;
using kestrel::WavesampleMarkers;

namespace {

// The order matters: of two equally good candidates MarkerNear keeps the earlier one, and
// paintEvent draws later markers over earlier ones.
constexpr WaveMarker kMarkers[] = {WaveMarker::Start, WaveMarker::End, WaveMarker::LoopStart,
                                   WaveMarker::LoopEnd};
// The closest zoom: pixels per sample.
constexpr double kMaxPixelsPerSample = 32.0;
// How near a press must be to a marker to take hold of it.
constexpr int kGrabPixels = 4;

bool IsLoopMarker(WaveMarker m) {
    return m == WaveMarker::LoopStart || m == WaveMarker::LoopEnd;
}

const char* MarkerLabel(WaveMarker m) {
    switch (m) {
    case WaveMarker::Start:
        return "Start";
    case WaveMarker::End:
        return "End";
    case WaveMarker::LoopStart:
        return "Loop";
    case WaveMarker::LoopEnd:
        return "Loop End";
    case WaveMarker::None:
        break;
    }
    return "";
}

// fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor ignores.
QColor Colour(QRgb rgb) {
    return QColor::fromRgba(rgb);
}

} // namespace

CWaveformView::CWaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("waveformView"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is down, and neither hovered nor
    // the cursor shape would follow the free mouse.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Wheel or + / - zooms, Shift+wheel scrolls, 0 fits the table; "
                              "drag a marker to move it on the sampler"));
}

QSize CWaveformView::sizeHint() const {
    return {800, 170};
}

QSize CWaveformView::minimumSizeHint() const {
    return {200, 90};
}

// ---- Content ----------------------------------------------------------------------

void CWaveformView::SetSamples(const uint8_t* samples, uint32_t count) {
    // The markers are left as they are; a drag is given up because its positions belong to the old
    // table.
    m_peaks.Assign(samples, count);
    m_drag = WaveMarker::None;
    // A cursor equal to count stays, since the end of the table is a valid position.
    if (m_cursor > static_cast<int64_t>(count))
        m_cursor = -1;
    Fit();
}

void CWaveformView::SetMarkers(const WavesampleMarkers& markers) {
    // Equal markers cost no repaint. A drag in progress goes on, drawn on top of the new values.
    if (markers == m_markers)
        return;
    m_markers = markers;
    update();
}

void CWaveformView::SetCursorPosition(int64_t position) {
    if (position == m_cursor)
        return;
    m_cursor = position;
    // A running cursor that leaves the view turns the page.
    if (position >= 0 && !m_fit && SampleCount() > 0) {
        // The new page starts an eighth of a view before the cursor: with 800 samples visible and
        // the cursor at 800, m_first becomes 700. ScrollTo trims this near the end of the table.
        const double visible = VisibleSamples();
        if (position < m_first || position >= m_first + visible)
            ScrollTo(static_cast<double>(position) - visible / 8);
    }
    update();
}

// ---- Zoom and scroll ----------------------------------------------------------------

double CWaveformView::FitSamplesPerPixel() const {
    // Both operands are at least 1, so an empty table or a zero width still gives a positive
    // scale, and XOfPosition can divide by it.
    const double n = std::max<double>(1.0, static_cast<double>(SampleCount()));
    return n / std::max(1, width());
}

// Brings m_spp and then m_first into range; the order counts because VisibleSamples depends on
// m_spp. It can set m_fit but never clears it, so a caller that wants to leave the fitted state
// must do that first.
void CWaveformView::ClampView() {
    const double fit = FitSamplesPerPixel();
    // A short table may already be wider than the closest zoom when fitted: 10 samples over 800
    // pixels give 0.0125, below 1/32. Taking the smaller value keeps the lower bound of the clamp
    // from passing the upper one.
    const double closest = std::min(fit, 1.0 / kMaxPixelsPerSample);
    m_spp = std::clamp(m_spp, closest, fit);
    // The tolerance absorbs rounding from repeated zooming, so zooming all the way out counts as
    // fitted and follows later resizes.
    if (m_spp >= fit * (1.0 - 1e-9))
        m_fit = true;
    const double last = std::max(0.0, static_cast<double>(SampleCount()) - VisibleSamples());
    m_first = m_fit ? 0.0 : std::clamp(m_first, 0.0, last);
}

void CWaveformView::Fit() {
    m_fit = true;
    m_spp = FitSamplesPerPixel();
    m_first = 0.0;
    update();
    emit viewChanged();
}

// A factor above 1 zooms in. The position under anchorX stays put unless ClampView has to shift
// the view: with m_first 0, m_spp 8, anchorX 100 and factor 2, the anchor is 800, m_spp becomes 4
// and m_first 400, and 400 + 100 * 4 is 800 again.
void CWaveformView::ZoomBy(double factor, double anchorX) {
    if (SampleCount() == 0 || factor <= 0)
        return;
    const double anchor = PositionAtX(anchorX);
    // Must be cleared before ClampView, which would otherwise reset m_first to 0; ClampView sets
    // it again when the zoom ends at the full table.
    m_fit = false;
    m_spp /= factor;
    m_first = anchor - anchorX * m_spp;
    ClampView();
    update();
    emit viewChanged();
}

void CWaveformView::ZoomIn() {
    ZoomBy(2.0, width() / 2.0);
}

void CWaveformView::ZoomOut() {
    ZoomBy(0.5, width() / 2.0);
}

// Takes any value, also a negative one or one past the end, because ClampView trims it. A fitted
// view has nothing to scroll, and no signal is sent.
void CWaveformView::ScrollTo(double firstSample) {
    if (m_fit)
        return;
    m_first = firstSample;
    ClampView();
    update();
    emit viewChanged();
}

void CWaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Outside the fitted state the scale is kept, so a wider widget shows more samples until the
    // table fits and ClampView switches to fitted.
    if (m_fit)
        m_spp = FitSamplesPerPixel();
    ClampView();
    emit viewChanged();
}

// ---- Geometry -------------------------------------------------------------------------

QRect CWaveformView::WaveRect() const {
    // The height is kept at 1 or more so that YOfValue still has a row to map to in a very low
    // widget.
    return QRect(0, kRulerHeight, width(), std::max(1, height() - kRulerHeight - kZeroStripHeight));
}

QRect CWaveformView::ZeroStripRect() const {
    return QRect(0, WaveRect().bottom() + 1, width(), kZeroStripHeight);
}

double CWaveformView::XOfPosition(double position) const {
    return (position - m_first) / m_spp;
}

double CWaveformView::PositionAtX(double x) const {
    return m_first + x * m_spp;
}

// The scale uses height - 1 so that both extremes land on rows inside the wave. At the hinted
// height of 170 the wave has 150 rows from row 16, and 128 falls on 16 + round(127 * 149 / 255) =
// 90.
int CWaveformView::YOfValue(int value) const {
    const QRect wave = WaveRect();
    // 255 on the top row, 0 on the bottom one.
    return wave.top() + static_cast<int>(std::lround((255 - value) * (wave.height() - 1) / 255.0));
}

int CWaveformView::ColumnOfPosition(int64_t position) const {
    // floor, not a plain cast: a position just left of the view must give -1, where truncation
    // would give column 0. The result may lie outside the widget, so callers check or clamp it.
    int x = static_cast<int>(std::floor(XOfPosition(static_cast<double>(position))));
    // The end of the table, at the right edge, is drawn in the last column.
    if (position >= static_cast<int64_t>(SampleCount()) && x == width())
        x = width() - 1;
    return x;
}

WavesampleMarkers CWaveformView::ShownMarkers() const {
    WavesampleMarkers shown = m_markers;
    // The dragged position can translate into several field values; all go into the copy, and
    // m_markers keeps the state from before the drag.
    if (m_drag != WaveMarker::None)
        for (const auto& [field, value] : kestrel::MarkerValuesAt(m_markers, m_drag, m_dragPosition))
            kestrel::SetMarkerField(shown, field, value);
    return shown;
}

int CWaveformView::MarkerColumn(WaveMarker marker) const {
    const WavesampleMarkers shown = ShownMarkers();
    if (!shown.known || SampleCount() == 0 || marker == WaveMarker::None)
        return -1;
    const int64_t position = kestrel::MarkerPosition(shown, marker);
    // A position equal to the sample count is allowed, as an end marker may stand just behind the
    // last sample.
    if (position < 0 || position > static_cast<int64_t>(SampleCount()))
        return -1;
    const int x = ColumnOfPosition(position);
    return x >= 0 && x < width() ? x : -1;
}

// Works on the columns as drawn, so a marker that is hidden or scrolled out cannot be taken.
WaveMarker CWaveformView::MarkerNear(int x, int y) const {
    const bool lowerHalf = y >= WaveRect().center().y();
    WaveMarker best = WaveMarker::None;
    int bestDistance = kGrabPixels + 1;
    bool bestInHalf = false;
    for (WaveMarker m : kMarkers) {
        const int column = MarkerColumn(m);
        if (column < 0)
            continue;
        const int distance = std::abs(column - x);
        if (distance > kGrabPixels)
            continue;
        // True for a loop marker in the lower half and for a start or end marker in the upper
        // half.
        const bool inHalf = IsLoopMarker(m) == lowerHalf;
        // The matching half outranks distance. For a press in the lower half at x 100, with End at
        // 100 and LoopEnd at 103, LoopEnd wins; distance decides only between markers of equal
        // standing.
        if ((inHalf && !bestInHalf) || (inHalf == bestInHalf && distance < bestDistance)) {
            best = m;
            bestDistance = distance;
            bestInHalf = inHalf;
        }
    }
    return best;
}

// ---- Painting -------------------------------------------------------------------------

void CWaveformView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), Colour(kBackground));
    const QRect wave = WaveRect();
    const uint32_t n = SampleCount();
    if (n == 0) {
        p.setPen(Colour(kText));
        p.drawText(wave, Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("No wave table yet: get one from the Mirage, open a WAV file "
                                  "or import an audio file."));
        return;
    }
    const int w = width();
    const WavesampleMarkers shown = ShownMarkers();
    const QRect zeroStrip = ZeroStripRect();

    // The loop, shaded when it is on.
    uint32_t loopBegin = 0;
    uint32_t loopEnd = 0;
    if (kestrel::LoopInTable(shown, n, loopBegin, loopEnd)) {
        // Both ends are cut to the view. A loop wholly to the left gives x0 = 0 and a negative x1,
        // and one wholly to the right gives x0 past x1, so neither is shaded.
        const int x0 = std::max(0, ColumnOfPosition(loopBegin));
        const int x1 = std::min(w - 1, ColumnOfPosition(loopEnd));
        if (x1 >= x0)
            p.fillRect(QRect(x0, wave.top(), x1 - x0 + 1, wave.height()), Colour(kLoopShade));
    }

    // The page grid: a line at every page boundary that leaves room, a
    // number (the sampler's page) where there is room for one.
    const double pagePixels = kestrel::kPageSamples / m_spp;
    // Steps double until lines are at least 6 pixels apart and labels at least 40. At 2 pixels a
    // page, lines come every 4 pages and numbers every 32. labelStep grows from step, so each
    // number belongs to a drawn line.
    int64_t step = 1;
    while (step * pagePixels < 6)
        step *= 2;
    int64_t labelStep = step;
    while (labelStep * pagePixels < 40)
        labelStep *= 2;
    // Rounded down to a multiple of step, so the same pages keep their lines while scrolling. With
    // step 4 and page 7 at the left edge the loop starts at page 4, and columns left of the view
    // are skipped.
    const int64_t firstPage = static_cast<int64_t>(m_first / kestrel::kPageSamples) / step * step;
    const double lastPosition = std::min<double>(n, PositionAtX(w));
    QFont small = font();
    // pointSizeF is -1 for a font sized in pixels; the lower limit of 6 covers that too.
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.8));
    p.setFont(small);
    for (int64_t page = firstPage; page * kestrel::kPageSamples <= lastPosition; page += step) {
        const int x = ColumnOfPosition(page * kestrel::kPageSamples);
        if (x < 0 || x >= w)
            continue;
        p.setPen(Colour(kGrid));
        p.drawLine(x, wave.top(), x, wave.bottom());
        if (page % labelStep == 0) {
            p.setPen(Colour(kText));
            p.drawText(QRect(x + 2, 0, 60, kRulerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(shown.tablePage + page));
        }
    }
    p.setPen(Colour(kCentre));
    p.drawLine(0, YOfValue(128), w - 1, YOfValue(128));

    // The envelope: one line per column from its lowest to its highest sample.
    const QPen wavePen(Colour(kWave), 1);
    const QPen zeroPen(Colour(kZero), 1);
    if (m_spp >= 1.0) {
        // One rectangle a column, gathered by colour and filled in two calls
        // (far quicker than as many lines).
        std::vector<QRect> columns;
        std::vector<QRect> zeros;
        columns.reserve(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            const double from = PositionAtX(x);
            if (from >= n)
                break;
            const size_t begin = static_cast<size_t>(std::floor(from));
            // A column ends where the next begins, so no sample is left out. From position 0 at
            // 2.5 samples a pixel, the columns take 0 to 2, 2 to 5 and 5 to 7. The begin + 1 keeps
            // at least one sample in the range.
            const size_t end = std::max(begin + 1, static_cast<size_t>(std::floor(PositionAtX(x + 1))));
            const kestrel::WaveformPeaks::Range r = m_peaks.MinMax(begin, end);
            const int top = YOfValue(r.high);
            // Larger values lie higher, so r.high gives the top; the + 1 leaves one row visible
            // when low and high are equal.
            const QRect column(x, top, 1, YOfValue(r.low) - top + 1);
            // A single 0x00 turns the whole column red and marks the strip, so it stays visible
            // however many samples share the column.
            if (r.low == 0) {
                zeros.push_back(column);
                zeros.emplace_back(x, zeroStrip.top(), 1, zeroStrip.height());
            } else {
                columns.push_back(column);
            }
        }
        // With a pen set, drawRects would outline each rectangle and make it wider than its
        // column.
        p.setPen(Qt::NoPen);
        p.setBrush(Colour(kWave));
        p.drawRects(columns.data(), static_cast<int>(columns.size()));
        p.setBrush(Colour(kZero));
        p.drawRects(zeros.data(), static_cast<int>(zeros.size()));
        p.setBrush(Qt::NoBrush);
    } else {
        // Closer than one sample a column: the samples joined by lines, each
        // at the middle of its span, dots once there is room.
        const auto& s = m_peaks.Samples();
        // One extra sample on each side, where the table has one, lets the joining lines run out
        // through the view's edges. Both limits also keep the index inside the table.
        const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(m_first) - 1);
        const int64_t last = std::min<int64_t>(n - 1, static_cast<int64_t>(PositionAtX(w)) + 1);
        const double half = 0.5 / m_spp;
        QPoint previous;
        for (int64_t i = first; i <= last; ++i) {
            const QPoint point(static_cast<int>(std::floor(XOfPosition(static_cast<double>(i)) + half)),
                               YOfValue(s[static_cast<size_t>(i)]));
            const bool zero = s[static_cast<size_t>(i)] == 0;
            if (i > first) {
                // A segment is red when either of its ends is 0x00.
                p.setPen(zero || s[static_cast<size_t>(i - 1)] == 0 ? zeroPen : wavePen);
                p.drawLine(previous, point);
            }
            if (zero) {
                p.setPen(zeroPen);
                p.drawLine(point.x(), zeroStrip.top(), point.x(), zeroStrip.bottom());
            }
            if (1.0 / m_spp >= 6.0)
                p.fillRect(QRect(point.x() - 1, point.y() - 1, 3, 3),
                           Colour(zero ? kZero : kWave));
            previous = point;
        }
    }

    // The markers, labelled: start and end at the top, the loop's at the bottom.
    if (shown.known) {
        const QFontMetrics metrics(small);
        for (WaveMarker m : kMarkers) {
            const int x = MarkerColumn(m);
            if (x < 0)
                continue;
            const bool loop = IsLoopMarker(m);
            const QColor colour = Colour(loop ? kLoopMarker : kRangeMarker);
            p.setPen(QPen(colour, m == m_drag ? 2 : 1));
            p.drawLine(x, wave.top(), x, wave.bottom());
            const QString label = QString::fromLatin1(MarkerLabel(m));
            const int textWidth = metrics.horizontalAdvance(label);
            // Labels of end markers stand left of their line.
            const bool left = m == WaveMarker::End || m == WaveMarker::LoopEnd;
            int tx = left ? x - 3 - textWidth : x + 3;
            // The inner max keeps the upper bound from going below 0 when the label is wider than
            // the widget.
            tx = std::clamp(tx, 0, std::max(0, w - textWidth));
            const int ty = loop ? wave.bottom() - 6 - metrics.height() : wave.top() + 2;
            p.setPen(colour);
            p.drawText(QRect(tx, ty, textWidth, metrics.height()), Qt::AlignLeft, label);
        }
    }

    // The play cursor.
    if (m_cursor >= 0 && m_cursor <= static_cast<int64_t>(n)) {
        const int x = ColumnOfPosition(m_cursor);
        if (x >= 0 && x < w) {
            p.setPen(Colour(kCursor));
            p.drawLine(x, 0, x, wave.bottom());
        }
    }
}

// ---- Input ----------------------------------------------------------------------------

void CWaveformView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const bool scroll = (event->modifiers() & Qt::ShiftModifier) || std::abs(delta.x()) > std::abs(delta.y());
    if (scroll) {
        // The larger axis decides, so the scroll works whether the wheel movement is reported as
        // vertical or horizontal.
        const int d = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // One notch of 120 moves an eighth of the view; a positive delta goes towards the start.
        ScrollTo(m_first - d / 120.0 * VisibleSamples() / 8);
    } else if (delta.y() != 0) {
        // The power makes fine steps add up: four events of 30 zoom as far as one notch of 120, a
        // factor of 1.5, and a notch back undoes it.
        ZoomBy(std::pow(1.5, delta.y() / 120.0), event->position().x());
    }
    event->accept();
}

void CWaveformView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomIn();
        break;
    case Qt::Key_Minus:
        ZoomOut();
        break;
    case Qt::Key_0:
        Fit();
        break;
    case Qt::Key_Left:
        ScrollTo(m_first - VisibleSamples() / 8);
        break;
    case Qt::Key_Right:
        ScrollTo(m_first + VisibleSamples() / 8);
        break;
    case Qt::Key_Home:
        ScrollTo(0);
        break;
    case Qt::Key_End:
        // Deliberately past the last possible start; ClampView pulls it back so that the table's
        // end meets the right edge.
        ScrollTo(SampleCount());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CWaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const WaveMarker m = MarkerNear(at.x(), at.y());
    if (m != WaveMarker::None) {
        m_drag = m;
        // Origin and press point are both kept, since DragPosition works from the difference.
        // Starting m_dragPosition at the origin keeps the marker still until the mouse moves.
        m_dragOrigin = kestrel::MarkerPosition(m_markers, m);
        m_dragPressX = event->position().x();
        m_dragPosition = m_dragOrigin;
        update();
    }
    event->accept();
}

void CWaveformView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const double position =
        std::clamp(std::round(PositionAtX(at.x())), 0.0, static_cast<double>(SampleCount()));
    if (m_drag != WaveMarker::None) {
        m_dragPosition = DragPosition(event->position().x());
        update();
    } else {
        setCursor(MarkerNear(at.x(), at.y()) != WaveMarker::None ? Qt::SizeHorCursor
                                                                 : Qt::ArrowCursor);
    }
    // During a drag this still reports the position under the mouse, not that of the marker.
    if (SampleCount() > 0)
        emit hovered(static_cast<qint64>(position));
}

// The marker moves with the mouse from where it stood, so a press that does
// not move leaves it where it is.
int64_t CWaveformView::DragPosition(double x) const {
    // With a marker at 1000 and 10 samples a pixel, moving 5 pixels gives 1050, even when the
    // press was a few pixels beside the line.
    const double moved = std::round(static_cast<double>(m_dragOrigin) + (x - m_dragPressX) * m_spp);
    return static_cast<int64_t>(std::clamp(moved, 0.0, static_cast<double>(SampleCount())));
}

void CWaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_drag == WaveMarker::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const WaveMarker m = m_drag;
    m_dragPosition = DragPosition(event->position().x());
    const int64_t position = m_dragPosition;
    // Ended before the signal goes out, so a receiver that calls SetMarkers sees its own values
    // drawn. The signal is also sent after a press without movement, with the position unchanged.
    m_drag = WaveMarker::None;
    update();
    emit markerDropped(m, static_cast<qint64>(position));
}

void CWaveformView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit hovered(-1);
}
