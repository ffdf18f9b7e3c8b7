// kestrel-cli: the Ensoniq Mirage from the command line (see Cli.h).
#include "Cli.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    const kestrel::cli::Streams streams{std::cout, std::cerr, isatty(fileno(stderr)) == 1};
    return kestrel::cli::Run(QCoreApplication::arguments(), streams);
}
