#pragma once
// Recognises sound files by their first bytes. RIFF WAVE is the only format.

#include "audio/WavReader.h"

#include <istream>
#include <memory>

// True when the stream holds "RIFF", any four bytes, then "WAVE". Moves the
// stream's position.
bool IsWaveFile(std::istream& stream);

// A reader for a recognised file, positioned at its start and owned by the
// caller; it may already have failed (see WavReader::Failed). Otherwise shows
// "I don't recognize this format." and returns null.
std::unique_ptr<WavReader> OpenSoundReader(std::istream& stream);
