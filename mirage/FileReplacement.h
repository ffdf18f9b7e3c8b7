#pragma once
// Replacing a file whole, safely: what is written goes to a new file beside
// the target, which is renamed over the target only once it is complete, so
// a write that fails part way (a full disk) leaves an existing file as it
// was. A symbolic link stays a link and the file it names gets the new
// content; an existing file's permissions go to its replacement. Used by
// every file the program saves (wave tables, disk images, system-exclusive
// files).

#include <filesystem>
#include <string>
#include <system_error>

namespace kestrel {

class FileReplacement {
public:
    // Nothing is touched yet.
    explicit FileReplacement(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The file that will be replaced: the path, or for a symbolic link the
    // file it names (also one that does not exist yet).
    const std::filesystem::path& Target() const { return m_target; }

    // Makes the temporary file, empty, beside the target, never taking over
    // a file that exists. False with the system's error code (errno).
    bool Create(int& error);
    // Where to write, once created.
    std::string TemporaryPath() const { return m_temporary.string(); }

    // Gives the temporary file the target's permissions (when the target
    // exists) and renames it over the target. False with the reason, and
    // the target is as it was.
    bool Commit(std::error_code& error);

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_bCreated = false;
};

} // namespace kestrel
