#pragma once
// The sampler's data as the program keeps it: the configuration block, the
// lower and the upper program bank and one wave table, with the notices
// sent when they change. The document is one of these; jobs decode replies
// into it and the edit service stores edits in it. A notice names what
// changed: a block and the parameter (or the whole block), a whole program
// bank, or the wave table. Listeners are told on the caller's thread, in the
// order they were added, before the change's sender goes on.

#include "audio/MirWaveTable.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "sounds/ReplyLog.h"

#include <vector>

namespace kestrel {

struct ParameterInfo;

// Where a wave table's content came from.
enum class WaveTableOrigin { Sampler, File };

struct ChangeNotice {
    enum class What {
        Configuration, // the configuration block
        Program,       // a program parameter block: half and program
        Wavesample,    // a wavesample control block: half and wavesample
        ProgramBank,   // a whole bank: half
        WaveTable,     // the wave table: origin
    };
    What what = What::Configuration;
    int half = 0;       // 0 lower, 1 upper
    int program = 0;    // 1-4, Program
    int wavesample = 0; // 1-8, Wavesample
    int parameter = 0;  // the one parameter that changed; 0: the whole block
    WaveTableOrigin origin = WaveTableOrigin::Sampler;

    static ChangeNotice WholeConfiguration() { return {}; }
    static ChangeNotice Bank(int half);
    static ChangeNotice Table(WaveTableOrigin origin);
    // The block of a parameter's scope (the half, program and wavesample
    // count only where the scope has them).
    static ChangeNotice OfParameter(const ParameterInfo& p, int half, int program, int wavesample);
};

class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void OnDataChanged(const ChangeNotice& notice) = 0;
};

class SamplerData {
public:
    SamplerData() = default;
    virtual ~SamplerData() = default;
    SamplerData(const SamplerData&) = delete;
    SamplerData& operator=(const SamplerData&) = delete;

    // 0 the lower bank; any other index the upper one.
    MirProgramDump& GetProgramBank(int index) { return index == 0 ? m_lowerBank : m_upperBank; }
    const MirProgramDump& GetProgramBank(int index) const {
        return index == 0 ? m_lowerBank : m_upperBank;
    }
    MirConfigParams& GetConfigParams() { return m_config; }
    const MirConfigParams& GetConfigParams() const { return m_config; }
    MirWaveTable& GetWaveTable() { return m_waveTable; }
    const MirWaveTable& GetWaveTable() const { return m_waveTable; }
    // The replies these data were decoded from, as they came on the wire
    // (for a .syx file). The jobs that decode a reply keep it here.
    ReplyLog& GetReplyLog() { return m_replyLog; }
    const ReplyLog& GetReplyLog() const { return m_replyLog; }

    // A listener added twice is told once; one may be removed while notices
    // are told (it is told nothing more).
    void AddChangeListener(ChangeListener* listener);
    void RemoveChangeListener(ChangeListener* listener);
    // Told by whoever changed the data, once the change is complete.
    void NotifyChanged(const ChangeNotice& notice);

private:
    MirProgramDump m_lowerBank;
    MirProgramDump m_upperBank;
    MirConfigParams m_config;
    MirWaveTable m_waveTable;
    ReplyLog m_replyLog;
    std::vector<ChangeListener*> m_listeners;
};

} // namespace kestrel
