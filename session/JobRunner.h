#pragma once
// Runs jobs on a link, one at a time, on the user-interface thread. Starting
// a job replaces the one running, which ends there without a word (as a new
// transfer started during another does on the sampler's side: the receiver
// starts again, the sender puts the new message). Everything a job does goes
// through the context below; everything the link reports comes here.
//
// Every wait for a reply ends when the sampler has sent nothing for the
// reply time-out (no byte counted by the receiver; while what was sent is
// still going out, the request behind it has not arrived and the silence
// does not count): as Interrupt ends it,
// with a text that says the sampler did not answer and what to check. A
// reply that keeps coming, however slowly, is waited for to its end.

#include "mirage/Error.h"
#include "session/Job.h"
#include "session/SamplerLink.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrel {

class EditService;
class SamplerData;

// What a step may use.
class JobContext {
public:
    virtual ~JobContext() = default;
    virtual SamplerLink& Link() = 0;
    virtual const SamplerLink& Link() const = 0;
    virtual SamplerData& Data() = 0;
    virtual EditService& Edits() = 0;
    // To the observer.
    virtual void Status(const std::string& text) = 0;
    virtual void Message(const std::string& text) = 0;
    // The transfer has worked: the text the user is told (with the time
    // since the job started, where the observer shows it).
    virtual void Success(const std::string& text) = 0;
    virtual void Progress(uint64_t done, uint64_t total) = 0;
    virtual void ProgressEnd() = 0;
};

class JobRunner : public JobContext, public LinkListener {
public:
    JobRunner(SamplerLink& link, SamplerData& data, EditService& edits);
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // One observer for every job (null: nobody is told).
    void SetObserver(JobObserver* observer) { m_pObserver = observer; }

    void Start(std::shared_ptr<Job> job);
    // Told before a job's first step: a job may change what the sampler has
    // selected.
    void SetStartHook(std::function<void(const Job&)> hook) { m_startHook = std::move(hook); }
    const Job* Current() const { return m_job.get(); }
    bool IsRunning() const { return m_job != nullptr; }
    // The name of the step that runs or waits ("" when none).
    std::string CurrentStep() const;

    // Ends the wait for a reply: disarms the receiver, ends the job waiting
    // for it with reason (or tells reason when no job waits), and shows
    // "MIDI interrupted". False, and nothing done, when no reply was awaited.
    bool Interrupt(const Error& reason);
    // The user's interrupt: its reason, "MIDI System Dump Interrupted".
    static Error Interrupted();

    // How long a reply may be silent before its wait ends; zero waits until
    // Interrupt. Taken by the next wait.
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout{10000};
    void SetReplyTimeout(std::chrono::milliseconds quiet) { m_replyTimeout = quiet; }
    std::chrono::milliseconds ReplyTimeout() const { return m_replyTimeout; }

    // What the link reports. Messages posted to another window (the form)
    // that mean the same come here too.
    void OnReplyReceived(int kind, uint32_t count) override;
    void OnReplyStopped(int kind) override;
    void OnLinkMessage(unsigned message) override;

    // JobContext.
    SamplerLink& Link() override { return m_link; }
    const SamplerLink& Link() const override { return m_link; }
    SamplerData& Data() override { return m_data; }
    EditService& Edits() override { return m_edits; }
    void Status(const std::string& text) override;
    void Message(const std::string& text) override;
    void Success(const std::string& text) override;
    void Progress(uint64_t done, uint64_t total) override;
    void ProgressEnd() override;

    // How often a waiting step's progress is looked at, and whether the
    // output has drained.
    static constexpr int kProgressIntervalMs = 100;
    static constexpr int kDrainIntervalMs = 5;

private:
    void RunFrom(const std::shared_ptr<Job>& job, size_t index);
    // Runs the step's end; true when the job goes on.
    bool EndStep(const std::shared_ptr<Job>& job, const Step& step, const Reply& reply);
    void Wait(const Step& step, const StepStart& start);
    // What the current step waited for has come.
    void Arrived(const Reply& reply);
    // By value: the job may be the runner's own pointer, which this resets.
    void Finish(std::shared_ptr<Job> job, const Error& error);
    bool WaitsFor(StepStart::Await what) const;
    // An error about a reply: the job waiting for one ends with it; with
    // none waiting the user is told.
    void Tell(const Error& error);
    void ReportProgress();
    void OnTimeout();
    // Looks at the receiver's byte count while a reply is awaited.
    void CheckReplyActivity();
    void StopTimers();

    SamplerLink& m_link;
    SamplerData& m_data;
    EditService& m_edits;
    JobObserver* m_pObserver = nullptr;
    std::shared_ptr<Job> m_job;
    std::chrono::steady_clock::time_point m_started;
    size_t m_step = 0;
    bool m_bWaiting = false;
    StepStart m_await;
    uint64_t m_lastDone = UINT64_MAX;
    uint64_t m_lastTotal = UINT64_MAX;
    QTimer m_progressTimer;
    QTimer m_drainTimer;
    QTimer m_timeoutTimer;
    std::function<void(const Job&)> m_startHook;
    std::chrono::milliseconds m_replyTimeout = kDefaultReplyTimeout;
    QTimer m_activityTimer;
    uint32_t m_lastByteCount = 0;
    std::chrono::steady_clock::time_point m_lastByteAt;
};

} // namespace kestrel
