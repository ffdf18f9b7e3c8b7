/*
 * Turns one command line into one action and an exit status. Run has Parse fill an Options record,
 * answers help, version and image commands without touching MIDI, then registers the virtual
 * Mirage and hands over to a command function. The commands that talk to the sampler build a
 * Sampler, which owns the session and the open ports, open it with OpenSampler, and push jobs
 * through Sampler::Run one after another. Each job blocks until it ends, and its Error becomes
 * text on the error stream plus kFailure. Fetched data stays in the Sampler's data between jobs,
 * so later jobs and the printed results build on earlier ones.
 */
#include "Cli.h"

#include "ImageCommands.h"
#include "ProgressBar.h"

#include "audio/WaveTableFile.h"
#include "emulator/VirtualMirageDevice.h"
#include "midi/MidiDeviceLayer.h"
#include "mirage/MirConfigParams.h"
#include "mirage/ParameterTable.h"
#include "session/Session.h"
#include "session/SoundJobs.h"
#include "session/TransferJobs.h"
#include "sounds/DiskImage.h"
#include "sounds/FileBytes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ostream>

namespace kestrel::cli {
namespace {

// These limits serve both as the check and as the numbers in the error text, because ParseNumber
// writes them into its message. The help text repeats them by hand, so a change here needs one
// there too.
constexpr uint32_t kMinRate = 100;     // bytes per second, as in MIDI Settings
constexpr uint32_t kMaxRate = 1000000;
constexpr uint32_t kMaxPauseMs = 1000;

const char* const kHelp =
    R"(Usage: kestrel-cli [options] COMMAND ...

An Ensoniq Mirage from the command line: back up the sampler into a disk
image, restore a sound from one, fetch and send single wavesamples as WAV
files, print the configuration, and look into disk images.

Commands:
  ports                          every MIDI input and output with its index
  backup [--slot N] [--config] IMAGE
                                 the sampler's sound (both halves) into sound
                                 N of IMAGE, a new or an existing disk image
                                 (default: 1 of a new image, the first empty
                                 one of an existing image); --config also
                                 stores the sampler's configuration in an
                                 existing image (a new one always gets it)
  restore IMAGE --sound N [--half lower|upper] [--verify]
                                 sound N of IMAGE into the sampler, both
                                 halves or one; --verify reads the wave
                                 memory back and compares it
  get-wave --half H --wavesample W FILE.wav
                                 wavesample W (1-8) of half H as a WAV file
  send-wave FILE.wav --half H --wavesample W
                                 a WAV file into wavesample W of half H (at
                                 most the wavesample's pages)
  get-config [--json]            every configuration value, as text or JSON
  image list IMAGE               what a disk image holds
  image export IMAGE --sound N DIR
                                 sound N of IMAGE as a WAV file per
                                 wavesample and a JSON file of every value

MIDI:
  --in PORT, --out PORT          the devices, by name or by the index that
                                 `ports` shows (default: the virtual Mirage)
  --rate BYTES                   send at most this many bytes a second
                                 (100 to 1,000,000), as in MIDI Settings
  --pause MS                     wait this long after each message (0-1000)

Other:
  -h, --help                     this text
  -v, --version                  the version

A progress bar shows on the error stream when it is a terminal. Ctrl+C
interrupts a transfer; a backup then writes nothing.

Exit status: 0 success, 1 failure (the reason on the error stream), 2 a
wrong command line.
)";

// ---- Ctrl+C -------------------------------------------------------------------------------

std::atomic<bool> g_interrupted{false};

// Does nothing but set an atomic flag, since little else is allowed inside a signal handler. The
// timer in Sampler::Run picks the flag up within about 20 ms and does the actual stopping on the
// event loop.
extern "C" void OnSignal(int) {
    g_interrupted = true;
}

// Catches Ctrl+C and termination requests for as long as the object lives, then puts the earlier
// handlers back. Sampler::Run holds one per job, so outside a running job the signals act as they
// did before.
class SignalScope {
public:
    SignalScope() {
        // Clears a leftover request before the handlers go in; otherwise an interrupt from an
        // earlier job could stop the next one at its first timer tick.
        g_interrupted = false;
        m_previousInt = std::signal(SIGINT, OnSignal);
        m_previousTerm = std::signal(SIGTERM, OnSignal);
    }
    ~SignalScope() {
        std::signal(SIGINT, m_previousInt);
        std::signal(SIGTERM, m_previousTerm);
    }

private:
    void (*m_previousInt)(int);
    void (*m_previousTerm)(int);
};

// ---- The command line -----------------------------------------------------------------

struct Usage {
    std::string problem;
};

// The parsed command line, with defaults that mean "not given". Zero can stand for that in slot,
// sound, wavesample and rate because their valid ranges start at 1 or higher; half needs -1, as 0
// is the lower half.
struct Options {
    QString command;
    QStringList args;
    QString in, out;
    uint32_t rate = 0;
    uint32_t pause = 0;
    int slot = 0;
    int sound = 0;
    int half = -1; // 0 lower, 1 upper
    int wavesample = 0;
    bool json = false;
    bool verify = false;
    bool config = false;
};

// Returns the number, or 0 with the problem filled in when the text is no number or lies outside
// low to high. Text "4" for slot, with a range of 1 to 3, gives "--slot takes a number from 1 to
// 3, not '4'". Callers whose range excludes 0 can test the result alone; a range that includes 0
// has to be judged by the problem text.
int ParseNumber(const QString& text, int low, int high, const char* option, std::string& problem) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) {
        problem = std::string("--") + option + " takes a number from " + std::to_string(low) +
                  " to " + std::to_string(high) + ", not '" + text.toStdString() + "'";
        return 0;
    }
    return v;
}

