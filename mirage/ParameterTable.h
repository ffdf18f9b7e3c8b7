#pragma once
// Every front-panel parameter the program knows, in one table: where its
// value sits in the replies and how it becomes the model's, the model field
// that keeps it, how it is edited and within which range, and the form's
// control that shows it. The configuration decoder, the form's control
// table, the remote editor and the sampler model all work from this table,
// so adding or changing a parameter is an edit here.

#include <cstdint>
#include <vector>

class MirConfigParams;
class MirProgramParamBlock;
class MirWaveSampleCtrlBlock;

namespace kestrel {

enum class ParamScope { Configuration, Program, Wavesample };
enum class ParamKind { Number, Switch, TwoWay, ShownOnly };

// How the value in a reply becomes the model field's value.
enum class ValueCoding {
    Raw,     // unchanged
    Flag,    // 1 when non-zero, else 0
    PlusOne, // the value plus one (Channel: 0 on the wire is channel 1)
};

// Which byte of a 16-bit address a parameter is; the form shows the two
// bytes of an address as one number, (high × 256) + low.
enum class AddressByte { None, Low, High };

// The model field behind a parameter: a reader and a writer for the block of
// its scope (the other two pairs are null). Values travel as 32 bits; a
// writer keeps what its field holds (the low byte of an 8-bit field).
struct ModelField {
    uint32_t (*readConfig)(const MirConfigParams&) = nullptr;
    void (*writeConfig)(MirConfigParams&, uint32_t) = nullptr;
    uint32_t (*readProgram)(const MirProgramParamBlock&) = nullptr;
    void (*writeProgram)(MirProgramParamBlock&, uint32_t) = nullptr;
    uint32_t (*readWavesample)(const MirWaveSampleCtrlBlock&) = nullptr;
    void (*writeWavesample)(MirWaveSampleCtrlBlock&, uint32_t) = nullptr;
};

// One row of the table. Rows are filled in ParameterTable.cpp, one line per
// parameter; a further text per parameter (a description for the form's
// tooltip, say) is one more member here and one more argument there.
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
    ValueCoding coding;  // reply value -> model value
    ModelField field;
    // The form's control that shows the value: an edit, a check box, or for
    // a two-way choice the radio button of the value 1 ("Mic", "Lo").
    int control;
    int zeroControl;     // TwoWay: the radio button of the value 0 ("Line", "Hi"); else 0
    AddressByte addressByte;
    int partner;         // the other byte's parameter of an address; else 0
};

// Every parameter of the configuration, program and wavesample blocks, in
// number order.
const std::vector<ParameterInfo>& MirageParameters();

// nullptr when the number is not a parameter of the table.
const ParameterInfo* FindParameter(int number);

// The parameter whose value the control shows (the low byte's for an
// address, either button of a two-way choice); nullptr when none.
const ParameterInfo* FindParameterByControl(int control);

// The model's value for a value as the reply carries it.
uint32_t DecodeValue(const ParameterInfo& p, uint8_t raw);

// The parameter's field in a block of its scope. Reading a block of another
// scope gives 0 and writing one does nothing.
uint32_t ReadField(const ParameterInfo& p, const MirConfigParams& block);
uint32_t ReadField(const ParameterInfo& p, const MirProgramParamBlock& block);
uint32_t ReadField(const ParameterInfo& p, const MirWaveSampleCtrlBlock& block);
void WriteField(const ParameterInfo& p, MirConfigParams& block, uint32_t value);
void WriteField(const ParameterInfo& p, MirProgramParamBlock& block, uint32_t value);
void WriteField(const ParameterInfo& p, MirWaveSampleCtrlBlock& block, uint32_t value);

} // namespace kestrel
