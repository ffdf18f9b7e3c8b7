#pragma once
// libjack keeps the servers of a machine in a shared registry of eight slots
// and frees a slot only when a server of the same name starts again. Test
// servers have unique names, so each one that dies without unregistering
// (killed, or its test crashed) holds its slot for good, and after eight of
// them no server starts ("Too many servers already active"). This frees the
// slots whose server process no longer exists.

namespace kestrel::test {

// Returns the number of slots freed; 0 when there is no registry.
int ReclaimDeadJackServerSlots();

} // namespace kestrel::test
