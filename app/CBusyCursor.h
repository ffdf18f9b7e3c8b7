#pragma once
// While it exists the application shows the wait cursor everywhere, the
// form included; destroying it brings the normal cursor back.

#include <QApplication>
#include <QCursor>

class CBusyCursor {
public:
    CBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~CBusyCursor() { QApplication::restoreOverrideCursor(); }
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
};
