/*
 * Tests of the input and output device menus, from building the pop-up to choosing, refreshing and
 * marking a device. A menu is built into a bar at a position and with a first command id, then
 * given the receiver or sender that it opens and closes when an item is chosen. Some tests put
 * scripted devices under the real layer and read back the bytes written to them; the others put a
 * mock library in its place to fix the handles, the failures and the order of calls. Build comes
 * first and SetPort before any choice that should succeed, since a choice without a port is
 * refused.
 */
#include "app/MidiMenus.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"

#include "midi/MidiTestSupport.h"
#include "support/ScriptedDevice.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

namespace kestrel::test {
namespace {

// Gives the texts in bar order with their ampersands, so one comparison checks both the wording
// and the position of a menu.
QStringList Titles(QMenuBar& bar) {
    QStringList t;
    for (QAction* a : bar.actions())
        t << a->text();
    return t;
}

// Help is added last, so size() - 1 is its index and a menu inserted there pushes it one place to
// the right.
void AddTopLevel(QMenuBar& bar) {
    for (const char* title : {"&File", "&Edit", "&View", "Midi", "&Help"})
        bar.addMenu(QString::fromLatin1(title));
}

TEST(MidiMenus, BothPopUpsStandBeforeHelpWithOneItemPerDeviceAndTheirIds) {
    std::vector<std::shared_ptr<InProcessDevice>> devices;
    for (const char* name : {"Kestrel Virtual Mirage", "Port B", "Port C"})
        devices.push_back(std::make_shared<ScriptedDevice>(name));
    LayerWith layer(devices);
    QMenuBar bar;
    AddTopLevel(bar);
    CMidiInMenu in;
    CMidiOutMenu out;
    // The bar holds five menus, so the input menu goes in at 4 and Help moves to 5. The size is
    // then six, which puts the output menu at 5, between the input menu and Help.
    in.Build(&bar, bar.actions().size() - 1, "&Input Device", 101);
    out.Build(&bar, bar.actions().size() - 1, "&Output Device", 201);
    EXPECT_EQ(Titles(bar), (QStringList{"&File", "&Edit", "&View", "Midi", "&Input Device",
                                        "&Output Device", "&Help"}));
    EXPECT_EQ(in.GetCount(), 3);
    EXPECT_EQ(out.GetCount(), 3) << "no mapper here";
    // An id of 0 says that the list has no mapper item.
    EXPECT_EQ(out.GetMapperId(), 0);
    ASSERT_EQ(in.GetPopup()->actions().size(), 3);
    EXPECT_EQ(in.GetPopup()->actions()[1]->text(), "Port B");
    // An item's id is the first id plus its row: row 1 gives 101 + 1 = 102, and row 2 of the
    // output menu gives 201 + 2 = 203.
    EXPECT_EQ(in.GetPopup()->actions()[1]->data().toUInt(), 102u);
    EXPECT_EQ(out.GetPopup()->actions()[2]->data().toUInt(), 203u);
    EXPECT_EQ(out.GetPopup()->actions()[0]->text(), "Kestrel Virtual Mirage");
}

TEST(MidiMenus, APortsNameShowsWholeWithAnAmpersandInIt) {
    std::vector<std::shared_ptr<InProcessDevice>> devices;
    for (const char* name : {"Kestrel Virtual Mirage", "Drums & Bass:midi_out", "R&D"})
        devices.push_back(std::make_shared<ScriptedDevice>(name));
    LayerWith layer(devices);
    QMenuBar bar;
    AddTopLevel(bar);
    CMidiInMenu in;
    in.Build(&bar, bar.actions().size() - 1, "&Input Device", 101);
    ASSERT_EQ(in.GetPopup()->actions().size(), 3);
    // && is how a menu shows one &, where a single one would underline the next letter.
    EXPECT_EQ(in.GetPopup()->actions()[1]->text(), "Drums && Bass:midi_out");
    EXPECT_EQ(in.GetPopup()->actions()[2]->text(), "R&&D");
}

TEST(MidiMenus, ChoicesOutsideTheItemsAreRefusedAndChangeNothing) {
    NiceMock<MockMidiLibrary> midi;
    UseLibrary use(&midi);
    ON_CALL(midi, GetNumInDevices()).WillByDefault(Return(0));
    ON_CALL(midi, GetNumOutDevices()).WillByDefault(Return(3));
    ON_CALL(midi, GetMidiOutDescription(_, _)).WillByDefault(Invoke([](uint32_t d, char* text) {
        std::snprintf(text, MIDI_DESCRIPTION_SIZE, "Out %u", d);
        // A result of 0 for the mapper says there is none, so the output items are 201 to 203 and
        // 204 already lies outside.
        return d == MIDI_MAPPER ? 0 : 1;
    }));
    QMenuBar bar;
    AddTopLevel(bar);
    CMidiInMenu in;
    CMidiOutMenu out;
    CSysExReceiver receiver;
    CSysExSender sender;
    in.Build(&bar, 4, "&Input Device", 101);
    out.Build(&bar, 5, "&Output Device", 201);

    // 201 is a valid item here, so the refusal comes from the missing port alone.
    EXPECT_FALSE(out.SelectCommand(201)) << "no port attached";
    in.SetPort(&receiver);
    out.SetPort(&sender);

    // With no input device the list is empty, and even the first id and index 0 have to be
    // refused.
    EXPECT_TRUE(in.GetPopup()->actions().isEmpty());
    EXPECT_FALSE(in.SelectIndex(0));
    EXPECT_FALSE(in.SelectCommand(101));

    // Set before the refused choices, so that one reaching the library fails the test even if it
    // returned false.
    EXPECT_CALL(midi, OpenMidiOut(_, _, _, _)).Times(0);
    // 200 and 204 are the neighbours just below and above the items, and 101 belongs to the input
    // menu.
    for (unsigned id : {1u, 2u, 200u, 204u, 101u})
        EXPECT_FALSE(out.SelectCommand(id)) << id;
    EXPECT_FALSE(out.SelectIndex(3));
    EXPECT_FALSE(out.SelectIndex(-1));
    for (QAction* a : out.GetPopup()->actions())
        EXPECT_FALSE(a->isChecked());
}

TEST(MidiMenus, AFailedOpenIsCheckedOnInputAndUncheckedOnOutput) {
    NiceMock<MockMidiLibrary> midi;
    UseLibrary use(&midi);
    ON_CALL(midi, GetNumInDevices()).WillByDefault(Return(2));
    ON_CALL(midi, GetNumOutDevices()).WillByDefault(Return(2));
    ON_CALL(midi, GetMidiInDescription(_, _)).WillByDefault(Invoke([](uint32_t, char* t) {
        t[0] = 0;
        return 1;
    }));
    ON_CALL(midi, GetMidiOutDescription(_, _)).WillByDefault(Invoke([](uint32_t d, char* t) {
        t[0] = 0;
        return d == MIDI_MAPPER ? 0 : 1;
    }));
    QMenuBar bar;
    CMidiInMenu in;
    CMidiOutMenu out;
    CSysExReceiver receiver;
    CSysExSender sender;
    // The bar starts empty here, so the two menus take positions 0 and 1.
    in.Build(&bar, 0, "&Input Device", 101);
    out.Build(&bar, 1, "&Output Device", 201);
    in.SetPort(&receiver);
    out.SetPort(&sender);

    // Device 1 opens, device 0 does not.
    ON_CALL(midi, OpenMidiIn(_, 0u, _, _)).WillByDefault(Return(4));
    // The open call's result is either a handle or an error: 77 becomes the handle that is started
    // and stopped, while 4 leaves the port closed.
    ON_CALL(midi, OpenMidiIn(_, 1u, _, _)).WillByDefault(Return(77));
    ON_CALL(midi, OpenMidiOut(_, 0u, _, _)).WillByDefault(Return(4));
    ON_CALL(midi, OpenMidiOut(_, 1u, _, _)).WillByDefault(Return(78));

    // Once a method has an expectation, gmock fails a call with other arguments, so this also
    // shows that the failed open's 4 is never passed to StartMidiIn.
    EXPECT_CALL(midi, StartMidiIn(77u)).Times(1);
    EXPECT_TRUE(in.SelectCommand(102));
    EXPECT_TRUE(receiver.IsOpen());
    EXPECT_TRUE(in.IsChecked(102));
    // True means that the choice named an item, not that its device opened. The device open before
    // is closed all the same, and the mark moves from 102 to 101.
    EXPECT_TRUE(in.SelectIndex(0));
    EXPECT_FALSE(receiver.IsOpen());
    EXPECT_TRUE(in.IsChecked(101)) << "checked although it did not open";
    EXPECT_FALSE(in.IsChecked(102));

    EXPECT_TRUE(out.SelectCommand(202));
    EXPECT_TRUE(out.IsChecked(202));
    EXPECT_CALL(midi, ResetMidiOut(78u)).Times(2); // the menu's reset, then Close's
    EXPECT_CALL(midi, CloseMidiOut(78u)).Times(1);
    // Choosing device 0 first lets go of device 1 with handle 78, then fails to open. The output
    // menu is left with no mark at all, unlike the input menu above.
    EXPECT_TRUE(out.SelectCommand(201));
    EXPECT_FALSE(out.IsChecked(201)) << "a failed output open leaves no mark";
    EXPECT_FALSE(out.IsChecked(202));
    EXPECT_FALSE(sender.IsOpen());
}

TEST(MidiMenus, ChoosingTheOpenDeviceAgainClosesAndReopensIt) {
    NiceMock<MockMidiLibrary> midi;
    UseLibrary use(&midi);
    ON_CALL(midi, GetNumInDevices()).WillByDefault(Return(1));
    ON_CALL(midi, GetMidiInDescription(_, _)).WillByDefault(Invoke([](uint32_t, char* t) {
        t[0] = 0;
        return 1;
    }));
    QMenuBar bar;
    CMidiInMenu in;
    CSysExReceiver receiver;
    in.Build(&bar, 0, "&Input Device", 101);
    in.SetPort(&receiver);
    ::testing::InSequence order;
    // The calls must come in exactly this order. The first choice opens and starts 50; the second
    // stops and closes 50 before it opens the same device again, and the new handle 51 shows that
    // it was a real reopening.
    EXPECT_CALL(midi, OpenMidiIn(_, 0u, 0u, MIDI_OPEN_FLAGS)).WillOnce(Return(50));
    EXPECT_CALL(midi, StartMidiIn(50u));
    EXPECT_CALL(midi, StopMidiIn(50u));
    EXPECT_CALL(midi, StopMidiIn(50u)); // Close stops again
    EXPECT_CALL(midi, CloseMidiIn(50u));
    EXPECT_CALL(midi, OpenMidiIn(_, 0u, 0u, MIDI_OPEN_FLAGS)).WillOnce(Return(51));
    EXPECT_CALL(midi, StartMidiIn(51u));
    EXPECT_TRUE(in.SelectIndex(0));
    EXPECT_TRUE(in.SelectIndex(0));
    EXPECT_EQ(receiver.GetHandle(), 51u);
    ::testing::Mock::VerifyAndClearExpectations(&midi);
}

TEST(MidiMenus, AScriptedMapperIsTheItemAfterTheDevicesAndOpensDevice0xFFFF) {
    std::vector<std::shared_ptr<InProcessDevice>> devices;
    // Plain pointers for reading the devices later; the shared pointers in devices keep them
    // alive.
    std::vector<ScriptedDevice*> raw;
    for (const char* name : {"One", "Two", "Three"}) {
        auto d = std::make_shared<ScriptedDevice>(name);
        raw.push_back(d.get());
        devices.push_back(d);
    }
    auto mapper = std::make_shared<ScriptedDevice>("MIDI Mapper");
    LayerWith layer(devices, mapper);
    QMenuBar bar;
    RecordingWindow form;
    CMidiOutMenu out;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    out.Build(&bar, 0, "&Output Device", 201);
    out.SetPort(&sender);
    ASSERT_EQ(out.GetCount(), 4);
    // Three devices take 201 to 203, so the mapper, listed after them, gets 201 + 3 = 204.
    EXPECT_EQ(out.GetMapperId(), 204);
    EXPECT_EQ(out.FindItem(204)->text(), "MIDI Mapper");

    EXPECT_TRUE(out.SelectIndex(3));
    EXPECT_TRUE(out.IsChecked(204));
    // Channels count from 1 in the call and from 0 in the status byte, so channel 1 gives 0x90.
    // The bytes must reach the mapper and none of the three devices.
    sender.NoteOn(1, 60, 64);
    EXPECT_EQ(mapper->Written(), (std::vector<uint8_t>{0x90, 60, 64}));
    for (ScriptedDevice* d : raw)
        EXPECT_TRUE(d->Written().empty());

    // 202 is row 1, the device \"Two\", so the note off has to arrive at raw[1] and the mark has
    // to leave the mapper.
    EXPECT_TRUE(out.SelectCommand(202));
    sender.NoteOff(1, 60, 0);
    EXPECT_EQ(raw[1]->Written(), (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_FALSE(out.IsChecked(204));
    EXPECT_TRUE(out.IsChecked(202));
}

TEST(MidiMenus, OpeningThePopUpListsTheDevicesAgainWithTheMapperStillLast) {
    auto one = std::make_shared<ScriptedDevice>("One");
    auto mapper = std::make_shared<ScriptedDevice>("MIDI Mapper");
    LayerWith layer({one}, mapper);
    QMenuBar bar;
    RecordingWindow form;
    CMidiOutMenu out;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    out.Build(&bar, 0, "&Output Device", 201);
    out.SetPort(&sender);
    ASSERT_EQ(out.GetMapperId(), 202);

    auto two = std::make_shared<ScriptedDevice>("Two");
    layer->RegisterInProcessDevice(two);
    // The signal is sent by hand in place of a user opening the menu; the pop-up renews its list
    // on it.
    emit out.GetPopup()->aboutToShow();
    ASSERT_EQ(out.GetCount(), 3);
    // 202 was the mapper's id until now and names the new device from here on, so an id is good
    // only for the list it was read from.
    EXPECT_EQ(out.FindItem(202)->text(), "Two");
    EXPECT_EQ(out.GetMapperId(), 203);
    EXPECT_EQ(out.GetName(203), "MIDI Mapper");
    // The choice must follow the renewed list: 203 has to reach the mapper, not a device numbered
    // 2.
    EXPECT_TRUE(out.SelectCommand(203));
    EXPECT_TRUE(out.IsChecked(203));
    sender.NoteOn(1, 60, 64);
    EXPECT_EQ(mapper->Written(), (std::vector<uint8_t>{0x90, 60, 64}));
    EXPECT_TRUE(two->Written().empty());
    // Registered by hand above, so taken off by hand as well.
    layer->UnregisterInProcessDevice(two.get());
}

TEST(MidiMenus, OfTwoDevicesOfOneNameTheMarkStaysOnTheChosenOne) {
    auto first = std::make_shared<ScriptedDevice>("USB MIDI");
    auto other = std::make_shared<ScriptedDevice>("Other");
    auto second = std::make_shared<ScriptedDevice>("USB MIDI");
    LayerWith layer({first, other, second});
    QMenuBar bar;
    CMidiInMenu in;
    CSysExReceiver receiver;
    in.Build(&bar, 0, "&Input Device", 101);
    in.SetPort(&receiver);
    // 103 is the second \"USB MIDI\". A mark found again by name alone would land on 101 after the
    // refresh.
    EXPECT_TRUE(in.SelectCommand(103));
    in.Refresh();
    EXPECT_TRUE(in.IsChecked(103));
    EXPECT_FALSE(in.IsChecked(101));
    // The first goes: the chosen one moves up, its mark with it.
    layer->UnregisterInProcessDevice(first.get());
    in.Refresh();
    ASSERT_EQ(in.GetCount(), 2);
    // The list is now \"Other\" at 101 and the chosen \"USB MIDI\" at 102.
    EXPECT_TRUE(in.IsChecked(102));
    EXPECT_FALSE(in.IsChecked(101));
}

TEST(MidiMenus, ADeviceTheLibraryReportsLostLosesItsMarkUntilChosenAgain) {
    NiceMock<MockMidiLibrary> midi;
    UseLibrary use(&midi);
    ON_CALL(midi, GetNumInDevices()).WillByDefault(Return(2));
    ON_CALL(midi, GetMidiInDescription(_, _)).WillByDefault(Invoke([](uint32_t d, char* t) {
        std::snprintf(t, MIDI_DESCRIPTION_SIZE, "In %u", d);
        return 1;
    }));
    QMenuBar bar;
    CMidiInMenu in;
    CSysExReceiver receiver;
    in.Build(&bar, 0, "&Input Device", 101);
    in.SetPort(&receiver);
    // The two opens give different handles, and only 50 is reported lost. The mock answers false
    // for 51, so the second choice keeps its mark through the refresh.
    EXPECT_CALL(midi, OpenMidiIn(_, 1u, _, _)).WillOnce(Return(50)).WillOnce(Return(51));
    ON_CALL(midi, IsLost(50u)).WillByDefault(Return(true));
    EXPECT_TRUE(in.SelectCommand(102));
    in.Refresh();
    EXPECT_FALSE(in.IsChecked(102));
    EXPECT_FALSE(in.IsChecked(101)) << "no other device is marked in its place";
    EXPECT_TRUE(in.SelectCommand(102));
    in.Refresh();
    EXPECT_TRUE(in.IsChecked(102));
}

TEST(MidiMenus, WithoutAMenuBarThePopUpIsStillBuiltAndOwnedByTheMenu) {
    auto device = std::make_shared<ScriptedDevice>("Only");
    LayerWith layer({device});
    CMidiOutMenu out;
    // A null bar is allowed: the pop-up is made and filled, but stands in no bar.
    out.Build(nullptr, 0, "&Output Device", 201);
    ASSERT_NE(out.GetPopup(), nullptr);
    EXPECT_EQ(out.GetCount(), 1);
    EXPECT_EQ(out.GetPopup()->title(), "&Output Device");
}

TEST(MidiMenus, TriggeredActionsCarryTheirCommandIdForTheFormsRouting) {
    auto device = std::make_shared<ScriptedDevice>("Only");
    LayerWith layer({device});
    QMenuBar bar;
    CMidiInMenu in;
    CSysExReceiver receiver;
    in.Build(&bar, 0, "&Input Device", 101);
    in.SetPort(&receiver);
    // Plays the form's part: the triggered action hands over the id kept in its data, and
    // SelectCommand turns that into the device to open.
    QObject::connect(in.GetPopup(), &QMenu::triggered,
                     [&](QAction* a) { in.SelectCommand(a->data().toUInt()); });
    in.GetPopup()->actions()[0]->trigger();
    EXPECT_TRUE(receiver.IsOpen());
    EXPECT_TRUE(in.IsChecked(101));
}

} // namespace
} // namespace kestrel::test
