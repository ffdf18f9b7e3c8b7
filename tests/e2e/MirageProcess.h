#pragma once
// kestrel-mirage started as a process of its own for end-to-end tests: its
// standard output is read for the "ready" line and kept for diagnostics, and
// it is stopped by its process id.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrel::test {

class MirageProcess {
public:
    MirageProcess() = default;
    ~MirageProcess(); // SIGKILL if it still runs
    MirageProcess(const MirageProcess&) = delete;
    MirageProcess& operator=(const MirageProcess&) = delete;

    // Starts the program with `args` and waits up to `timeoutMs` for it to
    // say it is ready. False (see Output()) when it did not.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               int timeoutMs = 10000);
    // SIGTERM and wait; returns the exit status, or -1 when it had to be killed.
    int Stop(int timeoutMs = 5000);
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Everything it printed so far (standard output and error).
    std::string Output();

private:
    void Drain(int timeoutMs);

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_output;
};

} // namespace kestrel::test
