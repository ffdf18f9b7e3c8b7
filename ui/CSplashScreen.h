#pragma once
// The start-up picture: a frameless window showing the program's name and
// version, centred, for 750 milliseconds or until the user presses a key or
// a mouse button anywhere in the program.

#include <QBasicTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QEvent;

class CSplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMilliseconds = 750;

    // Whether ShowSplash shows anything (off at program start).
    static void SetSplashEnabled(bool enable);
    static bool IsSplashEnabled();

    // Shows the splash over parent unless it is off or one is shown already.
    // A picture that cannot be loaded means no splash and no message.
    static void ShowSplash(QWidget* parent);

    // Offered every event before the program handles it: a key press or a
    // mouse-button press hides the splash. Returns whether it hid it; the
    // event is handled as usual in every case.
    static bool FilterAppMessage(QEvent* event);

    // The splash shown now, or null.
    static CSplashScreen* Current();

    // The picture (resource 105); tests point it elsewhere.
    static void SetPicturePath(const QString& path);
    static QString PicturePath();

    ~CSplashScreen() override;

    // Hides and destroys the splash, then repaints the main window at once.
    void HideSplashScreen();

protected:
    explicit CSplashScreen(QWidget* parent);
    bool Create();

    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QPixmap m_bitmap;
    QBasicTimer m_timer;
};
