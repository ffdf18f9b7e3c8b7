// The device layer with in-process devices: lists, the output queue with
// its refusal and output-ready contract, input records and their notices.
#include "midi/MidiDeviceLayer.h"
#include "midi/MidiTraffic.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"

#include "MidiTestSupport.h"
#include "support/LayerHelpers.h"
#include "support/ScriptedDevice.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

// An input port that copies each record the layer hands it, so a test can look at the records
// after the callback's pointer is gone. Tests that call GetMidiIn on a handle don't need it; this
// one shows what comes through the whole path of notice, port and callback.
class Collector : public CMidiInPort {
public:
    bool OnMidiRecord(const MidiRecord* r) override {
        records.push_back(*r);
        return true;
    }
    std::vector<MidiRecord> records;
};

// The order of registration decides the index: a is 0 and b is 1, for input and output alike,
// since one in-process device appears in both lists.
TEST(DeviceLayerLists, InProcessDevicesComeFirstInRegistrationOrderWithCutNames) {
    auto a = std::make_shared<ScriptedDevice>("Kestrel Virtual Mirage");
    auto b = std::make_shared<ScriptedDevice>("A device with a rather long name that goes on");
    LayerWith layer({a, b});
    ASSERT_EQ(layer->GetNumInDevices(), 2u);
    ASSERT_EQ(layer->GetNumOutDevices(), 2u);
    char d[MIDI_DESCRIPTION_SIZE];
    EXPECT_EQ(layer->GetMidiInDescription(0, d), 1);
    EXPECT_STREQ(d, "Kestrel Virtual Mirage");
    EXPECT_EQ(layer->GetMidiOutDescription(1, d), 1);
    // The 45-character name is cut to its first 31, "A device with a rather long nam", and is
    // still terminated, as the conversion to std::string relies on that.
    EXPECT_EQ(std::string(d),
              std::string("A device with a rather long name that goes on").substr(0, 31));
    // Index 2 is one past the end. The buffer still holds the second device's name at this point,
    // so the empty string shows that a failed call clears it and no stale name can be displayed.
    EXPECT_EQ(layer->GetMidiInDescription(2, d), 0);
    EXPECT_STREQ(d, "");
    EXPECT_EQ(layer->GetMidiOutDescription(MIDI_MAPPER, d), 0) << "no mapper on this platform";

    RecordingWindow w;
    // A failed open is reported in the return value itself: anything up to MIDI_HANDLE_INVALID_MAX
    // is no handle. Callers must therefore compare with that limit; a test for nonzero would not
    // do.
    EXPECT_LE(layer->OpenMidiOut(&w, 2, 0, MIDI_OPEN_FLAGS), MIDI_HANDLE_INVALID_MAX);
    EXPECT_LE(layer->OpenMidiOut(&w, MIDI_MAPPER, 0, MIDI_OPEN_FLAGS), MIDI_HANDLE_INVALID_MAX);
    const MidiHandle h = layer->OpenMidiOut(&w, 0, 0, MIDI_OPEN_FLAGS);
    EXPECT_GT(h, MIDI_HANDLE_INVALID_MAX);
    EXPECT_LE(layer->OpenMidiOut(&w, 0, 0, MIDI_OPEN_FLAGS), MIDI_HANDLE_INVALID_MAX)
        << "a device is open once";
    const MidiHandle in = layer->OpenMidiIn(&w, 0, 0, MIDI_OPEN_FLAGS);
    EXPECT_GT(in, MIDI_HANDLE_INVALID_MAX) << "the same device for input as well";
    EXPECT_NE(in, h);
    EXPECT_EQ(layer->CloseMidiOut(h), 0);
    EXPECT_EQ(layer->CloseMidiIn(in), 0);
    // Closing returns 0 on success. The second close of the same handle must fail, so a closed
    // handle is not mistaken for an open one.
    EXPECT_NE(layer->CloseMidiIn(in), 0);
}

