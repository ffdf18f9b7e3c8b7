// The output and input ports against a mock library: handles, the calls a
// closed port must not make, and the drain.
#include "midi/MidiInPort.h"
#include "midi/MidiOutPort.h"
#include "midi/SysExReceiver.h"

#include "MidiTestSupport.h"

#include <gtest/gtest.h>

using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

namespace kestrel::test {
namespace {

// Keeps the records in the order the hook gets them, so that both their number and their sequence
// can be checked.
class CountingInPort : public CMidiInPort {
public:
    bool OnMidiRecord(const MidiRecord* r) override {
        seen.push_back(*r);
        return false; // "ended something": must not shorten the drain
    }
    std::vector<MidiRecord> seen;
};

class CountingOutPort : public CMidiOutPort {
public:
    void OnOutputReady() override { ++ready; }
    int ready = 0;
};

TEST(MidiPorts, AHandleOf32IsAFailureAnd33ASuccess) {
    StrictMock<MockMidiLibrary> midi;
    UseLibrary use(&midi);
    RecordingWindow form;
    CMidiOutPort out;
    CMidiInPort in;
    out.CreateNotifyWindow(&form);
    in.CreateNotifyWindow(&form);

    // Exactly two opens of device 3 are allowed. The later Open(5) must return true without a
    // call, since the strict mock would fail on a device number that matches no expectation.
    EXPECT_CALL(midi, OpenMidiOut(out.GetNotifyWindow(), 3u, 0u, MIDI_OPEN_FLAGS))
        .WillOnce(Return(32))
        .WillOnce(Return(33));
    EXPECT_FALSE(out.Open(3, MIDI_OPEN_FLAGS));
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.GetHandle(), 0u);
    EXPECT_TRUE(out.Open(3, MIDI_OPEN_FLAGS));
    EXPECT_EQ(out.GetHandle(), 33u);
    EXPECT_TRUE(out.Open(5, MIDI_OPEN_FLAGS)) << "an open port opens nothing more";

    EXPECT_CALL(midi, OpenMidiIn(in.GetNotifyWindow(), 1u, 0u, MIDI_OPEN_FLAGS))
        .WillOnce(Return(32))
        .WillOnce(Return(33));
    EXPECT_FALSE(in.Open(1, MIDI_OPEN_FLAGS));
    EXPECT_TRUE(in.Open(1, MIDI_OPEN_FLAGS));

