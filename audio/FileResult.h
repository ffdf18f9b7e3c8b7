#pragma once
// What a wave-table file operation tells its caller: its error (none when
// it worked) and the notes told before it, in order. The file code never
// shows anything itself; the document shows Messages() with the program's
// one message function. A load or save that worked may still carry notes
// (an empty table saved, a file that will sound like noise on the sampler),
// and a failure may carry some before its error (what the reader made of a
// file it did not recognise).

#include "mirage/Error.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrel {

struct FileResult {
    Error error;
    std::vector<std::string> notes;

    bool Ok() const { return !error; }
    // Every text for the user, in order: the notes, then the error's text.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts = notes;
        if (!error.Text().empty())
            texts.push_back(error.Text());
        return texts;
    }

    static FileResult Failure(Error error, std::vector<std::string> notes = {}) {
        FileResult r;
        r.error = std::move(error);
        r.notes = std::move(notes);
        return r;
    }
};

} // namespace kestrel
