// GRIB edition 1 decoder: product definition, grid description, bit map and
// simple unpacking of one message held whole in a byte buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pkd {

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
enum GribStatus : int {
    kGribOk = 0,
    kGribNotGrib = 1,          // the buffer does not start with "GRIB"
    kGribNoEndMarker = 2,      // the four octets after the data are not "7777"
    kGribBadGridType = 4,      // grid type not supported
    kGribBadPacking = 11,      // packing not supported
    // statuses of their own for damaged messages are declared beside these
};

// Hybrid vertical-coordinate parameters of the last grid description that
// carried them.
struct Vcoord {
    int nhlev = 0;
    std::array<float, 100> a{};  // hPa
    std::array<float, 100> b{};
};
Vcoord& vcoord();

// Full decode of the message at the start of buff. values and kbms receive
// one entry per grid point; their sizes are the capacity: a message with
// more points is refused with a status of its own and nothing is written
// beyond them. kbms is true where the bit map marks the point missing
// (its value is then -999.0).
void grbdec(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms, std::span<float> values,
            Kptr& kptr, int& kstat);
// Header-only decode (product definition and grid description).
void grbhdr(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms, std::span<float> values,
            Kptr& kptr, int& kstat);

}  // namespace pkd
