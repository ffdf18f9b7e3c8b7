#pragma once
// The command line of kestrel-mirage.

#include "emulator/MirageModel.h"

#include <string>
#include <vector>

namespace kestrel {

struct ToolOptions {
    enum class Api { Any, Jack, Alsa };
    Api api = Api::Any;
    std::string name = "kestrel-mirage";
    MirageModel::Options model;
    // Start from sound `sound` (1-3) of this disk image instead of the
    // built-in sounds; empty for those.
    std::string image;
    int sound = 0; // 0: not given (sound 1 when an image is)
    bool verbose = false;
    bool help = false;
};

// Fills `options` from argv[1..]. False with a one-line reason in `error`
// for anything it does not understand.
bool ParseToolOptions(const std::vector<std::string>& args, ToolOptions& options,
                      std::string& error);

// The --help text.
std::string ToolUsage();

} // namespace kestrel
