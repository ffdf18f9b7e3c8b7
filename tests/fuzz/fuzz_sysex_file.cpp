// Feeds arbitrary bytes to the system-exclusive file reader and to the
// message classifier. Every message read must be whole and must read back
// the same when written out; what the classifier calls a program dump must
// be an upload the protocol takes and rebuilds byte for byte.
#include "mirage/MirProgramDump.h"
#include "sounds/SysExFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace kestrel;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckMessage(const std::vector<uint8_t>& m) {
    Check(m.size() >= 2 && m.front() == 0xF0 && m.back() == 0xF7);
    for (size_t i = 1; i + 1 < m.size(); ++i)
        Check(m[i] < 0x80);
    const SysExKind kind = ClassifySysEx(m.data(), m.size());
    Check(!DescribeSysEx(m.data(), m.size()).empty());
    switch (kind) {
    case SysExKind::LowerProgramDump:
    case SysExKind::UpperProgramDump: {
        MirProgramData d;
        bool upper = false;
        Check(d.FromMessage(m.data(), m.size(), upper));
        Check(upper == (kind == SysExKind::UpperProgramDump));
        Check(d.ToUpload(upper) == m);
        break;
    }
    case SysExKind::ConfigurationReply:
        Check(m.size() == 61);
        break;
    case SysExKind::WaveTableDump:
        Check(m.size() >= 10 && m.size() % 2 == 0);
        break;
    case SysExKind::ParameterReport:
        Check(m.size() == 9);
        break;
    case SysExKind::Other:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as one message, whatever it holds.
    Check(!DescribeSysEx(size == 0 ? nullptr : data, size).empty());
    ClassifySysEx(size == 0 ? nullptr : data, size);

    const SysExFile f = SysExFile::Parse(data, size);
    size_t inMessages = 0;
    SysExFile rebuilt;
    for (const auto& m : f.Messages()) {
        CheckMessage(m);
        inMessages += m.size();
        Check(rebuilt.Add(m));
    }
    Check(inMessages + f.SkippedBytes() <= size);
    Check((f.SkippedBytes() + f.IncompleteMessages() == 0) == f.ReadingNote().empty());

    const std::vector<uint8_t> clean = f.Bytes();
    Check(clean.size() == inMessages);
    const SysExFile again = SysExFile::Parse(clean.data(), clean.size());
    Check(again.Messages() == f.Messages());
    Check(again.SkippedBytes() == 0 && again.IncompleteMessages() == 0);
    Check(rebuilt.Bytes() == clean);
    for (size_t i = 0; i < f.Messages().size(); ++i)
        Check(f.KindOf(i) == again.KindOf(i));
    return 0;
}
