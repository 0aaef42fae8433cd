// Little-endian 4-byte words, as the binary files the programs write and
// read back hold them (the length frames of sequential records, the
// precipitation state, the saved analysis), whatever the machine's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

inline void put_le32(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
}

// The word at byte `at` of bytes (at least four bytes from there).
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < 4; ++b) word |= std::uint32_t{bytes[at + b]} << (8 * b);
    return word;
}

}  // namespace platform
