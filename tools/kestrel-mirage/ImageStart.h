#pragma once
// Starting the virtual Mirage from a sound of a disk image, as a sampler
// that has just loaded that sound from a floppy.

#include "emulator/MirageState.h"
#include "sounds/Sound.h"

#include <string>

namespace kestrel {

// The built-in state with both halves replaced by the sound's program data
// and wave memory. The configuration stays the built-in one.
MirageState StateWithSound(const Sound& sound);

// Loads the image at `path` and makes `state` hold its sound `sound` (1-3).
// False with a one-line reason for an image that cannot be read or a sound
// that is blank.
bool StateFromImage(const std::string& path, int sound, MirageState& state, std::string& error);

} // namespace kestrel
