// Which entry a start opens from a stored name and position.

#include "app/DeviceChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::test {
namespace {

struct Case {
    const char* what;
    std::vector<std::string> listed;
    StoredDevice stored;
    int index;
    std::string missing;
};

TEST(DeviceChoice, TheNameWinsThePositionServesOnlyWithoutOne) {
    const std::vector<std::string> three = {"Kestrel Virtual Mirage", "UM-ONE", "Other"};
    const std::vector<std::string> twins = {"Kestrel Virtual Mirage", "USB MIDI", "X", "USB MIDI"};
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
    };
    for (const Case& c : cases) {
        const DeviceChoice choice = ChooseStoredDevice(c.listed, c.stored);
        EXPECT_EQ(choice.index, c.index) << c.what;
        EXPECT_EQ(choice.missing, c.missing) << c.what;
    }
}

} // namespace
} // namespace kestrel::test
