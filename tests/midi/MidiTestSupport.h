/*
 * Captures what the MIDI code under test does, so that a test can compare plain vectors and
 * counters afterwards. The guards exchange process-wide state: UseLibrary swaps the current
 * library pointer, and LayerWith does the same and also changes the one MidiDeviceLayer instance.
 * Each guard puts back the pointer it found, so nested guards must end in reverse order, and an
 * installed library has to outlive its guard. Messages sent with PostMessage reach a recorder only
 * after Pump has run.
 */
#pragma once
// Helpers shared by the MIDI tests: a window that records the messages
// posted to it, a status sink that records texts, a mock and a fake of the
// MIDI library, and the event pump.

#include "midi/MidiDeviceLayer.h"
#include "midi/MidiLibrary.h"
#include "midi/StatusSink.h"
#include "midi/WindowMessages.h"

#include "support/EventPump.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::test {

struct Posted {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingWindow : public MessageWindow {
public:
    // Every message is swallowed with result 0 and nothing goes on to a base class, so the vector
    // holds them in order of arrival.
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
        posted.push_back({message, wParam, lParam});
        return 0;
    }
    // Counts over the whole history, so a test with several phases clears posted between them.
    int Count(unsigned message) const {
        int n = 0;
        for (const Posted& p : posted)
            n += p.message == message;
        return n;
    }
    std::vector<Posted> posted;
};

class RecordingStatus : public StatusSink {
public:
    void SetStatusText(const char* text) override {
        // A null text leaves no entry, so texts.size() counts real texts only.
        if (text != nullptr)
            texts.emplace_back(text);
    }
    std::vector<std::string> texts;
};

// Handles the events that are pending and returns without waiting for later ones.
inline void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Without an expectation, a gMock method returns its type's default, such as 0, null or an empty
// string. Inside StrictMock the same call fails the test, which is how the port tests show that no
// call was made.
class MockMidiLibrary : public MidiLibrary {
public:
    MOCK_METHOD(uint32_t, GetNumInDevices, (), (override));
    MOCK_METHOD(uint32_t, GetNumOutDevices, (), (override));
    MOCK_METHOD(int, GetMidiInDescription, (uint32_t, char*), (override));
    MOCK_METHOD(int, GetMidiOutDescription, (uint32_t, char*), (override));
    MOCK_METHOD(MidiHandle, OpenMidiIn, (MidiNoticeTarget*, uint32_t, uint32_t, uint32_t),
                (override));
    MOCK_METHOD(MidiHandle, OpenMidiOut, (MidiNoticeTarget*, uint32_t, uint32_t, uint32_t),
                (override));
    MOCK_METHOD(int, CloseMidiIn, (MidiHandle), (override));
    MOCK_METHOD(int, CloseMidiOut, (MidiHandle), (override));
    MOCK_METHOD(int, StartMidiIn, (MidiHandle), (override));
    MOCK_METHOD(int, StopMidiIn, (MidiHandle), (override));
    MOCK_METHOD(int, ResetMidiOut, (MidiHandle), (override));
    MOCK_METHOD(uint32_t, PutMidiOut, (MidiHandle, const MidiRecord*), (override));
    MOCK_METHOD(const MidiRecord*, GetMidiIn, (MidiHandle), (override));
    MOCK_METHOD(int, SetMidiInFilters, (MidiHandle, uint32_t), (override));
    MOCK_METHOD(size_t, GetQueuedBytes, (MidiHandle), (const, override));
    MOCK_METHOD(bool, IsLost, (MidiHandle), (const, override));
    MOCK_METHOD(std::string, GetDeviceName, (MidiHandle), (const, override));
    MOCK_METHOD(int, AddLostListener, (LostListener), (override));
    MOCK_METHOD(void, RemoveLostListener, (int), (override));
    MOCK_METHOD(void, AddTrafficListener, (MidiTrafficListener*), (override));
    MOCK_METHOD(void, RemoveTrafficListener, (MidiTrafficListener*), (override));
};

