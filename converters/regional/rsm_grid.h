// What the regional spectral model programs (obrenta, quorlin) share: their
// output grid, polar stereographic or Mercator as the input is, and the
// pre-writing of a new data file with unnamed placeholders.
#pragma once

#include <cstdint>
#include <vector>

#include "packed/packed.h"
#include "regional.h"

namespace regional::rsm {

inline constexpr int kGridNumber = 99;
inline constexpr int kPolarStereographic = 5;
inline constexpr int kMercator = 1;

// The grid values of a polar stereographic or Mercator input; the anchor
// longitude is moved by longitude_shift degrees.
inline GridDefinition grid_values(const grib::GribField& field, float longitude_shift) {
    GridDefinition g = field.kgds(1) == kPolarStereographic ? common::polar_grid(field.kgds) : common::mercator_grid(field.kgds);
    g.grids[common::kSyncLon] = g.grids[common::kSyncLon] + longitude_shift;
    return g;
}

// A new data file is pre-written with "NULL" placeholders on every line.
inline void prewrite_period(const PeriodStart& s) {
    s.writer.prewrite_period(s.grid_number, {s.time.year, s.time.month, s.time.day, s.time.hour, 0, 0});
}

}  // namespace regional::rsm
