#include "SoundFormat.h"

namespace {
void Rewind(std::istream& stream) {
    stream.clear(); // a failed or finished stream would refuse to seek
    stream.seekg(0, std::ios::beg);
}
} // namespace

bool IsWaveFile(std::istream& stream) {
    Rewind(stream);
    if (ReadBE(stream, 4) != ChunkId("RIFF"))
        return false;
    SkipBytes(stream, 4); // the size is not examined
    return ReadBE(stream, 4) == ChunkId("WAVE");
}

std::unique_ptr<WavReader> OpenSoundReader(std::istream& stream, std::string* error) {
    if (IsWaveFile(stream)) {
        Rewind(stream);
        return std::make_unique<WavReader>(stream);
    }
    if (error != nullptr)
        *error = kNotRecognisedText;
    return nullptr;
}
