// Unpacking of simple-packed GRIB values with an optional bit map, in two
// forms: the serial unpacker, point after point, and the vector unpacker,
// which gives the same values bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace grib {

// Value of a point the bit map leaves out.
inline constexpr float kMissingValue = -999.0f;

// The packed integer X of a point becomes (X * 2**E + R) / 10**D, each step
// rounded to single precision in that order.
struct SimplePacking {
    int nbits = 0;           // bits per packed integer, 0 to 31
    float two_e = 1.0f;      // 2**E
    float reference = 0.0f;  // R
    float ten_d = 1.0f;      // 10**D
};

inline float unpacked_value(std::uint32_t x, const SimplePacking& packing) {
    return (static_cast<float>(x) * packing.two_e + packing.reference) / packing.ten_d;
}

// Unpacks one value per point into values and sets missing (same size) for
// each point. bitmap: one bit per point, most significant bit first, a set
// bit meaning the point has a value; an empty span means every point has one.
// A point without a value gets kMissingValue and missing true; the packed
// integers (nbits each, most significant bit first) go to the points that
// have values, in order.
// The caller has checked that packed holds an integer for every point with a
// value and that bitmap covers every point; neither is read past that.
void unpack_simple(std::span<const std::uint8_t> packed, const SimplePacking& packing,
                   std::span<const std::uint8_t> bitmap, std::span<float> values, std::span<bool> missing);

// The serial unpacker: the reference for unpack_simple and its fallback.
void unpack_simple_scalar(std::span<const std::uint8_t> packed, const SimplePacking& packing,
                          std::span<const std::uint8_t> bitmap, std::span<float> values, std::span<bool> missing);

// Number of set bits among the first npts bits of bitmap (which holds at
// least (npts + 7) / 8 bytes): the points that have values.
std::size_t count_points_with_values(std::span<const std::uint8_t> bitmap, std::size_t npts);

// Name of the instruction set unpack_simple runs on in this process.
const char* unpack_simple_target();

}  // namespace grib
