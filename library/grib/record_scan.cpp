// The GRIB record scan over one input file (see record_scan.h).
#include "grib/record_scan.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "grib/bytestream.h"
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

bool GribScanner::read_small(std::int64_t offset, std::span<std::uint8_t> out) {
    if (offset < 0 || offset + static_cast<std::int64_t>(out.size()) > file_size_) return false;
    if (fcptpd(unit_, offset)) return false;
    return !fcread(unit_, out, 1, static_cast<int>(out.size()));
}

void GribScanner::say(const std::string& line) {
    // A caller that scans the file again (seek) is not told the same damage twice.
    if (said_.insert(line).second) platform::write_stdout_line(line);
    damaged_ = true;
}

bool GribScanner::name_once(const std::string& line) {
    damaged_ = true;
    return said_.insert(line).second;
}

void GribScanner::cut_short(std::int64_t declared_length) {
    const std::int64_t present = std::max<std::int64_t>(file_size_ - offset_, 0);
    std::string line = "GRIB message cut short: file " + path_ + ", byte offset " + std::to_string(offset_);
    line += declared_length > 0 ? ", declared length " + std::to_string(declared_length) : ", no length";
    line += ", bytes present " + std::to_string(present);
    passed_over(offset_);
    say(line);
    have_message_ = false;
    finished_ = true;
}

void GribScanner::finish() {
    // A file without any message is named as such; a "GRI" in it (a text
    // that mentions GRIB) is no message of its own.
    if (!found_any_) passed_start_ = false;
    passed_over(file_size_);
    if (!found_any_ && !emptiness_named_) {
        emptiness_named_ = true;
        say("File holds no GRIB message: " + path_);
    }
    finished_ = true;
}

void GribScanner::passed_over(std::int64_t end) {
    if ((passed_marker_ || passed_start_) && !passed_named_ && end > passed_from_) {
        const std::string what = !passed_start_ ? "an end marker without its start"
                                 : !passed_marker_
                                     ? "the start of a \"GRIB\" without its message"
                                     : "the start of a \"GRIB\" and an end marker without their messages";
        say("Damaged GRIB message passed over (" + what + "): file " + path_ + ", byte offset " +
            std::to_string(passed_from_) + ", length " + std::to_string(end - passed_from_));
    }
    passed_named_ = true;
}

void GribScanner::passing(std::span<const std::uint8_t> head) {
    const auto starts_with = [&](std::string_view text) {
        return head.size() >= text.size() && std::equal(text.begin(), text.end(), head.begin());
    };
    if (starts_with("7777")) passed_marker_ = true;
    if (starts_with("GRI")) passed_start_ = true;
}

void GribScanner::pass_from(std::int64_t offset, bool named) {
    passed_from_ = offset;
    passed_marker_ = false;
    passed_start_ = false;
    passed_named_ = named;
}

bool GribScanner::marker_at(std::int64_t offset) {
    std::array<std::uint8_t, 4> marker{};
    return read_small(offset, marker) && marker == std::array<std::uint8_t, 4>{'7', '7', '7', '7'};
}

GribScanner::Frame GribScanner::frame_at(std::int64_t offset) {
    // Section lengths are 3 octets from each section's first octet.
    const auto length_at = [&](std::int64_t at) -> std::optional<std::int64_t> {
        std::array<std::uint8_t, 3> octets{};
        if (!read_small(at, octets)) return std::nullopt;
        return std::int64_t{octets[0]} << 16 | std::int64_t{octets[1]} << 8 | octets[2];
    };
    constexpr std::int64_t indicator = 8, pds_minimum = 28, gds_minimum = 32, bms_minimum = 6, bds_minimum = 11;
    Frame frame;
    std::array<std::uint8_t, 8> pds_head{};
    if (!read_small(offset + indicator, pds_head)) return frame;
    const std::int64_t pds = std::int64_t{pds_head[0]} << 16 | std::int64_t{pds_head[1]} << 8 | pds_head[2];
    if (pds < pds_minimum) return frame;
    const int flags = pds_head[7];
    std::int64_t at = offset + indicator + pds;
    const auto section = [&](std::int64_t minimum) {
        const std::optional<std::int64_t> length = length_at(at);
        if (!length || *length < minimum) return false;
        at += *length;
        return true;
    };
    if (flags & 128) {
        // The grid type, octet 6 of the grid description.
        std::array<std::uint8_t, 6> gds_head{};
        if (read_small(at, gds_head)) frame.grid_type = gds_head[5];
        if (!section(gds_minimum)) return frame;
    }
    if ((flags & 64) && !section(bms_minimum)) return frame;
    if (!section(bds_minimum)) return frame;
    frame.length = at + 4 - offset;
    return frame;
}

