#pragma once
// One conversation with the sampler: the link (receiver, sender, queue), the
// job runner and the edit service, working on the sampler's data. The form
// owns one; a command-line tool owns one the same way.

#include "session/EditCommand.h"
#include "session/EditQueue.h"
#include "session/JobRunner.h"
#include "session/SamplerData.h"
#include "session/SamplerLink.h"

namespace kestrel {

class Session {
public:
    explicit Session(SamplerData& data)
        : m_data(data), m_edits(data, m_link), m_jobs(m_link, data, m_edits) {
        // Edits wait while wave memory moves, and never cut a dump.
        m_edits.Queue().SetHold([this] {
            const Job* job = m_jobs.Current();
            return m_link.DumpOut() || (job != nullptr && job->HoldsEdits());
        });
        m_jobs.SetStartHook([this](const Job& job) {
            if (job.SelectsWavesample())
                m_edits.Queue().ForgetSelection();
        });
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SamplerData& Data() { return m_data; }
    SamplerLink& Link() { return m_link; }
    const SamplerLink& Link() const { return m_link; }
    JobRunner& Jobs() { return m_jobs; }
    const JobRunner& Jobs() const { return m_jobs; }
    EditService& Edits() { return m_edits; }

private:
    SamplerData& m_data;
    SamplerLink m_link;
    EditService m_edits;
    JobRunner m_jobs;
};

} // namespace kestrel
