#pragma once
// The virtual Mirage as a device of the MIDI layer: the sampler model behind
// the in-process device interface, named "Kestrel Virtual Mirage". The
// program registers the process-wide instance as device 0 of both lists, so
// its state (edits, uploaded wave tables) lasts as long as the program, over
// any number of opens and closes. Free of Qt, like the model.

#include "emulator/MirageModel.h"
#include "midi/InProcessDevice.h"

#include <memory>
#include <string>

namespace kestrel {

class VirtualMirageDevice : public InProcessDevice {
public:
    static constexpr const char* kName = "Kestrel Virtual Mirage";

    // The one the program lists; made on first use, never replaced.
    static const std::shared_ptr<VirtualMirageDevice>& Instance();

    // A device of its own, for tests (a fake clock for wire emulation).
    explicit VirtualMirageDevice(MirageModel::Clock clock = {});

    std::string Name() const override { return kName; }
    void SetSink(Sink sink) override { m_model.SetSink(std::move(sink)); }
    size_t Write(const uint8_t* bytes, size_t count) override {
        return m_model.Write(bytes, count);
    }
    int Poll() override { return m_model.Poll(); }

    // The sampler itself: its state, options (wire speed, faults) and notes.
    MirageModel& Model() { return m_model; }
    const MirageModel& Model() const { return m_model; }

private:
    MirageModel m_model;
};

} // namespace kestrel