TEST(DeviceLayerLists, WithNoMidiSystemTheListsHoldOnlyInProcessDevicesAndNothingFails) {
    // Whatever this machine has, with system ports off nothing else shows.
    LayerWith layer({});
    EXPECT_EQ(layer->GetNumInDevices(), 0u);
    EXPECT_EQ(layer->GetNumOutDevices(), 0u);
    RecordingWindow w;
    EXPECT_LE(layer->OpenMidiIn(&w, 0, 0, MIDI_OPEN_FLAGS), MIDI_HANDLE_INVALID_MAX);
}

// Follows one stream through refusal and recovery: the device takes 300 bytes, the queue fills
// behind it, the next byte is refused, and after draining, the sender picks up at exactly that
// byte.
TEST(DeviceLayerOutput, AFullQueueRefusesAndOneReadyNoticeFollowsOnceItDrainedBelowHalf) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumOutDevices();
    RecordingWindow w;
    const MidiHandle h = layer->OpenMidiOut(&w, 0, 0, MIDI_OPEN_FLAGS);
    ASSERT_GT(h, MIDI_HANDLE_INVALID_MAX);

    device->RefuseAt(300);
    const std::vector<uint8_t> bytes = SamplerReplyBytes(6000);
    size_t put = 0;
    for (; put < bytes.size(); ++put) {
        const MidiRecord r = SysExRecord(bytes[put]);
        // The low 16 bits of the result carry the refusal, with 0 meaning that the record was
        // taken. The loop stops without advancing, so put stays the index of the first byte not
        // taken.
        if ((layer->PutMidiOut(h, &r) & 0xFFFF) != 0)
            break;
    }
    // The first 300 bytes went straight to the device and the next kOutputQueueBytes wait in the
    // queue, so their sum is the index of the refused byte. The 6000 bytes have to exceed that
    // sum, or the loop would end without a refusal.
    EXPECT_EQ(put, 300u + MidiDeviceLayer::kOutputQueueBytes);
    EXPECT_EQ(device->Written().size(), 300u);
    EXPECT_EQ(layer->GetQueuedBytes(h), MidiDeviceLayer::kOutputQueueBytes);
    const MidiRecord again = SysExRecord(bytes[put]);
    // This is a second refusal before anything has drained. Both together must lead to a single
    // ready notice, which the count of 1 further down checks.
    EXPECT_NE(layer->PutMidiOut(h, &again) & 0xFFFF, 0u);

    PumpFor(30);
    EXPECT_EQ(w.Count(MIDI_OUTPUT_READY), 0) << "nothing drained yet";
    device->Accept();
    ASSERT_TRUE(PumpUntil([&] { return w.Count(MIDI_OUTPUT_READY) > 0; }));
    // Pumping goes on after the first notice, because a surplus one could still be on its way and
    // would be missed if the count were read at once.
    PumpFor(30);
    EXPECT_EQ(w.Count(MIDI_OUTPUT_READY), 1) << "one notice per refusal";
    EXPECT_EQ(layer->GetQueuedBytes(h), 0u);
    // Resuming at put sends the refused byte first. Starting one later would lose it, and starting
    // one earlier would double a byte; the comparison with the whole of bytes catches both.
    for (; put < bytes.size(); ++put) {
        const MidiRecord r = SysExRecord(bytes[put]);
        ASSERT_EQ(layer->PutMidiOut(h, &r) & 0xFFFF, 0u);
    }
    EXPECT_EQ(device->Written(), bytes);
    PumpFor(20);
    EXPECT_EQ(w.Count(MIDI_OUTPUT_READY), 1) << "no refusal, no notice";
}

