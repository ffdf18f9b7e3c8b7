// The program (main frame and form, offscreen) in this process against
// kestrel-mirage in another, over a real MIDI system (a private JACK server,
// or the ALSA sequencer: support/TestMidiSystem.h): a configuration fetch, a
// wave-table fetch, saving and opening it, and sending it back put on the
// wire exactly the bytes the same session puts there against the in-process
// virtual Mirage (and on JACK, as one event per short message). A
// connection made outside the program chooses its device. And the sampler's
// port vanishing mid-fetch and mid-send: the program goes on, the document
// keeps its data, no success is reported, and the next transfer on another
// device works. And the sampler's ports kept by name over starts, their
// going and their return.

#include "MirageProcess.h"
#include "app/AppTestSupport.h"
#include "app/MirageWire.h"
#include "support/TestMidiSystem.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "emulator/MirageState.h"
#include "midi/MidiDeviceLayer.h"
#include "res/resource.h"

#include "mirage/MidiBytes.h"

#include <QAction>
#include <QMenu>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <csignal>
#include <mutex>
#include <sstream>
#include <unistd.h>

using namespace kestrel::test;

namespace {

// A message as kestrel-mirage --verbose writes it: long ones as their first
// 24 and last 8 bytes and their length.
std::string ToolLine(bool received, const Bytes& m) {
    std::string s;
    char b[4];
    auto add = [&](size_t i) {
        std::snprintf(b, sizeof b, "%02X", m[i]);
        if (!s.empty() && s.back() != ' ')
            s += ' ';
        s += b;
    };
    if (m.size() <= 48) {
        for (size_t i = 0; i < m.size(); ++i)
            add(i);
    } else {
        for (size_t i = 0; i < 24; ++i)
            add(i);
        s += " ...";
        for (size_t i = m.size() - 8; i < m.size(); ++i)
            add(i);
    }
    return std::string(received ? "<- " : "-> ") + s + " (" + std::to_string(m.size()) + " bytes)";
}

std::vector<std::string> ToolLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("<- ", 0) == 0 || line.rfind("-> ", 0) == 0)
            lines.push_back(line);
    return lines;
}

QString Joined(const std::vector<std::string>& lines) {
    QString s;
    for (const std::string& l : lines)
        s += QString::fromStdString(l) + QLatin1Char('\n');
    return s;
}

// Every event on a JACK port, as it was written: a recorder that takes an
// event as a message sees what we send.
class JackEventRecorder {
public:
    bool Open(const std::string& source) {
        jack_status_t status;
        m_client = jack_client_open("kestrel-test-recorder", JackNoStartServer, &status);
        if (m_client == nullptr)
            return false;
        m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &JackEventRecorder::Process, this);
        if (m_in == nullptr || jack_activate(m_client) != 0)
            return false;
        return jack_connect(m_client, source.c_str(), jack_port_name(m_in)) == 0;
    }
    ~JackEventRecorder() {
        if (m_client != nullptr)
            jack_client_close(m_client);
    }
    std::vector<Bytes> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackEventRecorder*>(arg);
        void* buffer = jack_port_get_buffer(self->m_in, frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) == 0)
                self->m_events.emplace_back(e.buffer, e.buffer + e.size);
        }
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_in = nullptr;
    std::mutex m_mutex;
    std::vector<Bytes> m_events;
};

// What is wrong with events as a recorder would take them, or "": each
// short message one event of its own, each event of system exclusive a
// piece of one message only, at most `fragment` bytes.
std::string EventFault(const std::vector<Bytes>& events, size_t fragment) {
    bool inSysEx = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const Bytes& e = events[i];
        const std::string at = "event " + std::to_string(i) + " of " + std::to_string(events.size());
        if (e.empty())
            return at + " is empty";
        // A piece of system exclusive may be its F7 alone: the writer sends
        // what the queue holds, and the end may not have been put yet.
        if (e[0] == 0xF0 || ((e[0] < 0x80 || e[0] == 0xF7) && inSysEx)) {
            if (e.size() > fragment)
                return at + " is longer than a fragment";
            for (size_t k = 1; k < e.size(); ++k)
                if ((e[k] & 0x80) && e[k] != 0xF7)
                    return at + " holds a status byte inside system exclusive";
            const auto end = std::find(e.begin(), e.end(), 0xF7);
            if (end != e.end() && end + 1 != e.end())
                return at + " goes on after its F7";
            inSysEx = end == e.end();
        } else if (e[0] & 0x80) {
            if (inSysEx)
                return at + " cuts into system exclusive";
            if (e.size() != 1 + static_cast<size_t>(kestrel::MidiDataLength(e[0])))
                return at + " is not one whole short message";
        } else {
            return at + " starts with a data byte outside any message";
        }
    }
    return inSysEx ? "the last message never ended" : "";
}

