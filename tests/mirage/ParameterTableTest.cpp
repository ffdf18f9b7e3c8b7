/*
 * Checks the front-panel parameter table against the field lists in MirageTestData.h and the model
 * classes' own getters and setters. ExpectedTable merges the three lists into one map keyed by
 * parameter number, and the first two tests compare that map with MirageParameters. CheckFields
 * then passes values through WriteField, ReadField and DecodeValue for each numbered field. The
 * remaining tests cover the form's controls, some entries with literal ranges, and lookup by
 * number.
 */
#include "mirage/ParameterTable.h"

#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace mirage_test;
using kestrel::FindParameter;
using kestrel::MirageParameters;
using kestrel::ParameterInfo;
using kestrel::ParamScope;

// What every entry must say, gathered from the field descriptions the
// decoder tests use; the ranges there come from the classes' accessors.
struct Expected {
    ParamScope scope;
    // Counted from the start of the block for program and wavesample fields, so Detune is 3 in
    // each program block; for the configuration it is the index in the reply, where Master Tune is
    // 1.
    int valueIndex;
    ParamKind kind;
    int minimum, maximum;
    const char* field;
};

template <class Block>
void Collect(std::map<int, Expected>& out, ParamScope scope, const std::vector<Field<Block>>& fields) {
    for (const auto& f : fields) {
        // The four address words and Value20 of a wavesample have number 0. Kept, they would
        // overwrite one another under key 0 and add a 71st entry.
        if (f.number == 0)
            continue; // no front-panel parameter
        out[f.number] = {scope, f.indices[0], f.kind, f.minimum, f.maximum, f.name};
    }
}

std::map<int, Expected> ExpectedTable() {
    std::map<int, Expected> m;
    Collect(m, ParamScope::Configuration, ConfigFields());
    Collect(m, ParamScope::Program, ProgramFields());
    Collect(m, ParamScope::Wavesample, WavesampleFields());
    return m;
}

TEST(ParameterTable, ListsEveryParameterOnceInNumberOrder) {
    const auto& table = MirageParameters();
    const auto expected = ExpectedTable();
    // 27 configuration, 31 program and 12 wavesample parameters. Collect overwrites on a repeated
    // number, so a duplicate in the field lists would show here as a smaller count.
    ASSERT_EQ(expected.size(), 70u);
    ASSERT_EQ(table.size(), expected.size());
    // Strictly rising numbers rule out duplicates. With the equal sizes above and the presence
    // check below, the table must hold exactly the expected numbers.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].number, table[i].number);
    std::set<int> numbers;
    for (const ParameterInfo& p : table)
        numbers.insert(p.number);
    for (const auto& [number, e] : expected)
        EXPECT_EQ(numbers.count(number), 1u) << number << " (" << e.field << ") is missing";
}

TEST(ParameterTable, EntriesAgreeWithTheModel) {
    const auto expected = ExpectedTable();
    for (const ParameterInfo& p : MirageParameters()) {
        auto it = expected.find(p.number);
        // Has to end the test on failure, because the iterator is dereferenced next.
        ASSERT_NE(it, expected.end()) << p.number;
        const Expected& e = it->second;
        SCOPED_TRACE(testing::Message() << p.number << " " << p.name << " (" << e.field << ")");
        EXPECT_EQ(p.scope, e.scope);
        EXPECT_EQ(p.valueIndex, e.valueIndex);
        EXPECT_EQ(p.kind, e.kind);
        EXPECT_EQ(p.minimum, e.minimum);
        EXPECT_EQ(p.maximum, e.maximum);
        ASSERT_NE(p.name, nullptr);
        EXPECT_GT(std::string(p.name).size(), 0u);
    }
}

// Each entry's model field is the field the test data names: what the
// table writes, the class's own getter reads, and the other way round; and
// the coding of the reply's value is the one the decoders apply.
template <class Block>
void CheckFields(const std::vector<Field<Block>>& fields) {
    for (const auto& f : fields) {
        if (f.number == 0)
            continue;
        const ParameterInfo* p = FindParameter(f.number);
        ASSERT_NE(p, nullptr) << f.name;
        SCOPED_TRACE(testing::Message() << f.number << " " << f.name);
        // Byte maps to Raw. Word would too, but word fields have no number and were skipped above.
        const kestrel::ValueCoding coding = f.decode == Decode::Flag      ? kestrel::ValueCoding::Flag
                                            : f.decode == Decode::Channel ? kestrel::ValueCoding::PlusOne
                                                                          : kestrel::ValueCoding::Raw;
        EXPECT_EQ(p->coding, coding);
        // Stored only trims to the field's width, so a flag field given 7 must read back 7:
        // writing and reading a field do not apply the reply's coding.
        for (uint32_t v : {0u, 1u, 7u, 0x5Au, 0xFFu}) {
            Block block;
            kestrel::WriteField(*p, block, v);
            EXPECT_EQ(f.get(block), f.Stored(v)) << v;
            // A second new block, so that ReadField is tested on what the class's setter stored
            // and not on what WriteField left behind.
            Block other;
            f.set(other, v);
            EXPECT_EQ(kestrel::ReadField(*p, other), f.Stored(v)) << v;
        }
        // Raw 15 tells the codings apart: a flag gives 1, a channel 16, and a plain value stays
        // 15.
        for (uint8_t raw : {0, 1, 15, 200}) {
            // Large enough for any index in the lists, the highest being 31 in the program block.
            uint8_t values[64] = {};
            values[f.indices[0]] = raw;
            EXPECT_EQ(kestrel::DecodeValue(*p, raw), f.Decoded(values)) << int(raw);
        }
    }
}

