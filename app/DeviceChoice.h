#pragma once
// The stored device choice of the two device menus, and which entry a start
// opens from it.
//
// A choice is kept twice: as the entry's position, the integer "MIDI In
// Device" / "MIDI Out Device" that every version has written and read, and
// beside it as the device's whole name ("MIDI In Device Name" / "MIDI Out
// Device Name"). Positions move whenever a port appears before the chosen
// one (another interface plugged in, a JACK client started first); names do
// not. So at start-up:
//
// - a stored name that is listed wins, wherever it is listed now (of two
//   devices of that name, the one at the stored position);
// - no stored name (settings of a version that kept positions only, or
//   none at all): the position, as always (missing, negative, not a number
//   or out of range reads as 0);
// - a stored name that is not listed: entry 0, the virtual Mirage, whatever
//   the stored position now holds. That position belongs to another device
//   by now (the chosen one is gone), and key presses and dumps meant for a
//   Mirage should not go to some other synthesizer; the user is told which
//   device is missing instead. The name stays stored, so the next start
//   with the device connected again opens it.

#include <string>
#include <vector>

namespace kestrel {

struct StoredDevice {
    std::string name;       // "" when none is stored
    long long position = 0; // -1 when missing or not a whole number
};

struct DeviceChoice {
    int index = 0;
    // The stored name when that device is not listed (entry 0 was taken).
    std::string missing;
};

// The entry to open among the listed whole names (entry by entry).
DeviceChoice ChooseStoredDevice(const std::vector<std::string>& listed, const StoredDevice& stored);

// An ALSA sequencer port's name without the " client:port" numbers at its
// end; any other name as it is.
std::string WithoutSequencerAddress(const std::string& name);

// The status pane's text for stored devices that are missing at start-up
// ("" for none missing): which one, of which menu, and what is used instead
// (fallback: the name of entry 0, "" when there is none).
std::string MissingDevicesText(const std::string& missingIn, const std::string& missingOut,
                               const std::string& fallback);

} // namespace kestrel

// One menu's choice in the settings: QSettings("Thornfield", "Kestrel"),
// group "Kestrel".
class CStoredDeviceChoice {
public:
    static const CStoredDeviceChoice& Input();
    static const CStoredDeviceChoice& Output();

    kestrel::StoredDevice Read() const;
    // Writes the position, and the name unless it is null. False when the
    // settings could not be written.
    bool Write(int position, const std::string* name) const;

    const char* PositionValue() const { return m_positionValue; }
    const char* NameValue() const { return m_nameValue; }

private:
    CStoredDeviceChoice(const char* positionValue, const char* nameValue)
        : m_positionValue(positionValue), m_nameValue(nameValue) {}

    const char* m_positionValue;
    const char* m_nameValue;
};
