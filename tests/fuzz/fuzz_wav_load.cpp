// The wave table's load path over bytes in memory: whatever the bytes, the
// load returns, shows at most a few messages, and either fills the table
// with at most 65,535 bytes of the file or leaves it exactly as it was.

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
int g_messages = 0;

void Check(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrel::SetMessageHandler([](const std::string& text) {
        Check(!text.empty());
        ++g_messages;
    });
    // The reader's lines would only flood the log.
    kestrel::SetDiagnosticWriter([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MirWaveTable table;
    static const uint8_t kBefore[] = {1, 2, 3, 4, 5};
    std::unique_ptr<uint8_t[]> samples(new uint8_t[sizeof kBefore]);
    std::memcpy(samples.get(), kBefore, sizeof kBefore);
    table.SetSamples(std::move(samples), sizeof kBefore, 31250);
    const uint8_t checksum = table.GetChecksum();

    g_messages = 0;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    const bool loaded = kestrel::LoadWaveTable(table, stream);

    if (loaded) {
        Check(g_messages == 0);
        Check(table.GetData() != nullptr);
        Check(table.GetLength() > 0 && table.GetLength() <= kestrel::kWaveTableFileBytes);
        Check(table.GetLength() <= size);
        // Whatever was loaded can be sent and received again unchanged.
        std::vector<uint8_t> message;
        uint32_t length = table.GetLength();
        Check(table.ToSysEx(message, length) != 0);
        MirWaveTable echo;
        Check(echo.FromSysEx(message.data(), length) != 0);
        Check(std::memcmp(echo.GetData(), table.GetData(), table.GetLength()) == 0);
    } else {
        Check(g_messages >= 1 && g_messages <= 2);
        Check(table.GetLength() == sizeof kBefore);
        Check(std::memcmp(table.GetData(), kBefore, sizeof kBefore) == 0);
        Check(table.GetSampleRate() == 31250 && table.GetChecksum() == checksum);
    }
    return 0;
}
