// kestrel-cli in this process against the virtual Mirage: the command line
// and its exit codes, the image commands on an image made here, a backup
// into a new and into an existing image, a restore, a wavesample both
// ways, the configuration as text and JSON, and the progress line.

#include "Cli.h"
#include "ProgressBar.h"

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "midi/MidiDeviceLayer.h"
#include "mirage/MirConfigParams.h"
#include "mirage/ParameterTable.h"
#include "sounds/DiskImage.h"
#include "sounds/FileBytes.h"
#include "sounds/SoundFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The code starts at -1, which is neither success (0) nor a value a test expects, so a result that
// was never filled in cannot pass for a good run.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs one command in this process and keeps its exit code and both outputs apart. The list is
// taken by value, so putting the program name in front, where a real command line has it, leaves
// the caller's list as it was.
Result Cli(QStringList args) {
    std::ostringstream out, err;
    args.prepend(QStringLiteral("kestrel-cli"));
    Result r;
    r.code = cli::Run(args, cli::Streams{out, err, false});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A file that cannot be opened gives the same empty result as an empty file, so callers check the
// size or the whole content before they index into it.
Bytes ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

// ASSERT_TRUE returns from this helper only, which is why it must return void; the calling test
// records the failure and runs on. The file is closed when f goes out of scope, so a command run
// afterwards finds all the bytes.
void WriteAll(const QString& path, const Bytes& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// The model belongs to the one device instance of the process, so its state and options outlive a
// test. A test that depends on the sampler's content therefore calls MirageHolds first.
MirageModel& Mirage() {
    return VirtualMirageDevice::Instance()->Model();
}

// Puts a known sound into the virtual sampler. Everything but the two halves comes from the
// initial state, and halves[0] is the lower and halves[1] the upper one, an order the tests below
// rely on. Clearing the options removes a fault that an earlier test may have set.
void MirageHolds(const Sound& sound) {
    MirageState state = MirageState::Initial();
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper})
        state.halves[h == KeyboardHalf::Upper ? 1 : 0].Load(
            sound.Half(h).ProgramData(), sound.Half(h).WaveMemory().data(), 65536);
    Mirage().SetOptions({});
    Mirage().StartFrom(state);
}

