#pragma once
// One MIDI system's client as the device layer needs it: one client of the
// system with an input and an output port of our own that exist for its whole
// life; the system's other ports, listed; connections from and to those
// ports; one event written at a time; incoming bytes and changes told through
// callbacks on the client's own thread. The ALSA sequencer (midi/alsa/) and
// JACK (midi/jack/) stand behind it; another system's client would too.
// Free of Qt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::sys {

enum class Api { Alsa, Jack };

struct PortInfo {
    Api api = Api::Alsa;
    // The full name, as the system's own tools show it ("client:port" on
    // JACK; "client:port cc:pp" on ALSA, as aconnect numbers them): what the
    // menus show, and what a stored choice is matched with.
    std::string name;
    // Where the client finds the port again: JACK's port name, ALSA's
    // "cc:pp" address.
    std::string address;
    // A kernel client on ALSA, JACK's physical flag: a real interface.
    bool hardware = false;
    // kestrel-mirage's port (it says so: a JACK property, an ALSA port type):
    // a peer that takes bytes faster than the wire.
    bool emulator = false;
};

// The JACK metadata key kestrel-mirage's ports carry (value "1").
constexpr const char* kEmulatorJackProperty = "urn:thornfield:kestrel:emulator";

struct ClientOptions {
    std::string clientName = "Kestrel";
    // Empty: no such port.
    std::string inPort;
    std::string outPort;
    // Marks our ports as the emulator's (kestrel-mirage).
    bool emulator = false;
};

// Told on the client's threads; none of them may call back into the client
// while holding a lock the caller of the client also takes.
struct ClientCallbacks {
    // Bytes that arrived on our input port, in order, as they arrive.
    std::function<void(const uint8_t* bytes, size_t count)> input;
    // Input was lost on the way in (the system's buffer overflowed).
    std::function<void()> overrun;
    // A port or client came or went, or a connection changed.
    std::function<void()> graph;
    // The system went away (JACK server shut down): the client is dead.
    std::function<void(const std::string& reason)> shutdown;
};

class MidiClient {
public:
    enum class WriteResult { Done, Failed };

    virtual ~MidiClient() = default;

    virtual Api System() const = 0;
    // The client's name as the system gave it (JACK adds a suffix for a
    // second client of the same name).
    virtual std::string ClientName() const = 0;
    // Our own ports' full names.
    virtual std::string InPortName() const = 0;
    virtual std::string OutPortName() const = 0;

    // Ports that send (senders true: we read from them) or take MIDI, ours
    // left out.
    virtual std::vector<PortInfo> Ports(bool senders) = 0;
    virtual bool Exists(const PortInfo& port) = 0;
    // The ports our input (input true) or output port is connected with,
    // whoever made the connection.
    virtual std::vector<PortInfo> Connections(bool input) = 0;
    virtual bool Connect(bool input, const PortInfo& peer, std::string* error) = 0;
    virtual void Disconnect(bool input, const PortInfo& peer) = 0;

    // One event out of our output port: a whole short message, or one piece
    // of a system-exclusive message of at most Fragment() bytes. Waits while
    // the system has no room; Failed (with a reason) when the bytes cannot go
    // out, or `abandon` says to stop waiting. Called from one thread at a time.
    virtual WriteResult Write(const uint8_t* bytes, size_t count, const std::function<bool()>& abandon,
                              std::string* error) = 0;
    // The longest piece of a system-exclusive message in one event.
    virtual size_t Fragment() const = 0;
    // The most bytes per second an emulator's port is written at.
    virtual uint32_t FastRate() const = 0;
    // True once the system went away.
    virtual bool Down() const = 0;
};

// Null (with the reason) when the system is not there; never starts a server.
std::unique_ptr<MidiClient> OpenJackClient(const ClientOptions& options, ClientCallbacks callbacks,
                                           std::string* error);
std::unique_ptr<MidiClient> OpenAlsaClient(const ClientOptions& options, ClientCallbacks callbacks,
                                           std::string* error);

} // namespace kestrel::sys
