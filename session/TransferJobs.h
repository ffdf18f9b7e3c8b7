#pragma once
// The sampler's three transfers as jobs: the configuration fetch
// (configuration, lower bank, upper bank), the wave-table fetch and the
// wave-table send. Their status texts, messages and failure texts are the
// program's; the steps keep the names of the transfer controller's own.

#include "mirage/KeySequences.h"
#include "session/Job.h"

#include <chrono>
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
// A reply that arrives damaged (stray bytes, cut short or off, the other
// half's program dump) ends the fetch with what was wrong; the data keep
// what they held.
std::shared_ptr<Job> MakeConfigurationFetch();

// How long a step waits for a parameter value report before it takes the
// sampler for one that sends none.
constexpr std::chrono::milliseconds kReportTimeout{1000};
// How often the wavesample chosen with parameter 26 is read back and put
// right (lost key presses) before the job gives up.
constexpr int kWavesampleChecks = 3;

// The steps that choose the selection's wavesample with parameter 26, on
// the half whose program is active: Param 2 6 Value, the value read from
// the parameter value report, Up or Down steps to the wavesample, and the
// value read back and put right. With the other half active the job ends,
// asking the user to select a program of that half on the sampler. When no
// report comes, the wavesample is stepped down to 1 and up from there, and
// asked for once more; a sampler that never reports is then taken as it is
// (it has cost two waits of kReportTimeout).
void AppendWavesampleByParameter26(Job& job, const Selection& selection);

// The selected wavesample's table into the data's wave table; `by` tells
// how the sampler is told which wavesample. A damaged dump leaves the table
// as it was.
std::shared_ptr<Job> MakeWaveTableFetch(const Selection& selection,
                                        WavesampleSelection by = WavesampleSelection::BankKeys);

struct WaveTableSendArgs {
    Selection selection;                  // whose loop is switched off meanwhile
    // With parameter 26 the sampler is first told the selection's
    // wavesample, as for a fetch; with the bank keys nothing selects it.
    WavesampleSelection by = WavesampleSelection::BankKeys;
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

// The end of a wait for a reply of `kind` that stayed silent for `quiet`
// after `received` bytes: the sampler did not answer (or stopped), what to
// check, and that the time is set in MIDI Settings.
Error NoAnswerError(int kind, uint32_t received, std::chrono::milliseconds quiet);

// The limit of a send: with Multisample on, the pages from the wavesample's
// start page to its end page, (end − start + 1) × 256 samples, at most
// 65535; an end page not above the start page gives 0 (no dump can be
// built). With Multisample off, 65535.
uint32_t SampleLimit(bool multisample, int startPage, int endPage);

} // namespace kestrel
