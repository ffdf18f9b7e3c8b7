/*
 * Prints named marks to stderr, measured against clock readings saved by the first enabled call.
 */
#include "ui/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kestrel {
namespace {
double Milliseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
} // namespace

void StartupMark(const char* name) {
    // Looked up once, on the first call; even an empty value turns tracing on.
    static const bool on = std::getenv("KESTREL_STARTUP_TRACE") != nullptr;
    if (!on)
        return;
    static const double wall0 = Milliseconds(CLOCK_MONOTONIC);
    // This clock is per thread, so later differences hold only on the first mark's thread.
    static const double cpu0 = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    std::fprintf(stderr, "startup %8.2f ms %8.2f ms cpu  %s\n",
                 Milliseconds(CLOCK_MONOTONIC) - wall0,
                 Milliseconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, name);
}
} // namespace kestrel
