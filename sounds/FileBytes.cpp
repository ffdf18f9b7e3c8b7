/*
 * Reads a whole file into memory up to a size limit, and writes one by way of a temporary file
 * that takes the target's place as the last step. Both functions return false on failure with a
 * reason in the error text, except that a file over the limit is reported by an empty error and
 * its size.
 */
#include "sounds/FileBytes.h"

#include "mirage/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

std::string Reason(int code) { return std::strerror(code); }

} // namespace

// The caller's bytes are replaced only on success. False with an empty error means the file is
// larger than limit.
bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   uint64_t& size, std::string& error) {
    error.clear();
    size = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + path + ": " + Reason(errno);
        return false;
    }
    std::vector<uint8_t> data;
    // Read in pieces up to one byte past the limit, so that a file whose size
    // the system reports wrongly (a pipe, /proc) is still bounded.
    char buffer[65536];
    bool tooLarge = false;
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n > 0) {
            // Tested before the piece is added, so data never exceeds the limit; a file of exactly
            // limit bytes passes.
            if (data.size() + n > limit) {
                tooLarge = true;
                break;
            }
            data.insert(data.end(), buffer, buffer + n);
        }
        // A short read means the end of the file or an error; ferror tells them apart below.
        if (n < sizeof buffer)
            break;
    }
    const bool failed = std::ferror(f) != 0;
    // Saved now because fclose may change errno.
    const int code = errno;
    std::fclose(f);
    if (tooLarge) {
        std::error_code ec;
        const uintmax_t s = fs::file_size(path, ec);
        // If the size can't be had, limit + 1 stands for too large.
        size = ec ? static_cast<uint64_t>(limit) + 1 : static_cast<uint64_t>(s);
        return false;
    }
    if (failed) {
        error = "cannot read " + path + ": " + Reason(code);
        return false;
    }
    size = data.size();
    bytes = std::move(data);
    return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
    error.clear();
    FileReplacement replacement(path);
    std::error_code ec;
    if (fs::is_directory(replacement.Target(), ec)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    int code = 0;
    if (!replacement.Create(code)) {
        error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    std::FILE* f = std::fopen(replacement.TemporaryPath().c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    // Cleared so that a failure which sets no code shows as 0 and becomes EIO below.
    errno = 0;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The flush stands first so that it runs even after a short write.
    ok = std::fflush(f) == 0 && ok;
    code = errno;
    // A failed close counts as a failed write, but doesn't displace the code of an earlier error.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok && code == 0)
        code = EIO;
    // Commits only after a successful close, so an incomplete temporary file never replaces the
    // target.
    if (ok && !replacement.Commit(ec)) {
        ok = false;
        code = ec.value();
    }
    if (!ok)
        error = "cannot write " + path + ": " + Reason(code);
    return ok;
}

} // namespace kestrel
