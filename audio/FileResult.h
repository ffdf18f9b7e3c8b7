#pragma once
// What a wave-table file operation tells its caller: whether it worked, why
// not, and the texts the user is to see, in order. The file code never shows
// anything itself; the document shows these texts with the program's one
// message function. A load or save that worked may still carry texts (an
// empty table saved, a file that will sound like noise on the sampler).

#include <string>
#include <utility>
#include <vector>

namespace kestrel {

enum class FileStatus {
    kOk,
    kCannotOpen,    // the file could not be opened for reading
    kNotRecognised, // not a RIFF WAVE file
    kRefused,       // a WAV file whose content cannot be taken
    kNoData,        // no sample bytes in the file
    kCannotWrite,   // the file could not be created or written
    kException,     // the storage layer raised something
};

struct FileResult {
    FileStatus status = FileStatus::kOk;
    std::vector<std::string> messages;

    bool Ok() const { return status == FileStatus::kOk; }

    static FileResult Failure(FileStatus status, std::vector<std::string> messages) {
        FileResult r;
        r.status = status;
        r.messages = std::move(messages);
        return r;
    }
};

} // namespace kestrel
