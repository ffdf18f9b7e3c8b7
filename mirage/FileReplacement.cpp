/*
 * Works out the real target once, at construction, then replaces it in two steps: Create claims a
 * fresh name in the target's folder, and Commit renames that file over the target. The caller
 * writes the content in between. m_bCreated ties the steps together: Create sets it, Commit
 * requires it and clears it, and the destructor deletes the temporary file while it is still set.
 */
#include "mirage/FileReplacement.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

fs::path TargetOf(const std::string& path) {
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
    // A relative link counts from the link's own folder, not the working directory: /a/link naming
    // b/x gives /a/b/x.
    return named.is_absolute() ? named : p.parent_path() / named;
}

} // namespace

FileReplacement::FileReplacement(const std::string& path) : m_target(TargetOf(path)) {}

FileReplacement::~FileReplacement() {
    if (m_bCreated) {
        std::error_code ec;
        fs::remove(m_temporary, ec);
    }
}

bool FileReplacement::Create(int& error) {
    static unsigned counter = 0;
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path folder = m_target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            ".kestrel-save-" + std::to_string(stamp) + "-" + std::to_string(++counter) + ".tmp";
        m_temporary = folder.empty() ? fs::path(name) : folder / name;
        // Cleared so that an error left by an earlier call is not taken for this one's.
        errno = 0;
        // "x": never take over a file that already exists.
        if (std::FILE* f = std::fopen(m_temporary.string().c_str(), "wbx")) {
            std::fclose(f);
            m_bCreated = true;
            return true;
        }
        // Only a name already taken leads to another try, with the next counter value.
        if (errno != EEXIST) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
    }
    error = EEXIST;
    return false;
}

bool FileReplacement::Commit(std::error_code& error) {
    error.clear();
    if (!m_bCreated) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    std::error_code ec;
    if (fs::exists(m_target, ec))
        fs::permissions(m_temporary, fs::status(m_target, ec).permissions(), ec);
    fs::rename(m_temporary, m_target, error);
    if (error)
        return false;
    // The temporary name is gone after the rename, so the destructor has nothing left to remove.
    m_bCreated = false;
    return true;
}

} // namespace kestrel
