/*
 * Lays out a widget tree whose rectangles are given in dialog units, scaling them by one
 * horizontal and one vertical factor. BaseUnitsFor derives the factors from a font, FitBaseUnits
 * enlarges them where text needs more room, and ApplyDialogLayout sets the pixel geometry.
 * Applying stores each unit rectangle in a widget property, so a later fit or layout starts from
 * units again. Child windows are left out of both walks, together with their contents.
 */
#include "ui/DialogUnits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestrel {
namespace {

const char* const kDluRect = "dluRect";

// Until the first layout a widget's geometry still holds units; afterwards it holds pixels and
// only the property has the units. The position is relative to the parent.
QRect OwnDialogRect(const QWidget* w) {
    const QVariant v = w->property(kDluRect);
    return v.isValid() ? v.toRect() : w->geometry();
}

// The pixels a widget's text needs across, or 0 when it has none to fit.
int NeededWidth(QWidget* w) {
    const QFontMetrics fm(w->font());
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty())
            return 0;
        // The title sits inside the frame with a margin on both sides.
        const int margin = fm.averageCharWidth() + 2;
        return fm.horizontalAdvance(DisplayedText(box->title())) + 2 * margin + 2;
    }
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().isEmpty() ? 0 : fm.horizontalAdvance(DisplayedText(label->text())) + 1;
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* button = static_cast<QAbstractButton*>(w);
        const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
        QStyleOptionButton opt;
        opt.initFrom(w);
        const int indicator = w->style()->pixelMetric(
            check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, &opt, w);
        const int spacing = w->style()->pixelMetric(
            check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, &opt, w);
        return indicator + spacing + fm.horizontalAdvance(DisplayedText(button->text())) + 4;
    }
    if (auto* push = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(w);
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, w);
        const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, w);
        return fm.horizontalAdvance(DisplayedText(push->text())) + 2 * margin + 2 * frame + 4;
    }
    // Other widgets, line edits among them, put no demand on the width.
    return 0;
}

// The pixels a widget needs down, or 0.
int NeededHeight(QWidget* w) {
    const QFontMetrics fm(w->font());
    if (qobject_cast<QLineEdit*>(w))
        return fm.height() + 4;
    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
        return fm.height();
    return 0;
}

// Raises the shared factors and never lowers them: text needing 90 pixels in a widget 40 units
// wide lifts x from 2 to 2.25 for the whole dialog. Widgets without width or height are passed
// over, which also avoids dividing by zero.
void Fit(QWidget* w, DialogBaseUnits& units) {
    const QRect r = OwnDialogRect(w);
    if (r.width() > 0) {
        const int need = NeededWidth(w);
        units.x = std::max(units.x, static_cast<double>(need) / r.width());
    }
    if (r.height() > 0) {
        const int need = NeededHeight(w);
        units.y = std::max(units.y, static_cast<double>(need) / r.height());
    }
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            Fit(cw, units);
}

// parentUnits and parentPixels are the parent's corner measured from the root. Rounding is done on
// root positions and the parent's pixels taken off afterwards, so errors do not add up with depth.
// At 1.5 pixels a unit, a child at 3 in a parent at 3 belongs at pixel 9; the parent is at 5, so
// the child gets 4.
void Apply(QWidget* w, const QPoint& parentUnits, const QPoint& parentPixels,
           const DialogBaseUnits& base) {
    const QRect own = OwnDialogRect(w);
    // Must come before setGeometry, which overwrites the units with pixels.
    w->setProperty(kDluRect, own);
    const QRect absolute = own.translated(parentUnits);
    const QRect pixels = MapDialogRect(absolute, base);
    w->setGeometry(pixels.translated(-parentPixels));
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            Apply(cw, absolute.topLeft(), pixels.topLeft(), base);
}

} // namespace

DialogBaseUnits BaseUnitsFor(const QFont& font) {
    const QFontMetrics fm(font);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // An alphabet 364 pixels wide averages 7 per letter and gives 1.75 pixels a unit; the fraction
    // is kept until MapDialogRect rounds.
    const double average = fm.horizontalAdvance(letters) / 52.0;
    return DialogBaseUnits{average / 4.0, fm.height() / 8.0};
}

// Rounds edges, not sizes, so touching rectangles still touch. At 1.75, units 0 to 3 become pixels
// 0 to 5 and units 3 to 6 become 5 to 11.
QRect MapDialogRect(const QRect& units, const DialogBaseUnits& base) {
    const int left = static_cast<int>(std::lround(units.x() * base.x));
    const int top = static_cast<int>(std::lround(units.y() * base.y));
    const int right = static_cast<int>(std::lround((units.x() + units.width()) * base.x));
    const int bottom = static_cast<int>(std::lround((units.y() + units.height()) * base.y));
    return QRect(left, top, right - left, bottom - top);
}

// Starts from base, so the result is never smaller. Text is measured in each widget's current
// font, so fonts must be set beforehand. The root itself is not measured.
DialogBaseUnits FitBaseUnits(QWidget* root, const DialogBaseUnits& base) {
    DialogBaseUnits units = base;
    for (QObject* child : root->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            Fit(cw, units);
    return units;
}

void ApplyDialogLayout(QWidget* root, const DialogBaseUnits& base) {
    const QRect own = OwnDialogRect(root);
    // The root counts as lying at the origin: it is resized but not moved, and its children are
    // placed from (0, 0).
    root->setProperty(kDluRect, QRect(QPoint(0, 0), own.size()));
    const QRect pixels = MapDialogRect(QRect(QPoint(0, 0), own.size()), base);
    root->resize(pixels.size());
    for (QObject* child : root->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            Apply(cw, QPoint(0, 0), QPoint(0, 0), base);
}

// Adds the unit offsets of the parents below root: a widget at (10, 5) in a group at (7, 20) gives
// (17, 25).
QRect DialogRectInRoot(const QWidget* widget, const QWidget* root) {
    QRect r = OwnDialogRect(widget);
    for (const QWidget* p = widget->parentWidget(); p && p != root; p = p->parentWidget())
        r.translate(OwnDialogRect(p).topLeft());
    return r;
}

// Turns "&Save && Exit" into "Save & Exit"; a single & at the very end is kept.
QString DisplayedText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i; // the next character shows, underlined (or as the second of &&)
        shown += text[i];
    }
    return shown;
}

} // namespace kestrel
