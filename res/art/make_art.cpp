// Draws Kestrel's pictures: the toolbar buttons (16 x 15), the program and
// document icons, the splash picture (520 x 317) and the program's icon in
// the sizes of the desktop's icon theme (hicolor/NxN/apps), into res/images.
// The pictures are committed (PNG, and the splash as an uncompressed BMP, which
// is quicker to read at start); run this again after changing a drawing:
//
//     cmake --build build --target kestrel_make_art
//     QT_QPA_PLATFORM=offscreen build/app/kestrel_make_art res/images

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// These colours are opaque, so a later shape fully replaces the pixels of an earlier one. The
// icons rely on that and are drawn from back to front.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kNavy(0, 0, 128);
const QColor kBlue(40, 80, 200);
const QColor kYellow(255, 224, 96);
const QColor kOchre(176, 136, 32);
const QColor kGreen(0, 150, 40);
const QColor kRed(200, 30, 30);
const QColor kBrown(150, 95, 40);
const QColor kTeal(0, 110, 120);

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it must be cleared before a drawing leaves parts of
    // it untouched.
    image.fill(Qt::transparent);
    return image;
}

// Crisp pixel drawing: no antialiasing, rectangles by their pixels.
void Px(QPainter& p, int x, int y, const QColor& c) {
    p.fillRect(x, y, 1, 1, c);
}
// Both ends are included, hence the + 1: x0 = 5 and x1 = 10 paint six pixels. VLine and Box count
// their ends the same way.
void HLine(QPainter& p, int x0, int x1, int y, const QColor& c) {
    p.fillRect(x0, y, x1 - x0 + 1, 1, c);
}
void VLine(QPainter& p, int x, int y0, int y1, const QColor& c) {
    p.fillRect(x, y0, 1, y1 - y0 + 1, c);
}
void Box(QPainter& p, int x0, int y0, int x1, int y1, const QColor& edge, const QColor& fill) {
    // The fill covers the whole rectangle and the edges go over it, so the corners given are the
    // outer pixels of the frame.
    p.fillRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, fill);
    HLine(p, x0, x1, y0, edge);
    HLine(p, x0, x1, y1, edge);
    VLine(p, x0, y0, y1, edge);
    VLine(p, x1, y0, y1, edge);
}

// A page with a folded top-right corner, lines of text optional.
void Page(QPainter& p, int x0, int y0, int x1, int y1, bool lines) {
    Box(p, x0, y0, x1, y1, kBlack, kWhite);
    // Painting a transparent colour in the normal mode changes nothing; Source mode writes the
    // transparency itself and so cuts the corner away. It also erases anything drawn beneath, so a
    // page laid over another shape needs that shape clear of its top-right corner.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < 3; ++i)
        HLine(p, x1 - 2 + i, x1, y0 + i, Qt::transparent);
    // The normal mode has to come back before the fold is drawn, as the caller goes on using the
    // same painter.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The diagonal runs just inside the cleared steps. For a page from (2, 1) to (12, 14), row 1
    // is cleared from column 10 to 12 and the diagonal goes from (9, 1) to (12, 4).
    for (int i = 0; i < 4; ++i)
        Px(p, x1 - 3 + i, y0 + i, kBlack);
    VLine(p, x1 - 3, y0, y0 + 3, kBlack);
    HLine(p, x1 - 3, x1, y0 + 3, kBlack);
    // The lines start two rows below the fold and stay off the bottom edge: a page from row 0 to
    // row 10 gets them on rows 5 and 7.
    if (lines)
        for (int y = y0 + 5; y < y1 - 1; y += 2)
            HLine(p, x0 + 2, x1 - 2, y, kGrey);
}

// The shaft takes columns cx - 1 and cx, and the head reaches from cx - 3 to cx + 2. Top and
// bottom are both included, and the head uses three of those rows: cx 13 from row 4 down to 14
// gives a shaft on rows 4 to 11, a head on 12 to 14, and columns 10 to 15, the last of a 16-pixel
// icon.
void Arrow(QPainter& p, int cx, int top, int bottom, bool down, const QColor& c) {
    // shaft 2 wide, head 6 wide
    const int headRows = 3;
    if (down) {
        p.fillRect(cx - 1, top, 2, bottom - top - headRows + 1, c);
        for (int i = 0; i < headRows; ++i)
            HLine(p, cx - 3 + i, cx + 2 - i, bottom - headRows + 1 + i, c);
    } else {
        for (int i = 0; i < headRows; ++i)
            HLine(p, cx - 1 - i, cx + i, top + i, c);
        p.fillRect(cx - 1, top + headRows, 2, bottom - top - headRows + 1, c);
    }
}