// Which options each command takes, beyond the MIDI ones.
bool Takes(const QString& command, const QString& option) {
    // A command that takes an option must be listed here, or Parse rejects the option. The image
    // entry covers both of its forms; Parse refuses --sound for image list later, once the
    // subcommand is known. An unknown command yields an empty list and so takes nothing.
    static const QMap<QString, QStringList> allowed = {
        {"ports", {}},
        {"backup", {"slot", "config"}},
        {"restore", {"sound", "half", "verify"}},
        {"get-wave", {"half", "wavesample"}},
        {"send-wave", {"half", "wavesample"}},
        {"get-config", {"json"}},
        {"image", {"sound"}},
    };
    return allowed.value(command).contains(option);
}

// Checks in stages: syntax, help and version, the command's name, options that don't belong to it,
// the values, and last what the command requires. It returns false with the problem set at the
// first failure. On success without help or version, the argument count is right and the required
// options are present, which lets the command functions index o.args without checking.
bool Parse(const QStringList& arguments, Options& o, std::string& problem, bool& help,
           bool& version) {
    QCommandLineParser p;
    // Options may follow the files, as in `restore IMAGE --sound 2`.
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption hOpt({"h", "help"}, "help");
    const QCommandLineOption vOpt({"v", "version"}, "version");
    const QCommandLineOption in("in", "in", "PORT"), out("out", "out", "PORT");
    const QCommandLineOption rate("rate", "rate", "BYTES"), pause("pause", "pause", "MS");
    const QCommandLineOption slot("slot", "slot", "N"), sound("sound", "sound", "N");
    const QCommandLineOption half("half", "half", "H"), wave("wavesample", "wavesample", "W");
    const QCommandLineOption json("json", "json"), verify("verify", "verify"),
        config("config", "config");
    p.addOptions({hOpt, vOpt, in, out, rate, pause, slot, sound, half, wave, json, verify, config});
    if (!p.parse(arguments)) {
        problem = p.errorText().toStdString();
        return false;
    }
    help = p.isSet(hOpt);
    version = p.isSet(vOpt);
    // Leaves before a command is demanded, so `kestrel-cli --help` works alone. The Options stay
    // at their defaults in this case, and the caller must look at help and version before using
    // them.
    if (help || version)
        return true;
    QStringList positional = p.positionalArguments();
    if (positional.isEmpty()) {
        problem = "no command given";
        return false;
    }
    o.command = positional.takeFirst();
    o.args = positional;
    static const QStringList commands = {"ports",    "backup",    "restore", "get-wave",
                                         "send-wave", "get-config", "image"};
    if (!commands.contains(o.command)) {
        problem = "unknown command '" + o.command.toStdString() + "'";
        return false;
    }
    // An option that would have no effect is an error rather than being dropped silently: `ports
    // --slot 2` fails here. The MIDI options are absent from this list and are therefore accepted
    // with every command.
    for (const char* name : {"slot", "sound", "half", "wavesample", "json", "verify", "config"})
        if (p.isSet(QString::fromLatin1(name)) && !Takes(o.command, QString::fromLatin1(name))) {
            problem = std::string("--") + name + " is no option of " + o.command.toStdString();
            return false;
        }
    o.in = p.value(in);
    o.out = p.value(out);
    // The assignment sits inside the condition: ParseNumber returns 0 only on failure here, since
    // the lowest rate is 100. The slot, sound and wavesample checks below rely on the same
    // property.
    if (p.isSet(rate) &&
        (o.rate = static_cast<uint32_t>(ParseNumber(p.value(rate), kMinRate, kMaxRate, "rate", problem))) == 0)
        return false;
    if (p.isSet(pause)) {
        // A pause of 0 is a valid value, so the result can't signal failure. The problem text can,
        // as it is still empty when parsing gets this far.
        o.pause = static_cast<uint32_t>(ParseNumber(p.value(pause), 0, kMaxPauseMs, "pause", problem));
        if (!problem.empty())
            return false;
    }
    if (p.isSet(slot) && (o.slot = ParseNumber(p.value(slot), 1, 3, "slot", problem)) == 0)
        return false;
    if (p.isSet(sound) && (o.sound = ParseNumber(p.value(sound), 1, 3, "sound", problem)) == 0)
        return false;
    if (p.isSet(wave) && (o.wavesample = ParseNumber(p.value(wave), 1, 8, "wavesample", problem)) == 0)
        return false;
    if (p.isSet(half)) {
        const QString h = p.value(half).toLower();
        if (h != "lower" && h != "upper") {
            problem = "--half takes lower or upper, not '" + p.value(half).toStdString() + "'";
            return false;
        }
        // Half is matched without regard to case, so "Upper" gives 1. The error above quotes the
        // text as it was typed.
        o.half = h == "upper" ? 1 : 0;
    }
    o.json = p.isSet(json);
    o.verify = p.isSet(verify);
    o.config = p.isSet(config);

    // What each command needs.
    auto need = [&](int count, const char* what) {
        if (o.args.size() != count) {
            problem = o.command.toStdString() + " takes " + what;
            return false;
        }
        return true;
    };
    if (o.command == "ports" || o.command == "get-config")
        return need(0, "no file");
    if (o.command == "backup")
        return need(1, "one disk image");
    if (o.command == "restore") {
        if (!need(1, "one disk image"))
            return false;
        if (o.sound == 0) {
            problem = "restore needs --sound N";
            return false;
        }
        return true;
    }
    if (o.command == "get-wave" || o.command == "send-wave") {
        if (!need(1, "one WAV file"))
            return false;
        if (o.half < 0 || o.wavesample == 0) {
            problem = o.command.toStdString() + " needs --half lower|upper and --wavesample W";
            return false;
        }
        return true;
    }
    // image list IMAGE | image export IMAGE --sound N DIR
    const QString sub = o.args.value(0);
    if (sub == "list") {
        if (o.sound != 0) {
            problem = "--sound is no option of image list";
            return false;
        }
        // The count includes the subcommand itself: "list" and IMAGE make 2, while "export", IMAGE
        // and DIR make 3.
        if (o.args.size() != 2) {
            problem = "image list takes IMAGE";
            return false;
        }
        return true;
    }
    if (sub == "export") {
        if (o.args.size() != 3) {
            problem = "image export takes IMAGE --sound N DIR";
            return false;
        }
        if (o.sound == 0) {
            problem = "image export needs --sound N";
            return false;
        }
        return true;
    }
    problem = "image takes list or export";
    return false;
}