// The replies come from another process: a longer wait, and a longer settle.
bool WaitForBoxes(const MessageRecorder& messages, int boxes) {
    return WaitForEnd(messages, boxes, 20000, 30);
}

// The entry of a device menu whose text holds name, as a command id; 0 if none.
unsigned DeviceCommand(CMidiDeviceMenuBase& menu, const std::string& name) {
    for (QAction* a : menu.GetPopup()->actions())
        if (a->text().contains(QString::fromStdString(name)))
            return a->data().toUInt();
    return 0;
}

// The command ids of the checked entries of a device menu.
QList<unsigned> Checked(const CMidiDeviceMenuBase& menu) {
    QList<unsigned> ids;
    for (QAction* a : menu.GetPopup()->actions())
        if (a->isChecked())
            ids << a->data().toUInt();
    return ids;
}

// A lower-half wavesample whose loop is on, so that the loop guard is on the wire too.
int LoopedWavesample() {
    kestrel::MirageModel reference;
    for (int n = 0; n < 8; ++n)
        if (reference.State().halves[0].wavesamples[n][kestrel::WsValue::LoopSwitch] != 0)
            return n + 1;
    return 1;
}

} // namespace

class TransferJackTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestMidiSystem> m_server;
    std::string m_name;
    int m_tools = 0;

    // Starts kestrel-mirage and the program with its ports in the device
    // menus, and chooses them.
    bool StartWithTool(MirageProcess& tool, std::vector<std::string> extra) {
        const std::string name = m_name + "-" + std::to_string(++m_tools);
        std::vector<std::string> args = {m_server->ToolFlag(), "--name", name, "--verbose"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!tool.Start(KESTREL_MIRAGE_PROGRAM, args)) {
            qWarning("%s", tool.Output().c_str());
            return false;
        }
        // JACK may take a moment to list the new ports.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!Start())
                return false;
            const unsigned in = DeviceCommand(View()->m_midiInMenu, name + "-out:out");
            const unsigned out = DeviceCommand(View()->m_midiOutMenu, name + "-in:in");
            if (in != 0 && out != 0) {
                Frame()->OnCommand(in);
                Frame()->OnCommand(out);
                return View()->GetReceiver().IsOpen() && View()->GetSender().IsOpen();
            }
            PumpFor(100);
        }
        return false;
    }

    // Starts kestrel-mirage under a client name of its own.
    static bool StartNamed(MirageProcess& tool, const std::string& name) {
        if (tool.Start(KESTREL_MIRAGE_PROGRAM, {"--jack", "--name", name}))
            return true;
        qWarning("%s", tool.Output().c_str());
        return false;
    }

    // Starts the program again until JACK lists the ports of every client
    // named (a new client's ports may take a moment to be listed).
    static bool RestartListing(const std::vector<std::string>& clients) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!Restart())
                return false;
            bool all = true;
            for (const std::string& c : clients)
                all = all && DeviceCommand(View()->m_midiInMenu, c + "-out:out") != 0 &&
                      DeviceCommand(View()->m_midiOutMenu, c + "-in:in") != 0;
            if (all)
                return true;
            PumpFor(100);
        }
        return false;
    }

    // Configuration, a wave table, saved and opened, sent back and fetched again.
    QStringList Session() {
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        if (!WaitForBoxes(messages, 1))
            return messages.Texts() << "(configuration did not end)";
        Frame()->OnCommand(kWavesampleButtons[LoopedWavesample() - 1]);
        PumpFor(20);
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        if (!WaitForBoxes(messages, 2))
            return messages.Texts() << "(fetch did not end)";
        const Bytes fetched = TableSamples();
        const QString path = ScratchPath(QStringLiteral("jack-session.wav"));
        if (!View()->GetDocument()->DoSave(path) || App().OpenDocumentFile(path) == nullptr)
            return messages.Texts() << "(save and open failed)";
        if (TableSamples() != fetched)
            return messages.Texts() << "(the opened table differs)";
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        if (!WaitForBoxes(messages, 3))
            return messages.Texts() << "(send did not end)";
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        if (!WaitForBoxes(messages, 4))
            return messages.Texts() << "(second fetch did not end)";
        if (TableSamples() != fetched)
            return messages.Texts() << "(the sampler did not keep what was sent)";
        PumpFor(200); // the last key messages reach the sampler
        return messages.Texts();
    }

    // The MIDI system for one test: on JACK a private server. The session
    // counts every byte, so its server is synchronous. The fault tests kill
    // kestrel-mirage, and a synchronous jackd (1.9.21) stalls for good when
    // one of its clients is killed: theirs is asynchronous.
    bool StartServer(bool synchronous) {
        m_server = std::make_unique<TestMidiSystem>(synchronous);
        if (!m_server->Available())
            return false;
        if (!m_server->Start())
            qFatal("%s", m_server->Log().c_str());
        return true;
    }

