// Telling the sampler's replies from what it sends unasked, and reading its
// parameter value and program change reports. The fixtures are bytes
// captured from a real sampler where there are any.

#include "mirage/Reports.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(IncomingKinds, OnlyTheSamplersOwnMessagesOfOtherTypesAreReplies) {
    struct Case {
        Bytes bytes;
        IncomingKind kind;
    };
    const Case cases[] = {
        {{0xF0, 0x0F, 0x01, 0x05, 0x00, 0xF7}, IncomingKind::Reply},     // a program dump's start
        {{0xF0, 0x0F, 0x01, 0x02, 0xF7}, IncomingKind::Reply},           // whatever the type
        {{0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}, IncomingKind::ParameterValueReport},
        {{0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7}, IncomingKind::ProgramChangeReport},
        {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}, IncomingKind::Other},     // another maker
        {{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, IncomingKind::Other},     // a universal identity reply
        {{0xF0, 0x0F, 0x02, 0x05, 0xF7}, IncomingKind::Other},           // another Ensoniq model
        {{0xF0, 0x0F, 0x01}, IncomingKind::Other},                       // too short for a type
        {{0xF0, 0x0F, 0x01, 0xF7}, IncomingKind::Other},                 // no type at all
        {{0x0F, 0x0F, 0x01, 0x05, 0xF7}, IncomingKind::Other},           // no F0
        {{}, IncomingKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyIncoming(c.bytes.data(), c.bytes.size()), c.kind)
            << "message of " << c.bytes.size() << " bytes";
    EXPECT_EQ(ClassifyIncoming(nullptr, 9), IncomingKind::Other);
}

TEST(ParameterValueReports, CapturedReportsReadAsTheirParameterHalfAndValue) {
    const Bytes seventyTwo = {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7};
    const Bytes eighty = {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x00, 0x05, 0xF7};
    auto r = ParseParameterValueReport(seventyTwo.data(), seventyTwo.size());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->upper);
    EXPECT_EQ(r->parameter, 37);
    EXPECT_EQ(r->value, 72);
    r = ParseParameterValueReport(eighty.data(), eighty.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, 80);

    // What a sampler sends is what is read back, for both halves.
    for (const ParameterValueReport want : {ParameterValueReport{true, 37, 72},
                                            ParameterValueReport{false, 26, 3},
                                            ParameterValueReport{false, 99, 255}}) {
        const Bytes m = ParameterValueReportMessage(want);
        ASSERT_EQ(m.size(), kParameterValueReportLength);
        EXPECT_EQ(ParseParameterValueReport(m.data(), m.size()), want);
    }
    EXPECT_EQ(ParameterValueReportMessage({true, 37, 72}), seventyTwo);
}

TEST(ParameterValueReports, AnythingElseIsNotAReport) {
    const Bytes bad[] = {
        {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0xF7},             // a byte short
        {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0x00, 0xF7}, // a byte too many
        {0xF0, 0x0F, 0x01, 0x0D, 0x20, 0x25, 0x08, 0x04, 0xF7},       // no such half
        {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x18, 0x04, 0xF7},       // not a nybble
        {0xF0, 0x0F, 0x01, 0x05, 0x10, 0x25, 0x08, 0x04, 0xF7},       // another type
        {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0x7F},       // no F7
    };
    for (const Bytes& b : bad)
        EXPECT_FALSE(ParseParameterValueReport(b.data(), b.size()));
    EXPECT_FALSE(ParseParameterValueReport(nullptr, 9));
}

TEST(ProgramChangeReports, HalfAndProgramRoundTrip) {
    const Bytes upperThird = {0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7};
    auto r = ParseProgramChangeReport(upperThird.data(), upperThird.size());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->upper);
    EXPECT_EQ(r->program, 2);
    EXPECT_EQ(ProgramChangeReportMessage({true, 2}), upperThird);
    const Bytes lowerFirst = ProgramChangeReportMessage({false, 0});
    r = ParseProgramChangeReport(lowerFirst.data(), lowerFirst.size());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->upper);

    const Bytes bad[] = {{0xF0, 0x0F, 0x01, 0x07, 0x22, 0xF7},
                         {0xF0, 0x0F, 0x01, 0x07, 0x12, 0x00, 0xF7},
                         {0xF0, 0x0F, 0x01, 0x0D, 0x12, 0xF7}};
    for (const Bytes& b : bad)
        EXPECT_FALSE(ParseProgramChangeReport(b.data(), b.size()));
}

} // namespace
} // namespace kestrel
