/*
 * Maps the sounds, the configuration values and the system area of a Mirage floppy onto one flat
 * byte vector. A half is stored as one run of bytes that steps over each track's small sector, and
 * HalfByteOffset is where that layout is worked out for both reading and writing. Bytes from
 * outside pass CheckBytes before they replace the vector, and program data is checked before a
 * half is stored. Configuration parameters go through the table in ConfigurationLayout instead,
 * which gives each its byte in the sector.
 */
#include "sounds/DiskImage.h"

#include "mirage/MirConfigParams.h"
#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "sounds/FileBytes.h"

#include <algorithm>
#include <cstdio>

namespace kestrel {
namespace {

constexpr size_t kHalfBytes =
    DiskImage::kTracksPerHalf * DiskImage::kLargeSectors * DiskImage::kLargeSectorSize; // 66,560
// 13 tracks × 5 sectors × 1,024 = 66,560 = 1,024 + 65,536, so a half fills its tracks' large
// sectors exactly and the next half can start on the following track.
static_assert(kHalfBytes == DiskImage::kProgramSectorSize + SoundHalf::kWaveMemorySize,
              "a half is its program sector and its wave memory");
static_assert(DiskImage::kSize == 450560, "a Mirage disk image is 450,560 bytes");
// 11 × 5,632 + 5 × 1,024 = 67,072, which is 0x10600.
static_assert(DiskImage::kConfigurationOffset == 0x10600, "the configuration sector");
// The value loops in ReadHalf and WriteHalf start at byte 0 of the half; more values than this
// would run into its wave memory.
static_assert(MirProgramData::kValueCount <= DiskImage::kProgramSectorSize,
              "the program values fit their sector");

// The first bytes of a disk made for a third-party operating system.
constexpr uint8_t kThirdPartyMarker[4] = {0x88, 0x09, 0x0B, 0x05};
constexpr int kSystemTracks = 2;      // tracks 0-1 whole
constexpr int kLastSystemTrack = 10;  // and the small sectors of tracks 2-10

bool ValidSound(int sound) { return sound >= 1 && sound <= DiskImage::kSoundSlots; }

// Reads four bytes without looking at the length, so the size must have been checked first.
bool ThirdParty(const std::vector<uint8_t>& bytes) {
    return std::equal(std::begin(kThirdPartyMarker), std::end(kThirdPartyMarker), bytes.begin());
}

} // namespace

DiskImage::DiskImage() : m_bytes(kSize, 0) {}

// A number outside 1-3 is taken as sound 1, which keeps the offset inside the image but hides the
// mistake; callers that must refuse it test ValidSound first. Sound 3 upper gives 2 + 26 × 2 + 13
// = 67, and its 13 tracks end at 79, the last on the disk.
int DiskImage::FirstTrackOf(int sound, KeyboardHalf half) {
    if (!ValidSound(sound))
        sound = 1;
    return 2 + 2 * kTracksPerHalf * (sound - 1) + (half == KeyboardHalf::Upper ? kTracksPerHalf : 0);
}

size_t DiskImage::HalfByteOffset(int sound, KeyboardHalf half, size_t n) {
    constexpr size_t kLargePart = kLargeSectors * kLargeSectorSize; // a track's large sectors
    // An n past the end gives the half's last byte instead of one in the next half.
    n = std::min(n, kHalfBytes - 1);
    // For sound 1 lower, byte 5,119 lies at 2 × 5,632 + 5,119 = 16,383, while byte 5,120 goes to
    // the start of track 3, at 16,896; the 512 bytes between are track 2's small sector.
    const size_t track = static_cast<size_t>(FirstTrackOf(sound, half)) + n / kLargePart;
    return track * kTrackSize + n % kLargePart;
}

// Returns an empty string when the bytes are acceptable. The size test comes first because all
// later steps index the bytes on the strength of it.
std::string DiskImage::CheckBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != kSize) {
        const std::string got = bytes.empty() ? std::string("The file is empty")
                                              : "The file is " + GroupedNumber(bytes.size()) +
                                                    (bytes.size() == 1 ? " byte long" : " bytes long");
        return got + ", but a Mirage disk image is " + GroupedNumber(kSize) +
               " bytes (80 tracks of 5,632). Choose a raw .img image of a Mirage floppy.";
    }
    if (ThirdParty(bytes))
        return "This image holds a third-party operating system, whose disks are laid out "
               "differently. Only disks of the Mirage's own operating system can be read.";
    // A scratch image lets the check use the same ReadHalf as later reads, without touching the
    // image being loaded.
    DiskImage probe;
    probe.m_bytes = bytes;
    for (int s = 1; s <= kSoundSlots; ++s) {
        for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
            const std::string problem = probe.ReadHalf(s, h).CheckProgramData();
            if (!problem.empty())
                return "Sound " + std::to_string(s) + " of the image is damaged or is not a "
                       "Mirage sound (" + HalfName(h) + " half, " + problem + "). Nothing was loaded.";
        }
    }
    return {};
}

