#include "session/EditQueue.h"

#include "mirage/ParameterTable.h"
#include "session/SamplerLink.h"

#include <algorithm>

namespace kestrel {

namespace {

constexpr int kTickMs = 5;

SysExRequest ReadKeys(int parameter) {
    return SysExKeysRequest(MirageKey::Param, static_cast<uint8_t>(parameter / 10),
                            static_cast<uint8_t>(parameter % 10), MirageKey::Value);
}

std::string Shown(const ParameterInfo& p, uint32_t value) {
    if (p.kind == ParamKind::Switch)
        return value != 0 ? "on" : "off";
    return std::to_string(value);
}

} // namespace

EditQueue::EditQueue(SamplerLink& link) : m_link(link) {
    m_link.AddSysExListener(this);
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

EditQueue::~EditQueue() {
    m_link.RemoveSysExListener(this);
}

void EditQueue::Submit(const EditCommand& command) {
    m_pending.push_back(command);
    Pump();
}

void EditQueue::SetVerify(bool verify) {
    m_bVerify = verify;
}

void EditQueue::ResetSampler() {
    m_reports = Reports::Unknown;
}

bool EditQueue::CanReadBack() const {
    return m_bVerify && m_reports != Reports::No && m_link.Sender().IsOpen() &&
           m_link.Receiver().IsOpen();
}

std::vector<SysExRequest> EditQueue::SelectionFor(const ParameterInfo& p, const EditCommand& c) {
    if (p.scope == ParamScope::Configuration)
        return {};
    return {WaveTableSelectSequence(c.half == 1, c.wavesample)};
}

std::vector<SysExRequest> EditQueue::Select(const ParameterInfo& p, const EditCommand& c,
                                            bool force) {
    // Parameter 26 selects wavesamples only in the active half, which no key
    // changes: the keys then act on the sampler's selection, as they always did.
    if (p.scope == ParamScope::Configuration || m_selectBy != WavesampleSelection::BankKeys)
        return {};
    if (!force && !m_bMustSelect) {
        if (!m_selected) {
            m_selected = Selected{c.half, c.wavesample};
            return {};
        }
        if (m_selected->half == c.half &&
            (p.scope == ParamScope::Program || m_selected->wavesample == c.wavesample))
            return {};
    }
    m_selected = Selected{c.half, c.wavesample};
    m_bMustSelect = false;
    std::vector<SysExRequest> keys = SelectionFor(p, c);
    // Read back, the selection goes twice: a key lost in the first is made
    // good by the second, where the same keys again could meet the same loss.
    if (CanReadBack() && !keys.empty())
        keys.push_back(keys.front());
    return keys;
}

void EditQueue::Pump() {
    if (m_bPumping)
        return;
    m_bPumping = true;
    while (!m_round && !m_pending.empty() && !Holding()) {
        const EditCommand c = m_pending.front();
        const ParameterInfo* p = FindParameter(c.parameter);
        if (p == nullptr || EditService::KeysFor(*p, c).empty()) {
            m_pending.pop_front(); // nothing moves on the sampler
            continue;
        }
        m_stepRounds = 0;
        m_reads = 0;
        m_lastValue.reset();
        m_valueBefore.reset();
        m_bReread = false;
        if (CanReadBack()) {
            const std::vector<SysExRequest> block = Select(*p, c, false);
            if (block.empty())
                Read(Phase::Value);
            else
                Read(Phase::Block, block);
            break;
        }
        SendUnverified(c);
        m_pending.pop_front();
        EditOutcome o;
        o.command = c;
        Tell(o);
    }
    m_bPumping = false;
    if (!m_pending.empty() && !m_timer.isActive())
        m_timer.start();
    else if (m_pending.empty())
        m_timer.stop();
}

void EditQueue::SendUnverified(const EditCommand& c) {
    const ParameterInfo& p = *FindParameter(c.parameter);
    for (const SysExRequest& k : Select(p, c, false))
        m_link.Enqueue(k);
    for (const SysExRequest& k : EditService::KeysFor(p, c))
        m_link.Enqueue(k);
}

void EditQueue::Read(Phase phase, const std::vector<SysExRequest>& before) {
    ++m_reads;
    m_round = Round();
    m_round->phase = phase;
    m_round->keys = before;
    m_round->keys.push_back(phase == Phase::Block ? WavesampleParameterSequence()
                                                  : ReadKeys(m_pending.front().parameter));
    if (!Holding())
        SendKeptKeys();
}

void EditQueue::SendKeptKeys() {
    for (const SysExRequest& k : m_round->keys)
        m_link.Enqueue(k);
    m_round->keys.clear();
    m_round->sent = true;
}

void EditQueue::OnSysExMessage(const uint8_t* bytes, size_t length) {
    const std::optional<ParameterValueReport> report = ParseParameterValueReport(bytes, length);
    if (!report)
        return;
    m_reports = Reports::Yes;
    if (m_round && !m_pending.empty())
        OnReport(*report);
}

void EditQueue::OnReport(const ParameterValueReport& report) {
    const EditCommand c = m_pending.front();
    const ParameterInfo& p = *FindParameter(c.parameter);
    const Phase phase = m_round->phase;
    const bool otherHalf = p.scope != ParamScope::Configuration && report.upper != (c.half == 1);
    if (phase == Phase::Block) {
        if (report.parameter != kWavesampleParameter)
            return; // an answer to keys before ours
        m_round.reset();
        if (m_reads >= kMaxReads) {
            Finish(EditState::Failed, std::nullopt);
        } else if (otherHalf || report.value != c.wavesample) {
            Read(Phase::Block, Select(p, c, true)); // a bank key or its digit was lost
        } else {
            Read(Phase::Value);
        }
        return;
    }
    m_round.reset();
    if (report.parameter != c.parameter || otherHalf) {
        // The old parameter is still selected, or the keys reached the
        // other half: select again (both, for the other half).
        if (m_reads >= kMaxReads)
            Finish(EditState::Failed, m_lastValue);
        else if (otherHalf && m_selectBy == WavesampleSelection::BankKeys)
            Read(Phase::Block, Select(p, c, true));
        else if (otherHalf)
            Finish(EditState::Failed, std::nullopt); // no key selects the half
        else
            Read(Phase::Value);
        return;
    }
    const uint32_t value = DecodeValue(p, report.value);
    m_lastValue = value;
    if (value == c.newValue) {
        Finish(m_stepRounds > 1 ? EditState::Corrected : EditState::Confirmed, value);
        return;
    }
    if (m_stepRounds > kMaxCorrections || m_reads >= kMaxReads) {
        Finish(EditState::Failed, value);
        return;
    }
    const bool down = c.newValue < value;
    const int missing = static_cast<int>(down ? value - c.newValue : c.newValue - value);
    int count = missing;
    if (m_stepRounds > 0 && m_valueBefore) {
        // How many of the last steps arrived: the missing ones go out with as
        // many more as the same share of them would lose, so that a link that
        // drops every fifth key does not take a round for each fifth.
        const int before = static_cast<int>(*m_valueBefore);
        const int moved =
            m_lastDown ? before - static_cast<int>(value) : static_cast<int>(value) - before;
        if (moved <= 0 && !m_bReread) {
            // The steps changed nothing: the keys were lost, maybe in a
            // pattern that the same keys would meet again. Read once more.
            m_bReread = true;
            Read(Phase::Value);
            return;
        }
        if (moved > 0 && moved < m_lastSent && m_lastDown == down)
            count = std::min(2 * missing, (missing * m_lastSent + moved - 1) / moved);
    }
    m_bReread = false;
    m_valueBefore = value;
    m_lastSent = count;
    m_lastDown = down;
    // The steps from the sampler's value to the edit's: the edit's own the
    // first time, the missing ones after.
    ++m_stepRounds;
    std::vector<SysExRequest> steps;
    if (p.kind == ParamKind::Number)
        steps.push_back(SysExStepsRequest(down, count));
    else
        steps.push_back(SysExStepsRequest(c.newValue == 0, 1));
    Read(Phase::Value, steps);
}

void EditQueue::TimedOut() {
    const Phase phase = m_round->phase;
    m_round.reset();
    const EditCommand c = m_pending.front();
    if (m_reports != Reports::Yes && m_reads < kReadsBeforeNoReports) {
        // A link that loses keys may have lost this read's Value: a few
        // tries before the sampler is taken as one without reports.
        // The read alone: the keys before it most likely arrived, and the
        // same keys again could meet the same loss.
        Read(phase);
        return;
    }
    if (m_reports != Reports::Yes) {
        // Not one report so far: a sampler without them. The edit goes as it
        // always did, from the value the form had.
        m_reports = Reports::No;
        Status("The sampler does not report parameter values: edits are sent without being "
               "read back until the next Get Mirage Configuration.");
        if (m_stepRounds == 0)
            SendUnverified(c);
        Finish(EditState::Sent, std::nullopt);
        return;
    }
    if (m_reads >= kMaxReads) {
        Finish(EditState::Failed, m_lastValue);
        return;
    }
    // A key of the read was lost: read again (a wrong selection shows in
    // the report).
    Read(phase);
}

void EditQueue::Finish(EditState state, std::optional<uint32_t> samplerValue) {
    EditOutcome o;
    o.command = m_pending.front();
    o.state = state;
    o.samplerValue = samplerValue;
    o.corrections = m_stepRounds > 1 ? m_stepRounds - 1 : 0;
    m_pending.pop_front();
    m_round.reset();
    if (state == EditState::Failed) {
        const ParameterInfo& p = *FindParameter(o.command.parameter);
        std::string text = "The sampler did not take " + std::string(p.name) + " (" +
                           std::to_string(p.number) + ")";
        if (samplerValue)
            text +=
                ": it holds " + Shown(p, *samplerValue) + ", not " + Shown(p, o.command.newValue);
        Status(text + ".");
    }
    Tell(o);
    Pump();
}

void EditQueue::Tick() {
    if (!m_round) {
        Pump();
        return;
    }
    if (Holding()) {
        m_round->readOut = false; // the time-out counts once the transfer is over
        return;
    }
    if (!m_round->sent)
        SendKeptKeys();
    const auto now = std::chrono::steady_clock::now();
    if (!m_round->readOut) {
        if (m_link.QueuedMessages() == 0 && !m_link.Sender().IsBusy() && m_link.OutputDrained()) {
            m_round->readOut = true;
            m_round->readOutAt = now;
        }
        return;
    }
    if (now - m_round->readOutAt >= m_timeout)
        TimedOut();
}

void EditQueue::Tell(const EditOutcome& outcome) {
    if (m_pObserver != nullptr)
        m_pObserver->OnEditOutcome(outcome);
}

void EditQueue::Status(const std::string& text) {
    if (m_pObserver != nullptr)
        m_pObserver->OnEditStatus(text);
}

} // namespace kestrel