// Draws one and a half periods of a sine between x0 and x1, both included. x1 must be greater than
// x0, because their difference is the divisor. Rows stay within mid - amp and mid + amp, so a
// frame needs that much room inside.
void Wave(QPainter& p, int x0, int x1, int mid, int amp, const QColor& c) {
    int prev = mid;
    for (int x = x0; x <= x1; ++x) {
        const double t = (x - x0) / double(x1 - x0) * 2 * M_PI * 1.5;
        // Rows count downwards, so the sine is subtracted to make the wave rise first. With x from
        // 1 to 10, mid 4 and amp 3, column 2 is at 60 degrees: 0.866 × 3 rounds to 3, giving row
        // 1.
        const int y = mid - int(std::lround(std::sin(t) * amp));
        if (x > x0)
            VLine(p, x, std::min(prev, y), std::max(prev, y), c);
        else
            Px(p, x, y, c);
        // Each column is filled from the previous row to its own, which keeps steep parts of the
        // curve connected.
        prev = y;
    }
}

QImage IconNew() {
    // Image first, painter second, here and in the other drawings: locals are destroyed in reverse
    // order, and a QPainter must not outlive the image it paints on.
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Page(p, 2, 1, 12, 14, false);
    return img;
}

QImage IconOpen() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    // back of the folder
    Box(p, 0, 4, 10, 13, kBlack, kYellow);
    HLine(p, 1, 4, 3, kBlack);
    Px(p, 0, 4, kBlack);
    Px(p, 5, 4, kBlack);
    // open flap
    const QPoint flap[] = {QPoint(3, 7), QPoint(15, 7), QPoint(12, 13), QPoint(0, 13)};
    // The flap is drawn after the back so that it hides the back's lower part; its top edge is
    // shifted three pixels right of its bottom edge.
    p.setPen(kBlack);
    p.setBrush(kOchre);
    p.drawPolygon(flap, 4);
    // the arc of opening
    Px(p, 10, 1, kBlack);
    Px(p, 11, 0, kBlack);
    Px(p, 12, 0, kBlack);
    Px(p, 13, 1, kBlack);
    Px(p, 14, 2, kBlack);
    Px(p, 13, 2, kBlack);
    Px(p, 14, 3, kBlack);
    Px(p, 12, 2, kBlack);
    return img;
}

QImage IconSave() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Box(p, 1, 0, 14, 14, kBlack, kNavy);
    Box(p, 3, 0, 12, 6, kBlack, kWhite);
    HLine(p, 5, 10, 2, kSilver);
    HLine(p, 5, 10, 4, kSilver);
    // The label above and this shutter share the top and bottom edge of the body, so both have to
    // be drawn after it.
    Box(p, 4, 9, 11, 14, kBlack, kSilver);
    p.fillRect(5, 10, 2, 3, kNavy);
    return img;
}

QImage IconCut() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    // blades
    for (int i = 0; i < 7; ++i) {
        // The integer division moves each blade one column inwards every two rows: the left one
        // goes from column 4 to 7, the right one from 11 to 8, so they end side by side on row 6.
        Px(p, 4 + i / 2, i, kGrey);
        Px(p, 11 - i / 2, i, kGrey);
    }
    Px(p, 7, 7, kBlack);
    Px(p, 8, 7, kBlack);
    Px(p, 7, 6, kBlack);
    Px(p, 8, 6, kBlack);
    // handles
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kRed, 1));
    // Without a brush the rings stay transparent inside.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(2, 9, 4, 4));
    p.drawEllipse(QRect(9, 9, 4, 4));
    Px(p, 6, 8, kRed);
    Px(p, 9, 8, kRed);
    return img;
}

QImage IconCopy() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Page(p, 0, 0, 8, 10, true);
    // The front page hides the lower right of the back one. Its cut corner begins at column 13,
    // clear of the back page, which ends at column 8.
    Page(p, 6, 4, 15, 14, true);
    return img;
}

QImage IconPaste() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Box(p, 0, 1, 10, 14, kBlack, kBrown);
    Box(p, 3, 0, 7, 2, kBlack, kSilver);
    Page(p, 6, 5, 15, 14, true);
    return img;
}