// The same refusal seen from the sender's side: it has to stop when the queue is full, wait for
// the ready notice and go on by itself until the form is told that the message was sent.
TEST(DeviceLayerOutput, ASenderPausedByTheDeviceGetsEveryByteOutExactlyOnce) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumOutDevices();
    RecordingWindow form;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));

    const std::vector<uint8_t> bytes = SamplerReplyBytes(20000);
    auto message = std::make_unique<SysExBytesRequest>(bytes.data(), bytes.size());
    device->RefuseAt(300);
    sender.Send(message.get(), WM_WAVETABLE_SENT, nullptr);
    // The request is destroyed while most of its 20000 bytes are still unsent, so the sender must
    // not rely on the caller's object once Send has returned.
    message.reset();
    EXPECT_TRUE(sender.IsBusy());
    // No messages have been pumped yet, so these 300 bytes were written from inside Send.
    EXPECT_EQ(device->Written().size(), 300u);
    PumpFor(20);
    device->Accept();
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_WAVETABLE_SENT) == 1; }));
    EXPECT_FALSE(sender.IsBusy());
    EXPECT_EQ(device->Written(), bytes);
}

TEST(DeviceLayerOutput, ResetDropsWhatWaitsAndShortMessagesGoOutWhole) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumOutDevices();
    RecordingWindow w;
    const MidiHandle h = layer->OpenMidiOut(&w, 0, 0, MIDI_OPEN_FLAGS);
    // With a limit of 0 the device takes nothing, so all three bytes of the unfinished exclusive
    // message stay in the queue for the reset to drop.
    device->RefuseAt(0);
    for (uint8_t b : {0xF0, 0x01, 0x02}) {
        const MidiRecord r = SysExRecord(b);
        layer->PutMidiOut(h, &r);
    }
    EXPECT_EQ(layer->GetQueuedBytes(h), 3u);
    layer->ResetMidiOut(h);
    EXPECT_EQ(layer->GetQueuedBytes(h), 0u);
    device->Accept();
    const MidiRecord note = ShortRecord(0x9F, 60, 64);
    layer->PutMidiOut(h, &note);
    const MidiRecord bend = ShortRecord(0xE0, 0x00, 0x40);
    layer->PutMidiOut(h, &bend);
    // The list starts with the note, so none of F0 01 02 survived the reset. Each short record
    // appears as its three bytes together, in the order of the two puts.
    EXPECT_EQ(device->Written(), (std::vector<uint8_t>{0x9F, 60, 64, 0xE0, 0x00, 0x40}));
}

TEST(DeviceLayerInput, RecordsArriveOnlyBetweenStartAndStopWithOneNoticeAtATime) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumInDevices();
    RecordingWindow w;
    const MidiHandle h = layer->OpenMidiIn(&w, 0, 0, MIDI_OPEN_FLAGS);
    ASSERT_GT(h, MIDI_HANDLE_INVALID_MAX);
    ASSERT_TRUE(device->HasSink());

    // Input that comes before the start is dropped, not kept: the records read after StartMidiIn
    // begin with the F0 delivered later, not with this note.
    device->Deliver({0x90, 0x3C, 0x40});
    Pump();
    EXPECT_EQ(w.Count(MM_MIM_DATA), 0) << "not started";
    EXPECT_EQ(layer->GetMidiIn(h), nullptr);

    layer->StartMidiIn(h);
    // The three deliveries cut messages at awkward places. F0, 0F, 01 and F7 each become a record
    // with status F0, the F8 in between becomes its own record without ending the exclusive
    // message, and 80 3C is completed by the 00 of the last delivery. Nine bytes thus give seven
    // records' worth of input split unevenly, yet only one notice.
    device->Deliver({0xF0, 0x0F});
    device->Deliver({0xF8, 0x01, 0xF7, 0x80, 0x3C});
    device->Deliver({0x00});
    Pump();
    EXPECT_EQ(w.Count(MM_MIM_DATA), 1) << "one notice while records wait";
    std::vector<std::pair<int, int>> got;
    // Reading until null matters: a new notice is posted only after the queue has been emptied, as
    // the FE below shows.
    while (const MidiRecord* r = layer->GetMidiIn(h))
        got.emplace_back(r->status, r->data1);
    EXPECT_EQ(
        got, (std::vector<std::pair<int, int>>{
                 {0xF0, 0xF0}, {0xF0, 0x0F}, {0xF8, 0}, {0xF0, 0x01}, {0xF0, 0xF7}, {0x80, 0x3C}}));

    device->Deliver({0xFE});
    Pump();
    EXPECT_EQ(w.Count(MM_MIM_DATA), 2) << "a new notice once the queue was drained";
    // Stopping doesn't discard what already waits. The FE that came before the stop can still be
    // read, while the note delivered after it never shows up.
    layer->StopMidiIn(h);
    device->Deliver({0x90, 0x3C, 0x40});
    const MidiRecord* r = layer->GetMidiIn(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 0xFE);
    EXPECT_EQ(layer->GetMidiIn(h), nullptr) << "nothing after stop";
    layer->CloseMidiIn(h);
    EXPECT_FALSE(device->HasSink());
}

