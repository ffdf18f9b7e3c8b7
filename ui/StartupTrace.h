#pragma once
// Start-up timestamps for finding where the time to the first frame goes:
// with KESTREL_STARTUP_TRACE set, each mark writes to stderr the wall time
// and this thread's processor time since the first mark, and its name.
// Unset, a mark costs one test of a flag.

namespace kestrel {
void StartupMark(const char* name);
} // namespace kestrel
