/*
 * Keeps undo and redo stacks of entries, each a list of commands handled as one. Record takes
 * edits already carried out and folds them into the newest undo entry or pushes a new one. Undo
 * and Redo run an entry through the edit service and move it to the other stack.
 */
#include "session/EditHistory.h"

#include "mirage/ParameterTable.h"

namespace kestrel {

bool EditHistory::SameBlock(const EditCommand& a, const EditCommand& b) {
    if (a.parameter != b.parameter)
        return false;
    const ParameterInfo* p = FindParameter(a.parameter);
    if (p == nullptr)
        return false;
    switch (p->scope) {
    case ParamScope::Configuration:
        return true;
    case ParamScope::Program:
        return a.half == b.half && a.program == b.program;
    case ParamScope::Wavesample:
        return a.half == b.half && a.wavesample == b.wavesample;
    }
    return false;
}

bool EditHistory::Merges(const Entry& entry) const {
    if (m_bSealed || m_undo.empty() || m_undo.back().size() != entry.size())
        return false;
    const Entry& top = m_undo.back();
    for (size_t i = 0; i < entry.size(); ++i) {
        const ParameterInfo* p = FindParameter(entry[i].parameter);
        // A click on a switch is a change of its own.
        if (p == nullptr || p->kind != ParamKind::Number || !SameBlock(top[i], entry[i]))
            return false;
    }
    return true;
}

void EditHistory::Record(const std::vector<EditCommand>& commands) {
    if (commands.empty())
        return;
    m_redo.clear();
    if (Merges(commands)) {
        // The entry keeps its first oldValue: 3 to 5, then 5 to 52, becomes 3 to 52, so one undo
        // restores 3.
        Entry& top = m_undo.back();
        for (size_t i = 0; i < commands.size(); ++i)
            top[i].newValue = commands[i].newValue;
    } else {
        m_undo.push_back(commands);
        if (m_undo.size() > kLimit)
            m_undo.pop_front();
    }
    m_bSealed = false;
    Changed();
}

void EditHistory::Apply(const Entry& entry, bool backwards) {
    auto one = [this, backwards](const EditCommand& c) {
        EditCommand step = c;
        // A number's keys move by new minus old, so the start must be the value held now: if 52
        // has since become 50, undoing to 3 steps from 50.
        step.oldValue = m_edits.StoredValue(c);
        step.newValue = backwards ? c.oldValue : c.newValue;
        m_edits.Execute(step);
    };
    // Last first, so that where two commands touch one field, the earliest old value is left
    // standing.
    if (backwards)
        for (auto it = entry.rbegin(); it != entry.rend(); ++it)
            one(*it);
    else
        for (const EditCommand& c : entry)
            one(c);
}

bool EditHistory::Undo() {
    if (m_undo.empty())
        return false;
    Entry entry = std::move(m_undo.back());
    m_undo.pop_back();
    // Without the seal, the next edit could fold into the older entry now on top.
    m_bSealed = true;
    Apply(entry, true);
    m_redo.push_back(std::move(entry));
    Changed();
    return true;
}

bool EditHistory::Redo() {
    if (m_redo.empty())
        return false;
    Entry entry = std::move(m_redo.back());
    m_redo.pop_back();
    m_bSealed = true;
    Apply(entry, false);
    // Pushed directly, since Record would clear the entries still to be redone.
    m_undo.push_back(std::move(entry));
    Changed();
    return true;
}

void EditHistory::Clear() {
    m_undo.clear();
    m_redo.clear();
    m_bSealed = true;
    Changed();
}

void EditHistory::Changed() {
    if (m_changed)
        m_changed();
}

} // namespace kestrel
