/*
 * Checks the message layer the MIDI tests rely on. PostMessage queues and Pump delivers in posting
 * order, while SendMessage calls the target's WindowProc directly and hands back its result.
 * Registered names map to stable numbers from 0xC000 up.
 */
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

TEST(WindowMessages, PostedMessagesArriveLaterInOrderAndSentOnesAtOnce) {
    RecordingWindow window;
    // 131078 is above 65535, so this also shows that lParam is not cut to 16 bits.
    PostMessage(&window, WM_REPLY_RECEIVED, 4, 131078);
    PostMessage(&window, WM_REPLY_STOPPED, 3, 0);
    EXPECT_TRUE(window.posted.empty()) << "posting must not call the handler";
    Pump();
    ASSERT_EQ(window.posted.size(), 2u);
    EXPECT_EQ(window.posted[0].message, WM_REPLY_RECEIVED);
    EXPECT_EQ(window.posted[0].wParam, 4u);
    EXPECT_EQ(window.posted[0].lParam, 131078);
    EXPECT_EQ(window.posted[1].message, WM_REPLY_STOPPED);

    class Answering : public MessageTarget {
    public:
        LRESULT WindowProc(unsigned m, WPARAM w, LPARAM l) override {
            return static_cast<LRESULT>(m + w + static_cast<WPARAM>(l));
        }
    } answering;
    EXPECT_EQ(SendMessage(&answering, 0x100, 2, 3), 0x105);
    EXPECT_EQ(SendMessage(nullptr, 0x100, 2, 3), 0);
}

// There is no result to compare: the test passes if neither the deleted window nor the null target
// makes Pump fail.
TEST(WindowMessages, MessageForAWindowDeletedBeforeDeliveryIsDropped) {
    auto* window = new RecordingWindow;
    PostMessage(window, WM_TRANSFER_COMPLETED);
    delete window;
    Pump(); // must not touch the dead window
    PostMessage(nullptr, WM_TRANSFER_COMPLETED);
    Pump();
    SUCCEED();
}

TEST(WindowMessages, RegisteredNamesGetOneNumberEachFromC000) {
    const unsigned play = RegisterWindowMessage("PLAY A NOTE");
    const unsigned interrupt = RegisterWindowMessage("INTERRUPT TRANSFER");
    EXPECT_GE(play, 0xC000u);
    EXPECT_GE(interrupt, 0xC000u);
    EXPECT_NE(play, interrupt);
    // Asking again for a known name must return its first number.
    EXPECT_EQ(RegisterWindowMessage("PLAY A NOTE"), play);
    EXPECT_EQ(WM_REPLY_RECEIVED, 0x500u);
    EXPECT_EQ(WM_SEND_WAVETABLE, 0x507u);
}

} // namespace
} // namespace kestrel::test
