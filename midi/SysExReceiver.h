#pragma once
// Collects one system-exclusive reply. Armed with the kind of reply expected,
// it appends every system-exclusive byte to a buffer that grows in blocks of
// 8,192 bytes and, on the closing 0xF7, posts WM_REPLY_RECEIVED (kind, byte
// count) to its parent window. The bytes stay until the next Begin.

#include "midi/MidiInPort.h"
#include "midi/StatusSink.h"

#include <cstdint>
#include <vector>

class CSysExReceiver : public CMidiInPort {
public:
    static constexpr uint32_t kBlock = 8192;

    CSysExReceiver();
    ~CSysExReceiver() override = default;

    // Arms for a reply of the given kind; discards what an earlier reply left.
    bool Begin(int replyKind, kestrel::StatusSink* frame);
    // Disarms and posts WM_REPLY_STOPPED (kind, 0), armed or not.
    void Interrupt();

    bool IsReceiving() const { return m_bReceiving; }
    const uint8_t* GetBuffer() const { return m_bHasBuffer ? m_buffer.data() : nullptr; }
    uint32_t GetByteCount() const { return m_nByteCount; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    int GetReplyKind() const { return m_nReplyKind; }

    bool OnMidiRecord(const kestrel::MidiRecord* record) override;

protected:
    // Makes the buffer hold capacity bytes, keeping its contents and
    // zero-filling the rest; false when memory runs out.
    virtual bool ResizeBuffer(uint32_t capacity);

private:
    void Finish();
    void ReleaseBuffer();

    kestrel::StatusSink* m_pFrame = nullptr;
    bool m_bReceiving = false;
    int m_nReplyKind = 0;
    std::vector<uint8_t> m_buffer;
    bool m_bHasBuffer = false;
    uint32_t m_nByteCount = 0;
    uint32_t m_nCapacity = 0;
};