// GoogleTest builds a new fixture for each test, so each gets its own temporary directory, which
// QTemporaryDir removes again with its files.
class KestrelCli : public ::testing::Test {
protected:
    void SetUp() override {
        // With the system's ports off, the result does not depend on the machine: the port test
        // below counts on exactly one MIDI input being there.
        MidiDeviceLayer::Instance().SetSystemPortsEnabled(false);
        ASSERT_TRUE(m_dir.isValid());
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(KestrelCli, AWrongCommandLineIsAUsageErrorAndChangesNothing) {
    // Each row holds up to three arguments and the message expected after "kestrel-cli: ". An
    // empty string stands for no argument, so the first row runs the program with none at all.
    const char* const cases[][4] = {
        {"", "", "", "no command given"},
        {"frobnicate", "", "", "unknown command 'frobnicate'"},
        {"backup", "", "", "backup takes one disk image"},
        {"backup", "a.img", "--json", "--json is no option of backup"},
        {"backup", "a.img", "--slot=4", "--slot takes a number from 1 to 3, not '4'"},
        {"restore", "a.img", "", "restore needs --sound N"},
        {"restore", "a.img", "--half=middle", "--half takes lower or upper, not 'middle'"},
        {"get-wave", "x.wav", "--half=lower", "get-wave needs --half lower|upper and --wavesample W"},
        {"get-config", "--rate=50", "", "--rate takes a number from 100 to 1000000, not '50'"},
        {"image", "look", "a.img", "image takes list or export"},
        {"image", "export", "a.img", "image export takes IMAGE --sound N DIR"},
        {"ports", "--bogus", "", "Unknown option 'bogus'."},
    };
    for (const auto& c : cases) {
        QStringList args;
        // Empty cells must be left out rather than passed on, since an empty argument is still an
        // argument and would change what is being tested.
        for (int i = 0; i < 3; ++i)
            if (*c[i])
                args << QString::fromLatin1(c[i]);
        const Result r = Cli(args);
        EXPECT_EQ(r.code, cli::kUsage) << args.join(' ').toStdString();
        // The whole error output is compared, so a second message or a missing hint fails too.
        // Joining the arguments names the row in the failure text.
        EXPECT_EQ(r.err, std::string("kestrel-cli: ") + c[3] +
                             "\nTry 'kestrel-cli --help' for more information.\n")
            << args.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
    }
    // The name is relative, just as the rows above pass it, so this looks where a backup that went
    // ahead despite its bad options would have put the image.
    EXPECT_FALSE(QFile::exists("a.img"));
    const Result help = Cli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, cli::HelpText());
    EXPECT_EQ(Cli({"-v"}).out, "kestrel-cli 1.0\n");
}

TEST_F(KestrelCli, ImageListAndExportShowEveryValueOfAnImageMadeHere) {
    Bytes image = FixtureImageBytes();
    image[kConfigSector + 6] = 40; // Sample Time Adjust: 25,000 samples a second
    WriteAll(Path("fixture.img"), image);
    const Result list = Cli({"image", "list", Path("fixture.img")});
    ASSERT_EQ(list.code, 0) << list.err;
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The other tests use the same form.
    EXPECT_EQ(list.out.rfind("fixture.img: This image holds the Mirage's own operating system.\n", 0), 0u);
    // The expected row is put together from the fixture sound itself, not from the image, so it
    // checks both that the values are read from the right place and how they are printed.
    const Sound fixture2 = FixtureSound(2);
    const SoundHalf& upper2 = fixture2.Upper();
    const WavesampleSummary ws = upper2.Wavesample(3);
    const std::string row = "    Wavesample 3: pages " + PagesText(ws.pages) + ", " +
                            GroupedNumber(ws.samples) + " samples, loop " + (ws.loop ? "on" : "off") +
                            " (pages " + PagesText(ws.loopPages) + "), top key " +
                            std::to_string(ws.topKey) + "\n";
    EXPECT_NE(list.out.find(row), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  Sample Time Adjust (73): 40\n"), std::string::npos);

    const QString dir = Path("export");
    const Result exported = Cli({"image", "export", Path("fixture.img"), "--sound", "2", dir});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // Sixteen files are two halves of eight wavesamples each. The rate follows from the byte set
    // above: 1,000,000 / 40 = 25,000.
    EXPECT_EQ(exported.out, "Wrote 16 WAV files and sound.json of sound 2 to " + dir.toStdString() +
                                ", at 25,000 samples a second.\n");
    const Bytes wav = ReadAll(QDir(dir).filePath("upper-wavesample-3.wav"));
    const Bytes samples = upper2.WavesampleBytes(3);
    // The samples follow a 44-byte header: 12 bytes of RIFF and WAVE, 24 of the fmt chunk and 8
    // that open the data chunk. The size must be asserted first, because begin() + 44 is invalid
    // on a shorter or missing file.
    ASSERT_EQ(wav.size(), 44 + samples.size());
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), samples);
    QFile json(QDir(dir).filePath("sound.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(root["sound"].toInt(), 2);
    EXPECT_EQ(root["sampleRate"].toInt(), 25000);
    const QJsonObject upper = root["halves"].toArray()[1].toObject();
    EXPECT_EQ(upper["half"].toString(), "upper");
    const QJsonArray values = upper["values"].toArray();
    // Reading past the end of a QJsonArray gives an undefined value, which toInt turns into 0 and
    // which would match a true 0. Checking the length first rules that out.
    ASSERT_EQ(values.size(), 625);
    for (int i = 0; i < 625; ++i)
        ASSERT_EQ(values[i].toInt(), upper2.ProgramData().GetValue(size_t(i))) << i;
    // JSON arrays count from 0 and wavesamples from 1, so index 2 is wavesample 3, the one
    // summarised in ws.
    const QJsonObject w3 = upper["wavesamples"].toArray()[2].toObject();
    EXPECT_EQ(w3["startPage"].toInt(), ws.pages.first);
    EXPECT_EQ(w3["topKey"].toInt(), ws.topKey);
    EXPECT_EQ(w3["file"].toString(), "upper-wavesample-3.wav");

    // A bad image and an empty slot: failures with the reason.
    WriteAll(Path("short.img"), Bytes(1000, 0));
    const Result bad = Cli({"image", "list", Path("short.img")});
    EXPECT_EQ(bad.code, cli::kFailure);
    EXPECT_NE(bad.err.find("cannot read " + Path("short.img").toStdString() +
                           ": The file is 1,000 bytes long"),
              std::string::npos)
        << bad.err;
    // A newly constructed image, saved without any sound, serves as the one with empty slots.
    DiskImage empty;
    std::string error;
    ASSERT_TRUE(empty.Save(QFile::encodeName(Path("empty.img")).toStdString(), error));
    const Result none = Cli({"image", "export", Path("empty.img"), "--sound", "1", dir});
    EXPECT_EQ(none.code, cli::kFailure);
    EXPECT_NE(none.err.find("sound 1 of " + Path("empty.img").toStdString() + " is empty"),
              std::string::npos);
}

TEST_F(KestrelCli, BackupAndRestoreAgainstTheVirtualMirage) {
    const Sound sampler = LoopedSound(71);
    MirageHolds(sampler);
    // A new image: sound 1, the configuration, and no operating system.
    const Result backup = Cli({"backup", Path("new.img")});
    ASSERT_EQ(backup.code, 0) << backup.err;
    EXPECT_EQ(backup.out.rfind("Backed up the sampler into sound 1 of " + Path("new.img").toStdString() +
                                   ", with its configuration.\n",
                               0),
              0u)
        << backup.out;
    EXPECT_NE(backup.out.find("a Mirage will not boot from it"), std::string::npos);
    DiskImage image;
    std::string error;
    ASSERT_TRUE(image.Load(QFile::encodeName(Path("new.img")).toStdString(), error)) << error;
    Sound one;
    image.GetSound(1, one);
    // The comparison is with AsBackedUp(sampler), the form a sound has after a backup, and not
    // with the sound that was loaded.
    EXPECT_TRUE(one == AsBackedUp(sampler));
    EXPECT_EQ(image.ConfigurationValue(21), Mirage().State().config[1]);

    // An existing image: the first empty slot, its own configuration kept,
    // every other byte as it was.
    Bytes existing = FixtureImageBytes();
    // Zeroing the 625 program bytes of both halves is enough to make the slot count as empty; the
    // wave memory behind them keeps its old content, and the backup below must still choose slot
    // 3.
    std::fill_n(existing.begin() + static_cast<long>(HalfOffset(3, false, 0)), 625, 0); // slot 3 blank
    std::fill_n(existing.begin() + static_cast<long>(HalfOffset(3, true, 0)), 625, 0);
    WriteAll(Path("existing.img"), existing);
    const Result into = Cli({"backup", Path("existing.img")});
    ASSERT_EQ(into.code, 0) << into.err;
    EXPECT_EQ(into.out.rfind("Backed up the sampler into sound 3 of ", 0), 0u) << into.out;
    // The expected file is the old one with just the two halves of sound 3 replaced, so comparing
    // it whole also catches a stray write anywhere else.
    Bytes expected = existing;
    const Sound backedUp = AsBackedUp(sampler);
    PutHalf(expected, 3, backedUp.Lower());
    PutHalf(expected, 3, backedUp.Upper());
    EXPECT_TRUE(ReadAll(Path("existing.img")) == expected);
    // Now full: without --slot nothing is replaced.
    const Result full = Cli({"backup", Path("existing.img")});
    EXPECT_EQ(full.code, cli::kFailure);
    EXPECT_NE(full.err.find("has no empty sound slot; choose one with --slot N"), std::string::npos);
    EXPECT_TRUE(ReadAll(Path("existing.img")) == expected);

    // A fault on the line: a failure that names the step, the file as it was.
    MirageModel::Options cut;
    // The steps before the first wavesample still succeed with this limit, so the failure is
    // expected in the middle of a backup and not at its start.
    cut.cutReplyAfter = 3000;
    Mirage().SetOptions(cut);
    // The slot has to be named here: the image is full by now, and without it the command would
    // stop for want of an empty slot instead of meeting the fault.
    const Result failed = Cli({"backup", "--slot", "1", Path("existing.img")});
    // The options stay in the shared model until they are replaced, so they are cleared before
    // anything else talks to the sampler.
    Mirage().SetOptions({});
    EXPECT_EQ(failed.code, cli::kFailure);
    EXPECT_EQ(failed.err.rfind("kestrel-cli: The backup failed at Lower wavesample 1 of 8: the dump "
                               "was cut short",
                               0),
              0u)
        << failed.err;
    EXPECT_TRUE(ReadAll(Path("existing.img")) == expected);

    // Sound 2 of the fixture, upper half only, verified.
    MirageHolds(LoopedSound(72));
    // The sampler holds sound 72 while the image supplies the fixture's sound 2. The two checks on
    // the halves below can thus tell that the upper one was replaced and the lower one left alone.
    const Result restore = Cli({"restore", Path("existing.img"), "--sound", "2", "--half", "upper", "--verify"});
    ASSERT_EQ(restore.code, 0) << restore.err;
    EXPECT_EQ(restore.out, "Sound 2 of existing.img is in the sampler: the upper half, the program "
                           "data read back and equal, the wave memory read back and equal.\n");
    EXPECT_TRUE(Mirage().State().halves[1].DumpValues() == FixtureSound(2).Upper().ProgramData().GetValues());
    EXPECT_TRUE(Mirage().State().halves[0].DumpValues() == LoopedSound(72).Lower().ProgramData().GetValues());
    // The first backup filled only sound 1 of new.img, so its sound 2 is still empty.
    const Result blank = Cli({"restore", Path("new.img"), "--sound", "2"});
    EXPECT_EQ(blank.code, cli::kFailure);
    EXPECT_NE(blank.err.find("sound 2 of " + Path("new.img").toStdString() + " is empty"), std::string::npos);

    // A port that is not there.
    const Result port = Cli({"get-config", "--in", "7"});
    EXPECT_EQ(port.code, cli::kFailure);
    EXPECT_EQ(port.err, "kestrel-cli: there is no MIDI input 7 (there are 1); `kestrel-cli ports` "
                        "lists them\n");
    // A value that is not a number is looked up as a port name, hence the different message.
    const Result named = Cli({"get-config", "--out", "No Such Port"});
    EXPECT_EQ(named.code, cli::kFailure);
    EXPECT_NE(named.err.find("no MIDI output is called 'No Such Port'"), std::string::npos);
}

TEST_F(KestrelCli, AWavesampleBothWaysAndTheConfigurationAsTextAndJson) {
    MirageHolds(LoopedSound(81));
    const Result got = Cli({"get-wave", "--half", "upper", "--wavesample", "4", Path("w4.wav")});
    ASSERT_EQ(got.code, 0) << got.err;
    const Bytes samples = LoopedSound(81).Upper().WavesampleBytes(4);
    const Bytes wav = ReadAll(Path("w4.wav"));
    ASSERT_EQ(wav.size(), 44 + samples.size());
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), samples);

