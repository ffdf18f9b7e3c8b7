/*
 * Gives the program numbered MIDI devices and handles on them, and moves bytes between a handle
 * and either an in-process device or a port of ALSA or JACK. Output turns a record into bytes that
 * the device takes at once or that wait in a queue; a full queue refuses the record and owes the
 * sender a MIDI_OUTPUT_READY notice. Input runs through a parser into a queue of records, which
 * the window empties after a single notice. The state has no lock, so callbacks from client
 * threads are queued to the event loop and look their handle up again there.
 */
#include "MidiDeviceLayer.h"

#include "midi/MidiStream.h"
#include "midi/MidiTraffic.h"
#include "midi/SystemPorts.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {
namespace {

// Results of failed opens and of calls with an unknown handle; all of them
// 32 or less, as every failed open must be.
constexpr MidiHandle kError = 1;
constexpr MidiHandle kBadDevice = 2;
constexpr MidiHandle kAllocated = 4;
// Returned as a plain status by the close, start, stop and reset calls, where 0 is success; the
// three above stand in for a handle instead.
constexpr int kInvalidHandle = 5;

// Null stands for the real layer. A replacement is borrowed, so whoever sets it keeps it alive
// until it is replaced.
MidiLibrary* g_library = nullptr;

// The buffer must hold MIDI_DESCRIPTION_SIZE bytes. A longer name is cut to one byte less, which
// leaves room for the terminating zero; a null buffer is ignored.
void CopyDescription(const std::string& name, char* description) {
    if (description == nullptr)
        return;
    const size_t n = std::min(name.size(), MIDI_DESCRIPTION_SIZE - 1);
    std::memcpy(description, name.data(), n);
    description[n] = '\0';
}

} // namespace

// While a replacement is set, Instance() is not reached, so asking for the library does not build
// the real layer.
MidiLibrary* GetMidiLibrary() {
    return g_library != nullptr ? g_library : &MidiDeviceLayer::Instance();
}

// The previous value may be null; passing it back restores whatever was in force before, the real
// layer included.
MidiLibrary* SetMidiLibrary(MidiLibrary* library) {
    MidiLibrary* previous = g_library;
    g_library = library;
    return previous;
}

// The maps and lists belong to the user-interface thread. Code on another thread must not touch
// them, but capture a handle or a generation by value and go through OnUiThread.
struct MidiDeviceLayer::Impl {
    // Declared first so that it goes last: queued calls from other threads
    // are addressed to it and die with it.
    QObject notifier;

    // Either inproc is set and port is left at its defaults, or inproc is null and port names a
    // system port. The shared pointer keeps a listed device alive until the list is rebuilt or
    // cleared.
    struct Entry {
        std::shared_ptr<InProcessDevice> inproc;
        sys::PortInfo port;
        std::string Name() const { return inproc ? inproc->Name() : port.name; }
    };

    // The state that the input and the output handle of one in-process device share: one poll
    // timer, and at most one open handle each way, with 0 for closed.
    struct Slot {
        std::unique_ptr<QTimer> timer;
        MidiHandle in = 0;
        MidiHandle out = 0;
    };

    // Where a device's notices go, as long as it exists.
    struct Notices {
        MidiNoticeTarget* target = nullptr;
        // Shared with the target so that it can still be read after the target is gone;
        // Reachable() tests it without touching the target itself.
        std::shared_ptr<const bool> alive;

        void Set(MidiNoticeTarget* t) {
            target = t;
            alive = t != nullptr ? t->Alive() : nullptr;
        }
        bool Reachable() const { return target != nullptr && *alive; }
        void Post(unsigned notice, MidiHandle handle) const {
            if (Reachable())
                target->PostNotice(notice, handle);
        }
    };

    struct InDev {
        MidiHandle handle = 0;
        Notices window;
        std::string name;
        bool started = false;
        // Set when MM_MIM_DATA is posted and cleared only when GetMidiIn finds the queue empty. A
        // window must therefore read until it gets null, or it hears of no further input.
        bool noticePending = false;
        bool lost = false;
        MidiInputParser parser;
        std::deque<MidiRecord> records;
        // The record GetMidiIn handed out last. The caller's pointer leads here, so it holds until
        // the next GetMidiIn on this handle or its close.
        MidiRecord current;
        std::shared_ptr<InProcessDevice> inproc;
        Slot* slot = nullptr;
        std::shared_ptr<sys::SystemInput> sys;
        std::shared_ptr<sys::SystemClient> client;
        // Which client of the system the device was opened on. ForSystem compares it, so a late
        // notice from a retired client does not touch devices opened on its successor.
        uint64_t clientGeneration = 0;
        std::vector<uint8_t> scratch;
    };

    struct OutDev {
        MidiHandle handle = 0;
        Notices window;
        std::string name;
        bool lost = false;
        std::shared_ptr<InProcessDevice> inproc;
        Slot* slot = nullptr;
        // For in-process devices only, and null when sys is set, since a system output does its
        // own queueing. Code that uses it has to rule out sys first.
        std::unique_ptr<ByteRing> queue;
        // A record was turned away with kNotReady, so one MIDI_OUTPUT_READY is owed. Flush, reset
        // and loss each pay it and clear the flag; without that the sender would wait for good.
        bool refused = false;
        std::shared_ptr<sys::SystemOutput> sys;
        std::shared_ptr<sys::SystemClient> client;
        uint64_t clientGeneration = 0;
    };

    std::vector<std::shared_ptr<InProcessDevice>> registered;
    std::shared_ptr<InProcessDevice> mapper;
    bool systemEnabled = true;
    // SetOutputSettings stores into this object instead of replacing it, so an output that holds
    // on to it sees new settings while it is open.
    std::shared_ptr<sys::OutputPacing> pacing = std::make_shared<sys::OutputPacing>();

    std::vector<Entry> inList, outList;
    bool inListed = false, outListed = false;

