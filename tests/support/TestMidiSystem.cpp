/*
 * Runs one end-to-end test against either a private JACK server or the kernel's ALSA sequencer.
 * The constructor reads the choice from the environment once, and every later call branches on it.
 * A JackServer exists only in the JACK case, so its absence marks ALSA.
 */
#include "TestMidiSystem.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kestrel::test {

TestMidiSystem::TestMidiSystem(bool synchronous) {
    const char* name = std::getenv("KESTREL_TEST_MIDI");
    // Unset or any value other than exactly "alsa" selects JACK.
    m_alsa = name != nullptr && std::strcmp(name, "alsa") == 0;
    if (!m_alsa)
        m_jack = std::make_unique<JackServer>(synchronous);
}

bool TestMidiSystem::Available() const {
    // In the guest (tools/alsa-vm) a missing sequencer is a broken guest:
    // the test then fails in Start instead of skipping.
    const char* guest = std::getenv("KESTREL_ALSA_VM");
    if (guest != nullptr && std::strcmp(guest, "1") == 0)
        return true;
    return !m_alsa || access("/dev/snd/seq", R_OK | W_OK) == 0;
}

bool TestMidiSystem::Start() {
    if (m_alsa) {
        // No JACK server may take the ports' place: the layer would list both.
        unsetenv("JACK_DEFAULT_SERVER");
        // Keeps the JACK library from launching a server itself when a client opens.
        setenv("JACK_NO_START_SERVER", "1", 1);
        return access("/dev/snd/seq", R_OK | W_OK) == 0;
    }
    return m_jack->Start();
}

void TestMidiSystem::Stop() {
    // Null on ALSA, where stopping does nothing.
    if (m_jack)
        m_jack->Stop();
}

void TestMidiSystem::Kill() {
    if (m_jack)
        m_jack->Kill();
}

std::string TestMidiSystem::OwnPort(bool input) const {
    if (m_alsa)
        return input ? "Kestrel:0" : "Kestrel:1";
    return input ? "Kestrel:midi_in" : "Kestrel:midi_out";
}

bool TestMidiSystem::ConnectOutside(const std::string& from, const std::string& to) const {
    auto arg = [this](const std::string& port) {
        // On ALSA "Synth 20:0" becomes "20:0", while "Kestrel:0" has no space and passes whole.
        // JACK names stay uncut; the quotes keep their spaces within one shell argument.
        const size_t space = port.rfind(' ');
        const std::string p = m_alsa && space != std::string::npos ? port.substr(space + 1) : port;
        return "'" + p + "'";
    };
    const std::string command =
        std::string(m_alsa ? "aconnect " : "jack_connect ") + arg(from) + " " + arg(to);
    return std::system(command.c_str()) == 0;
}

std::string TestMidiSystem::Log() const {
    if (m_alsa)
        return Available() ? "" : "no ALSA sequencer here (/dev/snd/seq)";
    return m_jack->Log();
}

} // namespace kestrel::test
