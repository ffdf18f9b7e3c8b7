#include "sounds/FileBytes.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

std::string Reason(int code) { return std::strerror(code); }

// The file a write replaces: a symbolic link is followed.
fs::path Target(const std::string& path) {
    const fs::path p(path);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)))
        return p;
    fs::path real = fs::canonical(p, ec);
    if (!ec)
        return real;
    fs::path named = fs::read_symlink(p, ec); // dangling: the file it would make
    if (ec)
        return p;
    return named.is_absolute() ? named : p.parent_path() / named;
}

// A new, empty file of a fresh name in the target's folder, open for writing.
std::FILE* CreateTemporaryBeside(const fs::path& target, fs::path& temporary) {
    static unsigned counter = 0;
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = ".kestrel-save-" + std::to_string(stamp) + "-" +
                                 std::to_string(++counter) + ".tmp";
        temporary = folder.empty() ? fs::path(name) : folder / name;
        errno = 0;
        // "x": never take over a file that already exists.
        if (std::FILE* f = std::fopen(temporary.string().c_str(), "wbx"))
            return f;
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

} // namespace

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
            if (data.size() + n > limit) {
                tooLarge = true;
                break;
            }
            data.insert(data.end(), buffer, buffer + n);
        }
        if (n < sizeof buffer)
            break;
    }
    const bool failed = std::ferror(f) != 0;
    const int code = errno;
    std::fclose(f);
    if (tooLarge) {
        std::error_code ec;
        const uintmax_t s = fs::file_size(path, ec);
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
    const fs::path target = Target(path);
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    if (exists && fs::is_directory(target, ec)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    fs::path temporary;
    std::FILE* f = CreateTemporaryBeside(target, temporary);
    if (f == nullptr) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    errno = 0;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    int code = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok && code == 0)
        code = EIO;
    if (ok && exists)
        fs::permissions(temporary, fs::status(target, ec).permissions(), ec);
    if (ok) {
        fs::rename(temporary, target, ec);
        if (ec) {
            ok = false;
            code = ec.value();
        }
    }
    if (!ok) {
        fs::remove(temporary, ec);
        error = "cannot write " + path + ": " + Reason(code);
    }
    return ok;
}

std::string WithCommas(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, ",");
    return digits;
}

} // namespace kestrel