// ---- The sampler ----------------------------------------------------------------------

// The whole name: two ports may share a cut-short description.
std::string Name(uint32_t index, bool input) {
    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    return input ? layer.GetMidiInName(index) : layer.GetMidiOutName(index);
}

// A port by index or by name: the exact name, else the one name that
// begins with it or holds it.
bool Resolve(const QString& spec, bool input, uint32_t& index, std::string& error) {
    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    const uint32_t count = input ? layer.GetNumInDevices() : layer.GetNumOutDevices();
    const char* kind = input ? "input" : "output";
    // No port given means device 0, which is the virtual Mirage because Run registers it before
    // any command looks at the lists. The index isn't compared with the count here.
    if (spec.isEmpty()) {
        index = 0;
        return true;
    }
    // Text that reads as a number is taken as an index and never tried as a name. With three
    // inputs, "2" gives the last one and "3" is an error that states the count.
    bool number = false;
    const uint32_t n = spec.toUInt(&number);
    if (number) {
        if (n < count) {
            index = n;
            return true;
        }
        error = "there is no MIDI " + std::string(kind) + " " + spec.toStdString() + " (there are " +
                std::to_string(count) + "); `kestrel-cli ports` lists them";
        return false;
    }
    const std::string wanted = spec.toStdString();
    std::vector<uint32_t> holding;
    // An exact name wins at once, even if earlier ports merely contained the text. With "Mio" and
    // "Mio 2" present, "Mio" picks the first and "2" would be an index, while "Mi" matches both
    // and ends in the error that lists them. The comparison is case-sensitive.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = Name(i, input);
        if (name == wanted) {
            index = i;
            return true;
        }
        if (name.find(wanted) != std::string::npos)
            holding.push_back(i);
    }
    if (holding.size() == 1) {
        index = holding[0];
        return true;
    }
    if (holding.empty())
        error = "no MIDI " + std::string(kind) + " is called '" + wanted +
                "'; `kestrel-cli ports` lists them";
    else {
        error = "'" + wanted + "' names several MIDI " + std::string(kind) + "s:";
        for (uint32_t i : holding)
            error += " " + std::to_string(i) + " (" + Name(i, input) + ")";
        error += "; give the index or the whole name";
    }
    return false;
}

