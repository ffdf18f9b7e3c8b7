/*
 * Runs jackd as a child process and follows it by its process id. Start() forks, then probes with
 * a client until one connects, the child ends or 15 seconds pass. Stop() and Kill() both go
 * through Reap(), which signals the child and collects it. An m_pid above 0 means a child not yet
 * collected; the paths that collect it set m_pid back to -1.
 */
#include "JackServer.h"

#include "JackRegistry.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {
namespace {
// Tells apart the servers of one process, as the process id in the name does for servers of
// different processes.
std::atomic<int> g_counter{0};

void Silent(const char*) {}
} // namespace

JackServer::JackServer(bool synchronous) : m_synchronous(synchronous) {
    m_name = "kestrel-test-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++);
    m_logPath = "/tmp/" + m_name + ".log";
}

JackServer::~JackServer() {
    Stop();
    std::remove(m_logPath.c_str());
}

bool JackServer::Start() {
    if (m_pid > 0)
        return true;
    // The environment belongs to the whole process: the child inherits it, and starting a second
    // server points later clients at that one.
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // Servers of earlier runs that died without unregistering would otherwise
    // fill the eight slots of libjack's registry.
    ReclaimDeadJackServerSlots();

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The server goes with the test process, even when that one crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come, so the child
        // ends itself.
        if (getppid() != parent)
            _exit(127);
        const int fd = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        if (m_synchronous)
            execlp("jackd", "jackd", "-n", m_name.c_str(), "--no-realtime", "-S", "-t", "5000",
                   "-d", "dummy", "-r", "48000", "-p", "256", static_cast<char*>(nullptr));
        else
            execlp("jackd", "jackd", "-n", m_name.c_str(), "--no-realtime", "-d", "dummy", "-r",
                   "48000", "-p", "256", static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    m_pid = pid;

    // Quiet while probing: failed connections are expected until it is up.
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that has already ended, for example with 127 because jackd was not found, ends
        // the wait at once instead of after 15 seconds.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        jack_status_t js;
        jack_client_t* probe =
            jack_client_open("kestrel-probe",
                             static_cast<jack_options_t>(JackNoStartServer | JackServerName), &js,
                             m_name.c_str());
        if (probe != nullptr) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
}

void JackServer::Reap(int signal, int graceMs) {
    if (m_pid <= 0)
        return;
    kill(m_pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        // ECHILD means there is no such child left to collect, so waiting on would be pointless.
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only a gentler signal escalates, so this recursion goes one level deep at most.
    if (signal != SIGKILL)
        Reap(SIGKILL, 5000);
}

void JackServer::Stop() { Reap(SIGTERM, 5000); }

void JackServer::Kill() { Reap(SIGKILL, 5000); }

std::string JackServer::Log() const {
    std::ifstream in(m_logPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace kestrel::test
