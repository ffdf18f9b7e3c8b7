/*
 * Turns the raw bytes of one MIDI message into a kind, one line of text and sometimes a detail
 * text. DescribeMessage picks a reader by the first byte: system exclusive, channel message,
 * system message, or bytes without a status. System exclusive with the header F0 0F 01 goes on by
 * its type byte to readers for requests, key presses, dumps and reports, which leave judging a
 * reply's form to the check and parse functions of other headers. Each reader tests the length, or
 * relies on its caller's test, before it indexes a byte. Nothing is kept between calls, so a
 * message still arriving can be described again as it grows.
 */
#include "mirage/MessageMeaning.h"

#include "mirage/MessageTypes.h"
#include "mirage/MidiBytes.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "mirage/ReplyCheck.h"
#include "mirage/Reports.h"
#include "mirage/SysExRequest.h"
#include "mirage/WaveDumpShape.h"

#include <algorithm>
#include <vector>

namespace kestrel {
namespace {

std::string Bytes(size_t n) {
    return GroupedNumber(n) + (n == 1 ? " byte" : " bytes");
}

// ", under way" or ", cut off after 600 bytes" for a message without its F7.
std::string Unfinished(MessageState state, size_t length) {
    // A complete message gives an empty string, so callers can append the result without testing
    // the state first.
    if (state == MessageState::UnderWay)
        return ", under way";
    if (state == MessageState::CutOff)
        return ", cut off after " + Bytes(length);
    return {};
}

std::string Pages(unsigned pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

MessageMeaning WaveTableDump(const uint8_t* b, size_t n, MessageState state) {
    MessageMeaning m{MessageKind::Dump, "Wave-table dump", {}};
    // The page count sits near the start, so it is shown even while the dump is still arriving.
    // Both bytes must be nybbles (0 to 0F); otherwise the count is left out rather than made from
    // bytes that cannot encode it.
    if (n >= 6 && b[4] <= 0x0F && b[5] <= 0x0F)
        m.text += ", " + Pages(NybbleValue(b[4], b[5]));
    // The sample count and checksum depend on the full length, so an unfinished dump stops here
    // and is not reported as damaged merely because its end has not come.
    if (state != MessageState::Complete) {
        m.text += Unfinished(state, n);
        return m;
    }
    const size_t samples = WaveDumpSamples(b, n);
    // Zero samples means the length does not match the dump's form. Leaving here keeps the
    // checksum from being read out of a message whose layout is unknown.
    if (samples == 0) {
        m.text += ", damaged: " + Bytes(n) + " do not fit its page count";
        return m;
    }
    const uint8_t counted = WaveDumpChecksum(b, n);
    // The checksum is the last byte before the closing F7, hence n - 2. A mismatch shows both the
    // byte received and the one counted here, and the dump still gets its sample count.
    if (b[n - 2] == counted)
        m.text += ", checksum ok";
    else
        m.text += ", checksum wrong (" + HexByte(b[n - 2]) + ", counted " + HexByte(counted) + ")";
    m.detail = GroupedNumber(samples) + " samples";
    return m;
}

// Why a reply of the right type cannot be read, after its name.
std::string ReplyFault(const ReplyCheck& check) {
    // Only called for a check that is not Ok. A short reply names the length expected, a damaged
    // one the number of stray bytes, and whatever other problem there is gets the plain wording.
    switch (check.problem) {
    case ReplyProblem::Short:
        return ", " + Bytes(check.length) + " (" + GroupedNumber(check.expected) + " expected)";
    case ReplyProblem::Damaged:
        return ", " + Bytes(check.length) + ", damaged: " + GroupedNumber(check.stray) +
               (check.stray == 1 ? " byte is" : " bytes are") + " not part of it";
    default:
        return ", " + Bytes(check.length) + ", damaged";
    }
}

MessageMeaning ConfigurationReply(const uint8_t* b, size_t n, MessageState state) {
    MessageMeaning m{MessageKind::Dump, "Configuration reply", {}};
    if (state != MessageState::Complete) {
        m.text += Unfinished(state, n);
        return m;
    }
    const ReplyCheck check = CheckConfigurationReply(b, n);
    m.text += check.Ok() ? ", " + Bytes(n) : ReplyFault(check);
    return m;
}

MessageMeaning ProgramDump(const uint8_t* b, size_t n, MessageState state, bool upper) {
    MessageMeaning m{MessageKind::Dump, upper ? "Program dump, upper" : "Program dump, lower", {}};
    if (state != MessageState::Complete) {
        m.text += Unfinished(state, n);
        return m;
    }
    // The half taken from the type byte is passed on, so the dump is checked as a dump of that
    // half.
    const ReplyCheck check = CheckProgramDumpReply(b, n, upper);
    m.text += check.Ok() ? ", " + Bytes(n) : ReplyFault(check);
    return m;
}

std::string ParameterDetail(int number) {
    // An unknown number gives an empty string, which callers use directly as "no detail".
    const ParameterInfo* p = FindParameter(number);
    return p != nullptr ? "Parameter " + std::to_string(number) + ": " + p->name : std::string();
}

// One or more key messages back to back: F0 0F 01 01, keys, 7F, F7, again.
// False when the bytes are not that (the last message may be unfinished).
bool ReadKeys(const uint8_t* b, size_t n, std::vector<uint8_t>& keys, size_t& messages) {
    // Keys are appended across message borders, so a press sequence split over several messages
    // reads as one. On a false return the vector may already hold keys from the part that was
    // readable.
    size_t i = 0;
    messages = 0;
    while (i < n) {
        // One to three bytes are left, too few for a header. They are accepted only if they match
        // the beginning of F0 0F 01; the comparison vector has three elements, which this length
        // never exceeds.
        if (n - i < 4) // the start of one more, not yet all there
            return std::equal(b + i, b + n, std::vector<uint8_t>{0xF0, 0x0F, 0x01}.begin());
        if (b[i] != 0xF0 || b[i + 1] != 0x0F || b[i + 2] != 0x01 || b[i + 3] != kKeyMessage)
            return false;
        ++messages;
        i += 4;
        bool ended = false;
        for (; i < n; ++i) {
            if (b[i] == 0xF7) {
                ++i;
                ended = true;
                break;
            }
            // Apart from F7, a byte with its top bit set is a status byte and cannot be a key
            // code, so the whole run counts as damaged.
            if (b[i] >= 0x80)
                return false;
            if (b[i] != MirageKey::EndOfKeys)
                keys.push_back(b[i]);
        }
        // The bytes ran out before an F7. That is accepted, so the keys pressed so far can be
        // shown while the message is still arriving.
        if (!ended)
            return i == n;
    }
    return true;
}

MessageMeaning Keys(const uint8_t* b, size_t n, MessageState state) {
    std::vector<uint8_t> keys;
    size_t messages = 0;
    if (!ReadKeys(b, n, keys, messages))
        return {MessageKind::Keys, "Key message, damaged, " + Bytes(n), {}};
    MessageMeaning m{MessageKind::Keys, "Keys:", {}};
    for (size_t i = 0; i < keys.size();) {
        // Equal neighbouring keys are taken as a run. Only Up or Down repeated three times or more
        // is shortened: twelve Ups become one "Up" with a count of 12, two Ups are written out
        // twice. Digits are never shortened, since a repeated digit is part of a number.
        size_t run = 1;
        while (i + run < keys.size() && keys[i + run] == keys[i])
            ++run;
        const bool step = keys[i] == MirageKey::Up || keys[i] == MirageKey::Down;
        if (step && run >= 3) {
            m.text += " " + KeyName(keys[i]) + " \u00D7" + std::to_string(run);
        } else {
            for (size_t k = 0; k < run; ++k)
                m.text += " " + KeyName(keys[i]);
        }
        i += run;
    }
    if (keys.empty())
        m.text += " none";
    m.text += Unfinished(state, n);
    // The parameters the keys select, by name.
    for (size_t i = 0; i + 2 < keys.size(); ++i) {
        // A selection is Param followed by two digits, tens first: Param 6 5 gives 6 * 10 + 5 =
        // 65. The loop condition adds to i instead of subtracting from the size, which would wrap
        // around for fewer than two keys.
        if (keys[i] != MirageKey::Param || keys[i + 1] > 9 || keys[i + 2] > 9)
            continue;
        const std::string name = ParameterDetail(keys[i + 1] * 10 + keys[i + 2]);
        // A parameter selected more than once in the run is listed once; different ones go on
        // separate lines.
        if (!name.empty() && m.detail.find(name) == std::string::npos)
            m.detail += (m.detail.empty() ? "" : "\n") + name;
    }
    return m;
}

// Needs at least four bytes, which SystemExclusive has checked; the type byte is read before the
// state is looked at.
MessageMeaning Mirage(const uint8_t* b, size_t n, MessageState state) {
    const uint8_t type = b[3];
    const bool whole = state == MessageState::Complete;
    // A bare request is five bytes: F0 0F 01, the type and F7. Another length is added to the text
    // so that an unusual request stands out.
    auto request = [&](const char* name) {
        MessageMeaning m{MessageKind::Request, name, {}};
        if (!whole)
            m.text += Unfinished(state, n);
        else if (n != 5)
            m.text += ", " + Bytes(n);
        return m;
    };
    switch (type) {
    case kConfigurationRequest:
        return request("Configuration request");
    case kLowerProgramDumpRequest:
        return request("Program dump request, lower");
    case kUpperProgramDumpRequest:
        return request("Program dump request, upper");
    case kWaveTableRequest:
        return request("Wave-table request");
    case kKeyMessage:
        return Keys(b, n, state);
    case kConfigurationReplyType:
        return ConfigurationReply(b, n, state);
    case MirProgramData::kLowerType:
    case MirProgramData::kUpperType:
        return ProgramDump(b, n, state, type == MirProgramData::kUpperType);
    case kParameterValueReportType: {
        if (whole) {
            // A report that does not parse, or is not whole yet, falls through to the general text
            // below, without a parameter name.
            if (const auto r = ParseParameterValueReport(b, n))
                return {MessageKind::Report,
                        "Parameter " + std::to_string(r->parameter) + " = " +
                            std::to_string(r->value) + (r->upper ? " (upper)" : " (lower)"),
                        ParameterDetail(r->parameter)};
        }
        return {MessageKind::Report,
                "Parameter value report" +
                    (whole ? ", damaged, " + Bytes(n) : Unfinished(state, n)),
                {}};
    }
    case kProgramChangeReportType: {
        if (whole) {
            if (const auto r = ParseProgramChangeReport(b, n))
                return {MessageKind::Report,
                        std::string("Program change report, ") + (r->upper ? "upper" : "lower") +
                            ", program " + std::to_string(r->program),
                        {}};
        }
        return {MessageKind::Report,
                "Program change report" + (whole ? ", damaged, " + Bytes(n) : Unfinished(state, n)),
                {}};
    }
    default:
        break;
    }
    // The wave-table type is taken as a dump even when unfinished or damaged. An unfamiliar type
    // counts as one only if the message is complete, the type belongs to no other kind and the
    // length gives a sample count, because the type the sampler itself uses is not settled.
    if (type == kWaveTableDumpType ||
        (!TypeOfAnotherKind(type) && whole && WaveDumpSamples(b, n) > 0))
        return WaveTableDump(b, n, state);
    return {MessageKind::Other,
            "Mirage message, type " + HexByte(type) + ", " + Bytes(n) + Unfinished(state, n),
            {}};
}

MessageMeaning SystemExclusive(const uint8_t* b, size_t n, MessageState state) {
    // The fourth byte must be a data byte. In F0 0F 01 F7 it is the end marker, so there is no
    // type to read and the message is named by its maker and model below.
    if (n >= 4 && b[1] == 0x0F && b[2] == 0x01 && b[3] < 0x80)
        return Mirage(b, n, state);
    MessageMeaning m{MessageKind::Other, {}, {}};
    // One byte names no maker, and a short message under way that begins F0 0F may still turn out
    // to be a Mirage one. Both keep the neutral name; the length test comes first so that b[1] is
    // not read when absent.
    if (n < 2 || (n < 4 && state == MessageState::UnderWay && b[1] == 0x0F)) {
        m.text = "System exclusive";
    } else if (b[1] == 0x7E) {
        m.text = "Universal system exclusive (non-realtime)";
    } else if (b[1] == 0x7F) {
        m.text = "Universal system exclusive (realtime)";
    } else if (b[1] == 0x0F) {
        m.text = "Ensoniq system exclusive";
        if (n >= 3 && b[2] < 0x80)
            m.text += ", model " + HexByte(b[2]);
    } else if (b[1] == 0x00) {
        // A maker byte of 00 announces an identifier of two further bytes, so both must be there
        // before it is shown.
        m.text = "System exclusive";
        if (n >= 4)
            m.text += ", maker 00 " + HexByte(b[2]) + " " + HexByte(b[3]);
    } else if (b[1] < 0x80) {
        m.text = "System exclusive, maker " + HexByte(b[1]);
    } else {
        // A status byte directly after F0, as in F0 F7, is no maker number.
        m.text = "System exclusive";
    }
    m.text += state == MessageState::Complete ? ", " + Bytes(n) : Unfinished(state, n);
    return m;
}

MessageMeaning Channel(const uint8_t* b, size_t n) {
    const uint8_t status = b[0];
    // The low four bits hold 0 to 15 and people count channels from 1: status 93 hex is channel 4.
    const std::string channel = "channel " + std::to_string((status & 0x0F) + 1);
    const size_t data = static_cast<size_t>(MidiDataLength(status));
    MessageMeaning m{MessageKind::Channel, {}, {}};
    if (n < 1 + data) {
        static const char* const names[] = {"Note off",       "Note on",        "Key pressure",
                                            "Control change", "Program change", "Channel pressure",
                                            "Pitch bend"};
        // The status here is 80 to EF hex, so the index runs from 0 to 6: 90 hex gives 9 - 8 = 1,
        // "Note on".
        m.text = std::string(names[(status >> 4) - 8]) + ", " + channel + ", incomplete";
        return m;
    }
    const uint8_t d1 = b[1];
    // Program change and channel pressure carry one data byte; for them b[2] may lie past the end
    // or belong to the next message in running status.
    const uint8_t d2 = data > 1 ? b[2] : 0;
    switch (status >> 4) {
    case 0x8:
        m.text = "Note off, " + channel + ", note " + std::to_string(d1) + ", velocity " +
                 std::to_string(d2);
        break;
    case 0x9:
        // By the MIDI standard a note on with velocity 0 means note off; the text says so and
        // still shows how it was sent.
        m.text = std::string(d2 == 0 ? "Note off (note on, velocity 0), " : "Note on, ") + channel +
                 ", note " + std::to_string(d1) +
                 (d2 == 0 ? "" : ", velocity " + std::to_string(d2));
        break;
    case 0xA:
        m.text =
            "Key pressure, " + channel + ", note " + std::to_string(d1) + ", " + std::to_string(d2);
        break;
    case 0xB:
        m.text = "Control change, " + channel + ", controller " + std::to_string(d1) + " = " +
                 std::to_string(d2);
        break;
    case 0xC:
        m.text = "Program change, " + channel + ", program " + std::to_string(d1);
        break;
    case 0xD:
        m.text = "Channel pressure, " + channel + ", " + std::to_string(d1);
        break;
    default: {
        // The 14-bit value comes low seven bits first, with its centre at 8192. Data bytes 0 and
        // 64 give 0 + 8192 - 8192 = 0, and 127 and 127 give +8191; the lowest is -8192.
        const int bend = d1 + 128 * d2 - 8192;
        m.text = "Pitch bend, " + channel + ", " + (bend > 0 ? "+" : "") + std::to_string(bend);
        break;
    }
    }
    // Running status: more messages of the same status in the same bytes.
    if (n > 1 + data) {
        // The status byte is sent once, so the rest is divided by the data bytes per message:
        // seven bytes of note on give 6 / 2 = 3, the first message included. The divisor is 1 or 2
        // for every channel status, never zero.
        const size_t more = (n - 1) / data;
        m.text += " (" + std::to_string(more) + " messages in running status)";
    }
    return m;
}

MessageMeaning System(const uint8_t* b, size_t n) {
    const uint8_t status = b[0];
    switch (status) {
    case 0xF1:
        return {
            MessageKind::Other, n >= 2 ? "Time code quarter frame" : "Time code, incomplete", {}};
    case 0xF2:
        // Low seven bits first, as with pitch bend: data bytes 16 and 1 give 16 + 128 = 144.
        return {MessageKind::Other,
                n >= 3 ? "Song position " + std::to_string(b[1] + 128 * b[2])
                       : std::string("Song position, incomplete"),
                {}};
    case 0xF3:
        return {MessageKind::Other,
                n >= 2 ? "Song select " + std::to_string(b[1])
                       : std::string("Song select, incomplete"),
                {}};
    case 0xF6:
        return {MessageKind::Other, "Tune request", {}};
    case 0xF7:
        return {MessageKind::Other, "End of exclusive without its start", {}};
    case 0xF8:
        return {MessageKind::Other, "Clock", {}};
    case 0xFA:
        return {MessageKind::Other, "Start", {}};
    case 0xFB:
        return {MessageKind::Other, "Continue", {}};
    case 0xFC:
        return {MessageKind::Other, "Stop", {}};
    case 0xFE:
        return {MessageKind::Other, "Active sensing", {}};
    case 0xFF:
        return {MessageKind::Other, "System reset", {}};
    // F4, F5, F9 and FD end up here. F0 does not, as DescribeMessage sends it to SystemExclusive.
    default:
        return {MessageKind::Other, "Undefined status " + HexByte(status), {}};
    }
}

} // namespace

const char* MessageKindName(MessageKind kind) {
    switch (kind) {
    case MessageKind::Keys:
        return "Keys";
    case MessageKind::Request:
        return "Requests";
    case MessageKind::Dump:
        return "Dumps";
    case MessageKind::Report:
        return "Reports";
    case MessageKind::Channel:
        return "Channel messages";
    case MessageKind::Other:
        break;
    }
    // Also the answer for a value outside the enumeration, so the caller never gets a null
    // pointer.
    return "Other";
}

std::string KeyName(uint8_t code) {
    if (code <= 9)
        return std::to_string(code);
    switch (code) {
    case 0x0A:
        return "Enter";
    case 0x0B:
        return "Cancel";
    case MirageKey::Param:
        return "Param";
    case MirageKey::Value:
        return "Value";
    case MirageKey::Up:
        return "Up";
    case MirageKey::Down:
        return "Down";
    case 0x10:
        return "Load Upper";
    case 0x11:
        return "Load Lower";
    case 0x12:
        return "Sample Upper";
    case 0x13:
        return "Sample Lower";
    case MirageKey::UpperBank:
        return "Upper Bank";
    case MirageKey::LowerBank:
        return "Lower Bank";
    case 0x16:
        return "Load Seq";
    case 0x17:
        return "Save Seq";
    default:
        return "key " + HexByte(code);
    }
}

MessageMeaning DescribeMessage(const uint8_t* bytes, size_t length, MessageState state) {
    // Must come before the first byte is read; the readers below rely on at least one byte being
    // there.
    if (bytes == nullptr || length == 0)
        return {MessageKind::Other, "Nothing", {}};
    const uint8_t first = bytes[0];
    if (first == 0xF0)
        return SystemExclusive(bytes, length, state);
    if (first < 0x80) {
        // Without a status byte at the front, a closing F7 is the only sign that these bytes are
        // the tail of a system-exclusive message.
        const bool ends = bytes[length - 1] == 0xF7;
        return {MessageKind::Other,
                (ends ? "Rest of a system-exclusive message, " : "Data bytes without a status, ") +
                    Bytes(length),
                {}};
    }
    // F0 has been dealt with above, so this leaves 80 to EF for Channel and F1 to FF for System.
    // Neither takes the state, which only says how far a system-exclusive message has come; they
    // judge completeness by the length.
    if (first < 0xF0)
        return Channel(bytes, length);
    return System(bytes, length);
}

} // namespace kestrel
