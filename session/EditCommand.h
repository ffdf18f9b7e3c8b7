#pragma once
// Edits as values. Each change the user makes to a parameter becomes a
// command that names the parameter and the block it belongs to (half,
// program, wavesample as selected when the edit was made) with the value
// before and after. The edit service executes a command against the block
// it names: it stores the new value in the model, sends the data's change
// notice, and hands the command to the edit queue, which sends the key
// messages that make the same change on the sampler, in order, and reads
// the value back where the sampler reports values.
//
// The command is what undoing an edit, verifying it against the sampler and
// showing it elsewhere work from; executing the reverse command (old and new
// swapped) undoes it.

#include "mirage/Error.h"
#include "mirage/SysExRequest.h"

#include <memory>

#include <cstdint>
#include <vector>

namespace kestrel {

class EditQueue;
class SamplerData;
class SamplerLink;
struct ParameterInfo;

struct EditCommand {
    int parameter = 0;  // front-panel number
    int half = 0;       // 0 lower, 1 upper (program and wavesample parameters)
    int program = 1;    // 1-4 (program parameters)
    int wavesample = 1; // 1-8 (wavesample parameters)
    // As the model field holds them (8-bit values; 0 or 1 for a switch or a
    // two-way choice). A number moves by new - old steps; a switch or a
    // two-way choice takes one step towards its new value, whatever the old.
    uint32_t oldValue = 0;
    uint32_t newValue = 0;

    EditCommand Reversed() const {
        EditCommand c = *this;
        c.oldValue = newValue;
        c.newValue = oldValue;
        return c;
    }
};

class EditService {
public:
    EditService(SamplerData& data, SamplerLink& link);
    ~EditService();
    EditService(const EditService&) = delete;
    EditService& operator=(const EditService&) = delete;

    // Stores, notifies, queues the keys. An unknown parameter, or one that is
    // shown only, is refused with nothing changed.
    Error Execute(const EditCommand& command);

    // Takes a value the sampler reported into the block the command names:
    // stored and notified, and no key is sent.
    Error Adopt(const EditCommand& command, uint32_t samplerValue);

    // The model's value of the command's parameter in the command's block.
    uint32_t StoredValue(const EditCommand& command) const;

    EditQueue& Queue() { return *m_queue; }
    const EditQueue& Queue() const { return *m_queue; }

    // The key messages of a command: the parameter's selection, then its
    // steps; none for a number whose value does not change.
    static std::vector<SysExRequest> KeysFor(const ParameterInfo& p, const EditCommand& command);

private:
    Error Store(const EditCommand& command, uint32_t value);

    SamplerData& m_data;
    std::unique_ptr<EditQueue> m_queue;
};

} // namespace kestrel
