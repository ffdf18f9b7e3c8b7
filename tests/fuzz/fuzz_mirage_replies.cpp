// Feeds arbitrary bytes to both reply decoders, as a configuration reply and
// as a program dump, then reads everything back; and to the checks that find
// damaged replies, and the readers of the sampler's reports. Beyond the sanitizers'
// checks, every field is compared with a decode of its own from the same
// bytes, and decoding into an object that already holds data must give the
// same result as decoding into a new one.
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "audio/MirWaveTable.h"
#include "mirage/Nybble.h"
#include "mirage/ReplyCheck.h"
#include "mirage/Reports.h"
#include "tests/mirage/MirageTestData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace mirage_test;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The values the reply carries: pair i at offsets 4 + 2i and 5 + 2i, taken
// while the high byte is inside; the rest 0.
std::vector<uint8_t> Values(const uint8_t* data, size_t size, size_t count) {
    std::vector<uint8_t> v(count, 0);
    for (size_t i = 0; i < count && 5 + 2 * i < size; ++i)
        v[i] = static_cast<uint8_t>(((data[5 + 2 * i] << 4) & 0xFF) | data[4 + 2 * i]);
    return v;
}

template <class Block>
void CheckBlock(const Block& b, const std::vector<Field<Block>>& fields, const uint8_t* values) {
    for (const auto& f : fields)
        Check(f.get(b) == f.Decoded(values));
}

MirConfigParams g_config; // persist across inputs: old contents must never leak through
MirProgramDump g_dump;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto length = static_cast<uint32_t>(size);
    const uint8_t* bytes = size == 0 ? nullptr : data;

    MirConfigParams config;
    Check(config.FromSysEx(bytes, length) != 0);
    Check(g_config.FromSysEx(bytes, length) != 0);
    const std::vector<uint8_t> cv = Values(data, size, MirConfigParams::kValueCount);
    CheckBlock(config, ConfigFields(), cv.data());
    CheckBlock(g_config, ConfigFields(), cv.data());
    const uint32_t rate = config.SampleTimeToRate();
    Check(rate >= 10101 && rate <= 50000);
    const uint8_t value = RateToSampleTime(rate);
    Check(value >= 20 && value <= 99);
    Check(kestrel::SampleTimeToRate(value) == rate);
    if (size >= 4) {
        const uint32_t anyRate = data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24;
        const uint8_t v = RateToSampleTime(anyRate);
        Check(v >= 20 && v <= 99);
    }

    MirProgramDump dump;
    Check(dump.FromSysEx(bytes, length) != 0);
    Check(g_dump.FromSysEx(bytes, length) != 0);
    const std::vector<uint8_t> pv = Values(data, size, MirProgramDump::kValueCount);
    for (const MirProgramDump* d : {&dump, &g_dump}) {
        Check(d->GetHeader() == pv[0]);
        for (int n = 1; n <= 8; ++n)
            CheckBlock(d->GetWaveSample(n), WavesampleFields(),
                       pv.data() + kWavesampleBlockStart + kWavesampleBlockSize * (n - 1));
        for (int n = 1; n <= 4; ++n)
            CheckBlock(d->GetProgram(n), ProgramFields(),
                       pv.data() + kProgramBlockStart + kProgramBlockSize * (n - 1));
    }
    // A reply the checks pass has the shape they promise; every finding has
    // its text, and no text for none.
    using kestrel::ReplyWhat;
    const kestrel::ReplyCheck cc = kestrel::CheckConfigurationReply(bytes, size);
    Check(!cc.Ok() || (size >= kestrel::kConfigurationReplyLength && data[size - 1] == 0xF7));
    Check(kestrel::ReplyProblemText(ReplyWhat::Configuration, cc).empty() == cc.Ok());
    for (bool upper : {false, true}) {
        const kestrel::ReplyCheck pc = kestrel::CheckProgramDumpReply(bytes, size, upper);
        Check(!pc.Ok() || (size == MirProgramData::kMessageLength &&
                           data[3] == (upper ? MirProgramData::kUpperType : MirProgramData::kLowerType)));
        Check(kestrel::ReplyProblemText(upper ? ReplyWhat::UpperProgramDump
                                              : ReplyWhat::LowerProgramDump,
                                        pc)
                  .empty() == pc.Ok());
    }
    const kestrel::ReplyCheck wc = MirWaveTable::CheckDump(bytes, length);
    if (wc.Ok()) {
        Check(size >= 10 && (size - 8) % 2 == 0);
        Check(((size - 8) / 2 >> 8) == kestrel::NybbleValue(data[4], data[5]));
    }
    Check(kestrel::ReplyProblemText(ReplyWhat::WaveTable, wc).empty() == wc.Ok());
    if (auto r = kestrel::ParseParameterValueReport(bytes, size))
        Check(kestrel::ParameterValueReportMessage(*r) == std::vector<uint8_t>(data, data + size));
    if (auto r = kestrel::ParseProgramChangeReport(bytes, size))
        Check(kestrel::ProgramChangeReportMessage(*r) == std::vector<uint8_t>(data, data + size));
    const kestrel::IncomingKind kind = kestrel::ClassifyIncoming(bytes, size);
    Check(kind == kestrel::IncomingKind::Other || (size >= 4 && data[0] == 0xF0));

    // Any block number, in or out of range.
    const int n = size > 0 ? static_cast<int8_t>(data[size - 1]) : 0;
    Check(!dump.GetWaveSample(n).ToString().empty());
    Check(&dump.GetProgram(n) == &dump.GetProgram(n >= 2 && n <= 4 ? n : 1));
    return 0;
}
