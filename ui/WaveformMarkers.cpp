/*
 * Converts between a wavesample's page values and sample positions in the wave table.
 * MarkerPosition goes one way and MarkerValuesAt the other, returning field and value pairs of the
 * kind SetMarkerField stores. End positions are exclusive, so the end markers add 1 going out and
 * take it off coming back.
 */
#include "ui/WaveformMarkers.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {
int Page(int64_t page) {
    return static_cast<int>(std::clamp<int64_t>(page, 0, 255));
}
// The nearest page boundary to a position, as a page count from the table's start.
int64_t NearestBoundary(int64_t position) {
    // A half rounds up: position 127 gives 0 and 128 gives 1. floor keeps this right before the
    // table, where -200 gives -1; a plain cast would cut it to 0.
    return static_cast<int64_t>(std::floor(static_cast<double>(position) / kPageSamples + 0.5));
}
} // namespace

int64_t MarkerPosition(const WavesampleMarkers& m, WaveMarker marker) {
    const auto at = [&m](int page) { return int64_t{page - m.tablePage} * kPageSamples; };
    switch (marker) {
    case WaveMarker::Start:
        return at(m.startPage);
    case WaveMarker::End:
        return at(m.endPage + 1);
    case WaveMarker::LoopStart:
        return at(m.loopStartPage);
    case WaveMarker::LoopEnd:
        // With table page 10, loop end page 12 and fine 55 this is 512 + 200 + 1 = 713.
        return at(m.loopEndPage) + (255 - std::clamp(m.loopEndFine, 0, 255)) + 1;
    case WaveMarker::None:
        break;
    }
    return 0;
}

std::vector<std::pair<MarkerField, int>> MarkerValuesAt(const WavesampleMarkers& m,
                                                        WaveMarker marker, int64_t position) {
    switch (marker) {
    case WaveMarker::Start:
        return {{MarkerField::StartPage, Page(m.tablePage + NearestBoundary(position))}};
    case WaveMarker::End:
        // The boundary belongs to the page after the last one: position 512 with table page 10
        // gives end page 11.
        return {{MarkerField::EndPage, Page(m.tablePage + NearestBoundary(position) - 1)}};
    case WaveMarker::LoopStart:
        return {{MarkerField::LoopStartPage, Page(m.tablePage + NearestBoundary(position))}};
    case WaveMarker::LoopEnd: {
        // The loop's last sample is the one before the boundary.
        const int64_t last = std::max<int64_t>(position - 1, 0);
        const int64_t page = m.tablePage + last / kPageSamples;
        // Both values are pinned together, so a drop beyond page 255 lands on that page's last
        // sample.
        if (page > 255)
            return {{MarkerField::LoopEndPage, 255}, {MarkerField::LoopEndFine, 0}};
        // Undoes the sum in MarkerPosition: 713 with table page 10 makes last 712, hence page 12
        // and fine 255 - 200 = 55.
        return {{MarkerField::LoopEndPage, Page(page)},
                {MarkerField::LoopEndFine, static_cast<int>(255 - last % kPageSamples)}};
    }
    case WaveMarker::None:
        break;
    }
    return {};
}

void SetMarkerField(WavesampleMarkers& m, MarkerField field, int value) {
    switch (field) {
    case MarkerField::StartPage:
        m.startPage = value;
        break;
    case MarkerField::EndPage:
        m.endPage = value;
        break;
    case MarkerField::LoopStartPage:
        m.loopStartPage = value;
        break;
    case MarkerField::LoopEndPage:
        m.loopEndPage = value;
        break;
    case MarkerField::LoopEndFine:
        m.loopEndFine = value;
        break;
    }
}

bool LoopInTable(const WavesampleMarkers& m, uint32_t length, uint32_t& begin, uint32_t& end) {
    if (!m.known || !m.loopOn)
        return false;
    const int64_t b = MarkerPosition(m, WaveMarker::LoopStart);
    const int64_t e = MarkerPosition(m, WaveMarker::LoopEnd);
    // The casts below rely on this check: both positions then lie between 0 and length. On false,
    // begin and end are left untouched.
    if (b < 0 || e <= b || e > int64_t{length})
        return false;
    begin = static_cast<uint32_t>(b);
    end = static_cast<uint32_t>(e);
    return true;
}

} // namespace kestrel
