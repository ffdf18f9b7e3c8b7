#pragma once
// The form's edits after they are made: their undo history (Edit → Undo,
// Redo) and what the sampler said about each one. A control whose edit the
// sampler confirmed, took after corrections or did not take shows it with a
// light tint and a line in its tooltip; its context menu offers "Take
// Sampler's Value", which has the form show what the sampler reported. Only
// the edits of the blocks shown are marked: another half, program or
// wavesample shows its own once selected.

#include "session/EditHistory.h"
#include "session/EditQueue.h"

#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <tuple>

class CKestrelFormView;
class QMenu;
class QWidget;

class CEditTracking : public QObject, public kestrel::EditObserver {
    Q_OBJECT
public:
    // status shows a text in the status bar.
    CEditTracking(CKestrelFormView& form, std::function<void(const QString&)> status);
    ~CEditTracking() override;

    // Once the form's controls exist: their context menus.
    void Install();

    kestrel::EditHistory& History() { return m_history; }
    // A user's change on the form, already executed.
    void Record(const std::vector<kestrel::EditCommand>& commands);
    void Undo();
    void Redo();
    // A configuration fetch or an opened document: no history, no marks.
    void Clear();
    // The form shows another block: its marks.
    void Refresh();

    // What the control shows (nothing: no mark).
    std::optional<kestrel::EditState> StateOf(int control) const;
    // The sampler's reported values into the document for the control's
    // parameters where they differ from the form's; false when there is none.
    bool TakeSamplerValue(int control);
    bool CanTakeSamplerValue(int control) const;
    // The control's context menu (the caller owns it).
    QMenu* ContextMenu(int control, QWidget* parent);

    static QString TakeSamplerValueText() { return QStringLiteral("Take Sampler's Value"); }

    void OnEditOutcome(const kestrel::EditOutcome& outcome) override;
    void OnEditStatus(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Undo or redo may have become possible or impossible.
    void historyChanged();

private:
    using Key = std::tuple<int, int, int, int>; // parameter, half, program, wavesample
    static Key KeyOf(const kestrel::EditCommand& c);
    // The outcomes shown on a control now, for the blocks selected.
    std::vector<const kestrel::EditOutcome*> Shown(int control) const;
    void Mark(int control);

    CKestrelFormView& m_form;
    std::function<void(const QString&)> m_status;
    kestrel::EditHistory m_history;
    std::map<Key, kestrel::EditOutcome> m_outcomes;
    struct Original {
        QPalette palette;
        bool autoFill;
        QString toolTip;
    };
    std::map<int, Original> m_original; // controls marked, as they were
};