QImage IconPrint() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Box(p, 4, 0, 11, 6, kBlack, kWhite);   // paper in
    Box(p, 0, 6, 15, 11, kBlack, kSilver); // body
    HLine(p, 1, 14, 7, kWhite);
    Px(p, 13, 9, kGreen);
    // Drawn last, so that it covers the middle of the body's two bottom rows and seems to come out
    // of it.
    Box(p, 3, 10, 12, 14, kBlack, kWhite); // paper out
    HLine(p, 5, 10, 12, kGrey);
    return img;
}

QImage IconAbout() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kNavy, 1));
    p.setBrush(kYellow);
    // The half-pixel offsets put the one-pixel outline on pixel centres, which keeps it sharp
    // where it runs straight. With the pen's width the circle spans columns 1 to 14 and rows 0 to
    // 13.
    p.drawEllipse(QRectF(1.5, 0.5, 13, 13));
    p.setRenderHint(QPainter::Antialiasing, false);
    // "?"
    HLine(p, 6, 9, 3, kNavy);
    Px(p, 5, 4, kNavy);
    Px(p, 10, 4, kNavy);
    Px(p, 10, 5, kNavy);
    Px(p, 9, 6, kNavy);
    Px(p, 8, 7, kNavy);
    Px(p, 8, 8, kNavy);
    Px(p, 8, 10, kNavy);
    Px(p, 7, 7, kNavy);
    Px(p, 7, 8, kNavy);
    Px(p, 7, 10, kNavy);
    return img;
}

QImage IconContextHelp() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    // arrow cursor
    for (int y = 0; y < 10; ++y) {
        // Each row is drawn black first and then white inside it, leaving one black pixel at
        // either end: row 5 is black from 0 to 5 and white from 1 to 4. Rows 0, 1 and 9 get no
        // white and form the tip and the lower edge.
        HLine(p, 0, std::min(y, 6), y, kBlack);
        if (y > 1 && y < 9)
            HLine(p, 1, std::min(y - 1, 5), y, kWhite);
    }
    Px(p, 3, 10, kBlack);
    Px(p, 4, 11, kBlack);
    Px(p, 4, 12, kBlack);
    // "?"
    HLine(p, 10, 13, 2, kNavy);
    Px(p, 9, 3, kNavy);
    Px(p, 14, 3, kNavy);
    Px(p, 14, 4, kNavy);
    Px(p, 13, 5, kNavy);
    Px(p, 12, 6, kNavy);
    Px(p, 12, 7, kNavy);
    Px(p, 11, 6, kNavy);
    Px(p, 11, 7, kNavy);
    Px(p, 11, 9, kNavy);
    Px(p, 12, 9, kNavy);
    return img;
}

// Three sliders (the sampler's parameters) with an arrow into the program.
QImage IconGetConfig() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Box(p, 0, 0, 10, 14, kBlack, kSilver);
    // The top row of each slider's knob, from left to right.
    const int knobs[3] = {3, 8, 5};
    for (int i = 0; i < 3; ++i) {
        // The knobs start at columns 2, 5 and 8 and are three wide, so each track runs through the
        // middle of its knob.
        const int x = 2 + i * 3;
        VLine(p, x + 1, 2, 12, kGrey);
        p.fillRect(x, knobs[i], 3, 2, kBlue);
    }
    Arrow(p, 13, 4, 14, true, kGreen);
    return img;
}

QImage IconGetWave() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Box(p, 0, 0, 11, 9, kBlack, kWhite);
    Wave(p, 1, 10, 4, 3, kTeal);
    // The arrow overlaps the frame's lower right corner and must come after it.
    Arrow(p, 12, 6, 14, true, kGreen);
    p.fillRect(2, 11, 6, 3, kSilver);
    HLine(p, 2, 7, 13, kGrey);
    return img;
}

QImage IconSendWave() {
    QImage img = Blank(16, 15);
    QPainter p(&img);
    Box(p, 0, 5, 11, 14, kBlack, kWhite);
    Wave(p, 1, 10, 9, 3, kTeal);
    // At cx 13 the shaft uses columns 12 and 13, right beside the frame that ends at column 11,
    // and the head on rows 0 to 2 stays above the frame's top at row 5.
    Arrow(p, 13, 0, 9, false, kRed);
    return img;
}