    // Keyed by plain pointer, which owns nothing; the inproc pointer of the open handle keeps the
    // device alive while its slot is in use. Devices keep Slot pointers, which a std::map leaves
    // valid when other slots come and go.
    std::map<InProcessDevice*, Slot> devSlots;
    std::unordered_map<MidiHandle, std::unique_ptr<InDev>> ins;
    std::unordered_map<MidiHandle, std::unique_ptr<OutDev>> outs;
    // Starts just past the range of failed opens, so one comparison tells a handle from an error.
    MidiHandle nextHandle = MIDI_HANDLE_INVALID_MAX + 1;

    std::vector<std::pair<int, LostListener>> lostListeners;
    // Serves the lost listeners and the ports listeners alike, so the two lists do not hand out
    // the same numbers side by side.
    int nextListener = 1;

    // The traffic tap: records wait here until the next turn of the event
    // loop hands them over. tapping is false with no listener, so the hot
    // paths pay one test of a flag.
    std::vector<MidiTrafficListener*> trafficListeners;
    bool tapping = false;
    bool tapFlushPosted = false;
    MidiTrafficQueue traffic;

    sys::Reaper reaper;
    // Our client of each system (ALSA, JACK), opened by the first count of
    // the devices and kept; a JACK client whose server went is retired and
    // a new one tried at the next count.
    struct System {
        std::shared_ptr<sys::SystemClient> client;
        // Counts the tries to open a client, failed ones included; while a client is present, this
        // is its number.
        uint64_t generation = 0;
        // The last try found no server: not tried again before the event
        // loop turns. libjack waits some 3 ms before it gives up, and one
        // start-up or device menu counts the devices more than once.
        bool missingThisTurn = false;
    };
    // In the order Index() gives: 0 is ALSA, 1 is JACK. GetMidiSystem relies on these positions.
    System systems[2];
    std::vector<std::pair<int, std::function<void()>>> portsListeners;
    bool portsNoticePosted = false;

    // Devices go first because closing them still uses their clients and may give the reaper work.
    // JoinAll comes last and waits for that work while the members it may call back into still
    // exist.
    ~Impl() {
        CloseAll();
        RetireClient(sys::Api::Jack);
        RetireClient(sys::Api::Alsa);
        reaper.JoinAll();
    }

    // Always queued, even from the user-interface thread itself, so f runs in a later turn and not
    // inside its caller; missingThisTurn and the flush flags depend on that. Whatever f needs must
    // be captured by value.
    template <class F> void OnUiThread(F f) {
        QMetaObject::invokeMethod(&notifier, std::move(f), Qt::QueuedConnection);
    }

    // Handles are unique over inputs and outputs together, because calls such as IsOpen and IsLost
    // take one without a direction. Counting upward instead of reusing the lowest free number
    // means that a queued call for a handle just closed finds nothing. After the largest value the
    // count starts again past the error range and skips handles still open.
    MidiHandle NewHandle() {
        for (;;) {
            MidiHandle h = nextHandle++;
            if (nextHandle == 0)
                nextHandle = MIDI_HANDLE_INVALID_MAX + 1;
            if (h > MIDI_HANDLE_INVALID_MAX && !ins.count(h) && !outs.count(h))
                return h;
        }
    }

    InDev* FindIn(MidiHandle h) {
        auto it = ins.find(h);
        return it == ins.end() ? nullptr : it->second.get();
    }
    OutDev* FindOut(MidiHandle h) {
        auto it = outs.find(h);
        return it == outs.end() ? nullptr : it->second.get();
    }

    // --- lists ---------------------------------------------------------------

    static int Index(sys::Api api) { return api == sys::Api::Jack ? 1 : 0; }
    System& SystemOf(sys::Api api) { return systems[Index(api)]; }

    // Empties the system's place at once, so that EnsureClient can open a successor. Devices
    // opened on the old client keep it alive through their own pointers.
    void RetireClient(sys::Api api) {
        System& system = SystemOf(api);
        if (!system.client)
            return;
        // Closing a client of a dead server may take a while: not here.
        std::shared_ptr<sys::SystemClient> c = std::move(system.client);
        reaper.Run([c]() mutable { c.reset(); });
    }

    // Leaves the system with a working client or with none; callers must test for null. A client
    // found down is replaced here even if its shutdown notice is still waiting in the event loop.
    void EnsureClient(sys::Api api) {
        System& system = SystemOf(api);
        if (system.client && system.client->Down())
            RetireClient(api);
        if (system.client || system.missingThisTurn)
            return;
        // Raised before Open, because the callbacks below carry the number and can run on the
        // client's threads as soon as the client exists.
        const uint64_t generation = ++system.generation;
        sys::ClientOptions options;
        options.clientName = "Kestrel";
        options.inPort = api == sys::Api::Jack ? "midi_in" : "midi in";
        options.outPort = api == sys::Api::Jack ? "midi_out" : "midi out";
        std::string error;
        system.client = sys::SystemClient::Open(
            api, options,
            [this, api, generation]() {
                OnUiThread([this, api, generation]() { OnGraph(api, generation); });
            },
            [this, api, generation](const std::string& reason) {
                OnUiThread([this, api, generation, reason]() { OnShutdown(api, generation, reason); });
            },
            &error);
        if (!system.client) {
            system.missingThisTurn = true;
            OnUiThread([this, api]() { SystemOf(api).missingThisTurn = false; });
        }
    }

    // In-process devices come first, so their numbers stay put while system ports come and go.
    // Those ports are numbered after them, ALSA before JACK.
    void Refresh(bool outputs) {
        std::vector<Entry>& list = outputs ? outList : inList;
        list.clear();
        for (const auto& device : registered)
            list.push_back(Entry{device, {}});
        if (systemEnabled) {
            // Input devices are the ports that send, output devices those that take.
            for (sys::Api api : {sys::Api::Alsa, sys::Api::Jack}) {
                EnsureClient(api);
                if (const auto& c = SystemOf(api).client)
                    for (const sys::PortInfo& p : c->Client().Ports(!outputs))
                        list.push_back(Entry{nullptr, p});
            }
        }
        (outputs ? outListed : inListed) = true;
        reaper.JoinFinished();
    }

