// The input latitude-longitude grid a GRIB grid description gives, and the
// values of a message put into that grid's order.
//
// The grid keeps its rows in the order the message stores them (from the
// north or from the south, as the scanning mode says) and its columns from
// the west. Increments the description flags as not given (the resolution
// flag clear, or all ones) are computed from the first and last points and
// the counts. A message whose columns run westward, or whose points run
// down the columns, is read into the grid's order before anything else is
// done with it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "grib/grib.h"
#include "metdata.h"

namespace multicentre {

// The grid of a grid description, or the lines saying why it cannot be
// used (not a latitude-longitude grid; no usable size or spacing; rows
// whose scanning mode and first and last latitudes disagree about their
// order).
struct GridReading {
    InputGrid grid;
    std::vector<std::string> refusal;  // empty when the grid can be used

    bool usable() const { return refusal.empty(); }
};
GridReading read_input_grid(const grib::Kgds& kgds);

// Scanning-mode flags of a grid description (KGDS(11)).
inline constexpr int kColumnsWestward = 128;
inline constexpr int kRowsFromSouth = 64;
inline constexpr int kDownColumns = 32;

// Puts the values and bit-map flags of a message of nlon by nlat points,
// stored as scanning_mode says, into the input grid's order: rows of nlon
// points from the west, the rows in their stored order. Nothing moves for a
// message stored that way already.
void to_grid_order(int scanning_mode, int nlon, int nlat, std::span<float> values, std::span<bool> missing);

}  // namespace multicentre
