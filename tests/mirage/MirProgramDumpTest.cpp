/*
 * Feeds made-up dump replies to MirProgramDump and compares what its getters return with the field
 * lists in MirageTestData.h. Most tests build a vector of 625 values, frame it with DumpReply and
 * decode it with Load. They then check single fields through ExpectOnlyValue, or flatten dumps
 * with Snapshot to compare them whole. The tests of block numbers, setters and the text form work
 * on objects directly, without a reply. Each test makes its own dumps, so their order does not
 * matter.
 */
#include "mirage/MirProgramDump.h"

#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mirage_test;

Bytes DumpReply(const std::vector<uint8_t>& values) { return Reply(0x05, values); }

// A refused reply is recorded as a failure but does not end the test, so the field checks after it
// still run.
void Load(MirProgramDump& d, const Bytes& reply) {
    EXPECT_NE(d.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size())), 0);
}

// Block-relative index of reply value r inside block n (1-based), or -1.
int Relative(int r, int start, int size, int n) {
    // Wavesample block 3 starts at 1 + 24 * 2 = 49, so value 51 gives 2 for n = 3 and -1 for the
    // other blocks.
    const int first = start + size * (n - 1);
    return r >= first && r < first + size ? r - first : -1;
}

// Checks every field of every block (and the header) against a reply that
// holds v at value r and 0 elsewhere.
void ExpectOnlyValue(const MirProgramDump& d, int r, uint8_t v) {
    EXPECT_EQ(d.GetHeader(), r == 0 ? v : 0) << "header after value " << r;
    for (int n = 1; n <= 8; ++n) {
        // Outside block n this is -1, which is in no field's index list, so Expected then asks for
        // 0.
        const int rel = Relative(r, kWavesampleBlockStart, kWavesampleBlockSize, n);
        for (const auto& f : WavesampleFields())
            EXPECT_EQ(f.get(d.GetWaveSample(n)), f.Expected(rel, v))
                << "wavesample " << n << " " << f.name << " after value " << r;
    }
    for (int n = 1; n <= 4; ++n) {
        const int rel = Relative(r, kProgramBlockStart, kProgramBlockSize, n);
        for (const auto& f : ProgramFields())
            EXPECT_EQ(f.get(d.GetProgram(n)), f.Expected(rel, v))
                << "program " << n << " " << f.name << " after value " << r;
    }
}

TEST(MirProgramDump, NewDumpHoldsZero) {
    const MirProgramDump d;
    // Index -1 matches neither the header nor a block, so zero is expected everywhere.
    ExpectOnlyValue(d, -1, 0);
    EXPECT_STREQ(d.GetRuntimeClassName(), "SysExReturn");
}

// Each of the 625 values in turn: it lands in exactly the field the layout
// gives it, and values 193-480, value 9 of each program block and the unused
// tails of the blocks reach nothing. 0x80 also shows flags becoming 1.
TEST(MirProgramDump, EveryValueReachesOnlyItsOwnField) {
    for (int r = 0; r < kDumpValues; ++r) {
        std::vector<uint8_t> values(kDumpValues, 0);
        // Sent as the nybbles 00 08, so it is lost if the high nybble is dropped. As the high byte
        // of a word it must read 0x8000.
        values[r] = 0x80;
        MirProgramDump d;
        Load(d, DumpReply(values));
        ExpectOnlyValue(d, r, 0x80);
        // Ends the loop at the first bad value; one layout mistake could otherwise repeat its
        // messages for hundreds of values.
        if (testing::Test::HasFailure())
            FAIL() << "stopped at value " << r;
    }
}

TEST(MirProgramDump, SixteenBitFieldsAreLowByteFirst) {
    std::vector<uint8_t> values(kDumpValues, 0);
    const int ws3 = kWavesampleBlockStart + 2 * kWavesampleBlockSize;
    // Four words, then the loop switch. 34 12 must read 0x1234 = 4660 and CD AB must read 0xABCD =
    // 43981, the decimal numbers in the text form below; the final 0x80 must become 1.
    const uint8_t block[] = {0x00, 0x10, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0x10, 0x80};
    std::copy(std::begin(block), std::end(block), values.begin() + ws3);
    MirProgramDump d;
    Load(d, DumpReply(values));
    const MirWaveSampleCtrlBlock& w = d.GetWaveSample(3);
    EXPECT_EQ(w.GetSampleStart(), 0x1000);
    EXPECT_EQ(w.GetSampleEnd(), 0x1234);
    EXPECT_EQ(w.GetLoopStartAddress(), 0xABCD);
    EXPECT_EQ(w.GetLoopEndAddress(), 0x1000);
    EXPECT_EQ(w.GetLoopSwitch(), 1u);
    EXPECT_EQ(w.ToString(), "MirWaveSampleCtrlBlock:: DATA sample (4096,4660) loop (43981,4096)\n");
}

// A reply with a distinct value per index, for comparing dumps as a whole.
std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> values(kDumpValues);
    // The factor is odd, so any 256 consecutive indices get different bytes. Value 0 is 11, value
    // 1 is 48, and value 7 wraps from 270 to 14.
    for (int i = 0; i < kDumpValues; ++i)
        values[i] = static_cast<uint8_t>(i * 37 + 11);
    return values;
}

// The order is fixed: header, wavesample blocks, program blocks. Equal positions in two snapshots
// are therefore the same field, and reply values without a field do not appear.
std::vector<uint32_t> Snapshot(const MirProgramDump& d) {
    std::vector<uint32_t> s = {d.GetHeader()};
    for (int n = 1; n <= 8; ++n)
        for (const auto& f : WavesampleFields())
            s.push_back(f.get(d.GetWaveSample(n)));
    for (int n = 1; n <= 4; ++n)
        for (const auto& f : ProgramFields())
            s.push_back(f.get(d.GetProgram(n)));
    return s;
}