    // Reuses the list of the last count, so that the numbers a menu was built from still mean the
    // same devices when one is described or opened. A port that appeared since then is missing
    // until the next count.
    const std::vector<Entry>& List(bool outputs) {
        if (!(outputs ? outListed : inListed))
            Refresh(outputs);
        return outputs ? outList : inList;
    }

    // --- in-process devices ----------------------------------------------------

    Slot& SlotFor(const std::shared_ptr<InProcessDevice>& device) {
        // Creates an empty slot on first use. The timer gets the plain pointer, which OnSlotTimer
        // looks up in devSlots before it calls the device.
        Slot& s = devSlots[device.get()];
        if (!s.timer) {
            s.timer = std::make_unique<QTimer>();
            s.timer->setSingleShot(true);
            s.timer->setTimerType(Qt::PreciseTimer);
            InProcessDevice* raw = device.get();
            QObject::connect(s.timer.get(), &QTimer::timeout, &notifier,
                             [this, raw]() { OnSlotTimer(raw); });
        }
        return s;
    }

    // The caller has to set its side of the slot to 0 first. Erasing destroys the timer as well,
    // so a closed device is no longer polled.
    void DropSlotIfUnused(InProcessDevice* device) {
        auto it = devSlots.find(device);
        if (it != devSlots.end() && it->second.in == 0 && it->second.out == 0)
            devSlots.erase(it);
    }

    // Takes what Poll returned: milliseconds, or a negative number for nothing pending. A negative
    // number with an empty queue asks for no new timer but leaves a running one alone.
    void Schedule(Slot& s, int ms) {
        if (ms < 0) {
            OutDev* o = s.out ? FindOut(s.out) : nullptr;
            if (o == nullptr || o->queue->Empty())
                return;
            ms = 1; // bytes wait: offer them again soon
        }
        // Only ever brings the timer forward. With 20 ms left, a request for 5 restarts it at 5,
        // while a request for 50 leaves the 20 standing, as an earlier wish must not be put off.
        if (!s.timer->isActive() || s.timer->remainingTime() > ms)
            s.timer->start(ms);
    }

    // Offers the queue piece by piece until it is empty or the device takes less than offered. The
    // min guards the queue against a device that reports more bytes than it was given.
    void Flush(OutDev& o) {
        ByteRing& q = *o.queue;
        while (!q.Empty()) {
            size_t n = 0;
            const uint8_t* p = q.Front(&n);
            const size_t took = std::min(o.inproc->Write(p, n), n);
            q.Pop(took);
            if (took < n)
                break;
        }
        // Waits until the queue is less than half full, so the sender can put a good run of
        // records before the next refusal. With a capacity of 1000 bytes the notice goes out at
        // 499 queued, not at 500.
        if (o.refused && q.Size() < q.Capacity() / 2) {
            o.refused = false;
            o.window.Post(MIDI_OUTPUT_READY, o.handle);
        }
    }

    // The first Poll lets the device's time pass, which may make room for the bytes Flush then
    // offers. The second one asks for the delay that holds after those writes. Either may send
    // input through the sink.
    void OnSlotTimer(InProcessDevice* device) {
        auto it = devSlots.find(device);
        if (it == devSlots.end())
            return;
        Slot& s = it->second;
        device->Poll();
        if (OutDev* o = s.out ? FindOut(s.out) : nullptr)
            Flush(*o);
        Schedule(s, device->Poll());
    }

    // The sink's end. Bytes that come before StartMidiIn, after StopMidiIn or after a loss are
    // dropped, not kept for later.
    void InProcessInput(MidiHandle h, const uint8_t* bytes, size_t count) {
        InDev* d = FindIn(h);
        if (d == nullptr || !d->started || d->lost || bytes == nullptr)
            return;
        Deliver(*d, bytes, count);
    }

    void Deliver(InDev& d, const uint8_t* bytes, size_t count) {
        if (tapping)
            Tap(MidiDirection::In, d.handle, d.name, bytes, count);
        // The parser keeps its place between calls, so a message may arrive split anywhere. It is
        // fed even when the window is gone, and the finished records are thrown away below.
        d.parser.Feed(bytes, count, d.records);
        if (!d.window.Reachable()) {
            d.records.clear(); // nobody to tell
            return;
        }
        // One notice covers everything until the window has read to the end. Three deliveries
        // before it reads post one notice; once GetMidiIn has returned null, the next delivery
        // with a record posts another.
        if (!d.records.empty() && !d.noticePending) {
            d.noticePending = true;
            d.window.Post(MM_MIM_DATA, d.handle);
        }
    }

    // --- the traffic tap -------------------------------------------------------

    // Inline, the data bytes of a message under way; the rest out of line.
    void Tap(MidiDirection direction, MidiHandle h, const std::string& name, const uint8_t* bytes,
             size_t count) {
        // The tap sees raw bytes, before parsing on the way in. When Append declines them, the
        // slower path adds them with the device's name and sees that a flush is queued.
        if (!traffic.Append(direction, h, bytes, count))
            TapRecords(direction, h, name, bytes, count);
    }

    [[gnu::noinline]] void TapRecords(MidiDirection direction, MidiHandle h,
                                      const std::string& name, const uint8_t* bytes,
                                      size_t count) {
        traffic.Add(direction, h, name, bytes, count);
        if (!tapFlushPosted) {
            tapFlushPosted = true;
            OnUiThread([this]() { FlushTraffic(); });
        }
    }

