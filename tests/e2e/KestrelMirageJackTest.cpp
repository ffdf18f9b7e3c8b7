// kestrel-mirage on a real MIDI system (a private JACK server, or the ALSA
// sequencer: support/TestMidiSystem.h), driven by a bare client of that
// system in this process: the program alone, with nothing of Kestrel's
// device layer in between. Also its command line and its clean exit.

#include "MirageProcess.h"
#include "support/TestMidiSystem.h"

#include "midi/MidiClient.h"

#include "emulator/MirageModel.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/Reports.h"
#include "mirage/SysExRequest.h"
#include "sounds/DiskImage.h"
#include "sounds/SoundFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

namespace kestrel::test {
namespace {

// Carries bytes from RtMidi's callback to the test. The mutex guards the bytes, which form one
// stream without message boundaries; Receive finds the boundaries again by looking for F7.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> bytes;
};

void Collect(Inbox& in, const uint8_t* bytes, size_t count) {
    {
        std::lock_guard<std::mutex> l(in.m);
        in.bytes.insert(in.bytes.end(), bytes, bytes + count);
    }
    in.cv.notify_all();
}

// The tool's port among the system's, by the name it gives at start-up.
bool FindPort(sys::MidiClient& client, bool senders, const std::string& name, sys::PortInfo* out) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (const sys::PortInfo& p : client.Ports(senders))
            if (p.name.rfind(name, 0) == 0) {
                *out = p;
                return true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class MirageOverJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_system.Available())
            GTEST_SKIP() << m_system.Log();
        ASSERT_TRUE(m_system.Start()) << m_system.Log();
        m_name = "mirage-e2e-" + std::to_string(getpid());
        StartTool(ToolArgs());
    }
    virtual std::vector<std::string> ToolArgs() const { return {}; }

    void StartTool(std::vector<std::string> extra) {
        std::vector<std::string> args = {m_system.ToolFlag(), "--name", m_name};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_tool.Start(KESTREL_MIRAGE_PROGRAM, args)) << m_tool.Output();
        sys::ClientOptions options;
        options.clientName = "e2e-client";
        options.inPort = "in";
        options.outPort = "out";
        sys::ClientCallbacks callbacks;
        callbacks.input = [this](const uint8_t* b, size_t n) { Collect(m_inbox, b, n); };
        std::string error;
        m_client = m_system.Alsa() ? sys::OpenAlsaClient(options, std::move(callbacks), &error)
                                   : sys::OpenJackClient(options, std::move(callbacks), &error);
        ASSERT_TRUE(m_client) << error;
        sys::PortInfo from, to;
        ASSERT_TRUE(FindPort(*m_client, true, m_name + "-out:out", &from));
        ASSERT_TRUE(FindPort(*m_client, false, m_name + "-in:in", &to));
        // The tool's ports say they are the emulator's.
        EXPECT_TRUE(from.emulator && to.emulator) << from.name << ", " << to.name;
        ASSERT_TRUE(m_client->Connect(true, from, &error)) << error;
        ASSERT_TRUE(m_client->Connect(false, to, &error)) << error;
    }

    void TearDown() override {
        m_client.reset();
        if (m_tool.Running())
            m_tool.Stop();
    }

    // Sends as the device layer does to the emulator's port: whole events
    // of at most the system's fragment, at no more than its fast rate.
    void Send(const uint8_t* bytes, size_t count) {
        const size_t fragment = m_client->Fragment();
        const double rate = m_client->FastRate();
        for (size_t at = 0; at < count; at += fragment) {
            const size_t n = std::min(fragment, count - at);
            std::string error;
            ASSERT_EQ(m_client->Write(bytes + at, n, {}, &error), sys::MidiClient::WriteResult::Done)
                << error;
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(n * 1e6 / rate)));
        }
    }
    void Send(const SysExRequest& r) { Send(r.GetBytes(), static_cast<size_t>(r.GetLength())); }
    void Send(const std::vector<uint8_t>& v) { Send(v.data(), v.size()); }

    // One reply: everything up to its F7.
    std::vector<uint8_t> Receive(int timeoutMs = 10000) {
        std::unique_lock<std::mutex> l(m_inbox.m);
        // The condition is tested before waiting, so a reply that came before this call is found
        // at once.
        const bool got = m_inbox.cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(m_inbox.bytes.begin(), m_inbox.bytes.end(), 0xF7) !=
                   m_inbox.bytes.end();
        });
        // On a timeout the result is empty, and an unfinished reply stays in the inbox for the
        // next call.
        if (!got)
            return {};
        // F7 can't occur inside a SysEx message, whose data bytes stay below 80, so the first one
        // is the end. Bytes behind it are kept for the next call.
        auto end = std::find(m_inbox.bytes.begin(), m_inbox.bytes.end(), 0xF7) + 1;
        std::vector<uint8_t> r(m_inbox.bytes.begin(), end);
        m_inbox.bytes.erase(m_inbox.bytes.begin(), end);
        return r;
    }
    // Returns the oldest complete reply in the inbox. It belongs to this request only if earlier
    // messages have left none unread.
    std::vector<uint8_t> Ask(const SysExRequest& r) {
        Send(r);
        return Receive();
    }

    TestMidiSystem m_system;
    MirageProcess m_tool;
    std::string m_name;
    Inbox m_inbox;
    std::unique_ptr<sys::MidiClient> m_client;
};

