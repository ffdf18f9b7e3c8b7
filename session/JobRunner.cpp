/*
 * Carries a job through its steps, driven by calls from the link and by timers. RunFrom begins
 * steps in turn until one has to wait; Wait notes what is awaited and control returns to the event
 * loop. The matching callback leads to Arrived, which runs that step's end and calls RunFrom with
 * the next index. Step functions may start another job from within a call, so a local shared_ptr
 * keeps the old job alive and is compared with m_job before the old chain goes on.
 */
#include "session/JobRunner.h"

#include "session/SamplerData.h"
#include "session/TransferJobs.h"

#include <algorithm>
#include <cstdio>

namespace kestrel {

// Digits are cut off, not rounded: 41980 ms gives "41.9 s" and 61500 ms gives "1 min 1 s". A
// negative time counts as 0 ms.
std::string WithDuration(const std::string& text, std::chrono::milliseconds took) {
    const long long ms = took.count() < 0 ? 0 : static_cast<long long>(took.count());
    char duration[48];
    if (ms < 1000)
        std::snprintf(duration, sizeof duration, "%lld ms", ms);
    else if (ms < 60000)
        // Whole tenths, written out: the C library's decimal point follows the
        // user's locale.
        std::snprintf(duration, sizeof duration, "%lld.%lld s", ms / 1000, ms % 1000 / 100);
    else
        std::snprintf(duration, sizeof duration, "%lld min %lld s", ms / 60000, ms / 1000 % 60);
    return text + " in " + duration;
}

JobRunner::JobRunner(SamplerLink& link, SamplerData& data, EditService& edits)
    : m_link(link), m_data(data), m_edits(edits) {
    m_link.SetListener(this);
    m_link.SetStatusHandler([this](const char* text) { Status(text); });
    m_progressTimer.setInterval(kProgressIntervalMs);
    m_drainTimer.setInterval(kDrainIntervalMs);
    m_timeoutTimer.setSingleShot(true);
    m_timeoutTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_progressTimer, &QTimer::timeout, [this] { ReportProgress(); });
    QObject::connect(&m_drainTimer, &QTimer::timeout, [this] {
        if (WaitsFor(StepStart::Await::Drained) && m_link.OutputDrained())
            Arrived(Reply{});
    });
    QObject::connect(&m_timeoutTimer, &QTimer::timeout, [this] { OnTimeout(); });
    m_activityTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_activityTimer, &QTimer::timeout, [this] { CheckReplyActivity(); });
}

// The link holds a pointer to this object and a lambda that captures it, so both are taken back
// here. The timers are members, and their connections go with them.
JobRunner::~JobRunner() {
    m_link.SetListener(nullptr);
    m_link.SetStatusHandler({});
}

Error JobRunner::Interrupted() {
    return Error(ErrorCode::Interrupted, "MIDI System Dump Interrupted");
}

std::string JobRunner::CurrentStep() const {
    // m_step keeps the previous job's index until RunFrom sets it, in the start hook for example,
    // so it is checked against the new job's steps.
    return m_job && m_step < m_job->Steps().size() ? m_job->Steps()[m_step].name : std::string();
}

void JobRunner::Start(std::shared_ptr<Job> job) {
    StopTimers();
    m_bWaiting = false;
    m_job = std::move(job);
    m_started = std::chrono::steady_clock::now();
    // No real progress equals this pair, so a job's first report goes out even when it is 0 of 0.
    m_lastDone = m_lastTotal = UINT64_MAX;
    if (m_job) {
        if (m_startHook)
            m_startHook(*m_job);
        // A copy, because RunFrom takes a reference: one to m_job itself would change along with
        // it, and the test for a replaced job could never be true.
        const std::shared_ptr<Job> running = m_job;
        RunFrom(running, 0);
    }
}

void JobRunner::RunFrom(const std::shared_ptr<Job>& job, size_t index) {
    for (size_t i = index;; ++i) {
        if (m_job != job)
            return; // replaced meanwhile
        if (i >= job->Steps().size()) {
            Finish(job, Error());
            return;
        }
        m_step = i;
        m_bWaiting = false;
        const Step& step = job->Steps()[i];
        // No wait is noted while begin runs: a reply or message reported during it is ignored, so
        // what the step waits for has to be reported after begin returns.
        const StepStart start = step.begin ? step.begin(*this) : StepStart::Done();
        if (m_job != job)
            return;
        if (start.error) {
            Finish(job, start.error);
            return;
        }
        if (start.await != StepStart::Await::Nothing) {
            Wait(step, start);
            return;
        }
        if (!EndStep(job, step, Reply{}))
            return;
    }
}

