/*
 * Writes WAV files through WavWriter, then reads them back as raw bytes and compares each header
 * field at its fixed offset. A parameterized suite covers the normal order, Create, AppendBytes,
 * Finish, over several formats and piece sizes. The other tests cover refused arguments, a failed
 * open, calls out of order and a device that refuses data, and check what state the writer keeps
 * afterwards. One test also drives RiffWriter on its own.
 */
#include "audio/WavWriter.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace audiotest;

// The first five fields are inputs, the last two the header values expected for them. These are
// literals, so the writer's arithmetic is not checked against a copy of itself: 44100 Hz with two
// 16-bit channels gives blocks of 4 bytes and 44100 * 4 = 176400 bytes per second.
struct Layout {
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    size_t dataBytes;
    // Must be above zero, because the append loop advances by it.
    size_t appendPiece; // bytes per AppendBytes call
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout;
// without it, a failing case prints its parameter as raw bytes.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.rate << " Hz, " << l.bits << " bits, " << l.channels << " channels, " << l.dataBytes
        << " bytes";
}

class WavWriterLayout : public testing::TestWithParam<Layout> {};

TEST_P(WavWriterLayout, FileHoldsExactlyTheHeaderAndTheBytes) {
    const Layout& l = GetParam();
    TempDir dir;
    const fs::path path = dir / "out.wav";
    const Bytes data = Pattern(l.dataBytes);
    {
        WavWriter w;
        ASSERT_EQ(w.Create(path.string().c_str(), l.rate, l.bits, l.channels), WVR_SUCCESS);
        for (size_t at = 0; at < data.size(); at += l.appendPiece) {
            // The last piece may be shorter: 3000 bytes in pieces of 7 make 428 full calls and one
            // of 4.
            const size_t n = std::min(l.appendPiece, data.size() - at);
            ASSERT_EQ(w.AppendBytes(data.data() + at, static_cast<uint32_t>(n)), WVR_SUCCESS);
        }
        ASSERT_EQ(w.Finish(), WVR_SUCCESS);
        EXPECT_FALSE(w.IsWriting());
    }
    const Bytes f = ReadFile(path);
    ASSERT_EQ(f.size(), 44 + l.dataBytes); // no pad byte after an odd data chunk
    EXPECT_EQ(IdAt(f, 0), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data.
    EXPECT_EQ(Get32(f, 4), l.dataBytes + 36);
    EXPECT_EQ(IdAt(f, 8), "WAVE");
    EXPECT_EQ(IdAt(f, 12), "fmt ");
    EXPECT_EQ(Get32(f, 16), 16u);
    EXPECT_EQ(Get16(f, 20), 1);
    EXPECT_EQ(Get16(f, 22), l.channels);
    EXPECT_EQ(Get32(f, 24), l.rate);
    EXPECT_EQ(Get32(f, 28), l.avgBytesPerSec);
    EXPECT_EQ(Get16(f, 32), l.blockAlign);
    EXPECT_EQ(Get16(f, 34), l.bits);
    EXPECT_EQ(IdAt(f, 36), "data");
    EXPECT_EQ(Get32(f, 40), l.dataBytes);
    EXPECT_EQ(Bytes(f.begin() + 44, f.end()), data);
}

// In the last row the product 0xFFFFFFFF * 2 * 16 wraps in 32 bits to 0xFFFFFFE0, and dividing
// that by 8 gives 0x1FFFFFFC.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavWriterLayout,
    testing::Values(Layout{29412, 8, 1, 1000, 1, 29412, 1},      // the wave table's own form
                    Layout{44100, 16, 2, 4000, 1000, 176400, 4}, // stereo 16-bit
                    Layout{22050, 16, 1, 3000, 7, 44100, 2}, Layout{8000, 8, 2, 64, 64, 16000, 2},
                    Layout{8000, 8, 1, 0, 1, 8000, 1},   // Finish without data: 44 bytes
                    Layout{11025, 8, 1, 7, 1, 11025, 1}, // odd length, no pad
                    Layout{0xFFFFFFFF, 16, 2, 4, 4, 0x1FFFFFFCu, 4})); // 32-bit average arithmetic

TEST(WavWriter, NewWriterHoldsTheDefaultFormat) {
    WavWriter w;
    EXPECT_FALSE(w.IsWriting());
    EXPECT_EQ(w.GetRiffSize(), 0u);
    EXPECT_EQ(w.GetDataSize(), 0u);
    EXPECT_EQ(w.GetFormatTag(), 1);
    EXPECT_EQ(w.GetSampleRate(), 44100u);
    EXPECT_EQ(w.GetBitsPerSample(), 16);
    EXPECT_EQ(w.GetChannels(), 2);
    EXPECT_EQ(w.GetAvgBytesPerSec(), 176400u);
    EXPECT_EQ(w.GetBlockAlign(), 4);
}

