#include "mirage/SysExRequest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Bytes(const SysExRequest& r) {
    if (r.GetBytes() == nullptr)
        return {};
    return std::vector<uint8_t>(r.GetBytes(), r.GetBytes() + r.GetLength());
}

using V = std::vector<uint8_t>;

TEST(SysExRequest, FixedRequests) {
    EXPECT_EQ(Bytes(SysExConfigRequest()), (V{0xF0, 0x0F, 0x01, 0x00, 0xF7}));
    EXPECT_EQ(Bytes(SysExProgramDumpRequest(0)), (V{0xF0, 0x0F, 0x01, 0x03, 0xF7}));
    EXPECT_EQ(Bytes(SysExProgramDumpRequest(1)), (V{0xF0, 0x0F, 0x01, 0x13, 0xF7}));
    EXPECT_EQ(Bytes(SysExWaveTableRequest()), (V{0xF0, 0x0F, 0x01, 0x04, 0xF7}));
}

TEST(SysExRequest, EmptyRequestHasNoBytes) {
    SysExRequest r;
    EXPECT_EQ(r.GetBytes(), nullptr);
    EXPECT_EQ(r.GetLength(), 0);
    const uint8_t b[] = {1, 2, 3};
    EXPECT_TRUE(r.SetBytes(b, 3));
    EXPECT_EQ(Bytes(r), (V{1, 2, 3}));
    EXPECT_TRUE(r.AppendByte(4));
    EXPECT_EQ(Bytes(r), (V{1, 2, 3, 4}));
}

} // namespace
