/*
 * Checks how CSysExSender feeds a request to the MIDI library byte by byte. The fake library
 * records what it takes and can refuse from a chosen position; the sender then stays busy until a
 * MIDI_OUTPUT_READY notice reaches its notify window. Notices and completions are posted, so a
 * test has to call Pump before it looks for their effect. The completion reaches the form given to
 * CreateNotifyWindow, under the message number passed to Send.
 */
#include "midi/SysExSender.h"

#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrel::test {
namespace {

// Needs n of at least 1, because front and back of an empty vector are undefined. The mask keeps
// the filler below 0x80, so it can't be mistaken for 0xF0 or 0xF7.
std::vector<uint8_t> Dump(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i & 0x7F);
    v.front() = 0xF0;
    v.back() = 0xF7;
    return v;
}

class SenderTest : public ::testing::Test {
protected:
    SenderTest() : use(&midi) {
        sender.CreateNotifyWindow(&form);
        EXPECT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
    }
    // Members are destroyed in reverse order, so the sender goes first, while the form and the
    // library it works with still exist.
    FakeLibrary midi;
    UseLibrary use;
    RecordingWindow form;
    RecordingStatus status;
    CSysExSender sender;
};

TEST_F(SenderTest, AShortRequestGoesOutWithinSend) {
    SysExConfigRequest request;
    sender.Send(&request, 0, nullptr);
    EXPECT_FALSE(sender.IsBusy());
    EXPECT_EQ(midi.Data1(), (std::vector<uint8_t>{0xF0, 0x0F, 0x01, 0x00, 0xF7}));
    for (const MidiRecord& r : midi.taken)
        EXPECT_EQ(r.status, 0xF0);
    Pump();
    EXPECT_TRUE(form.posted.empty()) << "no completion message asked for";
}

TEST_F(SenderTest, ProgressComesBeforeTheByteAt256AndNotForShortMessages) {
    const std::vector<uint8_t> bytes = Dump(256);
    // Positions run from 0 to 255 here, so position 256 is never reached and no text is due.
    SysExBytesRequest short256(bytes.data(), bytes.size());
    sender.Send(&short256, 0, &status);
    EXPECT_TRUE(status.texts.empty());

    // The last position is 512, so both multiples of 256 are reached, the second at the closing
    // byte.
    const std::vector<uint8_t> longer = Dump(513);
    SysExBytesRequest message(longer.data(), longer.size());
    size_t takenAtFirstText = 0;
    class Spy : public StatusSink {
    public:
        void SetStatusText(const char* t) override {
            texts.emplace_back(t);
            if (texts.size() == 1)
                *at = lib->taken.size();
        }
        std::vector<std::string> texts;
        FakeLibrary* lib;
        size_t* at;
    } spy;
    spy.lib = &midi;
    spy.at = &takenAtFirstText;
    midi.taken.clear();
    sender.Send(&message, 0, &spy);
    EXPECT_EQ(spy.texts, (std::vector<std::string>{"Sent 256 bytes", "Sent 512 bytes"}));
    EXPECT_EQ(takenAtFirstText, 256u) << "shown before the byte at position 256 is put";
}

TEST_F(SenderTest, ARefusalAtByte300ResumesThereWithNothingSentTwiceOrSkipped) {
    const std::vector<uint8_t> bytes = Dump(1000);
    auto message = std::make_unique<SysExBytesRequest>(bytes.data(), bytes.size());
    // Positions 0 to 299 are taken and the next is refused, so the index rests on the first byte
    // still owed.
    midi.refuseAt = 300;
    sender.Send(message.get(), WM_WAVETABLE_SENT, nullptr);
    message.reset(); // the caller's copy is gone; the sender keeps its own
    EXPECT_TRUE(sender.IsBusy());
    EXPECT_EQ(sender.GetIndex(), 300);
    EXPECT_EQ(midi.taken.size(), 300u);

    PostMessage(sender.GetNotifyWindow(), MIDI_OUTPUT_READY); // still refused
    Pump();
    EXPECT_EQ(midi.taken.size(), 300u);
    EXPECT_EQ(midi.refusals, 2);

    midi.refuseAt = -1;
    PostMessage(sender.GetNotifyWindow(), MIDI_OUTPUT_READY);
    Pump();
    EXPECT_FALSE(sender.IsBusy());
    EXPECT_EQ(midi.Data1(), bytes);
    // The dump finishes while the previous Pump runs; this one gives the completion posted then
    // its chance to arrive.
    Pump();
    ASSERT_EQ(form.Count(WM_WAVETABLE_SENT), 1);
    EXPECT_EQ(form.posted[0].wParam, 0u);
    EXPECT_EQ(form.posted[0].lParam, 0);

    // A stray output-ready notice while idle puts nothing.
    PostMessage(sender.GetNotifyWindow(), MIDI_OUTPUT_READY);
    Pump();
    EXPECT_EQ(midi.taken.size(), bytes.size());
}