TEST(WavWriter, InvalidCallsCreateNoFile) {
    TempDir dir;
    const std::string path = (dir / "x.wav").string();
    struct Case {
        const char* path;
        uint32_t bits;
        uint32_t channels;
    };
    // 0x10000 channels is refused like 0 channels, since its low 16 bits are zero.
    for (const Case& c :
         {Case{path.c_str(), 12, 1}, Case{path.c_str(), 8, 0}, Case{path.c_str(), 16, 3},
          Case{path.c_str(), 24, 2}, Case{path.c_str(), 8, 0x10000}, Case{nullptr, 8, 1}}) {
        WavWriter w;
        EXPECT_EQ(w.Create(c.path, 8000, c.bits, c.channels), WVR_INVALID_CALL)
            << c.bits << " bits, " << c.channels << " channels";
        EXPECT_FALSE(w.IsWriting());
    }
    // Must come before the Create below, which does put x.wav into the directory.
    EXPECT_TRUE(dir.Names().empty());

    // Bits and channels count as 16-bit values.
    WavWriter w;
    EXPECT_EQ(w.Create(path.c_str(), 8000, 0x10008, 0x10001), WVR_SUCCESS);
    EXPECT_EQ(w.GetBitsPerSample(), 8);
    EXPECT_EQ(w.GetChannels(), 1);
}

TEST(WavWriter, UnwritablePathIsAFileError) {
    TempDir dir;
    WavWriter w;
    EXPECT_EQ(w.Create((dir / "missing" / "x.wav").string().c_str(), 29412, 8, 1), WVR_FILE_ERROR);
    EXPECT_FALSE(w.IsWriting());
    // The format was stored before the open failed.
    EXPECT_EQ(w.GetSampleRate(), 29412u);
    EXPECT_EQ(w.GetChannels(), 1);
    EXPECT_EQ(w.GetAvgBytesPerSec(), 29412u);
}

TEST(WavWriter, DestroyedWithoutFinishKeepsTheCreateTimeDataSize) {
    TempDir dir;
    const fs::path path = dir / "open.wav";
    {
        WavWriter w;
        ASSERT_EQ(w.Create(path.string().c_str(), 8000, 8, 1), WVR_SUCCESS);
        const Bytes data = Pattern(10);
        ASSERT_EQ(w.AppendBytes(data.data(), 10), WVR_SUCCESS);
    }
    const Bytes f = ReadFile(path);
    // 44 header bytes and 10 samples; the RIFF size is then 54 - 8 = 46.
    ASSERT_EQ(f.size(), 54u);
    EXPECT_EQ(Get32(f, 4), 46u); // the RIFF header is current
    EXPECT_EQ(Get32(f, 40), 0u); // the data header is not patched
}

TEST(WavWriter, CallsOutOfOrder) {
    TempDir dir;
    RiffWriter r;
    const uint8_t b[2] = {1, 2};
    EXPECT_EQ(r.WriteBytes(b, 2), WVR_INVALID_CALL);
    EXPECT_EQ(r.PatchAt(0, b, 2), WVR_INVALID_CALL);
    EXPECT_EQ(r.CloseFile(), WVR_SUCCESS);
    EXPECT_EQ(r.Tell(), -1L);

    const fs::path path = dir / "riff.bin";
    ASSERT_EQ(r.OpenFile(path.string().c_str()), WVR_SUCCESS);
    EXPECT_EQ(r.WriteBytes(b, 0), WVR_FILE_ERROR); // a zero-length write fails
    EXPECT_EQ(r.WriteBytes(b, 2), WVR_SUCCESS);
    // 8 bytes of RIFF header and 2 of data; the failed zero-length write moved nothing.
    EXPECT_EQ(r.Tell(), 10L);
    EXPECT_EQ(r.PatchAt(8, "\x07", 1), WVR_SUCCESS); // not counted again
    EXPECT_EQ(r.GetRiffSize(), 2u);
    EXPECT_EQ(r.CloseFile(), WVR_SUCCESS);
    EXPECT_EQ(ReadFile(path), (Bytes{'R', 'I', 'F', 'F', 2, 0, 0, 0, 7, 2}));

    // The data size counts bytes whose write failed.
    WavWriter w;
    EXPECT_EQ(w.AppendBytes(b, 2), WVR_INVALID_CALL);
    EXPECT_EQ(w.GetDataSize(), 2u);
    EXPECT_EQ(w.Finish(), WVR_SUCCESS); // not writing: just closes
}

TEST(WavWriter, FailedFinishLeavesTheFileOpen) {
    // /dev/full takes buffered writes and refuses them on the flush.
    WavWriter w;
    // The header still fits in the buffer, so the device's refusal stays hidden until Finish
    // flushes.
    ASSERT_EQ(w.Create("/dev/full", 8000, 8, 1), WVR_SUCCESS);
    const uint8_t b = 0x80;
    EXPECT_EQ(w.AppendBytes(&b, 1), WVR_SUCCESS);
    EXPECT_EQ(w.Finish(), WVR_FILE_ERROR);
    EXPECT_TRUE(w.IsWriting());
    // CloseFile reports the error again but does end the writing state, which the failed Finish
    // did not.
    EXPECT_EQ(w.CloseFile(), WVR_FILE_ERROR);
    EXPECT_FALSE(w.IsWriting());
}

} // namespace
