#pragma once
// Every front-panel parameter the program knows: where its value sits in the
// replies, how it is edited and within which range. The sampler model and
// the form both work from this one table.

#include <cstdint>
#include <vector>

namespace kestrel {

enum class ParamScope { Configuration, Program, Wavesample };
enum class ParamKind { Number, Switch, TwoWay, ShownOnly };

struct ParameterInfo {
    int number;          // front-panel parameter number, e.g. 21
    ParamScope scope;
    int valueIndex;      // index of its value in the reply: configuration value 1-27;
                         // for program/wavesample the block-relative value index
    ParamKind kind;      // Switch: flags (up = on, down = off); TwoWay: Mic/Line (75) and
                         // Destination Bank Select (94)
    uint8_t minimum;     // edit range of the model field (Switch/TwoWay 0..1; Channel 1..16;
                         // Software Version 0..255)
    uint8_t maximum;
    const char* name;    // e.g. "Master Tune"
};

// Every parameter of the configuration, program and wavesample blocks, in
// number order.
const std::vector<ParameterInfo>& MirageParameters();

// nullptr when the number is not a parameter of the table.
const ParameterInfo* FindParameter(int number);

} // namespace kestrel
