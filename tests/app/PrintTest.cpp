// Printing a picture of the form: the whole-number scale and the place on
// the page, a real print to PDF that shows the form, the picture taken when
// printing starts, the failure texts, Print Preview and Print Setup.

#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "res/resource.h"
#include "ui/PrintSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

using namespace kestrel::test;

namespace {

// Each channel must be at least 246, so a faint tint left by smoothing still counts as paper,
// while 245 in one channel already counts as ink.
bool IsWhite(QRgb c) {
    return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245;
}

// The smallest rectangle holding every pixel that is not white.
QRect InkBox(const QImage& image) {
    // The start values lie outside the image on the opposite sides, so the first ink pixel
    // replaces all four. If right is still -1 after the scan, no ink was found.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!IsWhite(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Both corners are inclusive: a single ink pixel at (3, 4) gives a 1x1 rectangle. A blank or
    // null image gives a null QRect, which callers detect with isEmpty().
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Mean difference per colour channel, 0 to 255.
double Difference(const QImage& a, const QImage& b) {
    // Images of different sizes get the largest possible difference, so they fail a limit check
    // and no pixel is read out of range.
    if (a.size() != b.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // Dividing by the 3.0 keeps the mean fractional. If every pixel differs by 30 in red alone,
    // the result is 30 / 3 = 10.
    return sum / (3.0 * a.width() * a.height());
}

int RedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
        }
    return n;
}

// Runs pdftoppm and waits for it. With -singlefile it writes one page without a page number in the
// name, so form.pdf becomes form.pdf-page.png. The old picture is removed first, otherwise a
// failed run could return the page of an earlier one. A null image means failure.
QImage Render(const QString& pdf, int dpi) {
    const QString base = pdf + QStringLiteral("-page");
    QFile::remove(base + ".png");
    const int status = QProcess::execute(
        QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-png", "-singlefile", pdf, base});
    // Covers a tool that exits with an error and also one that cannot start or crashes, for which
    // QProcess::execute returns negative values.
    if (status != 0)
        return QImage();
    return QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
}

// Prints nothing itself: it points the shared printer at a PDF file, and the print command that
// follows uses those settings. They stay in the shared printer after the test. The old file is
// removed so that a file found later must come from the job under test.
void PrintToPdf(const QString& path) {
    QPrinter& printer = kestrel::SharedPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QFile::remove(path);
}

} // namespace

class PrintTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, and skips the test if a
    // check here fails.
    void init() {
        QVERIFY(Start());
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
    }