TEST(DeviceLayerInput, AReplyAtChosenMomentsWithStraysInBetweenReachesTheReceiverWhole) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumInDevices();
    RecordingWindow form;
    CSysExReceiver receiver;
    receiver.CreateNotifyWindow(&form);
    ASSERT_TRUE(receiver.Open(0, MIDI_OPEN_FLAGS));
    receiver.Start();

    const std::vector<uint8_t> reply = SamplerReplyBytes(3000);
    receiver.Begin(4, nullptr);
    device->DeliverAfter(5, {0xFE, 0xF7, 0x90, 0x3C, 0x40}); // stray before the reply
    // The reply is split after byte 1000 and realtime bytes fall into the gap. They must neither
    // end the message nor get into the buffer, or the length would no longer be 3000.
    device->DeliverAfter(10, std::vector<uint8_t>(reply.begin(), reply.begin() + 1000));
    device->DeliverAfter(15, {0xF8, 0xFE});
    device->DeliverAfter(20, std::vector<uint8_t>(reply.begin() + 1000, reply.end()));
    device->DeliverAfter(25, {0xF0, 0x01}); // after the end: dropped
    layer->WakeInProcessDevice(device.get());
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }));
    // The form is told as soon as the reply is complete, but the bytes after its end are still
    // due. Waiting for them gives them the chance to spoil the buffer before it is compared.
    PumpUntil([&] { return device->PendingDeliveries() == 0; });
    Pump();
    EXPECT_EQ(form.posted[0].lParam, 3000);
    ASSERT_EQ(receiver.GetByteCount(), 3000u);
    EXPECT_EQ(std::vector<uint8_t>(receiver.GetBuffer(), receiver.GetBuffer() + 3000), reply);
}

TEST(DeviceLayerInput, ANoticeStillQueuedWhenThePortClosesIsDropped) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumInDevices();
    RecordingWindow form;
    Collector port;
    port.CreateNotifyWindow(&form);
    ASSERT_TRUE(port.Open(0, MIDI_OPEN_FLAGS));
    port.Start();
    device->Deliver({0x90, 0x3C, 0x40});
    port.Close(); // the notice is on its way
    // The port is open again before anything is pumped, so the old notice arrives at a port that
    // is listening. It must not bring the first note with it, nor keep the new handle's own notice
    // from working.
    ASSERT_TRUE(port.Open(0, MIDI_OPEN_FLAGS));
    port.Start();
    Pump();
    EXPECT_TRUE(port.records.empty()) << "records of the closed handle went with it";
    device->Deliver({0x80, 0x3C, 0x00});
    Pump();
    ASSERT_EQ(port.records.size(), 1u);
    EXPECT_EQ(port.records[0].status, 0x80);
}

