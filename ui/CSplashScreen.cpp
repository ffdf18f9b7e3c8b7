#include "ui/CSplashScreen.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

namespace {
bool g_enabled = false;
CSplashScreen* g_current = nullptr;

QString& Picture() {
    static QString path = QStringLiteral(":/images/splash.bmp");
    return path;
}

// The picture in the form the window system draws without converting it.
// It is stored uncompressed and read on this thread (a worker thread started
// at start-up costs the user-interface thread more than the reading does),
// in the format its name says: guessing it from the contents would load
// every image plugin of the system first.
QImage DecodePicture(const QString& path) {
    QImage image;
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    if (!reader.read(&image))
        return QImage();
    const QImage::Format drawn =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != drawn)
        image.convertTo(drawn);
    return image;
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
    // It is painted as soon as the window system shows it (Qt handles the
    // pending events while it shows a splash-type window before the event
    // loop runs), which is before the main window is shown. A paint forced
    // here would be thrown away: Qt paints a window afresh on its first show.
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
    m_bitmap = QPixmap::fromImage(DecodePicture(Picture()));
    if (m_bitmap.isNull())
        return false;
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
