#pragma once
// A job: a chain of steps, each of the form "send, expect a reply of a
// kind (or the completion of a send, or the output's drain), decode, next".
// A step begins by putting what it has on the link and saying what it waits
// for; when that has come, its end decodes and decides: go on, or end the job
// with an error. A step may wait at most a given time and ends the job with
// its own error text when the time is up.
//
// Jobs report through an observer: status texts, bytes done of a total,
// messages for the user, the success of a whole transfer, and the end with
// success or an error. The program's form is one observer; a command-line
// progress bar is another.

#include "mirage/Error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

class Job;
class JobContext;

class JobObserver {
public:
    virtual ~JobObserver() = default;
    // A progress text for the status line.
    virtual void OnStatus(const std::string& text) = 0;
    // A long transfer: done of total bytes (total 0 while it is not known).
    // The first report of a job tells that such a transfer begins.
    virtual void OnProgress(uint64_t done, uint64_t total) = 0;
    // The long transfer is over (its result may follow).
    virtual void OnProgressEnd() = 0;
    // Something the user is told on the way (a decode that failed, say).
    virtual void OnMessage(const std::string& text) = 0;
    // A whole transfer has worked ("Got Wave Table"); took is the time since
    // its job started. Told as any other message unless the observer has its
    // own way (the form may show it in the status pane instead of a box).
    virtual void OnSuccess(const std::string& text, std::chrono::milliseconds took) {
        (void)took;
        OnMessage(text);
    }
    // The job has ended: error is empty on success. An error with an empty
    // text has been told otherwise (or needs no telling, as an interrupted
    // wait that nobody asked about).
    virtual void OnFinished(const Job& job, const Error& error) = 0;
};

// A success text with the time it took: "Got Wave Table in 41.9 s" (under
// a second in milliseconds, from a minute on in minutes and seconds).
std::string WithDuration(const std::string& text, std::chrono::milliseconds took);

// A reply as the receiver holds it when it has ended.
struct Reply {
    int kind = 0;
    const uint8_t* bytes = nullptr; // from the opening F0 to the closing F7
    uint32_t length = 0;            // bytes held
    uint32_t count = 0;             // 0: nothing usable arrived
};

// How a step begins: what it waits for, or the error that ends the job.
struct StepStart {
    enum class Await {
        Nothing, // the step is done: its end runs at once
        Reply,   // the reply of `kind`
        Message, // `message` posted to the link's window (a send's completion, or a post)
        Drained, // the output device has sent everything it took
    };
    Await await = Await::Nothing;
    int kind = 0;
    unsigned message = 0;
    Error error;

    static StepStart Done() { return {}; }
    static StepStart Fail(Error error) {
        StepStart s;
        s.error = std::move(error);
        return s;
    }
    static StepStart ForReply(int kind) {
        StepStart s;
        s.await = Await::Reply;
        s.kind = kind;
        return s;
    }
    static StepStart ForMessage(unsigned message) {
        StepStart s;
        s.await = Await::Message;
        s.message = message;
        return s;
    }
    static StepStart ForDrain() {
        StepStart s;
        s.await = Await::Drained;
        return s;
    }
};

struct Step {
    std::string name;
    // Runs when the step begins.
    std::function<StepStart(JobContext&)> begin;
    // Runs when what the step waited for has come (the reply, for a reply);
    // an error ends the job. May be empty.
    std::function<Error(JobContext&, const Reply&)> end;
    // How long the wait may take; zero waits as long as it takes.
    std::chrono::milliseconds timeout{0};
    // The job's end when the time is up.
    Error timeoutError;
    // When set, runs instead when the time is up, for an answer that some
    // samplers never give: no error goes on with the next step (the wait is
    // over), an error ends the job.
    std::function<Error(JobContext&)> onTimeout;
    // Bytes done of total while the step waits, for the progress reports;
    // may be empty.
    std::function<void(const JobContext&, uint64_t& done, uint64_t& total)> progress;
};

class Job {
public:
    explicit Job(std::string name) : m_name(std::move(name)) {}
    virtual ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const std::string& Name() const { return m_name; }
    Job& Then(Step step) {
        m_steps.push_back(std::move(step));
        return *this;
    }
    const std::vector<Step>& Steps() const { return m_steps; }

    // The job moves wave memory: edits wait in the edit queue until it ends,
    // and no value is read back meanwhile.
    bool HoldsEdits() const { return m_bHoldsEdits; }
    void SetHoldsEdits(bool hold) { m_bHoldsEdits = hold; }

    // The job may select another wavesample on the sampler (every job but
    // the configuration fetch): the next edit selects its own block.
    bool SelectsWavesample() const { return m_bSelectsWavesample; }
    void SetSelectsWavesample(bool selects) { m_bSelectsWavesample = selects; }

private:
    std::string m_name;
    bool m_bHoldsEdits = false;
    bool m_bSelectsWavesample = true;
    std::vector<Step> m_steps;
};

} // namespace kestrel
