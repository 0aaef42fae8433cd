// Points a field has no value at, filled from the nearest point that has
// one: the points a GRIB bit map marks missing, output points without a
// valid input neighbour, output points that lie in no place on the earth.
// The decoder leaves -999.0 at missing points; packed as it is, that jump
// sets the packing exponent of the whole field and costs every valid point
// its precision. Filling each missing point from the nearest valid one keeps
// the exponent what the valid points need.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace common {

// A rectangle of grid points, columns i1..i2 and rows j1..j2 (from 1,
// inclusive).
struct Window {
    int i1 = 1, j1 = 1, i2 = 0, j2 = 0;
    // The window's columns close round the earth (a latitude-longitude grid
    // whose rows go all the way round, the window as wide as they are): the
    // column after i2 is i1 again, and the distance between two columns is
    // counted the shorter way round.
    bool columns_wrap = false;
};

struct FillResult {
    std::size_t points = 0;   // points of the window
    std::size_t missing = 0;  // points marked missing (now filled)
    bool any_valid() const { return missing < points; }
};

// Within the window of an nx-column field (values and missing hold the
// whole field, row by row from point (1, 1)), each missing point takes the
// value of the valid point of the window nearest to it in grid steps: the
// least squared distance (column steps squared plus row steps squared).
// Among valid points at the same least distance it takes the one with the
// smallest signed column offset (toward column i1; on a window whose
// columns wrap, the offset counted the shorter way round), and of those the
// one of the lower row. Points outside the window are left alone. With no
// valid point in the window nothing is changed (any_valid() is false).
//
// The time is linear in the number of points of the window (an exact
// Euclidean distance transform in two passes: the nearest valid point of
// each column, then the lower envelope of their parabolas along each row).
//
// A window that does not lie within the field (i2 beyond nx, or values and
// missing shorter than its last point), or a side longer than kMaxFillSide
// points, ends the run (plain stop, status 1) with a line naming it.
FillResult fill_missing(std::span<float> values, std::span<const bool> missing, int nx, const Window& window);

// The one warning line of a run whose conformal output grid has points
// beyond the pole (projection::beyond_pole): "*WARNING* N output points lie
// beyond the pole, in no place on the earth; filled from the nearest valid
// point".
std::string beyond_pole_warning(std::size_t points);

// The longest side of a window fill_missing takes: its distances are exact
// in 64-bit integers up to this size.
inline constexpr int kMaxFillSide = 1 << 18;

}  // namespace common
