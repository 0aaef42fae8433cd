// Byte-stream access to input files through 2048-byte records, one record
// buffer per unit. The unit number (11 to 90) returned by fcopen names the
// open file; the logical routines return true on failure, and every routine
// refuses (message, true) a unit outside 11..90 or not opened by fcopen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace grib {

// Opens an existing file for reading (every mode "r", "w", "rw" reads; no
// file is created) on the first free unit from 11 to 90 and positions it at
// offset 0; returns the unit, or -1 with a message.
int fcopen(const std::string& file_name, std::string_view mode);
// Positions the next read at a 0-based byte offset; a negative offset fails
// and leaves the position as it was.
bool fcptps(int unit, std::int32_t offset);
bool fcptpd(int unit, std::int64_t offset);
// Reads item_count items of |item_size| bytes into buffer (each item's bytes
// reversed when item_size is negative) and advances the position. Succeeds
// only when every requested byte exists in the file and the buffer holds
// |item_size|*item_count bytes; a failed read leaves the position as it was
// and no record held (the buffer contents are then not meaningful).
bool fcread(int unit, std::span<std::uint8_t> buffer, int item_size, int item_count);
// Closes the unit; true when the close reports an error.
bool fcclos(int unit);

}  // namespace grib