TEST(DeviceLayerLoopback, A131078ByteMessageMakesTheRoundTripThroughSenderAndReceiver) {
    auto loop = std::make_shared<LoopbackDevice>("Loopback");
    LayerWith layer({loop});
    layer->GetNumInDevices();
    layer->GetNumOutDevices();
    RecordingWindow form;
    CSysExSender sender;
    CSysExReceiver receiver;
    sender.CreateNotifyWindow(&form);
    receiver.CreateNotifyWindow(&form);
    ASSERT_TRUE(receiver.Open(0, MIDI_OPEN_FLAGS));
    // The receiver is open, started and waiting before the send, so that the first byte to come
    // back finds it ready.
    receiver.Start();
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));

    // 131078 is 8 + 2 * 65535, the size of a dump with 65535 values at two bytes each plus 8
    // further bytes. It is more than 16 bits can hold, so a count cut to 16 bits anywhere on the
    // way would show here.
    const std::vector<uint8_t> bytes = SamplerReplyBytes(131078);
    SysExBytesRequest message(bytes.data(), bytes.size());
    receiver.Begin(3, nullptr);
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }));
    EXPECT_EQ(receiver.GetByteCount(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(receiver.GetBuffer(), receiver.GetBuffer() + bytes.size()),
              bytes);
}

TEST(DeviceLayerLifetime, UnregisteringAnOpenDeviceClosesItAndTheListsForgetIt) {
    auto a = std::make_shared<ScriptedDevice>("A");
    auto b = std::make_shared<ScriptedDevice>("B");
    LayerWith layer({a, b});
    layer->GetNumOutDevices();
    RecordingWindow w;
    const MidiHandle h = layer->OpenMidiOut(&w, 0, 0, MIDI_OPEN_FLAGS);
    ASSERT_TRUE(layer->IsOpen(h));
    layer->UnregisterInProcessDevice(a.get());
    EXPECT_FALSE(layer->IsOpen(h));
    const MidiRecord r = SysExRecord(0xF0);
    // A result of 0 reads as taken, so a caller still holding the old handle finishes its loop and
    // does not wait for a ready notice. The empty Written() at the end shows that the byte went
    // nowhere.
    EXPECT_EQ(layer->PutMidiOut(h, &r) & 0xFFFF, 0u) << "a stale handle takes and drops";
    ASSERT_EQ(layer->GetNumOutDevices(), 1u);
    char d[MIDI_DESCRIPTION_SIZE];
    layer->GetMidiOutDescription(0, d);
    EXPECT_STREQ(d, "B");
    EXPECT_TRUE(a->Written().empty());
}

TEST(DeviceLayerLifetime, ALostDeviceTellsItsListenersOnceAndTakesNothingMore) {
    auto device = std::make_shared<ScriptedDevice>("Sampler Port");
    LayerWith layer({device});
    layer->GetNumOutDevices();
    layer->GetNumInDevices();
    RecordingWindow form;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
    Collector input;
    input.CreateNotifyWindow(&form);
    ASSERT_TRUE(input.Open(0, MIDI_OPEN_FLAGS));
    input.Start();
    EXPECT_EQ(layer->GetDeviceName(sender.GetHandle()), "Sampler Port");
    EXPECT_EQ(layer->GetDeviceName(12345), "");

    // A copy of one listener call, name included, so that it can be checked after the call has
    // returned.
    struct Told {
        MidiHandle handle;
        bool output;
        std::string name;
    };
    std::vector<Told> told;
    const int id = layer->AddLostListener([&](MidiHandle h, bool output, const std::string& name) {
        told.push_back({h, output, name});
    });
    int other = 0;
    const int second =
        layer->AddLostListener([&](MidiHandle, bool, const std::string&) { ++other; });
    EXPECT_NE(id, 0);
    EXPECT_NE(id, second);

    // A sender that waits for room when the device goes carries on and finishes.
    const std::vector<uint8_t> bytes = SamplerReplyBytes(10000);
    SysExBytesRequest message(bytes.data(), bytes.size());
    device->RefuseAt(100);
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(sender.IsBusy());
    // The loss comes while the sender waits for room. The queue is emptied and the listeners are
    // told within this call, before any pumping; later puts are taken and dropped, so the sender
    // still reports completion although only 100 of 10000 bytes went out.
    layer->SimulateLoss(sender.GetHandle());
    EXPECT_TRUE(layer->IsLost(sender.GetHandle()));
    EXPECT_EQ(layer->GetQueuedBytes(sender.GetHandle()), 0u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].handle, sender.GetHandle());
    EXPECT_TRUE(told[0].output);
    EXPECT_EQ(told[0].name, "Sampler Port");
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_WAVETABLE_SENT) == 1; }));
    // The device would now take bytes again, so the count staying at 100 is due to the loss and
    // not to the earlier refusal.
    device->Accept();
    PumpFor(20);
    EXPECT_EQ(device->Written().size(), 100u) << "nothing reaches a lost device";

    layer->SimulateLoss(sender.GetHandle());
    EXPECT_EQ(told.size(), 1u) << "told once";

    layer->RemoveLostListener(second);
    // Input and output are lost separately, even on the same device: this handle still gets its
    // own report. The removed listener stays at 1 while told grows to 2.
    layer->SimulateLoss(input.GetHandle());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1].output);
    EXPECT_EQ(other, 1);
    device->Deliver({0xF0, 0x01, 0xF7});
    PumpFor(20);
    EXPECT_TRUE(input.records.empty()) << "no input from a lost device";
    // The listener refers to told, a local that is destroyed before the layer, so it is removed
    // while told still exists.
    layer->RemoveLostListener(id);
}