void GribScanner::edition_2() {
    if (!edition_2_named_) {
        edition_2_named_ = true;
        say("GRIB edition 2 is not supported: file " + path_ + ", byte offset " + std::to_string(offset_));
    }
    damaged_ = true;
    found_any_ = true;
    std::array<std::uint8_t, 16> head{};
    std::uint64_t length = 0;
    if (read_small(offset_, head)) {
        for (int k = 8; k < 16; ++k) length = length << 8 | head[static_cast<std::size_t>(k)];
    }
    // Its own total length, when its end marker stands there; otherwise the
    // search goes on after its "GRIB".
    const bool whole = length >= 16 + 4 && length <= static_cast<std::uint64_t>(file_size_ - offset_) &&
                       marker_at(offset_ + static_cast<std::int64_t>(length) - 4);
    offset_ += whole ? static_cast<std::int64_t>(length) : 4;
    pass_from(offset_, /*named=*/!whole);
}

std::optional<PdsPeek> GribScanner::next() {
    if (!is_open() || finished_) return std::nullopt;
    if (have_message_) {
        offset_ += length_;
        have_message_ = false;
        pass_from(offset_, /*named=*/false);
    }
    for (;;) {
        if (!read_at(offset_, 8)) {
            // Fewer than 8 bytes left: a message cut short when they start
            // one; otherwise passed over like any bytes between messages.
            const std::int64_t left = file_size_ - offset_;
            if (left <= 0) {
                finish();
                return std::nullopt;
            }
            const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(left, 4));
            if (!read_at(offset_, count)) {
                ++offset_;
                continue;
            }
            const std::span<const std::uint8_t> head(buffer_.data(), count);
            const bool grib_start = std::equal(head.begin(), head.end(), "GRIB");
            // All that follows the last message is the start of a "GRIB"
            // ("G", "GR", "GRI"), or a "GRIB" without room for its
            // indicator: a message cut short.
            if (grib_start && (count == 4 || (left < 4 && offset_ == passed_from_))) {
                cut_short(0);
                return std::nullopt;
            }
            passing(head);
            ++offset_;
            continue;
        }
        const bool grib = buffer_[0] == 'G' && buffer_[1] == 'R' && buffer_[2] == 'I' && buffer_[3] == 'B';
        if (!grib || (buffer_[7] != 1 && buffer_[7] != 2)) {
            // Not a message start this scan knows how to frame.
            passing({buffer_.data(), 4});
            ++offset_;
            continue;
        }
        if (buffer_[7] == 2) {
            passed_over(offset_);
            edition_2();
            continue;
        }
        passed_over(offset_);
        const std::int64_t declared = std::int64_t{buffer_[4]} * 65536 + std::int64_t{buffer_[5]} * 256 + buffer_[6];
        // The peek first, while the record that holds the message's head is
        // the one the byte stream keeps.
        PdsPeek peek;
        const bool peeked = read_at(offset_, peek.octets.size());
        if (peeked) std::copy_n(buffer_.begin(), peek.octets.size(), peek.octets.begin());
        const Frame frame = frame_at(offset_);
        // The end marker where the sections end decides, whether the
        // message is wanted or not: a message without it is never offered,
        // nor skipped by a length that may run into the messages after it.
        const bool sections_whole =
            frame.length && offset_ + *frame.length <= file_size_ && marker_at(offset_ + *frame.length - 4);
        std::int64_t length = declared;
        if (sections_whole) {
            if (*frame.length != declared) {
                // Taken by its sections; the scan resumes after its marker.
                say("GRIB message length does not match its sections, taken by its sections: " + where(declared, frame));
            }
            length = *frame.length;
        } else if (offset_ + declared > file_size_ && (!frame.length || offset_ + *frame.length > file_size_)) {
            // A message that runs past the end of the file.
            cut_short(declared);
            return std::nullopt;
        } else {
            // Passed over; the scan resumes at the next "GRIB".
            std::string line = "GRIB message damaged, passed over: " + where(declared, frame);
            if (frame.length && *frame.length == declared) line += ", no end marker where they end";
            say(line);
            found_any_ = true;
            offset_ += 4;
            pass_from(offset_, /*named=*/true);
            continue;
        }
        found_any_ = true;
        if (!peeked) {
            cut_short(declared);
            return std::nullopt;
        }
        // A message on a grid the decoder does not read is never taken,
        // whatever its length: it goes on like any other, and the decoder
        // names its grid type when it is wanted.
        if (length > limit_ && !(frame.grid_type && !grid_type_supported(*frame.grid_type))) {
            throw platform::Stop::plain(1)
                .line("Grib record: ", length)
                .line("Exceedes buffer: ", limit_);
        }
        length_ = length;
        have_message_ = true;
        return peek;
    }
}

