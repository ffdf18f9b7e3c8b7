/*
 * Sends each message text to the one installed handler, or to standard error while that handler is
 * empty.
 */
#include "ui/Message.h"

#include <cstdio>
#include <utility>

namespace kestrel {
namespace {
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}
} // namespace

void ShowMessage(const std::string& text) {
    if (Handler()) {
        Handler()(text);
        return;
    }
    std::fprintf(stderr, "Kestrel: %s\n", text.c_str());
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

} // namespace kestrel