    void FlushTraffic() {
        // Cleared before the listeners run, so that traffic they cause themselves queues another
        // flush.
        tapFlushPosted = false;
        if (traffic.Empty())
            return;
        std::vector<MidiTrafficRecord> batch = traffic.Take();
        // A copy: a listener may add or remove listeners.
        const auto listeners = trafficListeners;
        // The pointers are not owned, and a listener removed by an earlier one may already be
        // destroyed; each is looked up again before its call.
        for (MidiTrafficListener* l : listeners)
            if (std::find(trafficListeners.begin(), trafficListeners.end(), l) !=
                trafficListeners.end())
                l->OnMidiTraffic(batch);
        // The batch is given back once the last listener has returned, so a listener that wants
        // records later must copy them.
        traffic.Recycle(std::move(batch));
    }

    // --- system ports ----------------------------------------------------------

    void OnSystemInput(MidiHandle h) {
        InDev* d = FindIn(h);
        if (d == nullptr || !d->sys)
            return;
        // Taken even when the input is stopped, so that bytes from that time are discarded here
        // and do not turn up after the next start.
        d->sys->Take(d->scratch);
        // Bytes that came before a loss are good; none come after it.
        if (!d->started)
            return;
        Deliver(*d, d->scratch.data(), d->scratch.size());
    }

    void OnSystemReady(MidiHandle h) {
        if (OutDev* o = FindOut(h))
            o->window.Post(MIDI_OUTPUT_READY, h);
    }

    static void Report(const char* direction, const std::string& name, const std::string& reason) {
        std::fprintf(stderr, "Kestrel: MIDI %s device \"%s\" lost (%s); it is no longer used.\n",
                     direction, name.c_str(), reason.c_str());
        std::fflush(stderr);
    }

    // Listeners are recognised by id, as function objects cannot be compared. The name must not be
    // a reference into the device, because a listener may close the handle; LoseOut and LoseIn
    // pass a copy for that reason.
    void TellLost(MidiHandle h, bool output, const std::string& name) {
        // A copy: a listener may add or remove listeners.
        const auto listeners = lostListeners;
        for (const auto& [id, listener] : listeners) {
            const bool stillThere = std::any_of(lostListeners.begin(), lostListeners.end(),
                                                [id = id](const auto& l) { return l.first == id; });
            if (stillThere && listener)
                listener(h, output, name);
        }
    }

    // Marks the device lost once; a second report for the same handle does nothing. The handle
    // stays open until its owner closes it, and PutMidiOut meanwhile accepts records and drops
    // them.
    void LoseOut(MidiHandle h, const std::string& reason) {
        OutDev* o = FindOut(h);
        if (o == nullptr || o->lost)
            return;
        o->lost = true;
        Report("output", o->name, reason);
        if (o->sys) {
            o->sys->MarkLost();
        } else {
            o->queue->Clear();
            // A sender that waits for room carries on; its bytes are dropped.
            if (o->refused) {
                o->refused = false;
                o->window.Post(MIDI_OUTPUT_READY, h);
            }
        }
        // After TellLost, o may point to a device that a listener has closed, so it is not used
        // again.
        const std::string name = o->name;
        TellLost(h, true, name);
    }

    // Records parsed before the loss stay in the queue, and GetMidiIn still hands them out.
    void LoseIn(MidiHandle h, const std::string& reason) {
        InDev* d = FindIn(h);
        if (d == nullptr || d->lost)
            return;
        d->lost = true;
        Report("input", d->name, reason);
        if (d->sys)
            d->sys->Close();
        const std::string name = d->name;
        TellLost(h, false, name);
    }

    template <class F> void ForSystem(sys::Api api, uint64_t generation, F f) {
        // The handles are collected first because f can reach listeners that open or close
        // devices, which would upset a walk over the maps.
        std::vector<std::pair<MidiHandle, bool>> hit;
        for (auto& [h, d] : ins)
            if (d->sys && d->sys->Port().api == api && d->clientGeneration == generation)
                hit.emplace_back(h, false);
        for (auto& [h, o] : outs)
            if (o->sys && o->sys->Port().api == api && o->clientGeneration == generation)
                hit.emplace_back(h, true);
        for (auto& [h, isOut] : hit)
            f(h, isOut);
    }

    // Can arrive after a successor was opened. If client 3 went down and 4 is current, the devices
    // opened on 3 are lost, but client 4 is left alone by the generation test.
    void OnShutdown(sys::Api api, uint64_t generation, const std::string& reason) {
        ForSystem(api, generation, [this, &reason](MidiHandle h, bool isOut) {
            if (isOut)
                LoseOut(h, reason);
            else
                LoseIn(h, reason);
        });
        if (generation == SystemOf(api).generation)
            RetireClient(api);
        NoticePortsChanged();
    }

    // A notice from any client but the current one is ignored as a whole, since its view of the
    // ports no longer counts.
    void OnGraph(sys::Api api, uint64_t generation) {
        System& system = SystemOf(api);
        if (!system.client || generation != system.generation)
            return;
        ForSystem(api, generation, [this, &system](MidiHandle h, bool isOut) {
            const sys::PortInfo& peer = isOut ? FindOut(h)->sys->Port() : FindIn(h)->sys->Port();
            // Only a vanished port loses the device. A connection that somebody undid leaves the
            // device open, and just the ports listeners hear of it.
            if (system.client->Client().Exists(peer))
                return;
            if (isOut)
                LoseOut(h, "its port is gone");
            else
                LoseIn(h, "its port is gone");
        });
        NoticePortsChanged();
    }

    // Ports or connections changed: the listeners hear it once per turn of
    // the event loop, however many changes came together.
    void NoticePortsChanged() {
        if (portsListeners.empty() || portsNoticePosted)
            return;
        portsNoticePosted = true;
        OnUiThread([this]() {
            portsNoticePosted = false;
            const auto listeners = portsListeners;
            for (const auto& [id, l] : listeners) {
                const bool stillThere =
                    std::any_of(portsListeners.begin(), portsListeners.end(),
                                [id = id](const auto& e) { return e.first == id; });
                if (stillThere && l)
                    l();
            }
        });
    }

