#pragma once
// Whole files in and out, for the disk images and system-exclusive files.
// Reading never takes more than a given limit; writing replaces the file
// safely (mirage/FileReplacement.h): a failed write leaves an existing file
// as it was.

#include "mirage/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// Reads the file at `path` into `bytes`. A file larger than `limit` is not
// read: false, with `size` holding its size and `error` empty, so that the
// caller can say what it expected. Any other failure: false with `error`
// saying what happened ("cannot open FILE: No such file or directory").
bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   uint64_t& size, std::string& error);

// Replaces the file at `path` (or makes it) with `bytes`. A symbolic link
// stays a link, and the file it names gets the new content. An existing
// file keeps its permissions. False with `error` when it did not work.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error);

} // namespace kestrel