private slots:
    void initTestCase() {
        UseSystemMidiPorts(true);
        m_name = "kt" + std::to_string(getpid());
    }

    void cleanup() {
        App().ExitInstance();
        kestrel::MidiDeviceLayer& layer = kestrel::MidiDeviceLayer::Instance();
        layer.SetOutputSettings(kestrel::OutputSettings{});
        layer.CloseAll();
        // Nothing of ours is left on the server before it goes.
        layer.FinishClosing();
        if (m_server)
            m_server->Stop();
        m_server.reset();
    }

    void aSessionOverTheSystemPutsTheSameBytesOnTheWireAsInProcess() {
        const QStringList boxes = {"Received Mirage Configuration", "Got Wave Table",
                                   "Transfer Completed", "Got Wave Table"};
        if (!StartServer(true))
            QSKIP("no ALSA sequencer here");
        // In process, against the virtual Mirage, written down as the tool
        // logs: what it read and what it answered, in one order.
        QVERIFY(Start());
        std::vector<std::string> inProcess;
        VirtualMirage().SetMessageObserver(
            [&](kestrel::MirageModel::Direction d, const uint8_t* b, size_t n) {
                inProcess.push_back(
                    ToolLine(d == kestrel::MirageModel::Direction::Received, Bytes(b, b + n)));
            });
        QCOMPARE(Session(), boxes);
        VirtualMirage().SetMessageObserver({});
        QVERIFY(inProcess.size() > 10);

        // Over the system, against kestrel-mirage.
        MirageProcess tool;
        QVERIFY(StartWithTool(tool, {}));
        JackEventRecorder recorder;
        if (!m_server->Alsa())
            QVERIFY(recorder.Open("Kestrel:midi_out"));
        QCOMPARE(Session(), boxes);
        if (!m_server->Alsa()) {
            const std::vector<Bytes> events = recorder.Events();
            QVERIFY(events.size() > 10);
            QCOMPARE(QString::fromStdString(EventFault(events, kestrel::kJackFragment)), QString());
        }
        const std::vector<std::string> overJack = ToolLines(tool.Output());
        QCOMPARE(Joined(overJack), Joined(inProcess));
        App().ExitInstance();
        QCOMPARE(tool.Stop(), 0);
    }

    // The menus say which system they list; a connection made with the
    // system's own tool, while the virtual Mirage is chosen, chooses the
    // sampler's ports, and the next fetch goes there.
    void anOutsideConnectionChoosesItsDeviceForTheNextFetch() {
        if (!StartServer(true))
            QSKIP("no ALSA sequencer here");
        MirageProcess tool;
        const std::string name = m_name + "-outside";
        QVERIFY2(tool.Start(KESTREL_MIRAGE_PROGRAM, {m_server->ToolFlag(), "--name", name, "-v"}),
                 tool.Output().c_str());
        QVERIFY(Start());
        CKestrelFormView* view = View();
        QVERIFY(view->m_midiOutMenu.IsChecked(ID_MIDI_OUT_DEVICE_FIRST));
        const QList<QAction*> items = view->m_midiOutMenu.GetPopup()->actions();
        QCOMPARE(items.last()->text(), QString::fromLatin1(m_server->Name()));
        QVERIFY(!items.last()->isEnabled());

        unsigned in = 0, out = 0;
        QVERIFY(PumpUntil([&] {
            in = DeviceCommand(view->m_midiInMenu, name + "-out:out");
            out = DeviceCommand(view->m_midiOutMenu, name + "-in:in");
            return in != 0 && out != 0;
        }));
        const std::string inName = view->m_midiInMenu.FindItem(in)->text().toStdString();
        const std::string outName = view->m_midiOutMenu.FindItem(out)->text().toStdString();
        QVERIFY(m_server->ConnectOutside(m_server->OwnPort(false), outName));
        QVERIFY(m_server->ConnectOutside(inName, m_server->OwnPort(true)));
        QVERIFY(PumpUntil([&] {
            return view->m_midiOutMenu.IsChecked(out) && view->m_midiInMenu.IsChecked(in);
        }));
        QVERIFY(!view->m_midiOutMenu.IsChecked(ID_MIDI_OUT_DEVICE_FIRST));

        MessageRecorder messages;
        const uint64_t inProcess = VirtualMirage().GetCounters().requestsAnswered;
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        QVERIFY(WaitForBoxes(messages, 1));
        QCOMPARE(messages.Texts(), QStringList{"Received Mirage Configuration"});
        QVERIFY2(tool.Output().find("<- F0 0F 01 03 F7") != std::string::npos, tool.Output().c_str());
        QCOMPARE(VirtualMirage().GetCounters().requestsAnswered, inProcess);
        App().ExitInstance();
        QCOMPARE(tool.Stop(), 0);
    }

    // With neither a JACK server nor the sequencer the menus say so, and why
    // they list no hardware ports.
    void withoutAMidiSystemTheMenusSayWhy() {
        if (std::getenv("KESTREL_TEST_MIDI") != nullptr || access("/dev/snd/seq", F_OK) == 0)
            QSKIP("a MIDI system is there");
        setenv("JACK_DEFAULT_SERVER", ("none-" + m_name).c_str(), 1);
        QVERIFY(Start());
        for (CMidiDeviceMenuBase* menu :
             {static_cast<CMidiDeviceMenuBase*>(&View()->m_midiInMenu),
              static_cast<CMidiDeviceMenuBase*>(&View()->m_midiOutMenu)}) {
            const QList<QAction*> items = menu->GetPopup()->actions();
            QVERIFY(items.size() >= 3);
            QCOMPARE(items.last()->text(), QStringLiteral("no MIDI system"));
            QCOMPARE(items[items.size() - 2]->text(),
                     QStringLiteral("No MIDI system found: start JACK or PipeWire, or load the "
                                    "ALSA sequencer"));
            QVERIFY(!items.last()->isEnabled() && !items[items.size() - 2]->isEnabled());
        }
        QCOMPARE(View()->m_midiInMenu.GetCount(), 1); // the virtual Mirage alone
        App().ExitInstance();
        unsetenv("JACK_DEFAULT_SERVER");
    }

    void theSamplerVanishingMidFetch() {
        if (!StartServer(false))
            QSKIP("no ALSA sequencer here");
        MirageProcess tool;
        // The reply crawls at the wire's own speed.
        QVERIFY(StartWithTool(tool, {"--wire=1"}));
        CKestrelFormView* view = View();
        const QString path = ScratchPath(QStringLiteral("before-fetch.wav"));
        WriteWav(path, Pattern(3000, 11), 20000);
        QVERIFY(App().OpenDocumentFile(path) != nullptr);
        const Bytes before = TableSamples();

        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(PumpUntil(
            [&] { return tool.Output().find("<- F0 0F 01 04 F7") != std::string::npos; }));
        PumpFor(300);
        QVERIFY(view->GetReceiver().IsReceiving());
        ::kill(tool.Pid(), SIGKILL);
        tool.Stop();

        // Told once, naming both ports; the wait is over.
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty() && !view->IsBusy(); }, 15000));
        // The other port may go a little later: still one box.
        PumpFor(3000);
        QCOMPARE(messages.Texts().size(), 1);
        QVERIFY(messages.Texts()[0].startsWith("The MIDI device"));
        QVERIFY(messages.Texts()[0].contains(QString::fromStdString(m_name)));
        QVERIFY(!view->m_pProgressDlg);
        // Interrupt recovers: nothing is left to stop.
        messages.Clear();
        Frame()->OnCommand(IDC_INTERRUPT_MIDI);
        QVERIFY(messages.Texts().isEmpty());
        QVERIFY(!view->GetReceiver().IsReceiving());
        QCOMPARE(TableSamples(), before);
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral("WAV File"));

        // The virtual Mirage, chosen next, answers.
        Frame()->OnCommand(ID_MIDI_IN_DEVICE_FIRST);
        Frame()->OnCommand(ID_MIDI_OUT_DEVICE_FIRST);
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(WaitForBoxes(messages, 1));
        QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
        QCOMPARE(Text(view, IDC_FROM), QStringLiteral("Mirage"));
    }

    void theSamplerVanishingMidSend() {
        if (!StartServer(false))
            QSKIP("no ALSA sequencer here");
        MirageProcess tool;
        QVERIFY(StartWithTool(tool, {}));
        CKestrelFormView* view = View();
        const QString path = ScratchPath(QStringLiteral("before-send.wav"));
        WriteWav(path, Pattern(20000, 13), 29412);
        QVERIFY(App().OpenDocumentFile(path) != nullptr);
        const Bytes before = TableSamples();
        const int sampleTime = view->GetDocument()->GetConfigParams().GetSampleTimeAdjust();
        // Slow enough to be caught in the middle: 40 KB at 8 KB/s.
        kestrel::OutputSettings slow;
        slow.maxBytesPerSecond = 8000;
        kestrel::MidiDeviceLayer::Instance().SetOutputSettings(slow);

        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(PumpUntil([&] { return view->GetSender().GetIndex() > 8000; }, 10000));
        ::kill(tool.Pid(), SIGKILL);
        tool.Stop();
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty() && !view->IsBusy(); }, 15000));
        PumpFor(3000);
        QCOMPARE(messages.Texts().size(), 1);
        QVERIFY(messages.Texts()[0].startsWith("The MIDI device"));
        QVERIFY(messages.Texts()[0].contains(QString::fromStdString(m_name)));
        QVERIFY(!messages.Texts().contains("Transfer Completed"));
        QVERIFY(!view->GetPendingWaveMsg());
        QVERIFY(!view->m_pProgressDlg);
        QCOMPARE(TableSamples(), before);
        QCOMPARE(int(view->GetDocument()->GetConfigParams().GetSampleTimeAdjust()), sampleTime);
        messages.Clear();
        Frame()->OnCommand(IDC_INTERRUPT_MIDI);
        QVERIFY(messages.Texts().isEmpty());

        // The next send, on the virtual Mirage, completes.
        kestrel::MidiDeviceLayer::Instance().SetOutputSettings(kestrel::OutputSettings{});
        Frame()->OnCommand(ID_MIDI_IN_DEVICE_FIRST);
        Frame()->OnCommand(ID_MIDI_OUT_DEVICE_FIRST);
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForBoxes(messages, 1));
        QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
        QCOMPARE(VirtualMirage().GetCounters().dumpsTaken, uint64_t(1));
    }

    // The sampler's JACK ports chosen once are found by their names at the
    // next start, after another client's ports were registered first; when
    // they have gone, the virtual Mirage is used and the status bar says so;
    // gone while the program runs, they lose their marks, and back again
    // they are offered, not taken.
    void theChosenPortsAreKeptByName() {
        StartServer(false);
        // Names without numbers, stable over restarts of the peer, are JACK's;
        // ALSA's end in an address that changes, which the device choice's
        // own tests cover.
        if (m_server->Alsa())
            QSKIP("the port names here are JACK's");
        const std::string sampler = m_name + "-sampler";
        const std::string other = m_name + "-other";
        const std::string in = sampler + "-out:out";
        const std::string out = sampler + "-in:in";
        auto inName = [] {
            return kestrel::MidiDeviceLayer::Instance().GetDeviceName(
                View()->GetReceiver().GetHandle());
        };
        auto outName = [] {
            return kestrel::MidiDeviceLayer::Instance().GetDeviceName(
                View()->GetSender().GetHandle());
        };
        {
            MirageProcess tool;
            QVERIFY(StartNamed(tool, sampler));
            QVERIFY(Start());
            QVERIFY(RestartListing({sampler}));
            Frame()->OnCommand(DeviceCommand(View()->m_midiInMenu, in));
            Frame()->OnCommand(DeviceCommand(View()->m_midiOutMenu, out));
            QCOMPARE(inName(), in);
            QCOMPARE(outName(), out);
            App().ExitInstance();
            QCOMPARE(tool.Stop(), 0);
        }

        // Another client comes first, then the sampler's ports again.
        MirageProcess first, tool;
        QVERIFY(StartNamed(first, other));
        PumpFor(200);
        QVERIFY(StartNamed(tool, sampler));
        QVERIFY(RestartListing({other, sampler}));
        const unsigned inId = DeviceCommand(View()->m_midiInMenu, in);
        const unsigned outId = DeviceCommand(View()->m_midiOutMenu, out);
        QVERIFY(inId > DeviceCommand(View()->m_midiInMenu, other + "-out:out"));
        QCOMPARE(inName(), in);
        QCOMPARE(outName(), out);
        QCOMPARE(Checked(View()->m_midiInMenu), QList<unsigned>{inId});
        QCOMPARE(Checked(View()->m_midiOutMenu), QList<unsigned>{outId});
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI initialized"));

        // They go while the program runs: the marks go, nothing else is taken.
        MessageRecorder messages;
        QCOMPARE(tool.Stop(), 0);
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty(); }, 15000));
        PumpFor(1000);
        emit View()->m_midiInMenu.GetPopup()->aboutToShow();
        emit View()->m_midiOutMenu.GetPopup()->aboutToShow();
        QVERIFY(Checked(View()->m_midiInMenu).isEmpty());
        QVERIFY(Checked(View()->m_midiOutMenu).isEmpty());
        QCOMPARE(DeviceCommand(View()->m_midiInMenu, in), 0u);

        // Back again: listed when the menus open, not taken until chosen.
        QVERIFY(StartNamed(tool, sampler));
        QVERIFY(PumpUntil(
            [&] {
                emit View()->m_midiInMenu.GetPopup()->aboutToShow();
                emit View()->m_midiOutMenu.GetPopup()->aboutToShow();
                return DeviceCommand(View()->m_midiInMenu, in) != 0 &&
                       DeviceCommand(View()->m_midiOutMenu, out) != 0;
            },
            10000));
        QVERIFY(Checked(View()->m_midiInMenu).isEmpty());
        QVERIFY(Checked(View()->m_midiOutMenu).isEmpty());
        messages.Clear();
        Frame()->OnCommand(DeviceCommand(View()->m_midiInMenu, in));
        Frame()->OnCommand(DeviceCommand(View()->m_midiOutMenu, out));
        QCOMPARE(Checked(View()->m_midiInMenu).size(), 1);
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        QVERIFY(WaitForBoxes(messages, 1));
        QCOMPARE(messages.Texts(), QStringList{"Received Mirage Configuration"});

        // Gone at the next start: the virtual Mirage, and the status bar
        // names what is missing.
        App().ExitInstance();
        QCOMPARE(tool.Stop(), 0);
        QVERIFY(Restart());
        QCOMPARE(inName(), std::string("Kestrel Virtual Mirage"));
        QCOMPARE(outName(), std::string("Kestrel Virtual Mirage"));
        QCOMPARE(Frame()->GetStatusText(),
                 QString::fromStdString("MIDI In device \u201C" + in + "\u201D and MIDI Out device "
                                        "\u201C" + out + "\u201D are not connected; using the "
                                        "Kestrel Virtual Mirage"));
        App().ExitInstance();
        QCOMPARE(first.Stop(), 0);
    }

    void cleanupTestCase() { UseSystemMidiPorts(false); }
};

KESTREL_APP_TEST_MAIN(TransferJackTest)
#include "TransferJackTest.moc"
