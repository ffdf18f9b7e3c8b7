#pragma once
// Where the selected wavesample's markers stand on the wave table, and the
// other way round: which values put a marker where the user dropped it.
//
// A wavesample is given in sampler pages of 256 samples: it plays from the
// first sample of its start page through the last sample of its end page;
// its loop runs from the first sample of the loop start page to the sample
// of the loop end page that loop end fine names, counted down from 255 (fine
// 0 is the page's last sample). A wave table fetched from the sampler holds
// the memory from the wavesample's start page on, so the table's first
// sample stands on a page of its own, `tablePage`. No Qt.

#include <cstdint>
#include <utility>
#include <vector>

namespace kestrel {

constexpr int kPageSamples = 256;

enum class WaveMarker { None, Start, End, LoopStart, LoopEnd };

// The form values a marker is made of.
enum class MarkerField { StartPage, EndPage, LoopStartPage, LoopEndPage, LoopEndFine };

struct WavesampleMarkers {
    bool known = false; // false: there is no wavesample to show
    int tablePage = 0;  // the sampler page of the table's first sample
    int startPage = 0;
    int endPage = 0;
    int loopStartPage = 0;
    int loopEndPage = 0;
    int loopEndFine = 0;
    bool loopOn = false;

    bool operator==(const WavesampleMarkers& o) const {
        return known == o.known && tablePage == o.tablePage && startPage == o.startPage &&
               endPage == o.endPage && loopStartPage == o.loopStartPage &&
               loopEndPage == o.loopEndPage && loopEndFine == o.loopEndFine && loopOn == o.loopOn;
    }
    bool operator!=(const WavesampleMarkers& o) const { return !(*this == o); }
};

// The boundary a marker stands on, as a table position: the first sample of
// Start and LoopStart, one past the last sample of End and LoopEnd. It may
// lie outside the table.
int64_t MarkerPosition(const WavesampleMarkers& markers, WaveMarker marker);

// The values that put `marker` at table position `position`: Start, End and
// LoopStart go to the nearest page boundary, LoopEnd to the sample (its page
// and fine value). Pages below 0 or above 255 are cut to that range.
std::vector<std::pair<MarkerField, int>> MarkerValuesAt(const WavesampleMarkers& markers,
                                                        WaveMarker marker, int64_t position);

// Sets one value of the markers.
void SetMarkerField(WavesampleMarkers& markers, MarkerField field, int value);

// The loop as table positions [begin, end) when it is on and lies inside a
// table of `length` samples with at least one sample; otherwise false.
bool LoopInTable(const WavesampleMarkers& markers, uint32_t length, uint32_t& begin,
                 uint32_t& end);

} // namespace kestrel
