#include "SysExReceiver.h"

#include <cstdio>
#include <new>

using namespace kestrel;

CSysExReceiver::CSysExReceiver() {
    // Asked once, before any device is open; the handle is still 0.
    GetMidiLibrary()->SetMidiInFilters(m_hMidi, MIDI_IN_FILTER_MASK);
}

bool CSysExReceiver::Begin(int replyKind, StatusSink* frame) {
    m_bReceiving = true;
    m_nReplyKind = replyKind;
    m_pFrame = frame;
    m_nByteCount = 0;
    ReleaseBuffer();
    return true;
}

void CSysExReceiver::Interrupt() {
    m_bReceiving = false;
    m_nByteCount = 0;
    PostMessage(m_pParent, WM_REPLY_STOPPED, static_cast<WPARAM>(m_nReplyKind), 0);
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
}

bool CSysExReceiver::OnMidiRecord(const MidiRecord* record) {
    if (!m_bReceiving || record == nullptr || record->status != 0xF0)
        return true;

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

    const uint8_t byte = record->data1;
    m_buffer[m_nByteCount] = byte;
    m_nByteCount += 1;

    if (byte == 0xF7) {
        Finish();
        return false;
    }
    if (m_pFrame != nullptr && m_nByteCount >= 256 && m_nByteCount % 256 == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "Got %d bytes", static_cast<int>(m_nByteCount));
        m_pFrame->SetStatusText(text);
    }
    return true;
}