// Owns the sampler data, the session working on it and the progress bar that observes its jobs.
// Create it, call Open once, then call Run for each job; the destructor shuts the ports whether or
// not Open succeeded.
class Sampler {
public:
    Sampler(const Streams& streams) : m_session(m_data), m_bar(streams.err, streams.terminal) {
        m_session.Jobs().SetObserver(&m_bar);
    }
    ~Sampler() {
        // The order matters. The observer is detached first because m_bar is destroyed before
        // m_session, then any current job is replaced by none, and only after that do the ports
        // close under it. The lost listener captures this object, so it must be removed before the
        // object is gone.
        m_session.Jobs().SetObserver(nullptr);
        m_session.Jobs().Start(nullptr);
        m_session.Link().Sender().Close();
        m_session.Link().Receiver().Close();
        MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
        if (m_lostListener != 0)
            layer.RemoveLostListener(m_lostListener);
        layer.CloseAll();
        layer.FinishClosing();
    }

    // Applies the output settings, finds both ports, then opens the input and the output. It
    // returns false with a reason at the first failure and undoes nothing itself, since the
    // destructor closes both ends.
    bool Open(const Options& o, std::string& error) {
        MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
        // Zero in both fields leaves the layer's settings untouched, so `--pause 0` alone changes
        // nothing. If just one is given, the other is passed as 0.
        if (o.rate != 0 || o.pause != 0)
            layer.SetOutputSettings({o.rate, o.pause});
        uint32_t in = 0, out = 0;
        if (!Resolve(o.in, true, in, error) || !Resolve(o.out, false, out, error))
            return false;
        m_session.Link().CreateNotifyWindows(nullptr);
        if (!m_session.Link().Receiver().Open(in, MIDI_OPEN_FLAGS)) {
            error = "the MIDI input " + Name(in, true) + " could not be opened";
            return false;
        }
        m_session.Link().Receiver().Start();
        if (!m_session.Link().Sender().Open(out, MIDI_OPEN_FLAGS)) {
            error = "the MIDI output " + Name(out, false) + " could not be opened";
            return false;
        }
        // The listener only records what went away; the timer in Run acts on it. The text is never
        // cleared, so once a device is lost, later jobs of this Sampler are stopped too.
        m_lostListener = layer.AddLostListener([this](MidiHandle, bool output, const std::string& name) {
            m_lost = "the MIDI " + std::string(output ? "output " : "input ") + name + " went away";
        });
        return true;
    }

