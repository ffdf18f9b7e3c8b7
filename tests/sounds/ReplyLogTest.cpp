// The replies kept for a .syx export: one of each kind, the latest winning,
// in a fixed order, and nothing that could not be sent again.

#include "sounds/ReplyLog.h"

#include "mirage/MirProgramDump.h"

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

std::vector<uint8_t> Config(uint8_t v) {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, 0x02};
    for (int i = 0; i < 28; ++i) {
        m.push_back(v & 0x0F);
        m.push_back(0);
    }
    m.push_back(0xF7);
    return m;
}

std::vector<uint8_t> Wave(size_t samples, uint8_t v) {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, 0x06,
                              static_cast<uint8_t>((samples >> 8) & 0x0F),
                              static_cast<uint8_t>((samples >> 12) & 0x0F)};
    for (size_t i = 0; i < samples; ++i) {
        m.push_back(v & 0x0F);
        m.push_back(v >> 4);
    }
    m.push_back(0x11);
    m.push_back(0xF7);
    return m;
}

void Set(ReplyLog& log, KeyboardHalf half, int ws, const std::vector<uint8_t>& m) {
    log.SetWaveDump(half, ws, m.data(), m.size());
}

} // namespace

TEST(ReplyLogTest, ExportsEachKindOnceInOrderTheLatestWinning) {
    ReplyLog log;
    EXPECT_TRUE(log.IsEmpty());
    MirProgramData lower, upper;
    lower.SetValue(3, 7);
    upper.SetValue(3, 9);
    const auto lowerDump = lower.ToUpload(false);
    const auto upperDump = upper.ToUpload(true);
    // Arrival out of order, and a second fetch of the same wavesample.
    Set(log, KeyboardHalf::Upper, 2, Wave(256, 0x21));
    Set(log, KeyboardHalf::Lower, 5, Wave(256, 0x31));
    Set(log, KeyboardHalf::Upper, 2, Wave(512, 0x22));
    log.SetProgramDump(KeyboardHalf::Upper, upperDump.data(), upperDump.size());
    const auto oldConfig = Config(1), newConfig = Config(2);
    log.SetConfiguration(oldConfig.data(), oldConfig.size());
    log.SetProgramDump(KeyboardHalf::Lower, lowerDump.data(), lowerDump.size());
    log.SetConfiguration(newConfig.data(), newConfig.size());
    EXPECT_FALSE(log.IsEmpty());
    EXPECT_EQ(log.WaveDumpCount(), 2u);

    size_t leftOut = 99;
    const SysExFile file = log.ToSysExFile(&leftOut);
    EXPECT_EQ(leftOut, 0u);
    const std::vector<std::vector<uint8_t>> expected = {newConfig, lowerDump, upperDump,
                                                        Wave(256, 0x31), Wave(512, 0x22)};
    EXPECT_EQ(file.Messages(), expected);
    EXPECT_EQ(file.KindOf(0), SysExKind::ConfigurationReply);
    EXPECT_EQ(file.KindOf(3), SysExKind::WaveTableDump);

    // The file reads back as the same messages: what a librarian would see.
    const std::vector<uint8_t> bytes = file.Bytes();
    EXPECT_EQ(SysExFile::Parse(bytes.data(), bytes.size()).Messages(), expected);

    log.Clear();
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_TRUE(log.ToSysExFile().Messages().empty());
}

TEST(ReplyLogTest, LeavesOutRepliesThatAreNoWholeMessage) {
    ReplyLog log;
    std::vector<uint8_t> cut = Config(3);
    cut.resize(30); // no F7: the line went quiet
    log.SetConfiguration(cut.data(), cut.size());
    std::vector<uint8_t> stray = Wave(256, 0x40);
    stray[100] = 0xF8; // a status byte inside the data
    Set(log, KeyboardHalf::Lower, 1, stray);
    Set(log, KeyboardHalf::Lower, 2, Wave(256, 0x41));
    size_t leftOut = 0;
    const SysExFile file = log.ToSysExFile(&leftOut);
    EXPECT_EQ(leftOut, 2u);
    ASSERT_EQ(file.Messages().size(), 1u);
    EXPECT_EQ(file.Messages()[0], Wave(256, 0x41));
}
