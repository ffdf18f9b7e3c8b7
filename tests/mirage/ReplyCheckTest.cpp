// Damaged replies are found before they are decoded: stray bytes inside,
// replies cut short or cut off by another message, the other half's program
// dump. Every finding has a text that says what happened and what to try.

#include "mirage/ReplyCheck.h"

#include "MirageTestData.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

using mirage_test::Bytes;
using mirage_test::Reply;

// A whole program dump of the given type with plausible values.
Bytes ProgramDump(uint8_t type) {
    std::vector<uint8_t> values(MirProgramData::kValueCount);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>(i * 7);
    return Reply(type, values);
}

// `count` stray bytes spread through the payload, as a noisy USB interface
// put them into a real capture.
Bytes WithStrays(Bytes message, size_t count, uint8_t stray) {
    for (size_t i = 0; i < count; ++i)
        message.insert(message.begin() + static_cast<long>(10 + i * 31), stray);
    return message;
}

TEST(ProgramDumpCheck, AWholeDumpOfTheAskedHalfPasses) {
    const Bytes lower = ProgramDump(0x05), upper = ProgramDump(0x15);
    ASSERT_EQ(lower.size(), 1255u);
    EXPECT_TRUE(CheckProgramDumpReply(lower.data(), lower.size(), false).Ok());
    EXPECT_TRUE(CheckProgramDumpReply(upper.data(), upper.size(), true).Ok());
    EXPECT_EQ(ReplyProblemText(ReplyWhat::LowerProgramDump, ReplyCheck{}), "");
}

TEST(ProgramDumpCheck, StrayBytesInsideMakeItDamagedAndCounted) {
    // 38 bytes above 0x0F inside: 1,293 bytes instead of 1,255.
    const Bytes noisy = WithStrays(ProgramDump(0x05), 38, 0x40);
    ASSERT_EQ(noisy.size(), 1293u);
    const ReplyCheck c = CheckProgramDumpReply(noisy.data(), noisy.size(), false);
    EXPECT_EQ(c.problem, ReplyProblem::Damaged);
    EXPECT_EQ(c.stray, 38u);
    EXPECT_EQ(ReplyProblemText(ReplyWhat::LowerProgramDump, c),
              "The lower program dump arrived damaged (1,293 bytes, 38 of them not part of a "
              "dump). Nothing was changed. Try again; if it happens again, lower the rate in "
              "MIDI Settings.");

    // Stray bytes that happen to be nybbles still make it too long.
    const Bytes longer = WithStrays(ProgramDump(0x15), 3, 0x02);
    const ReplyCheck l = CheckProgramDumpReply(longer.data(), longer.size(), true);
    EXPECT_EQ(l.problem, ReplyProblem::Damaged);
    EXPECT_EQ(l.stray, 3u);

    // At the right length, values that are not nybbles are counted.
    Bytes wrong = ProgramDump(0x05);
    for (size_t i = 0; i < 13; ++i)
        wrong[100 + 2 * i] = 0x55;
    const ReplyCheck w = CheckProgramDumpReply(wrong.data(), wrong.size(), false);
    EXPECT_EQ(w.problem, ReplyProblem::Damaged);
    EXPECT_EQ(w.stray, 13u);
}

