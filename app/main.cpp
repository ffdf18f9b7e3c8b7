// Kestrel: an editor for the Ensoniq Mirage sampler over MIDI.

#include "app/CKestrelApp.h"

int main(int argc, char** argv) {
    CKestrelApp app(argc, argv);
    if (!app.InitInstance(app.arguments()))
        return app.ExitCode();
    const int status = app.exec();
    app.ExitInstance();
    return status;
}
