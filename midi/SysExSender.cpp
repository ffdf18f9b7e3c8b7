/*
 * Puts a system-exclusive message or a single note message on the output, one record at a time.
 * Send and ShortMessage only fill in the pending work and then call OnOutputReady, which puts
 * records until the work is done or Put refuses one. A refusal leaves m_bBusy and m_nIndex as they
 * are, so the next output-ready notice resumes with the refused byte.
 */
#include "SysExSender.h"

#include <cstdio>
#include <thread>

using namespace kestrel;

bool CSysExSender::Send(const SysExRequest* message, unsigned completionMessage,
                        StatusSink* frame) {
    if (message != nullptr)
        m_message = *message;
    else
        m_message = SysExRequest();
    m_nIndex = 0;
    m_bBusy = true;
    m_nCompletion = completionMessage;
    m_status = 0xF0;
    m_pFrame = frame;
    OnOutputReady();
    return true;
}

bool CSysExSender::NoteOn(int channel, int note, int velocity) {
    ShortMessage(0x90, channel, note, velocity);
    return true;
}

bool CSysExSender::NoteOff(int channel, int note, int velocity) {
    ShortMessage(0x80, channel, note, velocity);
    return true;
}

void CSysExSender::ShortMessage(uint8_t status, int channel, int note, int velocity) {
    // Channel 10 of a note-on gives 0x90 + 9 = 0x99. The mask keeps a channel outside 1 to 16 from
    // spilling into the message type.
    m_status = static_cast<uint8_t>(status + ((channel - 1) & 0x0F));
    m_data1 = static_cast<uint8_t>(note);
    m_data2 = static_cast<uint8_t>(velocity);
    m_bBusy = true;
    m_nCompletion = 0;
    OnOutputReady();
}

void CSysExSender::OnOutputReady() {
    if (!m_bBusy)
        return;
    MidiRecord record;
    record.status = m_status;

    if (m_status == 0xF0) {
        const uint8_t* bytes = m_message.GetBytes();
        const int length = m_message.GetLength();
        while (m_nIndex < length) {
            record.data1 = bytes[m_nIndex];
            if (m_pFrame != nullptr && m_nIndex >= 256 && m_nIndex % 256 == 0) {
                char text[32];
                std::snprintf(text, sizeof text, "Sent %d bytes", m_nIndex);
                m_pFrame->SetStatusText(text);
                std::this_thread::yield();
            }
            if (!Put(&record))
                break;
            m_nIndex += 1;
        }
        // With length 0 the loop puts nothing and 0 < 0 is false, so the sender goes idle and
        // still posts its completion.
        m_bBusy = m_nIndex < length;
        if (!m_bBusy && m_nCompletion != 0)
            PostMessage(m_pParent, m_nCompletion, 0, 0);
        return;
    }

    record.data1 = m_data1;
    record.data2 = m_data2;
    if (Put(&record))
        m_bBusy = false;
}
