/*
 * Steps an integer in a buddy line edit, from mouse presses on two painted arrows or from Up and
 * Down keys caught in the edit by an event filter. Both paths end in Step, which reads the edit's
 * text again each time, so a number the user has typed is the starting point. A held arrow repeats
 * through one timer, and m_pressed says which arrow is down. The edit's handlers run inside Step
 * and may open a modal window, so press state is set before a step and checked after it.
 */
#include "ui/CSpinButton.h"

#include "ui/DataExchange.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {
// A click shorter than this steps once; holding longer starts the faster repeat below.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 60;
} // namespace

CSpinButton::CSpinButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CSpinButton::SetBuddy(QLineEdit* buddy) {
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy)
        m_buddy->installEventFilter(this);
    update();
}

// With a buddy at x 10, 80 wide, and a control 16 wide, the control lands at x 74 and the buddy
// shrinks to 64. Each call takes another slice off the buddy, so give the buddy its full width
// again before calling twice. The two must share a parent because their geometries are in parent
// coordinates.
void CSpinButton::AlignToBuddy() {
    if (!m_buddy || m_buddy->parentWidget() != parentWidget())
        return;
    QRect edit = m_buddy->geometry();
    const int right = edit.x() + edit.width();
    const int width = std::min(this->width(), edit.width());
    setGeometry(right - width, edit.y(), width, edit.height());
    edit.setWidth(edit.width() - width);
    m_buddy->setGeometry(edit);
}

void CSpinButton::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    update();
}

int CSpinButton::Clamp(int value) const {
    // std::clamp requires its low bound not to exceed its high one, and the range may be set
    // upside down.
    const int lo = std::min(m_lower, m_upper);
    const int hi = std::max(m_lower, m_upper);
    return std::clamp(value, lo, hi);
}

void CSpinButton::SetPos(int pos) {
    m_pos = Clamp(pos);
    if (m_buddy)
        m_buddy->setText(QString::number(m_pos));
    update();
}

void CSpinButton::Step(int delta) {
    if (m_buddy) {
        int value = 0;
        // A typed number outside the range is pulled in before the step: with 0 to 100 and 250
        // typed, a step down starts from 100 and gives 99.
        if (kestrel::ParseInteger(m_buddy->text(), value))
            m_pos = Clamp(value);
    }
    // A range given upside down steps the other way, as such controls do.
    const int direction = m_lower <= m_upper ? 1 : -1;
    // With a range of 100 to 0 and position 40, the up arrow gives 39.
    const int next = Clamp(m_pos + delta * direction);
    // Stored before the text is written, so that an edit handler calling GetPos sees the new
    // position.
    m_pos = next;
    const QString text = QString::number(next);
    // The write is a change of the edit like typing: its handler runs.
    if (m_buddy && m_buddy->text() != text)
        m_buddy->setText(text);
    update();
}

QSize CSpinButton::sizeHint() const {
    return QSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 22);
}

CSpinButton::Part CSpinButton::PartAt(const QPoint& pos) const {
    if (!rect().contains(pos))
        return Part::None;
    // An odd height gives its extra row to the down arrow: at height 21, rows 0 to 9 are up and 10
    // to 20 are down. paintEvent splits the same way.
    return pos.y() < height() / 2 ? Part::Up : Part::Down;
}

void CSpinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool enabled = isEnabled() && (!m_buddy || m_buddy->isEnabled());
    const QRect halves[2] = {QRect(0, 0, width(), height() / 2),
                             QRect(0, height() / 2, width(), height() - height() / 2)};
    for (int i = 0; i < 2; ++i) {
        const Part part = i == 0 ? Part::Up : Part::Down;
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        // initFrom copies the state of the whole control; left in, hovering over one arrow would
        // light both.
        button.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
        if (!enabled)
            button.state &= ~QStyle::State_Enabled;
        if (m_pressed == part)
            button.state |= QStyle::State_Sunken;
        else
            button.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);

        QStyleOption arrow;
        arrow.initFrom(this);
        const int inset = std::max(2, halves[i].height() / 5);
        arrow.rect = halves[i].adjusted(inset, inset - 1, -inset, -inset + 1);
        if (!enabled)
            arrow.state &= ~QStyle::State_Enabled;
        arrow.state &= ~QStyle::State_MouseOver;
        style()->drawPrimitive(part == Part::Up ? QStyle::PE_IndicatorArrowUp
                                                : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
}

void CSpinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Must be set before Step: CancelPress may reset it during the step, and the check before
    // starting the timer relies on that.
    m_pressed = PartAt(event->position().toPoint());
    if (m_pressed == Part::None)
        return;
    if (m_buddy && !m_buddy->hasFocus())
        m_buddy->setFocus(Qt::MouseFocusReason);
    Step(m_pressed == Part::Up ? 1 : -1);
    // A message box shown by the step's edit handler has ended the press.
    if (m_pressed != Part::None)
        m_repeat.start(kFirstRepeatMs, this);
    update();
}

void CSpinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        CancelPress();
    QWidget::mouseReleaseEvent(event);
}

void CSpinButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_repeat.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (m_pressed == Part::None) {
        m_repeat.stop();
        return;
    }
    // Switches from the first delay to the short interval. It comes before Step so that a
    // CancelPress during the step stops this timer too.
    m_repeat.start(kRepeatMs, this);
    Step(m_pressed == Part::Up ? 1 : -1);
}

bool CSpinButton::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the buddy may be half destroyed when other events arrive.
    if (event->type() == QEvent::KeyPress && watched == m_buddy && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys on the number pad carry KeypadModifier. With Shift, Ctrl or Alt held, the key
        // goes on to the edit.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up) {
                Step(1);
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                Step(-1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CSpinButton::CancelPress() {
    m_pressed = Part::None;
    m_repeat.stop();
    update();
}

bool CSpinButton::event(QEvent* event) {
    // A modal window (the message box about a text that is no number, say)
    // takes the mouse: the release never reaches us, so the press ends here,
    // as a lost mouse capture ends it. Otherwise the arrow would go on
    // stepping, and opening one box after another, behind the box.
    if (event->type() == QEvent::WindowBlocked && m_pressed != Part::None)
        CancelPress();
    return QWidget::event(event);
}

void CSpinButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
