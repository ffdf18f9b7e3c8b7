// The pieces of kestrel-mirage below its ports: how output is cut and
// paced for JACK and ALSA, and its command line.

#include "PacedOutput.h"
#include "ToolOptions.h"

#include "emulator/MirageModel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrel::test {
namespace {

// Runs byte streams through PacedOutput against a simulated clock, and argument lists through
// ParseToolOptions. Drain alternates Wait and Next and moves its own clock forward by each wait,
// so no test sleeps; it ends when nothing is pending, Wait is negative or Next gives an empty
// piece. The pieces then go to Join, to compare them with the input, and to ExpectOneMessageEach,
// which checks where they were cut. The option tests use none of these helpers: they look at the
// filled ToolOptions or at the error text.
std::vector<std::vector<uint8_t>> Drain(PacedOutput& p, std::vector<int64_t>* times = nullptr) {
    std::vector<std::vector<uint8_t>> pieces;
    int64_t now = 0;
    while (p.Pending() > 0) {
        const int64_t wait = p.Wait(now);
        if (wait < 0)
            break;
        now += wait;
        std::vector<uint8_t> piece = p.Next(now);
        if (piece.empty())
            break; // incomplete message at the end
        if (times)
            times->push_back(now);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<uint8_t> all;
    for (const auto& p : pieces)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// No piece holds bytes of two messages: a status byte only at its start,
// or the closing F7 at its end.
void ExpectOneMessageEach(const std::vector<std::vector<uint8_t>>& pieces) {
    // The inner loop starts at the second byte, so a status byte that opens a piece passes, and so
    // does an F7 sent as a piece of its own.
    for (const auto& p : pieces)
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i] & 0x80) {
                EXPECT_EQ(p[i], 0xF7);
                EXPECT_EQ(i, p.size() - 1);
            }
}

TEST(PacedOutput, AWholeHalfGoesToJackInFragmentsOfAtMost1024) {
    MirageModel model;
    auto& ws = model.State().halves[0].wavesamples[0];
    // The last page makes the dump as long as it gets here: 4 header bytes, 2 for the page count,
    // 2 for each of 65535 samples, a checksum and F7 give 131078.
    ws[WsValue::EndPage] = 255;
    const std::vector<uint8_t> dump = model.WaveTableReply();
    ASSERT_EQ(dump.size(), 131078u);
    PacedOutput p(PacedOutput::Port::Jack, PacedOutput::kJackRate);
    p.Append(dump.data(), dump.size());
    std::vector<int64_t> times;
    const auto pieces = Drain(p, &times);
    EXPECT_EQ(Join(pieces), dump);
    for (const auto& piece : pieces)
        EXPECT_LE(piece.size(), 1024u);
    // Rounded up: 128 full fragments hold 131072 bytes and a 129th holds the last 6. An equal
    // count means no fragment before the last was cut short.
    EXPECT_EQ(pieces.size(), (dump.size() + 1023) / 1024);
    ExpectOneMessageEach(pieces);
    // Paced: the last piece goes when the others have had their time at 1 MB/s.
    EXPECT_GE(times.back(), static_cast<int64_t>((dump.size() - pieces.back().size()) * 1000.0));
}

TEST(PacedOutput, AlsaEventsStayWithin256) {
    MirageModel model;
    std::vector<uint8_t> stream = model.ConfigurationReply();
    stream.insert(stream.begin() + 10, 0xFE); // active sensing early in the first message
    const std::vector<uint8_t> dump = model.ProgramDumpReply(1);
    stream.insert(stream.end(), dump.begin(), dump.end());
    PacedOutput p(PacedOutput::Port::Alsa, PacedOutput::kAlsaRate);
    p.Append(stream.data(), stream.size());
    const auto pieces = Drain(p);
    EXPECT_EQ(Join(pieces), stream);
    ExpectOneMessageEach(pieces);
    for (const auto& piece : pieces)
        EXPECT_LE(piece.size(), 256u);
    // Continuations are full events as well.
    EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [](const std::vector<uint8_t>& piece) {
        // A first byte below 0x80 is data, so such a piece continues an exclusive message begun
        // earlier. Reading it is valid because Drain never stores an empty piece.
        return piece[0] < 0x80 && piece.size() == 256;
    }));
    // Has to stop the test when it fails, since the next check indexes the second piece.
    ASSERT_GE(pieces.size(), 4u);
    EXPECT_EQ(pieces[1], std::vector<uint8_t>{0xFE}); // realtime alone
}

TEST(PacedOutput, ShortMessagesGoWholeAndCutAnExclusiveMessage) {
    const std::vector<uint8_t> stream = {0xF0, 0x0F, 0x01, 0x02, 0x90, 0x3C, 0x40,
                                         0x01, 0x02, 0xF7, 0xC0, 0x05, 0xB0};
    PacedOutput p(PacedOutput::Port::Jack, PacedOutput::kJackRate);
    p.Append(stream.data(), stream.size());
    const auto pieces = Drain(p);
    // The note's status byte ends the first piece after four bytes. What follows the note is not
    // joined to it: the data bytes 01 02 form one piece and F7 another. C0 needs a single data
    // byte, so it goes out with 05.
    const std::vector<std::vector<uint8_t>> expected = {
        {0xF0, 0x0F, 0x01, 0x02}, {0x90, 0x3C, 0x40}, {0x01, 0x02}, {0xF7}, {0xC0, 0x05}};
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(p.Pending(), 1u); // B0 waits for its data bytes
}

