#pragma once
// Undo and redo of the user's edits, as edit commands. Undoing an entry
// executes the inverse of each of its commands (the block's value now back
// to the value before), in the block the edit was made in, whatever is
// selected when the user undoes; redoing executes the commands again. Both
// go through the edit service, so they are stored, shown, sent and (where
// the sampler reports values) read back like any edit.
//
// Typing into a field is an edit per keystroke ("5", then "52"): the edits of
// one number in one block that follow each other make one entry, so that one
// undo takes the field back to the value it had before the typing. Free of
// Qt.

#include "mirage/Error.h"
#include "session/EditCommand.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace kestrel {

class EditHistory {
public:
    explicit EditHistory(EditService& edits) : m_edits(edits) {}

    // Entries kept; the oldest go first.
    static constexpr size_t kLimit = 500;

    // An edit the user made (already executed): the commands of one change,
    // e.g. both bytes of an address. Clears what could be redone.
    void Record(const std::vector<EditCommand>& commands);
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    size_t UndoCount() const { return m_undo.size(); }
    size_t RedoCount() const { return m_redo.size(); }
    // False when there was nothing to undo (redo).
    bool Undo();
    bool Redo();
    // The next edit starts an entry of its own (the field lost the focus).
    void Seal() { m_bSealed = true; }
    // A configuration fetch or an opened document: the edits no longer
    // apply to what is shown.
    void Clear();

    // Told whenever what can be undone or redone may have changed.
    void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    // The same parameter in the same block (the half, program and
    // wavesample count only where the parameter's scope has them).
    static bool SameBlock(const EditCommand& a, const EditCommand& b);

private:
    using Entry = std::vector<EditCommand>;
    // Executes each command from the block's value now to `to`'s value.
    void Apply(const Entry& entry, bool backwards);
    bool Merges(const Entry& entry) const;
    void Changed();

    EditService& m_edits;
    std::deque<Entry> m_undo;
    std::vector<Entry> m_redo;
    bool m_bSealed = true;
    std::function<void()> m_changed;
};

} // namespace kestrel