    // The rows follow one rule: 10 is taken from the page width and 50 from its height, each
    // remainder is divided by the window's size in whole numbers, and the smaller quotient is the
    // scale. The target is the window's size times that scale, placed at (10, 50).
    void placementIsTheWholeScaleAt10And50_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("page");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QRect>("target");
        // Across 470 / 60 = 7, down 600 / 40 = 15, so the width decides and the target is 420x280.
        QTest::newRow("60x40 on 480x650")
            << QSize(60, 40) << QRect(0, 0, 480, 650) << 7 << QRect(10, 50, 420, 280);
        // Across 3990 / 60 = 66, but down only 120 / 40 = 3.
        QTest::newRow("height decides")
            << QSize(60, 40) << QRect(0, 0, 4000, 170) << 3 << QRect(10, 50, 180, 120);
        QTest::newRow("exact fit")
            << QSize(100, 100) << QRect(0, 0, 110, 150) << 1 << QRect(10, 50, 100, 100);
        // 99 / 100 is 0 in whole numbers: the picture is never shrunk to fit, and the target keeps
        // its place but has no size.
        QTest::newRow("one short")
            << QSize(100, 100) << QRect(0, 0, 109, 150) << 0 << QRect(10, 50, 0, 0);
        QTest::newRow("page smaller than the margins")
            << QSize(60, 40) << QRect(0, 0, 5, 20) << 0 << QRect(10, 50, 0, 0);
        // An empty window expects a null rectangle, which does not compare equal to the empty one
        // at (10, 50) in the two rows above.
        QTest::newRow("empty window") << QSize(0, 0) << QRect(0, 0, 480, 650) << 0 << QRect();
    }

    void placementIsTheWholeScaleAt10And50() {
        QFETCH(QSize, client);
        QFETCH(QRect, page);
        QFETCH(int, scale);
        QFETCH(QRect, target);
        const kestrel::PicturePlacement placement = kestrel::PlacePicture(client, page);
        QCOMPARE(placement.scale, scale);
        QCOMPARE(placement.target, target);
    }

    void printingToPdfShowsTheFormAsItWasWhenPrintingStarted() {
        CKestrelFormView* view = View();
        view->m_nMasterTune = 88;
        view->m_bOmni = 1;
        view->UpdateData(false);
        const QImage before =
            view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString pdf = ScratchPath("form.pdf");
        PrintToPdf(pdf);
        ModalAnswers answers([&](QDialog& dialog) {
            if (!qobject_cast<QPrintDialog*>(&dialog))
                return int(QDialog::Rejected);
            // Changed while the print dialog is open: must not reach the page.
            QPalette red = view->GetForm()->palette();
            // The form turns red only once the dialog is up, so a picture taken after the dialog
            // would carry red onto the page. The palette alone is not enough: a child widget
            // paints its own background from it only with autoFillBackground on.
            red.setColor(QPalette::Window, Qt::red);
            view->GetForm()->setPalette(red);
            view->GetForm()->setAutoFillBackground(true);
            return int(QDialog::Accepted);
        });
        Frame()->OnCommand(ID_FILE_PRINT);
        QCOMPARE(answers.Count(), 1);
        QVERIFY(QFile::exists(pdf));

        // Fine enough that the form's small lettering (the mnemonics'
        // underlines among it) survives the comparison with the screen.
        const int dpi = 75;
        const QImage page = Render(pdf, dpi);
        QVERIFY2(!page.isNull(), "pdftoppm could not render the print");
        const QRect ink = InkBox(page);
        QVERIFY2(!ink.isEmpty(), "the page is blank");
        QPrinter& printer = kestrel::SharedPrinter();
        const kestrel::PicturePlacement placement = kestrel::PlacePicture(
            view->GetClientSize(), QRect(0, 0, printer.width(), printer.height()));
        QVERIFY(placement.scale >= 1);
        // The picture fills the page's width less the margin, at the form's proportions.
        const double toRaster = double(dpi) / printer.resolution();
        // toRaster turns printer dots into pixels of the rendered page: with a printer at 1200
        // dots per inch it is 75 / 1200 = 0.0625, so 4000 dots become 250 pixels. Three pixels are
        // allowed for rounding and soft edges.
        QVERIFY(std::abs(ink.width() - placement.target.width() * toRaster) <= 3);
        QVERIFY(std::abs(ink.height() - placement.target.height() * toRaster) <= 3);
        QVERIFY(std::abs(double(ink.width()) / ink.height() -
                         double(before.width()) / before.height()) < 0.02);
        // This limit does not come from PlacePicture, so a scale that is too small fails here even
        // when the placement and the print agree.
        QVERIFY(ink.width() > page.width() * 0.8);

        // It shows the form as it was: close to its picture, and not red.
        const QImage printed =
            page.copy(ink).scaled(before.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The print was enlarged, rendered and scaled back, so it cannot match pixel for pixel; a
        // mean of 12 out of 255 leaves room for that blur.
        const double difference = Difference(printed, before);
        QVERIFY2(difference < 12, qPrintable(QString::number(difference)));
        QVERIFY(RedPixels(printed) < printed.width() * printed.height() / 200);
        // The form on screen must now be more than a quarter red. Without this, the check for less
        // than half a percent of red on the page would also pass if the colour change had no
        // effect.
        const QImage now = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(RedPixels(now) > now.width() * now.height() / 4);
        view->GetForm()->setPalette(QPalette());
        view->GetForm()->setAutoFillBackground(false);
    }

    void aSecondJobTakesANewPicture() {
        CKestrelFormView* view = View();
        kestrel::PrintInfo info;
        info.direct = true;
        QVERIFY(view->OnPreparePrinting(info));
        QVERIFY(view->GetPrintPicture());
        const QImage first = view->GetPrintPicture()->toImage();
        QCOMPARE(first.size(), view->GetClientSize());
        view->GetDlgItemAs<QLineEdit>(IDC_MASTER_TUNE)->setText("99");
        view->GetDlgItemAs<QAbstractButton>(IDC_THRU)->setChecked(true);
        QVERIFY(view->OnPreparePrinting(info));
        const QImage second = view->GetPrintPicture()->toImage();
        QVERIFY(second != first);
        // Both sides are converted because QImage treats images of different formats as unequal,
        // whatever their pixels.
        QCOMPARE(second.convertToFormat(QImage::Format_RGB32),
                 view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // Tests both sides of the limit. One pixel short in width leaves (w - 1) / w = 0 and a blank
    // page; one more gives scale 1, where the picture must appear unscaled at (10, 50).
    void aPageTooSmallPrintsNothing() {
        CKestrelFormView* view = View();
        kestrel::PrintInfo info;
        info.direct = true;
        QVERIFY(view->OnPreparePrinting(info));
        const QSize client = view->GetClientSize();
        MessageRecorder messages;
        QImage small(client.width() + 9, client.height() + 50, QImage::Format_RGB32);
        small.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&small);
            info.drawRect = small.rect();
            view->OnPrint(painter, info);
        }
        QVERIFY(InkBox(small).isEmpty());
        QImage large(client.width() + 10, client.height() + 50, QImage::Format_RGB32);
        large.fill(Qt::white);
        {
            QPainter painter(&large);
            info.drawRect = large.rect();
            view->OnPrint(painter, info);
        }
        QCOMPARE(large.copy(QRect(QPoint(10, 50), client)),
                 view->GetPrintPicture()->toImage().convertToFormat(QImage::Format_RGB32));
        // A page that is too small is not reported as an error, unlike the missing picture in the
        // next test.
        QVERIFY(messages.Messages().empty());
    }

    void failuresCancelTheJobWithTheirText() {
        CKestrelDoc doc;
        QWidget host;
        host.resize(200, 200);
        CKestrelFormView view(&doc, &host);
        host.show();
        // A view without any area leaves nothing to take a picture of, which forces the first
        // failure.
        view.setGeometry(0, 0, 0, 0);
        QCoreApplication::processEvents();
        QCOMPARE(view.GetClientSize(), QSize(0, 0));
        MessageRecorder messages;
        ModalAnswers answers([](QDialog&) { return int(QDialog::Accepted); });
        QVERIFY(view.OnCmdMsg(ID_FILE_PRINT));
        QCOMPARE(messages.Texts(), QStringList{"Failed to create discardable bitmap."});
        // The handler would have accepted a dialog, so a count of 0 shows that the job ended
        // before one was opened.
        QCOMPARE(answers.Count(), 0);
        QVERIFY(view.GetPrintPicture() == nullptr);

        messages.Clear();
        QImage page(100, 100, QImage::Format_RGB32);
        QPainter painter(&page);
        kestrel::PrintInfo info;
        info.drawRect = page.rect();
        // Called directly, with no picture held, as the null check above established; this brings
        // out the second text.
        view.OnPrint(painter, info);
        QCOMPARE(messages.Texts(), QStringList{"Failed to copy information to printer"});
    }

    void directPrintAsksNothing() {
        const QString pdf = ScratchPath("direct.pdf");
        PrintToPdf(pdf);
        ModalAnswers answers([](QDialog&) { return int(QDialog::Rejected); });
        Frame()->OnCommand(ID_FILE_PRINT_DIRECT);
        QCOMPARE(answers.Count(), 0);
        // 20 dpi is enough, as only the presence of ink matters. A failed rendering fails here
        // too, because a null image has an empty ink box.
        QVERIFY(!InkBox(Render(pdf, 20)).isEmpty());
    }

    void cancelledPrintDialogPrintsNothing() {
        const QString pdf = ScratchPath("cancelled.pdf");
        PrintToPdf(pdf);
        ModalAnswers answers([](QDialog&) { return int(QDialog::Rejected); });
        Frame()->OnCommand(ID_FILE_PRINT);
        QCOMPARE(answers.Count(), 1);
        QVERIFY(!QFile::exists(pdf));
    }

    void previewShowsOnePageOfTheForm() {
        int pages = -1;
        QImage shown;
        // The handler shows the preview itself and lets events run, so that the pages are laid out
        // before they are counted. If no preview widget is found, pages stays -1 and the
        // comparison with 1 fails.
        ModalAnswers answers([&](QDialog& dialog) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
            if (!preview)
                return int(QDialog::Rejected);
            preview->resize(900, 1000);
            preview->show();
            QCoreApplication::processEvents();
            auto* widget = preview->findChild<QPrintPreviewWidget*>();
            if (widget) {
                widget->updatePreview();
                QCoreApplication::processEvents();
                pages = widget->pageCount();
                shown = widget->grab().toImage();
            }
            preview->hide();
            return int(QDialog::Rejected);
        });
        Frame()->OnCommand(ID_FILE_PRINT_PREVIEW);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(pages, 1);
        QVERIFY(!shown.isNull());
    }

    void printSetupRunsThePageSetupDialog() {
        bool pageSetup = false;
        ModalAnswers answers([&](QDialog& dialog) {
            // The count alone would accept any dialog, so the type is recorded as well.
            pageSetup = qobject_cast<QPageSetupDialog*>(&dialog) != nullptr;
            return int(QDialog::Rejected);
        });
        Frame()->OnCommand(ID_FILE_PRINT_SETUP);
        QCOMPARE(answers.Count(), 1);
        QVERIFY(pageSetup);
    }

    // Runs once after the last test, so the application is shut down here and not between tests.
    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(PrintTest)
#include "PrintTest.moc"
