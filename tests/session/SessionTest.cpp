// The transfers as jobs of a session, with no form and no widgets, against
// the virtual Mirage through the MIDI layer: a whole configuration fetch,
// a wave-table fetch and a send, each with its status texts, messages,
// change notices and the data they leave; and a step whose reply never
// comes, ending with its own error text when its time is up.

#include "SessionTestSupport.h"

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "mirage/KeySequences.h"
#include "mirage/ParameterTable.h"

#include <QElapsedTimer>

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the transfer tests. It puts a virtual sampler behind the session of the base class
// and gives the tests a second view of each transfer: the sampler's own memory, read directly, and
// the messages it received. A test can then compare what the session holds with what the device
// really contains, without going through the MIDI code being tested.
class SessionTransfers : public SessionOnDevice {
protected:
    SessionTransfers() : SessionOnDevice(std::make_shared<VirtualMirageDevice>()) {}

    // The cast has no check at run time. It holds because the constructor above hands the base
    // class a VirtualMirageDevice, although m_device is declared with the more general type.
    MirageModel& Mirage() { return static_cast<VirtualMirageDevice&>(*m_device).Model(); }

    // The sampler's raw value of a parameter in a half, program and wavesample (1-based).
    uint8_t Raw(const ParameterInfo& p, int half, int program, int wavesample) {
        // Halves count from 0, while programs and wavesamples count from 1 and are reduced by one
        // here. Each scope ignores the arguments it has no use for: program 3 of half 1 reads
        // halves[1].programs[2], whatever wavesample is passed. Configuration values belong to no
        // half, so that case leaves the switch and reads the shared config array.
        MirageState& s = Mirage().State();
        const auto index = static_cast<size_t>(p.valueIndex);
        switch (p.scope) {
        case ParamScope::Program:
            return s.halves[static_cast<size_t>(half)].programs[static_cast<size_t>(program - 1)][index];
        case ParamScope::Wavesample:
            return s.halves[static_cast<size_t>(half)]
                .wavesamples[static_cast<size_t>(wavesample - 1)][index];
        case ParamScope::Configuration:
            break;
        }
        return s.config[index];
    }

    // Returns a copy, so the result keeps the old samples even after a later send overwrites the
    // same part of the sampler's memory.
    Bytes SamplerSamples(int half, int wavesample) {
        const MirageHalf& h = Mirage().State().halves[static_cast<size_t>(half)];
        const MirageHalf::Span span = h.WavesampleSpan(static_cast<size_t>(wavesample - 1));
        return Bytes(h.memory.begin() + static_cast<long>(span.offset),
                     h.memory.begin() + static_cast<long>(span.offset + span.count));
    }

    Bytes TableSamples() {
        const MirWaveTable& t = m_data.GetWaveTable();
        // A table without data gives an empty vector, so the pointer arithmetic is never done on
        // null.
        return t.GetData() ? Bytes(t.GetData(), t.GetData() + t.GetLength()) : Bytes();
    }

    // From now on, every message the sampler reads, in m_read.
    void Watch() {
        // Clearing first lets a test call this before each transfer and compare m_read with that
        // transfer's messages alone. Only the Received direction is kept; the sampler's own
        // replies are not recorded.
        m_read.clear();
        Mirage().SetMessageObserver([this](MirageModel::Direction d, const uint8_t* b, size_t n) {
            if (d == MirageModel::Direction::Received)
                m_read.emplace_back(b, b + n);
        });
    }
    void TearDown() override {
        // The observer captures this fixture and writes to m_read, which is destroyed before the
        // device held by the base class. It is therefore removed first, before the ports are
        // closed.
        Mirage().SetMessageObserver({});
        SessionOnDevice::TearDown();
    }

    std::vector<Bytes> m_read;
};

// Builds the count texts expected for a transfer of the given length, one for each multiple of 256
// strictly below it. A length of 1000 gives 256, 512 and 768; a length of 512 gives only 256,
// because the end of a transfer has a status text of its own. The format must take exactly one
// int.
std::vector<std::string> Counts(const char* format, size_t length) {
    std::vector<std::string> texts;
    char text[32];
    for (size_t k = 256; k < length; k += 256) {
        std::snprintf(text, sizeof text, format, static_cast<int>(k));
        texts.emplace_back(text);
    }
    return texts;
}

