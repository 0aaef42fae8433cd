// GRIB files as the tests take them apart (see grib_files.h).
#include "grib_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>

namespace pkdtest {

// Reads each message's length as a 24-bit big-endian number from its octets 5-7 (offsets at+4 to
// at+6), so octets 00 01 2C give 300. It stops when fewer than 8 bytes remain or a length is zero,
// because a zero length would never move `at` on. A last message longer than the bytes left is
// kept as whatever substr returns.
std::vector<std::string> grib_messages(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::size_t length = (static_cast<unsigned char>(bytes[at + 4]) << 16) |
                                   (static_cast<unsigned char>(bytes[at + 5]) << 8) |
                                   static_cast<unsigned char>(bytes[at + 6]);
        if (length == 0) break;
        out.push_back(bytes.substr(at, length));
        at += length;
    }
    return out;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) out += m;
    return out;
}

std::size_t offset_of(const std::vector<std::string>& messages, std::size_t n) {
    std::size_t at = 0;
    // Sums the sizes of messages 0 to n-1, so n equal to the count gives the joined length; at()
    // throws std::out_of_range if n is larger than the count.
    for (std::size_t k = 0; k < n; ++k) at += messages.at(k).size();
    return at;
}

std::vector<std::string> without(std::vector<std::string> messages, std::vector<std::size_t> numbers) {
    // Erasing from the highest number down keeps the lower numbers pointing at their messages:
    // erasing 1 and then 3 from five messages in rising order would remove the fifth message
    // instead of the fourth.
    std::sort(numbers.rbegin(), numbers.rend());
    for (std::size_t n : numbers) messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(n));
    return messages;
}

namespace {

// Three octets as a big-endian number, e.g. 00 00 1C gives 28.
std::size_t length3(const std::string& m, std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(m[at])) << 16 |
           static_cast<std::size_t>(static_cast<unsigned char>(m[at + 1])) << 8 |
           static_cast<unsigned char>(m[at + 2]);
}

}  // namespace

std::size_t data_section(const std::string& m) {
    // The product definition section starts at offset 8 with its length in its first three octets;
    // its flag octet (message offset 15) has bit 128 for a grid description and bit 64 for a bit
    // map. Each present section's length is added in order, e.g. 8 + 28 + 32 = 68.
    std::size_t at = 8 + length3(m, 8);
    const auto flags = static_cast<unsigned char>(m[15]);
    if (flags & 128) at += length3(m, at);
    if (flags & 64) at += length3(m, at);
    return at;
}

std::string with_grid_size_changed(std::string m, int di, int dj) {
    const std::size_t gds = 8 + length3(m, 8);
    const auto change = [&](std::size_t at, int by) {
        // A 16-bit big-endian count plus the change, written back masked to two octets, e.g. 360
        // with by = -1 gives 359, octets 01 67.
        const int value = (static_cast<unsigned char>(m[at]) << 8 | static_cast<unsigned char>(m[at + 1])) + by;
        m[at] = static_cast<char>(value >> 8 & 0xFF);
        m[at + 1] = static_cast<char>(value & 0xFF);
    };
    change(gds + 6, di);
    change(gds + 8, dj);
    return m;
}

std::string grown_message(const std::string& message, std::size_t length) {
    std::string m = message.substr(0, message.size() - 4);  // without "7777"
    // Found before resizing; the padding goes at the end, so this offset stays valid.
    const std::size_t bds = data_section(m);
    m.resize(length - 4, '\0');
    m += "7777";
    const auto put3 = [&](std::size_t at, std::size_t value) {
        m[at] = static_cast<char>(value >> 16 & 0xFF);
        m[at + 1] = static_cast<char>(value >> 8 & 0xFF);
        m[at + 2] = static_cast<char>(value & 0xFF);
    };
    put3(4, length);
    // The data section runs from its start up to the end marker, e.g. length 1000 and bds 68 give
    // 928.
    put3(bds, length - 4 - bds);
    return m;
}

std::string with_time(std::string m, const PdsTime& t) {
    // Message octet n (from 1) is product definition octet n - 8.
    const auto put = [&](int pds_octet, int value) { m[static_cast<std::size_t>(pds_octet + 7)] = static_cast<char>(value); };
    if (t.minute) put(17, *t.minute);
    if (t.unit) put(18, *t.unit);
    if (t.time_range) put(21, *t.time_range);
    // Reads the indicator already in m, after any time_range set above, so setting time_range 10
    // and P1 in one call still splits P1 over two octets.
    const int range = static_cast<unsigned char>(m[28]);
    if (range == 10) {
        if (t.p1) {
            put(19, *t.p1 >> 8);
            put(20, *t.p1 & 255);
        }
    } else {
        if (t.p1) put(19, *t.p1);
        if (t.p2) put(20, *t.p2);
    }
    if (t.century) put(25, *t.century);
    return m;
}

std::string recoded(const std::string& m, int unit, int units_per_hour) {
    const auto octet = [&](int pds_octet) { return static_cast<int>(static_cast<unsigned char>(m[static_cast<std::size_t>(pds_octet + 7)])); };
    const int range = octet(21);
    // Under indicator 10, P1 fills two octets and there is no P2.
    const int p1 = range == 10 ? octet(19) * 256 + octet(20) : octet(19);
    const int p2 = range == 10 ? 0 : octet(20);
    const int q1 = p1 * units_per_hour, q2 = p2 * units_per_hour;
    if (q1 <= 255 && q2 <= 255 && range != 10) return with_time(m, {.unit = unit, .p1 = q1, .p2 = q2});
    // Hours P1 6 in minutes is 360, which does not fit one octet. The first with_time sets
    // indicator 10 so that the second writes P1 as octets 01 68. Any other case leaves the message
    // unchanged.
    if ((range == 0 || range == 10) && p2 == 0 && q1 <= 65535) {
        return with_time(with_time(m, {.time_range = 10}), {.unit = unit, .p1 = q1});
    }
    return m;
}

std::vector<std::vector<float>> read_values_file(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<float>> messages;
    std::string line;
    // Lines before the first "Latitude" heading are skipped; strtof reads text it cannot parse as
    // 0.
    while (std::getline(in, line)) {
        if (line.rfind("Latitude", 0) == 0) {
            messages.emplace_back();
        } else if (!messages.empty()) {
            messages.back().push_back(line == "MISSING" ? -999.0f : std::strtof(line.c_str(), nullptr));
        }
    }
    return messages;
}

}  // namespace pkdtest
