/*
 * Builds a starting sampler state from one sound of a disk image: StateFromImage loads and checks
 * the image, then StateWithSound copies both keyboard halves over the built-in state.
 */
#include "ImageStart.h"

#include "sounds/DiskImage.h"

namespace kestrel {

MirageState StateWithSound(const Sound& sound) {
    MirageState state = MirageState::Initial();
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
        const SoundHalf& half = sound.Half(h);
        state.halves[h == KeyboardHalf::Upper ? UpperHalf : LowerHalf].Load(
            half.ProgramData(), half.WaveMemory().data(), half.WaveMemory().size());
    }
    return state;
}

bool StateFromImage(const std::string& path, int sound, MirageState& state, std::string& error) {
    DiskImage image;
    if (!image.Load(path, error))
        return false;
    Sound s;
    if (!image.GetSound(sound, s)) {
        error = "there is no sound " + std::to_string(sound) + " on a Mirage disk; choose 1 to 3";
        return false;
    }
    if (s.IsBlank()) {
        error = "sound " + std::to_string(sound) + " of " + path +
                " is blank: the image holds no sound there";
        return false;
    }
    // Assigned only after the checks have passed, so a failed call leaves the caller's state as it
    // was.
    state = StateWithSound(s);
    return true;
}

} // namespace kestrel
