#pragma once
// Whole sounds as jobs: backing up what the sampler holds (configuration,
// both program dumps, every wavesample's pages of both halves), restoring a
// sound (program data uploads, then each half's wave memory, then the
// program data read back and compared), and sending a system-exclusive
// file's messages one after another.
//
// Every wave dump goes as the wave-table transfers do: the wavesample is
// selected by keys, its loop switched off while the memory travels and on
// again after. The keys of the selection go twice, so that one key press
// the sampler loses is made good by the second. The progress reported
// covers the whole job: bytes both ways of the job's total, and the step
// ("Upper wavesample 5 of 8") as the status text.
//
// A backup writes nothing: it hands the sound to its deliverer only once
// every reply has come and checked out, and after the wave dumps it reads
// both program dumps again, so that a key press lost on the way (which
// would have left the sampler changed) fails the backup instead of going
// unnoticed. Every failure names its step.

#include "midi/WindowMessages.h"
#include "mirage/SysExRequest.h"
#include "session/Job.h"
#include "sounds/Sound.h"
#include "sounds/SoundTransfer.h"
#include "sounds/SysExFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class JobContext;

// Posted to the link's window when a message of these jobs is out.
constexpr unsigned WM_SOUND_PART_SENT = WM_USER + 270;

// How long the sampler may take for a reply: the short ones, and a wave
// dump (65,535 samples take 42 seconds on the wire).
struct SoundTimeouts {
    std::chrono::milliseconds shortReply{10000};
    std::chrono::milliseconds waveDump{60000};
};

// The bytes a whole-sound job moves, both ways, for its progress.
class JobBytes {
public:
    void SetTotal(uint64_t total) { m_total = total; }
    void AddTotal(uint64_t bytes) { m_total += bytes; }
    uint64_t Total() const { return m_total; }
    // A step's bytes once it has ended.
    void Finished(uint64_t bytes) { m_done += bytes; }
    uint64_t Done() const { return m_done; }

private:
    uint64_t m_total = 0;
    uint64_t m_done = 0;
};

struct BackupResult {
    Sound sound;
    std::vector<uint8_t> configuration; // the configuration reply as it came
    // Things the user should know: pages no wavesample covers, a last byte
    // that could not travel.
    std::vector<std::string> notes;
};

class SoundBackupJob : public Job {
public:
    // Gets the sound once it is complete; an error it returns ends the job
    // with that error. `message`, if set, is told as the job's last word.
    using Deliver = std::function<Error(const BackupResult& result, std::string& message)>;

    explicit SoundBackupJob(Deliver deliver, SoundTimeouts timeouts = {});
    ~SoundBackupJob() override;

    const JobBytes& Bytes() const { return m_bytes; }
    // The dumps planned once both program dumps have come (empty before).
    std::vector<WaveRange> Plan() const;

private:
    void AddProgramStep(int bank, bool check);
    void AddWaveStep(KeyboardHalf half, int wavesample);
    Error TakeProgram(JobContext& c, int bank, bool check, const uint8_t* bytes, size_t length);
    const WaveRange* Planned(KeyboardHalf half, int wavesample) const;
    void Progress(const JobContext& c, uint64_t& done, uint64_t& total) const;

    Deliver m_deliver;
    SoundTimeouts m_timeouts;
    JobBytes m_bytes;
    std::vector<uint8_t> m_configuration;
    MirProgramData m_program[2];
    std::unique_ptr<HalfAssembly> m_assembly[2];
    uint64_t m_stepSent = 0;     // bytes the running step has put on the wire
    uint64_t m_stepExpected = 0; // bytes the running step's reply will have
};

struct RestoreArgs {
    Sound sound;
    bool lower = true;
    bool upper = true;
    // Also fetch every range back and compare the wave memory.
    bool verify = false;
    // What is restored, for the closing message: "Sound 2 of Factory.img".
    std::string what = "The sound";
};

class SoundRestoreJob : public Job {
public:
    explicit SoundRestoreJob(RestoreArgs args, SoundTimeouts timeouts = {});
    ~SoundRestoreJob() override;

    const JobBytes& Bytes() const { return m_bytes; }
    const std::vector<WaveRange>& Plan() const { return m_ranges; }

private:
    void AddUploadStep(KeyboardHalf half, bool again);
    void AddSendSteps(const WaveRange& range);
    void AddCheckStep(KeyboardHalf half);
    void AddVerifySteps(const WaveRange& range);
    const SoundHalf& HalfOf(KeyboardHalf half) const { return m_args.sound.Half(half); }
    // Sends a message and waits until it is out; its bytes count once done.
    StepStart SendAndWait(JobContext& c, const SysExRequest& message);
    void Progress(const JobContext& c, uint64_t& done, uint64_t& total) const;

    RestoreArgs m_args;
    SoundTimeouts m_timeouts;
    std::vector<WaveRange> m_ranges;
    JobBytes m_bytes;
    std::unique_ptr<SysExRequest> m_pending; // the message being sent
    uint64_t m_stepExpected = 0;             // bytes the running step's reply will have
    std::vector<std::string> m_notes;
};

// Every message of a system-exclusive file, one after another, each sent
// whole once the one before is out, at the pace of the output's settings.
std::shared_ptr<Job> MakeSysExFileSend(const SysExFile& file);

// Selects a wavesample on the sampler (the keys twice, as the sound jobs
// send them), so that a wave-table send that follows goes there.
std::shared_ptr<Job> MakeWavesampleSelect(KeyboardHalf half, int wavesample);

// The request for several messages back to back (key messages, say), sent
// as one.
SysExRequest Concatenated(const std::vector<SysExRequest>& messages);

} // namespace kestrel
