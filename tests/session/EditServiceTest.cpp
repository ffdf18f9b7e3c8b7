// Edits as commands: executed against the block they name, whatever the
// sampler or a form shows; the data's change notice names block and
// parameter; the keys go out in order through the link's queue; the reversed
// command undoes the edit; a parameter that cannot be edited is refused.

#include "SessionTestSupport.h"

#include "emulator/VirtualMirageDevice.h"
#include "mirage/KeySequences.h"
#include "mirage/ParameterTable.h"

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the session against an in-process virtual Mirage and records what that sampler receives.
// Tests hold m_read against the keys a command should produce, and the listener's notices against
// the block it names.
class Edits : public SessionOnDevice {
protected:
    Edits() : SessionOnDevice(std::make_shared<VirtualMirageDevice>()) {}
    // The cast holds because the constructor above always passes a VirtualMirageDevice.
    MirageModel& Mirage() { return static_cast<VirtualMirageDevice&>(*m_device).Model(); }
    void SetUp() override {
        SessionOnDevice::SetUp();
        // Set after the base SetUp, so nothing received during that call is recorded. Directions
        // are the sampler's own: Received means sent by the session.
        Mirage().SetMessageObserver([this](MirageModel::Direction d, const uint8_t* b, size_t n) {
            if (d == MirageModel::Direction::Received)
                m_read.emplace_back(b, b + n);
        });
    }
    void TearDown() override {
        // The observer captures this fixture, so it is removed before the base tears down and
        // before m_read is destroyed.
        Mirage().SetMessageObserver({});
        SessionOnDevice::TearDown();
    }
    // The key messages of a command, one by one as the sampler reads them.
    std::vector<Bytes> Keys(const ParameterInfo& p, const EditCommand& c) {
        std::vector<Bytes> keys;
        for (const SysExRequest& r : EditService::KeysFor(p, c)) {
            Bytes m;
            for (int i = 0; i < r.GetLength(); ++i) {
                m.push_back(r.GetBytes()[i]);
                // One request can hold several messages back to back, as step requests above five
                // keys do, while the sampler reports them singly. Cutting at F7 makes both lists
                // comparable.
                if (m.back() == 0xF7) {
                    keys.push_back(m);
                    m.clear();
                }
            }
        }
        return keys;
    }
    std::vector<Bytes> m_read;
};

TEST_F(Edits, ACommandLandsInTheBlockItNamesOnly) {
    // Detune (33) of the upper half's program 3, Coarse Tune (67) of its
    // wavesample 6, Master Tune (21) of the configuration. The first selects
    // the upper half and wavesample 6 on the sampler, which the second
    // needs no more.
    const struct {
        int parameter;
        uint32_t from, to;
    } edits[] = {{33, 10, 14}, {67, 2, 1}, {21, 40, 52}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.parameter);
        const ParameterInfo& p = *FindParameter(e.parameter);
        EditCommand c;
        c.parameter = e.parameter;
        c.half = 1;
        c.program = 3;
        c.wavesample = 6;
        c.oldValue = e.from;
        c.newValue = e.to;
        m_listener.notices.clear();
        m_read.clear();
        EXPECT_FALSE(m_session.Edits().Execute(c));
        PumpFor(5);
        std::vector<Bytes> expected = Keys(p, c);
        if (e.parameter == 33) {
            const SysExRequest select = WaveTableSelectSequence(true, 6);
            expected.insert(expected.begin(),
                            Bytes(select.GetBytes(), select.GetBytes() + select.GetLength()));
        }
        EXPECT_EQ(m_read, expected);
        ASSERT_EQ(m_listener.notices.size(), 1u);
        const ChangeNotice& n = m_listener.notices.front();
        EXPECT_EQ(n.parameter, e.parameter);
        switch (p.scope) {
        case ParamScope::Program:
            EXPECT_EQ(n.what, ChangeNotice::What::Program);
            EXPECT_EQ(n.half, 1);
            EXPECT_EQ(n.program, 3);
            EXPECT_EQ(ReadField(p, m_data.GetProgramBank(1).GetProgram(3)), e.to);
            for (int half = 0; half < 2; ++half)
                for (int k = 1; k <= 4; ++k) {
                    if (half != 1 || k != 3) {
                        EXPECT_EQ(ReadField(p, m_data.GetProgramBank(half).GetProgram(k)), 0u);
                    }
                }
            break;
        case ParamScope::Wavesample:
            EXPECT_EQ(n.what, ChangeNotice::What::Wavesample);
            EXPECT_EQ(n.half, 1);
            EXPECT_EQ(n.wavesample, 6);
            EXPECT_EQ(ReadField(p, m_data.GetProgramBank(1).GetWaveSample(6)), e.to);
            for (int half = 0; half < 2; ++half)
                for (int k = 1; k <= 8; ++k) {
                    if (half != 1 || k != 6) {
                        EXPECT_EQ(ReadField(p, m_data.GetProgramBank(half).GetWaveSample(k)), 0u);
                    }
                }
            break;
        case ParamScope::Configuration:
            EXPECT_EQ(n.what, ChangeNotice::What::Configuration);
            EXPECT_EQ(ReadField(p, m_data.GetConfigParams()), e.to);
            break;
        }
    }
}

