/*
 * Shows a picture in a frameless window at start-up and takes it away after a time limit or at the
 * first key or mouse press. g_current points to the one splash alive and on show; ShowSplash sets
 * it, and both HideSplashScreen and the destructor clear it. SetSplashEnabled and SetPicturePath
 * take effect at the next ShowSplash. The timer and FilterAppMessage both end in HideSplashScreen,
 * which defers the deletion.
 */
#include "ui/CSplashScreen.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

namespace {
bool g_enabled = false;
CSplashScreen* g_current = nullptr;

QString& Picture() {
    static QString path = QStringLiteral(":/images/splash.png");
    return path;
}
} // namespace

void CSplashScreen::SetSplashEnabled(bool enable) {
    g_enabled = enable;
}
bool CSplashScreen::IsSplashEnabled() {
    return g_enabled;
}
CSplashScreen* CSplashScreen::Current() {
    return g_current;
}
void CSplashScreen::SetPicturePath(const QString& path) {
    Picture() = path;
}
QString CSplashScreen::PicturePath() {
    return Picture();
}

void CSplashScreen::ShowSplash(QWidget* parent) {
    if (!g_enabled || g_current != nullptr)
        return;
    auto* splash = new CSplashScreen(parent);
    g_current = splash;
    if (!splash->Create()) {
        delete splash; // clears g_current
        return;
    }
    // Painted now, before the main window is.
    splash->repaint();
}

bool CSplashScreen::FilterAppMessage(QEvent* event) {
    if (g_current == nullptr)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        g_current->HideSplashScreen();
        return true;
    default:
        return false;
    }
}

CSplashScreen::CSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    // Closing the window does not delete it; HideSplashScreen does that with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
    setWindowTitle(QStringLiteral("Kestrel"));
}

CSplashScreen::~CSplashScreen() {
    if (g_current == this)
        g_current = nullptr;
}

bool CSplashScreen::Create() {
    if (!m_bitmap.load(Picture()) || m_bitmap.isNull())
        return false;
    // A picture 800 pixels wide with a device pixel ratio of 2 gives a window 400 units wide.
    setFixedSize(m_bitmap.size() / m_bitmap.devicePixelRatio());
    // Centred on the screen the main window will appear on.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    show();
    m_timer.start(kShowMilliseconds, this);
    return true;
}

void CSplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_bitmap);
}

void CSplashScreen::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId())
        HideSplashScreen();
    else
        QWidget::timerEvent(event);
}

void CSplashScreen::HideSplashScreen() {
    // Stopped first, so the time limit cannot call this a second time before the deferred
    // deletion.
    m_timer.stop();
    hide();
    // Cleared at once rather than in the destructor, so that a further key press before the
    // deletion finds no splash and passes through.
    if (g_current == this)
        g_current = nullptr;
    // The event that hid it may still be on its way to this window: go later.
    deleteLater();
    // The parent can still be read here because deleteLater has not destroyed the splash yet.
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (main && main->isVisible())
        main->repaint();
}
