#pragma once
// Dialog units: forms are laid out in units of the font they are shown with
// (a quarter of the average character width across, an eighth of the
// character height down), so they keep their proportions in any font.

#include <QRect>
#include <QString>

class QFont;
class QWidget;

namespace kestrel {

struct DialogBaseUnits {
    double x = 1.0; // pixels per horizontal dialog unit
    double y = 1.0; // pixels per vertical dialog unit
};

// The units of a font: its average width of the letters a-z and A-Z, and its
// height.
DialogBaseUnits BaseUnitsFor(const QFont& font);

// A rectangle in dialog units (absolute, in the form) to pixels. Edges are
// rounded on their own so neighbours that touch in dialog units still touch.
QRect MapDialogRect(const QRect& units, const DialogBaseUnits& base);

// The units the form needs: those of its font, widened (or heightened) just
// enough that every label, check box, radio button, push button and group
// box title of the tree fits its dialog rectangle whole in that font. The
// tree's geometry must be in dialog units (before or after ApplyDialogLayout).
DialogBaseUnits FitBaseUnits(QWidget* root, const DialogBaseUnits& base);

// Converts a tree laid out in dialog units to pixels. Each widget's dialog
// rectangle (relative to its parent) is read from its property "dluRect"
// when set, else from its geometry, and kept in "dluRect" so the layout can
// be applied again for another font. The root gets its size.
void ApplyDialogLayout(QWidget* root, const DialogBaseUnits& base);

// A widget's dialog rectangle relative to the root, in dialog units.
QRect DialogRectInRoot(const QWidget* widget, const QWidget* root);

// A label's or button's text as it shows: its mnemonic mark (a single &)
// taken out, && as one &.
QString DisplayedText(const QString& text);

} // namespace kestrel
