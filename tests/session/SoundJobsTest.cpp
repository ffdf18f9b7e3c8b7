// Whole sounds as jobs of a session against the virtual Mirage through the
// MIDI layer: a backup gives exactly what the sampler holds, a restore into
// a fresh sampler and a second backup give it back byte for byte, the
// progress accounts for every byte on the wire, and faults on the line end
// the jobs with a text that names the step, never with a wrong sound.

#include "SessionTestSupport.h"

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "mirage/KeySequences.h"
#include "session/SoundJobs.h"
#include "sounds/SoundFixture.h"

#include <numeric>

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

MirageState StateWith(const Sound& sound) {
    MirageState state = MirageState::Initial();
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
        const SoundHalf& half = sound.Half(h);
        state.halves[h == KeyboardHalf::Upper ? UpperHalf : LowerHalf].Load(
            half.ProgramData(), half.WaveMemory().data(), half.WaveMemory().size());
    }
    return state;
}

Bytes BytesOf(const SysExRequest& r) {
    return Bytes(r.GetBytes(), r.GetBytes() + r.GetLength());
}

SoundTimeouts Quick() {
    SoundTimeouts t;
    t.shortReply = std::chrono::milliseconds(1000);
    t.waveDump = std::chrono::milliseconds(1000);
    return t;
}

class SoundJobs : public SessionOnDevice {
protected:
    SoundJobs() : SessionOnDevice(std::make_shared<VirtualMirageDevice>()) {}

    MirageModel& Mirage() { return static_cast<VirtualMirageDevice&>(*m_device).Model(); }

    void Watch() {
        m_read.clear();
        m_sent.clear();
        Mirage().SetMessageObserver([this](MirageModel::Direction d, const uint8_t* b, size_t n) {
            (d == MirageModel::Direction::Received ? m_read : m_sent).emplace_back(b, b + n);
        });
    }
    void TearDown() override {
        Mirage().SetMessageObserver({});
        SessionOnDevice::TearDown();
    }

    // A backup to its end; the sound it delivered, if any.
    std::shared_ptr<SoundBackupJob> Backup(std::optional<BackupResult>& result,
                                           SoundTimeouts timeouts = {}) {
        result.reset();
        auto job = std::make_shared<SoundBackupJob>(
            [&result](const BackupResult& r, std::string& message) {
                result = r;
                message = "delivered";
                return Error();
            },
            timeouts);
        EXPECT_TRUE(Run(job, 20000));
        return job;
    }

    static uint64_t Sum(const std::vector<Bytes>& messages) {
        return std::accumulate(messages.begin(), messages.end(), uint64_t(0),
                               [](uint64_t n, const Bytes& m) { return n + m.size(); });
    }
    // What the sampler sent less its parameter value and program change
    // reports: those come on their own (a sampler without its advanced OS
    // sends none), so no job counts them.
    static std::vector<Bytes> Replies(const std::vector<Bytes>& messages) {
        std::vector<Bytes> replies;
        for (const Bytes& m : messages)
            if (!(m.size() > 3 && m[0] == 0xF0 && m[1] == 0x0F && m[2] == 0x01 &&
                  (m[3] == 0x0D || m[3] == 0x07)))
                replies.push_back(m);
        return replies;
    }

    std::vector<Bytes> m_read;
    std::vector<Bytes> m_sent;
};

