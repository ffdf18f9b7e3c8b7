/*
 * Centres a dialog over its window or the screen, then shifts it to stay within the screen's
 * usable area.
 */
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace kestrel {

void CentreWindow(QWidget* dialog) {
    QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window()
                                           : QApplication::activeWindow();
    if (over == dialog)
        over = nullptr;
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect r(QPoint(0, 0), dialog->frameGeometry().size());
    r.moveCenter(over ? over->frameGeometry().center() : area.center());
    // QRect's right edge is left + width - 1, hence the + 1. For a dialog wider than the screen,
    // qMax keeps the bounds in order and the left edge wins.
    r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() - r.width() + 1)));
    r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() - r.height() + 1)));
    dialog->move(r.topLeft());
}

} // namespace kestrel
