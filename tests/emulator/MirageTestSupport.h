#pragma once
// Shared pieces of the virtual Mirage's tests: a model whose output is
// collected, the decoded values of a reply, and a wave-table dump built byte
// by byte. The decoded fields of the protocol classes, for comparing a reply
// with the model's raw values, are the mirage tests' field tables.

#include "emulator/MirageModel.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/SysExRequest.h"

#include "mirage/MirageTestData.h"
#include "mirage/ParameterTable.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kestrel {
inline void PrintTo(const ParameterInfo& p, std::ostream* os) { *os << p.number << " " << p.name; }
} // namespace kestrel

namespace kestrel::test {

struct CollectingMirage {
    explicit CollectingMirage(MirageModel::Clock clock = {}) : model(std::move(clock)) {
        model.SetSink([this](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); });
    }
    size_t Send(const SysExRequest& r) { return Send(r.GetBytes(), static_cast<size_t>(r.GetLength())); }
    size_t Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    size_t Send(const uint8_t* b, size_t n) { return model.Write(b, n); }
    // Everything the model sent since the last call.
    std::vector<uint8_t> Take() {
        std::vector<uint8_t> r;
        r.swap(out);
        return r;
    }
    std::vector<uint8_t> Ask(const SysExRequest& r) {
        Take();
        Send(r);
        return Take();
    }

    MirageModel model;
    std::vector<uint8_t> out;
};

// Up and down key presses, as the program sends them.
inline SysExStepsRequest Up(int count) { return SysExStepsRequest(false, count); }
inline SysExStepsRequest Down(int count) { return SysExStepsRequest(true, count); }

inline std::vector<uint8_t> DecodeValues(const std::vector<uint8_t>& reply, size_t count) {
    std::vector<uint8_t> v(count, 0);
    DecodeNybbleBlock(reply.data(), reply.size(), 4, v.data(), count);
    return v;
}

// A wave-table dump as the program sends it: page count, samples as
// nybbles, the checksum over both, F7.
inline std::vector<uint8_t> BuildWaveTableDump(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, 0x06};
    const uint8_t pages = static_cast<uint8_t>((samples.size() >> 8) & 0xFF);
    m.push_back(LowNybble(pages));
    m.push_back(HighNybble(pages));
    for (uint8_t s : samples) {
        m.push_back(LowNybble(s));
        m.push_back(HighNybble(s));
    }
    unsigned sum = 0;
    for (size_t i = 4; i < m.size(); ++i)
        sum += m[i];
    m.push_back(static_cast<uint8_t>(sum % 128));
    m.push_back(0xF7);
    return m;
}

// The samples of a wave-table dump (offset 6 on, two bytes each).
inline std::vector<uint8_t> DumpSamples(const std::vector<uint8_t>& dump) {
    std::vector<uint8_t> s;
    if (dump.size() < 10)
        return s;
    const size_t n = (dump.size() - 8) / 2;
    for (size_t i = 0; i < n; ++i)
        s.push_back(NybbleValue(dump[6 + 2 * i], dump[7 + 2 * i]));
    return s;
}

} // namespace kestrel::test