// ---- The traffic tap --------------------------------------------------------------

class TapRecorder : public MidiTrafficListener {
public:
    // The batch is stored before onBatch runs, so a callback that removes this listener still
    // leaves the current batch on record. onBatch is tested first because calling an empty
    // std::function throws.
    void OnMidiTraffic(const std::vector<MidiTrafficRecord>& records) override {
        ++batches;
        all.insert(all.end(), records.begin(), records.end());
        if (onBatch)
            onBatch();
    }
    // Every byte of one direction, in order.
    std::vector<uint8_t> Bytes(MidiDirection direction) const {
        std::vector<uint8_t> v;
        for (const MidiTrafficRecord& r : all)
            if (r.direction == direction)
                v.insert(v.end(), r.bytes.begin(), r.bytes.end());
        return v;
    }
    int batches = 0;
    std::vector<MidiTrafficRecord> all;
    std::function<void()> onBatch;
};

// Adds a listener for the life of the object.
class Listening {
public:
    // The pointer is not owned. The recorder has to be declared before this object, so that it is
    // destroyed after the destructor here has taken it off the library's list.
    explicit Listening(MidiTrafficListener* l) : m_l(l) { GetMidiLibrary()->AddTrafficListener(l); }
    ~Listening() { GetMidiLibrary()->RemoveTrafficListener(m_l); }

private:
    MidiTrafficListener* m_l;
};

