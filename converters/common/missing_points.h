// Points a GRIB bit map marks missing, in converters that pack the field as
// it is on the input grid. The decoder leaves -999.0 there; packed as it
// is, that jump sets the packing exponent of the whole field and costs every
// valid point its precision. Filling each missing point from the nearest
// valid one keeps the exponent what the valid points need.
#pragma once

#include <cstddef>
#include <span>

namespace common {

// A rectangle of grid points, columns i1..i2 and rows j1..j2 (from 1,
// inclusive).
struct Window {
    int i1 = 1, j1 = 1, i2 = 0, j2 = 0;
};

struct FillResult {
    std::size_t points = 0;   // points of the window
    std::size_t missing = 0;  // points the bit map marked missing (now filled)
    bool any_valid() const { return missing < points; }
};

// Within the window of an nx-column field (values and missing hold the
// whole field, row by row from the south-west corner), each missing point
// takes the value of the nearest valid point of its row in the window (on
// a tie the western one); a row of the window without any valid point
// takes, point by point, the value of the nearest row that has one (on a
// tie the southern one). Points outside the window are left alone. With no
// valid point in the window nothing is changed (any_valid() is false).
FillResult fill_missing(std::span<float> values, std::span<const bool> missing, int nx, const Window& window);

}  // namespace common
