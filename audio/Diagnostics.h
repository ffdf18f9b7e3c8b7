#pragma once
// Where the WAV reader's lines go: the standard error stream, unless a writer
// is installed (the fuzzer installs one that drops them).

#include <string>

namespace kestrel {

using DiagnosticWriter = void (*)(const std::string& text);

void WriteDiagnostic(const std::string& text);

// Installs a writer and returns the previous one; null restores the default.
DiagnosticWriter SetDiagnosticWriter(DiagnosticWriter writer);

} // namespace kestrel