// The bytes are moved in only after the check, so a refusal leaves the present image as it was. On
// success the check's empty result also clears the error.
bool DiskImage::FromBytes(std::vector<uint8_t> bytes, std::string& error) {
    error = CheckBytes(bytes);
    if (!error.empty())
        return false;
    m_bytes = std::move(bytes);
    return true;
}

bool DiskImage::Load(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    // With the limit at the exact image size, a file that is too long fails here with an empty
    // error and its size, and gets the text below. One that is too short is read normally and
    // refused by FromBytes.
    if (!ReadFileBytes(path, kSize, bytes, size, error)) {
        if (!error.empty()) {
            error = "The disk image could not be read: " + error + ".";
            return false;
        }
        error = "The file is " + GroupedNumber(size) + " bytes long, but a Mirage disk image is " +
                GroupedNumber(kSize) + " bytes (80 tracks of 5,632). Choose a raw .img image of a "
                "Mirage floppy.";
        return false;
    }
    return FromBytes(std::move(bytes), error);
}

bool DiskImage::Save(const std::string& path, std::string& error) const {
    if (!WriteFileBytes(path, m_bytes, error)) {
        error = "The disk image was not saved: " + error + ". Any file that was there is unchanged.";
        return false;
    }
    return true;
}

DiskImage::OperatingSystem DiskImage::GetOperatingSystem() const {
    // Blank means filled with one value, whatever it is, so the first byte serves as the pattern
    // for the whole system area.
    const uint8_t fill = m_bytes[0];
    const auto same = [fill](uint8_t b) { return b == fill; };
    bool blank = std::all_of(m_bytes.begin(), m_bytes.begin() + kSystemTracks * kTrackSize, same);
    // Stops at the first sector that differs. The small sectors are compared with the fill of
    // track 0, so two areas with different fills don't count as blank.
    for (int t = kSystemTracks; blank && t <= kLastSystemTrack; ++t) {
        const auto sector = m_bytes.begin() + static_cast<std::ptrdiff_t>(t * kTrackSize +
                                                                          kLargeSectors * kLargeSectorSize);
        blank = std::all_of(sector, sector + kSmallSectorSize, same);
    }
    // This must precede the test for four zeros: a new image is all zeros and would otherwise pass
    // as the standard system.
    if (blank)
        return OperatingSystem::None;
    if (std::all_of(m_bytes.begin(), m_bytes.begin() + 4, [](uint8_t b) { return b == 0; }))
        return OperatingSystem::Standard;
    return OperatingSystem::Unrecognised;
}

std::string DiskImage::OperatingSystemText() const {
    switch (GetOperatingSystem()) {
    case OperatingSystem::None:
        return "This image holds no operating system: a Mirage will not boot from it. Its sounds "
               "can still be sent over MIDI to a sampler that is running.";
    case OperatingSystem::Standard:
        return "This image holds the Mirage's own operating system.";
    case OperatingSystem::Unrecognised: {
        // Four pairs of digits, three spaces and the terminator take 12 characters.
        char first[16];
        std::snprintf(first, sizeof first, "%02X %02X %02X %02X", m_bytes[0], m_bytes[1],
                      m_bytes[2], m_bytes[3]);
        return std::string("This image holds an operating system that is not recognised (it "
                           "begins ") + first + "); its sounds are read where the Mirage's own "
                           "system keeps them.";
    }
    }
    return {};
}

// Expects a sound number already checked, since FirstTrackOf would turn a wrong one into sound 1.
SoundHalf DiskImage::ReadHalf(int sound, KeyboardHalf half) const {
    SoundHalf h(half);
    MirProgramData::Values& values = h.ProgramData().GetValues();
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = m_bytes[HalfByteOffset(sound, half, i)];
    // Wave memory: 64 KiB from the second large sector of the first track on,
    // in runs of whole large-sector tracks.
    std::vector<uint8_t> memory(SoundHalf::kWaveMemorySize);
    for (size_t n = 0; n < memory.size();) {
        const size_t at = HalfByteOffset(sound, half, kProgramSectorSize + n);
        // A run ends where the track's large sectors end. The first starts after the program
        // sector and is 5,120 - 1,024 = 4,096 bytes; twelve more of 5,120 make up the 65,536.
        const size_t run = std::min(memory.size() - n,
                                    kLargeSectors * kLargeSectorSize - (at % kTrackSize));
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(at), run, memory.begin() + static_cast<std::ptrdiff_t>(n));
        n += run;
    }
    h.WritePages(0, memory.data(), memory.size());
    return h;
}

