// Feeds arbitrary bytes to the disk image loader. A refused image must say
// why and leave the image as it was; an accepted one must hold exactly the
// bytes it was given, and every sound in it must survive being read, stored
// into a new image and stored back into its own slot, byte for byte.
#include "sounds/DiskImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kestrel;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckHalf(const SoundHalf& h) {
    Check(h.WaveMemory().size() == SoundHalf::kWaveMemorySize);
    for (int n = 1; n <= 8; ++n) {
        const WavesampleSummary w = h.Wavesample(n);
        Check(w.number == n && w.pages.first <= w.pages.last);
        Check(h.WavesampleBytes(n).size() == w.samples);
    }
    // The covering wavesamples and the uncovered pages account for every page.
    std::vector<bool> covered(SoundHalf::kPageCount, false);
    for (int n : h.CoveringWavesamples())
        for (int p = h.Wavesample(n).pages.first; p <= h.Wavesample(n).pages.last; ++p)
            covered[static_cast<size_t>(p)] = true;
    for (const PageRange& gap : h.UncoveredPages())
        for (int p = gap.first; p <= gap.last; ++p) {
            Check(!covered[static_cast<size_t>(p)]);
            covered[static_cast<size_t>(p)] = true;
        }
    for (bool c : covered)
        Check(c);
    const std::vector<uint8_t> upload = h.ToUpload();
    MirProgramData back;
    bool upper = false;
    Check(back.FromMessage(upload.data(), upload.size(), upper));
    Check(back == h.ProgramData() && upper == (h.Which() == KeyboardHalf::Upper));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    DiskImage image;
    std::string error;
    const bool ok = image.FromBytes(bytes, error);
    Check(ok == error.empty());
    if (!ok) {
        Check(image.Bytes() == DiskImage().Bytes());
        return 0;
    }
    Check(image.Bytes() == bytes);
    Check(!image.OperatingSystemText().empty());

    DiskImage fresh;
    for (int s = 1; s <= DiskImage::kSoundSlots; ++s) {
        Sound sound;
        Check(image.GetSound(s, sound));
        Check(sound.CheckProgramData().empty());
        CheckHalf(sound.Lower());
        CheckHalf(sound.Upper());
        Check(fresh.SetSound(s, sound, error));
        Sound back;
        Check(fresh.GetSound(s, back) && back == sound);
        Check(image.SetSound(s, sound, error));
        Check(image.Bytes() == bytes);
    }
    DiskImage again;
    Check(again.FromBytes(fresh.Bytes(), error));
    for (const DiskImage::ConfigurationEntry& e : DiskImage::ConfigurationLayout())
        Check(image.ConfigurationValue(e.parameter) ==
              bytes[DiskImage::kConfigurationOffset + e.offset]);
    return 0;
}
