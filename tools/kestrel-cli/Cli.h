#pragma once
// kestrel-cli: the sampler from the command line. One command a run, on the
// session library (the same jobs as the program's), with the virtual
// Mirage as the default device. Needs a QCoreApplication (its event loop
// carries the jobs) and nothing of Qt's windows.
//
// Exit status: 0 success, 1 failure (the reason on the error stream), 2 a
// wrong command line.

#include <QStringList>

#include <iosfwd>

namespace kestrel::cli {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

struct Streams {
    std::ostream& out;
    std::ostream& err;
    // Whether the error stream is a terminal: only then a progress bar.
    bool terminal = false;
};

// The command line, the program's name first.
int Run(const QStringList& arguments, const Streams& streams);

// The text of --help.
const char* HelpText();

} // namespace kestrel::cli