    // Runs a job to its end. The error it ended with (or the loss of a
    // device, or an interrupt: `interrupted` says what that left).
    Error Run(std::shared_ptr<Job> job,
              const std::string& interrupted = "interrupted; the sampler may hold part of "
                                               "what was sent") {
        // Forgets the previous job's outcome. Without it, Finished could still be true from that
        // job and the loop below would be skipped.
        m_bar.Reset();
        SignalScope signalScope;
        QEventLoop loop;
        QTimer watch;
        Error stopped;
        // The tick looks at completion first, so a job that ended just before a device loss or a
        // Ctrl+C still reports its own result.
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (m_bar.Finished()) {
                loop.quit();
                return;
            }
            if (!m_lost.empty()) {
                // Starting a null job drops the current one. The reason goes into a separate
                // variable because it comes from here and not from the job.
                m_session.Jobs().Start(nullptr);
                stopped = Error(ErrorCode::DeviceLost, m_lost + "; nothing more was done");
                loop.quit();
                return;
            }
            if (g_interrupted) {
                // Reset so that one Ctrl+C is handled once and a further one counts anew.
                g_interrupted = false;
                // A reply that is awaited ends with the interrupt; a send
                // in progress is stopped where it is.
                const Error reason(ErrorCode::Interrupted, interrupted);
                // When Interrupt returns true, the loop keeps running until the bar reports the
                // job finished, and the bar's result is returned. When it returns false, the job
                // is dropped here and the reason is returned directly.
                if (!m_session.Jobs().Interrupt(reason)) {
                    m_session.Jobs().Start(nullptr);
                    stopped = reason;
                    loop.quit();
                }
            }
        });
        watch.start(20);
        m_session.Jobs().Start(std::move(job));
        // A job may finish inside Start; then there is nothing to wait for.
        if (!m_bar.Finished())
            loop.exec();
        return stopped ? stopped : m_bar.Result();
    }

    SamplerData& Data() { return m_data; }
    const ProgressBar& Bar() const { return m_bar; }

private:
    // Declaration order is construction order: the session is built on m_data, so the data must
    // come first, and it is destroyed after the session.
    SamplerData m_data;
    Session m_session;
    ProgressBar m_bar;
    int m_lostListener = 0;
    std::string m_lost;
};

int Fail(const Streams& s, const std::string& reason) {
    s.err << "kestrel-cli: " << reason << "\n";
    return kFailure;
}

// Keeps a failed job from printing an empty reason.
int FailWith(const Streams& s, const Error& e) {
    return Fail(s, e.Text().empty() ? std::string("the transfer did not end well") : e.Text());
}

// Opens the devices: false, told, when it did not work.
bool OpenSampler(Sampler& sampler, const Options& o, const Streams& s) {
    std::string error;
    if (sampler.Open(o, error))
        return true;
    Fail(s, error);
    return false;
}

