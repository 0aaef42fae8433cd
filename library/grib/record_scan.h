// The GRIB record scan: the input loop every GRIB converter runs over one
// input file. It finds each GRIB edition 1 message by its "GRIB" start,
// takes the message length from octets 5 to 7, shows the caller the first
// 36 octets (indicator section and the start of the product definition) so
// that it can decide whether the message is wanted, skips unwanted messages
// by their length and reads wanted ones whole for the decoder.
//
// Typical use:
//
//   grib::GribScanner scan(path, buffer_limit);
//   grib::GribField field(max_points);
//   while (auto peek = scan.next()) {
//       if (!wanted(*peek)) continue;          // next() skips it by its length
//       if (!scan.read()) break;               // cut at the end of the file
//       grib::decode_or_stop(scan.message(), field);
//       grib::ValidTime t = grib::valid_time(field.kpds);
//       ...
//   }
//
// Ends of a file: the scan of a file ends at its last byte. Trailing bytes
// that hold no "GRIB" end it quietly. A message that starts with "GRIB" but
// cannot be read whole (its declared length runs past the end of the file,
// or a read fails) is damaged input: one line names the file, the message's
// byte offset, its declared length and the bytes present, the scan of that
// file ends there, and damaged() tells the caller, who converts what came
// before and ends the run as failed. A length field smaller than the
// smallest GRIB edition 1 message (zero included) is not taken as a message
// start: the search goes on one byte further, so the scan always moves
// forward.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "grib/grib.h"

namespace grib {

// The first 36 octets of a message, read as unsigned bytes. Accessors use
// message octet numbers (product definition octet + 8).
struct PdsPeek {
    std::array<std::uint8_t, 36> octets{};

    // Message octet n, 1 to 36.
    int octet(int n) const { return octets.at(static_cast<std::size_t>(n - 1)); }
    int grid_id() const { return octet(15); }
    int section_flags() const { return octet(16); }
    int parameter() const { return octet(17); }
    int level_type() const { return octet(18); }
    // Octets 19-20 as one 16-bit number, also for layers (50 to 100 reads 12900).
    int level_value() const { return octet(19) * 256 + octet(20); }
    int p1() const { return octet(27); }
    int p2() const { return octet(28); }
    int time_range() const { return octet(29); }
};

// Octets of the smallest possible GRIB edition 1 message: indicator section
// (8), product definition (28), binary data section head (11), "7777" (4).
inline constexpr std::int64_t kSmallestGribMessage = 8 + 28 + 11 + 4;

class GribScanner {
public:
    // Opens the file for byte-stream reading (fcopen); buffer_limit is the
    // largest message the caller accepts. A message longer than that, wanted
    // or not, prints "Grib record: " and "Exceedes buffer: " and ends the run
    // with a plain stop (status 1).
    GribScanner(const std::string& path, std::size_t buffer_limit);
    ~GribScanner();
    GribScanner(const GribScanner&) = delete;
    GribScanner& operator=(const GribScanner&) = delete;

    // False when the file could not be opened (fcopen printed why).
    bool is_open() const { return unit_ >= 0; }

    // Moves past the message found last (by its length) and finds the next
    // message start; its peek, or nullopt when the file is finished.
    std::optional<PdsPeek> next();

    // Reads the message found last whole into the message buffer, which
    // grows to the longest message read (std::bad_alloc when it cannot).
    // False when the message must not be used, with a line naming the file
    // and the message's byte offset, and damaged() true:
    //   - it cannot be read whole (it runs past the end of the file): the
    //     file is then finished;
    //   - its declared length cannot hold the sections its header announces
    //     (product definition, grid description and bit map where its flags
    //     say so, binary data, end marker): the next search starts one byte
    //     after its start, so no message after it is lost.
    bool read();

    // Grows the message buffer to hold at least bytes (std::bad_alloc when
    // memory runs out); it never shrinks. A caller that reports its
    // allocations grows it before read().
    void reserve(std::size_t bytes);
    std::size_t buffer_size() const { return buffer_.size(); }

    // The next search for a message starts at offset (from 0): the message
    // found last is forgotten, and a finished file can be scanned again.
    // So a caller may scan a file more than once, or leave a message to be
    // read again by a later call.
    void seek(std::int64_t offset);

    // The message read last (length() bytes from its "GRIB"; before read(),
    // no more than the buffer holds).
    std::span<const std::uint8_t> message() const {
        return {buffer_.data(), std::min(static_cast<std::size_t>(length_), buffer_.size())};
    }

    // Byte offset (from 0) and length of the message found last.
    std::int64_t offset() const { return offset_; }
    std::int64_t length() const { return length_; }
    const std::string& path() const { return path_; }

    // True once a message of this file was found cut short or unreadable.
    bool damaged() const { return damaged_; }

private:
    void finish() { finished_ = true; }
    bool read_at(std::int64_t offset, std::size_t count);
    // Reports the message at offset as cut short and ends the file.
    void cut_short(std::int64_t declared_length);
    // Reports the message at offset as one whose length does not hold its
    // sections; the search goes on one byte further.
    void sections_overrun();

    std::string path_;
    bool damaged_ = false;
    int unit_ = -1;
    std::int64_t file_size_ = 0;
    std::int64_t limit_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
    bool have_message_ = false;
    bool finished_ = false;
};

// The decoder's outputs for one message, kept between messages: a message
// without a grid description keeps the grid of the one before, as the
// decoder expects. values and the bit-map flags have one entry per grid
// point up to the capacity given at construction; the decoder refuses a
// message with more points than that.
struct GribField {
    explicit GribField(std::size_t capacity);

    Kpds kpds{};
    Kgds kgds{};
    Kptr kptr{};
    std::vector<float> values;
    // Hybrid vertical-coordinate parameters of the last grid description
    // decoded into this field that carried them.
    Vcoord vcoord{};

    // Named keys of the product definition.
    int centre() const { return kpds(1); }
    bool has_grid_description() const { return (kpds(4) & 128) != 0; }
    bool has_bit_map() const { return (kpds(4) & 64) != 0; }
    int parameter() const { return kpds(5); }
    int level_type() const { return kpds(6); }
    int level_value() const { return kpds(7); }
    int p1() const { return kpds(14); }
    int p2() const { return kpds(15); }
    int time_range() const { return kpds(16); }
    int grid_type() const { return kgds(1); }

    std::span<bool> kbms() { return {kbms_.get(), capacity_}; }
    std::span<const bool> kbms() const { return {kbms_.get(), capacity_}; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::unique_ptr<bool[]> kbms_;
};

// Decodes a message into field (grbdec; with header_only, grbhdr: product
// definition and grid description only), its vertical-coordinate parameters
// into field.vcoord. Returns the decoder status (grib.h).
int decode(std::span<const std::uint8_t> message, GribField& field, bool header_only = false);

// Decodes a message (grbdec; with header_only, grbhdr: product definition
// and grid description only). A status other than 0 prints
// "Error GRBDEC: " with it and ends the run with a plain stop (status 1).
void decode_or_stop(std::span<const std::uint8_t> message, GribField& field, bool header_only = false);

// Valid time of a decoded field.
struct ValidTime {
    int year = 0;   // two digits
    int month = 0, day = 0, hour = 0;
    int minute = 0;         // of the initial time, carried unchanged
    int forecast_hour = 0;  // the larger of the two time periods
};

// The initial time of the product definition advanced by the larger of its
// two time periods (tmplus); the century is not used.
ValidTime valid_time(const Kpds& kpds);

}  // namespace grib
