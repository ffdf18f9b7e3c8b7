#pragma once
// The document's file form: one WAV file holding the wave table, 8-bit mono
// PCM at the table's rate. Loading takes the raw bytes of any WAV file's
// `data` chunk unchanged, whatever its encoding, up to 65,535 of them.
//
// Each function shows nothing: it returns whether it worked and what the
// user is to be told (FileResult), and lets no exception escape. A failed
// load leaves the table as it was; a failed save leaves an existing file as
// it was.

#include "audio/FileResult.h"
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

// The text for a save that failed: "Cannot save FILE: REASON."
std::string CannotSaveText(const std::string& file, const std::string& reason);

// Writes the table to a temporary file beside `path` and renames it over
// `path` once complete. An empty table says "No data found to save!" and
// still gives a valid file with an empty `data` chunk (and succeeds). A
// write that fails part way (a full disk) says CannotSaveText with the
// system's reason.
FileResult SaveWaveTableFile(const MirWaveTable& table, const std::string& path);

// Reads the WAV file at `path` into the table. A file taken whole but whose
// bytes are not 8-bit mono sound, or one cut to kWaveTableFileBytes, loads
// with a text that says so.
FileResult LoadWaveTableFile(MirWaveTable& table, const std::string& path);

// The same from an open binary stream (bytes in memory, for instance).
FileResult LoadWaveTable(MirWaveTable& table, std::istream& stream);

} // namespace kestrel
