/*
 * Compares the bytes built by the request classes with expected bytes, and checks how reply bytes
 * are decoded from nybbles. A table of requests feeds one parameterised test, and step requests
 * are also walked message by message over a range of counts. The plain request is then tested for
 * replacing, appending and failing, and the bytes request for owning its copy. The nybble tests go
 * from single values to a block cut at each possible length. No test leaves state for another, so
 * they can run in any order.
 */
#include "mirage/SysExRequest.h"

#include "mirage/Nybble.h"
#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using mirage_test::Bytes;
using mirage_test::BytesOf;

// The request is kept by value as a plain SysExRequest, so whatever a derived class builds has to
// survive the copy into the base type.
struct RequestCase {
    const char* name;
    SysExRequest request;
    Bytes expected;
};

// GoogleTest uses this to print the parameter of a failing case; it is found because it sits in
// the same namespace as RequestCase.
std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

// Every request class, byte for byte.
std::vector<RequestCase> RequestCases() {
    // This array is gone once the function returns, while the cases are compared later, so the
    // bytes request must have copied it.
    const uint8_t dump[] = {0xF0, 0x0F, 0x01, 0x06, 0x00, 0x0A, 0x05, 0xF7};
    // A key message is F0 0F 01 01, the keys, then 7F F7. FF as the second to fifth key means no
    // key and is skipped, but the first key is written even when it is FF. Wavesample numbers
    // outside 1 to 8 fall back to 1.
    return {
        {"config", SysExConfigRequest(), {0xF0, 0x0F, 0x01, 0x00, 0xF7}},
        {"program dump lower", SysExProgramDumpRequest(0), {0xF0, 0x0F, 0x01, 0x03, 0xF7}},
        {"program dump upper", SysExProgramDumpRequest(1), {0xF0, 0x0F, 0x01, 0x13, 0xF7}},
        {"wave table", SysExWaveTableRequest(), {0xF0, 0x0F, 0x01, 0x04, 0xF7}},
        {"bytes", SysExBytesRequest(dump, sizeof dump), Bytes(dump, dump + sizeof dump)},
        {"bytes, none", SysExBytesRequest(dump, 0), {}},
        {"keys 0C 02 01 FF FF", SysExKeysRequest(0x0C, 0x02, 0x01, 0xFF, 0xFF),
         {0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x7F, 0xF7}},
        {"keys, parameter selection", SysExKeysRequest(0x0C, 0x02, 0x01, 0x0D, 0xFF),
         {0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x0D, 0x7F, 0xF7}},
        {"keys, all five", SysExKeysRequest(0x0C, 0x06, 0x05, 0x0D, 0x0F),
         {0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x06, 0x05, 0x0D, 0x0F, 0x7F, 0xF7}},
        {"keys, FF between keys", SysExKeysRequest(0x0C, 0xFF, 0x09, 0xFF, 0x0D),
         {0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x09, 0x0D, 0x7F, 0xF7}},
        {"keys, first key always written", SysExKeysRequest(0xFF, 0xFF, 0xFF, 0xFF, 0xFF),
         {0xF0, 0x0F, 0x01, 0x01, 0xFF, 0x7F, 0xF7}},
        {"select upper 8", SysExSelectWavesampleRequest(true, 8),
         {0xF0, 0x0F, 0x01, 0x01, 0x14, 0x08, 0x7F, 0xF7}},
        {"select lower 3", SysExSelectWavesampleRequest(false, 3),
         {0xF0, 0x0F, 0x01, 0x01, 0x15, 0x03, 0x7F, 0xF7}},
        {"select upper 2", SysExSelectWavesampleRequest(true, 2),
         {0xF0, 0x0F, 0x01, 0x01, 0x14, 0x02, 0x7F, 0xF7}},
        {"select lower 1", SysExSelectWavesampleRequest(false, 1),
         {0xF0, 0x0F, 0x01, 0x01, 0x15, 0x01, 0x7F, 0xF7}},
        {"select upper 0 gives 1", SysExSelectWavesampleRequest(true, 0),
         {0xF0, 0x0F, 0x01, 0x01, 0x14, 0x01, 0x7F, 0xF7}},
        {"select lower 9 gives 1", SysExSelectWavesampleRequest(false, 9),
         {0xF0, 0x0F, 0x01, 0x01, 0x15, 0x01, 0x7F, 0xF7}},
        {"select lower -1 gives 1", SysExSelectWavesampleRequest(false, -1),
         {0xF0, 0x0F, 0x01, 0x01, 0x15, 0x01, 0x7F, 0xF7}},
        {"steps up 0", SysExStepsRequest(false, 0), {0xF0, 0x0F, 0x01, 0x01, 0x7F, 0xF7}},
        {"steps up 1", SysExStepsRequest(false, 1), {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x7F, 0xF7}},
        {"steps down 1", SysExStepsRequest(true, 1), {0xF0, 0x0F, 0x01, 0x01, 0x0F, 0x7F, 0xF7}},
        {"steps down 5", SysExStepsRequest(true, 5),
         {0xF0, 0x0F, 0x01, 0x01, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x7F, 0xF7}},
        {"steps up 6", SysExStepsRequest(false, 6),
         {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7,
          0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x7F, 0xF7}},
        {"steps up 10", SysExStepsRequest(false, 10),
         {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7,
          0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7}},
        {"steps up 12", SysExStepsRequest(false, 12),
         {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7,
          0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7,
          0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x7F, 0xF7}},
    };
}

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, AreExact) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(BytesOf(c.request), c.expected);
    EXPECT_EQ(c.request.GetLength(), static_cast<int32_t>(c.expected.size()));
    // The pointer is null exactly when there are no bytes, which the case built with length 0
    // exercises.
    EXPECT_EQ(c.request.GetBytes() == nullptr, c.expected.empty());
    EXPECT_STREQ(c.request.GetRuntimeClassName(), "SysExRequest");
}