Bytes BytesOf(const SysExRequest& r) {
    return Bytes(r.GetBytes(), r.GetBytes() + r.GetLength());
}

// The three parts run in one test because each builds on the one before: the fetched configuration
// supplies the sample rate checked after the wave-table fetch, and the fetched samples set the
// length of the upload.
TEST_F(SessionTransfers, AWholeConfigurationFetchAWaveTableFetchAndASend) {
    // ---- The configuration fetch: three requests, every value decoded.
    Watch();
    ASSERT_TRUE(Run(MakeConfigurationFetch()));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.jobName, "configuration fetch");
    EXPECT_EQ(m_observer.statuses,
              (std::vector<std::string>{"Sending Config Request", "Getting Lower Program Bank",
                                        "Getting Upper Program Bank", "Got Mirage Configuration"}));
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Received Mirage Configuration"});
    EXPECT_EQ(m_observer.progressReports, 0);
    // Comparing the whole list fixes the order of the requests and also fails if the sampler
    // receives anything further.
    EXPECT_EQ(m_read, (std::vector<Bytes>{BytesOf(SysExConfigRequest()),
                                          BytesOf(SysExProgramDumpRequest(0)),
                                          BytesOf(SysExProgramDumpRequest(1))}));
    // Stops the test on a wrong count, since the lines below index the vector without a check.
    ASSERT_EQ(m_listener.notices.size(), 3u);
    EXPECT_EQ(m_listener.notices[0].what, ChangeNotice::What::Configuration);
    EXPECT_EQ(m_listener.notices[0].parameter, 0);
    EXPECT_EQ(m_listener.notices[1].what, ChangeNotice::What::ProgramBank);
    EXPECT_EQ(m_listener.notices[1].half, 0);
    EXPECT_EQ(m_listener.notices[2].what, ChangeNotice::What::ProgramBank);
    EXPECT_EQ(m_listener.notices[2].half, 1);
    for (const ParameterInfo& p : MirageParameters()) {
        // Adds the parameter number to any failure inside the loop, which would otherwise not show
        // which parameter differed.
        SCOPED_TRACE(p.number);
        for (int half = 0; half < 2; ++half) {
            const MirProgramDump& bank = m_data.GetProgramBank(half);
            switch (p.scope) {
            case ParamScope::Configuration:
                // The raw value is decoded before the comparison because the session's fields hold
                // decoded values. This case runs once for each half with the same result, as the
                // configuration is common to both.
                EXPECT_EQ(ReadField(p, m_data.GetConfigParams()), DecodeValue(p, Raw(p, 0, 1, 1)));
                break;
            case ParamScope::Program:
                for (int n = 1; n <= 4; ++n)
                    EXPECT_EQ(ReadField(p, bank.GetProgram(n)), DecodeValue(p, Raw(p, half, n, 1)));
                break;
            case ParamScope::Wavesample:
                for (int n = 1; n <= 8; ++n)
                    EXPECT_EQ(ReadField(p, bank.GetWaveSample(n)),
                              DecodeValue(p, Raw(p, half, 1, n)));
                break;
            }
        }
    }

    // ---- The wave-table fetch of the upper half's wavesample 3, its loop on.
    Selection selection;
    selection.upper = true;
    selection.wavesample = 3;
    // Switches the loop on in the session's data only, not in the virtual sampler. The message
    // list below accordingly expects a loop-off before the wave-table request and a loop-on after
    // it.
    m_data.GetProgramBank(1).GetWaveSample(3).SetLoopSwitch(1);
    Watch();
    ASSERT_TRUE(Run(MakeWaveTableFetch(selection)));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    const Bytes samples = SamplerSamples(UpperHalf, 3);
    EXPECT_EQ(TableSamples(), samples);
    ASSERT_FALSE(m_read.empty());
    std::vector<std::string> statuses = {"Selecting Wave Table", "Getting Wave Table"};
    // A dump takes two bytes for each sample plus 8 more. With 1024 samples that is 2056 bytes, so
    // the counts run from 256 to 2048, eight texts in all.
    for (const std::string& t : Counts("Got %d bytes", 2 * samples.size() + 8))
        statuses.push_back(t);
    statuses.push_back("Got Wavetable");
    EXPECT_EQ(m_observer.statuses, statuses);
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Got Wave Table"});
    EXPECT_GE(m_observer.progressReports, 1);
    EXPECT_EQ(m_observer.progressEnds, 1);
    EXPECT_EQ(m_read, (std::vector<Bytes>{BytesOf(WaveTableSelectSequence(true, 3)),
                                          BytesOf(LoopOffSequence()),
                                          BytesOf(SysExWaveTableRequest()),
                                          BytesOf(LoopOnSequence()),
                                          BytesOf(ParameterReturnSequence())}));
    EXPECT_EQ(m_data.GetWaveTable().GetSampleRate(),
              static_cast<int32_t>(m_data.GetConfigParams().SampleTimeToRate()));
    ASSERT_EQ(m_listener.notices.size(), 1u);
    EXPECT_EQ(m_listener.notices[0].what, ChangeNotice::What::WaveTable);
    EXPECT_EQ(m_listener.notices[0].origin, WaveTableOrigin::Sampler);

    // ---- The send: new samples at 22222 samples per second, into the
    // same wavesample; Sample Time Adjust follows the rate.
    Bytes upload(samples.size());
    // The values run from 0x40 to 0xBF and are never zero. The step of 7 makes neighbours differ
    // and repeats only after 128 samples: indexes 0, 1 and 19 give 0x40, 0x47 and 0x45. A shifted
    // or swapped byte therefore shows up in the comparison.
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<uint8_t>(0x40 + (i * 7) % 0x80);
    // The table takes ownership of this buffer, so a separate copy is handed over and upload stays
    // available for comparison with the sampler's memory.
    std::unique_ptr<uint8_t[]> data(new uint8_t[upload.size()]);
    std::copy(upload.begin(), upload.end(), data.get());
    m_data.GetWaveTable().SetSamples(std::move(data), static_cast<uint32_t>(upload.size()), 22222);
    const uint8_t before = m_data.GetConfigParams().GetSampleTimeAdjust();
    // If the value were already 45, the checks after the send would pass even when the send had
    // left it alone. A million divided by 22222 is just over 45.
    ASSERT_NE(before, 45);
    WaveTableSendArgs args;
    args.selection = selection;
    // The pointer is kept here because Run takes its own, and the job is still asked for its
    // pending dump after it has ended.
    auto send = std::make_shared<WaveTableSendJob>(args);
    Watch();
    ASSERT_TRUE(Run(send));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(send->PendingDump(), nullptr);
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Transfer Completed"});
    const size_t dumpLength = 2 * upload.size() + 8;
    statuses = {"Sending Wave Table"};
    for (const std::string& t : Counts("Sent %d bytes", dumpLength))
        statuses.push_back(t);
    statuses.push_back("Sent Wavetable");
    // A count repeats when the sender resumes at a refused byte.
    statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
    std::vector<std::string> shown = m_observer.statuses;
    // Only neighbouring repeats are dropped: 256, 256, 512 becomes 256, 512, while a count that
    // came back later would remain and fail the comparison.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    EXPECT_EQ(shown, statuses);
    EXPECT_EQ(m_observer.lastTotal, dumpLength);
    EXPECT_EQ(Mirage().GetCounters().dumpsTaken, 1u);
    EXPECT_EQ(SamplerSamples(UpperHalf, 3), upload);
    EXPECT_EQ(m_data.GetConfigParams().GetSampleTimeAdjust(), 45);
    EXPECT_EQ(Mirage().State().config[ConfigValue::SampleTimeAdjust], 45);
    // Only the first three messages are compared, and the dump only by its length. Its content is
    // checked through the sampler's memory above, and the changed parameter through the sampler's
    // configuration.
    ASSERT_GE(m_read.size(), 4u);
    EXPECT_EQ(m_read[0], BytesOf(LoopOffSequence()));
    EXPECT_EQ(m_read[1].size(), dumpLength);
    EXPECT_EQ(m_read[2], BytesOf(LoopOnSequence()));
    ASSERT_FALSE(m_listener.notices.empty());
    EXPECT_EQ(m_listener.notices.back().what, ChangeNotice::What::Configuration);
    EXPECT_EQ(m_listener.notices.back().parameter, 73);
}