bool JobRunner::EndStep(const std::shared_ptr<Job>& job, const Step& step, const Reply& reply) {
    if (!step.end)
        return true;
    const Error error = step.end(*this, reply);
    if (m_job != job)
        return false;
    if (error) {
        Finish(job, error);
        return false;
    }
    return true;
}

void JobRunner::Wait(const Step& step, const StepStart& start) {
    m_await = start;
    m_bWaiting = true;
    if (step.timeout.count() > 0)
        m_timeoutTimer.start(static_cast<int>(step.timeout.count()));
    if (start.await == StepStart::Await::Reply && m_replyTimeout.count() > 0) {
        m_lastByteCount = m_link.Receiver().GetByteCount();
        m_lastByteAt = std::chrono::steady_clock::now();
        // Looked at a few times within each time-out, so that it ends close
        // to the time after the last byte.
        const auto interval = std::clamp<long long>(m_replyTimeout.count() / 5, 10, 250);
        // A 1000 ms time-out is looked at every 200 ms; 10000 ms would give 2000 and is held to
        // 250, 20 ms would give 4 and is raised to 10.
        m_activityTimer.start(static_cast<int>(interval));
    }
    if (step.progress) {
        ReportProgress();
        m_progressTimer.start();
    }
    if (start.await == StepStart::Await::Drained) {
        // Nothing left in the output: done at once.
        if (m_link.OutputDrained()) {
            Arrived(Reply{});
            // Arrived may already have begun the wait of a later step, so nothing more may be
            // started here.
            return;
        }
        m_drainTimer.start();
    }
}

void JobRunner::Arrived(const Reply& reply) {
    const std::shared_ptr<Job> job = m_job;
    if (!job)
        return;
    // The timers stop before the step's end runs, since that end may start a job with timers of
    // its own. The index is kept for the same reason: m_step may move.
    StopTimers();
    m_bWaiting = false;
    const size_t index = m_step;
    if (EndStep(job, job->Steps()[index], reply))
        RunFrom(job, index + 1);
}

void JobRunner::Finish(std::shared_ptr<Job> job, const Error& error) {
    if (!job || m_job != job)
        return;
    StopTimers();
    m_bWaiting = false;
    // Cleared before the observer is told, so that OnFinished sees no running job and can start
    // the next one.
    m_job.reset();
    if (m_pObserver)
        m_pObserver->OnFinished(*job, error);
}

bool JobRunner::WaitsFor(StepStart::Await what) const {
    return m_job && m_bWaiting && m_await.await == what;
}

void JobRunner::Tell(const Error& error) {
    if (WaitsFor(StepStart::Await::Reply))
        Finish(m_job, error);
    else if (m_pObserver && !error.Text().empty())
        m_pObserver->OnMessage(error.Text());
}

bool JobRunner::Interrupt(const Error& reason) {
    if (!m_link.IsReceiving())
        return false;
    // The receiver posts WM_REPLY_STOPPED, which then finds nothing to stop.
    m_link.InterruptReply();
    Tell(reason);
    Status("MIDI interrupted");
    return true;
}

void JobRunner::OnReplyReceived(int kind, uint32_t count) {
    if (m_link.IsReceiving()) {
        // A new request was started after this reply had ended.
        m_link.InterruptReply();
        Tell(Error(ErrorCode::UnfinishedReply, "Failed to receive Program Dump, didn't finish"));
        return;
    }
    if (!WaitsFor(StepStart::Await::Reply) || m_await.kind != kind)
        return; // a reply that no step waits for any more
    const CSysExReceiver& receiver = m_link.Receiver();
    // bytes points into the receiver's own buffer and nothing is copied here, so a step's end
    // should take what it needs before it returns. Without a buffer, length and count are both 0.
    Reply reply;
    reply.kind = kind;
    reply.bytes = receiver.GetBuffer();
    reply.length = reply.bytes != nullptr ? receiver.GetByteCount() : 0;
    reply.count = reply.bytes != nullptr ? count : 0;
    Arrived(reply);
}

