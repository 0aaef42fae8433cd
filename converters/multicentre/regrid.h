// regrid: a decoded input field onto the output grid. The conformal grids
// (-g 0, 1, 2) are interpolated bilinearly from the latitude-longitude input
// at the position of every output point; the latitude-longitude grids
// (-g 3, 4) are cut from the input, rows turned so that they run from the
// south.
//
// Points the bit map marks missing take no part: an output point is
// interpolated from its valid neighbours alone, with their weights
// renormalised, and an output point without any valid neighbour (or a cut
// point that is missing) takes the value of the nearest valid output point
// (common::fill_missing; across the meridian 0 on a cut as wide as input
// that goes round the earth). Points of a Lambert grid beyond the pole
// (projection::beyond_pole) take no value from the input and are filled
// the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/interpolation.h"
#include "common/missing_points.h"
#include "metdata.h"

namespace multicentre {

class Regrid {
public:
    // Set up once per run from the input grid and the output grid of md.
    //
    // Conformal grids: input row 1 is the northernmost for input stored
    // north to south, the southernmost otherwise; columns wrap east of the
    // last one only when the input goes round the earth. An output point
    // that does not lie within the input grid (the first in the order of
    // the output columns, each from its first row) writes "ERROR: PKD grid
    // beyond the input data domain", "Output grid: " and "Input  grid: " and
    // ends the run with numbered stop 104. Points beyond the pole are no
    // part of that test; when there are any, one warning line says how many
    // (common::beyond_pole_warning, on standard output and in the log), and
    // a grid whose every point lies there ends the run (plain stop, status
    // 1).
    explicit Regrid(const Metdata& md);

    // Puts one field (the input grid's values in message order) on the
    // output grid. missing: the bit map's flags, one per input point, or
    // empty when the message has none. The result tells how many output
    // points had no valid input and were filled (points beyond the pole,
    // filled too, are not counted); with no valid point at all (any_valid()
    // false) output holds nothing usable.
    common::FillResult apply(std::span<const float> input, std::span<const bool> missing, std::span<float> output);

    // The points of the conformal grid beyond the pole, one flag per output
    // point; empty when there are none (the wind pass fills them again once
    // the others are turned).
    std::span<const bool> beyond_pole() const;

private:
    int nx_, ny_;
    std::size_t input_points_;
    std::optional<common::BilinearInterpolation> interpolation_;  // conformal grids
    std::vector<std::uint32_t> cut_;  // latitude-longitude grids: the input point of each output point
    std::unique_ptr<bool[]> output_missing_;
    std::unique_ptr<bool[]> beyond_pole_;  // conformal grids: per output point
    std::size_t beyond_count_ = 0;
    bool columns_wrap_ = false;  // latitude-longitude grids round the earth
};

}  // namespace multicentre
