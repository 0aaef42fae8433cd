// elvorin's grids: the rotated E-grid of the input with its spacing snapped
// to one of the model's two resolutions, a Lambert conformal output grid
// over the interior of the input domain, and for every output point the
// input mass or wind point nearest to it.
//
// The input point chosen for an output point is numbered as the E-grid
// transforms number it (column 1 at the east edge) and indexes the field's
// columns as they stand (its first column at the west edge); the output
// field's columns run the other way from the projection's, so that its
// first column lies at the west edge. Both grids are symmetric about the
// centre meridian, and the two reversals meet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/grid_values.h"
#include "grib/grib.h"
#include "native.h"
#include "projection/projection.h"
#include "projection/rotated_egrid.h"

namespace native::elvorin {

class ElvorinRemap {
public:
    // Builds the input geometry from an E-grid description (grid type 203,
    // checked by the caller), the output grid and the nearest-point maps,
    // writing the set-up's log lines. A spacing of neither resolution, an
    // output grid of fewer than 2 or more than 9999 points a side, one that
    // reaches closer to the input grid's first row or column than its inset,
    // an allocation failure: a message and stop 210. An output grid of
    // which fewer than half the points lie inside the input grid (their
    // nearest mass point within it): refused (check_output_area) before the
    // maps are allocated.
    ElvorinRemap(const grib::Kgds& kgds, common::RunLog& log);

    int nxp() const { return nxp_; }
    int nyp() const { return nyp_; }
    std::size_t points() const { return static_cast<std::size_t>(nxp_) * static_cast<std::size_t>(nyp_); }
    const projection::Stageg& input() const { return grid_; }
    // The grid-definition values of the output grid; Reserved carries the
    // value given.
    common::GridValues grids(float reserved) const;

    // A field of the input grid on the output grid. A wind component takes
    // the wind point's value or the average of the wind points around the
    // mass point; any other field the mass point's value or the average of
    // the mass points around the wind point.
    void remap(std::span<const float> input, bool wind, std::span<float> out);

private:
    void output_grid(common::RunLog& log);
    void nearest_points(common::RunLog& log);

    projection::Stageg grid_;
    int nxp_ = 0, nyp_ = 0;
    float clat_ = 0, clon_ = 0, res_ = 0;
    int inset_ = 0;
    projection::Parmap parmap_{};
    // Per output point of the projection's numbering: the element of the
    // input field chosen, and whether it is a wind point.
    std::vector<std::uint32_t> element_;
    std::vector<std::uint8_t> wind_;
    std::vector<float> averaged_;  // the averaged field of the field being remapped
};

}  // namespace native::elvorin