TEST(PacedOutput, WaitsForThePreviousPiecesTime) {
    // At 3125 bytes a second each byte takes 320,000 ns, so one 102-byte message occupies the port
    // for 32,640,000 ns.
    PacedOutput p(PacedOutput::Port::Jack, 3125);
    std::vector<uint8_t> m(102, 0x01); // F0, 100 data bytes, F7
    m.front() = 0xF0;
    m.back() = 0xF7;
    p.Append(m.data(), m.size());
    p.Append(m.data(), m.size());
    EXPECT_EQ(p.Next(0).size(), 102u);
    // Asking too early yields an empty piece and must not use up the second message, which is
    // still returned whole once its time comes.
    EXPECT_TRUE(p.Next(1'000'000).empty());
    EXPECT_EQ(p.Wait(1'000'000), 102 * 320'000 - 1'000'000);
    EXPECT_EQ(p.Next(102 * 320'000).size(), 102u);
    // With nothing left to send the answer is -1, whatever the time; Drain relies on a negative
    // wait to stop.
    EXPECT_EQ(p.Wait(0), -1);
}

TEST(KestrelMirageOptions, ParsesEveryOption) {
    ToolOptions o;
    std::string error;
    // Mixes both spellings of a value, after an equals sign and as the next argument.
    ASSERT_TRUE(ParseToolOptions({"--alsa", "--name", "mm", "--wire=2.5", "--drop-key", "3",
                                  "--cut-reply=40", "--never-finish", "--stray-after", "7",
                                  "--stray", "note", "--silent", "--no-reports", "--keys",
                                  "documented", "-v"},
                                 o, error))
        << error;
    EXPECT_EQ(o.api, ToolOptions::Api::Alsa);
    EXPECT_EQ(o.name, "mm");
    EXPECT_DOUBLE_EQ(o.model.wireFactor, 2.5);
    EXPECT_EQ(o.model.dropEveryNthKey, 3u);
    EXPECT_EQ(o.model.cutReplyAfter, size_t{40});
    EXPECT_TRUE(o.model.neverFinishReply);
    EXPECT_EQ(o.model.strayAfter, size_t{7});
    EXPECT_EQ(o.model.strayBytes, (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    EXPECT_TRUE(o.model.answerNothing);
    EXPECT_FALSE(o.model.reports);
    EXPECT_EQ(o.model.keys, MirageModel::KeyTable::Documented);
    EXPECT_TRUE(o.verbose);

    ToolOptions d;
    // Without a value --wire means factor 1.0, and the argument after it is still read as an
    // option. Stray bytes are hex in either case, separated by commas.
    ASSERT_TRUE(ParseToolOptions({"--wire", "--stray", "F8,fe"}, d, error)) << error;
    EXPECT_EQ(d.api, ToolOptions::Api::Any);
    EXPECT_EQ(d.name, "kestrel-mirage");
    EXPECT_DOUBLE_EQ(d.model.wireFactor, 1.0);
    EXPECT_EQ(d.model.strayBytes, (std::vector<uint8_t>{0xF8, 0xFE}));
    EXPECT_FALSE(d.model.cutReplyAfter.has_value());
    // As a sampler with its advanced operating system, with the bank keys.
    EXPECT_TRUE(d.model.reports);
    EXPECT_EQ(d.model.keys, MirageModel::KeyTable::BankKeys);
    ASSERT_TRUE(ParseToolOptions({"--keys=bank"}, d, error)) << error;
    EXPECT_EQ(d.model.keys, MirageModel::KeyTable::BankKeys);
}

TEST(KestrelMirageOptions, RefusesWhatItDoesNotUnderstand) {
    // Covers numbers out of range or not plain integers, missing or empty values, hex of odd
    // length, values given to options that take none, and unknown words.
    const std::vector<std::vector<std::string>> bad = {
        {"--wire=0"},         {"--wire=-1"},         {"--wire=fast"},    {"--drop-key", "0"},
        {"--drop-key"},       {"--cut-reply", "-3"}, {"--stray", "xyz"}, {"--stray", "123"},
        {"--name", ""},       {"--jack=1"},          {"--bogus"},        {"extra"},
        {"--stray-after", "1e3"}, {"--keys", "public"},  {"--keys"},        {"--no-reports=1"},
    };
    for (const auto& args : bad) {
        ToolOptions o;
        std::string error;
        EXPECT_FALSE(ParseToolOptions(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(KestrelMirageOptions, AnImageAndItsSound) {
    ToolOptions o;
    std::string error;
    ASSERT_TRUE(ParseToolOptions({"--image", "disk.img", "--sound=3"}, o, error)) << error;
    EXPECT_EQ(o.image, "disk.img");
    EXPECT_EQ(o.sound, 3);
    ToolOptions first;
    ASSERT_TRUE(ParseToolOptions({"--image=disk.img"}, first, error)) << error;
    // An image without --sound selects sound 1, whereas 0 is kept for no image at all.
    EXPECT_EQ(first.sound, 1);
    ToolOptions none;
    ASSERT_TRUE(ParseToolOptions({}, none, error)) << error;
    EXPECT_TRUE(none.image.empty());
    EXPECT_EQ(none.sound, 0);

    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--sound", "2"}, "--sound needs --image FILE"},
        {{"--image", "d.img", "--sound", "0"}, "--sound needs a sound number, 1 to 3"},
        {{"--image", "d.img", "--sound", "4"}, "--sound needs a sound number, 1 to 3"},
        {{"--image", "d.img", "--sound"}, "--sound needs a value"},
        {{"--image"}, "--image needs a value"},
        {{"--image="}, "--image needs a file name"},
    };
    // The error string is shared by all rounds, so a failed parse has to replace the earlier text
    // rather than add to it.
    for (const auto& [args, text] : bad) {
        ToolOptions b;
        EXPECT_FALSE(ParseToolOptions(args, b, error)) << args[0];
        EXPECT_EQ(error, text) << args[0];
    }
}

} // namespace
} // namespace kestrel::test
