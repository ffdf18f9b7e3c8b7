#pragma once
// The MIDI system an end-to-end test runs on, named by the environment
// variable KESTREL_TEST_MIDI: "jack" (the default: a private JACK server with
// the dummy driver, started here) or "alsa" (the kernel's sequencer, which
// must be there already: the guest kernel's, with snd-seq loaded). ctest
// runs each such suite once per system from the same source; the ALSA runs
// carry the label "alsa" and skip themselves where there is no sequencer.

#include "support/JackServer.h"

#include <memory>
#include <string>

namespace kestrel::test {

class TestMidiSystem {
public:
    // synchronous: for the JACK server (see JackServer).
    explicit TestMidiSystem(bool synchronous = true);

    bool Alsa() const { return m_alsa; }
    // "JACK" or "ALSA", for messages.
    const char* Name() const { return m_alsa ? "ALSA" : "JACK"; }
    // kestrel-mirage's option for this system.
    const char* ToolFlag() const { return m_alsa ? "--alsa" : "--jack"; }

    // Whether this machine has the system at all (ALSA: /dev/snd/seq);
    // without it the test is skipped.
    bool Available() const;
    // JACK: starts the server. ALSA: nothing to start. False with the reason
    // in Log().
    bool Start();
    void Stop();
    // A system that dies under its clients: JACK's server killed. Not
    // available on ALSA, where the sequencer is the kernel's.
    void Kill();
    std::string Log() const;
    JackServer* Jack() { return m_jack.get(); }

    // Kestrel's own ports as the system's tools name them (the first
    // Kestrel client's).
    std::string OwnPort(bool input) const;
    // Connects two ports from outside, as a user would: jack_connect, or
    // aconnect. Ports by their full names as the layer lists them (on ALSA
    // the "cc:pp" at their end is used) or as OwnPort gives them.
    bool ConnectOutside(const std::string& from, const std::string& to) const;

private:
    bool m_alsa = false;
    std::unique_ptr<JackServer> m_jack;
};

} // namespace kestrel::test