    // Our port of the system connected with this peer alone: what we made
    // before, or anyone else, goes.
    bool ConnectOnly(sys::SystemClient& client, bool input, const sys::PortInfo& peer,
                     std::string* error) {
        for (const sys::PortInfo& p : client.Client().Connections(input))
            if (p.address != peer.address)
                client.Client().Disconnect(input, p);
        return client.Client().Connect(input, peer, error);
    }

    // The position in a list of the system port our port is connected with
    // (the first one), or -1.
    int Connected(bool outputs) {
        const std::vector<Entry>& list = List(outputs);
        for (const System& system : systems) {
            if (!system.client || system.client->Down())
                continue;
            // The systems are asked in array order, so when our ports are connected on both, the
            // ALSA peer is the one reported. A peer that is not in the list is passed over.
            for (const sys::PortInfo& p : system.client->Client().Connections(!outputs)) {
                for (size_t i = 0; i < list.size(); ++i)
                    if (!list[i].inproc && list[i].port.api == p.api &&
                        list[i].port.address == p.address)
                        return static_cast<int>(i);
            }
        }
        return -1;
    }

    // --- open and close --------------------------------------------------------

    MidiHandle OpenIn(MidiNoticeTarget* window, uint32_t device) {
        const std::vector<Entry>& list = List(false);
        if (device >= list.size())
            return kBadDevice;
        // A copy, so that rebuilding the list while the device is being opened cannot pull the
        // entry away.
        const Entry entry = list[device];
        auto d = std::make_unique<InDev>();
        d->window.Set(window);
        d->name = entry.Name();
        if (entry.inproc) {
            if (std::find(registered.begin(), registered.end(), entry.inproc) == registered.end())
                return kBadDevice;
            Slot& s = SlotFor(entry.inproc);
            // An in-process device has one sink, so it can be open for input only once; its output
            // side is counted separately.
            if (s.in != 0)
                return kAllocated;
            const MidiHandle h = NewHandle();
            d->handle = h;
            d->inproc = entry.inproc;
            d->slot = &s;
            s.in = h;
            ins.emplace(h, std::move(d));
            // The handle is in the map before the sink is set, as the sink finds its device by
            // handle. It captures h, because d has been moved from by now.
            entry.inproc->SetSink(
                [this, h](const uint8_t* bytes, size_t count) { InProcessInput(h, bytes, count); });
            Schedule(s, entry.inproc->Poll());
            return h;
        }
        EnsureClient(entry.port.api);
        System& system = SystemOf(entry.port.api);
        if (!system.client)
            return kError; // the system is gone
        std::string error;
        if (!system.client->Client().Exists(entry.port)) {
            error = "the port is gone";
        } else {
            ConnectOnly(*system.client, true, entry.port, &error);
        }
        // Success is judged by the text staying empty, so a step that fails above has to fill it
        // in.
        if (!error.empty()) {
            std::fprintf(stderr, "Kestrel: cannot open MIDI input \"%s\": %s\n", d->name.c_str(),
                         error.c_str());
            return kError;
        }
        const MidiHandle h = NewHandle();
        // The callback only queues a call with the handle. Such calls wait for the event loop, so
        // none of them runs before the device has entered the map below.
        d->sys = std::make_shared<sys::SystemInput>(
            entry.port, [this, h]() { OnUiThread([this, h]() { OnSystemInput(h); }); });
        d->client = system.client;
        d->clientGeneration = system.generation;
        system.client->AddInput(d->sys);
        d->handle = h;
        ins.emplace(h, std::move(d));
        return h;
    }

    MidiHandle OpenOut(MidiNoticeTarget* window, uint32_t device) {
        // The mapper is in no list and needs no registration; it is opened by its special number
        // and then treated like any other in-process device, with a slot and a queue.
        Entry entry;
        if (device == MIDI_MAPPER) {
            if (!mapper)
                return kBadDevice;
            entry.inproc = mapper;
        } else {
            const std::vector<Entry>& list = List(true);
            if (device >= list.size())
                return kBadDevice;
            entry = list[device];
            if (entry.inproc &&
                std::find(registered.begin(), registered.end(), entry.inproc) == registered.end())
                return kBadDevice;
        }
        auto o = std::make_unique<OutDev>();
        o->window.Set(window);
        o->name = entry.Name();
        if (entry.inproc) {
            Slot& s = SlotFor(entry.inproc);
            if (s.out != 0)
                return kAllocated;
            const MidiHandle h = NewHandle();
            o->handle = h;
            o->inproc = entry.inproc;
            o->slot = &s;
            o->queue = std::make_unique<ByteRing>(kOutputQueueBytes);
            s.out = h;
            outs.emplace(h, std::move(o));
            Schedule(s, entry.inproc->Poll());
            return h;
        }
        EnsureClient(entry.port.api);
        System& system = SystemOf(entry.port.api);
        if (!system.client)
            return kError;
        std::string error;
        if (!system.client->Client().Exists(entry.port))
            error = "the port is gone";
        else
            ConnectOnly(*system.client, false, entry.port, &error);
        if (!error.empty()) {
            std::fprintf(stderr, "Kestrel: cannot open MIDI output \"%s\": %s\n", o->name.c_str(),
                         error.c_str());
            return kError;
        }
        const MidiHandle h = NewHandle();
        o->sys = sys::SystemOutput::Open(
            entry.port, system.client, pacing,
            [this, h]() { OnUiThread([this, h]() { OnSystemReady(h); }); },
            [this, h](const std::string& reason) {
                OnUiThread([this, h, reason]() { LoseOut(h, reason); });
            });
        o->client = system.client;
        o->clientGeneration = system.generation;
        o->handle = h;
        outs.emplace(h, std::move(o));
        return h;
    }

