#pragma once
// The edit queue: the key presses of every edit go out from here, one edit
// after the other, and where the sampler reports values each edit is read
// back and corrected.
//
// The sampler has no message that sets a value, and a real one drops key
// presses that come too fast, so an edit can arrive short. After an edit's
// keys the queue presses Param, the two digits and Value; a sampler running
// its advanced operating system answers with the parameter's value. Equal:
// the edit is confirmed. Different: the missing steps go out and the value is
// read again, at most kMaxCorrections times; then the edit has failed and the
// observer is told. When no report at all comes within the report time-out,
// the sampler is taken as one without reports: nothing is read back any more
// and no edit waits again, until ResetSampler (after a configuration fetch).
//
// Every Value press after Param and two digits is answered, so the edit's
// own selection brings a report (of the value before the steps) ahead of the
// one asked for; a round counts the reports it has caused and takes the last.
// When fewer come (a lost key), the round ends after the time-out and the
// value is read once more on its own.
//
// Edits name their block; the keys act on whatever the sampler has selected.
// With the bank keys as the way to select wavesamples, an edit of another
// half or wavesample than the last one selects its half and wavesample
// first. What the sampler has selected is not known at the start and after
// any job (the queue then takes it to be the edit's block, as the keys of an
// edit have always assumed).
//
// While the hold says so (a wave-table transfer is under way) nothing goes
// out: edits wait here, and no value is read.

#include "mirage/KeySequences.h"
#include "mirage/Reports.h"
#include "mirage/SysExRequest.h"
#include "midi/SysExListener.h"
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
    Sent,       // keys out, nothing read back (verification off, or no reports)
    Confirmed,  // the sampler reported the edit's value
    Corrected,  // it did after missing steps were sent again
    Failed,     // it did not after every correction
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
    // What the sampler has selected is not known any more (a job ran).
    void ForgetSelection() { m_selected.reset(); }

    static constexpr std::chrono::milliseconds kDefaultReportTimeout{500};
    static constexpr int kMaxCorrections = 3;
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
    struct Round {
        int expected = 0;    // reports this round causes
        int received = 0;
        std::optional<ParameterValueReport> last;
        bool readOut = false; // the read has left the output
        std::chrono::steady_clock::time_point readOutAt;
    };

    void Pump();
    void Tick();
    bool Holding() const { return m_hold && m_hold(); }
    bool CanReadBack() const;
    // Puts keys (and the read when verifying) on the link.
    void SendRound(const std::vector<SysExRequest>& keys, bool read);
    void Decide(const ParameterValueReport& report);
    void TimedOut();
    void Correct(const std::vector<SysExRequest>& keys);
    void Finish(EditState state, std::optional<uint32_t> samplerValue);
    // The block keys the front command needs, noting the new selection.
    std::vector<SysExRequest> Select(const ParameterInfo& p, const EditCommand& c, bool force);
    void Tell(const EditOutcome& outcome);
    void Status(const std::string& text);

    SamplerLink& m_link;
    EditObserver* m_pObserver = nullptr;
    std::function<bool()> m_hold;
    std::deque<EditCommand> m_pending;
    std::optional<Round> m_round;
    int m_corrections = 0;
    bool m_bVerify = false;
    Reports m_reports = Reports::Unknown;
    std::chrono::milliseconds m_timeout = kDefaultReportTimeout;
    WavesampleSelection m_selectBy = WavesampleSelection::BankKeys;
    struct Selected {
        int half;
        int wavesample;
    };
    std::optional<Selected> m_selected;
    QTimer m_timer;
    bool m_bPumping = false;
};

} // namespace kestrel