TEST_F(SoundJobs, ABackupIsTheSamplersSoundAndARestoreGivesItBackByteForByte) {
    const Sound original = LoopedSound(1);
    Mirage().StartFrom(StateWith(original));
    Watch();
    std::optional<BackupResult> first;
    const auto job = Backup(first);
    ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->sound == AsBackedUp(original));
    EXPECT_EQ(first->configuration, Mirage().ConfigurationReply());
    ASSERT_EQ(first->notes.size(), 2u); // the fixture leaves the top pages of both halves unused
    EXPECT_NE(first->notes[0].find("Lower half: pages "), std::string::npos) << first->notes[0];
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"delivered"});

    // Every byte both ways is the job's, and the progress ends at its total.
    EXPECT_EQ(job->Bytes().Done(), job->Bytes().Total());
    // (The closing key message that returns the panel to parameter 21 is
    // not counted.)
    EXPECT_EQ(job->Bytes().Total(),
              Sum(m_read) + Sum(Replies(m_sent)) - BytesOf(ParameterReturnSequence()).size());
    EXPECT_GT(m_observer.progressReports, 0);
    EXPECT_LE(m_observer.lastDone, m_observer.lastTotal);
    EXPECT_EQ(m_observer.progressEnds, 1);

    // The steps as the status line shows them, and each dump's keys: the
    // selection twice, the loop off around it when it is on.
    const std::vector<WaveRange> plan = job->Plan();
    for (const WaveRange& r : plan)
        EXPECT_NE(std::find(m_observer.statuses.begin(), m_observer.statuses.end(), r.StepName()),
                  m_observer.statuses.end())
            << r.StepName();
    const Bytes request = {0xF0, 0x0F, 0x01, 0x04, 0xF7};
    size_t dumps = 0;
    for (size_t i = 0; i < m_read.size(); ++i) {
        if (m_read[i] != request)
            continue;
        const WaveRange& r = plan[dumps++];
        const Bytes s = BytesOf(WaveTableSelectSequence(r.half == KeyboardHalf::Upper, r.wavesample));
        const Bytes off = BytesOf(LoopOffSequence());
        const Bytes on = BytesOf(LoopOnSequence());
        ASSERT_GE(i, r.loop ? 3u : 2u);
        EXPECT_EQ(m_read[i - (r.loop ? 3 : 2)], s);
        EXPECT_EQ(m_read[i - (r.loop ? 2 : 1)], s);
        if (r.loop) {
            EXPECT_EQ(m_read[i - 1], off);
            ASSERT_LT(i + 1, m_read.size());
            EXPECT_EQ(m_read[i + 1], on);
        }
    }
    EXPECT_EQ(dumps, plan.size());
    // The sampler is as it was, and the data and the replies kept show it.
    EXPECT_EQ(Mirage().ProgramDumpReply(0), m_data.GetReplyLog().ProgramDump(KeyboardHalf::Lower));
    EXPECT_EQ(m_data.GetReplyLog().WaveDumpCount(), plan.size());

    // Into a fresh sampler, verified, then backed up again: the same bytes.
    Mirage().StartFrom(MirageState::Initial());
    RestoreArgs args;
    args.sound = first->sound;
    args.verify = true;
    args.what = "Sound 1 of test.img";
    ASSERT_TRUE(Run(std::make_shared<SoundRestoreJob>(args), 20000));
    ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
    ASSERT_EQ(m_observer.messages.size(), 1u);
    EXPECT_EQ(m_observer.messages[0],
              "Sound 1 of test.img is in the sampler: both halves, the program data read back and "
              "equal, the wave memory read back and equal.");
    std::optional<BackupResult> second;
    Backup(second);
    ASSERT_TRUE(second.has_value()) << m_observer.error.Text();
    EXPECT_TRUE(second->sound == first->sound);
}

TEST_F(SoundJobs, RestoringOneHalfLeavesTheOtherAndCountsEveryByte) {
    const Sound before = LoopedSound(2);
    Mirage().StartFrom(StateWith(before));
    const Sound image = LoopedSound(7);
    Watch();
    RestoreArgs args;
    args.sound = image;
    args.lower = false;
    auto job = std::make_shared<SoundRestoreJob>(args);
    ASSERT_TRUE(Run(job));
    ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.messages[0], "The sound is in the sampler: the upper half, the program "
                                      "data read back and equal.");
    EXPECT_EQ(job->Bytes().Done(), job->Bytes().Total());
    EXPECT_EQ(job->Bytes().Total(),
              Sum(m_read) + Sum(Replies(m_sent)) - BytesOf(ParameterReturnSequence()).size());
    // The upper half is the image's in the covered pages; the lower as it was.
    const MirageState& s = Mirage().State();
    EXPECT_EQ(s.halves[LowerHalf].memory, before.Lower().WaveMemory());
    for (const WaveRange& r : WaveRangesOf(image.Upper()))
        EXPECT_TRUE(std::equal(s.halves[UpperHalf].memory.begin() + static_cast<long>(r.pages.Offset()),
                               s.halves[UpperHalf].memory.begin() +
                                   static_cast<long>(r.pages.Offset() + r.Samples()),
                               image.Upper().WaveMemory().begin() + static_cast<long>(r.pages.Offset())));
    EXPECT_TRUE(m_data.GetProgramBank(1).GetWaveSample(2).GetTopKey() ==
                image.Upper().Decoded().GetWaveSample(2).GetTopKey());
}