// A stop reported after the receiver has been armed again belongs to an earlier request, and the
// present wait goes on.
void JobRunner::OnReplyStopped(int) {
    // The receiver was stopped behind the job's back: its wait is over.
    if (WaitsFor(StepStart::Await::Reply) && !m_link.IsReceiving())
        Finish(m_job, Error(ErrorCode::Interrupted, std::string()));
}

void JobRunner::OnLinkMessage(unsigned message) {
    if (WaitsFor(StepStart::Await::Message) && m_await.message == message)
        Arrived(Reply{});
}

void JobRunner::OnTimeout() {
    if (!m_job || !m_bWaiting)
        return;
    const std::shared_ptr<Job> job = m_job;
    const size_t index = m_step;
    const Step& step = job->Steps()[index];
    // A reply that comes after all is not collected.
    if (m_await.await == StepStart::Await::Reply && m_link.IsReceiving())
        m_link.InterruptReply();
    if (step.onTimeout) {
        StopTimers();
        m_bWaiting = false;
        const Error error = step.onTimeout(*this);
        if (m_job != job)
            return;
        if (error)
            Finish(job, error);
        else
            RunFrom(job, index + 1);
        return;
    }
    // An empty error would end the job as a success, so a step without its own time-out error gets
    // a general one.
    const Error error = step.timeoutError;
    Finish(job, error ? error : Error(ErrorCode::Timeout, "The sampler did not answer in time."));
}

void JobRunner::CheckReplyActivity() {
    if (!WaitsFor(StepStart::Await::Reply)) {
        m_activityTimer.stop();
        return;
    }
    const uint32_t count = m_link.Receiver().GetByteCount();
    const auto now = std::chrono::steady_clock::now();
    // A request that waits behind a dump (or anything else still going out)
    // has not reached the sampler yet: the silence counts once all is out.
    const bool stillSending = m_link.Sender().IsBusy() || m_link.QueuedMessages() > 0 ||
                              !m_link.OutputDrained();
    // Any change of the count restarts the silence, and so does output still under way. With a
    // time-out of 10000 ms, a last change seen at 3000 ms ends the wait at about 13000 ms.
    if (count != m_lastByteCount || stillSending) {
        m_lastByteCount = count;
        m_lastByteAt = now;
        return;
    }
    if (now - m_lastByteAt < m_replyTimeout)
        return;
    m_activityTimer.stop();
    const Error error = NoAnswerError(m_await.kind, count, m_replyTimeout);
    // As the user's Interrupt ends the wait, with this reason.
    if (!Interrupt(error))
        Finish(m_job, error);
}

void JobRunner::ReportProgress() {
    if (!m_job || !m_bWaiting)
        return;
    const Step& step = m_job->Steps()[m_step];
    if (!step.progress)
        return;
    uint64_t done = 0;
    uint64_t total = 0;
    step.progress(*this, done, total);
    if (done != m_lastDone || total != m_lastTotal)
        Progress(done, total);
}

void JobRunner::StopTimers() {
    m_progressTimer.stop();
    m_drainTimer.stop();
    m_timeoutTimer.stop();
    m_activityTimer.stop();
}

void JobRunner::Status(const std::string& text) {
    if (m_pObserver)
        m_pObserver->OnStatus(text);
}

void JobRunner::Message(const std::string& text) {
    if (m_pObserver)
        m_pObserver->OnMessage(text);
}

void JobRunner::Success(const std::string& text) {
    if (m_pObserver)
        m_pObserver->OnSuccess(text, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - m_started));
}

void JobRunner::Progress(uint64_t done, uint64_t total) {
    // Noted here so that a step's own direct report is not repeated by the next timer tick with
    // the same numbers.
    m_lastDone = done;
    m_lastTotal = total;
    if (m_pObserver)
        m_pObserver->OnProgress(done, total);
}

void JobRunner::ProgressEnd() {
    // Otherwise a tick could report progress after its end was told; the next waiting step with a
    // progress function starts the timer again.
    m_progressTimer.stop();
    if (m_pObserver)
        m_pObserver->OnProgressEnd();
}

} // namespace kestrel
