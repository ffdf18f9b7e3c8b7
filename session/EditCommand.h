#pragma once
// Edits as values. Each change the user makes to a parameter becomes a
// command that names the parameter and the block it belongs to (half,
// program, wavesample as selected when the edit was made) with the value
// before and after. The edit service executes a command against the block
// it names: it stores the new value in the model, sends the data's change
// notice, and queues the key messages that make the same change on the
// sampler, which go out in order once the sender is free.
//
// The command is what undoing an edit, verifying it against the sampler and
// showing it elsewhere work from; executing the reverse command (old and new
// swapped) undoes it.

#include "mirage/Error.h"
#include "mirage/SysExRequest.h"

#include <cstdint>
#include <vector>

namespace kestrel {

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
    EditService(SamplerData& data, SamplerLink& link) : m_data(data), m_link(link) {}

    // Stores, notifies, queues the keys. An unknown parameter, or one that is
    // shown only, is refused with nothing changed.
    Error Execute(const EditCommand& command);

    // The key messages of a command: the parameter's selection, then its
    // steps; none for a number whose value does not change.
    static std::vector<SysExRequest> KeysFor(const ParameterInfo& p, const EditCommand& command);

private:
    SamplerData& m_data;
    SamplerLink& m_link;
};

} // namespace kestrel