TEST(MirProgramDump, UndecodedValuesChangeNothing) {
    const std::vector<uint8_t> base = Pattern();
    std::vector<uint8_t> changed = base;
    // The gap between the block areas: the wavesample blocks end at 1 + 8 * 24 - 1 = 192 and the
    // program blocks start at 481. Inverting changes every byte, whatever it held.
    for (int r = 193; r <= 480; ++r)
        changed[r] = static_cast<uint8_t>(~changed[r]);
    for (int n = 1; n <= 4; ++n)
        changed[kProgramBlockStart + kProgramBlockSize * (n - 1) + 9] ^= 0x5A;
    MirProgramDump a, b;
    Load(a, DumpReply(base));
    Load(b, DumpReply(changed));
    EXPECT_EQ(Snapshot(a), Snapshot(b));
    // Without this the comparison above would also pass if nothing were decoded at all.
    EXPECT_NE(Snapshot(a), Snapshot(MirProgramDump()));
}

TEST(MirProgramDump, ShortReplyClearsWhatItDoesNotReach) {
    const Bytes full = DumpReply(Pattern());
    ASSERT_EQ(full.size(), 1255u);
    MirProgramDump complete;
    Load(complete, full);
    for (size_t length : {size_t{0}, size_t{1}, size_t{5}, size_t{60}, size_t{400}, size_t{605},
                          size_t{1254}}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        Bytes cut(full.begin(), full.begin() + length);
        // Up to length 4 only header bytes are left, and they stay as they are.
        if (length > 4)
            cut.back() = 0xF7;
        std::vector<uint8_t> values(kDumpValues, 0);
        // Value i needs bytes 4 + 2i and 5 + 2i. At length 605 the last pair is bytes 602 and 603,
        // giving 300 values. At the even length 60 the F7 itself is byte 59, the high half of
        // value 27, and it is expected to be decoded as such.
        for (size_t i = 0; i < kDumpValues && 5 + 2 * i < length; ++i)
            values[i] = kestrel::NybbleValue(cut[4 + 2 * i], cut[5 + 2 * i]);
        MirProgramDump expected, d;
        Load(expected, DumpReply(values));
        Load(d, full); // earlier contents must not survive
        d.FromSysEx(cut.empty() ? nullptr : cut.data(), static_cast<uint32_t>(cut.size()));
        EXPECT_EQ(Snapshot(d), Snapshot(expected));
    }
}

TEST(MirProgramDump, OutOfRangeBlockNumbersGiveTheFirstBlock) {
    MirProgramDump d;
    const MirProgramDump& cd = d;
    for (int n : {-1, 0, 9, 100}) {
        // Compares addresses, because the blocks of a new dump all hold the same values and
        // comparing contents would prove nothing.
        EXPECT_EQ(&d.GetWaveSample(n), &d.GetWaveSample(1)) << n;
        EXPECT_EQ(&cd.GetWaveSample(n), &d.GetWaveSample(1)) << n;
    }
    for (int n : {-1, 0, 5, 100}) {
        EXPECT_EQ(&d.GetProgram(n), &d.GetProgram(1)) << n;
        EXPECT_EQ(&cd.GetProgram(n), &d.GetProgram(1)) << n;
    }
    // The valid numbers are eight and four different blocks.
    for (int a = 1; a <= 8; ++a)
        for (int b = a + 1; b <= 8; ++b)
            EXPECT_NE(&d.GetWaveSample(a), &d.GetWaveSample(b));
    for (int a = 1; a <= 4; ++a)
        for (int b = a + 1; b <= 4; ++b)
            EXPECT_NE(&d.GetProgram(a), &d.GetProgram(b));
    // A reference into the dump: setting through it changes the dump.
    d.GetProgram(3).SetDetune(42);
    // Program 1 is what a bad number falls back to, so its zero shows that 3 reached a block of
    // its own.
    EXPECT_EQ(cd.GetProgram(3).GetDetune(), 42);
    EXPECT_EQ(cd.GetProgram(1).GetDetune(), 0);
}

template <class Block>
void ExpectSettersIndependent(const std::vector<Field<Block>>& fields) {
    for (const auto& target : fields) {
        Block b;
        // Wider than a byte on purpose: a one-byte field must keep 0xF3, a two-byte field all of
        // 0x1F3. The edit range plays no part.
        target.set(b, 0x1F3);
        for (const auto& f : fields) {
            // The target is recognised by its address, so both loops must take the fields by
            // reference; a copy would never match.
            const uint32_t expected = &f == &target ? f.Stored(0x1F3) : 0u;
            EXPECT_EQ(f.get(b), expected) << "set " << target.name << ", read " << f.name;
        }
    }
}

TEST(MirProgramDump, SettersStoreTheirOwnFieldUnclamped) {
    ExpectSettersIndependent(WavesampleFields());
    ExpectSettersIndependent(ProgramFields());
}

TEST(MirWaveSampleCtrlBlock, TextForm) {
    MirWaveSampleCtrlBlock w;
    EXPECT_EQ(w.ToString(), "MirWaveSampleCtrlBlock:: DATA sample (0,0) loop (0,0)\n");
    w.SetSampleStart(1);
    // The largest 16-bit address, which would print as -1 if it were treated as signed.
    w.SetSampleEnd(65535);
    w.SetLoopStartAddress(300);
    w.SetLoopEndAddress(4000);
    EXPECT_EQ(w.ToString(), "MirWaveSampleCtrlBlock:: DATA sample (1,65535) loop (300,4000)\n");
}

} // namespace
