// brivant's grids: the rotated E-grid of the input, a Lambert conformal
// output grid centred on the input domain (or on a requested area), the
// nearest input mass and wind point of every output point, and the turning
// of wind pairs from the input grid's orientation to the output grid's.
//
// Columns of the input grid are counted from the west edge: column I of a
// row is column nxe + 1 - I of the E-grid transforms, whose column 1 lies at
// the east edge. Input fields are in message order, rows of nxe values from
// south to north: value (I, J) is element (J - 1) * nxe + I - 1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/grid_values.h"
#include "grib/grib.h"
#include "native.h"
#include "paired_program.h"
#include "projection/projection.h"
#include "projection/rotated_egrid.h"

namespace native::brivant {

class EgridRemap final : public FieldRemap {
public:
    // Builds the input geometry from an E-grid description (grid type 203,
    // checked by the caller), the output grid from the area (all four values
    // 0: the whole input domain) and the index maps, writing the set-up's
    // log lines. An output grid of fewer than 2 or more than 9999 points a
    // side, a resolution below 1 km or an allocation failure: a message and
    // stop 999. An output grid of which fewer than half the points lie
    // inside the input grid (their nearest mass point within it): refused
    // (check_output_area) before the index maps are allocated.
    EgridRemap(const grib::Kgds& kgds, const std::array<float, 4>& area, common::RunLog& log);

    int nxp() const override { return nxp_; }
    int nyp() const override { return nyp_; }
    const projection::Stageg& input() const { return grid_; }
    // The grid-definition values of the output grid.
    common::GridValues grids() const override;

    // A field of the input grid on the output grid: the value of the nearest
    // mass point (scalar) or of the nearest wind point (a wind component).
    void scalar(std::span<const float> input, std::span<float> out) const override;
    void wind(std::span<const float> input, std::span<float> out) const override;
    // Turns a pair of wind components on the output grid from the input
    // grid's orientation to earth orientation and then to the output grid's.
    void rotate(std::span<float> u, std::span<float> v) const override;

private:
    void output_grid(std::span<const float> tlat, std::span<const float> tlon, const std::array<float, 4>& area,
                     common::RunLog& log);
    void index_maps();

    projection::Stageg grid_;
    std::vector<float> dray_, cray_;  // wind-rotation cosine and sine terms at each wind point
    int nxp_ = 0, nyp_ = 0;
    float clat_ = 0, clon_ = 0, res_ = 0;
    projection::Parmap parmap_{};
    // Element of the input field used at each output point.
    std::vector<std::uint32_t> mass_map_, wind_map_;
};

}  // namespace native::brivant
