#pragma once
// The MIDI device library as the ports see it: device lists, open and close,
// record-by-record output and input, and two notices posted to the target
// given at open (MM_MIM_DATA when input records wait, MIDI_OUTPUT_READY when
// output takes records again after a refusal). Beyond that, what the program
// asks about open devices (queued output, lost devices) and the traffic tap.
//
// All calls come from the user-interface thread. The process-wide library is
// the device layer (MidiDeviceLayer.h); tests may install another one, such
// as a mock, with SetMidiLibrary. Free of Qt: the notice target is opaque.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrel {

// One record, 8 bytes. System-exclusive data travels one byte per record:
// status 0xF0, data1 = the message byte, from the opening 0xF0 to the closing
// 0xF7. Any other message is one record with its status and data bytes.
struct MidiRecord {
    uint32_t time = 0; // not used by the program
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t unused = 0;
};
static_assert(sizeof(MidiRecord) == 8, "MidiRecord is 8 bytes");
static_assert(offsetof(MidiRecord, status) == 4 && offsetof(MidiRecord, data1) == 5 &&
                  offsetof(MidiRecord, data2) == 6,
              "status at 4, data at 5 and 6");

using MidiHandle = uint32_t;

// The two notices, with the numbers of the window messages they stand for.
constexpr unsigned MM_MIM_DATA = 0x3C3;        // input records wait
constexpr unsigned MIDI_OUTPUT_READY = 0x5453; // output takes records again

// Where the notices of an open device go: the ports' hidden notification
// windows. The library only posts to it, on the user-interface thread; the
// notice is handled later, in order, by whatever the target is.
class MidiNoticeTarget {
public:
    MidiNoticeTarget() : m_alive(std::make_shared<bool>(true)) {}
    virtual ~MidiNoticeTarget() { *m_alive = false; }
    MidiNoticeTarget(const MidiNoticeTarget&) = delete;
    MidiNoticeTarget& operator=(const MidiNoticeTarget&) = delete;

    // Queues notice (MM_MIM_DATA or MIDI_OUTPUT_READY) for the device handle.
    virtual void PostNotice(unsigned notice, MidiHandle handle) = 0;

