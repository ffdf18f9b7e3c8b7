/*
 * Keeps the latest outcome of each edited value and paints it on the form. Outcomes arrive from
 * the edit queue, are stored under a key made of the parameter and the block it belongs to, and
 * are looked up again by control for the blocks now selected. Marking a control first saves its
 * look, which is put back once nothing is left to show. Undo and redo pass straight to the edit
 * history. Install must run after the form's controls exist, and the form must outlive this
 * object, whose destructor still reaches its queue.
 */
#include "app/CEditTracking.h"

#include "app/CKestrelFormView.h"
#include "mirage/ParameterTable.h"

#include <QAction>
#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

using kestrel::EditOutcome;
using kestrel::EditState;

namespace {

// Light enough to leave the value readable on either theme's base colour.
QColor TintOf(EditState state) {
    // Sent gives an invalid colour, which Mark does not use because StateOf leaves that state out.
    switch (state) {
    case EditState::Confirmed:
        return QColor(0xE8, 0xF5, 0xE8);
    case EditState::Corrected:
        return QColor(0xFB, 0xF3, 0xD5);
    case EditState::Failed:
        return QColor(0xF8, 0xDA, 0xDA);
    case EditState::Sent:
        break;
    }
    return QColor();
}

QString Shown(const kestrel::ParameterInfo& p, uint32_t value) {
    if (p.kind == kestrel::ParamKind::Switch)
        return value != 0 ? QStringLiteral("on") : QStringLiteral("off");
    return QString::number(value);
}

QString LineOf(const EditOutcome& o) {
    // The lookup is dereferenced unchecked, so the outcome must carry a parameter number from the
    // table, as those found by Shown do.
    const kestrel::ParameterInfo& p = *kestrel::FindParameter(o.command.parameter);
    switch (o.state) {
    case EditState::Confirmed:
        return QStringLiteral("The sampler reported this value back.");
    case EditState::Corrected:
        return QStringLiteral("The sampler took this value once the key presses it had lost "
                              "were sent again.");
    case EditState::Failed:
        if (o.samplerValue)
            return QStringLiteral("The sampler did not take %1: it holds %2, not %3. \"%4\" in "
                                  "the context menu shows its value.")
                .arg(QString::fromLatin1(p.name), Shown(p, *o.samplerValue),
                     Shown(p, o.command.newValue), CEditTracking::TakeSamplerValueText());
        return QStringLiteral("The sampler did not take %1.").arg(QString::fromLatin1(p.name));
    case EditState::Sent:
        break;
    }
    return QString();
}

// The rank decides which outcome colours a control that has several; 0 means no mark at all.
int Severity(EditState s) {
    switch (s) {
    case EditState::Failed:
        return 3;
    case EditState::Corrected:
        return 2;
    case EditState::Confirmed:
        return 1;
    case EditState::Sent:
        break;
    }
    return 0;
}

} // namespace

CEditTracking::CEditTracking(CKestrelFormView& form, std::function<void(const QString&)> status)
    : m_form(form), m_status(std::move(status)), m_history(form.GetSession().Edits()) {
    m_history.SetChanged([this] { emit historyChanged(); });
    form.GetSession().Edits().Queue().SetObserver(this);
}

CEditTracking::~CEditTracking() {
    // The queue must not keep a pointer to an object that is gone.
    m_form.GetSession().Edits().Queue().SetObserver(nullptr);
}

void CEditTracking::Install() {
    for (const kestrel::RemoteControl& c : m_form.GetRemoteControls()) {
        QWidget* w = m_form.GetDlgItem(c.id);
        if (w == nullptr)
            continue;
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // Typing into a field after leaving it is another change to undo.
        if (qobject_cast<QLineEdit*>(w) != nullptr)
            w->installEventFilter(this);
        // The handler outlives this loop, so it keeps its own copy of the identifier.
        const int id = c.id;
        connect(w, &QWidget::customContextMenuRequested, this, [this, w, id](const QPoint& at) {
            QMenu* menu = ContextMenu(id, w);
            // popup returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(w->mapToGlobal(at));
        });
    }
}

bool CEditTracking::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        m_history.Seal();
    return QObject::eventFilter(watched, event);
}

// Fields that do not apply are set to 0, so edits of one value meet in one entry. A program
// parameter edited at half 1, program 2, wavesample 5 has the key (parameter, 1, 2, 0) and is
// found whichever wavesample is selected.
CEditTracking::Key CEditTracking::KeyOf(const kestrel::EditCommand& c) {
    const kestrel::ParameterInfo* p = kestrel::FindParameter(c.parameter);
    if (p == nullptr || p->scope == kestrel::ParamScope::Configuration)
        return {c.parameter, 0, 0, 0};
    if (p->scope == kestrel::ParamScope::Program)
        return {c.parameter, c.half, c.program, 0};
    return {c.parameter, c.half, 0, c.wavesample};
}

void CEditTracking::Record(const std::vector<kestrel::EditCommand>& commands) {
    m_history.Record(commands);
}

void CEditTracking::Undo() {
    m_history.Undo();
}

void CEditTracking::Redo() {
    m_history.Redo();
}

void CEditTracking::Clear() {
    m_history.Clear();
    m_outcomes.clear();
    // With no outcomes left, this gives the marked controls their saved look back.
    Refresh();
}

