#pragma once
// An up-down control with a buddy edit: two arrow buttons that step an
// integer within a range and write it into the edit beside them, as the
// sampler form's spin buttons do. The edit keeps whatever the user types; the
// range only bounds the arrows.

#include <QBasicTimer>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class CSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButton(QWidget* parent = nullptr);

    // The edit whose text the arrows read and write. The arrow keys pressed
    // in the edit step it too.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_buddy; }

    // Places the control over the right end of the buddy and narrows the
    // buddy by the control's width, so the two read as one field.
    void AlignToBuddy();

    void SetRange(int lower, int upper);
    int GetLower() const { return m_lower; }
    int GetUpper() const { return m_upper; }

    int GetPos() const { return m_pos; }
    void SetPos(int pos);

    // One arrow press: +1 up, -1 down. Reads the buddy's number (keeping the
    // last position when it is not a number), moves within the range without
    // wrapping and writes the result into the buddy when it differs.
    void Step(int delta);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Part { None, Up, Down };
    Part PartAt(const QPoint& pos) const;
    int Clamp(int value) const;
    // Ends a press: the arrow shows raised and stops repeating.
    void CancelPress();

    QPointer<QLineEdit> m_buddy;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    Part m_pressed = Part::None;
    QBasicTimer m_repeat;
};
