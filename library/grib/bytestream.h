// Byte-stream access to input files through 2048-byte records, one record
// buffer per unit. The unit number (11 to 90) returned by fcopen names the
// open file; the logical routines return true on failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pkd {

// Opens a file for reading; returns its unit, or -1 with a message.
int fcopen(const std::string& file_name, std::string_view mode);
// Positions the next read at a 0-based byte offset.
bool fcptps(int unit, std::int32_t offset);
bool fcptpd(int unit, std::int64_t offset);
// Reads item_count items of |item_size| bytes into buffer (each item's bytes
// reversed when item_size is negative) and advances the position.
bool fcread(int unit, std::span<std::uint8_t> buffer, int item_size, int item_count);
bool fcclos(int unit);

}  // namespace pkd
