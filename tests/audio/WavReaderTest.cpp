/*
 * Feeds WavReader small WAV files built in memory, sound and damaged, and checks the bytes, rate,
 * log and error that come out. Most tests go through Read, which drains the raw data first and
 * asks for the rate second. That order matters: raw bytes are handed out before the format is
 * examined, so a refused file can still yield its data and fails only at the rate request. The
 * reader walks nested chunks as it goes, and a request for data or format moves that walk forward.
 * The last tests cover the recognition step that comes before a reader is made.
 */
#include "audio/WavReader.h"
#include "audio/SoundFormat.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace audiotest;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The stream holds its own copy of the bytes, so the argument may be a temporary.
std::istringstream Stream(const Bytes& b) {
    return std::istringstream(AsString(b));
}

// Everything ReadRaw hands out, in pieces of `piece` bytes.
Bytes Drain(WavReader& r, int32_t piece = 7) {
    Bytes out;
    std::vector<uint8_t> buf(piece);
    // Only a count of 0 ends the loop; a short count does not. 1000 bytes may come as 142 pieces
    // of 7 and one of 6. The odd piece size keeps reads from lining up with chunk edges.
    for (;;) {
        const int32_t got = r.ReadRaw(buf.data(), piece);
        if (got == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}

// The outcome of one pass over a file. `rate` stays -1 until Read stores the reader's answer.
struct Walk {
    Bytes data;
    std::string log;
    int32_t rate = -1;
    bool failed = false;
    std::string error;
};

// Reads a file the way the wave table's loading does: bytes, then the rate.
Walk Read(const Bytes& file) {
    Walk w;
    std::istringstream in = Stream(file);
    // Capturing starts before the reader exists and stops after it is destroyed, so the log holds
    // everything written in its lifetime.
    CaptureStderr();
    {
        WavReader r(in);
        // Must come before GetRate, which looks for the format and may walk past data not yet
        // read. The failure state is taken last because the rate request can set it.
        w.data = Drain(r);
        w.rate = r.GetRate();
        w.failed = r.Failed();
        w.error = r.GetError();
    }
    w.log = GetCapturedStderr();
    return w;
}

TEST(WavByteReaders, OrderAndEndOfFile) {
    // The length is passed so that the string holds exactly nine bytes.
    std::istringstream in(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
    EXPECT_EQ(ReadBE(in, 4), 0x01020304u);
    EXPECT_EQ(ReadLE(in, 4), 0x08070605u);
    // Eight bytes are used and one is left. Even a read up to the very end would not set eof; only
    // a read beyond it does, as the next call shows.
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(ReadBE(in, 3), 0x09FFFFu); // missing bytes read as 0xFF
    EXPECT_TRUE(in.eof());
    std::istringstream in2(std::string("\x01\x02", 2));
    // The two missing bytes are the high ones here, so the 0xFF padding lands at the top.
    EXPECT_EQ(ReadLE(in2, 4), 0xFFFF0201u);

    const uint8_t mem[] = {0x11, 0x22, 0x33, 0x44};
    // Same byte order from memory: the first byte, 0x11, is the lowest.
    EXPECT_EQ(LoadLE(mem, 2), 0x2211u);
    EXPECT_EQ(LoadLE(mem, 4), 0x44332211u);

    std::istringstream in3("abcdef");
    SkipBytes(in3, 2);
    EXPECT_EQ(in3.get(), 'c');
    // The count is far beyond the text, yet the call must return once the stream ends.
    SkipBytes(in3, 0xFFFFFFFFull); // stops at the end
    EXPECT_TRUE(in3.eof());
}

TEST(WavReader, CanonicalFileYieldsExactlyItsDataBytes) {
    const Bytes data = Pattern(1000);
    const Walk w = Read(Canonical(29412, 8, 1, data));
    EXPECT_EQ(w.data, data);
    EXPECT_EQ(w.rate, 29412);
    EXPECT_FALSE(w.failed);
    // The log is compared whole, so one extra or missing line fails the test.
    EXPECT_EQ(w.log, "File Format: Microsoft WAVE\n"
                     "Encoding: 8-bit unsigned (excess-128) PCM\n");
}

TEST(WavReader, ListChunkIsNamedAndSkippedWhole) {
    const Bytes data = Pattern(33);
    // An ICMT chunk standing on its own has its text written to the log. Inside LIST it must not
    // be, which shows that the reader does not descend into the list.
    const Bytes list =
        Chunk("LIST", Cat({Text("INFO"), Chunk("ICMT", Text("hidden")), Chunk("INAM", Text("x"))}));
    const Walk w = Read(Riff(Cat({Fmt(1, 1, 8000, 8), list, Chunk("data", data)})));
    EXPECT_EQ(w.data, data);
    EXPECT_THAT(w.log, HasSubstr("Ignoring unrecognized `LIST' chunk\n"));
    EXPECT_THAT(w.log, testing::Not(HasSubstr("hidden")));
}

TEST(WavReader, TextChunksAreWrittenWithTheirLabels) {
    // Four ids have labels of their own; ISFT and the made-up Ixyz share the general one.
    const struct {
        const char* id;
        const char* line;
    } cases[] = {{"ICMT", "Comment: a b c\n"}, {"ICOP", "Copyright: a b c\n"},
                 {"INAM", "Title: a b c\n"},   {"IART", "Artist: a b c\n"},
                 {"ISFT", "Text: a b c\n"},    {"Ixyz", "Text: a b c\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Bytes data = Pattern(4);
        // Odd size, so a pad byte follows; the text ends at its NUL.
        const Walk w =
            Read(Riff(Cat({Fmt(1, 1, 8000, 8), Chunk(c.id, Text(std::string("a b c\0x", 7))),
                           Chunk("data", data)})));
        EXPECT_THAT(w.log, HasSubstr(c.line));
        // Holds only if the reader stepped over 7 text bytes and the pad. One byte off, and the
        // header of the data chunk would be misread.
        EXPECT_EQ(w.data, data);
    }
}

TEST(WavReader, OddLeafIsFollowedByItsPadByte) {
    const Bytes data = Pattern(5);
    // A 3-byte chunk and its pad, then an odd data chunk with its pad and a trailer.
    const Bytes file = Riff(Cat({Fmt(1, 1, 8000, 8), Chunk("junk", {1, 2, 3}), Chunk("data", data),
                                 Chunk("tail", {9, 9})}));
    // With both pads the sizes are 12 + 24 + 12 + 14 + 10 = 72; a single pad missing would make
    // the total odd.
    ASSERT_EQ(file.size() % 2, 0u);
    const Walk w = Read(file);
    // Five bytes, not six: the pad of the data chunk is not sound.
    EXPECT_EQ(w.data, data);
    EXPECT_THAT(w.log, HasSubstr("Ignoring unrecognized `junk' chunk\n"));
}

TEST(WavReader, ChunkTooLargeForItsContainerEndsTheContainer) {
    // "junk" claims 1000 bytes of a container that has far fewer left.
    Bytes content =
        Cat({Fmt(1, 1, 8000, 8), RawChunk("junk", 1000, Pattern(10)), Chunk("data", Pattern(8))});
    // The data chunk behind "junk" is well formed, but the rest of the container is given up
    // together with the oversized chunk, so it is never reached.
    const Walk w = Read(Riff(content));
    EXPECT_THAT(w.log, HasSubstr("Error: Chunk is too large to fit in container!?!?\n"));
    EXPECT_THAT(w.log, HasSubstr("I didn't find any sound data!?!?\n"));
    EXPECT_TRUE(w.data.empty());

    // An inner container that claims more than its parent has left.
    Bytes inner;
    PutId(inner, "RIFF");
    // Consistent in itself: 4 for "WAVE", 8 for the junk header and 988 for its body make 1000.
    // The fault lies only in the parent having too little room.
    Put32(inner, 1000);
    PutId(inner, "WAVE");
    inner = Cat({inner, RawChunk("junk", 988, Pattern(988))});
    Bytes outer;
    PutId(outer, "RIFF");
    // 4 for "WAVE" and 24 for the format chunk leave 20 bytes, and the header of the inner
    // container takes 8 of those. The stream does hold the 1000 bytes, so it is the declared size
    // that decides, not the end of the file.
    Put32(outer, 4 + 24 + 20);
    PutId(outer, "WAVE");
    const Walk w2 = Read(Cat({outer, Fmt(1, 1, 8000, 8), inner, Chunk("data", Pattern(8))}));
    EXPECT_THAT(w2.log, HasSubstr("RIFF chunk seen at inner level?!?!\n"));
    EXPECT_THAT(w2.log, HasSubstr("Error in WAVE file: Chunk is too large to fit!?!?\n"));
    EXPECT_TRUE(w2.data.empty());
}

TEST(WavReader, FormatAfterDataIsFoundByTheRateRequest) {
    const Bytes data = Pattern(300);
    // While the data is drained no format has been seen yet. The rate request then carries the
    // walk on over "fact" to the format chunk.
    const Walk w =
        Read(Riff(Cat({Chunk("data", data), Chunk("fact", {1, 0, 0, 0}), Fmt(1, 2, 22050, 16)})));
    EXPECT_EQ(w.data, data);
    EXPECT_EQ(w.rate, 22050);
    EXPECT_FALSE(w.failed);
    EXPECT_THAT(w.log, HasSubstr("Encoding: 16-bit LSB PCM\n"));

    // Only part of the data read: the walk skips the rest to reach the format.
    std::istringstream in = Stream(Riff(Cat({Chunk("data", data), Fmt(1, 1, 12345, 8)})));
    CaptureStderr();
    WavReader r(in);
    uint8_t buf[10];
    // 290 of the 300 bytes are still unread when the rate is asked for.
    EXPECT_EQ(r.ReadRaw(buf, 10), 10);
    EXPECT_EQ(r.GetRate(), 12345);
    EXPECT_EQ(r.GetChannels(), 1);
    // The text is not needed, but the capture has to be closed: GoogleTest allows only one at a
    // time, and the next test would abort.
    GetCapturedStderr();
}

TEST(WavReader, FileWithoutDataYieldsNothing) {
    const Walk w = Read(Riff(Fmt(1, 1, 8000, 8)));
    EXPECT_TRUE(w.data.empty());
    EXPECT_THAT(w.log, HasSubstr("I didn't find any sound data!?!?\n"));
    // The search for data ran to the end of the file and took in the format on its way.
    EXPECT_EQ(w.rate, 8000);
}

TEST(WavReader, FormatInsideAnInnerContainerIsReportedAndUsed) {
    const Bytes data = Pattern(16);
    // The format sits one level too deep and the data at the normal level. Both oddities are
    // logged, but neither is fatal.
    const Walk w = Read(Riff(Cat({Riff(Fmt(1, 1, 16000, 8)), Chunk("data", data)})));
    EXPECT_THAT(w.log, HasSubstr("RIFF chunk seen at inner level?!?!\n"));
    EXPECT_THAT(w.log, HasSubstr("FMT chunk seen at wrong level?!?!\n"));
    EXPECT_EQ(w.rate, 16000);
    EXPECT_EQ(w.data, data);
}

TEST(WavReader, NestingDeeperThanTheStackEndsTheWalk) {
    const Bytes data = Pattern(12);
    // Four containers inside the outermost one: the data sits in the fifth record.
    Bytes deep = Chunk("data", data);
    // Three wraps here and the outermost Riff below make four containers, so the data chunk is the
    // fifth record, the deepest that still works.
    for (int i = 0; i < 3; ++i)
        deep = Riff(deep);
    Walk w = Read(Riff(Cat({Fmt(1, 1, 8000, 8), deep})));
    EXPECT_EQ(w.data, data);
    EXPECT_THAT(w.log, testing::Not(HasSubstr("nested too deeply")));

    // One more container makes the data the sixth record. The second data chunk, at the top level,
    // would be easy to reach, but the walk ends at the overflow and does not come back to it.
    Bytes deeper = Riff(deep);
    w = Read(Riff(Cat({Fmt(1, 1, 8000, 8), deeper, Chunk("data", data)})));
    EXPECT_THAT(w.log, HasSubstr("Error in WAVE file: Chunks nested too deeply!?!?\n"));
    EXPECT_THAT(w.log, HasSubstr("I didn't find any sound data!?!?\n"));
    EXPECT_TRUE(w.data.empty());
    // The format chunk came before the nesting, so the rate is still known and nothing is fatal.
    EXPECT_EQ(w.rate, 8000);
}

TEST(WavReader, NonRiffChunkAfterTheOutermostEndsTheWalk) {
    // The data chunk follows the RIFF container instead of lying in it.
    const Walk w = Read(Cat({Riff(Fmt(1, 1, 8000, 8)), Chunk("data", Pattern(4))}));
    EXPECT_THAT(w.log, HasSubstr("Outermost chunk is not RIFF ?!?!\n"));
    EXPECT_TRUE(w.data.empty());
}

TEST(WavReader, OutermostChunkMustBeRiffWave) {
    // A RIFF file of another kind, an outer chunk that is not RIFF, and no bytes at all: each gets
    // the same error.
    for (const Bytes& file :
         {Riff(Fmt(1, 1, 8000, 8), "AVI "), Chunk("LIST", Pattern(20)), Bytes{}}) {
        std::istringstream in = Stream(file);
        CaptureStderr();
        WavReader r(in);
        uint8_t b[4];
        // A failed reader hands out nothing and does not end the process, so a caller has to ask
        // Failed to tell this from a file without sound.
        EXPECT_EQ(r.ReadRaw(b, 4), 0);
        EXPECT_EQ(r.GetRate(), 44100); // the default agreement, untouched by the failed reader
        const std::string log = GetCapturedStderr();
        EXPECT_TRUE(r.Failed());
        // This text has no line end, unlike the other fatal texts checked in these tests.
        EXPECT_EQ(r.GetError(), "Outermost chunk in WAVE file isn't RIFF!!");
        EXPECT_THAT(log, HasSubstr("Outermost chunk in WAVE file isn't RIFF!!"));
    }
}

TEST(WavReader, MissingFormatChunkIsFatal) {
    const Walk w = Read(Riff(Chunk("data", Pattern(8))));
    EXPECT_EQ(w.data, Pattern(8));
    // The data came out normally; the failure dates from the rate request, which walked to the end
    // without finding a format.
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(w.error, "No `fmt' chunk found?!?!\n");
    EXPECT_THAT(w.log, HasSubstr("No `fmt' chunk found?!?!\n"));
}

// One format chunk and how the reader must judge it. An empty `error` means accepted, and the test
// derives the expected rate and failure state from that.
struct Encoding {
    uint16_t tag;
    uint16_t bits;
    uint16_t channels;
    // The 0x11 cases depend on this: 4 extra bytes are accepted, 3 or none are refused.
    size_t extra;      // bytes after the 16 of the plain format
    std::string log;   // what follows "File Format" on the error stream
    std::string error; // the fatal text, empty when the encoding is accepted
};

void PrintTo(const Encoding& e, std::ostream* os) {
    *os << "tag " << e.tag << ", " << e.bits << " bits, " << e.channels << " channels, "
        << 16 + e.extra << "-byte format";
}

class WavReaderEncoding : public testing::TestWithParam<Encoding> {};

TEST_P(WavReaderEncoding, AcceptedOrRefusedWithItsText) {
    const Encoding& e = GetParam();
    const Bytes data = Pattern(64);
    const Walk w = Read(
        Riff(Cat({Fmt(e.tag, e.channels, 8000, e.bits, Bytes(e.extra, 0)), Chunk("data", data)})));
    // Compared whole: a refused encoding logs its refusal and no "Encoding:" line.
    EXPECT_EQ(w.log, "File Format: Microsoft WAVE\n" + e.log);
    EXPECT_EQ(w.failed, !e.error.empty());
    EXPECT_EQ(w.error, e.error);
    // A refused format leaves its 8000 unused, and the agreement falls back to the default 44100.
    EXPECT_EQ(w.rate, e.error.empty() ? 8000 : 44100);
    EXPECT_EQ(w.data, data); // raw bytes whatever the encoding
}

// Logged ahead of the refusal but not part of the error text, so that case has two log lines and a
// one-line error.
const char kMsAdpcm[] = "I don't support MS ADPCM compression.\n";

// For tag 1 the bits choose the decoder by range: 8 is taken as 8-bit, 12 and 16 both as 16-bit,
// while 24 is refused and 0 counts as damage. With tag 0x11 only two channels add "(stereo)";
// three are logged like one.
INSTANTIATE_TEST_SUITE_P(
    Encodings, WavReaderEncoding,
    testing::Values(
        Encoding{1, 8, 1, 0, "Encoding: 8-bit unsigned (excess-128) PCM\n", ""},
        Encoding{1, 0, 1, 0,
                 "The file is damaged: it says its samples have 0 bits. Nothing was loaded.\n",
                 "The file is damaged: it says its samples have 0 bits. Nothing was loaded.\n"},
        Encoding{1, 12, 1, 0, "Encoding: 16-bit LSB PCM\n", ""},
        Encoding{1, 16, 2, 0, "Encoding: 16-bit LSB PCM\n", ""},
        Encoding{1, 24, 1, 0, "I don't support WAVE compression type 1\n",
                 "I don't support WAVE compression type 1\n"},
        Encoding{0x11, 4, 1, 4, "Encoding: IMA ADPCM (Microsoft variant)\n", ""},
        Encoding{0x11, 4, 2, 4, "Encoding: IMA ADPCM (Microsoft variant) (stereo)\n", ""},
        Encoding{0x11, 4, 3, 4, "Encoding: IMA ADPCM (Microsoft variant)\n", ""},
        Encoding{0x11, 3, 1, 4, "IMA ADPCM requires 4 bits per sample, not 3\n",
                 "IMA ADPCM requires 4 bits per sample, not 3\n"},
        Encoding{0x11, 4, 1, 0, "IMA ADPCM requires additional decompression data.\n",
                 "IMA ADPCM requires additional decompression data.\n"},
        Encoding{0x11, 4, 1, 3, "IMA ADPCM requires additional decompression data.\n",
                 "IMA ADPCM requires additional decompression data.\n"},
        Encoding{6, 8, 1, 2, "Encoding: ITU G.711 A-Law\n", ""},
        Encoding{7, 8, 1, 2, "Encoding: ITU G.711 mu-Law\n", ""},
        Encoding{2, 4, 1, 4, std::string(kMsAdpcm) + "I don't support WAVE compression type 2\n",
                 "I don't support WAVE compression type 2\n"},
        Encoding{3, 32, 1, 0, "I don't support WAVE compression type 3\n",
                 "I don't support WAVE compression type 3\n"},
        Encoding{0xFFFE, 24, 1, 24, "I don't support WAVE compression type 65534\n",
                 "I don't support WAVE compression type 65534\n"}));

TEST(WavReader, EncodingIsExaminedOnce) {
    std::istringstream in = Stream(Canonical(8000, 16, 2, Pattern(4)));
    CaptureStderr();
    WavReader r(in);
    EXPECT_EQ(r.GetChannels(), 2);
    EXPECT_EQ(r.GetRate(), 8000);
    // The third request for the format after the channel count and the rate, yet the log below has
    // its two lines only once.
    r.ReadFormat();
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(log, "File Format: Microsoft WAVE\nEncoding: 16-bit LSB PCM\n");
    ASSERT_NE(r.GetDecoder(), nullptr);
    EXPECT_STREQ(r.GetDecoder()->Name(), "PCM16");
}

TEST(WavReader, FormatTooShortForItsFieldsIsRefused) {
    const Bytes full = FmtBody(1, 1, 0x00012345, 16);
    // 1 stops inside the tag, 6 inside the rate, 14 just before the bits field and 15 in the
    // middle of it. Each must be refused by its length, not judged on half-read fields.
    for (size_t keep : {1u, 6u, 14u, 15u}) {
        SCOPED_TRACE(keep);
        const Bytes body(full.begin(), full.begin() + keep);
        const Walk w = Read(Riff(Cat({Chunk("fmt ", body), Chunk("data", Pattern(2))})));
        EXPECT_TRUE(w.failed);
        EXPECT_EQ(w.error, "The file is damaged: its format chunk is only " + std::to_string(keep) +
                               (keep == 1 ? " byte" : " bytes") +
                               " long, where every WAV file has 16. Nothing was loaded.\n");
        EXPECT_THAT(w.log, HasSubstr(w.error));
    }
    // A zero-length chunk has no tag: the encoding 0 is refused.
    const Walk w = Read(Riff(Cat({Chunk("fmt ", {}), Chunk("data", Pattern(2))})));
    // Length 0 is the exception to the length message: it is refused through its encoding instead.
    EXPECT_EQ(w.error, "I don't support WAVE compression type 0\n");
    // 16 bytes are enough for every encoding but IMA ADPCM.
    EXPECT_FALSE(Read(Riff(Cat({Chunk("fmt ", full), Chunk("data", Pattern(2))}))).failed);
}

TEST(WavReader, FieldsNoRealFileHasAreRefused) {
    // Each limit is tested from both sides: 256 and 257 channels, rates 10000000 and 10000001,
    // rates 1 and 0. Tag 7 with 0 bits shows that the check on bits is not limited to tag 1.
    const struct {
        uint16_t tag, channels, bits;
        uint32_t rate;
        const char* why; // null: accepted
    } cases[] = {
        {1, 0, 8, 8000, "it says it has 0 channels (1 to 256 are possible)"},
        {1, 65535, 8, 8000, "it says it has 65535 channels (1 to 256 are possible)"},
        {1, 257, 8, 8000, "it says it has 257 channels (1 to 256 are possible)"},
        {1, 256, 8, 8000, nullptr},
        {1, 1, 0, 8000, "it says its samples have 0 bits"},
        {7, 1, 0, 8000, "it says its samples have 0 bits"},
        {1, 1, 8, 0, "it says its sample rate is 0 samples per second (1 to 10000000 are possible)"},
        {1, 1, 8, 0xFFFFFFFF,
         "it says its sample rate is 4294967295 samples per second (1 to 10000000 are possible)"},
        {1, 1, 8, 10000001,
         "it says its sample rate is 10000001 samples per second (1 to 10000000 are possible)"},
        {1, 1, 8, 10000000, nullptr},
        {1, 1, 8, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) +
                     " bits, rate " + std::to_string(c.rate));
        const Walk w =
            Read(Riff(Cat({Fmt(c.tag, c.channels, c.rate, c.bits), Chunk("data", Pattern(8))})));
        EXPECT_EQ(w.data, Pattern(8)); // the bytes come before the format is examined
        if (c.why == nullptr) {
            EXPECT_FALSE(w.failed) << w.log;
            EXPECT_EQ(w.rate, static_cast<int32_t>(c.rate));
        } else {
            EXPECT_TRUE(w.failed);
            // Rate 0xFFFFFFFF must appear as 4294967295, so the value has to be judged and printed
            // unsigned; as int32_t it would be -1.
            EXPECT_EQ(w.error, std::string("The file is damaged: ") + c.why +
                                   ". Nothing was loaded.\n");
            // The fields are checked before the encoding is named, so a damaged file never gets an
            // "Encoding:" line.
            EXPECT_THAT(w.log, testing::Not(HasSubstr("Encoding:")));
        }
    }
}

// The log is for people: what comes out of the file is a short excerpt, and
// a byte that is not printable ASCII appears only as an escape.
TEST(WavReader, LogShowsOnlyShortPrintableExcerpts) {
    // The part before the x's is 15 bytes long: caf, two bytes for the accented letter, a space,
    // two control bytes, "[2J", a backslash and "end".
    const std::string text = std::string("caf\xc3\xa9 \x01\x1b[2J\\end") + std::string(200, 'x');
    const Bytes file = Riff(Cat({Fmt(1, 1, 8000, 8), Chunk("ICMT", Text(text)),
                                 RawChunk("INAM", 0xFFFFFFF0, Text(std::string(5000, 'n')))}));
    Walk w = Read(file);
    // The limit of 64 counts bytes of the file, not characters written: 15 bytes leave room for 49
    // x's, although five of the 15 grow to four characters each. The backslash is escaped too, so
    // text in the file can't pass for an escape.
    EXPECT_THAT(w.log, HasSubstr("Comment: caf\\xc3\\xa9 \\x01\\x1b[2J\\x5cend" +
                                 std::string(64 - 15, 'x') + "...\n"));
    EXPECT_THAT(w.log, HasSubstr("Title: " + std::string(64, 'n') + "...\n"));

    // The chunk id is file content as well, so its four bytes must be escaped in the log like any
    // text.
    const Bytes binaryId = Riff(Cat({Fmt(1, 1, 8000, 8), RawChunk("\x01\xfe\n\x7f", 2, {0, 0}),
                                     Chunk("data", Pattern(3))}));
    w = Read(binaryId);
    EXPECT_EQ(w.data, Pattern(3));
    EXPECT_THAT(w.log, HasSubstr("Ignoring unrecognized `\\x01\\xfe\\x0a\\x7f' chunk\n"));
    for (const Walk& walk : {Read(file), w}) {
        for (char c : walk.log)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(static_cast<uint8_t>(c));
        // The title alone has 5000 bytes in the file; the bound shows that the log does not grow
        // with them.
        EXPECT_LT(walk.log.size(), 600u);
    }
}

TEST(WavReader, HugeDeclaredSizesCostOnlyWhatTheFileHolds) {
    // Under AddressSanitizer a 4 GiB buffer would be reported at once.
    const Bytes data = Pattern(20);
    // The chunk claims almost 4 GiB but four bytes follow, and those four are the title.
    Walk w = Read(Riff(Cat({Fmt(1, 1, 8000, 8), RawChunk("INAM", 0xFFFFFFFF, Text("name"))})));
    EXPECT_THAT(w.log, HasSubstr("Title: name\n"));

    w = Read(
        Riff(Cat({RawChunk("fmt ", 0xFFFFFFFF, FmtBody(1, 1, 8000, 8)), Chunk("data", data)})));
    EXPECT_TRUE(w.data.empty()); // the format chunk swallowed the rest of the file
    EXPECT_THAT(w.log, HasSubstr("Error: Chunk is too large to fit in container!?!?\n"));
    // The oversized format chunk is still used: its first 16 bytes hold all the fields.
    EXPECT_EQ(w.rate, 8000);

    Bytes riff;
    PutId(riff, "RIFF");
    Put32(riff, 0xFFFFFFFF);
    PutId(riff, "WAVE");
    // Here the outer size is as inflated as that of the data. The data simply ends with the stream
    // after 20 bytes, and this is no failure.
    w = Read(Cat({riff, Fmt(1, 1, 8000, 8), RawChunk("data", 0xFFFFFFFF, data)}));
    EXPECT_EQ(w.data, data);
    EXPECT_FALSE(w.failed);
}

TEST(FormatDetection, RecognisesRiffWaveByItsFirstTwelveBytes) {
    // The size field holds 0xFF bytes, zeros or digits in the accepted cases, so it plays no part.
    // Both names must match in case. The string with zeros passes its length, as a plain literal
    // would end at the first one.
    const struct {
        std::string bytes;
        bool wave;
    } cases[] = {
        {"RIFF\xff\xff\xff\xffWAVE", true},
        {std::string("RIFF\0\0\0\0WAVE", 12), true},
        {"RIFF1234WAVEanything", true},
        {"RIFF1234WAV", false}, // short: the missing byte reads as 0xFF
        {"", false},
        {"riff1234WAVE", false},
        {"RIFX1234WAVE", false},
        {"RIFF1234wave", false},
        {"RIFF1234AVI ", false},
        {"FORM1234AIFF", false},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        in.get(); // the position is moved back to the start
        EXPECT_EQ(IsWaveFile(in), c.wave) << c.bytes;
    }
}

TEST(FormatDetection, OpenSoundReaderReturnsAReaderOrSaysSo) {
    MessageRecorder messages; // nothing is shown: the text is returned
    // Long enough to hold a full header, so it is turned down for its names and not for its
    // length.
    std::istringstream notWave("FORM1234AIFF....");
    std::string error;
    EXPECT_EQ(OpenSoundReader(notWave, &error), nullptr);
    EXPECT_EQ(error, "I don't recognize this format.");

    std::istringstream wave(AsString(Canonical(8000, 8, 1, Pattern(3))));
    wave.get();
    CaptureStderr();
    // Clears the text of the first call, so that the check for an empty string below speaks for
    // the second call alone.
    error.clear();
    std::unique_ptr<WavReader> r = OpenSoundReader(wave, &error);
    GetCapturedStderr();
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->Failed());
    // The outermost header has already been read when the reader is returned: level 0 exists and
    // is the RIFF chunk.
    EXPECT_EQ(r->GetDepth(), 0);
    EXPECT_EQ(r->GetChunkId(0), ChunkId("RIFF"));
    EXPECT_TRUE(error.empty());
    // Covers both calls: the refusal, too, went only into `error` and not to the user.
    EXPECT_TRUE(messages.texts.empty());
}

} // namespace