    int CloseIn(MidiHandle h) {
        auto it = ins.find(h);
        if (it == ins.end())
            return kInvalidHandle;
        // Out of the map before anything is called, so that whatever runs during the close no
        // longer finds the handle; the object itself lives until the end of the function.
        std::unique_ptr<InDev> d = std::move(it->second);
        ins.erase(it);
        if (d->inproc) {
            // The old sink captures this layer and the handle, so the device has to let go of it
            // before the slot is given up.
            d->inproc->SetSink({});
            d->slot->in = 0;
            DropSlotIfUnused(d->inproc.get());
        }
        if (d->sys) {
            d->sys->Close();
            if (d->client) {
                d->client->RemoveInput(d->sys.get());
                // Our connection goes with the device; one the user made
                // for another port stays.
                if (!d->client->Down() && !d->lost)
                    d->client->Client().Disconnect(true, d->sys->Port());
            }
        }
        reaper.JoinFinished();
        return 0;
    }

    int CloseOut(MidiHandle h) {
        auto it = outs.find(h);
        if (it == outs.end())
            return kInvalidHandle;
        std::unique_ptr<OutDev> o = std::move(it->second);
        outs.erase(it);
        if (o->inproc) {
            // Bytes still queued for an in-process device go with the OutDev; they are not written
            // out first.
            o->slot->out = 0;
            DropSlotIfUnused(o->inproc.get());
        }
        if (o->sys) {
            o->sys->Close(reaper);
            if (o->client && !o->client->Down() && !o->lost && !o->sys->Lost())
                o->client->Client().Disconnect(false, o->sys->Port());
        }
        reaper.JoinFinished();
        return 0;
    }

    void CloseAll() {
        // The handles are copied out because each close erases its entry from the map being
        // walked.
        std::vector<MidiHandle> in, out;
        for (auto& e : ins)
            in.push_back(e.first);
        for (auto& e : outs)
            out.push_back(e.first);
        for (MidiHandle h : in)
            CloseIn(h);
        for (MidiHandle h : out)
            CloseOut(h);
    }
};

// Built on the first call and destroyed with the other statics at exit, when ~Impl closes what is
// still open.
MidiDeviceLayer& MidiDeviceLayer::Instance() {
    static MidiDeviceLayer layer;
    return layer;
}

MidiDeviceLayer::MidiDeviceLayer() : d(std::make_unique<Impl>()) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
MidiDeviceLayer::~MidiDeviceLayer() = default;

// Every count rebuilds the list and may renumber the system ports, so a number kept from before it
// may name another device. The same goes for the outputs.
uint32_t MidiDeviceLayer::GetNumInDevices() {
    d->Refresh(false);
    return static_cast<uint32_t>(d->inList.size());
}

uint32_t MidiDeviceLayer::GetNumOutDevices() {
    d->Refresh(true);
    return static_cast<uint32_t>(d->outList.size());
}

// Returns 1 with the name, or 0 with an empty description when the number is past the end of the
// list.
int MidiDeviceLayer::GetMidiInDescription(uint32_t device, char* description) {
    const auto& list = d->List(false);
    if (device >= list.size()) {
        CopyDescription("", description);
        return 0;
    }
    CopyDescription(list[device].Name(), description);
    return 1;
}

int MidiDeviceLayer::GetMidiOutDescription(uint32_t device, char* description) {
    if (device == MIDI_MAPPER) {
        // There is no mapper on this platform; tests may install one.
        CopyDescription(d->mapper ? d->mapper->Name() : std::string(), description);
        return d->mapper ? 1 : 0;
    }
    const auto& list = d->List(true);
    if (device >= list.size()) {
        CopyDescription("", description);
        return 0;
    }
    CopyDescription(list[device].Name(), description);
    return 1;
}

// The last two arguments are accepted and ignored. The result is a handle or one of the small
// error codes, and input stays off until StartMidiIn.
MidiHandle MidiDeviceLayer::OpenMidiIn(MidiNoticeTarget* window, uint32_t device, uint32_t,
                                       uint32_t) {
    return d->OpenIn(window, device);
}

MidiHandle MidiDeviceLayer::OpenMidiOut(MidiNoticeTarget* window, uint32_t device, uint32_t,
                                        uint32_t) {
    return d->OpenOut(window, device);
}

int MidiDeviceLayer::CloseMidiIn(MidiHandle handle) {
    return d->CloseIn(handle);
}

int MidiDeviceLayer::CloseMidiOut(MidiHandle handle) {
    return d->CloseOut(handle);
}

int MidiDeviceLayer::StartMidiIn(MidiHandle handle) {
    Impl::InDev* in = d->FindIn(handle);
    if (in == nullptr)
        return kInvalidHandle;
    in->started = true;
    if (in->sys)
        in->sys->SetStarted(true);
    return 0;
}

int MidiDeviceLayer::StopMidiIn(MidiHandle handle) {
    Impl::InDev* in = d->FindIn(handle);
    if (in == nullptr)
        return kInvalidHandle;
    // New bytes are dropped from here on, while records already parsed can still be read.
    in->started = false;
    if (in->sys)
        in->sys->SetStarted(false);
    return 0;
}

int MidiDeviceLayer::ResetMidiOut(MidiHandle handle) {
    Impl::OutDev* o = d->FindOut(handle);
    if (o == nullptr)
        return kInvalidHandle;
    if (o->sys) {
        o->sys->Reset();
        return 0;
    }
    // Throws away what the in-process device has not taken yet. That frees the whole queue, so a
    // sender that was refused gets its notice here.
    o->queue->Clear();
    if (o->refused) {
        o->refused = false;
        o->window.Post(MIDI_OUTPUT_READY, handle);
    }
    return 0;
}