// A library whose output takes records into a list and can refuse them.
class FakeLibrary : public MidiLibrary {
public:
    uint32_t GetNumInDevices() override { return 0; }
    uint32_t GetNumOutDevices() override { return 0; }
    int GetMidiInDescription(uint32_t, char* d) override {
        d[0] = 0;
        return 0;
    }
    int GetMidiOutDescription(uint32_t, char* d) override {
        d[0] = 0;
        return 0;
    }
    // The port tests take 32 as a failed open and 33 as a success, so 40 and 41 both count as
    // open; they differ so that input and output can be told apart.
    MidiHandle OpenMidiIn(MidiNoticeTarget*, uint32_t, uint32_t, uint32_t) override { return 40; }
    MidiHandle OpenMidiOut(MidiNoticeTarget*, uint32_t, uint32_t, uint32_t) override { return 41; }
    int CloseMidiIn(MidiHandle) override { return 0; }
    int CloseMidiOut(MidiHandle) override { return 0; }
    int StartMidiIn(MidiHandle) override { return 0; }
    int StopMidiIn(MidiHandle) override { return 0; }
    int ResetMidiOut(MidiHandle) override { return 0; }
    uint32_t PutMidiOut(MidiHandle, const MidiRecord* r) override {
        ++offers;
        // The test is on records taken, not on offers, so a refusal repeats until refuseAt
        // changes. With refuseAt 2, two records are taken, and the third offer and each retry get
        // 67.
        if (refuseAt >= 0 && static_cast<int>(taken.size()) == refuseAt) {
            ++refusals;
            // Runs before the return, so the callback may change refuseAt for the next offer; the
            // current one is still refused.
            if (onRefuse)
                onRefuse();
            return 67;
        }
        taken.push_back(*r);
        return 0;
    }
    const MidiRecord* GetMidiIn(MidiHandle) override {
        if (next >= input.size())
            return nullptr;
        // The pointer leads into input, so adding records there may invalidate it. The position
        // only moves forward: a test that clears input must also set next to 0.
        return &input[next++];
    }
    int SetMidiInFilters(MidiHandle, uint32_t) override { return 0; }

    std::vector<uint8_t> Data1() const {
        std::vector<uint8_t> v;
        for (const MidiRecord& r : taken)
            v.push_back(r.data1);
        return v;
    }

    // A negative value refuses nothing; 0 refuses from the first record on.
    int refuseAt = -1;
    int offers = 0;
    int refusals = 0;
    std::function<void()> onRefuse;
    std::vector<MidiRecord> taken;
    std::vector<MidiRecord> input;
    size_t next = 0;
};

// Installs a library for the life of the object.
class UseLibrary {
public:
    explicit UseLibrary(MidiLibrary* library) : m_previous(SetMidiLibrary(library)) {}
    ~UseLibrary() { SetMidiLibrary(m_previous); }

private:
    MidiLibrary* m_previous;
};

// The device layer with fixed lists: system ports off (unless asked for) and the given
// in-process devices registered, for the life of the object.
class LayerWith {
public:
    explicit LayerWith(std::vector<std::shared_ptr<InProcessDevice>> devices,
                       std::shared_ptr<InProcessDevice> mapper = nullptr, bool systemPorts = false)
        : m_devices(std::move(devices)) {
        MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
        m_previous = SetMidiLibrary(nullptr);
        layer.SetSystemPortsEnabled(systemPorts);
        // Goes through the member, because the parameter was moved from and is empty by now.
        for (auto& d : m_devices)
            layer.RegisterInProcessDevice(d);
        layer.SetMapper(mapper);
    }
    // Closes everything before the devices are taken away. Only the library pointer returns to a
    // saved value; the mapper, the system ports and the output settings get fixed ones, so an
    // outer LayerWith would not find its own settings again.
    ~LayerWith() {
        MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
        layer.CloseAll();
        for (auto& d : m_devices)
            layer.UnregisterInProcessDevice(d.get());
        layer.SetMapper(nullptr);
        layer.SetSystemPortsEnabled(true);
        layer.SetOutputSettings(OutputSettings{});
        SetMidiLibrary(m_previous);
    }
    MidiDeviceLayer& operator*() const { return MidiDeviceLayer::Instance(); }
    MidiDeviceLayer* operator->() const { return &MidiDeviceLayer::Instance(); }

private:
    // Shared ownership keeps the devices alive until the destructor has unregistered them by raw
    // pointer.
    std::vector<std::shared_ptr<InProcessDevice>> m_devices;
    MidiLibrary* m_previous;
};

// Each byte of a system-exclusive message travels in its own record with status F0 and the byte in
// data1. The closing byte is therefore {F0, F7}, which differs from ShortRecord(0xF7), where F7 is
// the status.
inline MidiRecord SysExRecord(uint8_t byte) {
    MidiRecord r;
    r.status = 0xF0;
    r.data1 = byte;
    return r;
}

inline MidiRecord ShortRecord(uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
    MidiRecord r;
    r.status = status;
    r.data1 = d1;
    r.data2 = d2;
    return r;
}

} // namespace kestrel::test
