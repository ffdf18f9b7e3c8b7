#pragma once
// Collects one system-exclusive reply. Armed with the kind of reply expected,
// it appends the reply's bytes to a buffer that grows in blocks of 8,192
// bytes and, on the closing 0xF7, posts WM_REPLY_RECEIVED (kind, byte count)
// to its parent window. The bytes stay until the next Begin.
//
// Only the sampler's own messages (F0 0F 01) that are not reports are taken
// as the reply; a parameter value or program change report, which the
// sampler may send at any time, and every other system-exclusive message go
// to the listeners instead, armed or not, and never disturb the reply. A
// status byte inside the reply (a note on the same cable) ends it at once,
// without its F7: WasCut tells so, and the reply is then damaged.

#include "midi/MidiInPort.h"
#include "midi/StatusSink.h"
#include "midi/SysExListener.h"

#include <cstdint>
#include <vector>

class CSysExReceiver : public CMidiInPort {
public:
    static constexpr uint32_t kBlock = 8192;
    // Messages that are not the reply are handed on up to this size; longer
    // ones are dropped (the largest message of the sampler is 131,078 bytes).
    static constexpr size_t kMaxOtherMessage = 1u << 20;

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
    // The last reply was ended by another message before its F7.
    bool WasCut() const { return m_bCut; }

    // Listeners are not owned; remove one before it goes.
    void AddListener(kestrel::SysExListener* listener);
    void RemoveListener(kestrel::SysExListener* listener);

    bool OnMidiRecord(const kestrel::MidiRecord* record) override;

protected:
    // Makes the buffer hold capacity bytes, keeping its contents and
    // zero-filling the rest; false when memory runs out.
    virtual bool ResizeBuffer(uint32_t capacity);

private:
    // Where the bytes of the message now coming in go.
    enum class Collecting {
        Nothing, // between messages: data bytes belong to none
        Reply,   // the reply buffer; its first four bytes decide whether it is the reply
        Other,   // a message for the listeners
    };

    bool StoreReplyByte(uint8_t byte);
    void Finish();
    void ReleaseBuffer();
    void StartOther(const uint8_t* bytes, size_t count);
    void HandOn();

    kestrel::StatusSink* m_pFrame = nullptr;
    bool m_bReceiving = false;
    int m_nReplyKind = 0;
    std::vector<uint8_t> m_buffer;
    bool m_bHasBuffer = false;
    uint32_t m_nByteCount = 0;
    uint32_t m_nCapacity = 0;
    bool m_bCut = false;

    Collecting m_collecting = Collecting::Nothing;
    std::vector<uint8_t> m_other;
    bool m_bOtherTooLong = false;
    std::vector<kestrel::SysExListener*> m_listeners;
};
