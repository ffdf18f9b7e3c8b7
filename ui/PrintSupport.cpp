/*
 * Runs a view's print and preview jobs and works out how large a window's picture can go on a
 * page. A job fills a PrintInfo, lets the view prepare or cancel it, and only then opens a painter
 * and has the view draw. In a preview the drawing is driven by the dialog's paint requests.
 */
#include "ui/PrintSupport.h"

#include "ui/Message.h"
#include "ui/Prompts.h"

#include <QCoreApplication>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace kestrel {

const char* const kFailedToStartPrint = "Failed to start print job.";

namespace {
QPrinter* g_printer = nullptr;

// Clearing the pointer makes a later SharedPrinter call create a new printer instead of returning
// a deleted one.
void ReleasePrinter() {
    delete g_printer;
    g_printer = nullptr;
}

QRect PageRect(QPrinter& printer) {
    return QRect(0, 0, printer.width(), printer.height());
}
} // namespace

// The reference is not the caller's to delete, and it must not be used after the application
// object is gone.
QPrinter& SharedPrinter() {
    if (g_printer == nullptr) {
        g_printer = new QPrinter(QPrinter::HighResolution);
        // Gone with the application object, before the print support is.
        qAddPostRoutine(ReleasePrinter);
    }
    return *g_printer;
}

bool DoPreparePrinting(PrintInfo& info, QWidget* parent) {
    if (info.preview || info.direct)
        return true;
    QPrintDialog dialog(info.printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return RunModal(dialog) == QDialog::Accepted;
}

void FilePrint(PrintableView& view, QPrinter& printer, bool direct) {
    PrintInfo info;
    info.printer = &printer;
    info.direct = direct;
    if (!view.OnPreparePrinting(info))
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowMessage(kFailedToStartPrint);
        return;
    }
    // Measured only after the preparation, since a print dialog may have changed the paper or its
    // orientation.
    info.drawRect = PageRect(printer);
    view.OnPrint(painter, info);
    painter.end();
}

void FilePrintPreview(PrintableView& view, QPrinter& printer, QWidget* parent) {
    PrintInfo info;
    info.printer = &printer;
    info.preview = true;
    if (!view.OnPreparePrinting(info))
        return;
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    // The lambda refers to locals, which is why the dialog is declared after info: it is destroyed
    // first. Each request draws from its own copy of info, so the job's settings stay as the view
    // prepared them.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
        QPainter painter;
        if (!painter.begin(target))
            return;
        PrintInfo page = info;
        page.printer = target;
        page.drawRect = PageRect(*target);
        view.OnPrint(painter, page);
    });
    RunModal(dialog);
}

void FilePrintSetup(QPrinter& printer, QWidget* parent) {
    QPageSetupDialog dialog(&printer, parent);
    RunModal(dialog);
}

PicturePlacement PlacePicture(const QSize& client, const QRect& drawRect) {
    PicturePlacement placement;
    if (client.width() <= 0 || client.height() <= 0)
        return placement; // nothing to scale: printed as nothing, not divided by zero
    // Whole-number division rounds down: a 300 by 200 window on a 1000 by 700 rectangle gives 990
    // / 300 = 3 and 650 / 200 = 3, so the picture takes 900 by 600. A rectangle smaller than the
    // margins can give a negative quotient, which the next line raises to 0.
    const int across = (drawRect.width() - 10) / client.width();
    const int down = (drawRect.height() - 50) / client.height();
    placement.scale = std::max(0, std::min(across, down));
    placement.target =
        QRect(10, 50, client.width() * placement.scale, client.height() * placement.scale);
    return placement;
}

} // namespace kestrel
