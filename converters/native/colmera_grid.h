// colmera's grids: the rotated latitude-longitude B-grid of the input, laid
// on the lattice of the model's 12-km parent grid (a nest on a finer
// lattice of it), a Lambert conformal output grid, the input point used at
// every output point and the turn of wind pairs to the output grid.
//
// Rotated coordinates. The frame is centred at the grid description's
// centre. The parent lattice of nxf x nyf points puts its point (I, J) at
// rotated latitude dphd * J - latoff and rotated longitude dlmd * I - lonoff,
// latoff = ((nyf + 1) / 2 + 1) * dphd, lonoff = ((nxf + 1) / 2 + 1) * dlmd;
// input mass point (i, j) is parent point (i0 + i - 1, j0 + j - 1), and
// wind point (i, j) lies half a step east and north of it. Input fields are
// in message order, rows of nxe values from the south, the west first.
//
// An output point takes the mass point at or south-west of it (the
// parent-lattice coordinate's integer part) and the wind point nearest to
// it, which is the one of that same cell: both come from one index map,
// limited to the input grid.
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
#include "projection/rotated_latlon.h"

namespace native::colmera {

// The input grid: its size, frame and place on the parent lattice.
struct BgridInput {
    int nxe = 0, nye = 0;
    double clat = 0, clon = 0;  // frame centre
    double dphd = 0, dlmd = 0;  // row and column steps, degrees (single-precision values)
    int nxf = 0, nyf = 0;       // parent lattice
    double latoff = 0, lonoff = 0;
    int i0 = 0, j0 = 0;         // parent point of input point (1, 1)
    projection::Matrix3 parms{};
};

class BgridRemap final : public FieldRemap {
public:
    // Builds the input geometry from a B-grid description (grid type 205,
    // checked by the caller), the output grid from the area (all four values
    // 0: the largest square inside the domain, whose corners then replace
    // the area's values) and the index maps, writing the set-up's log lines.
    // A nest ratio or a resolution that rounds to 0, an output grid of
    // fewer than 2 or more than 9999 points a side, an allocation failure:
    // a message and stop 999, before the output is allocated; an output
    // grid of which fewer than half the points lie inside the input grid:
    // refused (check_output_area) before the index maps are allocated.
    BgridRemap(const grib::Kgds& kgds, std::array<float, 4>& area, common::RunLog& log);

    int nxp() const override { return nxp_; }
    int nyp() const override { return nyp_; }
    const BgridInput& input() const { return in_; }
    // The grid-definition values of the output grid.
    common::GridValues grids() const override;

    // A field of the input grid on the output grid: the mass point's value
    // (scalar) or the wind point's (a wind component).
    void scalar(std::span<const float> input, std::span<float> out) const override;
    void wind(std::span<const float> input, std::span<float> out) const override;
    // Turns a pair of wind components on the output grid from the rotated
    // frame's orientation to the earth's and then to the output grid's.
    void rotate(std::span<float> u, std::span<float> v) const override;

private:
    void input_grid(const grib::Kgds& kgds, common::RunLog& log);
    void output_grid(std::array<float, 4>& area, common::RunLog& log);
    // The largest square of the provisional grid whose edge points lie
    // inside the input grid: its size, its corners into the area.
    void square_search(std::array<float, 4>& area, common::RunLog& log);
    void index_maps(common::RunLog& log);
    // The parent-lattice column and row of a rotated position, as input
    // grid indices (not limited).
    double column(double rotated_lon) const { return (rotated_lon + in_.lonoff) / in_.dlmd + 1.0 - in_.i0; }
    double row(double rotated_lat) const { return (rotated_lat + in_.latoff) / in_.dphd + 1.0 - in_.j0; }
    // Earth position of mass point (i, j), or of wind point (i, j) with
    // half = 0.5.
    projection::GeoPoint position(int i, int j, double half = 0.0) const;
    // Whether a point of the provisional output grid lies outside the input grid.
    bool outside(float x, float y) const;

    BgridInput in_;
    int nxp_ = 0, nyp_ = 0;
    long long outside_ = 0;  // output points outside the input grid
    float clat_ = 0, clon_ = 0, res_ = 0;
    projection::Parmap parmap_{};
    // Element of the input field used at each output point, and the turn
    // between the rotated frame's and the earth's east and north there.
    std::vector<std::uint32_t> map_;
    std::vector<double> cosa_, sina_;
};

}  // namespace native::colmera