// Faults on the line: each backup either fails with a text that names its
// step and delivers nothing, or delivers exactly the sampler's sound.
TEST_F(SoundJobs, FaultsFailTheBackupNamingTheStepAndNeverGiveAWrongSound) {
    const Sound original = LoopedSound(3);
    struct Case {
        const char* name;
        MirageModel::Options options;
        const char* failure; // empty: success or a named failure both acceptable
    };
    std::vector<Case> cases;
    {
        MirageModel::Options o;
        o.cutReplyAfter = 2000;
        cases.push_back({"cut reply", o, "The backup failed at Lower wavesample 1 of 8: the dump was cut short: 2,001 of"});
    }
    {
        MirageModel::Options o;
        o.answerNothing = true;
        cases.push_back({"no answer", o, "The backup failed at the configuration: the sampler did not answer within 1 second. Nothing was written."});
    }
    {
        MirageModel::Options o;
        o.neverFinishReply = true;
        cases.push_back({"never finished", o, "The backup failed at the configuration: the sampler did not answer within 1 second."});
    }
    {
        MirageModel::Options o;
        o.strayAfter = 3000; // inside every reply, at its end for the short ones
        o.strayBytes = {0x7E};
        cases.push_back({"stray byte", o, "The backup failed at the configuration: the reply is 62 bytes where a whole configuration reply is 61."});
    }
    int keyFailures = 0;
    for (unsigned n : {2u, 3u, 4u, 5u, 6u, 7u, 9u, 11u, 13u}) {
        MirageModel::Options o;
        o.dropEveryNthKey = n;
        cases.push_back({"dropped keys", o, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.options.dropEveryNthKey));
        Mirage().SetOptions(c.options);
        Mirage().StartFrom(StateWith(original));
        std::optional<BackupResult> result;
        Backup(result, Quick());
        if (result.has_value()) {
            EXPECT_TRUE(result->sound == AsBackedUp(original));
            EXPECT_EQ(std::string(c.failure), "");
        } else {
            EXPECT_NE(m_observer.error.Text().find("The backup failed at "), std::string::npos)
                << m_observer.error.Text();
            EXPECT_NE(m_observer.error.Text().find(" Nothing was written."), std::string::npos)
                << m_observer.error.Text();
            EXPECT_NE(m_observer.error.Text().find(c.failure), std::string::npos)
                << m_observer.error.Text();
            if (c.options.dropEveryNthKey > 0)
                ++keyFailures;
        }
        Mirage().SetOptions({});
        m_session.Jobs().Start(nullptr);
        PumpFor(20);
    }
    // Lost keys do make backups fail, and then they say so.
    EXPECT_GT(keyFailures, 0);
}

TEST_F(SoundJobs, AnInterruptedBackupDeliversNothing) {
    MirageModel::Options slow;
    slow.wireFactor = 8;
    Mirage().SetOptions(slow);
    Mirage().StartFrom(StateWith(FixtureSound(4)));
    bool delivered = false;
    m_observer.Clear();
    m_session.Jobs().Start(std::make_shared<SoundBackupJob>([&](const BackupResult&, std::string&) {
        delivered = true;
        return Error();
    }));
    ASSERT_TRUE(PumpUntil([&] {
        return m_session.Jobs().CurrentStep() == "Lower wavesample 2 of 8" &&
               m_session.Link().Receiver().GetByteCount() > 1000;
    }, 20000));
    EXPECT_TRUE(m_session.Jobs().Interrupt(JobRunner::Interrupted()));
    EXPECT_EQ(m_observer.finished, 1);
    EXPECT_EQ(m_observer.error.Text(), "MIDI System Dump Interrupted");
    PumpFor(50);
    EXPECT_FALSE(delivered);
}

