#include "session/EditQueue.h"

#include "mirage/ParameterTable.h"
#include "session/SamplerLink.h"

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

EditQueue::~EditQueue() { m_link.RemoveSysExListener(this); }

void EditQueue::Submit(const EditCommand& command) {
    m_pending.push_back(command);
    Pump();
}

void EditQueue::SetVerify(bool verify) { m_bVerify = verify; }

void EditQueue::ResetSampler() {
    m_reports = Reports::Unknown;
    m_selected.reset();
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
    if (!force) {
        if (!m_selected) {
            m_selected = Selected{c.half, c.wavesample};
            return {};
        }
        if (m_selected->half == c.half &&
            (p.scope == ParamScope::Program || m_selected->wavesample == c.wavesample))
            return {};
    }
    m_selected = Selected{c.half, c.wavesample};
    return SelectionFor(p, c);
}

void EditQueue::Pump() {
    if (m_bPumping)
        return;
    m_bPumping = true;
    while (!m_round && !m_pending.empty() && !Holding()) {
        const EditCommand c = m_pending.front();
        const ParameterInfo* p = FindParameter(c.parameter);
        std::vector<SysExRequest> keys =
            p != nullptr ? EditService::KeysFor(*p, c) : std::vector<SysExRequest>();
        if (keys.empty()) {
            m_pending.pop_front(); // nothing moves on the sampler
            continue;
        }
        std::vector<SysExRequest> all = Select(*p, c, false);
        all.insert(all.end(), keys.begin(), keys.end());
        m_corrections = 0;
        if (CanReadBack()) {
            SendRound(all, true);
            break;
        }
        SendRound(all, false);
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

void EditQueue::SendRound(const std::vector<SysExRequest>& keys, bool read) {
    for (const SysExRequest& k : keys)
        m_link.Enqueue(k);
    if (!read)
        return;
    const EditCommand& c = m_pending.front();
    // The parameter's own selection (Param, digits, Value) is answered too.
    int expected = 1;
    for (const SysExRequest& k : keys) {
        const uint8_t* b = k.GetBytes();
        if (k.GetLength() >= 8 && b[4] == MirageKey::Param &&
            b[5] == static_cast<uint8_t>(c.parameter / 10) &&
            b[6] == static_cast<uint8_t>(c.parameter % 10) && b[7] == MirageKey::Value)
            ++expected;
    }
    m_round = Round();
    m_round->expected = expected;
    m_link.Enqueue(ReadKeys(c.parameter));
}

void EditQueue::OnSysExMessage(const uint8_t* bytes, size_t length) {
    const std::optional<ParameterValueReport> report = ParseParameterValueReport(bytes, length);
    if (!report)
        return;
    m_reports = Reports::Yes;
    if (!m_round || m_pending.empty() || report->parameter != m_pending.front().parameter)
        return;
    ++m_round->received;
    m_round->last = *report;
    if (m_round->received >= m_round->expected)
        Decide(*report);
}

void EditQueue::Decide(const ParameterValueReport& report) {
    m_round.reset();
    const EditCommand c = m_pending.front();
    const ParameterInfo& p = *FindParameter(c.parameter);
    const uint32_t value = DecodeValue(p, report.value);
    // The report names the half it comes from: another half than the
    // edit's means the keys went there, and the edit's block is untouched.
    const bool wrongHalf = p.scope != ParamScope::Configuration && report.upper != (c.half == 1);
    if (!wrongHalf && value == c.newValue) {
        Finish(m_corrections > 0 ? EditState::Corrected : EditState::Confirmed, value);
        return;
    }
    if (m_corrections >= kMaxCorrections) {
        Finish(EditState::Failed, wrongHalf ? std::nullopt : std::optional<uint32_t>(value));
        return;
    }
    ++m_corrections;
    if (wrongHalf) {
        std::vector<SysExRequest> keys = Select(p, c, true);
        const std::vector<SysExRequest> steps = EditService::KeysFor(p, c);
        keys.insert(keys.end(), steps.begin(), steps.end());
        SendRound(keys, true);
        return;
    }
    EditCommand missing = c;
    missing.oldValue = value;
    SendRound(EditService::KeysFor(p, missing), true);
}

void EditQueue::TimedOut() {
    const Round round = *m_round;
    m_round.reset();
    const EditCommand c = m_pending.front();
    const ParameterInfo& p = *FindParameter(c.parameter);
    if (round.received == 0 && m_reports != Reports::Yes) {
        m_reports = Reports::No;
        Status("The sampler does not report parameter values: edits are sent without being "
               "read back until the next Get Mirage Configuration.");
        Finish(EditState::Sent, std::nullopt);
        return;
    }
    if (m_corrections >= kMaxCorrections) {
        std::optional<uint32_t> value;
        if (round.last)
            value = DecodeValue(p, round.last->value);
        Finish(EditState::Failed, value);
        return;
    }
    // A key was lost on the way: which report came is not known, so the
    // value is read once more on its own.
    ++m_corrections;
    SendRound({}, true);
}

void EditQueue::Finish(EditState state, std::optional<uint32_t> samplerValue) {
    EditOutcome o;
    o.command = m_pending.front();
    o.state = state;
    o.samplerValue = samplerValue;
    o.corrections = m_corrections;
    m_pending.pop_front();
    m_round.reset();
    if (state == EditState::Failed) {
        const ParameterInfo& p = *FindParameter(o.command.parameter);
        std::string text = "The sampler did not take " + std::string(p.name) + " (" +
                           std::to_string(p.number) + ")";
        if (samplerValue)
            text += ": it holds " + Shown(p, *samplerValue) + ", not " +
                    Shown(p, o.command.newValue);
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
