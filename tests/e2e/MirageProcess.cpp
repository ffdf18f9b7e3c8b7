/*
 * Forks a child, execs the program with its output and errors on a pipe, and polls that pipe for
 * the ready text while checking whether the child has ended. Start, Stop and Output all read
 * through Drain, which appends to one string, so start-up text is still there after the child is
 * gone. A positive m_pid means a child not yet reaped; Start and Stop set it to -1 after waitpid,
 * so a stale process id is not signalled later.
 */
#include "MirageProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {

MirageProcess::~MirageProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_fd >= 0)
        close(m_fd);
}

bool MirageProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          int timeoutMs) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and Start sees the child end.
        _exit(127);
    }
    close(fds[1]);
    m_fd = fds[0];
    // Drain reads until nothing is left, so a blocking descriptor would hang it whenever the child
    // is quiet.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        Drain(50);
        if (m_output.find("ready on") != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            Drain(0);
            return false;
        }
    }
    // On a timeout m_pid is kept, so that Stop or the destructor can still end the child.
    return false;
}

void MirageProcess::Drain(int timeoutMs) {
    if (m_fd < 0)
        return;
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        m_output.append(buf, static_cast<size_t>(n));
    }
}

std::string MirageProcess::Output() {
    Drain(0);
    return m_output;
}

int MirageProcess::Stop(int timeoutMs) {
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            Drain(0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Serves as the pause between checks and empties the pipe, since a full one could block a
        // child that prints while shutting down.
        Drain(10);
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
}

} // namespace kestrel::test
