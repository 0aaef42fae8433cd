// Bilinear interpolation from a global latitude-longitude input grid to the
// points of an output grid given by their latitudes and longitudes.
//
// The input grid runs east from its first column and south from its first
// row, and wraps east to west: the column east of the last one is the first.
// Output positions are taken as they come (longitudes in degrees east,
// wrapped into the grid whatever their range), so a longitude that rounds
// up to 360.0 in single precision reads the first column again, never one
// past the last.
//
// The weights of every output point depend on the positions alone: they are
// computed once, then applied to as many fields as the run converts.
//
// A field whose bit map marks input points missing is interpolated from its
// valid points only: an output point takes its valid neighbours with their
// bilinear weights renormalised to a sum of one, and an output point none of
// whose weighted neighbours is valid is reported to the caller (who fills it
// from the nearest valid output value). A missing value is never blended in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace common {

// A global latitude-longitude grid: ni columns from first_lon eastward by
// dlon, nj rows from first_lat southward by dlat; values in message order,
// point (i, j) (from 1) at (j - 1) * ni + (i - 1).
struct LatLonGrid {
    int ni = 0, nj = 0;
    float first_lat = 90.0f;  // latitude of row 1
    float first_lon = 0.0f;   // longitude of column 1
    float dlat = 1.0f, dlon = 1.0f;

    std::size_t points() const { return static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj); }
};

// Where one output point falls: its four input neighbours (offsets into the
// input field) and its fractional position between them.
struct BilinearPoint {
    std::uint32_t p = 0;  // (i0, j0)
    std::uint32_t q = 0;  // (i1, j0), the column east of i0
    std::uint32_t r = 0;  // (i0, j1), the row south of j0
    std::uint32_t t = 0;  // (i1, j1)
    float fx = 0.0f, fy = 0.0f;
};

// Bilinear interpolation in single precision:
//   x = (lon - first_lon) / dlon + 1,  y = (first_lat - lat) / dlat + 1
//   i0, j0 their whole parts, fx = x - i0, fy = y - j0
//   i1 = i0 + 1 and j1 = j0 + 1, each wrapped to 1 past the last
//   value = fx*d + P + fy*((T - R - d)*fx + (0 - P) + R),  d = Q - P
// in that order, each step rounded to single precision, with P, Q, R, T the
// values at (i0, j0), (i1, j0), (i0, j1), (i1, j1). Columns wrap into 1..ni
// on both sides; a latitude beyond the first or last row (a rounding past
// a pole) is taken on that row.
class BilinearInterpolation {
public:
    // The weights of every output point. A position that is not a finite
    // number, or an input grid without points or with a step of 0, ends the
    // run (plain stop, status 1) with a line naming it.
    BilinearInterpolation(const LatLonGrid& input, std::span<const float> lat, std::span<const float> lon);

    // One field: input holds the input grid's values, output receives one
    // value per output point. Both must be at least that long.
    void apply(std::span<const float> input, std::span<float> output) const;

    // One field with missing points: missing is true at the input points the
    // bit map marks missing (at least as long as input). An output point
    // whose four neighbours are valid gets exactly the value apply() gives;
    // one with some of them missing gets the valid neighbours' values
    // weighted by their bilinear weights over the sum of those weights (in
    // double precision, rounded once); one without a valid neighbour of
    // weight above 0 gets 0 and output_missing true. output_missing is false
    // elsewhere. Returns the number of output points without a valid
    // neighbour.
    std::size_t apply(std::span<const float> input, std::span<const bool> missing, std::span<float> output,
                      std::span<bool> output_missing) const;

    std::size_t points() const { return points_.size(); }
    const BilinearPoint& point(std::size_t k) const { return points_[k]; }
    const LatLonGrid& input() const { return input_; }

private:
    void check_sizes(std::size_t input, std::size_t output) const;

    LatLonGrid input_;
    std::vector<BilinearPoint> points_;
};

}  // namespace common
