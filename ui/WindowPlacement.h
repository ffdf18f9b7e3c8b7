#pragma once
// Where the program's small dialogs appear.

class QWidget;

namespace kestrel {

// Centred over the window it belongs to (the active window when it has no
// parent), or on the screen, and kept on that screen. Dialogs call it before
// they show and again once their frame is known.
void CentreWindow(QWidget* dialog);

} // namespace kestrel
