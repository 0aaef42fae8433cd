// Byte-stream access to input files through 2048-byte records.
//
// Each unit keeps a position (record to read next and byte within it) and one
// record buffer. A record is fetched only when one of its bytes is needed, so
// a forward scan costs one record read per 2048 bytes and re-reading bytes of
// the held record costs none. A read succeeds only when every byte it asks for
// exists in the file.
#include "grib/bytestream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <memory>

#include "platform/process.h"
#include "platform/units.h"

namespace grib {
namespace {

constexpr int first_unit = 11;
constexpr int last_unit = 90;
constexpr std::size_t record_length = 2048;

// Positions of every byte-stream unit: the record to read next (from 1) and
// the next byte within it (0-based here).
struct KIndex {
    std::array<std::int64_t, last_unit + 1> record{};
    std::array<std::size_t, last_unit + 1> next_byte{};
};
KIndex kindex;

// The record buffer of a unit: which record it holds (0 for none) and how
// many of its bytes exist in the file (the last record may be partial).
struct RecordBuffer {
    std::array<std::uint8_t, record_length> bytes{};
    std::int64_t held = 0;
    std::size_t valid = 0;
};
std::array<RecordBuffer, last_unit + 1> buffers;

// The file fcopen attached to each unit; a unit counts as a byte-stream unit
// only while the unit table still holds that same file.
std::array<platform::DirectFile*, last_unit + 1> opened{};

platform::DirectFile* stream_file(const char* routine, int unit) {
    if (unit < first_unit || unit > last_unit) {
        platform::say(std::string("ERROR ") + routine + ": unit out of range (11-90) -", unit);
        return nullptr;
    }
    platform::DirectFile* file = platform::units().get<platform::DirectFile>(unit);
    if (file == nullptr || file != opened[unit] || file->record_length() != record_length) {
        platform::say(std::string("ERROR ") + routine + ": unit not open -", unit);
        return nullptr;
    }
    return file;
}

void forget_record(int unit) {
    buffers[unit].held = 0;
    buffers[unit].valid = 0;
}

bool position(const char* routine, int unit, std::int64_t offset) {
    if (stream_file(routine, unit) == nullptr) return true;
    if (offset < 0) {
        // Reported as record offset/2048 + 1 (the division truncating), as
        // for any position; -2047 to -1 would give record 1, so they are
        // reported as record 0. Nothing changes.
        const std::int64_t record = std::min<std::int64_t>(offset / static_cast<std::int64_t>(record_length) + 1, 0);
        platform::say(std::string("ERROR ") + routine + ": position to record -", record);
        return true;
    }
    kindex.record[unit] = offset / static_cast<std::int64_t>(record_length) + 1;
    kindex.next_byte[unit] = static_cast<std::size_t>(offset % static_cast<std::int64_t>(record_length));
    return false;
}

}  // namespace

int fcopen(const std::string& file_name, std::string_view mode) {
    const int unit = platform::units().first_free(first_unit, last_unit);
    if (unit < 0) {
        platform::say("ERROR fcopen: too many files have been opened -", last_unit + 1);
        return -1;
    }
    // Every mode reads: the byte stream has no write routine, so a "w" or
    // "rw" open must not create or alter the file.
    if (mode.empty() || std::string_view("rRwW").find(mode.front()) == std::string_view::npos) {
        platform::say("ERROR fcopen: invalid mode selection -", mode);
        return -1;
    }
    auto file = platform::DirectFile::open(file_name, record_length, platform::DirectFile::Access::Read);
    if (!file) {
        platform::say("ERROR fcopen: unable to open file -", file_name);
        return -1;
    }
    opened[unit] = file.get();
    platform::units().attach(unit, std::move(file));
    // A new file on the unit must not be served from the last file's record.
    forget_record(unit);
    kindex.record[unit] = 1;
    kindex.next_byte[unit] = 0;
    return unit;
}

bool fcptps(int unit, std::int32_t offset) { return position("fcptps", unit, offset); }

bool fcptpd(int unit, std::int64_t offset) { return position("fcptpd", unit, offset); }

bool fcread(int unit, std::span<std::uint8_t> buffer, int item_size, int item_count) {
    platform::DirectFile* file = stream_file("fcread", unit);
    if (file == nullptr) return true;
    const std::int64_t width = std::abs(std::int64_t{item_size});
    if (item_count < 0) {
        platform::say("ERROR fcread: item count below zero -", item_count);
        return true;
    }
    const std::int64_t total = width * item_count;
    if (static_cast<std::uint64_t>(total) > buffer.size()) {
        platform::say("ERROR fcread: buffer too small - bytes requested, buffer length:", total, buffer.size());
        return true;
    }

    RecordBuffer& held = buffers[unit];
    std::int64_t rec = kindex.record[unit];
    std::size_t next = kindex.next_byte[unit];
    std::size_t done = 0;
    const auto count = static_cast<std::size_t>(total);
    while (done < count) {
        if (next == record_length) {
            ++rec;
            next = 0;
        }
        if (held.held != rec) {
            const auto got = file->read_record(rec, held.bytes);
            if (!got) {
                forget_record(unit);
                return true;
            }
            held.held = rec;
            held.valid = *got;
        }
        const std::size_t take = std::min(count - done, record_length - next);
        if (next + take > held.valid) {
            // The read runs past the end of the file.
            forget_record(unit);
            return true;
        }
        std::copy_n(held.bytes.begin() + static_cast<std::ptrdiff_t>(next), take, buffer.begin() + static_cast<std::ptrdiff_t>(done));
        next += take;
        done += take;
    }
    if (next == record_length) {
        ++rec;
        next = 0;
    }
    kindex.record[unit] = rec;
    kindex.next_byte[unit] = next;

    if (item_size < 0) {
        for (std::size_t start = 0; start < count; start += static_cast<std::size_t>(width)) {
            std::reverse(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                         buffer.begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(width)));
        }
    }
    return false;
}

bool fcclos(int unit) {
    if (stream_file("fcclos", unit) == nullptr) return true;
    opened[unit] = nullptr;
    forget_record(unit);
    return !platform::units().close(unit);
}

}  // namespace grib
