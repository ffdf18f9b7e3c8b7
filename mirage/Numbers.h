#pragma once
// Counts as the program's texts write them. Free of Qt.

#include <cstdint>
#include <string>

namespace kestrel {

// 1293 -> "1,293".
inline std::string GroupedNumber(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace kestrel