TEST_F(MirageOverJack, AnswersEveryRequestAndTakesKeysAndDumps) {
    MirageModel reference; // the same sampler, in this process
    EXPECT_EQ(Ask(SysExConfigRequest()), reference.ConfigurationReply());
    EXPECT_EQ(Ask(SysExProgramDumpRequest(0)), reference.ProgramDumpReply(LowerHalf));
    EXPECT_EQ(Ask(SysExProgramDumpRequest(1)), reference.ProgramDumpReply(UpperHalf));

    // Master Tune up three steps. The Value key is answered with its value,
    // as a sampler with its advanced operating system does.
    Send(SysExKeysRequest(MirageKey::Param, 2, 1, MirageKey::Value));
    EXPECT_EQ(Receive(), ParameterValueReportMessage({false, 21, reference.State().config[1]}));
    Send(SysExStepsRequest(false, 3));
    const std::vector<uint8_t> config = Ask(SysExConfigRequest());
    MirConfigParams c;
    c.FromSysEx(config.data(), static_cast<uint32_t>(config.size()));
    EXPECT_EQ(c.GetMasterTune(), reference.State().config[1] + 3);

    // A whole wavesample out and a new one in, byte for byte.
    Send(SysExSelectWavesampleRequest(true, 6));
    reference.Panel().half = UpperHalf;
    reference.Panel().wavesample = 5;
    const std::vector<uint8_t> fetched = Ask(SysExWaveTableRequest());
    EXPECT_EQ(fetched, reference.WaveTableReply());

    std::mt19937 rng(5);
    const size_t n = (fetched.size() - 8) / 2;
    std::vector<uint8_t> dump = {0xF0, 0x0F, 0x01, 0x06, LowNybble(static_cast<uint8_t>(n >> 8)),
                                 HighNybble(static_cast<uint8_t>(n >> 8))};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t s = static_cast<uint8_t>(1 + rng() % 255);
        dump.push_back(LowNybble(s));
        dump.push_back(HighNybble(s));
    }
    dump.push_back(MirageModel::WaveTableChecksum(dump.data(), dump.size() + 2));
    dump.push_back(0xF7);
    Send(dump);
    EXPECT_EQ(Ask(SysExWaveTableRequest()), dump);
}

TEST_F(MirageOverJack, ExitsCleanlyOnSigterm) {
    // A first answer proves that the program is up and serving before it is told to stop.
    EXPECT_EQ(Ask(SysExConfigRequest()).size(), 61u);
    EXPECT_EQ(m_tool.Stop(), 0);
    EXPECT_NE(m_tool.Output().find("stopped"), std::string::npos) << m_tool.Output();
}

