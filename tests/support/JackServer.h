#pragma once
// A private JACK server for end-to-end tests: jackd with the dummy driver
// under a unique name, so tests never touch a user's server and can run side
// by side. Clients of this process find it through JACK_DEFAULT_SERVER,
// which Start() sets. Stopped (or killed) by its process id.

#include <string>
#include <sys/types.h>

namespace kestrel::test {

class JackServer {
public:
    // synchronous: the server waits for every client to finish each cycle
    // (jackd -S), so that a client the machine's load makes late does not
    // cost the data of that cycle. Tests count every byte, so it is the default.
    explicit JackServer(bool synchronous = true);
    ~JackServer(); // stops the server if it still runs
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts jackd and waits until a client can connect. False (with the
    // server's log in Log()) when it did not come up within a few seconds.
    bool Start();
    // SIGTERM, then SIGKILL if it has not ended after a while.
    void Stop();
    // SIGKILL at once: a server that dies under its clients.
    void Kill();

    bool Running() const { return m_pid > 0; }
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }
    std::string Log() const;

private:
    void Reap(int signal, int graceMs);

    std::string m_name;
    std::string m_logPath;
    pid_t m_pid = -1;
    bool m_synchronous = true;
};

} // namespace kestrel::test
