// The wave table's load path over bytes in memory: whatever the bytes, the
// load returns, shows nothing itself, says at most a few things, writes only
// short printable lines to the log, and either fills the table with at most
// 65,535 bytes of the file or leaves it exactly as it was.

#include "audio/Diagnostics.h"
#include "audio/WaveTableFile.h"
#include "mirage/Message.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {
void Check(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The file code tells the user nothing directly.
    kestrel::SetMessageHandler([](const std::string&) { Check(false); });
    // The reader's lines are dropped, once checked: nothing binary, nothing long.
    kestrel::SetDiagnosticWriter([](const std::string& text) {
        Check(text.size() <= 400);
        for (char c : text)
            Check(c == '\n' || (c >= 0x20 && c < 0x7F));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MirWaveTable table;
    static const uint8_t kBefore[] = {1, 2, 3, 4, 5};
    std::unique_ptr<uint8_t[]> samples(new uint8_t[sizeof kBefore]);
    std::memcpy(samples.get(), kBefore, sizeof kBefore);
    table.SetSamples(std::move(samples), sizeof kBefore, 31250);
    const uint8_t checksum = table.GetChecksum();

    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    const kestrel::FileResult result = kestrel::LoadWaveTable(table, stream);
    for (const std::string& text : result.messages)
        Check(!text.empty());

    if (result.Ok()) {
        Check(result.messages.size() <= 1); // a warning, at most
        Check(table.GetData() != nullptr);
        Check(table.GetLength() > 0 && table.GetLength() <= kestrel::kWaveTableFileBytes);
        Check(table.GetLength() <= size);
        Check(table.GetSampleRate() > 0);
        // Whatever was loaded can be sent and received again unchanged.
        std::vector<uint8_t> message;
        uint32_t length = table.GetLength();
        Check(table.ToSysEx(message, length) != 0);
        MirWaveTable echo;
        Check(echo.FromSysEx(message.data(), length) != 0);
        Check(std::memcmp(echo.GetData(), table.GetData(), table.GetLength()) == 0);
    } else {
        Check(result.messages.size() >= 1 && result.messages.size() <= 2);
        Check(table.GetLength() == sizeof kBefore);
        Check(std::memcmp(table.GetData(), kBefore, sizeof kBefore) == 0);
        Check(table.GetSampleRate() == 31250 && table.GetChecksum() == checksum);
    }
    return 0;
}