    // Into lower wavesample 2, at most its own pages.
    const Result sent = Cli({"send-wave", Path("w4.wav"), "--half", "lower", "--wavesample", "2"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    const MirageHalf& lower = Mirage().State().halves[0];
    // WavesampleSpan counts from 0, so 1 means wavesample 2, the one named on the command line.
    const MirageHalf::Span span = lower.WavesampleSpan(1);
    // The shorter of the two lengths is what can be sent: a span of 4,096 bytes and 8,192 samples
    // would give 4,096. It also keeps std::equal inside both ranges.
    const size_t n = std::min(span.count, samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + long(n), lower.memory.begin() + long(span.offset)));
    EXPECT_EQ(sent.out.rfind("Sent " + GroupedNumber(n) + " samples of ", 0), 0u) << sent.out;

    const Result text = Cli({"get-config"});
    ASSERT_EQ(text.code, 0) << text.err;
    // The newline at the end keeps a value such as 4 from matching the beginning of 45.
    EXPECT_NE(text.out.find("Master Tune (21): " + std::to_string(Mirage().State().config[1]) + "\n"),
              std::string::npos);
    const Result json = Cli({"get-config", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // The complete output has to be one JSON document; with other text around it, parsing fails
    // and the array comes out empty.
    const QJsonArray values =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["configuration"].toArray();
    // Counts the configuration parameters in table order, which the JSON must follow. The size
    // check after the loop catches entries beyond the last parameter.
    int count = 0;
    for (const ParameterInfo& p : MirageParameters())
        if (p.scope == ParamScope::Configuration) {
            const QJsonObject v = values[count++].toObject();
            EXPECT_EQ(v["parameter"].toInt(), p.number);
            // The sampler's state holds the raw value, found through valueIndex, whereas the JSON
            // shows the decoded one, so it is decoded here before comparing.
            EXPECT_EQ(v["value"].toInt(), int(DecodeValue(p, Mirage().State().config[size_t(p.valueIndex)])))
                << p.number;
        }
    EXPECT_EQ(values.size(), count);
}

TEST(ProgressLine, BytesPercentTimeLeftAndTheStepInOneLine) {
    // 65,539 is exactly half of 131,078, which gives 50% and 12 of the 24 marks; 21.4 seconds are
    // shown as 0:21. The width of 200 is more than the line needs.
    EXPECT_EQ(cli::ProgressBar::Line(65539, 131078, "Upper wavesample 5 of 8", 21.4, 200),
              "[############............]  50%  65,539 of 131,078 bytes  0:21 left  Upper "
              "wavesample 5 of 8");
    // With a total of 0 there is no percentage and no "of", a negative time leaves out the time
    // left, and an empty step adds nothing.
    EXPECT_EQ(cli::ProgressBar::Line(1200, 0, "", -1, 200), "[........................]  1,200 bytes");
    // The bar with its brackets alone takes 26 characters, so a width of 20 must cut the line, and
    // to exactly that length.
    EXPECT_EQ(cli::ProgressBar::Line(10, 10, "x", 0, 20).size(), 20u);

    // Only on a terminal.
    std::ostringstream quiet, loud;
    cli::ProgressBar off(quiet, false), on(loud, true);
    // Both bars get the same calls, so the flag given to the constructor is the only cause of a
    // difference in output.
    for (cli::ProgressBar* bar : {&off, &on}) {
        bar->OnStatus("Lower wavesample 1 of 8");
        bar->OnProgress(10, 100);
        bar->OnProgressEnd();
    }
    EXPECT_EQ(quiet.str(), "");
    EXPECT_NE(loud.str().find("10 of 100 bytes"), std::string::npos);
    // These four characters return the cursor to the start of the line and erase it, so that
    // whatever is printed next does not run into the remains of the progress line.
    EXPECT_EQ(loud.str().substr(loud.str().size() - 4), "\r\033[K");
}

} // namespace
} // namespace kestrel::test