TEST_F(Edits, KeysOfNumbersSwitchesAndChoices) {
    // Builds the keys without executing anything, so neither the data nor the sampler changes in
    // this test.
    auto keys = [this](int parameter, uint32_t from, uint32_t to) {
        EditCommand c;
        c.parameter = parameter;
        c.oldValue = from;
        c.newValue = to;
        return Keys(*FindParameter(parameter), c);
    };
    auto bytes = [](const std::vector<SysExRequest>& requests) {
        std::vector<Bytes> all;
        for (const SysExRequest& r : requests) {
            Bytes m;
            for (int i = 0; i < r.GetLength(); ++i) {
                m.push_back(r.GetBytes()[i]);
                if (m.back() == 0xF7) {
                    all.push_back(m);
                    m.clear();
                }
            }
        }
        return all;
    };
    // The last two arguments are the digits of the parameter number, 2 and 1 for 21.
    EXPECT_EQ(keys(21, 40, 52), bytes(SendParameterChange(40, 52, 2, 1)));
    EXPECT_EQ(keys(82, 1, 16), bytes(SendParameterChange(1, 16, 8, 2)));
    // A number that does not change needs no keys, unlike the switch below that goes from 1 to 1.
    EXPECT_TRUE(keys(21, 7, 7).empty());
    // A switch or a two-way choice steps towards its new value, even when it
    // held it already (a click on the button already chosen).
    EXPECT_EQ(keys(81, 1, 0), bytes(SendSwitchChange(true, 8, 1)));
    // The first argument gives the direction: true steps towards 0, false towards 1.
    EXPECT_EQ(keys(75, 1, 1), bytes(SendSwitchChange(false, 7, 5)));
    EXPECT_EQ(keys(94, 1, 0), bytes(SendSwitchChange(true, 9, 4)));
}

TEST_F(Edits, TheReversedCommandUndoesTheEditOnTheSamplerToo) {
    MirageState& s = Mirage().State();
    const ParameterInfo& p = *FindParameter(36); // Cutoff Freq, program 1 of the lower half
    // A reference into the sampler's live state, so later reads show what the keys did. Programs
    // count from 0 here but from 1 in the session's data. The command names no block, and its
    // defaults lead to this same program.
    uint8_t& raw = s.halves[0].programs[0][static_cast<size_t>(p.valueIndex)];
    // The sampler starts at the command's old value; the session's data is not set to match.
    raw = 100;
    EditCommand c;
    c.parameter = 36;
    c.oldValue = 100;
    c.newValue = 120;
    ASSERT_FALSE(m_session.Edits().Execute(c));
    PumpFor(5);
    EXPECT_EQ(raw, 120);
    ASSERT_FALSE(m_session.Edits().Execute(c.Reversed()));
    PumpFor(5);
    EXPECT_EQ(raw, 100);
    // The data never held 100 before the edit, so this value was written by the reversed command.
    EXPECT_EQ(ReadField(p, m_data.GetProgramBank(0).GetProgram(1)), 100u);
}

TEST_F(Edits, AParameterThatCannotBeEditedIsRefused) {
    for (int parameter : {0, 26, 97, 100}) {
        SCOPED_TRACE(parameter);
        EditCommand c;
        c.parameter = parameter;
        c.newValue = 5;
        // Only the messages are cleared; the notices must stay empty through all four parameters.
        m_read.clear();
        const Error e = m_session.Edits().Execute(c);
        EXPECT_EQ(e.Code(), ErrorCode::UnknownParameter);
        EXPECT_EQ(e.Text(), "Parameter " + std::to_string(parameter) + " cannot be edited.");
        // Gives any key queued by mistake the time to reach the sampler before the check that none
        // did.
        PumpFor(5);
        EXPECT_TRUE(m_read.empty());
        EXPECT_TRUE(m_listener.notices.empty());
    }
    // The refused value 5 must not have reached this configuration field either.
    EXPECT_EQ(m_data.GetConfigParams().GetSoftwareVersion(), 0);
}

} // namespace
} // namespace kestrel::test