    {
        // The sequence spans both ports: the output is reset before it is closed, and the input is
        // stopped before it is closed. Each call may happen once, so the destructors, which run on
        // ports already closed, must add none.
        InSequence order;
        EXPECT_CALL(midi, ResetMidiOut(33u)).WillOnce(Return(0));
        EXPECT_CALL(midi, CloseMidiOut(33u)).WillOnce(Return(0));
        EXPECT_CALL(midi, StopMidiIn(33u)).WillOnce(Return(0));
        EXPECT_CALL(midi, CloseMidiIn(33u)).WillOnce(Return(0));
    }
    out.Close();
    in.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(in.IsOpen());
}

TEST(MidiPorts, ClosedPortsMakeNoLibraryCall) {
    StrictMock<MockMidiLibrary> midi; // any call fails the test
    UseLibrary use(&midi);
    RecordingWindow form;
    {
        CMidiOutPort out;
        CMidiInPort in;
        // The notify windows exist although nothing is open, so the notice posted below does have
        // a receiver, and it is the port's closed state that must stop it.
        out.CreateNotifyWindow(&form);
        in.CreateNotifyWindow(&form);
        out.Close();
        out.Reset();
        const MidiRecord r = SysExRecord(0xF0);
        EXPECT_TRUE(out.Put(&r)) << "a record put on a closed port counts as sent";
        in.Start();
        in.Stop();
        in.Close();
        // A late input notice for a closed port never reaches the library.
        PostMessage(in.GetNotifyWindow(), MM_MIM_DATA);
        Pump();
    } // destructors close closed ports: no call either
}

TEST(MidiPorts, TheDrainDeliversEveryQueuedRecordInOrderWhateverTheHookSays) {
    FakeLibrary midi;
    UseLibrary use(&midi);
    RecordingWindow form;
    CountingInPort in;
    in.CreateNotifyWindow(&form);
    ASSERT_TRUE(in.Open(0, MIDI_OPEN_FLAGS));

    PostMessage(in.GetNotifyWindow(), MM_MIM_DATA);
    Pump();
    EXPECT_TRUE(in.seen.empty()) << "a notice with nothing queued calls the hook zero times";

    // Five records wait behind a single notice, so the port has to go on reading until GetMidiIn
    // returns null. The earlier empty read left next at 0, so none of them is skipped.
    for (int i = 0; i < 5; ++i)
        midi.input.push_back(SysExRecord(static_cast<uint8_t>(i)));
    PostMessage(in.GetNotifyWindow(), MM_MIM_DATA);
    Pump();
    // Ends the test on a wrong size, before the loop below indexes past the end of seen.
    ASSERT_EQ(in.seen.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(in.seen[i].data1, i);
}

TEST(MidiPorts, TheOutputReadyNoticeCallsTheHookAndLeavesTheFormAlone) {
    FakeLibrary midi;
    UseLibrary use(&midi);
    RecordingWindow form;
    CountingOutPort out;
    out.CreateNotifyWindow(&form);
    EXPECT_EQ(out.GetNotifyWindow()->objectName(), "CMaxMidiOutWnd");
    // As a child of the form, the notify window is deleted along with it, a case the next test
    // relies on.
    EXPECT_EQ(out.GetNotifyWindow()->parent(), &form);
    PostMessage(out.GetNotifyWindow(), MIDI_OUTPUT_READY);
    Pump();
    EXPECT_EQ(out.ready, 1);
    // The port's own window handles the notice; nothing is passed up to the parent form.
    EXPECT_TRUE(form.posted.empty());

    CMidiInPort in;
    in.CreateNotifyWindow(&form);
    EXPECT_EQ(in.GetNotifyWindow()->objectName(), "CMaxMidiInWnd");
}

TEST(MidiPorts, PortsOutliveNoWindowAndWindowsOutliveNoPort) {
    FakeLibrary midi;
    UseLibrary use(&midi);
    // On the heap, because the test has to delete the form while a port still exists.
    auto* form = new RecordingWindow;
    {
        CMidiInPort in;
        in.CreateNotifyWindow(form);
        // The address is taken only to post to it while the port lives. Qt discards events still
        // queued for an object that is destroyed, so the Pump after the block must deliver
        // nothing.
        QObject* window = in.GetNotifyWindow();
        PostMessage(window, MM_MIM_DATA);
    } // the port takes its window with it; the queued notice is dropped
    Pump();
    CMidiOutPort out;
    out.CreateNotifyWindow(form);
    delete form; // the form's children go first when a form is torn down oddly
    // The port must notice that its window has gone: its destructor runs after this line and would
    // otherwise work with a dangling pointer.
    EXPECT_EQ(out.GetNotifyWindow(), nullptr);
}

TEST(SysExReceiverConstruction, AsksForTheFilterMaskOnceWithTheEmptyHandle) {
    StrictMock<MockMidiLibrary> midi;
    UseLibrary use(&midi);
    // Set before the receiver exists, because the call comes from its constructor. The handle is 0
    // as no port has been opened, and a second call would fail the test.
    EXPECT_CALL(midi, SetMidiInFilters(0u, MIDI_IN_FILTER_MASK)).WillOnce(Return(0));
    CSysExReceiver receiver;
    EXPECT_FALSE(receiver.IsReceiving());
    EXPECT_EQ(receiver.GetBuffer(), nullptr);
}

} // namespace
} // namespace kestrel::test