    // False once the target is destroyed. A library keeps it with the open
    // device, so that a target that went before its device was closed is
    // never called.
    std::shared_ptr<const bool> Alive() const { return m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

class MidiTrafficListener;

// A handle of 32 or less means the open failed.
constexpr MidiHandle MIDI_HANDLE_INVALID_MAX = 32;
// The output device number of the MIDI mapper.
constexpr uint32_t MIDI_MAPPER = 0xFFFF;
// Every caller passes these flags to the open calls and this mask to the filter.
constexpr uint32_t MIDI_OPEN_FLAGS = 0x00033320;
constexpr uint32_t MIDI_IN_FILTER_MASK = 0x003FFF00;
// Size of a description buffer, NUL included.
constexpr size_t MIDI_DESCRIPTION_SIZE = 32;

// What GetMidiSystem says with neither a JACK server nor the ALSA sequencer,
// and why the lists then hold no hardware ports.
constexpr const char* kNoMidiSystem = "no MIDI system";
constexpr const char* kNoMidiSystemReason =
    "No MIDI system found: start JACK or PipeWire, or load the ALSA sequencer";

class MidiLibrary {
public:
    virtual ~MidiLibrary() = default;

    virtual uint32_t GetNumInDevices() = 0;
    virtual uint32_t GetNumOutDevices() = 0;
    // Fill a buffer of MIDI_DESCRIPTION_SIZE bytes with a NUL-terminated text.
    // Result 1 when the device exists (for output 0xFFFF: the mapper exists),
    // 0 otherwise (the buffer then holds an empty text).
    virtual int GetMidiInDescription(uint32_t device, char* description) = 0;
    virtual int GetMidiOutDescription(uint32_t device, char* description) = 0;
    // The whole name of a listed device (output 0xFFFF: the mapper's), which
    // a stored choice is kept by; the description may be that name cut short.
    // "" when there is no such device. By default the description.
    virtual std::string GetMidiInName(uint32_t device) {
        char description[MIDI_DESCRIPTION_SIZE] = {};
        const bool listed = GetMidiInDescription(device, description) == 1;
        description[MIDI_DESCRIPTION_SIZE - 1] = '\0';
        return listed ? std::string(description) : std::string();
    }
    virtual std::string GetMidiOutName(uint32_t device) {
        char description[MIDI_DESCRIPTION_SIZE] = {};
        const bool listed = GetMidiOutDescription(device, description) == 1;
        description[MIDI_DESCRIPTION_SIZE - 1] = '\0';
        return listed ? std::string(description) : std::string();
    }

    // Returns a handle above 32, or 32 or less when the open failed. The
    // device's notices go to target (null: nobody is told).
    virtual MidiHandle OpenMidiIn(MidiNoticeTarget* target, uint32_t device, uint32_t reserved,
                                  uint32_t flags) = 0;
    virtual MidiHandle OpenMidiOut(MidiNoticeTarget* target, uint32_t device, uint32_t reserved,
                                   uint32_t flags) = 0;
    virtual int CloseMidiIn(MidiHandle handle) = 0;
    virtual int CloseMidiOut(MidiHandle handle) = 0;
    virtual int StartMidiIn(MidiHandle handle) = 0;
    virtual int StopMidiIn(MidiHandle handle) = 0;
    virtual int ResetMidiOut(MidiHandle handle) = 0;
    // Low 16 bits 0: taken. Otherwise not taken now; the caller offers the
    // same record again after the next output-ready notice.
    virtual uint32_t PutMidiOut(MidiHandle handle, const MidiRecord* record) = 0;
    // The oldest waiting record, or null. Valid until the next call.
    virtual const MidiRecord* GetMidiIn(MidiHandle handle) = 0;
    virtual int SetMidiInFilters(MidiHandle handle, uint32_t mask) = 0;

    // --- about open devices -------------------------------------------------
    // The defaults suit a library whose devices take every record at once and
    // never go away.

    // Bytes of an open output taken and not yet sent (0 for unknown handles).
    virtual size_t GetQueuedBytes(MidiHandle) const { return 0; }
    // Whether an open device was lost (its port or its MIDI system went away).
    virtual bool IsLost(MidiHandle) const { return false; }
    // The description of an open device ("" for an unknown handle).
    virtual std::string GetDeviceName(MidiHandle) const { return std::string(); }

    // Told on the user-interface thread, once per device, when an open
    // device is lost: its handle, whether it is an output, its description.
    // A listener may add or remove listeners and call the library.
    using LostListener =
        std::function<void(MidiHandle handle, bool output, const std::string& name)>;
    // Returns the number to remove it with; 0 when the library loses nothing
    // and keeps no listener.
    virtual int AddLostListener(LostListener) { return 0; }
    virtual void RemoveLostListener(int) {}

    // --- the system behind the lists ----------------------------------------
    // The defaults suit a library with no MIDI system of its own.

    // Which MIDI system the lists come from: "JACK", "ALSA", both, or
    // kNoMidiSystem; "" when the library has none to tell of.
    virtual std::string GetMidiSystem() { return std::string(); }
    // The device (in the lists of the last count) our own port is connected
    // with, whoever made the connection; -1 for none.
    virtual int GetConnectedInDevice() { return -1; }
    virtual int GetConnectedOutDevice() { return -1; }
    // Told on the user-interface thread when ports come or go or their
    // connections change. Returns the number to remove it with (0: never told).
    virtual int AddPortsListener(std::function<void()>) { return 0; }
    virtual void RemovePortsListener(int) {}

    // --- the traffic tap (MidiTraffic.h) ------------------------------------
    // Every record going out to and coming in from an open device, handed
    // over in batches on the user-interface thread. Adding a listener twice
    // adds it once; a listener must be removed before it is destroyed.
    virtual void AddTrafficListener(MidiTrafficListener*) {}
    virtual void RemoveTrafficListener(MidiTrafficListener*) {}
};

// The library every port uses: the device layer unless a test installed
// another one.
MidiLibrary* GetMidiLibrary();
// Installs a library (null: back to the device layer) and returns the
// previous one (null when it was the device layer).
MidiLibrary* SetMidiLibrary(MidiLibrary* library);

} // namespace kestrel
