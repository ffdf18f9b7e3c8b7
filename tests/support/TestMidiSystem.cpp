#include "TestMidiSystem.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kestrel::test {

TestMidiSystem::TestMidiSystem(bool synchronous) {
    const char* name = std::getenv("KESTREL_TEST_MIDI");
    m_alsa = name != nullptr && std::strcmp(name, "alsa") == 0;
    if (!m_alsa)
        m_jack = std::make_unique<JackServer>(synchronous);
}

bool TestMidiSystem::Available() const {
    return !m_alsa || access("/dev/snd/seq", R_OK | W_OK) == 0;
}

bool TestMidiSystem::Start() {
    if (m_alsa) {
        // No JACK server may take the ports' place: the layer would list both.
        unsetenv("JACK_DEFAULT_SERVER");
        setenv("JACK_NO_START_SERVER", "1", 1);
        return Available();
    }
    return m_jack->Start();
}

void TestMidiSystem::Stop() {
    if (m_jack)
        m_jack->Stop();
}

void TestMidiSystem::Kill() {
    if (m_jack)
        m_jack->Kill();
}

std::string TestMidiSystem::Log() const {
    if (m_alsa)
        return Available() ? "" : "no ALSA sequencer here (/dev/snd/seq)";
    return m_jack->Log();
}

} // namespace kestrel::test
