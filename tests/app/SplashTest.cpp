// The splash screen: off with --no-splash, the picture, hidden by its timer,
// a key or a mouse button (which still reach the program), and a missing
// picture that means no splash and no message.

#include "AppTestSupport.h"

#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"
#include "ui/CSplashScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

using namespace kestrel::test;

namespace {
// Which windows were painted, in order: "splash" or "frame", once each.
class FirstPaints : public QObject {
public:
    // The contains() check keeps a repaint from adding a name twice, so the list holds the order
    // of first paints.
    QStringList order;
    // Installed on qApp, this sees events before their receivers do. Paints of child widgets fail
    // both casts and are ignored.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const char* name = qobject_cast<CSplashScreen*>(watched) ? "splash"
                               : qobject_cast<CMainFrame*>(watched)  ? "frame"
                                                                     : nullptr;
            if (name != nullptr && !order.contains(QLatin1String(name)))
                order << QLatin1String(name);
        }
        // Returning true would swallow the paint event, and the windows under test would never be
        // drawn.
        return false;
    }
};

// topLevelWidgets() also lists hidden windows, so a splash that is hidden but not yet deleted is
// left out by the isVisible() check.
int SplashWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CSplashScreen*>(w) && w->isVisible())
            ++count;
    return count;
}
} // namespace

// Qt Test runs the slots in order of declaration, and they share one App(). A slot that needs a
// certain start-up therefore makes its own, through Start() or through ExitInstance() followed by
// InitInstance().
class SplashTest : public QObject {
    Q_OBJECT

private slots:
    void pictureIsOurOwnOfTheRightSize() {
        // A file that can't be read gives a null image of size 0 x 0, so the size check catches
        // that too.
        const QImage picture(CSplashScreen::PicturePath());
        QCOMPARE(picture.size(), QSize(520, 317));
        // Not a blank: many colours.
        QSet<QRgb> colours;
        // Every fourth pixel both ways is enough: 130 columns by 80 rows, or 10400 samples.
        for (int y = 0; y < picture.height(); y += 4)
            for (int x = 0; x < picture.width(); x += 4)
                colours.insert(picture.pixel(x, y));
        QVERIFY(colours.size() > 50);
    }

    void disabledShowsNothing() {
        QVERIFY(Start({"--no-splash"}));
        QVERIFY(!CSplashScreen::IsSplashEnabled());
        QVERIFY(CSplashScreen::Current() == nullptr);
        QCOMPARE(SplashWindows(), 0);
        // Unlike SplashWindows(), this would also find a hidden splash below the frame.
        QCOMPARE(Frame()->findChildren<CSplashScreen*>().size(), 0);
    }

    void shownCentredOverTheStartingProgram() {
        QVERIFY(Start({}));
        CSplashScreen* splash = CSplashScreen::Current();
        QVERIFY(splash);
        QVERIFY(splash->isVisible());
        QCOMPARE(splash->size(), QSize(520, 317));
        // center() rounds to whole pixels: with an available width of 1920 from x = 0, a splash at
        // x = 700 spans 700 to 1219, and both centres are 959.
        QCOMPARE(splash->geometry().center(), splash->screen()->availableGeometry().center());
        QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(SplashWindows(), 1);
        // A second request while it is up shows no second one.
        CSplashScreen::ShowSplash(Frame());
        QCOMPARE(SplashWindows(), 1);
    }

    void itIsPaintedBeforeTheMainWindowIs() {
        FirstPaints paints;
        qApp->installEventFilter(&paints);
        QVERIFY(Start({}));
        QVERIFY(CSplashScreen::Current());
        // Paint events arrive through the event loop, which this macro keeps running until the
        // lists match or time runs out.
        QTRY_COMPARE(paints.order, (QStringList{"splash", "frame"}));
        qApp->removeEventFilter(&paints);
    }

    void itShowsThePictureAsItsFileHoldsIt() {
        QVERIFY(Start({}));
        CSplashScreen* splash = CSplashScreen::Current();
        QVERIFY(splash);
        // Images of different formats never compare equal, so both sides are brought to RGB32
        // first.
        const QImage shown = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture =
            QImage(CSplashScreen::PicturePath()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), picture.size());
        QVERIFY(shown == picture);
    }

    void aPictureChangedBetweenStartsIsTheOneShown() {
        App().ExitInstance();
        // With the splash switched on, a null Current() below can only come from the picture.
        CSplashScreen::SetSplashEnabled(true);
        // The picture of the last start is not kept: the new (missing) one counts.
        CSplashScreen::SetPicturePath(ScratchPath("gone.png"));
        // The recorder has to exist before InitInstance(), or a message during start-up would be
        // missed.
        MessageRecorder messages;
        QVERIFY(App().InitInstance({"kestrel"}));
        QVERIFY(CSplashScreen::Current() == nullptr);
        QCOMPARE(SplashWindows(), 0);
        QVERIFY(messages.Messages().empty());
        // And back: the real picture again, decoded afresh.
        QVERIFY(Start({}));
        QVERIFY(CSplashScreen::Current() != nullptr);
        QCOMPARE(CSplashScreen::Current()->size(), QSize(520, 317));
    }

    void aClickHidesItAndStillReachesTheWindow() {
        QVERIFY(Start({}));
        // QPointer turns null when the object is destroyed, which lets the test tell hidden from
        // deleted.
        QPointer<CSplashScreen> splash = CSplashScreen::Current();
        QVERIFY(splash);
        auto* omni = View()->GetDlgItemAs<QAbstractButton>(IDC_OMNI);
        QVERIFY(!omni->isChecked());
        QTest::mouseClick(omni, Qt::LeftButton);
        QVERIFY(CSplashScreen::Current() == nullptr);
        // The click may only hide the splash: the object must still be alive here, as its deletion
        // is deferred.
        QVERIFY(!splash->isVisible());
        QVERIFY(omni->isChecked());
        // No event loop has run since the click, so the pending deletion is carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(splash.isNull());
    }

    void aKeyHidesItAndStillReachesTheWindow() {
        QVERIFY(Start({}));
        QVERIFY(CSplashScreen::Current());
        auto* edit = View()->GetDlgItemAs<QLineEdit>(IDC_SCALE_END);
        edit->setFocus();
        // With the old text selected, the key replaces it; otherwise the 7 would be added to what
        // was there.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_7);
        QVERIFY(CSplashScreen::Current() == nullptr);
        QCOMPARE(edit->text(), QStringLiteral("7"));
    }

    void itHidesByItselfAfterItsTime() {
        QVERIFY(Start({}));
        QVERIFY(CSplashScreen::Current());
        // Ten seconds is only the upper limit; the wait ends as soon as the splash is gone.
        QTRY_VERIFY_WITH_TIMEOUT(CSplashScreen::Current() == nullptr, 10000);
        QCOMPARE(SplashWindows(), 0);
    }

    void aMissingPictureMeansNoSplashAndNoMessage() {
        App().ExitInstance();
        CSplashScreen::SetPicturePath(ScratchPath("no splash here.png"));
        MessageRecorder messages;
        QVERIFY(App().InitInstance({"kestrel"}));
        // Still enabled, so the missing file alone accounts for the absent splash.
        QVERIFY(CSplashScreen::IsSplashEnabled());
        QVERIFY(CSplashScreen::Current() == nullptr);
        QCOMPARE(SplashWindows(), 0);
        QVERIFY(messages.Messages().empty());
        QVERIFY(Frame()->isVisible());
    }

    // Runs once after the last test, to shut down the program that test left running.
    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(SplashTest)
#include "SplashTest.moc"
