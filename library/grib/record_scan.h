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
//       if (!scan.read()) continue;            // cut at the end of the file
//       ...
//   }
//
// Every message found, wanted or not, is checked against its own sections
// before it is offered or skipped by its length: the end marker "7777" must
// stand where its sections (product definition, grid description and bit
// map where its flags announce them, binary data) end, and where its
// declared length ends. So a message that lost bytes from its middle is
// never offered, nor skipped by a length that would run into the messages
// after it, whether it is wanted or not:
//   - sections and declared length that agree and end with "7777": the
//     message is offered; the scan goes on after its marker;
//   - the sections whole and ending with "7777", the declared length another
//     (shorter than the sections, or running past the marker into the next
//     message): the message is taken by its sections and the scan resumes
//     right after its marker; one line says so;
//   - the sections not whole or without their marker (a length that agrees
//     with them included: "no end marker where they end"): the message is
//     passed over with one line and the scan resumes at the next "GRIB".
// The lines name the file, the byte offset, the declared length and the
// length the sections give, and damaged() tells the caller, who converts
// the rest and ends the run as failed. (A cut that happens to leave the
// marker of a later message just where the length ends cannot be told from
// a whole message by these checks.)
//
// Other damage the scan names (damaged() too):
//   - a message that runs past the end of the file ("GRIB message cut
//     short"): the scan of the file ends there; so do the last bytes of a
//     file when all that follows the last message is the start of a "GRIB"
//     ("G", "GR" or "GRI"), a message cut right after its first octets;
//   - bytes passed over between two messages (or before the first, or after
//     the last) that hold an end marker "7777" or the start of a "GRIB"
//     name ("GRI", a "GRIB" of an edition the scan does not read among
//     them): a message whose own "GRIB" or whose body is gone; spans
//     without either (record marks, bulletin headers, padding) stay quiet,
//     and so does a "GRI" in a file without any message (a text that
//     mentions GRIB), which is named as below;
//   - a message of GRIB edition 2, which the converters do not read: named
//     once per file and stepped over by its own 64-bit length;
//   - a file that holds no GRIB message at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grib/forecast_time.h"
#include "grib/grib.h"

namespace grib {

// The first 36 octets of a message, read as unsigned bytes. Accessors use
// message octet numbers (product definition octet + 8).
struct PdsPeek {
    std::array<std::uint8_t, 36> octets{};

    // Message octet n, 1 to 36.
    int octet(int n) const { return octets.at(static_cast<std::size_t>(n - 1)); }
    // The parameter table version (product definition octet 4) and the
    // originating centre (octet 5): together they say what the parameter
    // number means.
    int table_version() const { return octet(12); }
    int centre() const { return octet(13); }
    int grid_id() const { return octet(15); }
    int section_flags() const { return octet(16); }
    int parameter() const { return octet(17); }
    int level_type() const { return octet(18); }
    // Octets 19-20 as one 16-bit number, also for layers (50 to 100 reads 12900).
    int level_value() const { return octet(19) * 256 + octet(20); }
    // The forecast time unit (octet 26) and the periods as coded in it:
    // octets 27 and 28; with time-range indicator 10 the one period P1 that
    // octets 27-28 hold as a 16-bit number, and no P2 (0).
    int time_unit() const { return octet(26); }
    int coded_p1() const { return time_range() == kTimeRangeInstantLongP1 ? long_period() : octet(27); }
    int coded_p2() const { return time_range() == kTimeRangeInstantLongP1 ? 0 : octet(28); }
    // The periods in hours by the time unit, as every selection rule reads
    // them. A message whose periods are not whole hours, or in a unit that
    // cannot be dated, gives them as coded: the record loop passes it over
    // before any selection sees it (read_time).
    int p1() const { return period_hours(time_unit(), coded_p1()).value_or(coded_p1()); }
    int p2() const { return period_hours(time_unit(), coded_p2()).value_or(coded_p2()); }
    int time_range() const { return octet(29); }
    // A value valid at one instant (time-range indicator 0 or 10).
    bool instantaneous() const { return is_instantaneous(time_range()); }