// Encodes a path for the functions that open files. Messages use toStdString instead, which yields
// UTF-8.
std::string File(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// ---- Commands -----------------------------------------------------------------------------

int Ports(const Streams& s) {
    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    const uint32_t ins = layer.GetNumInDevices();
    const uint32_t outs = layer.GetNumOutDevices();
    s.out << "MIDI inputs (--in):\n";
    for (uint32_t i = 0; i < ins; ++i)
        s.out << "  " << i << "  " << Name(i, true) << "\n";
    s.out << "MIDI outputs (--out):\n";
    for (uint32_t i = 0; i < outs; ++i)
        s.out << "  " << i << "  " << Name(i, false) << "\n";
    return kSuccess;
}

// Checks the image and settles the slot before opening the sampler, so an unreadable or full image
// fails without a transfer. The file is written only in the callback that receives the finished
// backup.
int Backup(const Options& o, const Streams& s) {
    const QString path = o.args[0];
    const std::string file = File(path);
    const bool exists = QFileInfo::exists(path);
    DiskImage image;
    std::string error;
    if (exists && !image.Load(file, error))
        return Fail(s, "cannot back up into " + path.toStdString() + ": " + error);
    int slot = o.slot;
    // Without --slot, takes the first blank sound. If sound 1 is filled and sound 2 blank, the
    // loop stops with slot 2. A slot given by the user is used even if it is filled, and its sound
    // is replaced.
    if (slot == 0) {
        for (int n = 1; n <= DiskImage::kSoundSlots && slot == 0; ++n)
            if (image.IsSoundBlank(n))
                slot = n;
        if (slot == 0)
            return Fail(s, path.toStdString() + " has no empty sound slot; choose one with "
                           "--slot N, whose sound is then replaced");
    }
    const bool configuration = o.config || !exists;
    Sampler sampler(s);
    if (!OpenSampler(sampler, o, s))
        return kFailure;
    std::vector<std::string> notes;
    // The callback starts again from the file instead of the image loaded above, so changes made
    // to the file during the transfer are kept. The slot stays the one chosen earlier. An Error
    // returned from here carries the reason the image wasn't written.
    auto deliver = [&](const BackupResult& result, std::string&) {
        // The file as it is now, or a new image; written whole via a
        // temporary file, so an interrupted or failed backup leaves it as it was.
        DiskImage target;
        std::string problem;
        if (QFileInfo::exists(path) && !target.Load(file, problem))
            return Error(ErrorCode::NoWaveData, "the backup was not written: " + problem);
        if (!target.SetSound(slot, result.sound, problem))
            return Error(ErrorCode::NoWaveData, problem);
        if (configuration)
            target.SetConfigurationFromReply(result.configuration.data(), result.configuration.size());
        if (!target.Save(file, problem))
            return Error(ErrorCode::NoWaveData, problem);
        // Copied out because the result belongs to the job; the notes are printed after Run has
        // returned.
        notes = result.notes;
        if (!target.HoldsOperatingSystem())
            notes.push_back(target.OperatingSystemText());
        return Error();
    };
    const Error e = sampler.Run(std::make_shared<SoundBackupJob>(std::move(deliver)),
                                exists ? "interrupted; " + path.toStdString() + " is as it was"
                                       : "interrupted; no image was made");
    if (e)
        return FailWith(s, e);
    s.out << "Backed up the sampler into sound " << slot << " of " << path.toStdString()
          << (configuration ? ", with its configuration" : "") << ".\n";
    for (const std::string& n : notes)
        s.out << n << "\n";
    return kSuccess;
}

int Restore(const Options& o, const Streams& s) {
    const QString path = o.args[0];
    DiskImage image;
    std::string error;
    if (!image.Load(File(path), error))
        return Fail(s, "cannot restore from " + path.toStdString() + ": " + error);
    RestoreArgs args;
    image.GetSound(o.sound, args.sound);
    if (args.sound.IsBlank())
        return Fail(s, "sound " + std::to_string(o.sound) + " of " + path.toStdString() +
                           " is empty; `kestrel-cli image list` shows what it holds");
    // With half 0 this gives lower alone, with 1 upper alone, and with -1 both. The last case is
    // narrowed further down to the halves that hold something, so a blank half isn't sent over the
    // sampler's own.
    args.lower = o.half != 1;
    args.upper = o.half != 0;
    // For -1 this refers to the lower half, but it is used only when a half was named.
    const SoundHalf& only = args.sound.Half(o.half == 1 ? KeyboardHalf::Upper : KeyboardHalf::Lower);
    if (o.half >= 0 && only.IsBlank())
        return Fail(s, std::string("the ") + HalfName(only.Which()) + " half of sound " +
                           std::to_string(o.sound) + " is blank");
    if (o.half < 0) {
        args.lower = !args.sound.Lower().IsBlank();
        args.upper = !args.sound.Upper().IsBlank();
    }
    args.verify = o.verify;
    args.what = "Sound " + std::to_string(o.sound) + " of " + QFileInfo(path).fileName().toStdString();
    Sampler sampler(s);
    if (!OpenSampler(sampler, o, s))
        return kFailure;
    // The arguments are moved into the job, so args must not be read after this line.
    const Error e = sampler.Run(std::make_shared<SoundRestoreJob>(std::move(args)));
    if (e)
        return FailWith(s, e);
    for (const std::string& m : sampler.Bar().Messages())
        s.out << m << "\n";
    return kSuccess;
}

Selection SelectionOf(const Options& o) {
    Selection sel;
    sel.upper = o.half == 1;
    sel.wavesample = o.wavesample;
    return sel;
}

std::string WaveName(const Options& o) {
    return std::string(o.half == 1 ? "upper" : "lower") + " wavesample " +
           std::to_string(o.wavesample);
}

int GetWave(const Options& o, const Streams& s) {
    const QString path = o.args[0];
    Sampler sampler(s);
    if (!OpenSampler(sampler, o, s))
        return kFailure;
    // The configuration first: the loop guard and the table's rate need it.
    Error e = sampler.Run(MakeConfigurationFetch());
    if (e)
        return FailWith(s, e);
    e = sampler.Run(MakeWaveTableFetch(SelectionOf(o)));
    if (e)
        return FailWith(s, e);
    const MirWaveTable& table = sampler.Data().GetWaveTable();
    // The fetch can end without an error and still leave no samples. The job's messages then say
    // why; the plain success message is filtered out so it doesn't contradict the failure.
    if (table.GetData() == nullptr) {
        std::string why;
        for (const std::string& m : sampler.Bar().Messages())
            if (m != "Got Wave Table")
                why += " " + m;
        return Fail(s, "the sampler sent no usable wave table for " + WaveName(o) + "." + why);
    }
    // Messages go to the error stream even if saving succeeded, which keeps standard output to the
    // one result line.
    const FileResult saved = SaveWaveTableFile(table, File(path));
    for (const std::string& m : saved.Messages())
        s.err << "kestrel-cli: " << m << "\n";
    if (!saved.Ok())
        return kFailure;
    s.out << "Wrote " << GroupedNumber(table.GetLength()) << " samples of " << WaveName(o) << " to "
          << path.toStdString() << " at " << GroupedNumber(static_cast<uint64_t>(table.GetSampleRate()))
          << " samples a second.\n";
    return kSuccess;
}

// Loads the file before opening any port, so a bad file never reaches the sampler. Then three jobs
// run in a fixed order: fetch the configuration, select the wavesample, send. A failure in one
// skips those after it.
int SendWave(const Options& o, const Streams& s) {
    const QString path = o.args[0];
    Sampler sampler(s);
    // The file is loaded straight into the sampler data the session works on. The send arguments
    // below carry only the selection and the limit, not the samples.
    MirWaveTable& table = sampler.Data().GetWaveTable();
    const FileResult loaded = LoadWaveTableFile(table, File(path));
    for (const std::string& m : loaded.Messages())
        s.err << "kestrel-cli: " << m << "\n";
    if (!loaded.Ok() || table.GetData() == nullptr)
        return loaded.Ok() ? Fail(s, path.toStdString() + " holds no sample data") : kFailure;
    if (!OpenSampler(sampler, o, s))
        return kFailure;
    // The configuration first: the loop guard, the wavesample's pages and
    // the Sample Time Adjust value the send moves.
    Error e = sampler.Run(MakeConfigurationFetch());
    if (e)
        return FailWith(s, e);
    // The bank index is the half itself, 0 lower and 1 upper. The start and end pages are read
    // after the configuration fetch, because the limit must come from the sampler's current
    // values.
    const MirWaveSampleCtrlBlock& ws =
        sampler.Data().GetProgramBank(o.half).GetWaveSample(o.wavesample);
    WaveTableSendArgs args;
    args.selection = SelectionOf(o);
    // Never past the wavesample's own pages, so its neighbours stay.
    args.sampleLimit = SampleLimit(true, ws.GetWavesampleStart(), ws.GetWavesampleEnd());
    if (args.sampleLimit == 0)
        args.sampleLimit = 256; // a wavesample of one page
    // The send goes to the wavesample the sampler has selected.
    e = sampler.Run(MakeWavesampleSelect(o.half == 1 ? KeyboardHalf::Upper : KeyboardHalf::Lower,
                                         o.wavesample));
    if (!e)
        e = sampler.Run(std::make_shared<WaveTableSendJob>(args));
    if (e)
        return FailWith(s, e);
    // Works out what fitted: with a limit of 256, a file of 1,000 samples reports 256 sent and
    // then says the rest was not. A file of 200 reports 200 and prints no second message.
    const uint32_t sent = std::min(table.GetLength(), args.sampleLimit);
    s.out << "Sent " << GroupedNumber(sent) << " samples of " << path.toStdString() << " to "
          << WaveName(o) << " (pages " << int(ws.GetWavesampleStart()) << "\u2013"
          << int(ws.GetWavesampleEnd()) << ").\n";
    if (sent < table.GetLength())
        s.out << "The file holds " << GroupedNumber(table.GetLength())
              << " samples; the wavesample has room for " << GroupedNumber(sent)
              << ", so the rest was not sent.\n";
    return kSuccess;
}

int GetConfig(const Options& o, const Streams& s) {
    Sampler sampler(s);
    if (!OpenSampler(sampler, o, s))
        return kFailure;
    const Error e = sampler.Run(MakeConfigurationFetch());
    if (e)
        return FailWith(s, e);
    const MirConfigParams& config = sampler.Data().GetConfigParams();
    if (o.json) {
        s.out << ConfigurationJson(config).toStdString();
        return kSuccess;
    }
    // The parameter table also covers other scopes, so the filter keeps the text output to
    // configuration values.
    for (const ParameterInfo& p : MirageParameters())
        if (p.scope == ParamScope::Configuration)
            s.out << p.name << " (" << p.number << "): " << ReadField(p, config) << "\n";
    return kSuccess;
}

} // namespace

