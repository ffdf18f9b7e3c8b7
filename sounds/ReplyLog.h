#pragma once
// The sampler's replies as they came on the wire: the last configuration
// reply, the last program dump of each half and the last wave-table dump of
// each wavesample fetched. Exporting them gives a .syx file that a generic
// librarian reads, byte for byte what the sampler sent.

#include "sounds/Sound.h"
#include "sounds/SysExFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kestrel {

class ReplyLog {
public:
    using Message = std::vector<uint8_t>;

    // Each replaces the reply of its kind (and wavesample) kept before.
    void SetConfiguration(const uint8_t* bytes, size_t length);
    void SetProgramDump(KeyboardHalf half, const uint8_t* bytes, size_t length);
    // Wavesample 1-8 of the half, as it was selected for the fetch.
    void SetWaveDump(KeyboardHalf half, int wavesample, const uint8_t* bytes, size_t length);
    void Clear();

    bool IsEmpty() const;
    const Message& Configuration() const { return m_configuration; }
    const Message& ProgramDump(KeyboardHalf half) const {
        return m_programs[half == KeyboardHalf::Upper ? 1 : 0];
    }
    size_t WaveDumpCount() const { return m_waves.size(); }

    // The configuration reply, the lower and the upper program dump, then the
    // wave dumps lower half first, each half in wavesample order. A reply that
    // is not one whole message (cut short, or a stray byte where F7 should be)
    // is left out and counted in `leftOut`, since it could not be sent.
    SysExFile ToSysExFile(size_t* leftOut = nullptr) const;

private:
    Message m_configuration;
    Message m_programs[2];
    std::map<std::pair<int, int>, Message> m_waves; // (half, wavesample)
};

} // namespace kestrel
