#pragma once
// Puts outgoing data on the output device one record at a time: whole
// system-exclusive messages and single note-on / note-off messages. When the
// library refuses a record, the sender waits for the output-ready notice and
// carries on from the refused byte. It keeps its own copy of a message from
// Send until the message is out, so callers may release theirs at once.

#include "midi/MidiOutPort.h"
#include "midi/StatusSink.h"
#include "mirage/SysExRequest.h"

#include <cstdint>

class CSysExSender : public CMidiOutPort {
public:
    CSysExSender() = default;
    ~CSysExSender() override = default;

    // The sending step; also run by every output-ready notice.
    void OnOutputReady() override;

    // Channel 1 to 16. A new send of any kind replaces unfinished work.
    virtual bool NoteOn(int channel, int note, int velocity);
    virtual bool NoteOff(int channel, int note, int velocity);
    // completionMessage (0 = none) is posted to the parent window, with both
    // parameters 0, once the whole message has been put.
    virtual bool Send(const SysExRequest* message, unsigned completionMessage,
                      kestrel::StatusSink* frame);

    bool IsBusy() const { return m_bBusy; }
    int GetIndex() const { return m_nIndex; }

private:
    void ShortMessage(uint8_t status, int channel, int note, int velocity);

    kestrel::StatusSink* m_pFrame = nullptr;
    bool m_bBusy = false;
    SysExRequest m_message; // our own copy of the bytes being sent
    int m_nIndex = 0;
    unsigned m_nCompletion = 0;
    uint8_t m_status = 0;
    uint8_t m_data1 = 0;
    uint8_t m_data2 = 0;
};
