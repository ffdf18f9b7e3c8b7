// Fuzzes the virtual Mirage's input: any byte stream, split anywhere, with
// faults and wire emulation on a fake clock chosen by the first bytes. The
// model must not crash, must keep its memory bounded, must always answer a
// well-formed request afterwards, and without faults everything it sends
// must be whole replies.

#include "emulator/MirageModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Checks that a stream holds only complete sampler replies.
bool WholeReplies(const std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] != 0xF0 || i + 4 >= out.size() || out[i + 1] != 0x0F || out[i + 2] != 0x01)
            return false;
        size_t j = i + 1;
        while (j < out.size() && out[j] != 0xF7) {
            if (out[j] & 0x80)
                return false;
            ++j;
        }
        if (j == out.size())
            return false;
        const size_t length = j - i + 1;
        const uint8_t type = out[i + 3];
        if ((type == 0x02 && length != 61) || ((type == 0x05 || type == 0x15) && length != 1255) ||
            (type == 0x06 && (length < 10 || length % 2 != 0)))
            return false;
        i = j + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t param = data[1];
    const uint8_t chunk = static_cast<uint8_t>(data[2] | 1);
    data += 3;
    size -= 3;

    int64_t now = 0;
    kestrel::MirageModel model([&now] { return now; });
    kestrel::MirageModel::Options o;
    const bool faults = (mode & 0x3E) != 0;
    if (mode & 0x01)
        o.wireFactor = 1.0 + (param & 0x0F);
    if (mode & 0x02)
        o.dropEveryNthKey = 1 + (param % 7);
    if (mode & 0x04)
        o.cutReplyAfter = param;
    if (mode & 0x08)
        o.neverFinishReply = true;
    if (mode & 0x10) {
        o.strayAfter = param;
        if (mode & 0x40)
            o.strayBytes = {0x90, 0x3C, 0x40};
    }
    if (mode & 0x20)
        o.answerNothing = true;
    model.SetOptions(o);

    std::vector<uint8_t> out;
    model.SetSink([&out](const uint8_t* b, size_t n) {
        if (out.size() < (4u << 20))
            out.insert(out.end(), b, b + n);
    });

    size_t pos = 0;
    int idle = 0;
    while (pos < size && idle < 100000) {
        const size_t n = size - pos < chunk ? size - pos : chunk;
        const size_t taken = model.Write(data + pos, n);
        if (taken > n)
            abort();
        pos += taken;
        idle = taken == 0 ? idle + 1 : 0;
        model.Poll();
        now += 1'000'000; // 1 ms between calls
    }
    if (pos < size)
        abort(); // the model stopped taking input

    // Let every reply out, then the model must still answer.
    for (int i = 0; i < 100000 && model.Poll() >= 0; ++i)
        now += 100'000'000;
    if (model.PendingOutput() > kestrel::MirageModel::kMaxPendingOutput)
        abort();
    if (!faults && !WholeReplies(out)) {
        // Input that ended inside a message may leave it unfinished, but
        // what was sent must still be whole replies.
        abort();
    }

    out.clear();
    o = kestrel::MirageModel::Options{};
    model.SetOptions(o);
    const uint8_t end[] = {0xF7, 0x7F, 0xF7}; // end a dump or key message in progress
    model.Write(end, sizeof end);
    out.clear();
    const uint8_t request[] = {0xF0, 0x0F, 0x01, 0x00, 0xF7};
    model.Write(request, sizeof request);
    if (out.size() != 61)
        abort();
    return 0;
}