TEST(ProgramDumpCheck, ShortCutOtherHalfAndOtherKinds) {
    Bytes dump = ProgramDump(0x05);
    Bytes shortDump(dump.begin(), dump.begin() + 1100);
    shortDump.push_back(0xF7);
    const ReplyCheck s = CheckProgramDumpReply(shortDump.data(), shortDump.size(), false);
    EXPECT_EQ(s.problem, ReplyProblem::Short);
    EXPECT_EQ(ReplyProblemText(ReplyWhat::LowerProgramDump, s),
              "The lower program dump arrived short (1,101 of 1,255 bytes). Nothing was "
              "changed. Try again; if it happens again, lower the rate in MIDI Settings.");

    // Ended by another message: no F7 at its end.
    const Bytes cut(dump.begin(), dump.begin() + 600);
    const ReplyCheck c = CheckProgramDumpReply(cut.data(), cut.size(), false);
    EXPECT_EQ(c.problem, ReplyProblem::Cut);
    EXPECT_EQ(ReplyProblemText(ReplyWhat::LowerProgramDump, c),
              "The lower program dump was cut off after 600 bytes by another MIDI message (a "
              "note or a controller on the same cable). Nothing was changed. Make sure nothing "
              "else sends to Kestrel's MIDI input during a transfer, then try again.");

    const Bytes upper = ProgramDump(0x15);
    const ReplyCheck o = CheckProgramDumpReply(upper.data(), upper.size(), false);
    EXPECT_EQ(o.problem, ReplyProblem::OtherHalf);
    EXPECT_EQ(ReplyProblemText(ReplyWhat::LowerProgramDump, o),
              "The sampler sent the upper program dump when the lower one was asked for. "
              "Nothing was changed. Try again.");
    const Bytes lower = ProgramDump(0x05);
    EXPECT_EQ(CheckProgramDumpReply(lower.data(), lower.size(), true).problem,
              ReplyProblem::OtherHalf);

    const Bytes config = Reply(0x02, std::vector<uint8_t>(28, 1));
    const ReplyCheck k = CheckProgramDumpReply(config.data(), config.size(), true);
    EXPECT_EQ(k.problem, ReplyProblem::NotAProgramDump);
    EXPECT_EQ(ReplyProblemText(ReplyWhat::UpperProgramDump, k),
              "The sampler answered the upper program dump request with a message of another "
              "kind (type 02). Nothing was changed. Try again.");

    EXPECT_EQ(CheckProgramDumpReply(nullptr, 0, false).problem, ReplyProblem::Empty);
    const Bytes tiny = {0xF0, 0xF7};
    EXPECT_EQ(CheckProgramDumpReply(tiny.data(), tiny.size(), false).problem,
              ReplyProblem::Short);
}

TEST(ConfigurationCheck, AtLeastTwentyEightNybblePairs) {
    const Bytes whole = Reply(0x02, std::vector<uint8_t>(28, 0x9A));
    ASSERT_EQ(whole.size(), kConfigurationReplyLength);
    EXPECT_TRUE(CheckConfigurationReply(whole.data(), whole.size()).Ok());
    // More values than it reads: taken, as the decoder ignores them.
    const Bytes longer = Reply(0x02, std::vector<uint8_t>(30, 0x9A));
    EXPECT_TRUE(CheckConfigurationReply(longer.data(), longer.size()).Ok());

    const Bytes shorter = Reply(0x02, std::vector<uint8_t>(20, 0x9A));
    const ReplyCheck s = CheckConfigurationReply(shorter.data(), shorter.size());
    EXPECT_EQ(s.problem, ReplyProblem::Short);
    EXPECT_EQ(ReplyProblemText(ReplyWhat::Configuration, s),
              "The configuration arrived short (45 of 61 bytes). Nothing was changed. Try "
              "again; if it happens again, lower the rate in MIDI Settings.");

    Bytes stray = whole;
    stray[20] = 0x33;
    stray[21] = 0x7E;
    const ReplyCheck d = CheckConfigurationReply(stray.data(), stray.size());
    EXPECT_EQ(d.problem, ReplyProblem::Damaged);
    EXPECT_EQ(d.stray, 2u);

    const Bytes cut(whole.begin(), whole.end() - 1);
    EXPECT_EQ(CheckConfigurationReply(cut.data(), cut.size()).problem, ReplyProblem::Cut);
}

TEST(GroupedNumbers, ThousandsAreSeparatedByCommas) {
    EXPECT_EQ(GroupedNumber(0), "0");
    EXPECT_EQ(GroupedNumber(999), "999");
    EXPECT_EQ(GroupedNumber(1293), "1,293");
    EXPECT_EQ(GroupedNumber(131078), "131,078");
    EXPECT_EQ(GroupedNumber(4294967295u), "4,294,967,295");
}

} // namespace
} // namespace kestrel