// ValuesIn copies the vector, so passing a temporary is fine. The tests are numbered by position
// in the table, so inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(AllClasses, RequestBytes, testing::ValuesIn(RequestCases()));

// Any step count splits into back-to-back key messages of five keys, the last
// holding the rest, count + 6 per message bytes in all.
TEST(SysExStepsRequest, EveryCountSplitsIntoMessagesOfFive) {
    for (bool down : {false, true}) {
        const uint8_t key = down ? 0x0F : 0x0E;
        for (int count = 0; count <= 300; ++count) {
            SCOPED_TRACE(testing::Message() << "down " << down << " count " << count);
            const Bytes b = BytesOf(SysExStepsRequest(down, count));
            // Rounds up: 12 steps give 16 / 5 = 3 messages. Zero needs its own branch because the
            // formula gives 0, while one message without keys is still sent.
            const int messages = count == 0 ? 1 : (count + 4) / 5;
            // For 12 steps this is 12 + 18 = 30 bytes. It has to be an ASSERT, since the walk
            // below indexes the bytes on the strength of this size.
            ASSERT_EQ(b.size(), static_cast<size_t>(count + 6 * messages));
            size_t at = 0;
            int keys = 0;
            for (int m = 0; m < messages; ++m) {
                // Subtracting the full messages instead of taking a remainder keeps multiples of
                // five right: 10 steps leave 10 - 5 = 5 for the last message, not 0.
                const int expected = m < messages - 1 ? 5 : count - 5 * (messages - 1);
                ASSERT_EQ(Bytes(b.begin() + at, b.begin() + at + 4),
                          (Bytes{0xF0, 0x0F, 0x01, 0x01}));
                at += 4;
                for (int k = 0; k < expected; ++k, ++at, ++keys)
                    ASSERT_EQ(b[at], key);
                ASSERT_EQ(b[at++], 0x7F);
                ASSERT_EQ(b[at++], 0xF7);
            }
            EXPECT_EQ(at, b.size());
            EXPECT_EQ(keys, count);
        }
    }
}

// A negative count acts like 0: one message with no keys, not an empty request.
TEST(SysExStepsRequest, NegativeCountSendsNoKey) {
    EXPECT_EQ(BytesOf(SysExStepsRequest(false, -3)), (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x7F, 0xF7}));
}

