#pragma once
// Recognises sound files by their first bytes. RIFF WAVE is the only format.

#include "audio/WavReader.h"

#include <istream>
#include <memory>
#include <string>

// What the user is told about a file that is not recognised.
constexpr const char* kNotRecognisedText = "I don't recognize this format.";

// True when the stream holds "RIFF", any four bytes, then "WAVE". Moves the
// stream's position.
bool IsWaveFile(std::istream& stream);

// A reader for a recognised file, positioned at its start and owned by the
// caller; it may already have failed (see WavReader::Failed). Otherwise null,
// with kNotRecognisedText in `error` when one is given.
std::unique_ptr<WavReader> OpenSoundReader(std::istream& stream, std::string* error = nullptr);
