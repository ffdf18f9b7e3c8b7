#pragma once
// The virtual Mirage as a device of the MIDI layer: the sampler model behind
// the in-process device interface, named "Kestrel Virtual Mirage". The
// program registers the process-wide instance as device 0 of both lists, so
// its state (edits, uploaded wave tables) lasts as long as the program, over
// any number of opens and closes. Free of Qt, like the model.
//
// The sampler model (with its sample memory of audible waveforms) is built
// on first use, the first bytes sent to it or the first look at it, not when
// the device is made, listed or opened: a start with another device chosen
// never pays for it.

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
    void SetSink(Sink sink) override;
    size_t Write(const uint8_t* bytes, size_t count) override {
        return Model().Write(bytes, count);
    }
    // A model not yet built has nothing pending.
    int Poll() override { return m_pModel ? m_pModel->Poll() : -1; }

    // The sampler itself: its state, options (wire speed, faults) and notes.
    MirageModel& Model();
    const MirageModel& Model() const;
    bool IsModelBuilt() const { return m_pModel != nullptr; }

private:
    MirageModel::Clock m_clock;
    Sink m_sink;
    mutable std::unique_ptr<MirageModel> m_pModel;
};

} // namespace kestrel
