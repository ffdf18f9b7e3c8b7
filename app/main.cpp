// Kestrel: an editor for the Ensoniq Mirage sampler over MIDI.

#include "app/CKestrelApp.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    // Help and the version are answered before any window system is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (CKestrelApp::IsInformationRequest(arguments)) {
        QCoreApplication core(argc, argv);
        CKestrelApp::SetNames();
        return CKestrelApp::ParseCommandLine(core.arguments(), std::cout, std::cerr).exitCode;
    }

    CKestrelApp app(argc, argv);
    if (!app.InitInstance(app.arguments()))
        return app.ExitCode();
    const int status = app.exec();
    app.ExitInstance();
    return status;
}