// The program's icon: a wave and a kestrel's wing on deep teal.
QImage ProgramIcon(int size) {
    QImage img = Blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Every position below is a fraction of this size, so one drawing serves all sizes; only the
    // wave's pen has a lower limit.
    const qreal s = size;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(20, 120, 140));
    g.setColorAt(1, QColor(10, 40, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);
    // wing
    QPainterPath wing;
    wing.moveTo(s * 0.12, s * 0.62);
    wing.cubicTo(s * 0.35, s * 0.20, s * 0.62, s * 0.15, s * 0.90, s * 0.18);
    wing.cubicTo(s * 0.66, s * 0.30, s * 0.52, s * 0.42, s * 0.46, s * 0.58);
    // The last curve ends where the first began, which closes the outline for filling.
    wing.cubicTo(s * 0.36, s * 0.52, s * 0.24, s * 0.55, s * 0.12, s * 0.62);
    p.setBrush(QColor(235, 160, 60));
    p.drawPath(wing);
    // wave
    QPainterPath wave;
    for (int i = 0; i <= 40; ++i) {
        const qreal x = s * (0.10 + 0.80 * i / 40.0);
        // 4π over the 40 steps gives two full periods, swinging 0.09 of the size around a line at
        // 0.76.
        const qreal y = s * 0.76 - std::sin(i / 40.0 * 4 * M_PI) * s * 0.09;
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    // drawPath also fills an open path when a brush is set, joining its ends, so the wing's brush
    // has to go first.
    p.setBrush(Qt::NoBrush);
    // The pen is a sixteenth of the size but at least one pixel: 1 at size 16, 3 at 48, 32 at 512.
    p.setPen(QPen(kWhite, std::max(1.0, s / 16.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
    return img;
}

// The document's icon: a page holding a wave.
QImage DocumentIcon(int size) {
    QImage img = Blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;
    QPainterPath page;
    page.moveTo(s * 0.18, s * 0.04);
    page.lineTo(s * 0.62, s * 0.04);
    page.lineTo(s * 0.84, s * 0.26);
    page.lineTo(s * 0.84, s * 0.96);
    page.lineTo(s * 0.18, s * 0.96);
    // Closing draws the left edge; the slanted edge from (0.62, 0.04) to (0.84, 0.26) is the cut
    // corner, and the two lines after it make the fold.
    page.closeSubpath();
    p.setPen(QPen(kBlack, std::max(1.0, s / 32.0)));
    p.setBrush(kWhite);
    p.drawPath(page);
    p.drawLine(QPointF(s * 0.62, s * 0.04), QPointF(s * 0.62, s * 0.26));
    p.drawLine(QPointF(s * 0.62, s * 0.26), QPointF(s * 0.84, s * 0.26));
    QPainterPath wave;
    for (int i = 0; i <= 30; ++i) {
        const qreal x = s * (0.26 + 0.50 * i / 30.0);
        // 3π gives one and a half periods here, fewer than in the program's icon.
        const qreal y = s * 0.60 - std::sin(i / 30.0 * 3 * M_PI) * s * 0.14;
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kTeal, std::max(1.0, s / 14.0), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    return img;
}

// The splash picture, 520 x 317: name, version, a wave and a keyboard.
QImage Splash() {
    const int w = 520, h = 317;
    // This format has no transparency, and the gradient fills the whole rectangle, so the image
    // needs no clearing first.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(12, 38, 72));
    sky.setColorAt(0.65, QColor(18, 96, 118));
    sky.setColorAt(1, QColor(10, 30, 50));
    p.fillRect(img.rect(), sky);

    // A faint grid, as on a scope.
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    // The grid stops at row 220, above the keyboard that starts at 232.
    for (int x = 20; x < w; x += 40)
        p.drawLine(x, 0, x, 220);
    for (int y = 20; y < 220; y += 40)
        p.drawLine(0, y, w, y);

    // The wave: a decaying, looping sample.
    QPainterPath wave;
    for (int x = 0; x <= w; ++x) {
        const double t = x / double(w);
        // The envelope falls from 1 at the left edge to 0.25 + 0.75 × 0.11, about 0.33, at the
        // right, so the swing shrinks from at most 46 pixels to about 15 and never dies out.
        const double env = 0.25 + 0.75 * std::exp(-2.2 * t);
        const double y =
            150 - env * 46 * std::sin(t * 2 * M_PI * 7.5) * (0.8 + 0.2 * std::sin(t * 23));
        if (x == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    // The wide translucent stroke must come first: it forms a glow around the thin bright line
    // painted over it.
    p.setPen(QPen(QColor(120, 230, 220, 90), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
    p.setPen(QPen(QColor(170, 255, 240), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);

    // The program's icon and name.
    p.drawImage(QRect(36, 34, 72, 72), ProgramIcon(72));
    // Sizes are set in pixels because the positions are fixed pixels too; point sizes would change
    // with the resolution. If the font is not installed, Qt substitutes another and the text
    // widths change.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(58);
    title.setBold(true);
    p.setFont(title);
    // The shadow is the same text two pixels right and down, drawn before the white one.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QPoint(126, 92), QStringLiteral("Kestrel"));
    p.setPen(kWhite);
    p.drawText(QPoint(124, 90), QStringLiteral("Kestrel"));
    QFont version(QStringLiteral("DejaVu Sans"));
    version.setPixelSize(18);
    p.setFont(version);
    p.setPen(QColor(235, 170, 80));
    p.drawText(QPoint(128, 118), QStringLiteral("Version 1.0"));

    // A keyboard along the bottom.
    const int keyTop = 232, keyBottom = 300, keys = 26;
    // Kept as a fraction, 480 / 26 = 18.46, so that the keys exactly fill columns 20 to 500.
    const double keyW = (w - 40) / double(keys);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    for (int i = 0; i < keys; ++i) {
        p.setBrush(QColor(245, 245, 240));
        p.drawRect(QRectF(20 + i * keyW, keyTop, keyW, keyBottom - keyTop));
    }
    const bool black[7] = {true, true, false, true, true, true, false}; // after C D E F G A B
    p.setBrush(QColor(25, 25, 30));
    // A black key is centred on the border between two white ones and is drawn after them. The
    // last white key is left out: i = 25 gives 25 % 7 = 4, which would hang a black key over the
    // keyboard's right end.
    for (int i = 0; i < keys - 1; ++i)
        if (black[i % 7])
            p.drawRect(QRectF(20 + (i + 1) * keyW - keyW * 0.3, keyTop, keyW * 0.6,
                              (keyBottom - keyTop) * 0.6));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(13);
    p.setFont(small);
    p.setPen(QColor(220, 235, 240));
    p.drawText(QRect(20, 196, w - 40, 22), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("An editor for the Ensoniq Mirage sampler over MIDI"));
    p.setPen(QColor(220, 235, 240, 170));
    p.drawText(QRect(20, 300, w - 40, 17), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Copyright (C) Thornfield"));
    return img;
}

// QImage picks the file format from the path's extension. A failure is reported and returned but
// does not stop the run.
bool Save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Fonts and text drawing need a QGuiApplication, so it comes before any picture. It also
    // removes the options Qt knows from argc and argv, which is why the folder is read from
    // argv[1] afterwards.
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("res/images");
    // Saving an image does not create folders; mkpath makes the whole path, including the output
    // folder, and accepts one that exists.
    QDir().mkpath(out + QStringLiteral("/toolbar"));
    const struct {
        const char* name;
        std::function<QImage()> draw;
    } toolbar[] = {
        {"new", IconNew},
        {"open", IconOpen},
        {"save", IconSave},
        {"cut", IconCut},
        {"copy", IconCopy},
        {"paste", IconPaste},
        {"print", IconPrint},
        {"about", IconAbout},
        {"contexthelp", IconContextHelp},
        {"getconfig", IconGetConfig},
        {"getwave", IconGetWave},
        {"sendwave", IconSendWave},
    };
    // The results are gathered with &=, which does not short-circuit: after one failure the
    // remaining pictures are still written.
    bool ok = true;
    for (const auto& icon : toolbar)
        ok &= Save(icon.draw(),
                   QStringLiteral("%1/toolbar/%2.png").arg(out, QLatin1String(icon.name)));
    for (int size : {16, 32, 48}) {
        ok &= Save(ProgramIcon(size), QStringLiteral("%1/kestrel%2.png").arg(out).arg(size));
        ok &= Save(DocumentIcon(size), QStringLiteral("%1/document%2.png").arg(out).arg(size));
    }
    // Uncompressed: it is read on every start, before the main window shows.
    ok &= Save(Splash(), out + QStringLiteral("/splash.bmp"));
    // Menus, docks and software centres pick the size they need; the name is
    // the desktop entry's.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // arg replaces both places of %2, so size 48 gives hicolor/48x48/apps.
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        QDir().mkpath(dir);
        ok &= Save(ProgramIcon(size), dir + QStringLiteral("/org.thornfield.Kestrel.png"));
    }
    return ok ? 0 : 1;
}
