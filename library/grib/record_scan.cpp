// The GRIB record scan over one input file (see record_scan.h).
#include "grib/record_scan.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "grib/bytestream.h"
#include "calendar/calendar.h"
#include "platform/process.h"

namespace grib {

GribScanner::GribScanner(const std::string& path, std::size_t buffer_limit)
    // The buffer always holds at least the 36-octet peek; it grows to the
    // longest message read.
    : path_(path), buffer_(36) {
    unit_ = fcopen(path, "r");
    if (unit_ < 0) return;
    // The scan stops at the end of the file by its size, so that a message
    // cut short is never read with bytes from beyond the end.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    file_size_ = error ? 0 : static_cast<std::int64_t>(size);
    limit_ = static_cast<std::int64_t>(buffer_limit);
}

GribScanner::~GribScanner() {
    if (unit_ >= 0) fcclos(unit_);
}

bool GribScanner::read_at(std::int64_t offset, std::size_t count) {
    if (offset < 0 || offset + static_cast<std::int64_t>(count) > file_size_) return false;
    if (fcptpd(unit_, offset)) return false;
    return !fcread(unit_, std::span<std::uint8_t>(buffer_.data(), count), 1, static_cast<int>(count));
}

void GribScanner::cut_short(std::int64_t declared_length) {
    const std::int64_t present = std::max<std::int64_t>(file_size_ - offset_, 0);
    std::string line = "GRIB message cut short: file " + path_ + ", byte offset " + std::to_string(offset_);
    line += declared_length > 0 ? ", declared length " + std::to_string(declared_length) : ", no length";
    line += ", bytes present " + std::to_string(present);
    platform::write_stdout_line(line);
    damaged_ = true;
    have_message_ = false;
    finish();
}

std::optional<PdsPeek> GribScanner::next() {
    if (!is_open() || finished_) return std::nullopt;
    if (have_message_) {
        offset_ += length_;
        have_message_ = false;
    }
    for (;;) {
        if (!read_at(offset_, 8)) {
            // Fewer than 8 bytes left: quiet unless they start a message.
            const std::int64_t left = file_size_ - offset_;
            if (left >= 4 && read_at(offset_, 4) && buffer_[0] == 'G' && buffer_[1] == 'R' && buffer_[2] == 'I' &&
                buffer_[3] == 'B') {
                cut_short(0);
                return std::nullopt;
            }
            if (left > 0) {
                ++offset_;
                continue;
            }
            finish();
            return std::nullopt;
        }
        const bool grib = buffer_[0] == 'G' && buffer_[1] == 'R' && buffer_[2] == 'I' && buffer_[3] == 'B';
        const std::int64_t length = std::int64_t{buffer_[4]} * 65536 + std::int64_t{buffer_[5]} * 256 + buffer_[6];
        // Anything that is not a message start, a length too small to be a
        // message (zero included) too, is passed over one byte at a time.
        if (!grib || length < kSmallestGribMessage) {
            ++offset_;
            continue;
        }
        // A length past the end of the file is a cut message (or a damaged
        // length field), whatever its size.
        if (offset_ + length > file_size_ || !read_at(offset_, 36)) {
            cut_short(length);
            return std::nullopt;
        }
        if (length > limit_) {
            throw platform::Stop::plain(1)
                .line("Grib record: ", length)
                .line("Exceedes buffer: ", limit_);
        }
        PdsPeek peek;
        std::copy_n(buffer_.begin(), peek.octets.size(), peek.octets.begin());
        length_ = length;
        have_message_ = true;
        return peek;
    }
}

namespace {

std::int64_t length_at(std::span<const std::uint8_t> m, std::int64_t at) {
    if (at < 0 || at + 3 > static_cast<std::int64_t>(m.size())) return -1;
    const auto k = static_cast<std::size_t>(at);
    return std::int64_t{m[k]} << 16 | std::int64_t{m[k + 1]} << 8 | m[k + 2];
}

// Whether the sections of a message (product definition, grid description
// and bit map when its flags announce them, binary data, "7777") fit within
// its declared length.
bool sections_fit(std::span<const std::uint8_t> m) {
    constexpr std::int64_t indicator = 8, pds_minimum = 28, gds_minimum = 32, bms_minimum = 6, bds_minimum = 11,
                           end_marker = 4;
    const std::int64_t pds = length_at(m, indicator);
    if (pds < pds_minimum) return false;
    const int flags = m.size() > 15 ? m[15] : 0;
    std::int64_t at = indicator + pds;
    const auto section = [&](std::int64_t minimum) {
        const std::int64_t length = length_at(m, at);
        if (length < minimum) return false;
        at += length;
        return true;
    };
    if ((flags & 128) && !section(gds_minimum)) return false;
    if ((flags & 64) && !section(bms_minimum)) return false;
    if (!section(bds_minimum)) return false;
    return at + end_marker <= static_cast<std::int64_t>(m.size());
}

}  // namespace

void GribScanner::sections_overrun() {
    platform::write_stdout_line("GRIB message length does not hold its sections: file " + path_ + ", byte offset " +
                                std::to_string(offset_) + ", declared length " + std::to_string(length_));
    damaged_ = true;
    have_message_ = false;
    offset_ += 1;
}

bool GribScanner::read() {
    if (!have_message_ || finished_) return false;
    reserve(static_cast<std::size_t>(length_));
    if (!read_at(offset_, static_cast<std::size_t>(length_))) {
        cut_short(length_);
        return false;
    }
    // Only the edition this scan reads has these sections.
    if (buffer_[7] == 1 && !sections_fit(message())) {
        sections_overrun();
        return false;
    }
    return true;
}

void GribScanner::reserve(std::size_t bytes) {
    if (bytes > buffer_.size()) buffer_.resize(bytes);
}

void GribScanner::seek(std::int64_t offset) {
    offset_ = std::max<std::int64_t>(offset, 0);
    have_message_ = false;
    finished_ = false;
}

GribField::GribField(std::size_t capacity)
    : values(std::max<std::size_t>(capacity, 1)),
      capacity_(std::max<std::size_t>(capacity, 1)),
      kbms_(std::make_unique<bool[]>(capacity_)) {}

int decode(std::span<const std::uint8_t> message, GribField& field, bool header_only) {
    int status = 0;
    if (header_only) {
        decode_header_only(message, field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status,
                           field.vcoord);
    } else {
        decode_whole(message, field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status, field.vcoord);
    }
    return status;
}

void decode_or_stop(std::span<const std::uint8_t> message, GribField& field, bool header_only) {
    int status = 0;
    if (header_only) {
        grbhdr(message, field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status);
    } else {
        grbdec(message, field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status);
    }
    if (status != 0) {
        throw platform::Stop::plain(1)
            .line("Error GRBDEC: ", status);
    }
}

ValidTime valid_time(const Kpds& kpds) {
    ValidTime t;
    t.year = kpds(8) % 100;
    t.month = kpds(9);
    t.day = kpds(10);
    t.hour = kpds(11);
    t.minute = kpds(12);
    t.forecast_hour = std::max(kpds(14), kpds(15));
    calendar::tmplus(t.year, t.month, t.day, t.hour, t.forecast_hour);
    return t;
}

}  // namespace grib