// The half itself says whether it goes to the lower or the upper tracks. The sound number must be
// checked beforehand, or a wrong one would overwrite sound 1.
void DiskImage::WriteHalf(int sound, const SoundHalf& half) {
    const KeyboardHalf which = half.Which();
    const MirProgramData::Values& values = half.ProgramData().GetValues();
    for (size_t i = 0; i < values.size(); ++i)
        m_bytes[HalfByteOffset(sound, which, i)] = values[i];
    const std::vector<uint8_t>& memory = half.WaveMemory();
    for (size_t n = 0; n < memory.size();) {
        const size_t at = HalfByteOffset(sound, which, kProgramSectorSize + n);
        const size_t run = std::min(memory.size() - n,
                                    kLargeSectors * kLargeSectorSize - (at % kTrackSize));
        std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(n), run,
                    m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
        n += run;
    }
}

// Also false for a number outside 1-3, so false alone doesn't prove that the slot holds a sound.
bool DiskImage::IsSoundBlank(int sound) const {
    Sound s;
    return GetSound(sound, s) && s.IsBlank();
}

bool DiskImage::GetHalf(int sound, KeyboardHalf half, SoundHalf& out) const {
    if (!ValidSound(sound))
        return false;
    out = ReadHalf(sound, half);
    return true;
}

bool DiskImage::GetSound(int sound, Sound& out) const {
    if (!ValidSound(sound))
        return false;
    out.SetHalf(ReadHalf(sound, KeyboardHalf::Lower));
    out.SetHalf(ReadHalf(sound, KeyboardHalf::Upper));
    return true;
}

bool DiskImage::SetHalf(int sound, const SoundHalf& in, std::string& error) {
    if (!ValidSound(sound)) {
        error = "There is no sound " + std::to_string(sound) + " on a Mirage disk; choose 1, 2 or 3.";
        return false;
    }
    const std::string problem = in.CheckProgramData();
    if (!problem.empty()) {
        error = std::string("The ") + HalfName(in.Which()) + " half was not stored: its program "
                "data is out of range (" + problem + ").";
        return false;
    }
    WriteHalf(sound, in);
    error.clear();
    return true;
}

bool DiskImage::SetSound(int sound, const Sound& in, std::string& error) {
    if (!ValidSound(sound)) {
        error = "There is no sound " + std::to_string(sound) + " on a Mirage disk; choose 1, 2 or 3.";
        return false;
    }
    // Both halves are checked before either is written, so a bad upper half can't leave a new
    // lower half beside the old upper one.
    const std::string problem = in.CheckProgramData();
    if (!problem.empty()) {
        error = "The sound was not stored: its program data is out of range (" + problem + ").";
        return false;
    }
    WriteHalf(sound, in.Lower());
    WriteHalf(sound, in.Upper());
    error.clear();
    return true;
}

// Offsets 0 and 11-14 have no entry, so the setters below leave those bytes alone.
const std::vector<DiskImage::ConfigurationEntry>& DiskImage::ConfigurationLayout() {
    // Byte 1 on: 21-25, 73-77, four unused bytes, 81-87.
    static const std::vector<ConfigurationEntry> layout = {
        {21, 1},  {22, 2},  {23, 3},  {24, 4},  {25, 5},  {73, 6},  {74, 7},  {75, 8},  {76, 9},
        {77, 10}, {81, 15}, {82, 16}, {83, 17}, {84, 18}, {85, 19}, {86, 20}, {87, 21},
    };
    return layout;
}

// The result is an int so that -1 stays distinct from all stored bytes, 0-255.
int DiskImage::ConfigurationValue(int parameter) const {
    for (const ConfigurationEntry& e : ConfigurationLayout())
        if (e.parameter == parameter)
            return m_bytes[kConfigurationOffset + e.offset];
    return -1;
}

bool DiskImage::SetConfigurationValue(int parameter, uint8_t value) {
    for (const ConfigurationEntry& e : ConfigurationLayout())
        if (e.parameter == parameter) {
            m_bytes[kConfigurationOffset + e.offset] = value;
            return true;
        }
    return false;
}

void DiskImage::SetConfigurationFromReply(const uint8_t* bytes, size_t length) {
    uint8_t values[MirConfigParams::kValueCount] = {};
    // Only the first decoded entries of values come from the reply; the rest are still the initial
    // zeros and must not reach the image.
    const size_t decoded = DecodeNybbleBlock(bytes, length, 4, values, MirConfigParams::kValueCount);
    for (const ConfigurationEntry& e : ConfigurationLayout()) {
        const ParameterInfo* p = FindParameter(e.parameter);
        if (p == nullptr || p->scope != ParamScope::Configuration || p->valueIndex < 0 ||
            static_cast<size_t>(p->valueIndex) >= decoded)
            continue; // a reply cut short leaves the block's byte as it was
        m_bytes[kConfigurationOffset + e.offset] = values[p->valueIndex];
    }
}

} // namespace kestrel
