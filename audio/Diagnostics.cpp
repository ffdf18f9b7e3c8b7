/*
 * Keeps one process-wide writer pointer, looked up at each write; the default path writes the text
 * byte for byte, adding no line end.
 */
#include "Diagnostics.h"

#include <cstdio>
#include <utility>

namespace kestrel {
namespace {
DiagnosticWriter g_writer = nullptr;
} // namespace

void WriteDiagnostic(const std::string& text) {
    if (g_writer != nullptr) {
        g_writer(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

DiagnosticWriter SetDiagnosticWriter(DiagnosticWriter writer) {
    return std::exchange(g_writer, writer);
}

} // namespace kestrel
