#pragma once
// A raw image of a Mirage floppy (.img, as floppy emulators use): 80 tracks
// of five 1,024-byte sectors and one 512-byte sector, in track order.
//
//   operating system  tracks 0-1, and sector 5 of tracks 2-10
//   configuration     sector 5 of track 11
//   sounds 1-3        each half on 13 tracks from track 2, 15, 28, 41, 54,
//                     67 (sound 1 lower, 1 upper, 2 lower, ...), large
//                     sectors only: its program data sector (the 625
//                     values, then padding), then its 65,536 bytes of wave
//                     memory
//   directory, sequences  the small sectors of tracks 12-79
//
// The image keeps all 450,560 bytes. Writing a sound changes only that
// sound's program values and wave memory; the operating system, the
// directory, the sequences and the padding after the program values stay
// exactly as they were.

#include "sounds/Sound.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class DiskImage {
public:
    static constexpr int kTracks = 80;
    static constexpr size_t kLargeSectorSize = 1024;
    static constexpr int kLargeSectors = 5;
    static constexpr size_t kSmallSectorSize = 512;
    static constexpr size_t kTrackSize = kLargeSectors * kLargeSectorSize + kSmallSectorSize; // 5,632
    static constexpr size_t kSize = kTracks * kTrackSize; // 450,560
    static constexpr int kSoundSlots = 3;
    static constexpr int kTracksPerHalf = 13;
    static constexpr size_t kProgramSectorSize = kLargeSectorSize;
    static constexpr int kConfigurationTrack = 11;
    static constexpr size_t kConfigurationOffset = kConfigurationTrack * kTrackSize + 5 * kLargeSectorSize;

    enum class OperatingSystem {
        None,         // the system area holds one byte value throughout: will not boot
        Standard,     // begins 00 00 00 00, the sampler's own
        Unrecognised, // something else; sounds are read where the standard system keeps them
    };

    // A new, empty image: every byte 0, so no operating system, no sounds,
    // and a configuration block of zeros.
    DiskImage();

    // Takes an image's bytes. Refuses, with a text saying why and leaving
    // this image unchanged: a size other than 450,560 bytes, a third-party
    // operating system (its disks are laid out differently), and a sound
    // whose program data is out of range (a damaged disk, or not a Mirage's).
    bool FromBytes(std::vector<uint8_t> bytes, std::string& error);
    // The same from a file.
    bool Load(const std::string& path, std::string& error);
    // Writes all 450,560 bytes via a temporary file and a rename.
    bool Save(const std::string& path, std::string& error) const;

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    OperatingSystem GetOperatingSystem() const;
    bool HoldsOperatingSystem() const { return GetOperatingSystem() != OperatingSystem::None; }
    // One sentence on the operating system for the window and the command
    // line, e.g. that a new image will not boot.
    std::string OperatingSystemText() const;

    // Sound 1-3; any other number fails.
    bool IsSoundBlank(int sound) const;
    bool GetSound(int sound, Sound& out) const;
    bool GetHalf(int sound, KeyboardHalf half, SoundHalf& out) const;
    // Stores a sound (or one half, as the half it says it is) in slot 1-3.
    // Refuses program data that is out of range, so that every image this
    // writes can be read again; the image is then unchanged.
    bool SetSound(int sound, const Sound& in, std::string& error);
    bool SetHalf(int sound, const SoundHalf& in, std::string& error);

    // The configuration block: the parameters it stores, one byte each, in
    // the representation of the configuration reply (Channel 0-based, the
    // values the reply doubles doubled).
    struct ConfigurationEntry {
        int parameter; // front-panel number, e.g. 21
        size_t offset; // byte within the configuration sector
    };
    static const std::vector<ConfigurationEntry>& ConfigurationLayout();
    // -1 for a parameter the block does not store.
    int ConfigurationValue(int parameter) const;
    bool SetConfigurationValue(int parameter, uint8_t value);
    // Every stored parameter from a configuration reply (bytes as received,
    // decoded by the reply's own rule); the block's other bytes stay.
    void SetConfigurationFromReply(const uint8_t* bytes, size_t length);

    // Where a half's n-th byte (program sector first, then wave memory)
    // lies in the image. n below 66,560.
    static size_t HalfByteOffset(int sound, KeyboardHalf half, size_t n);
    static int FirstTrackOf(int sound, KeyboardHalf half);

private:
    static std::string CheckBytes(const std::vector<uint8_t>& bytes);
    SoundHalf ReadHalf(int sound, KeyboardHalf half) const;
    void WriteHalf(int sound, const SoundHalf& half);

    std::vector<uint8_t> m_bytes;
};

} // namespace kestrel