// The pointers lead into m_outcomes and hold only until their entries are erased.
std::vector<const EditOutcome*> CEditTracking::Shown(int control) const {
    std::vector<const EditOutcome*> shown;
    kestrel::EditCommand now;
    now.half = m_form.GetSelectedBank();
    now.program = m_form.GetSelectedProgram();
    now.wavesample = m_form.GetSelectedWavesample();
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters()) {
        // One control can stand for several parameters, and a parameter can name a second control
        // in zeroControl.
        if (p.control != control && p.zeroControl != control)
            continue;
        now.parameter = p.number;
        const auto it = m_outcomes.find(KeyOf(now));
        if (it != m_outcomes.end())
            shown.push_back(&it->second);
    }
    return shown;
}

std::optional<EditState> CEditTracking::StateOf(int control) const {
    std::optional<EditState> state;
    // The most severe outcome wins: with one Confirmed (1) and one Failed (3) the control shows
    // Failed.
    for (const EditOutcome* o : Shown(control))
        if (Severity(o->state) > 0 && (!state || Severity(o->state) > Severity(*state)))
            state = o->state;
    return state;
}

void CEditTracking::Mark(int control) {
    QWidget* w = m_form.GetDlgItem(control);
    if (w == nullptr)
        return;
    const std::optional<EditState> state = StateOf(control);
    auto original = m_original.find(control);
    if (!state) {
        if (original != m_original.end()) {
            w->setPalette(original->second.palette);
            w->setAutoFillBackground(original->second.autoFill);
            w->setToolTip(original->second.toolTip);
            m_original.erase(original);
        }
        return;
    }
    // Saved on the first mark only; saving again later would take the tint for the original look.
    if (original == m_original.end())
        original =
            m_original
                .emplace(control, Original{w->palette(), w->autoFillBackground(), w->toolTip()})
                .first;
    QPalette palette = original->second.palette;
    const QColor tint = TintOf(*state);
    // An edit tints its field; a check box or radio button its background.
    if (qobject_cast<QLineEdit*>(w) != nullptr) {
        palette.setColor(QPalette::Base, tint);
    } else {
        palette.setColor(QPalette::Window, tint);
        w->setAutoFillBackground(true);
    }
    w->setPalette(palette);
    // The tip is rebuilt from the saved one, so repeated marking does not pile up lines.
    QString tip = original->second.toolTip;
    for (const EditOutcome* o : Shown(control)) {
        const QString line = LineOf(*o);
        if (!line.isEmpty())
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) + line;
    }
    w->setToolTip(tip);
    w->setProperty("editState", static_cast<int>(*state));
}

void CEditTracking::Refresh() {
    std::vector<int> controls;
    for (const kestrel::RemoteControl& c : m_form.GetRemoteControls())
        controls.push_back(c.id);
    // Mark can erase from m_original, so the identifiers are collected before the loop that marks.
    // A control listed twice is just marked again with the same result.
    for (const auto& [id, original] : m_original)
        controls.push_back(id);
    for (int id : controls)
        Mark(id);
}

bool CEditTracking::CanTakeSamplerValue(int control) const {
    kestrel::EditService& edits = m_form.GetSession().Edits();
    // Compared with the value stored now, not the one the edit sent, as the two can differ by this
    // time.
    for (const EditOutcome* o : Shown(control))
        if (o->samplerValue && *o->samplerValue != edits.StoredValue(o->command))
            return true;
    return false;
}

bool CEditTracking::TakeSamplerValue(int control) {
    kestrel::EditService& edits = m_form.GetSession().Edits();
    // Copies, because the erase below destroys the outcomes that Shown points to.
    std::vector<EditOutcome> taken;
    for (const EditOutcome* o : Shown(control))
        if (o->samplerValue && *o->samplerValue != edits.StoredValue(o->command))
            taken.push_back(*o);
    if (taken.empty())
        return false;
    for (const EditOutcome& o : taken) {
        // The form and the sampler agree now: the mark goes.
        m_outcomes.erase(KeyOf(o.command));
        edits.Adopt(o.command, *o.samplerValue);
    }
    Mark(control);
    return true;
}

QMenu* CEditTracking::ContextMenu(int control, QWidget* parent) {
    QMenu* menu = nullptr;
    if (auto* edit = qobject_cast<QLineEdit*>(m_form.GetDlgItem(control))) {
        menu = edit->createStandardContextMenu();
        // Passing the window flags along keeps the menu a popup; setParent with the parent alone
        // would clear them and make it a child widget.
        menu->setParent(parent, menu->windowFlags());
        menu->addSeparator();
    } else {
        menu = new QMenu(parent);
    }
    QAction* take = menu->addAction(TakeSamplerValueText());
    take->setEnabled(CanTakeSamplerValue(control));
    connect(take, &QAction::triggered, this, [this, control] { TakeSamplerValue(control); });
    return menu;
}

void CEditTracking::OnEditOutcome(const EditOutcome& outcome) {
    // A new send makes the earlier result out of date, so the mark goes until the outcome of this
    // one is known.
    if (outcome.state == EditState::Sent)
        m_outcomes.erase(KeyOf(outcome.command));
    else
        m_outcomes[KeyOf(outcome.command)] = outcome;
    const kestrel::ParameterInfo* p = kestrel::FindParameter(outcome.command.parameter);
    if (p == nullptr)
        return;
    Mark(p->control);
    if (p->zeroControl != 0)
        Mark(p->zeroControl);
}

void CEditTracking::OnEditStatus(const std::string& text) {
    if (m_status)
        m_status(QString::fromStdString(text));
}