TEST(ParameterTable, FieldsAndCodingAreTheModelsOwn) {
    CheckFields(ConfigFields());
    CheckFields(ProgramFields());
    CheckFields(WavesampleFields());
}

// Every parameter has its control on the form; the two bytes of an address
// share one and name each other; a two-way choice has a button per value.
TEST(ParameterTable, ControlsOfTheForm) {
    // Filled across the whole table, so a control claimed by two parameters is noticed however far
    // apart they are.
    std::map<int, int> owners; // control -> parameter
    for (const ParameterInfo& p : MirageParameters()) {
        SCOPED_TRACE(p.number);
        EXPECT_GT(p.control, 0);
        EXPECT_EQ(p.zeroControl != 0, p.kind == ParamKind::TwoWay);
        if (p.addressByte != kestrel::AddressByte::None) {
            const ParameterInfo* partner = FindParameter(p.partner);
            ASSERT_NE(partner, nullptr);
            EXPECT_EQ(partner->partner, p.number);
            EXPECT_EQ(partner->control, p.control);
            EXPECT_NE(partner->addressByte, p.addressByte);
            EXPECT_NE(partner->addressByte, kestrel::AddressByte::None);
            // The high byte has the lower number: 85 high, 86 low.
            EXPECT_EQ(p.addressByte == kestrel::AddressByte::High, p.number < p.partner);
            // A shared control can lead to only one entry, and that is the low byte: for 85 and 86
            // it must be 86, whichever of the two the loop is at. The high byte is then reached
            // through partner.
            EXPECT_EQ(kestrel::FindParameterByControl(p.control)->addressByte,
                      kestrel::AddressByte::Low);
            // Address pairs share their control by design and would fail the single-owner check
            // below.
            continue;
        }
        EXPECT_EQ(p.partner, 0);
        for (int control : {p.control, p.zeroControl}) {
            // Zero stands for no second button, which is the case for all but two-way parameters.
            if (control == 0)
                continue;
            EXPECT_EQ(owners.count(control), 0u) << control << " shows two parameters";
            owners[control] = p.number;
            EXPECT_EQ(kestrel::FindParameterByControl(control), &p);
        }
    }
    // Zero is also what zeroControl holds when unused, so a lookup that compared it blindly would
    // return some unrelated parameter.
    EXPECT_EQ(kestrel::FindParameterByControl(0), nullptr);
    EXPECT_EQ(kestrel::FindParameterByControl(1040), nullptr); // Get Mirage Configuration
}

TEST(ParameterTable, FixedEntries) {
    // The ranges here are literals. EntriesAgreeWithTheModel takes its number ranges from the
    // class accessors and would not notice if an accessor and the table were wrong together.
    const ParameterInfo* mt = FindParameter(21);
    ASSERT_NE(mt, nullptr);
    EXPECT_STREQ(mt->name, "Master Tune");
    EXPECT_EQ(mt->minimum, 0);
    EXPECT_EQ(mt->maximum, 99);
    // Shown as 1 to 16, while the reply holds one less: raw 15 is channel 16.
    const ParameterInfo* ch = FindParameter(82);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->minimum, 1);
    EXPECT_EQ(ch->maximum, 16);
    for (int address = 85; address <= 90; ++address) {
        const ParameterInfo* a = FindParameter(address);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, ParamKind::Number);
        EXPECT_EQ(a->minimum, 0);
        EXPECT_EQ(a->maximum, 255);
    }
    EXPECT_EQ(FindParameter(97)->kind, ParamKind::ShownOnly);
    EXPECT_EQ(FindParameter(75)->kind, ParamKind::TwoWay);
    EXPECT_EQ(FindParameter(94)->kind, ParamKind::TwoWay);
}

TEST(ParameterTable, FindParameter) {
    for (const ParameterInfo& p : MirageParameters())
        EXPECT_EQ(FindParameter(p.number), &p);
    // Includes 20 and 98, just outside the table's range of 21 to 97, and every unused number
    // within it, so a lookup that settled for the nearest entry would fail.
    for (int unknown : {-1, 0, 1, 20, 26, 30, 39, 66, 78, 79, 80, 98, 99, 1000})
        EXPECT_EQ(FindParameter(unknown), nullptr) << unknown;
}

} // namespace