// The public key table: 15 hex is Play Seq, and parameter 26 chooses the
// wavesample of the active half.
class MirageOverJackWithDocumentedKeys : public MirageOverJack {
protected:
    std::vector<std::string> ToolArgs() const override { return {"--keys", "documented"}; }
};

TEST_F(MirageOverJackWithDocumentedKeys, ParameterTwentySixChoosesTheWavesample) {
    MirageModel reference;
    Send(SysExSelectWavesampleRequest(false, 5)); // starts the sequencer instead
    Send(SysExKeysRequest(MirageKey::Param, 2, 6, MirageKey::Value));
    EXPECT_EQ(Receive(), ParameterValueReportMessage({false, 26, 1}));
    Send(SysExStepsRequest(false, 2));
    Send(SysExKeysRequest(MirageKey::Param, 2, 6, MirageKey::Value));
    EXPECT_EQ(Receive(), ParameterValueReportMessage({false, 26, 3}));
    reference.Panel().wavesample = 2;
    EXPECT_EQ(Ask(SysExWaveTableRequest()), reference.WaveTableReply());
}

// A sampler without reports answers only requests.
class MirageOverJackWithoutReports : public MirageOverJack {
protected:
    std::vector<std::string> ToolArgs() const override { return {"--no-reports"}; }
};

TEST_F(MirageOverJackWithoutReports, TheValueKeyIsNotAnswered) {
    MirageModel reference;
    Send(SysExKeysRequest(MirageKey::Param, 2, 1, MirageKey::Value));
    EXPECT_EQ(Ask(SysExConfigRequest()), reference.ConfigurationReply());
}

// Speed and fault options reach the model through the command line.
class MirageOverJackWithOptions : public MirageOverJack {
protected:
    std::vector<std::string> ToolArgs() const override {
        return {"--wire=10", "--cut-reply", "300", "--drop-key", "2", "--verbose"};
    }
};

TEST_F(MirageOverJackWithOptions, PacesCutsAndDropsAsTold) {
    MirageModel reference;
    const std::vector<uint8_t> full = reference.ProgramDumpReply(LowerHalf);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> cut = Ask(SysExProgramDumpRequest(0));
    const auto took = std::chrono::steady_clock::now() - start;
    // 300 bytes of the dump and the F7 that closes it. The comparison below leaves that last byte
    // out, because the full dump has other data there.
    ASSERT_EQ(cut.size(), 301u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, full.begin()));
    // 306 bytes over a wire ten times as fast as MIDI take about 10 ms.
    EXPECT_GE(took, std::chrono::milliseconds(8));

    // Every second key press is lost: of the selection's four keys the
    // digit 2 and the value key, so parameter 21 is never selected.
    Send(SysExKeysRequest(MirageKey::Param, 2, 1, MirageKey::Value));
    Send(SysExStepsRequest(false, 4));
    const std::vector<uint8_t> config = Ask(SysExConfigRequest());
    // With no parameter selected the four steps change nothing, so the configuration equals that
    // of an untouched model. At 61 bytes this reply is also below the cut at 300.
    ASSERT_EQ(config, reference.ConfigurationReply());
    EXPECT_NE(m_tool.Output().find("-> F0 0F 01 05"), std::string::npos) << m_tool.Output();
    EXPECT_NE(m_tool.Output().find("<- F0 0F 01 03 F7 (5 bytes)"), std::string::npos);
}

