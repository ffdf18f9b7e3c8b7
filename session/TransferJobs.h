#pragma once
// The sampler's three transfers as jobs: the configuration fetch
// (configuration, lower bank, upper bank), the wave-table fetch and the
// wave-table send. Their status texts, messages and failure texts are the
// program's; the steps keep the names of the transfer controller's own.

#include "session/Job.h"

#include <cstdint>
#include <functional>
#include <memory>

class SysExBytesRequest;

namespace kestrel {

class JobContext;
class SamplerData;

// Reply kinds the receiver is armed with, echoed in its notices.
enum ReplyKind {
    REPLY_LOWER_PROGRAMS = 1,
    REPLY_UPPER_PROGRAMS = 2,
    REPLY_WAVETABLE = 3,
    REPLY_CONFIGURATION = 4,
};

// The largest number of samples a wave-table dump carries.
constexpr uint32_t kDumpSampleLimit = 65535;

// The block a transfer is about.
struct Selection {
    bool upper = false; // the bank: upper or lower
    int program = 1;    // 1-4
    int wavesample = 1; // 1-8
};

// Whether the selected wavesample's loop switch is on, as last fetched or
// edited (the data's block, not what the sampler shows now).
bool SelectedLoopIsOn(const SamplerData& data, const Selection& selection);
// The loop guard: when the loop is on, the loop-off keys go out with
// completion (0: none); when it is off, completion is posted at once (unless
// 0). True when it sent the keys.
bool LoopGuard(JobContext& context, const Selection& selection, unsigned completion);
// The loop restore: when the loop is on, the loop-on keys go out.
void LoopRestore(JobContext& context, const Selection& selection);
// Arms the receiver for bank 0 or 1 and sends the program dump request.
void RequestProgramBank(JobContext& context, int bank);

// Configuration, lower bank, upper bank; "Received Mirage Configuration".
std::shared_ptr<Job> MakeConfigurationFetch();

// The selected wavesample's table into the data's wave table.
std::shared_ptr<Job> MakeWaveTableFetch(const Selection& selection);

struct WaveTableSendArgs {
    Selection selection;                  // whose loop is switched off meanwhile
    uint32_t sampleLimit = kDumpSampleLimit; // at most this many samples go
    // Read once the dump is out: the Sample Time Adjust value the sampler is
    // taken to hold, and the rate of the table sent. The sampler's value is
    // then moved to the one that stands for that rate. Empty: the data's
    // configuration value and the wave table's rate.
    std::function<uint8_t()> currentSampleTimeAdjust;
    std::function<uint32_t()> tableRate;
};

// The data's wave table to the sampler: loop guard, dump, drain, loop
// restore, Sample Time Adjust; "Transfer Completed".
class WaveTableSendJob : public Job {
public:
    explicit WaveTableSendJob(WaveTableSendArgs args);
    ~WaveTableSendJob() override;
    // The dump being sent, from its making to the end of the transfer.
    const SysExBytesRequest* PendingDump() const { return m_pending.get(); }

private:
    StepStart MakeDump(JobContext& context);
    Error Sent(JobContext& context);

    WaveTableSendArgs m_args;
    std::unique_ptr<SysExBytesRequest> m_pending;
};

// The limit of a send: with Multisample on, the pages from the wavesample's
// start page to its end page, (end − start + 1) × 256 samples, at most
// 65535; an end page not above the start page gives 0 (no dump can be
// built). With Multisample off, 65535.
uint32_t SampleLimit(bool multisample, int startPage, int endPage);

} // namespace kestrel