    // The product definition these octets hold, as the decoder reads it
    // (read_product_definition); nothing when they are not the start of a
    // product definition of edition 1 or its reference time is not a date.
    std::optional<Kpds> product_definition() const;

private:
    int long_period() const { return octet(27) * 256 + octet(28); }
};

// Octets of the smallest possible GRIB edition 1 message: indicator section
// (8), product definition (28), binary data section head (11), "7777" (4).
inline constexpr std::int64_t kSmallestGribMessage = 8 + 28 + 11 + 4;

// The kind of a grid type of GRIB edition 1 ("rotated latitude-longitude"
// for 10); "unknown" for a number the format does not list.
std::string_view grid_type_name(int type);

// The order a scanning mode (grid description octet 28) stores the points
// in: "columns west to east, rows south to north, along rows" for 64.
std::string scanning_name(int mode);

// The scanning mode of points stored along rows from the south-west corner:
// columns west to east, rows south to north.
inline constexpr int kRowsFromTheSouth = 64;

class GribScanner {
public:
    // Opens the file for byte-stream reading (fcopen); buffer_limit is the
    // largest message the caller accepts. A message longer than that, wanted
    // or not, prints "Grib record: " and "Exceedes buffer: " and ends the run
    // with a plain stop (status 1); except a message whose grid description
    // names a grid type the decoder does not read (grid_type_supported),
    // which no program converts: it is found like any other, so that the
    // decoder names its grid type ("grid type 10 (rotated
    // latitude-longitude) is not supported") when it is wanted.
    GribScanner(const std::string& path, std::size_t buffer_limit);
    ~GribScanner();
    GribScanner(const GribScanner&) = delete;
    GribScanner& operator=(const GribScanner&) = delete;

    // False when the file could not be opened (fcopen printed why).
    bool is_open() const { return unit_ >= 0; }

    // Moves past the message found last (by its length) and finds the next
    // message start; its peek, or nullopt when the file is finished.
    std::optional<PdsPeek> next();

    // Reads the message found last whole (length() bytes: its sections) into
    // the message buffer, which grows to the longest message read
    // (std::bad_alloc when it cannot); a message taken by its sections
    // carries their length in its octets 5 to 7 there. False when it cannot be read (a read
    // fails): the file is then finished and the message must not be used.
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

    // Byte offset (from 0) and length of the message found last (the
    // length its sections give, which is the declared one in a sound
    // message).
    std::int64_t offset() const { return offset_; }
    std::int64_t length() const { return length_; }
    const std::string& path() const { return path_; }

    // True once the scan of this file met damage it named (see above), or
    // a caller named with name_once.
    bool damaged() const { return damaged_; }

    // Damage a caller finds in a message the scan found (a time that cannot
    // be dated): damaged() from now on; true the first time this line is
    // given for the file, when the caller says it (a file scanned more than
    // once names it once).
    bool name_once(const std::string& line);

private:
    // What the sections of the edition 1 message at offset give.
    struct Frame {
        std::optional<std::int64_t> length;  // indicator to end marker; none: the sections do not read
        std::optional<int> grid_type;        // of the grid description, when the message has one
    };
    Frame frame_at(std::int64_t offset);
    bool marker_at(std::int64_t offset);
    void finish();
    bool read_at(std::int64_t offset, std::size_t count);
    bool read_small(std::int64_t offset, std::span<std::uint8_t> out);
    // Reports the message at offset as cut short and ends the file.
    void cut_short(std::int64_t declared_length);
    // Names damage: one line (once, however often the file is scanned),
    // damaged().
    void say(const std::string& line);
    // The bytes passed over since the last message: a message whose start
    // or body is gone when they hold an end marker or the start of a "GRIB".
    void passed_over(std::int64_t end);
    // Notes what the bytes at the search's place hold (head: as many of
    // them as are left, up to 4).
    void passing(std::span<const std::uint8_t> head);
    // A new span of bytes passed over begins at offset; named: it is part
    // of damage named already.
    void pass_from(std::int64_t offset, bool named);
    // "file F, byte offset N, declared length L, length the sections give
    // S" of the message found at the offset.
    std::string where(std::int64_t declared, const Frame& frame) const;
    // Steps over a message of edition 2 at offset.
    void edition_2();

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
    // The search since the last message: where it began, whether the bytes
    // passed over hold an end marker or the start of a "GRIB" name, whether
    // they were named already.
    std::int64_t passed_from_ = 0;
    bool passed_marker_ = false;
    bool passed_start_ = false;
    bool passed_named_ = false;
    bool found_any_ = false;
    bool edition_2_named_ = false;
    bool emptiness_named_ = false;
    std::set<std::string> said_;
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
    // The periods in hours by the time unit (p1_hours, p2_hours). Time-range
    // indicator 10 has one period, P1; the decoder hands it on in both
    // kpds(14) and kpds(15), and P2 is 0.
    int p1() const { return p1_hours(kpds); }
    int p2() const { return p2_hours(kpds); }
    int time_range() const { return kpds(16); }
    bool instantaneous() const { return is_instantaneous(time_range()); }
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

}  // namespace grib
