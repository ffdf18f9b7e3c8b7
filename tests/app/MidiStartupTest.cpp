// MIDI start-up and device choice through the real form: the device menus,
// the stored choices (checked, written back, opened), device commands and
// their settings writes and failure messages, "MIDI Settings...", and what
// the form does when a device of ours is lost.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "midi/MidiDeviceLayer.h"
#include "emulator/VirtualMirageDevice.h"
#include "res/resource.h"
#include "support/ScriptedDevice.h"
#include "ui/CMidiSettingsDlg.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kestrel::test;

namespace {

// Runs the real form against in-process devices and checks what it stores, opens and says. The
// device layer is one instance for the whole process, and the stored choices live in QSettings, so
// both outlast a run of the program; tests set them up first and then call Restart() to see what
// the form makes of them. Input devices have the command ids from 101 and output devices those
// from 201, each id being the base plus the stored index. Most waits pump the event loop until a
// message box text has been recorded.
const QString kLostVirtualMirage = QStringLiteral(
    "The MIDI device \"Kestrel Virtual Mirage\" is no longer available. Choose another one "
    "in the Input Device or Output Device menu.");

kestrel::MidiDeviceLayer& Layer() {
    return kestrel::MidiDeviceLayer::Instance();
}

// A missing entry comes back as an invalid QVariant, whose toInt() is also 0. Where a stored 0
// must be told from no entry, isValid() has to be asked as well.
QVariant Stored(const char* value) {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup("Kestrel");
    return settings.value(value);
}

// An invalid QVariant removes the entry instead of writing an empty one, so a data row can ask for
// a choice that was never stored.
void Store(const char* value, const QVariant& v) {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup("Kestrel");
    if (v.isValid())
        settings.setValue(value, v);
    else
        settings.remove(value);
}

// Goes from the receiver's open handle to the layer's name for it, so it tells which device is
// really open, whatever the menu has checked.
std::string InName() {
    return Layer().GetDeviceName(View()->GetReceiver().GetHandle());
}
std::string OutName() {
    return Layer().GetDeviceName(View()->GetSender().GetHandle());
}

// Two scripted devices after the virtual Mirage, for the test's life.
class ThreeDevices {
public:
    // Registration order sets the indices: the virtual Mirage is 0, A is 1 and B is 2, so B is
    // command 103 or 203. The tests restart the program after making this object, and find three
    // entries in each menu then.
    ThreeDevices() {
        Layer().RegisterInProcessDevice(a);
        Layer().RegisterInProcessDevice(b);
    }
    // The program ends first, so the form holds no handle on a device while it is being
    // unregistered. The mapper is cleared here for the test that sets one; for the others this
    // changes nothing. ExitInstance() runs again in cleanup(), so it has to bear a second call.
    ~ThreeDevices() {
        App().ExitInstance();
        Layer().UnregisterInProcessDevice(a.get());
        Layer().UnregisterInProcessDevice(b.get());
        Layer().SetMapper(nullptr);
    }
    // Shared with the layer, so a test can still read what was written to the device the form has
    // open. As member initializers run before the constructor's body, both exist by the time they
    // are registered.
    std::shared_ptr<ScriptedDevice> a = std::make_shared<ScriptedDevice>("Scripted A");
    std::shared_ptr<ScriptedDevice> b = std::make_shared<ScriptedDevice>("Scripted B");
};

// In-process ports by name, registered after the virtual Mirage in a given
// order; the order can change between two starts of the program, as the
// system's ports do between two runs.
class Ports {
public:
    ~Ports() {
        App().ExitInstance();
        Unregister();
    }
    // With the program stopped: the lists become the virtual Mirage and these.
    void Use(const std::vector<std::string>& names) {
        Unregister();
        for (const std::string& name : names)
            Register(name);
    }
    // Registers one now (after those listed), a new device of that name.
    std::shared_ptr<ScriptedDevice> Register(const std::string& name) {
        auto device = std::make_shared<ScriptedDevice>(name);
        m_devices.push_back(device);
        Layer().RegisterInProcessDevice(device);
        return device;
    }
    void Unregister(const std::string& name) {
        for (auto it = m_devices.begin(); it != m_devices.end();)
            if ((*it)->Name() == name) {
                Layer().UnregisterInProcessDevice(it->get());
                it = m_devices.erase(it);
            } else
                ++it;
    }

private:
    void Unregister() {
        for (auto& d : m_devices)
            Layer().UnregisterInProcessDevice(d.get());
        m_devices.clear();
    }
    std::vector<std::shared_ptr<ScriptedDevice>> m_devices;
};

QStringList Items(const CMidiDeviceMenuBase& menu) {
    QStringList texts;
    for (QAction* a : menu.GetPopup()->actions())
        texts << a->text();
    return texts;
}

// The command ids of the checked items.
QList<unsigned> Checked(const CMidiDeviceMenuBase& menu) {
    QList<unsigned> ids;
    for (QAction* a : menu.GetPopup()->actions())
        if (a->isChecked())
            ids << a->data().toUInt();
    return ids;
}

// The pop-up opening, as the user opens it.
void Open(const CMidiDeviceMenuBase& menu) {
    emit menu.GetPopup()->aboutToShow();
}

// The device layer, but what the form asks about open devices (lost state,
// names, queued output, lost-device listeners) is answered here.
class StandInLibrary : public kestrel::MidiLibrary {
public:
    // Installs itself for the whole program and keeps the library it replaces. m_previous is
    // declared last, so the other members are already built when SetMidiLibrary() is handed this
    // object; moving it up would change that.
    StandInLibrary() : m_previous(kestrel::SetMidiLibrary(this)) {}
    ~StandInLibrary() override { kestrel::SetMidiLibrary(m_previous); }

