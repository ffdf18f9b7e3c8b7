// Sizes declared in a file must never decide how much memory is taken. Every
// allocation of this executable is watched (its own operator new), so it is
// kept apart from the other audio tests, which keep the sanitizer's checks.

#include "audio/SoundFormat.h"
#include "audio/WaveTableFile.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

namespace {
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
// Allocations that may fail (nothrow) of at least this many bytes do (0: none).
std::atomic<size_t> g_refuseFrom{0};

void* Allocate(size_t n) {
    if (g_watching) {
        size_t seen = g_largest;
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
    return std::malloc(n == 0 ? 1 : n);
}
} // namespace

void* operator new(size_t n) {
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return g_refuseFrom != 0 && n >= g_refuseFrom ? nullptr : Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return g_refuseFrom != 0 && n >= g_refuseFrom ? nullptr : Allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using namespace audiotest;

// The largest single allocation the reader makes while walking the file,
// reading its data and its format.
size_t LargestAllocationReading(const Bytes& file) {
    std::istringstream in(AsString(file));
    testing::internal::CaptureStderr();
    g_largest = 0;
    g_watching = true;
    {
        WavReader reader(in);
        uint8_t buffer[256];
        while (reader.ReadRaw(buffer, sizeof buffer) > 0) {
        }
        reader.GetRate();
    }
    g_watching = false;
    testing::internal::GetCapturedStderr();
    return g_largest;
}

TEST(WavReaderMemory, DeclaredSizesAllocateNoMoreThanTheFileHolds) {
    const Bytes d = Pattern(100);
    const Bytes fmt = Fmt(1, 1, 8000, 8);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"fmt",
         Riff(Cat({RawChunk("fmt ", 0xFFFFFFFF, FmtBody(1, 1, 8000, 8)), Chunk("data", d)}))},
        {"fmt 0xFFFFFFFE",
         Riff(Cat({RawChunk("fmt ", 0xFFFFFFFE, FmtBody(1, 1, 8000, 8)), Chunk("data", d)}))},
        {"text", Riff(Cat({fmt, RawChunk("ICMT", 0xFFFFFFFF, Text("comment")), Chunk("data", d)}))},
        {"title", Riff(Cat({fmt, RawChunk("INAM", 0x80000000, Pattern(300))}))},
        {"other", Riff(Cat({fmt, RawChunk("junk", 0xFFFFFFFF, d)}))},
        {"data", Riff(Cat({fmt, RawChunk("data", 0xFFFFFFFF, d)}))},
        {"RIFF", RawChunk("RIFF", 0xFFFFFFFF, Cat({Text("WAVE"), fmt, Chunk("data", d)}))},
    };
    for (const auto& c : cases) {
        const size_t largest = LargestAllocationReading(c.file);
        // Twice the file covers a growing buffer's spare room.
        EXPECT_LE(largest, 2 * c.file.size() + 64) << c.name;
    }
}

// The reader keeps only what its fields need: however large a chunk is, in
// what it declares or in what the file really holds, no buffer grows with it.
TEST(WavReaderMemory, BuffersAreBoundedByTheFieldsNotByTheChunks) {
    const Bytes big = Pattern(1 << 20);
    const Bytes d = Pattern(100);
    const Bytes fmt = Fmt(1, 1, 8000, 8);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"fmt declaring 4 GiB", Riff(Cat({RawChunk("fmt ", 0xFFFFFFFF, Cat({FmtBody(1, 1, 8000, 8),
                                                                           big}))}))},
        {"a 1 MiB fmt", Riff(Cat({Chunk("fmt ", Cat({FmtBody(1, 1, 8000, 8), big})),
                                  Chunk("data", d)}))},
        {"text declaring 4 GiB", Riff(Cat({fmt, RawChunk("ICMT", 0xFFFFFFFF, big)}))},
        {"a 1 MiB text", Riff(Cat({fmt, Chunk("INAM", big), Chunk("data", d)}))},
    };
    for (const auto& c : cases) {
        EXPECT_LE(LargestAllocationReading(c.file), 1024u) << c.name;
    }
}

TEST(WavReaderMemory, LoadTakesOnlyItsFixedBufferBeyondTheFile) {
    const Bytes file = Riff(Cat({RawChunk("fmt ", 0xFFFFFFFF, FmtBody(1, 1, 8000, 8))}));
    MirWaveTable t;
    std::istringstream in(AsString(file));
    testing::internal::CaptureStderr();
    g_largest = 0;
    g_watching = true;
    const kestrel::FileResult r = kestrel::LoadWaveTable(t, in);
    g_watching = false;
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(g_largest, kestrel::kWaveTableFileBytes);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Failed to get data in WAV file"});
}

// A received dump whose samples find no memory leaves the table empty and
// says so; the caller tells the user.
TEST(MirWaveTableMemory, NoMemoryForTheSamplesIsAnError) {
    Bytes dump = {0xF0, 0x0F, 0x01, 0x06, 0x03, 0x00};
    for (int i = 0; i < 1000; ++i) {
        dump.push_back(0x01);
        dump.push_back(0x02);
    }
    dump.push_back(0x11);
    dump.push_back(0xF7);
    MirWaveTable t;
    MessageRecorder messages;
    g_refuseFrom = 1000;
    const kestrel::Error error = t.Decode(dump.data(), static_cast<uint32_t>(dump.size()));
    g_refuseFrom = 0;
    EXPECT_EQ(error.Code(), kestrel::ErrorCode::OutOfMemory);
    EXPECT_EQ(error.Text(), "Failed to allocate memory for wave table");
    EXPECT_EQ(t.GetData(), nullptr);
    EXPECT_EQ(t.GetLength(), 0u);
    EXPECT_TRUE(messages.texts.empty());
    // With memory, the same dump decodes.
    EXPECT_FALSE(t.Decode(dump.data(), static_cast<uint32_t>(dump.size())));
    EXPECT_EQ(t.GetLength(), 1000u);
}

} // namespace
