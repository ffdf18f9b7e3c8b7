/*
 * Turns the command-line arguments into a ToolOptions and holds the help text. ParseToolOptions
 * walks the arguments once, splits off an inline value, and hands numbers and byte lists to the
 * small parsers above it. Those write their result only on success, and the first bad argument
 * ends the walk with a reason in error. Rules that span two options are checked after the walk, so
 * the order of options does not matter to them.
 */
#include "ToolOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestrel {
namespace {

bool ParseCount(const std::string& text, size_t& out) {
    // strtoull accepts a sign and wraps negative numbers into large positive ones, so a leading
    // sign is refused before it is called.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be digits: "12x" stops at the x and fails. The 32-bit limit lets the
    // caller narrow the count to unsigned without losing bits.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<size_t>(v);
    return true;
}

bool ParseFactor(const std::string& text, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". NaN would pass both range tests, since every ordered
    // comparison with it is false, so isfinite has to catch it.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v <= 0 ||
        v > 10000)
        return false;
    out = v;
    return true;
}

// "sensing", "note", or hex bytes separated by commas or spaces.
bool ParseStray(const std::string& text, std::vector<uint8_t>& out) {
    if (text == "sensing") {
        out = {0xFE};
        return true;
    }
    if (text == "note") {
        out = {0x90, 0x3C, 0x40};
        return true;
    }
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ',' || text[i] == ' ') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])))
            ++j;
        // Each byte is one or two hex digits. "F8,FE" gives F8, skips the comma and gives FE;
        // "F8FE" is a run of four digits and fails, and so does a character that is neither a
        // digit nor a separator, because j then stays at i.
        if (j == i || j - i > 2)
            return false;
        bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, j - i).c_str(), nullptr, 16)));
        i = j;
    }
    // Text made only of separators reaches this point with no bytes, so it is refused here along
    // with lists longer than 64.
    if (bytes.empty() || bytes.size() > 64)
        return false;
    out = bytes;
    return true;
}

} // namespace

bool ParseToolOptions(const std::vector<std::string>& args, ToolOptions& o, std::string& error) {
    error.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        // Only the first equals sign splits, so a file name may contain others: "--image=a=b.img"
        // gives "a=b.img". Short options are not split, so "-v=1" ends up as an unknown option.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Takes the inline value if there is one, even an empty one. Otherwise it uses the next
        // argument, whatever it looks like, and advances i so the loop does not read it again as
        // an option.
        auto need = [&](std::string& v) {
            if (hasValue) {
                v = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        auto noValue = [&] {
            if (hasValue)
                error = arg + " takes no value";
            return !hasValue;
        };
        std::string v;
        size_t n = 0;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--jack") {
            if (!noValue())
                return false;
            // When both --jack and --alsa are given, the later one wins.
            o.api = ToolOptions::Api::Jack;
        } else if (arg == "--alsa") {
            if (!noValue())
                return false;
            o.api = ToolOptions::Api::Alsa;
        } else if (arg == "--name") {
            if (!need(v))
                return false;
            if (v.empty() || v.size() > 40) {
                error = "--name needs 1 to 40 characters";
                return false;
            }
            o.name = v;
        } else if (arg == "--wire") {
            double f = 1;
            // The value is optional here, so only the inline form is read. In "--wire 2" the
            // factor stays 1 and the 2 is then refused as an unknown option.
            if (hasValue && !ParseFactor(value, f)) {
                error = "--wire=FACTOR needs a number above 0 (at most 10000)";
                return false;
            }
            o.model.wireFactor = f;
        } else if (arg == "--drop-key") {
            if (!need(v) || !ParseCount(v, n) || n == 0) {
                // need has already set error if the value is missing. An empty error means there
                // was a value but it was bad, so only then is this text used.
                if (error.empty())
                    error = "--drop-key needs a count of 1 or more";
                return false;
            }
            o.model.dropEveryNthKey = static_cast<unsigned>(n);
        } else if (arg == "--cut-reply") {
            if (!need(v) || !ParseCount(v, n)) {
                if (error.empty())
                    error = "--cut-reply needs a byte count";
                return false;
            }
            o.model.cutReplyAfter = n;
        } else if (arg == "--never-finish") {
            if (!noValue())
                return false;
            o.model.neverFinishReply = true;
        } else if (arg == "--stray-after") {
            if (!need(v) || !ParseCount(v, n)) {
                if (error.empty())
                    error = "--stray-after needs a byte count";
                return false;
            }
            o.model.strayAfter = n;
        } else if (arg == "--stray") {
            if (!need(v) || !ParseStray(v, o.model.strayBytes)) {
                if (error.empty())
                    error = "--stray needs sensing, note, or hex bytes such as F8,FE";
                return false;
            }
        } else if (arg == "--silent") {
            if (!noValue())
                return false;
            o.model.answerNothing = true;
        } else if (arg == "--image") {
            if (!need(v))
                return false;
            if (v.empty()) {
                error = "--image needs a file name";
                return false;
            }
            o.image = v;
        } else if (arg == "--sound") {
            if (!need(v) || !ParseCount(v, n) || n < 1 || n > 3) {
                if (error.empty())
                    error = "--sound needs a sound number, 1 to 3";
                return false;
            }
            o.sound = static_cast<int>(n);
        } else if (arg == "--verbose" || arg == "-v") {
            if (!noValue())
                return false;
            o.verbose = true;
        } else {
            // Quotes the argument as typed, because arg has lost its inline value by now.
            error = "unknown option " + args[i];
            return false;
        }
    }
    if (o.sound != 0 && o.image.empty()) {
        error = "--sound needs --image FILE";
        return false;
    }
    // An image without a number means its first sound, so from here on a named image always comes
    // with a sound from 1 to 3.
    if (!o.image.empty() && o.sound == 0)
        o.sound = 1;
    return true;
}

// The defaults and limits in this text are typed by hand, so a change to the parser or to
// ToolOptions must be repeated here.
std::string ToolUsage() {
    return R"(Usage: kestrel-mirage [options]

A virtual Ensoniq Mirage on a MIDI port pair. It answers the configuration,
program-dump and wave-table requests, takes wave-table dumps, program data
uploads and key messages, and records the notes it is played. Ctrl+C (or
SIGTERM) ends it.

MIDI system:
  --jack             JACK (a server must be running; none is started)
  --alsa             the ALSA sequencer
                     (default: JACK when a server runs, else ALSA)
  --name NAME        client name (default kestrel-mirage); the ports are
                     NAME-in:in (send to the sampler) and NAME-out:out
                     (its replies)

Speed:
  --wire[=FACTOR]    emulate the MIDI wire, 3,125 bytes/s times FACTOR
                     (default 1), in both directions; without it replies go
                     out as fast as the port takes them safely

Sounds:
  --image FILE       start from a sound of this Mirage disk image (a raw
                     .img of 450,560 bytes) instead of the built-in sounds
  --sound N          which sound of the image, 1 to 3 (default 1)

Faults, for testing a program's handling of them:
  --drop-key N       lose every N-th key press
  --cut-reply K      end every reply (with F7) after K bytes
  --never-finish     send replies without their closing F7
  --stray-after K    put stray bytes inside every reply after K bytes
  --stray KIND       which: sensing (FE, the default), note (90 3C 40),
                     or hex bytes such as F8,FE
  --silent           answer no request (keys, dumps and notes still count)

Other:
  -v, --verbose      log every message received and sent, in hex
  -h, --help         this text
)";
}

} // namespace kestrel