TEST_F(SenderTest, NotesCarryTheChannelInTheStatusByte) {
    // Channels count from 1 but the low nibble of the status from 0: note on for channel 16 is
    // 0x90 + 15 = 0x9F.
    struct Case {
        bool on;
        int channel;
        uint8_t status;
    } cases[] = {{true, 1, 0x90}, {true, 16, 0x9F}, {false, 1, 0x80}, {false, 10, 0x89}};
    for (const Case& c : cases) {
        midi.taken.clear();
        if (c.on)
            sender.NoteOn(c.channel, 60, 64);
        else
            sender.NoteOff(c.channel, 60, 0);
        ASSERT_EQ(midi.taken.size(), 1u);
        EXPECT_EQ(midi.taken[0].status, c.status) << "channel " << c.channel;
        EXPECT_EQ(midi.taken[0].data1, 60);
        EXPECT_EQ(midi.taken[0].data2, c.on ? 64 : 0);
        EXPECT_FALSE(sender.IsBusy());
    }
}

TEST_F(SenderTest, ARefusedNoteIsOfferedAgainOnTheNextNotice) {
    midi.refuseAt = 0;
    sender.NoteOn(1, 60, 64);
    EXPECT_TRUE(sender.IsBusy());
    midi.refuseAt = -1;
    PostMessage(sender.GetNotifyWindow(), MIDI_OUTPUT_READY);
    Pump();
    EXPECT_FALSE(sender.IsBusy());
    ASSERT_EQ(midi.taken.size(), 1u);
    EXPECT_EQ(midi.taken[0].status, 0x90);
}

TEST_F(SenderTest, AnEmptyMessageFinishesAtOnceAndStillPostsItsCompletion) {
    SysExRequest empty;
    sender.Send(&empty, WM_SEND_WAVETABLE, nullptr);
    EXPECT_FALSE(sender.IsBusy());
    EXPECT_TRUE(midi.taken.empty());
    Pump();
    EXPECT_EQ(form.Count(WM_SEND_WAVETABLE), 1);
}

TEST_F(SenderTest, ANoteOnDuringADumpEndsTheDumpAndItsCompletionNeverComes) {
    const std::vector<uint8_t> bytes = Dump(2000);
    SysExBytesRequest dump(bytes.data(), bytes.size());
    midi.refuseAt = 700;
    sender.Send(&dump, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(sender.IsBusy());
    midi.refuseAt = -1;
    // The note replaces the waiting dump, whose remaining 1300 bytes are dropped. The notice below
    // would resume a dump still held, so 700 bytes plus one note, 701 records, shows that none
    // was.
    sender.NoteOn(1, 60, 64);
    EXPECT_FALSE(sender.IsBusy());
    PostMessage(sender.GetNotifyWindow(), MIDI_OUTPUT_READY);
    Pump();
    ASSERT_EQ(midi.taken.size(), 701u);
    EXPECT_EQ(midi.taken.back().status, 0x90);
    EXPECT_EQ(form.Count(WM_WAVETABLE_SENT), 0);
}

TEST(SysExSenderClosed, WithNoDeviceOpenASendCompletesAtOnce) {
    ::testing::StrictMock<MockMidiLibrary> midi;
    // The strict mock fails the test on any library call without an expectation, so completing
    // here also means the device was never touched.
    UseLibrary use(&midi);
    RecordingWindow form;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    SysExWaveTableRequest request;
    sender.Send(&request, WM_WAVETABLE_SENT, nullptr);
    EXPECT_FALSE(sender.IsBusy());
    Pump();
    EXPECT_EQ(form.Count(WM_WAVETABLE_SENT), 1);
}

} // namespace
} // namespace kestrel::test
