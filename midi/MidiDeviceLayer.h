#pragma once
// The MIDI device layer: the library the ports call. Device lists hold the
// in-process devices first (in registration order, the virtual Mirage among
// them) and then the system's ports: ALSA sequencer ports and, when a JACK
// server runs, JACK MIDI ports, reached through one client of ours per system
// (ports "Kestrel:midi in"/"midi out" on ALSA, Kestrel:midi_in/midi_out on
// JACK) that exists from the first count on. Opening a system device
// connects our port with it alone. A JACK server is never started. Our own
// ports are not listed.
//
// Output: each open device has a queue of 4 KiB; a record that does not fit
// is refused, and once the queue has drained below half after a refusal, one
// MIDI_OUTPUT_READY is posted to the target given at open. A system port is
// written by a thread of its own, in whole short messages and system-
// exclusive fragments (256 bytes on ALSA, 1,024 on JACK), paced by a token
// bucket: 3,125 bytes/s (the wire) for every port, since a real sampler may
// sit behind any of them; 1 MB/s (JACK) or 32 KB/s (ALSA) for kestrel-mirage's
// ports, which say what they are; or the rate the user sets, up to those.
// In-process devices are driven on the user-interface thread.
//
// Input: bytes become records on the user-interface thread (see
// MidiStream.h); one MM_MIM_DATA at a time is posted to the target given at
// open, and records wait for GetMidiIn.
//
// The traffic tap sees each record output takes (before the device does)
// and the bytes input gets, in that order (MidiTraffic.h).
//
// A device that is lost (its port or client gone, the JACK server shut down) is
// reported on the standard error stream and to the lost-device listeners;
// nothing more is sent to it, its queue is dropped, and records put to it
// are taken and dropped.

#include "midi/InProcessDevice.h"
#include "midi/MidiLibrary.h"
#include "midi/MidiPacing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrel {

// What the "MIDI Settings..." dialog sets. Settings take effect from the next
// message a system port's writer starts.
struct OutputSettings {
    uint32_t maxBytesPerSecond = 0;   // 0: each port's own rate; otherwise at most this
    uint32_t pauseAfterMessageMs = 0; // a pause after each message
};

class MidiDeviceLayer : public MidiLibrary {
public:
    static MidiDeviceLayer& Instance();

    MidiDeviceLayer();
    ~MidiDeviceLayer() override;
    MidiDeviceLayer(const MidiDeviceLayer&) = delete;
    MidiDeviceLayer& operator=(const MidiDeviceLayer&) = delete;

    // The lists are read again by the device counts; descriptions and opens
    // use the list of the last count, and a system port is looked up again
    // by its name just before it is opened.
    uint32_t GetNumInDevices() override;
    uint32_t GetNumOutDevices() override;
    int GetMidiInDescription(uint32_t device, char* description) override;
    int GetMidiOutDescription(uint32_t device, char* description) override;
    MidiHandle OpenMidiIn(MidiNoticeTarget* window, uint32_t device, uint32_t reserved,
                          uint32_t flags) override;
    MidiHandle OpenMidiOut(MidiNoticeTarget* window, uint32_t device, uint32_t reserved,
                           uint32_t flags) override;
    int CloseMidiIn(MidiHandle handle) override;
    int CloseMidiOut(MidiHandle handle) override;
    int StartMidiIn(MidiHandle handle) override;
    int StopMidiIn(MidiHandle handle) override;
    int ResetMidiOut(MidiHandle handle) override;
    uint32_t PutMidiOut(MidiHandle handle, const MidiRecord* record) override;
    const MidiRecord* GetMidiIn(MidiHandle handle) override;
    int SetMidiInFilters(MidiHandle handle, uint32_t mask) override;

    std::string GetMidiInName(uint32_t device) override;
    std::string GetMidiOutName(uint32_t device) override;
    std::string GetMidiSystem() override;
    int GetConnectedInDevice() override;
    int GetConnectedOutDevice() override;
    int AddPortsListener(std::function<void()> listener) override;
    void RemovePortsListener(int id) override;

    // In-process devices, listed first in both lists, in registration order.
    void RegisterInProcessDevice(std::shared_ptr<InProcessDevice> device);
    // Closes what is open on it and takes it out of the lists.
    void UnregisterInProcessDevice(const InProcessDevice* device);
    // Polls an open in-process device soon: for devices that got something
    // to do outside Write and Poll (a test scripting new input).
    void WakeInProcessDevice(const InProcessDevice* device);
    // Output device 0xFFFF, for tests only; null removes it. Without one the
    // description of 0xFFFF reports no mapper.
    void SetMapper(std::shared_ptr<InProcessDevice> mapper);
    // Off: the lists hold only in-process devices (tests that need fixed lists).
    void SetSystemPortsEnabled(bool enabled);
    bool GetSystemPortsEnabled() const;

    void SetOutputSettings(const OutputSettings& settings);
    OutputSettings GetOutputSettings() const;

    // About open handles.
    bool IsOpen(MidiHandle handle) const;
    bool IsLost(MidiHandle handle) const override;
    std::string GetDeviceName(MidiHandle handle) const override;
    size_t GetQueuedBytes(MidiHandle handle) const override;

    // Lost devices are reported once per device; the number returned is
    // never 0.
    int AddLostListener(LostListener listener) override;
    void RemoveLostListener(int id) override;

    // Records are handed over in a later turn of the event loop than the
    // one they passed in; a listener added meanwhile gets them too.
    void AddTrafficListener(MidiTrafficListener* listener) override;
    void RemoveTrafficListener(MidiTrafficListener* listener) override;
    // For tests: an open in-process device behaves from now on as a lost
    // system port does (output taken and dropped, no more input), and the
    // listeners are told.
    void SimulateLoss(MidiHandle handle);
    // Bytes per second a system output is paced at before user settings (0
    // for in-process devices and unknown handles).
    uint32_t GetPortRate(MidiHandle handle) const;

    // Closes every open handle.
    void CloseAll();
    // Waits until closed system ports have let go of their MIDI system (a
    // closed JACK client still leaves its server in the next cycle), and
    // with no JACK port open leaves the JACK server altogether until the
    // next count of the devices. For tests that stop their server, and for
    // the end of the program.
    void FinishClosing();

    static constexpr size_t kOutputQueueBytes = kestrel::kOutputQueueBytes;
    // The low 16 bits PutMidiOut returns for a refused record.
    static constexpr uint32_t kNotReady = 67;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kestrel
