// GRIB edition 1 decoder: product definition, grid description, bit map and
// simple unpacking of one message held whole in a byte buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace grib {

// 25 integers addressed by their element numbers 1 to 25, as the GRIB
// product definition and grid description elements are usually named.
struct GribArray : std::array<int, 25> {
    int& operator()(int element) { return at(element - 1); }
    int operator()(int element) const { return at(element - 1); }
};
using Kpds = GribArray;  // product definition
using Kgds = GribArray;  // grid description
using Kptr = GribArray;  // section lengths

// Decoder status values.
//
// What each status leaves in the caller's arrays:
//   0, 2    everything decoded (2: the values stay although the end marker
//           is wrong)
//   4       KPDS, KPTR(1-4) and KGDS(1-8)
//   11, 13  KPDS, KGDS, KPTR and vcoord; values and KBMS untouched
//   1, 12, 14, 15  nothing but the status (sect1 with 15: KPDS)
enum GribStatus : int {
    kGribOk = 0,
    kGribNotGrib = 1,          // the buffer does not start with "GRIB"
    kGribNoEndMarker = 2,      // the four octets after the data are not "7777"
    kGribBadGridType = 4,      // grid type not supported
    kGribBadPacking = 11,      // packing not supported: data flag 128, 64 or
                               // 16, more than 31 bits per value, or a
                               // predefined bit map not carried in the message
    kGribDamaged = 12,         // damaged or truncated message: a section
                               // length, the vertical-coordinate parameters,
                               // the bit map, the packed bits or the end
                               // marker run past the message, or the message
                               // runs past the buffer; or the bit map or the
                               // packed values do not add up with the grid
                               // (check_values)
    kGribTooManyPoints = 13,   // more grid points than values or KBMS hold
    kGribNoGridYet = 14,       // a message without grid description before
                               // any grid description was decoded in the run
    kGribBadDate = 15,         // the product definition's reference time is
                               // not a date: month outside 1..12, day outside
                               // its month, hour above 23 or minute above 59
};

// Whether the decoder reads grid descriptions of this grid type:
// latitude-longitude (0), Mercator (1), Lambert conformal (3), polar
// stereographic (5), rotated E-grid (203) and rotated B-grid (205). Any
// other gives status kGribBadGridType.
bool grid_type_supported(int type);

// Time-range indicators (product definition octet 21).
inline constexpr int kTimeRangeInstant = 0;          // valid at the reference time plus P1
inline constexpr int kTimeRangeAccumulation = 4;     // accumulated from P1 to P2
inline constexpr int kTimeRangeInstantLongP1 = 10;   // as 0, P1 in octets 19-20

// The year of a product definition's reference time in four digits: the
// year of the century (1 to 100) in its century (element 21); without a
// century, the year of the century alone.
int reference_year(const Kpds& kpds);

// Whether a time-range indicator marks a value valid at one instant (the
// reference time plus P1): 0, and 10, which only gives P1 two octets. Every
// selection that asks for an instantaneous value asks this.
constexpr bool is_instantaneous(int time_range) {
    return time_range == kTimeRangeInstant || time_range == kTimeRangeInstantLongP1;
}

// Whether a message's time-range indicator is the one asked for: the same
// indicator, or both instantaneous.
constexpr bool same_time_range(int asked, int message) {
    return asked == message || (is_instantaneous(asked) && is_instantaneous(message));
}

// Hybrid vertical-coordinate parameters of the last grid description that
// carried them. A message with more than 200 parameters keeps the first 100
// A and the first 100 B values and sets nhlev to 100.
struct Vcoord {
    int nhlev = 0;
    std::array<float, 100> a{};  // hPa
    std::array<float, 100> b{};
};
Vcoord& vcoord();

// State the decoder keeps for the whole run.
struct GribRunState {
    bool bitmap_warned = false;  // the bit-map warning has been written
    bool grid_seen = false;      // a grid description has been decoded
};
GribRunState& grib_run_state();

// Forgets what the decoder kept from earlier messages (program start).
inline void reset_run_state() {
    grib_run_state() = {};
    vcoord() = {};
}

