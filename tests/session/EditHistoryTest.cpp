// Undo and redo of edits: an undo writes into the block the edit was made
// in, also after another wavesample was selected on the sampler meanwhile
// (checked on the sampler's state), with and without read-back; the edits of
// one field that follow each other undo as one; a new edit drops what could
// be redone; Clear empties both.

#include "SessionTestSupport.h"

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "mirage/ParameterTable.h"
#include "session/EditHistory.h"

namespace kestrel::test {
namespace {

class History : public SessionOnDevice, public ::testing::WithParamInterface<bool> {
protected:
    History() : SessionOnDevice(std::make_shared<VirtualMirageDevice>()) {}
    MirageModel& Mirage() { return static_cast<VirtualMirageDevice&>(*m_device).Model(); }
    void SetUp() override {
        SessionOnDevice::SetUp();
        m_session.Edits().Queue().SetVerify(GetParam());
        m_session.Edits().Queue().SetReportTimeout(std::chrono::milliseconds(100));
        m_history.SetChanged([this] { ++m_changes; });
        m_session.Edits().Queue().SetObserver(&m_outcomes);
        ASSERT_TRUE(Run(MakeConfigurationFetch()));
    }
    void TearDown() override {
        m_session.Edits().Queue().SetObserver(nullptr);
        SessionOnDevice::TearDown();
    }
    uint8_t& Raw(int parameter, int half, int wavesample) {
        const ParameterInfo& p = *FindParameter(parameter);
        return Mirage().State().halves[static_cast<size_t>(half)].wavesamples[static_cast<size_t>(
            wavesample - 1)][static_cast<size_t>(p.valueIndex)];
    }
    // The user's edit: executed and recorded.
    EditCommand Edit(int parameter, int half, int wavesample, uint32_t to) {
        EditCommand c;
        c.parameter = parameter;
        c.half = half;
        c.wavesample = wavesample;
        c.oldValue = m_session.Edits().StoredValue(c);
        c.newValue = to;
        EXPECT_FALSE(m_session.Edits().Execute(c));
        m_history.Record({c});
        return c;
    }
    void Settle() {
        ASSERT_TRUE(PumpUntil([&] { return m_session.Edits().Queue().Idle(); }));
        PumpFor(10);
    }

    EditHistory m_history{m_session.Edits()};
    int m_changes = 0;
    struct Outcomes : EditObserver {
        void OnEditOutcome(const EditOutcome& o) override { all.push_back(o); }
        void OnEditStatus(const std::string&) override {}
        std::vector<EditOutcome> all;
    } m_outcomes;
};

TEST_P(History, AnUndoWritesIntoTheBlockOfTheEditWhateverIsSelectedSince) {
    const uint8_t upper3 = Raw(68, 1, 3); // Fine Tune
    const uint8_t lower5 = Raw(68, 0, 5);
    const EditCommand c = Edit(68, 1, 3, upper3 + 7u);
    Settle();
    ASSERT_EQ(Raw(68, 1, 3), upper3 + 7);
    // The user selects lower wavesample 5 and fetches it: the sampler has
    // that one selected now.
    Selection lower;
    lower.upper = false;
    lower.wavesample = 5;
    ASSERT_TRUE(Run(MakeWaveTableFetch(lower)));
    ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(Mirage().Panel().half, LowerHalf);
    EXPECT_EQ(Mirage().Panel().wavesample, 4);

    m_outcomes.all.clear();
    ASSERT_TRUE(m_history.Undo());
    Settle();
    EXPECT_EQ(Raw(68, 1, 3), upper3);
    EXPECT_EQ(Raw(68, 0, 5), lower5);
    // The undo is an edit like any: read back where that is on.
    ASSERT_EQ(m_outcomes.all.size(), 1u);
    EXPECT_EQ(m_outcomes.all[0].state, GetParam() ? EditState::Confirmed : EditState::Sent);
    EXPECT_EQ(m_outcomes.all[0].command.half, 1);
    EXPECT_EQ(m_outcomes.all[0].command.wavesample, 3);
    EXPECT_EQ(m_session.Edits().StoredValue(c), upper3);
    EXPECT_FALSE(m_history.CanUndo());
    ASSERT_TRUE(m_history.CanRedo());

    ASSERT_TRUE(m_history.Redo());
    Settle();
    EXPECT_EQ(Raw(68, 1, 3), upper3 + 7);
    EXPECT_EQ(Raw(68, 0, 5), lower5);
    EXPECT_EQ(m_session.Edits().StoredValue(c), upper3 + 7u);
}

TEST_P(History, OneFieldsEditsUndoAsOneAndANewEditDropsTheRedo) {
    const uint8_t before = Raw(72, 0, 1); // Top Key
    // Typing "5" and then "52" over Top Key's value: two edits, one entry.
    Edit(72, 0, 1, 5);
    Edit(72, 0, 1, 52);
    EXPECT_EQ(m_history.UndoCount(), 1u);
    // Another field, and a switch clicked twice: three more.
    Edit(69, 0, 1, 10);
    Edit(65, 0, 1, 1);
    Edit(65, 0, 1, 0);
    EXPECT_EQ(m_history.UndoCount(), 4u);
    // A field left and entered again starts a new entry.
    m_history.Seal();
    Edit(69, 0, 1, 11);
    EXPECT_EQ(m_history.UndoCount(), 5u);
    Settle();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_history.Undo());
    EXPECT_FALSE(m_history.Undo());
    Settle();
    EXPECT_EQ(Raw(72, 0, 1), before);
    EXPECT_EQ(m_history.RedoCount(), 5u);
    Edit(72, 0, 1, 3);
    EXPECT_FALSE(m_history.CanRedo());
    const int changes = m_changes;
    m_history.Clear();
    EXPECT_FALSE(m_history.CanUndo());
    EXPECT_GT(m_changes, changes);
    Settle();
}

INSTANTIATE_TEST_SUITE_P(ReadBack, History, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Verified" : "Unverified"; });

} // namespace
} // namespace kestrel::test
