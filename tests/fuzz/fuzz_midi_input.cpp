// Fuzzes the wire input parser: any byte stream, split anywhere (the first
// byte chooses the pieces). Beyond the sanitizers' checks: the records do not
// depend on the split, each record is well formed, the records written back
// to the wire and read again are the same records (see below for the one
// exception), and the traffic tap's records hold exactly the bytes they were
// given.
#include "midi/MidiStream.h"
#include "midi/MidiTraffic.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using namespace kestrel;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::deque<MidiRecord> Parse(const uint8_t* data, size_t size, size_t piece) {
    MidiInputParser parser;
    std::deque<MidiRecord> out;
    for (size_t i = 0; i < size; i += piece)
        parser.Feed(data + i, std::min(piece, size - i), out);
    return out;
}

bool Same(const MidiRecord& a, const MidiRecord& b) {
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

void CheckWellFormed(const MidiRecord& r) {
    if (r.status == 0xF0) {
        // One byte of an exclusive message: a data byte, or its F0 or F7.
        Check(r.data1 < 0x80 || r.data1 == 0xF0 || r.data1 == 0xF7);
        Check(r.data2 == 0);
        return;
    }
    Check(r.status >= 0x80);
    const int n = MidiDataLength(r.status);
    Check(r.data1 < 0x80 && r.data2 < 0x80);
    Check(n >= 1 || r.data1 == 0);
    Check(n >= 2 || r.data2 == 0);
}

std::vector<uint8_t> Wire(const std::deque<MidiRecord>& records) {
    std::vector<uint8_t> wire;
    for (const MidiRecord& r : records) {
        uint8_t b[3];
        const size_t n = RecordToBytes(r, b);
        Check(n >= 1 && n <= 3);
        wire.insert(wire.end(), b, b + n);
    }
    return wire;
}

std::vector<MidiRecord> WithoutEnds(const std::deque<MidiRecord>& records) {
    std::vector<MidiRecord> v;
    for (const MidiRecord& r : records)
        if (r.status != 0xF7 && !(r.status == 0xF0 && r.data1 == 0xF7))
            v.push_back(r);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    const std::deque<MidiRecord> whole = Parse(data, size, size == 0 ? 1 : size);
    const std::deque<MidiRecord> split = Parse(data, size, piece);
    Check(whole.size() == split.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        Check(Same(whole[i], split[i]));
        CheckWellFormed(whole[i]);
    }

    // Exclusive messages and realtime bytes, read the plain way: a realtime
    // byte belongs to no message and breaks none; any other status byte ends
    // an exclusive message.
    std::vector<uint8_t> sysex, realtime;
    bool in = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF8) {
            realtime.push_back(b);
        } else if (b == 0xF0) {
            sysex.push_back(b);
            in = true;
        } else if (b & 0x80) {
            if (b == 0xF7 && in)
                sysex.push_back(b);
            in = false;
        } else if (in) {
            sysex.push_back(b);
        }
    }
    std::vector<uint8_t> gotSysex, gotRealtime;
    for (const MidiRecord& r : whole) {
        if (r.status == 0xF0)
            gotSysex.push_back(r.data1);
        else if (r.status >= 0xF8)
            gotRealtime.push_back(r.status);
    }
    Check(gotSysex == sysex);
    Check(gotRealtime == realtime);

    // Written back as the layer's output writes records, and read again: the
    // same records. Only an F7 may read differently, where an unfinished
    // message cut off an exclusive one and so left no bytes: the F7 then ends
    // the exclusive message instead of standing alone. Once written back, a
    // stream reads the same however often.
    const std::vector<uint8_t> wire = Wire(whole);
    const std::deque<MidiRecord> again = Parse(wire.data(), wire.size(), piece);
    const std::vector<uint8_t> rewire = Wire(again);
    const std::deque<MidiRecord> third = Parse(rewire.data(), rewire.size(), piece);
    const std::vector<MidiRecord> a = WithoutEnds(whole), b = WithoutEnds(again);
    Check(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i)
        Check(Same(a[i], b[i]));
    Check(third.size() == again.size());
    for (size_t i = 0; i < again.size(); ++i)
        Check(Same(third[i], again[i]));

    // The tap keeps every byte: realtime bytes in records of their own, in
    // order, and the rest in order in records that begin where a message may.
    MidiTrafficQueue tap;
    for (size_t i = 0; i < size; i += piece)
        tap.Add(MidiDirection::In, 33, "Fuzz", data + i, std::min(piece, size - i));
    std::vector<uint8_t> tappedRealtime, tappedRest, rest;
    for (const MidiTrafficRecord& r : tap.Take()) {
        Check(!r.bytes.empty());
        if (r.bytes[0] >= 0xF8) {
            Check(r.bytes.size() == 1);
            tappedRealtime.push_back(r.bytes[0]);
            continue;
        }
        for (size_t i = 1; i < r.bytes.size(); ++i)
            Check(r.bytes[i] < 0x80 || (r.bytes[i] == 0xF7 && i + 1 == r.bytes.size()));
        tappedRest.insert(tappedRest.end(), r.bytes.begin(), r.bytes.end());
    }
    for (size_t i = 0; i < size; ++i)
        if (data[i] < 0xF8)
            rest.push_back(data[i]);
    Check(tappedRealtime == realtime);
    Check(tappedRest == rest);
    return 0;
}
