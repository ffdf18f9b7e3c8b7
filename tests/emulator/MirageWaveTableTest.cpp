// The virtual Mirage against the program's own wave table: a fetched dump
// decodes into the wavesample's bytes, and a table built by ToSysEx is taken,
// checksum and all, and comes back unchanged.

#include "MirageTestSupport.h"

#include "audio/MirWaveTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrel::test {
namespace {

TEST(MirageWaveTable, FetchedDumpDecodesIntoTheWavesamplesBytes) {
    CollectingMirage m;
    m.Send(SysExSelectWavesampleRequest(true, 5));
    const std::vector<uint8_t> reply = m.Ask(SysExWaveTableRequest());
    MirWaveTable table;
    ASSERT_TRUE(table.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size())));
    const MirageHalf& h = m.model.State().halves[UpperHalf];
    // Request number 5 is span index 4, since WavesampleSpan counts from 0.
    const MirageHalf::Span span = h.WavesampleSpan(4);
    ASSERT_EQ(table.GetLength(), span.count);
    EXPECT_TRUE(std::equal(table.GetData(), table.GetData() + span.count,
                           h.memory.begin() + static_cast<std::ptrdiff_t>(span.offset)));
    EXPECT_EQ(table.GetPageCount(), (span.count >> 8) & 0xFF);
    // The table's own dump of the same samples is the model's reply, byte for byte.
    std::vector<uint8_t> again;
    uint32_t limit = 65535;
    ASSERT_TRUE(table.ToSysEx(again, limit));
    EXPECT_EQ(again, reply);
    // The checksum is the second-to-last byte of the reply, just before F7.
    EXPECT_EQ(table.GetChecksum(), reply[reply.size() - 2]);
}

TEST(MirageWaveTable, ToSysExUploadsAndComesBackUnchanged) {
    // One exact page, a page and a part (300 = 256 + 44), and sixteen pages.
    for (uint32_t count : {256u, 300u, 4096u}) {
        CollectingMirage m;
        m.Send(SysExSelectWavesampleRequest(false, 7));
        auto samples = std::make_unique<uint8_t[]>(count);
        // Values run from 1 to 255 and repeat every 255 samples, not every 256, so a block stored
        // one page off would not match.
        for (uint32_t i = 0; i < count; ++i)
            samples[i] = static_cast<uint8_t>(1 + (i * 37) % 255);
        MirWaveTable table;
        table.SetSamples(std::move(samples), count, 29412);
        std::vector<uint8_t> dump;
        uint32_t limit = 65535;
        ASSERT_TRUE(table.ToSysEx(dump, limit));
        m.Send(dump);
        ASSERT_EQ(m.model.GetCounters().dumpsTaken, 1u) << count;

        MirWaveTable back;
        const std::vector<uint8_t> reply = m.Ask(SysExWaveTableRequest());
        back.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
        // The reply covers the whole selected wavesample, which may be longer than the upload, so
        // only the first count samples are compared. They are read through the table because the
        // move gave it the buffer.
        ASSERT_GE(back.GetLength(), count);
        EXPECT_TRUE(std::equal(table.GetData(), table.GetData() + count, back.GetData())) << count;
    }
}

TEST(MirageWaveTable, ADamagedToSysExDumpIsRefused) {
    CollectingMirage m;
    auto samples = std::make_unique<uint8_t[]>(512);
    std::fill(samples.get(), samples.get() + 512, 0x90);
    MirWaveTable table;
    table.SetSamples(std::move(samples), 512, 29412);
    std::vector<uint8_t> dump;
    uint32_t limit = 65535;
    ASSERT_TRUE(table.ToSysEx(dump, limit));
    // Flipping bit 6 keeps the checksum a valid data byte below 128 but makes it wrong. Here the
    // nybbles sum to 512 * 9 + 2 = 4610, which is 2 modulo 128, so 0x02 becomes 0x42.
    dump[dump.size() - 2] ^= 0x40;
    const MirageState before = m.model.State();
    m.Send(dump);
    EXPECT_EQ(m.model.GetCounters().dumpsRejected, 1u);
    EXPECT_EQ(m.model.State().halves[LowerHalf].memory, before.halves[LowerHalf].memory);
}

} // namespace
} // namespace kestrel::test