const char* HelpText() {
    return kHelp;
}

int Run(const QStringList& arguments, const Streams& s) {
    Options o;
    std::string problem;
    bool help = false, version = false;
    if (!Parse(arguments, o, problem, help, version)) {
        s.err << "kestrel-cli: " << problem << "\nTry 'kestrel-cli --help' for more information.\n";
        return kUsage;
    }
    if (help) {
        s.out << kHelp;
        return kSuccess;
    }
    if (version) {
        s.out << "kestrel-cli 1.0\n";
        return kSuccess;
    }
    // Image commands end here, before any MIDI device is registered or opened. Parse has already
    // ensured that the subcommand is list or export and that the arguments indexed here exist.
    if (o.command == "image")
        return o.args[0] == "list" ? ImageList(o.args[1], s) : ImageExport(o.args[1], o.sound, o.args[2], s);

    // The virtual Mirage is device 0 of both lists, as in the program.
    static const bool registered = [] {
        MidiDeviceLayer::Instance().RegisterInProcessDevice(VirtualMirageDevice::Instance());
        return true;
    }();
    (void)registered;
    if (o.command == "ports")
        return Ports(s);
    if (o.command == "backup")
        return Backup(o, s);
    if (o.command == "restore")
        return Restore(o, s);
    if (o.command == "get-wave")
        return GetWave(o, s);
    if (o.command == "send-wave")
        return SendWave(o, s);
    // Only get-config is left, because Parse rejects names outside its command list. A new command
    // needs an entry there, one in Takes, a check of its arguments, and a branch above this line.
    return GetConfig(o, s);
}

} // namespace kestrel::cli