// Full decode of the message at the start of buff. values and kbms receive
// one entry per grid point; their sizes are the capacity: a message with
// more points is refused with a status of its own and nothing is written
// beyond them. kbms is true where the bit map marks the point missing
// (its value is then -999.0). A message of a GRIB edition other than 1
// ends the run (message line, exit status 1).
void grbdec(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms, std::span<float> values,
            Kptr& kptr, int& kstat);
// Header-only decode (product definition and grid description); sets the
// first value to 0.0 and the first kbms entry to false when they exist.
void grbhdr(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms, std::span<float> values,
            Kptr& kptr, int& kstat);

// grbhdr and grbdec with the vertical-coordinate parameters of a message
// that carries them put into vc (kept as they were otherwise) instead of
// vcoord().
void decode_header_only(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms,
                        std::span<float> values, Kptr& kptr, int& kstat, Vcoord& vc);
void decode_whole(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms,
                  std::span<float> values, Kptr& kptr, int& kstat, Vcoord& vc);

// Whether the bit map and binary data section of the whole message in buff
// add up with the grid it is decoded on, as grbdec checks them before it
// unpacks anything: kgds is the grid its header decoded to (its own grid
// description, or the one before it when it carries none). The data section
// must hold a value for every point that has one and no more than a pad of
// under two octets besides its unused bits; the bit map must cover the grid
// and run no more than two octets past it. kGribDamaged, with the decoder's
// line saying what does not add up ("data section holds 320 values, the
// grid 300 points"), when they do not; kGribOk otherwise, also for a
// message grbdec refuses for another reason (a packing it does not take)
// and for a constant field (0 bits per value). Nothing else is written.
// A caller that sets its run up from a message's header checks it so
// first: a damaged message must not give the run its grid.
int check_values(std::span<const std::uint8_t> buff, const Kgds& kgds);

// Whether two grid descriptions (KGDS as decoded) describe the same grid
// of points: the grid type, the size, the first point and every element of
// the grid's geometry for its type (last point or orientation and mesh
// lengths, increments, projection centre, scanning mode, standard
// latitudes). The resolution and component flags (element 6) are not part
// of the geometry and are not compared; increments that a description flags
// as not given are compared only when both give them.
bool same_geometry(const Kgds& a, const Kgds& b);

// An element of the geometry in which two grid descriptions differ.
struct GridDifference {
    std::string_view name;  // the element's meaning for the grid type ("first latitude")
    int element = 0;        // KGDS element number
    int value = 0;          // of the first description
    int other = 0;          // of the second
};

// The elements same_geometry compares in which a differs from b, in element
// order; none when they describe the same grid. Grids of two types differ
// in their type alone.
std::vector<GridDifference> geometry_differences(const Kgds& a, const Kgds& b);

// What a KGDS element holds for a grid type ("first latitude",
// "orientation longitude", "x grid length"); "element" for one the type
// does not use.
std::string_view geometry_element_name(int type, int element);

// Brings the longitudes of a grid description (millidegrees) into 0 to
// 360 degrees (0 included, 360 not): the first point's, and the last
// point's, the orientation or the centre's by grid type. A description coded
// in that range is left as it is.
void longitudes_from_0_to_360(Kgds& kgds);

// Section decoders used by both. section holds the section's octets from its
// first on, up to the end of the message; length receives the section length
// (its octets 1-3). A section shorter than the octets the decoder reads, or
// longer than the span, gives kstat 12 and writes nothing else; sect2 gives
// kstat 4 for an unsupported grid type (KGDS 1-8 written) and stores the
// vertical-coordinate parameters into vcoord().
void sect1(std::span<const std::uint8_t> section, int& length, Kpds& kpds, Kptr& kptr, int& kstat);
void sect2(std::span<const std::uint8_t> section, int& length, Kgds& kgds, Kptr& kptr, int& kstat);

// Whether the reference time of a product definition can be a date: month
// 1 to 12, day within its month (the century decides February 29), hour 0 to
// 23 and minute 0 to 59. A message dated otherwise is damaged; it must not
// reach the calendar.
bool reference_time_is_a_date(const Kpds& kpds);

// The product definition from its first 28 octets (at least that many in
// first_octets), as sect1 decodes it but without a word: nothing when the
// reference time is not a date.
std::optional<Kpds> read_product_definition(std::span<const std::uint8_t> first_octets);

}  // namespace grib
