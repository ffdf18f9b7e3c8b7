#pragma once
// Printing a view: Print (with the print dialog), direct print (without),
// Print Preview and Print Setup on Qt's print support. The view prepares
// (and may cancel) the job and draws each page.

#include <QRect>
#include <QSize>

class QPainter;
class QPrinter;
class QWidget;

namespace kestrel {

struct PrintInfo {
    QPrinter* printer = nullptr;
    bool preview = false;
    bool direct = false; // no print dialog
    QRect drawRect;      // the page's drawing rectangle, device units
};

class PrintableView {
public:
    virtual ~PrintableView() = default;
    // Before the print dialog; false cancels the job.
    virtual bool OnPreparePrinting(PrintInfo& info) = 0;
    virtual void OnPrint(QPainter& painter, const PrintInfo& info) = 0;
};

// The standard preparation: the print dialog, unless the job is a preview
// or a direct print. True when printing goes on.
bool DoPreparePrinting(PrintInfo& info, QWidget* parent);

// The printer and its settings, shared by every print command of the run
// (Print Setup changes them). Created on first use.
QPrinter& SharedPrinter();

void FilePrint(PrintableView& view, QPrinter& printer, bool direct);
void FilePrintPreview(PrintableView& view, QPrinter& printer, QWidget* parent);
void FilePrintSetup(QPrinter& printer, QWidget* parent);

// Where a picture of a window goes on a page: scaled up by the largest whole
// factor that fits the drawing rectangle less 10 units across and 50 down,
// placed at (10, 50). A window or page too small gives scale 0.
struct PicturePlacement {
    int scale = 0;
    QRect target;
};
PicturePlacement PlacePicture(const QSize& client, const QRect& drawRect);

extern const char* const kFailedToStartPrint; // "Failed to start print job."

} // namespace kestrel