// Returns kNotReady only when the record was refused whole; the caller keeps it and puts it again
// after MIDI_OUTPUT_READY. A 0 means taken or deliberately dropped, so it is no proof that the
// bytes went out.
uint32_t MidiDeviceLayer::PutMidiOut(MidiHandle handle, const MidiRecord* record) {
    Impl::OutDev* o = d->FindOut(handle);
    if (o == nullptr || record == nullptr)
        return 0; // nothing to put it on: dropped, as on a closed port
    uint8_t bytes[3];
    const size_t n = RecordToBytes(*record, bytes);
    if (n == 0)
        return 0;
    if (o->sys) {
        // Tapped only after it was accepted, since a refused record is put again and would
        // otherwise show up twice.
        if (!o->sys->Put(bytes, n))
            return kNotReady;
        if (d->tapping && !o->sys->Lost())
            d->Tap(MidiDirection::Out, handle, o->name, bytes, n);
        return 0;
    }
    if (o->lost)
        return 0; // nothing more goes to a lost device

    ByteRing& q = *o->queue;
    // Refuses the whole record and does not split it: with 2 bytes free, a 3-byte note waits. An
    // empty queue skips the test because the bytes are offered to the device directly.
    if (!q.Empty() && q.Free() < n) {
        o->refused = true;
        return kNotReady;
    }
    // Tapped before the device sees it: its answer may come within Write.
    if (d->tapping)
        d->Tap(MidiDirection::Out, handle, o->name, bytes, n);
    // Only an empty queue may be bypassed, or new bytes would overtake the waiting ones. If the
    // device takes 1 byte of 3, the other 2 are queued and the timer offers them again.
    if (q.Empty()) {
        const size_t took = std::min(o->inproc->Write(bytes, n), n);
        if (took < n)
            q.Push(bytes + took, n - took);
    } else {
        q.Push(bytes, n);
    }
    // Even when the device says it has nothing pending, Schedule sets a 1 ms timer if bytes are
    // left in the queue.
    d->Schedule(*o->slot, o->inproc->Poll());
    return 0;
}

// Null means the queue is empty, and reaching it re-arms the notice for the next input. An unknown
// handle gives null as well.
const MidiRecord* MidiDeviceLayer::GetMidiIn(MidiHandle handle) {
    Impl::InDev* in = d->FindIn(handle);
    if (in == nullptr)
        return nullptr;
    if (in->records.empty()) {
        in->noticePending = false;
        return nullptr;
    }
    in->current = in->records.front();
    in->records.pop_front();
    return &in->current;
}

int MidiDeviceLayer::SetMidiInFilters(MidiHandle, uint32_t) {
    // Filtering is the receiver's own business; the layer delivers everything
    // but clock and active sensing from system ports.
    return 0;
}

std::string MidiDeviceLayer::GetMidiInName(uint32_t device) {
    const auto& list = d->List(false);
    return device < list.size() ? list[device].Name() : std::string();
}

std::string MidiDeviceLayer::GetMidiOutName(uint32_t device) {
    if (device == MIDI_MAPPER)
        return d->mapper ? d->mapper->Name() : std::string();
    const auto& list = d->List(true);
    return device < list.size() ? list[device].Name() : std::string();
}

std::string MidiDeviceLayer::GetMidiSystem() {
    if (!d->systemEnabled)
        return std::string();
    // The clients as the last count left them: asking a JACK server that is
    // not there again costs milliseconds, and the menus have just counted.
    d->List(false);
    const bool alsa = d->systems[0].client != nullptr;
    const bool jack = d->systems[1].client != nullptr && !d->systems[1].client->Down();
    if (alsa && jack)
        return "JACK and ALSA";
    if (jack)
        return "JACK";
    if (alsa)
        return "ALSA";
    // System ports are on but no client could be had; the empty string above is for ports that are
    // switched off.
    return kNoMidiSystem;
}

// Switching the system ports off does not close the clients, so the flag has to be tested here
// too. A result of -1 also means that no listed port is connected.
int MidiDeviceLayer::GetConnectedInDevice() {
    return d->systemEnabled ? d->Connected(false) : -1;
}

int MidiDeviceLayer::GetConnectedOutDevice() {
    return d->systemEnabled ? d->Connected(true) : -1;
}

int MidiDeviceLayer::AddPortsListener(std::function<void()> listener) {
    const int id = d->nextListener++;
    if (d->nextListener <= 0)
        d->nextListener = 1;
    d->portsListeners.emplace_back(id, std::move(listener));
    return id;
}

void MidiDeviceLayer::RemovePortsListener(int id) {
    auto& l = d->portsListeners;
    l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& e) { return e.first == id; }),
            l.end());
}

void MidiDeviceLayer::RegisterInProcessDevice(std::shared_ptr<InProcessDevice> device) {
    if (!device)
        return;
    if (std::find(d->registered.begin(), d->registered.end(), device) == d->registered.end())
        d->registered.push_back(std::move(device));
    // The new device goes ahead of the system ports and shifts their numbers, so both lists are
    // rebuilt at the next use. Registering a device twice keeps its first position.
    d->inListed = d->outListed = false;
}

// Closes the device's handles before letting go of it, so that its sink is cleared and its slot
// and timer are gone. The pointer is only compared, and the mapper is dropped too if it is this
// device.
void MidiDeviceLayer::UnregisterInProcessDevice(const InProcessDevice* device) {
    std::vector<MidiHandle> in, out;
    for (auto& e : d->ins)
        if (e.second->inproc.get() == device)
            in.push_back(e.first);
    for (auto& e : d->outs)
        if (e.second->inproc.get() == device)
            out.push_back(e.first);
    for (MidiHandle h : in)
        d->CloseIn(h);
    for (MidiHandle h : out)
        d->CloseOut(h);
    d->registered.erase(std::remove_if(d->registered.begin(), d->registered.end(),
                                       [device](const auto& p) { return p.get() == device; }),
                        d->registered.end());
    if (d->mapper.get() == device)
        d->mapper.reset();
    // Emptied as well as marked stale, because the entries hold shared pointers that would keep
    // the device alive until the next count.
    d->inList.clear();
    d->outList.clear();
    d->inListed = d->outListed = false;
}