TEST(DeviceLayerTap, SeesEveryRecordOutAndInOnceInOrderAndHandsThemOverLater) {
    auto device = std::make_shared<ScriptedDevice>("Sampler Port");
    LayerWith layer({device});
    layer->GetNumOutDevices();
    layer->GetNumInDevices();
    RecordingWindow form;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
    Collector input;
    input.CreateNotifyWindow(&form);
    ASSERT_TRUE(input.Open(0, MIDI_OPEN_FLAGS));
    input.Start();
    device->SetEcho(true); // each byte comes back within the write that took it

    TapRecorder tap;
    Listening listening(&tap);
    const std::vector<uint8_t> bytes = SamplerReplyBytes(9000);
    SysExBytesRequest message(bytes.data(), bytes.size());
    device->RefuseAt(300); // the queue fills and refuses, the sender waits
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(sender.IsBusy());
    EXPECT_EQ(tap.batches, 0) << "nothing is handed over from inside a send";
    PumpFor(20);
    device->Accept();
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_WAVETABLE_SENT) == 1; }));
    const MidiRecord note = ShortRecord(0x90, 60, 64);
    ASSERT_TRUE(sender.Put(&note));
    PumpFor(20);

    // The device echoes what it takes, so both directions are expected to hold the same 9003
    // bytes: the 9000 of the message and the 3 of the note.
    std::vector<uint8_t> out = bytes;
    out.insert(out.end(), {0x90, 60, 64});
    EXPECT_EQ(tap.Bytes(MidiDirection::Out), out) << "each taken record once, refused ones not";
    EXPECT_EQ(tap.Bytes(MidiDirection::In), out);
    EXPECT_GT(tap.batches, 1);
    // An echoed byte is seen after the byte it echoes, never before.
    size_t outSoFar = 0, inSoFar = 0;
    int64_t last = 0;
    for (const MidiTrafficRecord& r : tap.all) {
        (r.direction == MidiDirection::Out ? outSoFar : inSoFar) += r.bytes.size();
        // The sizes are added before the comparison, so the check holds after every record: at no
        // point may more bytes have come in than had gone out.
        EXPECT_LE(inSoFar, outSoFar);
        EXPECT_GE(r.time, last);
        last = r.time;
        EXPECT_EQ(r.handle, r.direction == MidiDirection::Out ? sender.GetHandle()
                                                              : input.GetHandle());
        EXPECT_EQ(r.device, "Sampler Port");
    }
    EXPECT_EQ(tap.all.back().bytes, (std::vector<uint8_t>{0x90, 60, 64}));
    // The exclusive message gives one record for each of its 9000 bytes, but the note's three
    // bytes make a single record. That is 9001 records for 9003 bytes, hence the 2.
    EXPECT_EQ(input.records.size(), out.size() - 2) << "the receiving side is as it was";
}

TEST(DeviceLayerTap, ListenersComeAndGoAndALostDeviceIsNoLongerSeen) {
    auto device = std::make_shared<ScriptedDevice>();
    LayerWith layer({device});
    layer->GetNumOutDevices();
    RecordingWindow form;
    CSysExSender sender;
    sender.CreateNotifyWindow(&form);
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
    const MidiRecord a = ShortRecord(0xC0, 1), b = ShortRecord(0xC0, 2), c = ShortRecord(0xC0, 3);

    // Nobody listens: nothing is kept for a listener that comes later.
    sender.Put(&a);
    TapRecorder first, second;
    layer->AddTrafficListener(&first);
    // Adding the same listener again must not make a second entry: it would be told twice, and the
    // single removal in onBatch might leave one entry behind.
    layer->AddTrafficListener(&first);
    layer->AddTrafficListener(&second);
    // The first listener leaves while the first batch is handed over; the
    // second still gets it, the first no more after.
    first.onBatch = [&] { layer->RemoveTrafficListener(&first); };
    sender.Put(&b);
    PumpFor(20);
    sender.Put(&c);
    PumpFor(20);
    EXPECT_EQ(first.batches, 1) << "added twice, told once";
    EXPECT_EQ(first.Bytes(MidiDirection::Out), (std::vector<uint8_t>{0xC0, 2}));
    EXPECT_EQ(second.Bytes(MidiDirection::Out), (std::vector<uint8_t>{0xC0, 2, 0xC0, 3}));

    // What goes to a lost device goes nowhere, and the tap does not show it.
    layer->SimulateLoss(sender.GetHandle());
    sender.Put(&a);
    PumpFor(20);
    EXPECT_EQ(second.all.size(), 2u);

    // With the last listener gone, what is queued is dropped.
    sender.Close();
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
    sender.Put(&a);
    // Nothing is pumped between the put and this removal, so the record is still queued when the
    // last listener goes. Adding the listener again before pumping shows that the record was
    // dropped and not merely held back.
    layer->RemoveTrafficListener(&second);
    layer->AddTrafficListener(&second);
    PumpFor(20);
    EXPECT_EQ(second.all.size(), 2u);
    // The layer holds a plain pointer to second, which is destroyed before the layer, so it must
    // be taken off the list here. The other recorder already left from its own callback.
    layer->RemoveTrafficListener(&second);
}

} // namespace
} // namespace kestrel::test
