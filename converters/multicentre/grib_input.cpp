// dastrin's GRIB input.
#include "grib_input.h"

#include <new>

#include "message_log.h"
#include "metdata.h"

namespace multicentre {

namespace {

// Three octets at offset at, big-endian: 0, 0, 28 give 28. It returns -1 when they run past the
// message, which fails every minimum below.
std::int64_t length_at(std::span<const std::uint8_t> m, std::int64_t at) {
    if (at < 0 || at + 3 > static_cast<std::int64_t>(m.size())) return -1;
    const auto k = static_cast<std::size_t>(at);
    return std::int64_t{m[k]} << 16 | std::int64_t{m[k + 1]} << 8 | m[k + 2];
}

}  // namespace

bool sections_fit(std::span<const std::uint8_t> m) {
    constexpr std::int64_t indicator = 8, pds_minimum = 28, gds_minimum = 32, bms_minimum = 6, bds_minimum = 11,
                           end_marker = 4;
    const std::int64_t pds = length_at(m, indicator);
    if (pds < pds_minimum) return false;
    const int flags = m.size() > 15 ? m[15] : 0;
    // Each section starts where the previous one ends: a 28-octet product definition puts the next
    // at 36, and an 11-octet data section then needs the message to reach 51 with the end marker.
    std::int64_t at = indicator + pds;
    const auto section = [&](std::int64_t minimum) {
        const std::int64_t length = length_at(m, at);
        if (length < minimum) return false;
        at += length;
        return true;
    };
    // The flags in byte 15 announce the grid description (128) and the bit map (64); sections not
    // announced are not walked.
    if ((flags & 128) && !section(gds_minimum)) return false;
    if ((flags & 64) && !section(bms_minimum)) return false;
    if (!section(bds_minimum)) return false;
    return at + end_marker <= static_cast<std::int64_t>(m.size());
}

GribInput::GribInput(const std::string& path) : scan_(path, static_cast<std::size_t>(kMaxMessageLength)) {}

bool GribInput::next_message(int& buffer_size) {
    while (scan_.next()) {
        const std::int64_t length = scan_.length();
        // The buffer only grows, and buffer_size follows it so the caller keeps the longest length
        // met.
        if (length > buffer_size) {
            try {
                scan_.reserve(static_cast<std::size_t>(length));
            } catch (const std::bad_alloc&) {
                throw logged(platform::Stop::numbered(107).line("GRIB Buffer allocation error: ", 1, length));
            }
            buffer_size = static_cast<int>(length);
            log("Input buffer allocation: ", length);
        }
        if (!scan_.read()) return false;
        if (!sections_fit(scan_.message())) {
            // The search restarts one byte past the false start, so a message beginning inside it
            // is still found.
            scan_.seek(scan_.offset() + 1);
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace multicentre