// Does not call the device itself: a 0 ms timer polls it from the event loop, so a device may ask
// for this from inside its own Write. Without an open handle there is no slot and nothing happens.
void MidiDeviceLayer::WakeInProcessDevice(const InProcessDevice* device) {
    auto it = d->devSlots.find(const_cast<InProcessDevice*>(device));
    if (it != d->devSlots.end())
        d->Schedule(it->second, 0);
}

void MidiDeviceLayer::SetMapper(std::shared_ptr<InProcessDevice> mapper) {
    // Handles on the old mapper are closed before it is replaced; setting the same one again
    // leaves them open.
    if (d->mapper && d->mapper != mapper) {
        std::vector<MidiHandle> out;
        for (auto& e : d->outs)
            if (e.second->inproc == d->mapper)
                out.push_back(e.first);
        for (MidiHandle h : out)
            d->CloseOut(h);
    }
    d->mapper = std::move(mapper);
}

void MidiDeviceLayer::SetSystemPortsEnabled(bool enabled) {
    // Changes only what the lists show from now on. System devices already open stay open.
    d->systemEnabled = enabled;
    d->inListed = d->outListed = false;
}

bool MidiDeviceLayer::GetSystemPortsEnabled() const {
    return d->systemEnabled;
}

void MidiDeviceLayer::SetOutputSettings(const OutputSettings& settings) {
    // The two values are stored one after the other, so a reader on another thread may briefly see
    // the new rate with the old pause.
    d->pacing->maxBytesPerSecond.store(settings.maxBytesPerSecond);
    d->pacing->pauseAfterMessageMs.store(settings.pauseAfterMessageMs);
}

OutputSettings MidiDeviceLayer::GetOutputSettings() const {
    OutputSettings s;
    s.maxBytesPerSecond = d->pacing->maxBytesPerSecond.load();
    s.pauseAfterMessageMs = d->pacing->pauseAfterMessageMs.load();
    return s;
}

bool MidiDeviceLayer::IsOpen(MidiHandle handle) const {
    return d->ins.count(handle) != 0 || d->outs.count(handle) != 0;
}

bool MidiDeviceLayer::IsLost(MidiHandle handle) const {
    if (Impl::InDev* in = d->FindIn(handle))
        return in->lost;
    // A system output can know of its loss before the queued LoseOut has run on this thread, so
    // both flags are asked.
    if (Impl::OutDev* o = d->FindOut(handle))
        return o->lost || (o->sys && o->sys->Lost());
    return false;
}

std::string MidiDeviceLayer::GetDeviceName(MidiHandle handle) const {
    if (Impl::InDev* in = d->FindIn(handle))
        return in->name;
    if (Impl::OutDev* o = d->FindOut(handle))
        return o->name;
    return std::string();
}

int MidiDeviceLayer::AddLostListener(LostListener listener) {
    const int id = d->nextListener++;
    if (d->nextListener <= 0)
        d->nextListener = 1;
    d->lostListeners.emplace_back(id, std::move(listener));
    return id;
}

void MidiDeviceLayer::RemoveLostListener(int id) {
    auto& l = d->lostListeners;
    l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& e) { return e.first == id; }),
            l.end());
}

void MidiDeviceLayer::AddTrafficListener(MidiTrafficListener* listener) {
    auto& l = d->trafficListeners;
    if (listener != nullptr && std::find(l.begin(), l.end(), listener) == l.end())
        l.push_back(listener);
    // Has to follow the list at each change, since PutMidiOut and Deliver test this flag and not
    // the list. A null or repeated listener adds nothing.
    d->tapping = !l.empty();
}

void MidiDeviceLayer::RemoveTrafficListener(MidiTrafficListener* listener) {
    auto& l = d->trafficListeners;
    l.erase(std::remove(l.begin(), l.end(), listener), l.end());
    d->tapping = !l.empty();
    if (!d->tapping)
        d->traffic.Clear(); // nobody left to hand it to
}

// Takes the same path as a real loss, listeners and report included, but only for in-process
// devices; a handle on a system port is left alone.
void MidiDeviceLayer::SimulateLoss(MidiHandle handle) {
    if (Impl::OutDev* o = d->FindOut(handle); o != nullptr && o->inproc)
        d->LoseOut(handle, "simulated");
    else if (Impl::InDev* in = d->FindIn(handle); in != nullptr && in->inproc)
        d->LoseIn(handle, "simulated");
}

// Gives 0 for an in-process output, for an input and for an unknown handle.
uint32_t MidiDeviceLayer::GetPortRate(MidiHandle handle) const {
    Impl::OutDev* o = d->FindOut(handle);
    return (o != nullptr && o->sys) ? o->sys->PortRate() : 0;
}

// Counts the bytes accepted by PutMidiOut that still wait to go out; 0 also stands for an unknown
// handle.
size_t MidiDeviceLayer::GetQueuedBytes(MidiHandle handle) const {
    Impl::OutDev* o = d->FindOut(handle);
    if (o == nullptr)
        return 0;
    return o->sys ? o->sys->Queued() : o->queue->Size();
}

void MidiDeviceLayer::CloseAll() {
    d->CloseAll();
}

// Blocks until the background closing is done. The ALSA client is kept, while the JACK client is
// retired only if no open handle, lost ones included, still belongs to a JACK port.
void MidiDeviceLayer::FinishClosing() {
    bool jackInUse = false;
    for (auto& e : d->ins)
        jackInUse |= e.second->sys && e.second->sys->Port().api == sys::Api::Jack;
    for (auto& e : d->outs)
        jackInUse |= e.second->sys && e.second->sys->Port().api == sys::Api::Jack;
    if (!jackInUse)
        d->RetireClient(sys::Api::Jack); // opened again by the next count of the devices
    d->reaper.JoinAll();
}

} // namespace kestrel