    uint32_t GetNumInDevices() override { return Layer().GetNumInDevices(); }
    uint32_t GetNumOutDevices() override { return Layer().GetNumOutDevices(); }
    int GetMidiInDescription(uint32_t device, char* d) override {
        return Layer().GetMidiInDescription(device, d);
    }
    int GetMidiOutDescription(uint32_t device, char* d) override {
        return Layer().GetMidiOutDescription(device, d);
    }
    // Opening goes to the real layer, so the handles are the layer's own and data still flows to
    // and from the virtual Mirage. Only the answers about those handles are made up below.
    kestrel::MidiHandle OpenMidiIn(kestrel::MidiNoticeTarget* t, uint32_t device, uint32_t r,
                                   uint32_t flags) override {
        return Layer().OpenMidiIn(t, device, r, flags);
    }
    kestrel::MidiHandle OpenMidiOut(kestrel::MidiNoticeTarget* t, uint32_t device, uint32_t r,
                                    uint32_t flags) override {
        return Layer().OpenMidiOut(t, device, r, flags);
    }
    int CloseMidiIn(kestrel::MidiHandle h) override { return Layer().CloseMidiIn(h); }
    int CloseMidiOut(kestrel::MidiHandle h) override { return Layer().CloseMidiOut(h); }
    int StartMidiIn(kestrel::MidiHandle h) override { return Layer().StartMidiIn(h); }
    int StopMidiIn(kestrel::MidiHandle h) override { return Layer().StopMidiIn(h); }
    int ResetMidiOut(kestrel::MidiHandle h) override { return Layer().ResetMidiOut(h); }
    uint32_t PutMidiOut(kestrel::MidiHandle h, const kestrel::MidiRecord* r) override {
        return Layer().PutMidiOut(h, r);
    }
    const kestrel::MidiRecord* GetMidiIn(kestrel::MidiHandle h) override {
        return Layer().GetMidiIn(h);
    }
    int SetMidiInFilters(kestrel::MidiHandle h, uint32_t mask) override {
        return Layer().SetMidiInFilters(h, mask);
    }

    // Whole names longer than the descriptions, when given (device by device).
    std::string GetMidiInName(uint32_t device) override {
        return device < wholeNames.size() ? wholeNames[device] : Layer().GetMidiInName(device);
    }
    std::string GetMidiOutName(uint32_t device) override {
        return device < wholeNames.size() ? wholeNames[device] : Layer().GetMidiOutName(device);
    }

    // One figure for every handle, set by the test: above zero it holds a send open, and zero lets
    // it finish.
    size_t GetQueuedBytes(kestrel::MidiHandle) const override { return queued; }
    bool IsLost(kestrel::MidiHandle h) const override { return lost.count(h) != 0; }
    // Differs from the layer's name for the same handle, so the text of a message shows which of
    // the two was asked.
    std::string GetDeviceName(kestrel::MidiHandle) const override { return "Stand-in"; }
    // Keeps one listener, the latest. The id is arbitrary but fixed, so the test can look for the
    // same number in removed.
    int AddLostListener(LostListener l) override {
        listener = std::move(l);
        return 7;
    }
    // Only notes the id; listener stays set. A test must therefore not call it once the form has
    // gone.
    void RemoveLostListener(int id) override { removed.push_back(id); }

    size_t queued = 0;
    std::set<kestrel::MidiHandle> lost;
    LostListener listener;
    std::vector<int> removed;
    std::vector<std::string> wholeNames;

private:
    kestrel::MidiLibrary* m_previous;
};

} // namespace

class MidiStartupTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }
    // Runs after a failed test too. The output settings belong to the layer and not to the program
    // instance, so a limit such as 2000 bytes per second would otherwise slow the transfers of
    // later tests.
    void cleanup() {
        App().ExitInstance();
        Layer().SetOutputSettings(kestrel::OutputSettings{});
    }

    void aFirstRunOpensTheVirtualMirageAndStoresZeros() {
        CKestrelFormView* view = View();
        QCOMPARE(Stored("MIDI In Device").toInt(), 0);
        QCOMPARE(Stored("MIDI Out Device").toInt(), 0);
        // Needed beside the two comparisons above, which an absent entry would pass as well: this
        // shows that the zeros were really written.
        QVERIFY(Stored("MIDI In Device").isValid() && Stored("MIDI Out Device").isValid());
        QVERIFY(view->GetReceiver().IsOpen() && view->GetSender().IsOpen());
        QCOMPARE(InName(), std::string("Kestrel Virtual Mirage"));
        QCOMPARE(OutName(), std::string("Kestrel Virtual Mirage"));
        QCOMPARE(view->m_midiInMenu.GetPopup()->title(), QStringLiteral("&Input Device"));
        QCOMPARE(view->m_midiOutMenu.GetPopup()->title(), QStringLiteral("&Output Device"));
        const QList<QAction*> items = view->m_midiInMenu.GetPopup()->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->text(), QStringLiteral("Kestrel Virtual Mirage"));
        QCOMPARE(items[0]->data().toUInt(), 101u);
        QVERIFY(view->m_midiInMenu.IsChecked(101));
        QVERIFY(view->m_midiOutMenu.IsChecked(201));
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI initialized"));

        // Every command works at once: a configuration comes back.
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        // The reply arrives through the event loop, so the test has to pump until the message box
        // text is there.
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty(); }));
        QCOMPARE(messages.Texts(), QStringList{"Received Mirage Configuration"});
    }

    void storedChoicesAreCheckedAgainstTheMenus_data() {
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("out");
        QTest::addColumn<int>("inUsed");
        QTest::addColumn<int>("outUsed");
        // With three devices the valid indices are 0 to 2, so 2 and 1 are kept as they are.
        QTest::newRow("valid") << QVariant(2) << QVariant(1) << 2 << 1;
        // 3 is one past the last index. It is refused here because no mapper is set; with one, the
        // same number is a valid output choice.
        QTest::newRow("equal to the count") << QVariant(3) << QVariant(3) << 0 << 0;
        QTest::newRow("negative") << QVariant(-1) << QVariant(-2) << 0 << 0;
        // An empty text counts as no number, just like a word, and both fall back to 0.
        QTest::newRow("not a number") << QVariant("two") << QVariant("") << 0 << 0;
        // 4294967298 is 2^32 + 2. Cut to 32 bits it would become 2 and pass for Scripted B, so the
        // expected 0 shows that the whole number is checked. The output's "1" is text too, but a
        // valid number, and is used.
        QTest::newRow("beyond 32 bits") << QVariant("4294967298") << QVariant("1") << 0 << 1;
        // The invalid QVariant makes Store() remove the entry. The two choices are judged apart:
        // the input falls back to 0 while the output keeps its 2.
        QTest::newRow("missing") << QVariant() << QVariant(2) << 0 << 2;
    }

    void storedChoicesAreCheckedAgainstTheMenus() {
        QFETCH(QVariant, in);
        QFETCH(QVariant, out);
        QFETCH(int, inUsed);
        QFETCH(int, outUsed);
        ThreeDevices devices;
        App().ExitInstance();
        // Settings of a version that kept positions only.
        Store("MIDI In Device Name", QVariant());
        Store("MIDI Out Device Name", QVariant());
        Store("MIDI In Device", in);
        Store("MIDI Out Device", out);
        QVERIFY(Restart());
        CKestrelFormView* view = View();
        QCOMPARE(view->m_midiInMenu.GetCount(), 3);
        QCOMPARE(view->m_midiOutMenu.GetCount(), 3);
        QCOMPARE(Stored("MIDI In Device").toInt(), inUsed);
        QCOMPARE(Stored("MIDI Out Device").toInt(), outUsed);
        const char* names[3] = {"Kestrel Virtual Mirage", "Scripted A", "Scripted B"};
        QCOMPARE(InName(), std::string(names[inUsed]));
        QCOMPARE(OutName(), std::string(names[outUsed]));
        // From now on the choice is kept by name too.
        QCOMPARE(Stored("MIDI In Device Name").toString(), QString::fromLatin1(names[inUsed]));
        QCOMPARE(Stored("MIDI Out Device Name").toString(), QString::fromLatin1(names[outUsed]));
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI initialized"));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(view->m_midiInMenu.IsChecked(101 + i), i == inUsed);
            QCOMPARE(view->m_midiOutMenu.IsChecked(201 + i), i == outUsed);
        }
    }

    void aKeptChoiceLeavesTheSettingsFileAsItWas() {
        ThreeDevices devices;
        App().ExitInstance();
        Store("MIDI In Device", 2);
        Store("MIDI Out Device", 1);
        Store("MIDI In Device Name", QStringLiteral("Scripted B"));
        Store("MIDI Out Device Name", QStringLiteral("Scripted A"));
        const QString file = QSettings("Thornfield", "Kestrel").fileName();
        // Dated back: a rewrite would date it now.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(before, QFileDevice::FileModificationTime));
        }
        const QByteArray content = ReadFile(file);
        auto modified = [&] { return QFileInfo(file).lastModified(); };
        QVERIFY(Restart());
        QCOMPARE(InName(), std::string("Scripted B"));
        QCOMPARE(OutName(), std::string("Scripted A"));
        QVERIFY(qAbs(modified().msecsTo(before)) < 1000);
        QCOMPARE(ReadFile(file), content);

        // A choice that changes is written at once.
        Frame()->OnCommand(101);
        QCOMPARE(Stored("MIDI In Device").toInt(), 0);
        QVERIFY(modified().msecsTo(before) < -1000);
    }

    void deviceCommandsSwitchAndStoreTheChoice() {
        ThreeDevices devices;
        QVERIFY(Restart());
        CKestrelFormView* view = View();
        // Ids of neither menu (Enter and Escape in the form) change nothing.
        Store("MIDI In Device", 7);
        Store("MIDI Out Device", 7);
        Store("MIDI In Device Name", "unchanged");
        const kestrel::MidiHandle in = view->GetReceiver().GetHandle();
        const kestrel::MidiHandle out = view->GetSender().GetHandle();
        Frame()->OnCommand(1);
        Frame()->OnCommand(2);
        QCOMPARE(Stored("MIDI In Device").toInt(), 7);
        QCOMPARE(Stored("MIDI Out Device").toInt(), 7);
        QCOMPARE(Stored("MIDI In Device Name").toString(), QStringLiteral("unchanged"));
        QCOMPARE(view->GetReceiver().GetHandle(), in);
        QCOMPARE(view->GetSender().GetHandle(), out);

        // The third input device, by command and through its menu entry.
        Frame()->OnCommand(103);
        QCOMPARE(Stored("MIDI In Device").toInt(), 2);
        QCOMPARE(Stored("MIDI In Device Name").toString(), QStringLiteral("Scripted B"));
        QCOMPARE(InName(), std::string("Scripted B"));
        QVERIFY(view->m_midiInMenu.IsChecked(103) && !view->m_midiInMenu.IsChecked(101));
        QCOMPARE(Stored("MIDI Out Device").toInt(), 7);
        view->m_midiOutMenu.GetPopup()->actions().at(1)->trigger();
        QCOMPARE(Stored("MIDI Out Device").toInt(), 1);
        QCOMPARE(Stored("MIDI Out Device Name").toString(), QStringLiteral("Scripted A"));
        QCOMPARE(OutName(), std::string("Scripted A"));

        // The program talks to the chosen device (which does not answer).
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        QCOMPARE(ToHex(devices.a->Written()), ToHex(Hex("F0 0F 01 00 F7")));
        Frame()->OnCommand(IDC_INTERRUPT_MIDI);
        QCOMPARE(messages.Texts(), QStringList{"MIDI System Dump Interrupted"});
    }

    void theMapperIsTheEntryAfterTheLastOutputDevice() {
        ThreeDevices devices;
        auto mapper = std::make_shared<ScriptedDevice>("Scripted Mapper");
        Layer().SetMapper(mapper);
        App().ExitInstance();
        Store("MIDI Out Device Name", QVariant());
        Store("MIDI Out Device", 3);
        QVERIFY(Restart());
        CKestrelFormView* view = View();
        QCOMPARE(view->m_midiOutMenu.GetCount(), 4);
        QCOMPARE(OutName(), std::string("Scripted Mapper"));
        QCOMPARE(Stored("MIDI Out Device").toInt(), 3);
        Frame()->OnCommand(201);
        QCOMPARE(Stored("MIDI Out Device").toInt(), 0);
        Frame()->OnCommand(204);
        QCOMPARE(Stored("MIDI Out Device").toInt(), 3);
        QVERIFY(view->m_midiOutMenu.IsChecked(204));
    }

    // One start chooses "Scripted B" for input and "Scripted A" (or B) for
    // output; before the next, another port is registered first and the
    // chosen ones may have gone.
    void storedDevicesAreFoundByName_data() {
        QTest::addColumn<QString>("chosenOut");
        QTest::addColumn<QStringList>("then");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("status");
        const QString mirage = QStringLiteral("Kestrel Virtual Mirage");
        QTest::newRow("name present at another position")
            << "Scripted A" << QStringList{"Scripted X", "Scripted A", "Scripted B"}
            << "Scripted B" << "Scripted A" << "MIDI initialized";
        // Position 2 now holds Scripted A: not what was chosen for input.
        QTest::newRow("name gone, its position another device's")
            << "Scripted A" << QStringList{"Scripted X", "Scripted A"} << mirage << "Scripted A"
            << QStringLiteral("MIDI In device \u201CScripted B\u201D is not connected; using the "
                              "Kestrel Virtual Mirage");
        QTest::newRow("both gone")
            << "Scripted A" << QStringList{"Scripted X"} << mirage << mirage
            << QStringLiteral("MIDI In device \u201CScripted B\u201D and MIDI Out device "
                              "\u201CScripted A\u201D are not connected; using the Kestrel "
                              "Virtual Mirage");
        QTest::newRow("one device gone both ways")
            << "Scripted B" << QStringList{"Scripted A", "Scripted X"} << mirage << mirage
            << QStringLiteral("MIDI In and Out device \u201CScripted B\u201D is not connected; "
                              "using the Kestrel Virtual Mirage");
    }

    void storedDevicesAreFoundByName() {
        QFETCH(QString, chosenOut);
        QFETCH(QStringList, then);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QString, status);
        Ports ports;
        App().ExitInstance();
        ports.Use({"Scripted A", "Scripted B"});
        QVERIFY(Start());
        Frame()->OnCommand(103);
        Frame()->OnCommand(chosenOut == "Scripted A" ? 202 : 203);

        App().ExitInstance();
        std::vector<std::string> names;
        for (const QString& name : then)
            names.push_back(name.toStdString());
        ports.Use(names);
        QVERIFY(Restart());
        CKestrelFormView* view = View();
        QCOMPARE(QString::fromStdString(InName()), in);
        QCOMPARE(QString::fromStdString(OutName()), out);
        QCOMPARE(Frame()->GetStatusText(), status);
        // The marks are on the devices in use, and the positions stored are
        // theirs (the virtual Mirage's is 0, where indexOf finds nothing).
        const int inAt = static_cast<int>(then.indexOf(in)) + 1;
        const int outAt = static_cast<int>(then.indexOf(out)) + 1;
        QCOMPARE(Checked(view->m_midiInMenu), QList<unsigned>{101u + unsigned(inAt)});
        QCOMPARE(Checked(view->m_midiOutMenu), QList<unsigned>{201u + unsigned(outAt)});
        QCOMPARE(Stored("MIDI In Device").toInt(), inAt);
        QCOMPARE(Stored("MIDI Out Device").toInt(), outAt);
        // A missing device's name stays: it is looked for again next time.
        QCOMPARE(Stored("MIDI In Device Name").toString(), QStringLiteral("Scripted B"));
        QCOMPARE(Stored("MIDI Out Device Name").toString(), chosenOut);

        // Connected again, in yet another order, the chosen devices are back.
        App().ExitInstance();
        ports.Use({"Scripted B", "Scripted X", "Scripted A"});
        QVERIFY(Restart());
        QCOMPARE(InName(), std::string("Scripted B"));
        QCOMPARE(QString::fromStdString(OutName()), chosenOut);
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI initialized"));
        QCOMPARE(Stored("MIDI In Device").toInt(), 1);
        QCOMPARE(Stored("MIDI Out Device").toInt(), chosenOut == "Scripted A" ? 3 : 1);
    }

    // Descriptions are cut to 31 bytes; two ports that differ only after that
    // are told apart by their whole names, in the menus and in what is stored.
    void theWholeNameIsKeptNotTheDescription() {
        const std::string first = "a2j:Roland UM-ONE [20] (capture): UM-ONE MIDI 1";
        const std::string second = "a2j:Roland UM-ONE [20] (capture): UM-ONE MIDI 2";
        App().ExitInstance();
        Ports ports;
        {
            StandInLibrary library;
            ports.Use({first, second});
            library.wholeNames = {"Kestrel Virtual Mirage", first, second};
            QVERIFY(Start());
            // The menus show the whole names, so no two items read the same.
            QCOMPARE(Items(View()->m_midiInMenu)[1], QString::fromStdString(first));
            QCOMPARE(Items(View()->m_midiInMenu)[2], QString::fromStdString(second));
            Frame()->OnCommand(103);
            Frame()->OnCommand(203);
            QCOMPARE(Stored("MIDI In Device Name").toString(), QString::fromStdString(second));

            App().ExitInstance();
            ports.Use({"Scripted X", first, second});
            library.wholeNames = {"Kestrel Virtual Mirage", "Scripted X", first, second};
            QVERIFY(Restart());
            QCOMPARE(Checked(View()->m_midiInMenu), QList<unsigned>{104u});
            QCOMPARE(Checked(View()->m_midiOutMenu), QList<unsigned>{204u});
            QCOMPARE(Stored("MIDI In Device").toInt(), 3);
            App().ExitInstance();
        }
    }

    void aLostDeviceLosesItsMarkAndComingBackIsOnlyOffered() {
        Ports ports;
        App().ExitInstance();
        ports.Use({"Scripted A", "Scripted B"});
        QVERIFY(Start());
        CKestrelFormView* view = View();
        Frame()->OnCommand(102);
        Frame()->OnCommand(202);
        QCOMPARE(Checked(view->m_midiInMenu), QList<unsigned>{102u});
        QCOMPARE(Checked(view->m_midiOutMenu), QList<unsigned>{202u});

        // The input is reported lost: its mark goes at once, and no other
        // device is taken in its place.
        MessageRecorder messages;
        const kestrel::MidiHandle lostIn = view->GetReceiver().GetHandle();
        Layer().SimulateLoss(lostIn);
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty(); }));
        QVERIFY(Checked(view->m_midiInMenu).isEmpty());
        QCOMPARE(Checked(view->m_midiOutMenu), QList<unsigned>{202u});
        Open(view->m_midiInMenu);
        QVERIFY(Checked(view->m_midiInMenu).isEmpty());
        QCOMPARE(view->GetReceiver().GetHandle(), lostIn);

        // Scripted A goes from the lists without a word, and Scripted B moves
        // up: the output's mark goes, the lists follow when the menus open.
        ports.Unregister("Scripted A");
        Open(view->m_midiInMenu);
        Open(view->m_midiOutMenu);
        QCOMPARE(Items(view->m_midiOutMenu), (QStringList{"Kestrel Virtual Mirage", "Scripted B"}));
        QVERIFY(Checked(view->m_midiInMenu).isEmpty());
        QVERIFY(Checked(view->m_midiOutMenu).isEmpty());

        // It comes back: offered, not taken.
        std::shared_ptr<ScriptedDevice> back = ports.Register("Scripted A");
        Open(view->m_midiInMenu);
        Open(view->m_midiOutMenu);
        QCOMPARE(Items(view->m_midiInMenu),
                 (QStringList{"Kestrel Virtual Mirage", "Scripted B", "Scripted A"}));
        QVERIFY(Checked(view->m_midiInMenu).isEmpty());
        QVERIFY(Checked(view->m_midiOutMenu).isEmpty());
        QCOMPARE(view->GetReceiver().GetHandle(), lostIn);
        QVERIFY(!back->HasSink());

        // Chosen, it is in use again at its new position.
        Frame()->OnCommand(103);
        Frame()->OnCommand(203);
        QCOMPARE(Checked(view->m_midiInMenu), QList<unsigned>{103u});
        QCOMPARE(Checked(view->m_midiOutMenu), QList<unsigned>{203u});
        QCOMPARE(Stored("MIDI Out Device").toInt(), 2);
        QCOMPARE(Stored("MIDI Out Device Name").toString(), QStringLiteral("Scripted A"));
        QVERIFY(back->HasSink());
        Frame()->OnCommand(IDC_GET_CONFIGURATION);
        QCOMPARE(ToHex(back->Written()), ToHex(Hex("F0 0F 01 00 F7")));
        Frame()->OnCommand(IDC_INTERRUPT_MIDI);

        // The mark follows the device in use when another before it goes.
        ports.Unregister("Scripted B");
        Open(view->m_midiOutMenu);
        QCOMPARE(Items(view->m_midiOutMenu), (QStringList{"Kestrel Virtual Mirage", "Scripted A"}));
        QCOMPARE(Checked(view->m_midiOutMenu), QList<unsigned>{202u});
    }

    void settingsThatCannotBeWrittenAreReported() {
        App().ExitInstance();
        const QString file = QSettings("Thornfield", "Kestrel").fileName();
        // The file has to go first, as mkpath() cannot make a folder where a file of that name
        // stands.
        QFile::remove(file);
        // A folder where the settings file belongs: no write can succeed.
        QVERIFY(QDir().mkpath(file));
        MessageRecorder messages;
        // From here until the folder is removed, results are only collected. A failing QVERIFY or
        // QCOMPARE returns from the test at once, which would leave the folder in place and break
        // the settings for the tests that follow.
        const bool started = Restart();
        const QStringList atStart = messages.Texts();
        messages.Clear();
        if (started)
            Frame()->OnCommand(101);
        const QStringList atChoice = messages.Texts();
        App().ExitInstance();
        QDir().rmdir(file);
        QVERIFY(started);
        // Both choices are written back at the start, input first, and each failed write is told
        // by itself. The command after it writes the input's entry alone, hence one message.
        QCOMPARE(atStart, (QStringList{"Failed to save registry value for MIDI In Device",
                                       "Failed to save registry value for MIDI Out Device"}));
        QCOMPARE(atChoice, QStringList{"Failed to save registry value for MIDI In Device"});
    }

    void midiSettingsAreStoredAppliedAndReadAtStart() {
        // The entry stands at the end of the Midi menu, after a separator.
        const QList<QAction*> midi = Frame()->GetMidiMenu()->actions();
        QVERIFY(midi.size() >= 2);
        QCOMPARE(midi.last()->text(), QStringLiteral("&MIDI Settings..."));
        QVERIFY(midi.at(midi.size() - 2)->isSeparator());

        // Answers the dialog while trigger() is still inside it, so it must be set up before the
        // entry is triggered. Any other dialog is rejected, and the settings then stay as they
        // were.
        ModalAnswers answers([](QDialog& dialog) {
            auto* settings = qobject_cast<CMidiSettingsDlg*>(&dialog);
            if (settings == nullptr)
                return int(QDialog::Rejected);
            kestrel::OutputSettings s;
            s.maxBytesPerSecond = 2000;
            s.pauseAfterMessageMs = 15;
            settings->SetSettings(s);
            settings->accept();
            return int(QDialog::Accepted);
        });
        midi.last()->trigger();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(Layer().GetOutputSettings().maxBytesPerSecond, 2000u);
        QCOMPARE(Layer().GetOutputSettings().pauseAfterMessageMs, 15u);

        App().ExitInstance();
        // Puts the layer back to its defaults between the runs, so the 2000 and 15 found
        // afterwards can only have come from the stored settings.
        Layer().SetOutputSettings(kestrel::OutputSettings{});
        QVERIFY(Restart());
        QCOMPARE(Layer().GetOutputSettings().maxBytesPerSecond, 2000u);
        QCOMPARE(Layer().GetOutputSettings().pauseAfterMessageMs, 15u);
    }

    // ---- Devices that go away -----------------------------------------------------------

    void anOutputLostDuringASendIsNeverReportedAsSuccess() {
        CKestrelFormView* view = View();
        const QString path = ScratchPath(QStringLiteral("lost.wav"));
        WriteWav(path, Pattern(8192, 5), 29412);
        QVERIFY(App().OpenDocumentFile(path) != nullptr);
        // A copy, not a pointer into the document, so it can be compared with the table after the
        // loss.
        const Bytes table(view->GetDocument()->GetWaveTable().GetData(),
                          view->GetDocument()->GetWaveTable().GetData() + 8192);
        const int sampleTime = view->GetDocument()->GetConfigParams().GetSampleTimeAdjust();
        kestrel::MirageModel::Options slow;
        slow.wireFactor = 10; // 31 KB/s: half a second for the dump
        VirtualMirage().SetOptions(slow);

        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        // Waits until the sender is well into the dump, so that the loss strikes in the middle of
        // a message and not before it starts or after it ends.
        QVERIFY(PumpUntil([&] { return view->GetSender().GetIndex() > 4000; }));
        Layer().SimulateLoss(view->GetSender().GetHandle());
        QVERIFY(PumpUntil([&] { return !view->IsBusy() && !messages.Texts().isEmpty(); }));
        // The whole list is compared: the loss is told once, and no "Transfer Completed" comes
        // before or after it.
        QCOMPARE(messages.Texts(), QStringList{kLostVirtualMirage});
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI interrupted"));
        QVERIFY(!view->m_pProgressDlg);
        QVERIFY(!view->GetPendingWaveMsg());
        QCOMPARE(VirtualMirage().GetCounters().dumpsTaken, uint64_t(0));
        // The document's data are as they were.
        QCOMPARE(Bytes(view->GetDocument()->GetWaveTable().GetData(),
                       view->GetDocument()->GetWaveTable().GetData() + 8192),
                 table);
        QCOMPARE(int(view->GetDocument()->GetConfigParams().GetSampleTimeAdjust()), sampleTime);

        // A transfer on a device that is gone is not started.
        messages.Clear();
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        PumpFor(20);
        // The loss was told before, but a new command on the lost device is answered again and not
        // dropped in silence.
        QCOMPARE(messages.Texts(), QStringList{kLostVirtualMirage});
        QVERIFY(!view->IsBusy());

        // Chosen again, the device works.
        messages.Clear();
        VirtualMirage().SetOptions({});
        // The same entry as before the loss. Choosing it must open the device afresh even though
        // the choice itself does not change.
        Frame()->OnCommand(201);
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty() && !view->IsBusy(); }));
        QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
        // One in total, so the broken send above was not counted as a dump.
        QCOMPARE(VirtualMirage().GetCounters().dumpsTaken, uint64_t(1));
    }

    void anInputLostWhileAReplyIsAwaitedEndsTheWait() {
        CKestrelFormView* view = View();
        kestrel::MirageModel::Options quiet;
        // The Mirage takes the request but sends nothing back, which keeps the form waiting for as
        // long as the test needs.
        quiet.answerNothing = true;
        VirtualMirage().SetOptions(quiet);
        MessageRecorder messages;
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(view->m_pProgressDlg);
        // The output going leaves the wait: a reply to what was sent may still come.
        Layer().SimulateLoss(view->GetSender().GetHandle());
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty(); }));
        QCOMPARE(messages.Texts(), QStringList{kLostVirtualMirage});
        QVERIFY(view->GetReceiver().IsReceiving());
        QVERIFY(view->IsBusy());
        // The input going a moment later ends it, and is not told again.
        Layer().SimulateLoss(view->GetReceiver().GetHandle());
        // A fixed time, not PumpUntil(), because the point is that no second message comes. Input
        // and output are the same device by name, so one message covers both.
        PumpFor(700);
        QCOMPARE(messages.Texts(), QStringList{kLostVirtualMirage});
        QVERIFY(!view->IsBusy());
        QVERIFY(!view->m_pProgressDlg);
        QVERIFY(!view->GetReceiver().IsReceiving());
        QCOMPARE(Frame()->GetStatusText(), QStringLiteral("MIDI interrupted"));
        // Interrupt finds nothing to stop.
        messages.Clear();
        Frame()->OnCommand(IDC_INTERRUPT_MIDI);
        QVERIFY(messages.Texts().isEmpty());

        VirtualMirage().SetOptions({});
        // Both directions were lost, so both have to be chosen again before a request can go out
        // and its reply come in.
        Frame()->OnCommand(101);
        Frame()->OnCommand(201);
        Frame()->OnCommand(IDC_GET_WAVE_TABLE);
        QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty() && !view->IsBusy(); }));
        QCOMPARE(messages.Texts(), QStringList{"Got Wave Table"});
    }

    void aDeviceThatIsNoLongerOursIsNotReported() {
        ThreeDevices devices;
        QVERIFY(Restart());
        CKestrelFormView* view = View();
        // The virtual Mirage's output handle, kept past the switch to Scripted A on the next line.
        const kestrel::MidiHandle old = view->GetSender().GetHandle();
        Frame()->OnCommand(202);
        // The old handle is closed: nothing of ours is lost.
        Layer().SimulateLoss(old);
        // A device of another port of the program (a test's own) is not ours.
        kestrel::MessageWindow window;
        // Index 2 is Scripted B, while the form's output is now Scripted A. The handle belongs to
        // the test's own window and has to be closed by the test.
        const kestrel::MidiHandle other = Layer().OpenMidiOut(&window, 2, 0, 0);
        QVERIFY(Layer().IsOpen(other));
        Layer().SimulateLoss(other);
        PumpFor(30);
        Layer().CloseMidiOut(other);
    }

    void anInstalledLibraryIsTheOneAskedAboutItsDevices() {
        App().ExitInstance();
        {
            // Made while no form exists, so the next start opens its devices and adds its listener
            // through it. The inner scope puts the former library back before cleanup() runs.
            StandInLibrary library;
            QVERIFY(Restart());
            CKestrelFormView* view = View();
            QVERIFY(library.listener);
            MessageRecorder messages;

            // Lost as the library says, named as it says; the layer knows of no loss.
            library.lost.insert(view->GetSender().GetHandle());
            QVERIFY(!Layer().IsLost(view->GetSender().GetHandle()));
            Frame()->OnCommand(IDC_GET_CONFIGURATION);
            PumpFor(20);
            QCOMPARE(messages.Texts(),
                     QStringList{QStringLiteral(
                         "The MIDI device \"Stand-in\" is no longer available. Choose another one "
                         "in the Input Device or Output Device menu.")});
            QVERIFY(!view->IsBusy());

            // Its lost-device notice reaches the form; the listener goes with the form.
            messages.Clear();
            Frame()->OnCommand(201); // chosen again: a later loss is told again
            library.lost.clear();
            // The name in the notice is not the one GetDeviceName() gives, so the text checked
            // below shows that the message uses the name it was handed.
            library.listener(view->GetReceiver().GetHandle(), false, "Stand-in input");
            QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty(); }));
            QVERIFY(messages.Texts()[0].contains(QStringLiteral("\"Stand-in input\"")));

            // A send is done when the library says its output has drained.
            messages.Clear();
            // The notice named the receiver's handle as lost, so the input is chosen again before
            // the next transfer.
            Frame()->OnCommand(101);
            const QString path = ScratchPath(QStringLiteral("standin.wav"));
            WriteWav(path, Pattern(1024, 3), 29412);
            QVERIFY(App().OpenDocumentFile(path) != nullptr);
            // Any figure above zero would do: the form must stay busy without a message for as
            // long as output is said to be queued.
            library.queued = 100;
            Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
            PumpFor(300);
            QVERIFY(messages.Texts().isEmpty());
            QVERIFY(view->IsBusy());
            library.queued = 0;
            QVERIFY(PumpUntil([&] { return !messages.Texts().isEmpty(); }));
            QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
            // Must come before the scope ends: the form removes its listener through the library,
            // which has to be alive for that. The check after it finds the id from
            // AddLostListener() exactly once.
            App().ExitInstance();
            QCOMPARE(library.removed, std::vector<int>{7});
        }
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file, so
// its generated code has to be compiled here, where the class is visible.
KESTREL_APP_TEST_MAIN(MidiStartupTest)
#include "MidiStartupTest.moc"