// A job of one step: the configuration request, its reply awaited at most
// `timeout`.
std::shared_ptr<Job> AskWithin(std::chrono::milliseconds timeout) {
    auto job = std::make_shared<Job>("configuration, within a time");
    Step ask;
    ask.name = "configuration";
    ask.begin = [](JobContext& c) {
        // Collecting is prepared before the request goes out, so that even an immediate answer
        // finds the receiver ready.
        c.Link().BeginReply(REPLY_CONFIGURATION, nullptr);
        c.Link().Send(SysExConfigRequest());
        return StepStart::ForReply(REPLY_CONFIGURATION);
    };
    ask.end = [](JobContext& c, const Reply& reply) {
        c.Data().GetConfigParams().FromSysEx(reply.bytes, reply.length);
        // A default Error means success; the step ends without a failure.
        return Error();
    };
    ask.timeout = timeout;
    ask.timeoutError = Error(ErrorCode::Timeout, "The sampler did not answer the configuration "
                                                 "request. Check its MIDI cables and that it is "
                                                 "switched on.");
    job->Then(std::move(ask));
    return job;
}

TEST_F(SessionTransfers, AStepWhoseReplyNeverComesEndsWithItsErrorText) {
    MirageModel::Options quiet;
    quiet.answerNothing = true;
    Mirage().SetOptions(quiet);
    QElapsedTimer clock;
    clock.start();
    // Run waits up to 10 seconds, far longer than the step's 150 ms. A true result therefore means
    // that the job ended by itself, not that the pump gave up.
    ASSERT_TRUE(Run(AskWithin(std::chrono::milliseconds(150))));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::Timeout);
    EXPECT_EQ(m_observer.error.Text(), "The sampler did not answer the configuration request. "
                                       "Check its MIDI cables and that it is switched on.");
    // The wait is over: nothing more is collected, and the stop notice of
    // the receiver ends nothing else.
    EXPECT_FALSE(m_session.Link().IsReceiving());
    // Leaves time for late events to be delivered; a second end of the job would raise the count
    // above 1.
    PumpFor(30);
    EXPECT_EQ(m_observer.finished, 1);
    EXPECT_FALSE(m_session.Jobs().IsRunning());
}

