#pragma once
// Counts and bytes as the program's texts write them. Free of Qt.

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

// 0x0D -> "0D": a byte as the texts show message bytes.
inline std::string HexByte(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 0x0F]};
}

} // namespace kestrel
