/*
 * Maps libjack's shared registry into memory, checks that its header looks as expected, and zeroes
 * each server slot whose recorded process id no longer exists. A registry that cannot be opened,
 * mapped or recognised is left as it is and counts as 0 freed.
 */
#include "JackRegistry.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::test {
namespace {
// The registry's header: magic, protocol, type, size, header length, entry
// length, then the server slots (process id, name).
constexpr uint32_t kMagic = 0x4A41434B; // "JACK"
constexpr size_t kSlotsAt = 24;
constexpr size_t kSlots = 8;
} // namespace

int ReclaimDeadJackServerSlots() {
    const int fd = open("/dev/shm/jack-shm-registry", O_RDWR);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kSlotsAt)) {
        close(fd);
        return 0;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return 0;
    auto* base = static_cast<uint8_t*>(map);
    uint32_t magic = 0, headerLength = 0;
    std::memcpy(&magic, base, 4);
    std::memcpy(&headerLength, base + 16, 4);
    int freed = 0;
    // The header tells the slot size: a length of 2072 gives (2072 - 24) / 8 = 256 bytes a slot. A
    // length of 24 or less gives 0, which the next check rejects.
    const size_t stride = headerLength > kSlotsAt ? (headerLength - kSlotsAt) / kSlots : 0;
    if (magic == kMagic && headerLength <= size && stride >= sizeof(int32_t) + 1) {
        for (size_t i = 0; i < kSlots; ++i) {
            uint8_t* slot = base + kSlotsAt + i * stride;
            int32_t pid = 0;
            std::memcpy(&pid, slot, sizeof pid);
            // Signal 0 only probes. EPERM would mean a live process of another user, so ESRCH
            // alone frees the slot.
            if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
                std::memset(slot, 0, stride);
                ++freed;
            }
        }
    }
    munmap(map, size);
    return freed;
}

} // namespace kestrel::test