std::string GribScanner::where(std::int64_t declared, const Frame& frame) const {
    return "file " + path_ + ", byte offset " + std::to_string(offset_) + ", declared length " +
           std::to_string(declared) + ", length the sections give " +
           (frame.length ? std::to_string(*frame.length) : std::string("none"));
}

bool GribScanner::read() {
    if (!have_message_ || finished_) return false;
    reserve(static_cast<std::size_t>(length_));
    if (!read_at(offset_, static_cast<std::size_t>(length_))) {
        cut_short(length_);
        return false;
    }
    // A message taken by its sections carries their length, so that the
    // decoder reads it as the message it is.
    buffer_[4] = static_cast<std::uint8_t>(length_ >> 16 & 0xFF);
    buffer_[5] = static_cast<std::uint8_t>(length_ >> 8 & 0xFF);
    buffer_[6] = static_cast<std::uint8_t>(length_ & 0xFF);
    return true;
}

void GribScanner::reserve(std::size_t bytes) {
    if (bytes > buffer_.size()) buffer_.resize(bytes);
}

void GribScanner::seek(std::int64_t offset) {
    offset_ = std::max<std::int64_t>(offset, 0);
    have_message_ = false;
    finished_ = false;
    pass_from(offset_, /*named=*/false);
}

std::string scanning_name(int mode) {
    std::string name = (mode & 128) ? "columns east to west" : "columns west to east";
    name += (mode & 64) ? ", rows south to north" : ", rows north to south";
    name += (mode & 32) ? ", along columns" : ", along rows";
    return name;
}

std::string_view grid_type_name(int type) {
    switch (type) {
        case 0: return "latitude-longitude";
        case 1: return "Mercator";
        case 3: return "Lambert conformal";
        case 4: return "gaussian latitude-longitude";
        case 5: return "polar stereographic";
        case 8: return "Albers equal-area";
        case 10: return "rotated latitude-longitude";
        case 13: return "oblique Lambert conformal";
        case 14: return "rotated gaussian latitude-longitude";
        case 20: return "stretched latitude-longitude";
        case 24: return "stretched gaussian latitude-longitude";
        case 30: return "stretched and rotated latitude-longitude";
        case 34: return "stretched and rotated gaussian latitude-longitude";
        case 50: return "spherical harmonic coefficients";
        case 60: return "rotated spherical harmonic coefficients";
        case 70: return "stretched spherical harmonic coefficients";
        case 80: return "stretched and rotated spherical harmonic coefficients";
        case 90: return "space view";
        case 201: return "unstaggered rotated E-grid";
        case 202: return "filled rotated E-grid";
        case 203: return "staggered rotated E-grid";
        case 204: return "curvilinear orthogonal";
        case 205: return "staggered rotated B-grid";
        default: return "unknown";
    }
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

std::optional<Kpds> PdsPeek::product_definition() const {
    // Message octet n + 8 is product definition octet n.
    constexpr int kEdition = 1;
    constexpr int kProductDefinitionLength = 28;  // the octets every product definition has
    const int length = octet(9) * 65536 + octet(10) * 256 + octet(11);
    if (octet(8) != kEdition || length < kProductDefinitionLength) return std::nullopt;
    return read_product_definition(std::span(octets).subspan(8, kProductDefinitionLength));
}

}  // namespace grib
