// Row-difference coding in two forms: the serial coder, which codes point
// after point in field order, and the vector coder behind pack_field, which
// codes several rows at once and gives the same bytes, label values and
// checksum. The pieces here are shared by both so that they cannot drift
// apart.
#pragma once

#include <cstdint>
#include <span>

#include "packed/packed_state.h"

namespace packed {

// Label values for a field whose largest neighbour difference is rmax.
struct Scaling {
    int exponent = 0;
    float precision = 0.0f;
    float scale = 0.0f;  // 2**(7-exponent): one byte step is 1/scale in value
};

// Packing exponent, precision and scale for rmax (finite, >= 0); exponent_range
// when the differences are too large for any usable exponent.
PackStatus choose_scaling(float rmax, Scaling& scaling);

// Codes one point against the running value v and moves v on to the value
// the decoder will reconstruct. Every step is rounded to single precision in
// this order; a byte that would leave 0..255 is clamped and v follows the
// clamped byte. A NaN x (which a finite field never produces) codes as 0.
inline int code_point(float value, float& v, float scale) {
    const float x = (value - v) * scale + 127.5f;
    const int k = x >= 255.0f ? 255 : (x > 0.0f ? static_cast<int>(x) : 0);
    v = v + static_cast<float>(k - 127) / scale;
    return k;
}

// The rotating checksum of bytes whose values add up to total. Adding a byte
// and taking 255 off whenever the sum reaches 256 keeps the sum congruent to
// total modulo 255 and inside 1..255 once any byte was nonzero, so the order
// of the bytes does not matter.
inline int checksum_of_total(std::uint64_t total) {
    return total == 0 ? 0 : static_cast<int>((total - 1) % 255 + 1);
}

// The serial coder, point after point in field order: the reference for the
// vector coder and its fallback. Same contract as pack_field (nx, ny >= 1).
PackStatus pack_field_scalar(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny,
                             PakVal& out);

// Name of the instruction set pack_field runs on in this process ("AVX2",
// "SSE4", "SCALAR", ...).
const char* pack_field_target();

}  // namespace packed
