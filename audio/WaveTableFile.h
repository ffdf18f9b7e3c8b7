#pragma once
// The document's file form: one WAV file holding the wave table, 8-bit mono
// PCM at the table's rate. Loading takes the raw bytes of any WAV file's
// `data` chunk unchanged, whatever its encoding, up to 65,535 of them.
//
// Each function shows its own messages through kestrel::ShowMessage, lets no
// exception escape, and returns whether it worked. A failed load leaves the
// table as it was; a failed save leaves an existing file as it was.

#include "audio/MirWaveTable.h"

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

namespace kestrel {

// The most bytes a load takes from a file.
constexpr uint32_t kWaveTableFileBytes = 65535;

// Raised by a document's own storage layer through the streams it hands to
// these functions; shown as "Got a CArchive exception".
class ArchiveException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the table to a temporary file beside `path` and renames it over
// `path` once complete. An empty table shows "No data found to save!" and
// still gives a valid file with an empty `data` chunk (and returns true).
bool SaveWaveTableFile(const MirWaveTable& table, const std::string& path);

// Reads the WAV file at `path` into the table.
bool LoadWaveTableFile(MirWaveTable& table, const std::string& path);

// The same from an open binary stream (bytes in memory, for instance).
bool LoadWaveTable(MirWaveTable& table, std::istream& stream);

} // namespace kestrel