// Started from sound 2 of a disk image: its dumps and wavesamples are the
// image's, and an upload over the port becomes the next dump.
class MirageOverJackFromImage : public MirageOverJack {
protected:
    MirageOverJackFromImage()
        : m_path(std::filesystem::temp_directory_path() /
                 ("kestrel-e2e-" + std::to_string(getpid()) + ".img")) {
        // The image is written in the constructor because SetUp, which runs next, already starts
        // the program with it.
        DiskImage image;
        std::string error;
        EXPECT_TRUE(image.FromBytes(FixtureImageBytes(), error)) << error;
        EXPECT_TRUE(image.Save(m_path.string(), error)) << error;
    }
    ~MirageOverJackFromImage() override {
        // Runs after TearDown has stopped the program. The form with an error code is used so that
        // a failed removal can't throw from a destructor.
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    std::vector<std::string> ToolArgs() const override {
        return {"--image", m_path.string(), "--sound", "2"};
    }
    std::filesystem::path m_path;
};

TEST_F(MirageOverJackFromImage, AnswersFromTheImagesSoundAndTakesUploads) {
    const Sound sound = FixtureSound(2);
    EXPECT_NE(m_tool.Output().find("holding sound 2 of"), std::string::npos) << m_tool.Output();
    EXPECT_EQ(Ask(SysExProgramDumpRequest(0)), sound.Lower().ToUpload());
    EXPECT_EQ(Ask(SysExProgramDumpRequest(1)), sound.Upper().ToUpload());
    Send(SysExSelectWavesampleRequest(true, 4));
    const std::vector<uint8_t> wave = Ask(SysExWaveTableRequest());
    const std::vector<uint8_t> expected = sound.Upper().WavesampleBytes(4);
    ASSERT_EQ(wave.size(), 2 * expected.size() + 8);
    // The samples start after six bytes of header, two bytes each: sample 0 is at 6 and 7, sample
    // 1 at 8 and 9.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(NybbleValue(wave[6 + 2 * i], wave[7 + 2 * i]), expected[i]) << i;

    const std::vector<uint8_t> upload = FixtureProgramData(8).ToUpload(false);
    // No reply is read after the upload; the next request shows that the lower half now holds it.
    Send(upload);
    EXPECT_EQ(Ask(SysExProgramDumpRequest(0)), upload);
}

TEST(KestrelMirageCommandLine, ABadImageEndsItWithTheReason) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kestrel-e2e-bad-" + std::to_string(getpid()) + ".img")).string();
    {
        // The inner block closes the file, so its 10 bytes are on disk before the program reads
        // them.
        std::ofstream f(path, std::ios::binary);
        f << "not a disk";
    }
    MirageProcess tool;
    // Start reports false because the program ends instead of coming up; its output can still be
    // read afterwards.
    EXPECT_FALSE(tool.Start(KESTREL_MIRAGE_PROGRAM, {"--image", path}, 5000));
    EXPECT_NE(tool.Output().find("kestrel-mirage: The file is 10 bytes long, but a Mirage disk image"),
              std::string::npos)
        << tool.Output();
    std::filesystem::remove(path);
}

TEST(KestrelMirageCommandLine, HelpAndBadOptions) {
    MirageProcess help;
    EXPECT_FALSE(help.Start(KESTREL_MIRAGE_PROGRAM, {"--help"}, 5000)); // prints and ends
    EXPECT_NE(help.Output().find("--never-finish"), std::string::npos);
    MirageProcess bad;
    EXPECT_FALSE(bad.Start(KESTREL_MIRAGE_PROGRAM, {"--drop-key", "zero"}, 5000));
    EXPECT_NE(bad.Output().find("--drop-key"), std::string::npos);
}

TEST(KestrelMirageCommandLine, RefusesJackWithoutAServerAndStartsNone) {
    // The program inherits this variable, which tells JACK's client library which server to use.
    // With the process id in it, the name belongs to no running server.
    setenv("JACK_DEFAULT_SERVER", ("no-such-server-" + std::to_string(getpid())).c_str(), 1);
    MirageProcess tool;
    EXPECT_FALSE(tool.Start(KESTREL_MIRAGE_PROGRAM, {"--jack"}, 5000));
    EXPECT_NE(tool.Output().find("no JACK server"), std::string::npos) << tool.Output();
    // Must be undone, or later tests in this process would hand the false server name to their
    // programs. The checks above are EXPECTs, so this line is reached even when they fail.
    unsetenv("JACK_DEFAULT_SERVER");
}

} // namespace
} // namespace kestrel::test
