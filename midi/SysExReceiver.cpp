#include "SysExReceiver.h"

#include "mirage/Reports.h"

#include <algorithm>
#include <cstdio>
#include <new>

using namespace kestrel;

namespace {
// The header that tells a reply from anything else: F0 0F 01 type.
constexpr uint32_t kHeaderLength = 4;
} // namespace

CSysExReceiver::CSysExReceiver() {
    // Asked once, before any device is open; the handle is still 0.
    GetMidiLibrary()->SetMidiInFilters(m_hMidi, MIDI_IN_FILTER_MASK);
}

bool CSysExReceiver::Begin(int replyKind, StatusSink* frame) {
    m_bReceiving = true;
    m_nReplyKind = replyKind;
    m_pFrame = frame;
    m_nByteCount = 0;
    m_bCut = false;
    // The rest of a reply that was coming belongs to nothing now.
    if (m_collecting == Collecting::Reply)
        m_collecting = Collecting::Nothing;
    ReleaseBuffer();
    return true;
}

void CSysExReceiver::Interrupt() {
    m_bReceiving = false;
    m_nByteCount = 0;
    if (m_collecting == Collecting::Reply)
        m_collecting = Collecting::Nothing;
    PostMessage(m_pParent, WM_REPLY_STOPPED, static_cast<WPARAM>(m_nReplyKind), 0);
}

void CSysExReceiver::AddListener(SysExListener* listener) {
    if (listener != nullptr &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CSysExReceiver::RemoveListener(SysExListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void CSysExReceiver::ReleaseBuffer() {
    std::vector<uint8_t>().swap(m_buffer);
    m_bHasBuffer = false;
    m_nCapacity = 0;
}

bool CSysExReceiver::ResizeBuffer(uint32_t capacity) {
    try {
        m_buffer.resize(capacity, 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void CSysExReceiver::Finish() {
    PostMessage(m_pParent, WM_REPLY_RECEIVED, static_cast<WPARAM>(m_nReplyKind),
                static_cast<LPARAM>(m_nByteCount));
    m_bReceiving = false;
    m_collecting = Collecting::Nothing;
}

bool CSysExReceiver::StoreReplyByte(uint8_t byte) {
    if (!m_bHasBuffer) {
        m_nCapacity = kBlock;
        if (!ResizeBuffer(kBlock)) {
            ReleaseBuffer();
            m_nByteCount = 0;
            Finish();
            return false;
        }
        m_bHasBuffer = true;
    }
    if (m_nByteCount == m_nCapacity) {
        // The buffer grows in blocks; the vector underneath grows
        // geometrically, so a reply of many megabytes is not copied over and
        // over.
        if (m_nCapacity > UINT32_MAX - kBlock || !ResizeBuffer(m_nCapacity + kBlock)) {
            m_nByteCount = 0;
            ReleaseBuffer();
            Finish();
            return false;
        }
        m_nCapacity += kBlock;
    }
    m_buffer[m_nByteCount] = byte;
    m_nByteCount += 1;
    return true;
}

void CSysExReceiver::StartOther(const uint8_t* bytes, size_t count) {
    m_collecting = Collecting::Other;
    m_bOtherTooLong = false;
    m_other.assign(bytes, bytes + count);
}

void CSysExReceiver::HandOn() {
    std::vector<uint8_t> message;
    message.swap(m_other);
    m_collecting = Collecting::Nothing;
    if (m_bOtherTooLong) {
        m_bOtherTooLong = false;
        return;
    }
    // A listener may add or remove listeners: only those still there hear it.
    const std::vector<SysExListener*> listeners = m_listeners;
    for (SysExListener* l : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            l->OnSysExMessage(message.data(), message.size());
}

bool CSysExReceiver::OnMidiRecord(const MidiRecord* record) {
    if (record == nullptr || record->status >= 0xF8)
        return true; // realtime bytes never break a message
    const bool sysExByte = record->status == 0xF0;
    if (!sysExByte && record->status < 0x80)
        return true; // a record that stands for no byte
    const uint8_t byte = sysExByte ? record->data1 : record->status;

    if (byte == 0xF7 && sysExByte) {
        switch (m_collecting) {
        case Collecting::Nothing:
            return true; // the end of a message that was never started
        case Collecting::Other:
            m_other.push_back(byte);
            HandOn();
            return true;
        case Collecting::Reply:
            if (!StoreReplyByte(byte))
                return false;
            if (ClassifyIncoming(m_buffer.data(), m_nByteCount) == IncomingKind::Reply) {
                Finish();
                return false;
            }
            // Too short to be a reply, or a report.
            StartOther(m_buffer.data(), m_nByteCount);
            m_nByteCount = 0;
            HandOn();
            return true;
        }
        return true;
    }

    if (byte & 0x80) {
        // A status byte ends the message that was coming in (MIDI's rule);
        // F0 then starts the next one.
        bool ended = false;
        if (m_collecting == Collecting::Reply) {
            if (m_nByteCount >= kHeaderLength) {
                // The reply lost its end: it is over now, and damaged.
                m_bCut = true;
                Finish();
                ended = true;
            } else {
                m_nByteCount = 0; // too short to tell what it was: not the reply
            }
        }
        m_collecting = Collecting::Nothing;
        m_other.clear();
        if (byte != 0xF0 || !sysExByte)
            return !ended;
        if (m_bReceiving) {
            m_collecting = Collecting::Reply;
            if (!StoreReplyByte(byte))
                return false;
        } else {
            StartOther(&byte, 1);
        }
        return !ended;
    }

    switch (m_collecting) {
    case Collecting::Nothing:
        return true; // data bytes outside any message
    case Collecting::Other:
        if (m_other.size() >= kMaxOtherMessage) {
            m_bOtherTooLong = true;
            std::vector<uint8_t>().swap(m_other);
        }
        if (!m_bOtherTooLong)
            m_other.push_back(byte);
        return true;
    case Collecting::Reply:
        break;
    }

    if (!StoreReplyByte(byte))
        return false;
    if (m_nByteCount == kHeaderLength &&
        ClassifyIncoming(m_buffer.data(), m_nByteCount) != IncomingKind::Reply) {
        // A report or another device's message: the listeners' business.
        StartOther(m_buffer.data(), m_nByteCount);
        m_nByteCount = 0;
        return true;
    }
    if (m_pFrame != nullptr && m_nByteCount >= 256 && m_nByteCount % 256 == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "Got %d bytes", static_cast<int>(m_nByteCount));
        m_pFrame->SetStatusText(text);
    }
    return true;
}
