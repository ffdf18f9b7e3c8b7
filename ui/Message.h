#pragma once
// The one way the program's windows tell the user something in a box. The
// libraries below them never show anything: they return their texts (as
// kestrel::Error and the like) and the program shows them here. The
// application installs a handler that shows a modal message box titled
// "Kestrel" with an OK button; tests install a recorder, so no box ever
// blocks them. Without a handler the text goes to the standard error stream.

#include <functional>
#include <string>

namespace kestrel {

using MessageHandler = std::function<void(const std::string& text)>;

void ShowMessage(const std::string& text);

// Installs a handler and returns the previous one (empty for the default).
MessageHandler SetMessageHandler(MessageHandler handler);

} // namespace kestrel