TEST_F(SoundJobs, AVerifiedRestoreOverALineThatLosesKeysIsRightOrSaysWhereItFailed) {
    const Sound image = LoopedSound(6);
    int failures = 0;
    for (unsigned n : {2u, 3u, 4u, 5u, 7u, 11u}) {
        SCOPED_TRACE(n);
        MirageModel::Options o;
        o.dropEveryNthKey = n;
        Mirage().SetOptions(o);
        Mirage().StartFrom(MirageState::Initial());
        RestoreArgs args;
        args.sound = image;
        args.verify = true;
        ASSERT_TRUE(Run(std::make_shared<SoundRestoreJob>(args, Quick()), 20000));
        if (m_observer.error) {
            EXPECT_EQ(m_observer.error.Text().rfind("The restore failed at ", 0), 0u)
                << m_observer.error.Text();
            ++failures;
            continue;
        }
        for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
            const MirageHalf& m = Mirage().State().halves[h == KeyboardHalf::Upper ? 1 : 0];
            EXPECT_TRUE(m.DumpValues() == image.Half(h).ProgramData().GetValues());
            for (const WaveRange& r : WaveRangesOf(image.Half(h)))
                EXPECT_TRUE(std::equal(m.memory.begin() + long(r.pages.Offset()),
                                       m.memory.begin() + long(r.pages.Offset() + r.Samples()),
                                       image.Half(h).WaveMemory().begin() + long(r.pages.Offset())));
        }
    }
    EXPECT_GT(failures, 0);
}

// A sampler that takes program data but keeps the Top Key of its upper
// wavesample 3 at 60, whatever it is sent.
class StubbornMirage : public VirtualMirageDevice {
public:
    size_t Write(const uint8_t* bytes, size_t count) override {
        const size_t taken = VirtualMirageDevice::Write(bytes, count);
        Model().State().halves[UpperHalf].wavesamples[2][14] = 60;
        return taken;
    }
};

class StubbornSoundJobs : public SessionOnDevice {
protected:
    StubbornSoundJobs() : SessionOnDevice(std::make_shared<StubbornMirage>()) {}
};

TEST_F(StubbornSoundJobs, ARestoreTellsEachValueThatCameBackOtherwise) {
    Sound image = LoopedSound(5);
    image.Upper().ProgramData().Wavesample(3)[14] = 36;
    RestoreArgs args;
    args.sound = image;
    ASSERT_TRUE(Run(std::make_shared<SoundRestoreJob>(args, Quick()), 20000));
    EXPECT_EQ(m_observer.error.Text(),
              "The restore failed at checking the upper program data: 1 value differs: upper "
              "half, wavesample 3, value 14 (Top Key (72)): sent 36, read back 60. The sampler may "
              "hold part of the sound; send it again.");
    // The lower half came back as sent, and the data show it.
    EXPECT_TRUE(m_data.GetReplyLog().ProgramDump(KeyboardHalf::Lower) == image.Lower().ToUpload());
}

TEST_F(SoundJobs, ASystemExclusiveFileGoesMessageByMessage) {
    SysExFile file;
    ASSERT_TRUE(file.Add(FixtureProgramData(9).ToUpload(false)));
    ASSERT_TRUE(file.Add(Bytes{0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x7F, 0xF7}));
    ASSERT_TRUE(file.Add(FixtureProgramData(10).ToUpload(true)));
    Watch();
    ASSERT_TRUE(Run(MakeSysExFileSend(file)));
    ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_read, file.Messages());
    EXPECT_EQ(m_observer.messages,
              std::vector<std::string>{"Sent 3 messages (2,519 bytes) to the sampler."});
    EXPECT_EQ(m_observer.lastTotal, 2519u);
    EXPECT_TRUE(Mirage().State().halves[UpperHalf].DumpValues() == FixtureProgramData(10).GetValues());
}

} // namespace
} // namespace kestrel::test