// The steps share one request, so their order matters: the failing SetBytes must also drop the 3
// left by the call before it.
TEST(SysExRequest, AppendAndSetBytes) {
    SysExRequest r;
    EXPECT_EQ(r.GetBytes(), nullptr);
    EXPECT_EQ(r.GetLength(), 0);
    const uint8_t b[] = {1, 2, 3};
    EXPECT_TRUE(r.SetBytes(b, 3));
    EXPECT_EQ(BytesOf(r), (Bytes{1, 2, 3}));
    EXPECT_TRUE(r.AppendByte(4));
    EXPECT_EQ(BytesOf(r), (Bytes{1, 2, 3, 4}));
    // Replaced, not appended to.
    EXPECT_TRUE(r.SetBytes(b + 2, 1));
    EXPECT_EQ(BytesOf(r), (Bytes{3}));
    // A null source leaves the message empty and says so.
    EXPECT_FALSE(r.SetBytes(nullptr, 5));
    EXPECT_EQ(r.GetLength(), 0);
    EXPECT_EQ(r.GetBytes(), nullptr);
}

TEST(SysExBytesRequest, CopiesALargeDump) {
    // Longer than 65,535 bytes, so a length kept in 16 bits would lose most of it.
    Bytes dump(131078);
    for (size_t i = 0; i < dump.size(); ++i)
        dump[i] = static_cast<uint8_t>(i * 31 + 7);
    SysExBytesRequest r(dump.data(), dump.size());
    dump[0] = 0; // the request holds its own copy
    Bytes expected = dump;
    // The copy was taken after dump[0] was cleared, so the original first byte, 0 * 31 + 7 = 7, is
    // put back.
    expected[0] = 7;
    EXPECT_EQ(BytesOf(r), expected);
}

// The nybble rule: low four bits first, then high; decoding shifts the high
// byte within 8 bits and ORs the low byte in unmasked.
TEST(Nybble, EveryByteValueRoundTrips) {
    std::vector<uint8_t> values(256);
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<uint8_t>(v);
        EXPECT_LE(kestrel::LowNybble(b), 0x0F);
        EXPECT_LE(kestrel::HighNybble(b), 0x0F);
        EXPECT_EQ(kestrel::NybbleValue(kestrel::LowNybble(b), kestrel::HighNybble(b)), b);
        values[v] = b;
    }
    const Bytes reply = mirage_test::Reply(0x05, values);
    // Prefilled so that a value the decoder fails to write shows up in the comparison below.
    std::vector<uint8_t> decoded(256, 0xAA);
    EXPECT_EQ(kestrel::DecodeNybbleBlock(reply.data(), reply.size(), 4, decoded.data(), 256), 256u);
    EXPECT_EQ(decoded, values);
}

// Bytes above 0F are decoded, not refused: 0x1F shifted by four is 0x1F0, cut to 0xF0, and 0xF7
// becomes 0x70, which ORed with 0x0F gives 0x7F. A caller that wants such bytes rejected has to
// check for them first.
TEST(Nybble, DecodingRule) {
    EXPECT_EQ(kestrel::NybbleValue(0x0A, 0x05), 0x5A);
    EXPECT_EQ(kestrel::NybbleValue(0x00, 0x1F), 0xF0); // high kept to 8 bits
    EXPECT_EQ(kestrel::NybbleValue(0x80, 0x01), 0x90); // low not masked
    EXPECT_EQ(kestrel::NybbleValue(0x0F, 0xF7), 0x7F); // F7 as a high byte
}

TEST(Nybble, BlockStopsAtTheFirstValueWhoseHighByteIsOutside) {
    const Bytes reply = {0xF0, 0x0F, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7};
    for (size_t length = 0; length <= reply.size(); ++length) {
        uint8_t v[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // Values start at byte 4 and take two bytes each: length 7 gives 3 / 2 = 1 value and
        // length 10 gives 3, the last with F7 as its high byte. The test for less than 6 also
        // keeps length - 4 from wrapping around below 4.
        const size_t expected = length < 6 ? 0 : (length - 4) / 2;
        EXPECT_EQ(kestrel::DecodeNybbleBlock(reply.data(), length, 4, v, 4), expected) << length;
        // At most three values fit in the message, so at least the fourth slot must keep its EE at
        // every length.
        for (size_t i = expected; i < 4; ++i)
            EXPECT_EQ(v[i], 0xEE) << "value " << i << " written beyond the message";
    }
    // A null message yields no values whatever length is claimed, and the output stays untouched.
    uint8_t v[1] = {0xEE};
    EXPECT_EQ(kestrel::DecodeNybbleBlock(nullptr, 100, 4, v, 1), 0u);
    EXPECT_EQ(v[0], 0xEE);
}

} // namespace
