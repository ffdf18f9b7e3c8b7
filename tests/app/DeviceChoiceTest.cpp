// Which entry a start opens from a stored name and position.

#include "app/DeviceChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::test {
namespace {

// Checks how a stored device name and position become an entry of the current device list, and
// what is reported when the name is gone. Each table row runs through ChooseStoredDevice, and its
// first field names the row in a failure. A name without a match gives entry 0 and comes back as
// missing; a row without a name reports nothing missing. The second test covers the helper that
// strips the address from a port name.
struct Case {
    const char* what;
    std::vector<std::string> listed;
    StoredDevice stored;
    int index;
    std::string missing;
};

TEST(DeviceChoice, TheNameWinsThePositionServesOnlyWithoutOne) {
    const std::vector<std::string> three = {"Kestrel Virtual Mirage", "UM-ONE", "Other"};
    // The same name stands at 1 and 3, so a stored position 3 picks the later one, while position
    // 2 holds X and the first, 1, is taken.
    const std::vector<std::string> twins = {"Kestrel Virtual Mirage", "USB MIDI", "X", "USB MIDI"};
    // The ports differ only in their client number: a stored 130:1 matches neither in full, so the
    // position decides between 1 and 2.
    const std::vector<std::string> alsa = {"Kestrel Virtual Mirage", "mirage-out:out 131:1",
                                           "mirage-out:out 128:1"};
    const Case cases[] = {
        {"name at its position", three, {"UM-ONE", 1}, 1, ""},
        {"name at another position", three, {"Other", 1}, 2, ""},
        {"name listed, position garbage", three, {"Other", -1}, 2, ""},
        {"name listed, position out of range", three, {"UM-ONE", 9}, 1, ""},
        {"two of the name: the one at the position", twins, {"USB MIDI", 3}, 3, ""},
        {"two of the name, the position another's: the first", twins, {"USB MIDI", 2}, 1, ""},
        {"name gone, position another device's", three, {"Gone", 2}, 0, "Gone"},
        {"name gone, position out of range", three, {"Gone", 3}, 0, "Gone"},
        {"name gone, nothing listed", {}, {"Gone", 0}, 0, "Gone"},
        {"no name: the position", three, {"", 2}, 2, ""},
        {"no name, position out of range", three, {"", 3}, 0, ""},
        {"no name, position missing", three, {"", -1}, 0, ""},
        {"no name, nothing listed", {}, {"", 0}, 0, ""},
        // ALSA: a client that starts again gets another number.
        {"ALSA port at another address: the one at the position",
         alsa,
         {"mirage-out:out 130:1", 2},
         2,
         ""},
        {"ALSA port at another address: else the first", alsa, {"mirage-out:out 130:1", 0}, 1, ""},
        {"ALSA port at its own address first", alsa, {"mirage-out:out 131:1", 2}, 1, ""},
        {"ALSA port gone", alsa, {"bridge:out 140:0", 1}, 0, "bridge:out 140:0"},
        {"numbers that are no address are the name", three, {"UM-ONE 2", 1}, 0, "UM-ONE 2"},
    };
    for (const Case& c : cases) {
        const DeviceChoice choice = ChooseStoredDevice(c.listed, c.stored);
        EXPECT_EQ(choice.index, c.index) << c.what;
        EXPECT_EQ(choice.missing, c.missing) << c.what;
    }
}

TEST(DeviceChoice, AnAlsaAddressIsTakenOffTheEndAndNothingElse) {
    EXPECT_EQ(WithoutSequencerAddress("UM-ONE:UM-ONE MIDI 1 20:0"), "UM-ONE:UM-ONE MIDI 1");
    EXPECT_EQ(WithoutSequencerAddress("a2j:Roland UM-ONE [20] (capture): UM-ONE MIDI 1"),
              "a2j:Roland UM-ONE [20] (capture): UM-ONE MIDI 1");
    // A tail is an address only with digits on both sides of the colon and nothing after them.
    EXPECT_EQ(WithoutSequencerAddress("Port 1:2x"), "Port 1:2x");
    EXPECT_EQ(WithoutSequencerAddress("Port :2"), "Port :2");
    // Stripping this one would leave no name at all.
    EXPECT_EQ(WithoutSequencerAddress("14:0"), "14:0");
}

} // namespace
} // namespace kestrel::test
