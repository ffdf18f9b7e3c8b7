#pragma once
// A radio button that is a group of its own: a click always checks it and
// never unchecks it, and no partner is unchecked automatically. The form
// keeps partners consistent itself.

#include <QRadioButton>

class CRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit CRadioButton(QWidget* parent = nullptr) : QRadioButton(parent) {
        setAutoExclusive(false);
    }

protected:
    void nextCheckState() override { setChecked(true); }
};