TEST_F(SessionTransfers, AReplyInTimeEndsTheStepAndNoTimeoutFollows) {
    ASSERT_TRUE(Run(AskWithin(std::chrono::milliseconds(200))));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_data.GetConfigParams().GetSampleTimeAdjust(),
              Mirage().State().config[ConfigValue::SampleTimeAdjust]);
    // Together with the time already spent, 300 ms goes past the step's limit of 200 ms. A timer
    // left running after the reply would fire in this span and be noticed.
    PumpFor(300);
    EXPECT_EQ(m_observer.finished, 1);
}

// The Parts' failures as errors of the jobs, with their texts.
TEST_F(SessionTransfers, FailuresEndTheJobsWithTheirTexts) {
    // A wave table with no samples gives no dump.
    ASSERT_TRUE(Run(std::make_shared<WaveTableSendJob>(WaveTableSendArgs{})));
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::NoWaveData);
    EXPECT_EQ(m_observer.error.Text(), "Failed to extract data from wave");
    EXPECT_EQ(m_observer.progressReports, 0);

    // The user's interrupt ends the wait for a reply that never ends.
    MirageModel::Options never;
    never.neverFinishReply = true;
    Mirage().SetOptions(never);
    // Run is not used here because it waits for the job to end, and this one must be caught
    // halfway. The records are cleared by hand instead.
    m_observer.Clear();
    m_session.Jobs().Start(MakeConfigurationFetch());
    // Waiting for more than 20 bytes makes sure the interrupt falls inside a reply that has begun,
    // not before it.
    ASSERT_TRUE(PumpUntil([&] { return m_session.Link().Receiver().GetByteCount() > 20; }));
    EXPECT_EQ(m_session.Jobs().CurrentStep(), "configuration");
    EXPECT_TRUE(m_session.Jobs().Interrupt(JobRunner::Interrupted()));
    // No events are pumped after the interrupt, so this also checks that the end is reported
    // before Interrupt returns.
    EXPECT_EQ(m_observer.finished, 1);
    EXPECT_EQ(m_observer.error.Text(), "MIDI System Dump Interrupted");
    EXPECT_EQ(m_observer.statuses.back(), "MIDI interrupted");
    // With the job already ended there is nothing to interrupt, and the second call says so.
    EXPECT_FALSE(m_session.Jobs().Interrupt(JobRunner::Interrupted()));
}

} // namespace
} // namespace kestrel::test
