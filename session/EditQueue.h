#pragma once
// The edit queue: the key presses of every edit go out from here, one edit
// after the other, and where the sampler reports values each edit is read
// back and corrected.
//
// The sampler has no message that sets a value, and a real one drops key
// presses that come too fast, so an edit can arrive short. Where the sampler
// reports values (Param, two digits and Value are answered with the
// parameter's value), an edit is made in reads and steps: the parameter is
// selected and its value read, the steps from that value to the edit's go
// out, and the value is read again. Equal: the edit is confirmed. Different:
// the missing steps go out and the value is read again, at most
// kMaxCorrections times; then the edit has failed and the observer is told.
// A read answered for another parameter (a lost Param key or digit left the
// old one selected) or not at all (a lost Value key) is made again, up to
// kMaxReads in all. When no report at all has come for kReadsBeforeNoReports
// reads, each waited for the report time-out, the sampler is taken as one
// without reports: the edit's keys go
// out as they always did, nothing is read back any more and no edit waits
// again, until ResetSampler (after a configuration fetch).
//
// Edits name their block; the keys act on whatever the sampler has selected.
// With the bank keys as the way to select wavesamples, an edit of another
// half or wavesample than the last one selects its half and wavesample
// first (and reads parameter 26 back to see that the selection took). What
// the sampler has selected is not known at the start: the queue then takes
// it to be the first edit's block, as the keys of an edit always have (a
// report from the other half sets it right). After a job that selects a
// wavesample, the next edit selects its block.
//
// While the hold says so (a wave-table transfer is under way) nothing goes
// out: edits wait here, and no value is read.

#include "midi/SysExListener.h"
#include "mirage/KeySequences.h"
#include "mirage/Reports.h"
#include "mirage/SysExRequest.h"
#include "session/EditCommand.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class SamplerLink;
struct ParameterInfo;

enum class EditState {
    Sent,      // keys out, nothing read back (verification off, or no reports)
    Confirmed, // the sampler reported the edit's value
    Corrected, // it did after missing steps were sent again
    Failed,    // it did not after every correction
};

struct EditOutcome {
    EditCommand command;
    EditState state = EditState::Sent;
    // The value the sampler last reported, as the model holds values.
    std::optional<uint32_t> samplerValue;
    int corrections = 0;
};

class EditObserver {
public:
    virtual ~EditObserver() = default;
    virtual void OnEditOutcome(const EditOutcome& outcome) = 0;
    // A text for the status line (a failed edit, the sampler found without
    // reports).
    virtual void OnEditStatus(const std::string& text) = 0;
};

class EditQueue : public SysExListener {
public:
    explicit EditQueue(SamplerLink& link);
    ~EditQueue() override;
    EditQueue(const EditQueue&) = delete;
    EditQueue& operator=(const EditQueue&) = delete;

    // The keys of a command whose value is already stored; they go out in
    // turn, at once when nothing waits.
    void Submit(const EditCommand& command);

    // Whether edits are read back (off: keys only, as before reports).
    void SetVerify(bool verify);
    bool Verifies() const { return m_bVerify; }
    enum class Reports { Unknown, Yes, No };
    Reports SamplerReports() const { return m_reports; }
    // A new configuration fetch: the sampler may report again, and what it
    // has selected is not known.
    void ResetSampler();
    // What the sampler has selected is not known any more (a job selected a
    // wavesample): the next edit of a block selects it.
    void ForgetSelection() {
        m_selected.reset();
        m_bMustSelect = true;
    }

    static constexpr std::chrono::milliseconds kDefaultReportTimeout{500};
    static constexpr int kMaxCorrections = 3;
    static constexpr int kMaxReads = 16;
    // Reads without any answer before the sampler is taken as one without
    // reports: the first edit to such a sampler waits this many time-outs.
    // Five, because a link that drops every fifth key spoils four reads of
    // four keys in a row.
    static constexpr int kReadsBeforeNoReports = 5;
    void SetReportTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds ReportTimeout() const { return m_timeout; }

    void SetWavesampleSelection(WavesampleSelection by) { m_selectBy = by; }
    // True while nothing may go out.
    void SetHold(std::function<bool()> hold) { m_hold = std::move(hold); }
    void SetObserver(EditObserver* observer) { m_pObserver = observer; }

    // Edits not yet finished (the one being read back included).
    size_t Pending() const { return m_pending.size(); }
    bool Idle() const { return m_pending.empty(); }

    void OnSysExMessage(const uint8_t* bytes, size_t length) override;

    // The selection of a block, when the sampler's is not it: the bank key
    // and the wavesample digit. Empty for a configuration parameter.
    static std::vector<SysExRequest> SelectionFor(const ParameterInfo& p, const EditCommand& c);

private:
    enum class Phase {
        Block, // the half and wavesample selected, parameter 26 read
        Value, // the parameter selected and its value read
    };
    struct Round {
        Phase phase = Phase::Value;
        // What goes out for the round, kept while a hold keeps it back (a
        // report that comes during a transfer does not send keys into it).
        std::vector<SysExRequest> keys;
        bool sent = false;
        bool readOut = false; // the read has left the output
        std::chrono::steady_clock::time_point readOutAt;
    };

    void Pump();
    void Tick();
    bool Holding() const { return m_hold && m_hold(); }
    bool CanReadBack() const;
    // Sends keys and then the read of the phase's parameter.
    void Read(Phase phase, const std::vector<SysExRequest>& before = {});
    void OnReport(const ParameterValueReport& report);
    void SendKeptKeys();
    void TimedOut();
    void Finish(EditState state, std::optional<uint32_t> samplerValue);
    // The front edit's keys without read-back, as a sampler without reports
    // gets them.
    void SendUnverified(const EditCommand& c);
    // The block keys the front command needs, noting the new selection.
    std::vector<SysExRequest> Select(const ParameterInfo& p, const EditCommand& c, bool force);
    void Tell(const EditOutcome& outcome);
    void Status(const std::string& text);

    SamplerLink& m_link;
    EditObserver* m_pObserver = nullptr;
    std::function<bool()> m_hold;
    std::deque<EditCommand> m_pending;
    std::optional<Round> m_round;
    int m_stepRounds = 0; // the edit's steps, then each correction
    int m_reads = 0;
    std::optional<uint32_t> m_lastValue;   // the front edit's value as last reported
    std::optional<uint32_t> m_valueBefore; // ... before the last steps went out
    bool m_bReread = false;                // the last read was one more, with no steps
    int m_lastSent = 0;                    // steps in the last round
    bool m_lastDown = false;
    bool m_bVerify = false;
    Reports m_reports = Reports::Unknown;
    std::chrono::milliseconds m_timeout = kDefaultReportTimeout;
    WavesampleSelection m_selectBy = WavesampleSelection::BankKeys;
    struct Selected {
        int half;
        int wavesample;
    };
    std::optional<Selected> m_selected;
    bool m_bMustSelect = true; // unknown, and not to be assumed
    QTimer m_timer;
    bool m_bPumping = false;
};

} // namespace kestrel
