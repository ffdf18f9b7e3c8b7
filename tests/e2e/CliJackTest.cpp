// kestrel-cli against kestrel-mirage, each a process of its own, over a
// real MIDI system (support/TestMidiSystem.h): the ports, the configuration as JSON, a backup, the
// image listed, restored into a second sampler and backed up from there
// byte for byte the same; the exit codes of a missing port and a bad image;
// faults on the line and an interrupt, each leaving an existing image as
// it was.

#include "MirageProcess.h"
#include "support/TestMidiSystem.h"

#include "emulator/MirageState.h"
#include "mirage/ParameterTable.h"
#include "sounds/DiskImage.h"
#include "sounds/SoundFixture.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs the command-line program as a child process and judges it by its exit status, its captured
// text and the image files it leaves. RunCli forks, polls the child and returns a Ran; the fixture
// adds the MIDI system, the running samplers and one temporary directory. A test calls StartMirage
// first and hands the port options it returns to Cli, which puts them ahead of the subcommand.
// Runs that need no sampler call RunCli directly. The directory is shared within a test, so one
// command can read the image another wrote.
struct Ran {
    int code = -1; // the exit status; -1 when it had to be killed
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes FileBytes(const fs::path& p) {
    const std::string s = Slurp(p);
    return Bytes(s.begin(), s.end());
}

// Replaces an existing file. The stream closes on return, so a process started afterwards sees all
// the bytes.
void Write(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// kestrel-cli as a process, its output in files; optionally sent SIGINT
// after interruptAfterMs.
Ran RunCli(const fs::path& dir, std::vector<std::string> args, int interruptAfterMs = -1,
           int timeoutMs = 60000) {
    // The names are the same for each run, so a later run overwrites them; the text is kept in the
    // Ran.
    const fs::path out = dir / "cli.out", err = dir / "cli.err";
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* o = std::freopen(out.c_str(), "w", stdout);
        FILE* e = std::freopen(err.c_str(), "w", stderr);
        (void)o;
        (void)e;
        std::vector<char*> argv = {const_cast<char*>(KESTREL_CLI_PROGRAM)};
        // The pointers refer to the strings in args, which is this function's own copy and lives
        // until execv replaces the process.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KESTREL_CLI_PROGRAM, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and 127 matches none of the codes the tests expect.
        _exit(127);
    }
    Ran r;
    const auto start = std::chrono::steady_clock::now();
    bool interrupted = false;
    int status = 0;
    for (;;) {
        // WNOHANG returns at once while the child still runs, which leaves the loop free to watch
        // the clock for the interrupt and the time limit.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Death by a signal also gives -1, so a test that expects 1 after SIGINT shows that
            // the program caught it and exited by itself.
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        if (!interrupted && interruptAfterMs >= 0 && ms >= interruptAfterMs) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (ms > timeoutMs) {
            // SIGKILL cannot be caught, so the blocking wait that follows ends and reaps the
            // child; code stays -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

class CliOverJack : public ::testing::Test {
protected:
    // A machine without the MIDI system skips the test, but one that has it and cannot start it
    // fails. The fixture image is written afresh for each test, so a test may use it as a backup
    // target.
    void SetUp() override {
        if (!m_server.Available())
            GTEST_SKIP() << m_server.Log();
        ASSERT_TRUE(m_server.Start()) << m_server.Log();
        m_dir = fs::temp_directory_path() / ("kestrel-cli-e2e-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        Write(m_dir / "fixture.img", FixtureImageBytes());
    }
    // The samplers are stopped before the directory goes, since one may have been started from an
    // image in it.
    void TearDown() override {
        for (auto& m : m_mirages)
            if (m->Running())
                m->Stop();
        m_mirages.clear();
        fs::remove_all(m_dir);
    }

    // A kestrel-mirage named "cli<n>-PID"; the options its port pair needs.
    std::vector<std::string> StartMirage(const std::vector<std::string>& extra) {
        // The number is the count before this sampler is added, so the first is cli0 and the
        // second cli1, and their ports stay distinct.
        const std::string name = "cli" + std::to_string(m_mirages.size()) + "-" + std::to_string(getpid());
        std::vector<std::string> args = {m_server.ToolFlag(), "--name", name};
        args.insert(args.end(), extra.begin(), extra.end());
        m_mirages.push_back(std::make_unique<MirageProcess>());
        EXPECT_TRUE(m_mirages.back()->Start(KESTREL_MIRAGE_PROGRAM, args)) << m_mirages.back()->Output();
        // The directions cross: what the sampler sends from its out port is the program's input.
        return {"--in", name + "-out:out", "--out", name + "-in:in"};
    }

    Ran Cli(std::vector<std::string> ports, const std::vector<std::string>& args, int interruptAfterMs = -1) {
        ports.insert(ports.end(), args.begin(), args.end());
        return RunCli(m_dir, ports, interruptAfterMs);
    }

    std::string P(const char* name) const { return (m_dir / name).string(); }

    TestMidiSystem m_server;
    fs::path m_dir;
    std::vector<std::unique_ptr<MirageProcess>> m_mirages;
};

TEST_F(CliOverJack, BackupRestoreIntoASecondSamplerAndBackupAgainGiveTheSameImage) {
    const auto a = StartMirage({"--image", P("fixture.img"), "--sound", "2"});
    const auto b = StartMirage({});

    const Ran ports = RunCli(m_dir, {"ports"});
    ASSERT_EQ(ports.code, 0) << ports.err;
    EXPECT_NE(ports.out.find("  0  Kestrel Virtual Mirage\n"), std::string::npos) << ports.out;
    // Index 1 is the value of --in and index 3 that of --out, so this looks for an output of the
    // first sampler and an input of the second.
    EXPECT_NE(ports.out.find(a[1]), std::string::npos) << ports.out;
    EXPECT_NE(ports.out.find(b[3]), std::string::npos) << ports.out;

    const Ran config = Cli(a, {"get-config", "--json"});
    ASSERT_EQ(config.code, 0) << config.err;
    const QJsonArray values = QJsonDocument::fromJson(QByteArray::fromStdString(config.out))
                                  .object()["configuration"]
                                  .toArray();
    const MirageState initial = MirageState::Initial();
    int n = 0;
    for (const ParameterInfo& p : MirageParameters())
        if (p.scope == ParamScope::Configuration) {
            // Stops before reading past a short array; the check of n after the loop catches an
            // array that is too long. The values must come in the table's order.
            ASSERT_LT(n, values.size());
            const QJsonObject v = values[n++].toObject();
            EXPECT_EQ(v["parameter"].toInt(), p.number);
            EXPECT_EQ(v["value"].toInt(), int(DecodeValue(p, initial.config[size_t(p.valueIndex)])));
        }
    EXPECT_EQ(n, values.size());

    const Ran first = Cli(a, {"backup", P("first.img")});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find("a Mirage will not boot from it"), std::string::npos);
    const Ran list = RunCli(m_dir, {"image", "list", P("first.img")});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("Sound 1:\n  Lower half"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Sound 2: empty\n"), std::string::npos) << list.out;
    DiskImage image;
    std::string error;
    ASSERT_TRUE(image.Load(P("first.img"), error)) << error;
    Sound sound;
    // The sampler was started with the fixture's sound 2, but a backup without --slot is expected
    // in slot 1, hence the two numbers.
    image.GetSound(1, sound);
    EXPECT_TRUE(sound == AsBackedUp(FixtureSound(2)));

    const Ran restore = Cli(b, {"restore", P("first.img"), "--sound", "1", "--verify"});
    ASSERT_EQ(restore.code, 0) << restore.err;
    EXPECT_EQ(restore.out, "Sound 1 of first.img is in the sampler: both halves, the program data "
                           "read back and equal, the wave memory read back and equal.\n");
    // This sampler started without an image, so the sound compared here has come through the
    // restore.
    const Ran second = Cli(b, {"backup", P("second.img")});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_TRUE(FileBytes(P("first.img")) == FileBytes(P("second.img")));
}

TEST_F(CliOverJack, AMissingPortABadImageAndAWrongCommandLineHaveTheirExitCodes) {
    const Ran port = RunCli(m_dir, {"--in", "no-such-port", "get-config"});
    EXPECT_EQ(port.code, 1);
    EXPECT_NE(port.err.find("kestrel-cli: no MIDI input is called 'no-such-port'"), std::string::npos)
        << port.err;
    Bytes bad = FixtureImageBytes();
    // One byte short: a full image has 450,560 bytes, which gives the 450,559 in the message
    // below.
    bad.resize(bad.size() - 1);
    Write(m_dir / "bad.img", bad);
    const Ran list = RunCli(m_dir, {"image", "list", P("bad.img")});
    EXPECT_EQ(list.code, 1);
    EXPECT_NE(list.err.find("450,559 bytes long"), std::string::npos) << list.err;
    // No port is named, yet the error wanted is about the image, so the file must be refused
    // before a sampler matters.
    const Ran restore = RunCli(m_dir, {"restore", P("bad.img"), "--sound", "1"});
    EXPECT_EQ(restore.code, 1);
    EXPECT_NE(restore.err.find("cannot restore from"), std::string::npos) << restore.err;
    // Without --sound the command line itself is wrong, which is 2; a proper command that fails is
    // 1.
    EXPECT_EQ(RunCli(m_dir, {"restore", P("bad.img")}).code, 2);
    EXPECT_EQ(RunCli(m_dir, {}).code, 2);
}

TEST_F(CliOverJack, FaultsAndAnInterruptLeaveAnExistingImageAsItWas) {
    const Bytes original = FileBytes(P("fixture.img"));
    struct Fault {
        std::vector<std::string> options;
        const char* failure;
    };
    const Fault faults[] = {
        {{"--cut-reply", "3000"}, "The backup failed at Lower wavesample 1 of 8: the dump was cut short"},
        {{"--drop-key", "4"}, "The backup failed at "},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.options[0]);
        // Each fault gets a new sampler; the earlier ones keep running until TearDown.
        const auto m = StartMirage(f.options);
        const Ran r = Cli(m, {"backup", "--slot", "2", P("fixture.img")});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.err.find(std::string("kestrel-cli: ") + f.failure), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Nothing was written."), std::string::npos) << r.err;
        EXPECT_TRUE(FileBytes(P("fixture.img")) == original);
    }
    // At the wire's speed a backup takes over a minute: Ctrl+C after two
    // seconds, in the middle of the first wave dump.
    const auto slow = StartMirage({"--wire"});
    // The backup would outlast RunCli's 60000 ms limit, so an ignored interrupt would end in a
    // kill and -1, not 1.
    const Ran r = Cli(slow, {"backup", "--slot", "1", P("fixture.img")}, 2000);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("kestrel-cli: interrupted; " + P("fixture.img") + " is as it was\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(FileBytes(P("fixture.img")) == original);
}

} // namespace
} // namespace kestrel::test
