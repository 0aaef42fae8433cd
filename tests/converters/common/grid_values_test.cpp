// Grid-definition values from plain projection descriptions and from GRIB
// grid descriptions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/grid_values.h"
#include "projection/conformal_grid.h"
#include "projection/projection.h"

namespace {

using common::GridDefinition;
using common::LambertChoice;

// The Lambert grid of the examples: Latin 1 = Latin 2 = 25, LoV 265,
// first point 12.19 N 226.541 E, Dx 40.635 km.
grib::Kgds example_lambert() {
    grib::Kgds k{};
    k(1) = 3;
    k(2) = 185;
    k(3) = 129;
    k(4) = 12190;
    k(5) = 226541;
    k(7) = 265000;
    k(8) = 40635;
    k(12) = 25000;
    k(13) = 25000;
    return k;
}

TEST(GridValues, FixedReferenceLatitudeAndGridSize) {
    using From = LambertChoice::From;
    const GridDefinition g = common::lambert_grid(
        example_lambert(), {.ref_lat = From::Fixed, .ref_lat_value = 35.0f, .grid_size = From::Fixed,
                            .grid_size_value = 40.0f, .cone = From::Latin1});
    EXPECT_EQ(g.nx, 185);
    EXPECT_EQ(g.ny, 129);
    const std::array<float, 12> want{90.0f, 0.0f, 35.0f, 265.0f, 40.0f, 0.0f,
                                     25.0f, 1.0f, 1.0f, 12.19f, 226.541f, 0.0f};
    EXPECT_EQ(g.grids, want);
    EXPECT_EQ(g.i1, 1);
    EXPECT_EQ(g.j1, 1);
    EXPECT_EQ(g.i2, 185);
    EXPECT_EQ(g.j2, 129);
}

TEST(GridValues, FromTheGridDescription) {
    using From = LambertChoice::From;
    grib::Kgds k = example_lambert();
    k(13) = 60000;
    const GridDefinition g = common::lambert_grid(k, {.ref_lat = From::Latin2, .grid_size = From::Dx,
                                                        .cone = From::Latin1});
    EXPECT_EQ(g.grids[common::kRefLat], 60.0f);
    EXPECT_EQ(g.grids[common::kGridSize], 40.635f);
    EXPECT_EQ(g.grids[common::kConeAngle], 25.0f);
}

TEST(GridValues, PlainDescriptions) {
    const common::Anchor anchor{10.5f, 20.0f, 45.0f, -100.0f};
    EXPECT_EQ(common::lambert_values({.ref_lat = 30.0f, .ref_lon = 265.0f, .grid_size = 12.0f, .cone = 40.0f}, anchor),
              (common::GridValues{90.0f, 0.0f, 30.0f, 265.0f, 12.0f, 0.0f, 40.0f, 10.5f, 20.0f, 45.0f, -100.0f, 0.0f}));
    EXPECT_EQ(common::polar_values({.south = true, .ref_lon = 10.0f, .grid_size = 50.0f}, anchor),
              (common::GridValues{-90.0f, 0.0f, -60.0f, 10.0f, 50.0f, 0.0f, -90.0f, 10.5f, 20.0f, 45.0f, -100.0f, 0.0f}));
    EXPECT_EQ(common::polar_values({.south = false, .ref_lon = 10.0f, .grid_size = 50.0f}, anchor)[common::kConeAngle],
              90.0f);
    EXPECT_EQ(common::mercator_values({.ref_lat = 22.5f, .grid_size = 80.0f}, anchor),
              (common::GridValues{90.0f, 0.0f, 22.5f, 0.0f, 80.0f, 0.0f, 0.0f, 10.5f, 20.0f, 45.0f, -100.0f, 0.0f}));
    EXPECT_EQ(common::latlon_values({.first_lat = -90.0f, .first_lon = 0.0f, .last_lat = 90.0f, .last_lon = 357.5f,
                                     .dlat = 2.5f, .dlon = 2.5f}),
              (common::GridValues{90.0f, 357.5f, 2.5f, 2.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, -90.0f, 0.0f, 0.0f}));
}

// A 30 by 20 polar stereographic grid on the south pole, 47.625 km.
grib::Kgds south_polar() {
    grib::Kgds k{};
    k(1) = 5;
    k(2) = 30;
    k(3) = 20;
    k(4) = -20000;
    k(5) = 145000;
    k(7) = 250000;
    k(8) = 47625;
    k(10) = 128;
    return k;
}

TEST(GridValues, PolarAndMercatorFromTheGridDescription) {
    grib::Kgds k = south_polar();
    const GridDefinition south = common::polar_grid(k);
    EXPECT_EQ(south.grids,
              (common::GridValues{-90.0f, 0.0f, -60.0f, 250.0f, 47.625f, 0.0f, -90.0f, 1.0f, 1.0f, -20.0f, 145.0f, 0.0f}));
    k(1) = 1;
    k(9) = 20000;
    k(12) = 12000;
    const GridDefinition mercator = common::mercator_grid(k);
    EXPECT_EQ(mercator.grids[common::kRefLat], 20.0f);
    EXPECT_EQ(mercator.grids[common::kGridSize], 12.0f);
    EXPECT_EQ(mercator.nx, 30);
    EXPECT_EQ(mercator.j2, 20);
}

// --- Whether grid values describe the input grid ---------------------------

// A grid description's type, size and first point (millidegrees).
grib::Kgds described(int type, int nx, int ny, int lat1, int lon1) {
    grib::Kgds k{};
    k(1) = type;
    k(2) = nx;
    k(3) = ny;
    k(4) = lat1;
    k(5) = lon1;
    return k;
}

// A Lambert grid description: size, first point, LoV, Dx (m), standard latitudes.
grib::Kgds lambert(int nx, int ny, int lat1, int lon1, int lov, int dx, int latin1, int latin2) {
    grib::Kgds k = described(3, nx, ny, lat1, lon1);
    k(7) = lov;
    k(8) = dx;
    k(12) = latin1;
    k(13) = latin2;
    return k;
}

// The grid of the 40 km nam (212), 12 km eta (218) and 20 km rapid-refresh
// (252) output, all tangent at 25 N, and a 15 km MM5 grid secant at 30 and
// 60 N; the tangent grid of 81.271 km (211), and a 12 km grid secant at 30
// and 60 N.
const grib::Kgds kGrid212 = lambert(185, 129, 12190, 226541, 265000, 40635, 25000, 25000);
const grib::Kgds kGrid218 = lambert(614, 428, 12190, 226541, 265000, 12191, 25000, 25000);
const grib::Kgds kGrid252 = lambert(301, 225, 16281, 233862, 265000, 20318, 25000, 25000);
const grib::Kgds kMm5 = lambert(342, 225, 18500, 234500, 260000, 15000, 30000, 60000);
const grib::Kgds kGrid211 = lambert(93, 65, 12190, 226541, 265000, 81271, 25000, 25000);
const grib::Kgds kSecant12 = lambert(614, 428, 12190, 226541, 265000, 12191, 30000, 60000);

using From = LambertChoice::From;
GridDefinition nam_values(const grib::Kgds& k) {
    return common::lambert_grid(k, {.ref_lat = From::Fixed, .ref_lat_value = 35.0f, .grid_size = From::Fixed,
                                    .grid_size_value = 40.0f, .cone = From::Latin1});
}
GridDefinition latin1_values(const grib::Kgds& k) {
    return common::lambert_grid(k, {.ref_lat = From::Latin1, .grid_size = From::Dx, .cone = From::Latin1});
}
GridDefinition cone_30_60_values(const grib::Kgds& k) {
    return common::lambert_grid(k, {.ref_lat = From::Fixed, .ref_lat_value = 30.0f, .grid_size = From::Dx,
                                    .cone = From::Fixed, .cone_value = 45.689674f});
}
GridDefinition secant_values(const grib::Kgds& k) {
    const float cone = projection::eqvlat(common::thousandths(k(13)), common::thousandths(k(12)));
    return common::lambert_grid(k, {.ref_lat = From::Latin2, .grid_size = From::Dx, .cone = From::Fixed,
                                    .cone_value = cone});
}
// Longitudes moved west by 360 degrees.
GridDefinition west_values(const grib::Kgds& k) {
    GridDefinition g = latin1_values(k);
    g.grids[common::kRefLon] -= 360.0f;
    g.grids[common::kSyncLon] -= 360.0f;
    return g;
}

// Dy as well (metres).
grib::Kgds with_dy(grib::Kgds k, int dy) {
    k(9) = dy;
    return k;
}

// A polar stereographic grid description: size, first point, LoV, Dx (m),
// hemisphere.
grib::Kgds polar(int nx, int ny, int lat1, int lon1, int lov, int dx, bool south) {
    grib::Kgds k = described(5, nx, ny, lat1, lon1);
    k(7) = lov;
    k(8) = dx;
    k(9) = dx;
    k(10) = south ? 128 : 0;
    return k;
}

// A Mercator grid description: size, first point, last point, Latin, Di
// and Dj (m).
grib::Kgds mercator(int nx, int ny, int lat1, int lon1, int lat2, int lon2, int latin, int d) {
    grib::Kgds k = described(1, nx, ny, lat1, lon1);
    k(7) = lat2;
    k(8) = lon2;
    k(9) = latin;
    k(12) = d;
    k(13) = d;
    return k;
}

// A WRF domain of 9 km on the cone of 30 and 60 N centred at 30 N on its
// orientation meridian (98 W): along the diagonal through its first point
// the error of a cone tangent at 30 N cancels, not at the other corners.
const grib::Kgds kWrf = lambert(200, 150, 23641, -106523, -98000, 9000, 30000, 60000);
// NCEP grid 204 (Mercator across 180 degrees, true at 20 N) and a grid from
// 170 E to 171 W.
const grib::Kgds kGrid204 = mercator(93, 68, -25000, 110000, 60644, -109129, 20000, 160000);
const grib::Kgds kDateline = mercator(100, 80, 10000, 170000, 25000, -171000, 20000, 21000);
// A 5 km polar grid whose last point lies 3 km from the north pole.
const grib::Kgds kNearPole = polar(101, 101, 83168, 314829, 0, 5000, false);

struct ComparisonCase {
    std::string name;
    grib::Kgds input;
    std::function<GridDefinition(const grib::Kgds&)> values;
    bool agrees;
};
void PrintTo(const ComparisonCase& c, std::ostream* os) { *os << c.name; }

class GridComparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(GridComparison, AgreesOnlyWhereTheValuesDescribeTheInputGridAtEveryEdgePoint) {
    const ComparisonCase& c = GetParam();
    const common::GridComparison compared = common::compare_grid(c.values(c.input), c.input);
    const common::PointOffset& far = compared.farthest;
    ASSERT_TRUE(far.placed());
    EXPECT_EQ(compared.agrees(), c.agrees) << far.offset << " grid lengths, " << far.km << " km at (" << far.i
                                           << ", " << far.j << ")";
    if (c.agrees) {
        // Values that restate the grid place every point where the input does.
        EXPECT_LT(far.offset, 0.01);
        EXPECT_LT(far.km, 0.01 * common::described_grid(c.input)->dx_km);
    } else {
        EXPECT_GT(far.offset, 1.0);
        // The farthest point lies on the grid's edge.
        EXPECT_TRUE(far.i == 1 || far.i == c.input(2) || far.j == 1 || far.j == c.input(3));
    }
}

GridDefinition input_values(const grib::Kgds& k) { return *common::input_grid(k); }

INSTANTIATE_TEST_SUITE_P(
    Grids, GridComparison,
    ::testing::Values(ComparisonCase{"nam_values_on_212", kGrid212, nam_values, true},
                      ComparisonCase{"nam_values_on_211", kGrid211, nam_values, false},
                      ComparisonCase{"latin1_values_on_218", kGrid218, latin1_values, true},
                      ComparisonCase{"latin1_values_on_secant", kSecant12, latin1_values, false},
                      ComparisonCase{"latin1_values_on_wrf", kWrf, latin1_values, false},
                      ComparisonCase{"west_values_on_252", kGrid252, west_values, true},
                      ComparisonCase{"cone_30_60_values_on_mm5", kMm5, cone_30_60_values, true},
                      ComparisonCase{"cone_30_60_values_on_tangent", lambert(342, 225, 18500, 234500, 260000, 15000,
                                                                               25000, 25000),
                                     cone_30_60_values, false},
                      ComparisonCase{"secant_values_on_mm5", kMm5, secant_values, true},
                      ComparisonCase{"secant_values_on_secant", kSecant12, secant_values, true},
                      ComparisonCase{"secant_values_on_218", kGrid218, secant_values, true},
                      ComparisonCase{"input_grid_on_secant", kSecant12, input_values, true},
                      ComparisonCase{"input_grid_on_wrf", kWrf, input_values, true},
                      ComparisonCase{"input_grid_on_204", kGrid204, input_values, true},
                      ComparisonCase{"input_grid_across_180", kDateline, input_values, true},
                      ComparisonCase{"input_grid_across_0", mercator(60, 40, 30000, -10000, 0, 0, 22500, 30000),
                                     input_values, true},
                      ComparisonCase{"input_grid_near_the_pole", kNearPole, input_values, true},
                      ComparisonCase{"input_grid_on_the_south_pole", south_polar(), input_values, true},
                      // Rows 10 km apart, columns 12 km: one grid size cannot describe it.
                      ComparisonCase{"input_grid_dy_not_dx", with_dy(lambert(100, 100, 30000, 250000, 265000, 12000,
                                                                              25000, 25000),
                                                                       10000),
                                     input_values, false},
                      ComparisonCase{"input_grid_polar_dy_not_dx", with_dy(polar(60, 50, 40000, 240000, 255000,
                                                                                 20000, false),
                                                                           22000),
                                     input_values, false}),
    [](const auto& info) { return info.param.name; });

// On the WRF grid the last point agrees within a third of a grid length,
// the corner (1, 150) lies five grid lengths off (PROJ: 46.6 km).
TEST(GridComparison, TheCornerOffTheDiagonalIsFound) {
    GridDefinition values = latin1_values(kWrf);
    const common::GridComparison compared = common::compare_grid(values, kWrf);
    EXPECT_EQ(compared.farthest.i, 1);
    EXPECT_EQ(compared.farthest.j, 150);
    EXPECT_NEAR(compared.farthest.offset, 5.2, 0.2);
    EXPECT_NEAR(compared.farthest.km, 46.6, 0.1);
    // The last point alone: within half a grid length (3.1 km).
    values.i1 = values.i2 = values.nx = 200;
    values.j1 = values.j2 = values.ny = 150;
    projection::Parmap p{};
    ASSERT_EQ(projection::set_up_parmap(values.grids, p), projection::MkgridStatus::ok);
    projection::cxy2ll(p, 200.0f, 150.0f, values.grids[common::kSyncLat], values.grids[common::kSyncLon]);
    values.grids[common::kSyncX] = values.grids[common::kSyncY] = 1.0f;
    values.nx = values.ny = 1;
    const common::GridComparison last = common::compare_grid(values, kWrf);
    EXPECT_TRUE(last.agrees());
    EXPECT_NEAR(last.farthest.km, 3.1, 0.1);
}

// Where the grid values and the input put a point of the grid: point (47,
// 33) of the 81.271 km grid 211 by the 40 km nam values and by the input,
// the farthest apart of a 47 by 33 window anchored at (1, 1). The positions
// are PROJ's (lcc tangent at 25, lon_0 265, a sphere of 6371.2 km; the nam
// values' grid unit is 40 km times the scale factor at 35 N on the plane).
TEST(GridComparison, PositionsByBothDescriptions) {
    GridDefinition g = nam_values(kGrid211);
    g.nx = g.i2 = 47;
    g.ny = g.j2 = 33;
    const common::GridComparison compared = common::compare_grid(g, kGrid211);
    const common::PointOffset& far = compared.farthest;
    EXPECT_EQ(far.i, 47);
    EXPECT_EQ(far.j, 33);
    EXPECT_NEAR(far.lat, 27.3268f, 0.001f);
    EXPECT_NEAR(far.lon, -118.9623f, 0.001f);
    EXPECT_NEAR(far.input_lat, 40.6058, 0.001);
    EXPECT_NEAR(far.input_lon, -100.5545 + 360.0, 0.001);
    EXPECT_FALSE(compared.agrees());
}

TEST(GridComparison, PolarAndMercatorGridsAsTheirDescriptionsSay) {
    grib::Kgds k = south_polar();
    EXPECT_TRUE(common::compare_grid(common::polar_grid(k), k).agrees());
    // A south-polar grid described as a northern one.
    GridDefinition north = common::polar_grid(k);
    for (int v : {common::kPoleLat, common::kRefLat, common::kConeAngle}) north.grids[v] = -north.grids[v];
    EXPECT_FALSE(common::compare_grid(north, k).agrees());

    k(1) = 1;
    k(9) = 22500;
    k(12) = 50000;
    EXPECT_TRUE(common::compare_grid(common::mercator_grid(k), k).agrees());
}

TEST(GridComparison, AWindowIsComparedWithItsPlaceInTheInputGrid) {
    // Columns 14 to 86, rows 4 to 76 of a 100 by 80 grid, anchored at input
    // point (14, 4).
    const grib::Kgds k = lambert(100, 80, 30000, 250000, 265000, 4000, 25000, 25000);
    GridDefinition g = latin1_values(k);
    projection::Parmap p{};
    projection::stlmbr(p, 25.0f, 265.0f);
    projection::stcm1p(p, 1.0f, 1.0f, 30.0f, 250.0f, 25.0f, 265.0f, 4.0f, 0.0f);
    projection::cxy2ll(p, 14.0f, 4.0f, g.grids[common::kSyncLat], g.grids[common::kSyncLon]);
    g.i1 = 14;
    g.j1 = 4;
    g.i2 = 86;
    g.j2 = 76;
    g.nx = 73;
    g.ny = 73;
    EXPECT_TRUE(common::compare_grid(g, k).agrees());
    // The same window anchored at the input's first point is off.
    g.grids[common::kSyncLat] = 30.0f;
    g.grids[common::kSyncLon] = 250.0f;
    EXPECT_FALSE(common::compare_grid(g, k).agrees());
}

TEST(GridComparison, ValuesOrADescriptionThatPlaceNoGridNeverAgree) {
    GridDefinition g = latin1_values(kGrid212);
    g.grids[common::kGridSize] = 0.0f;  // a latitude-longitude grid
    const common::GridComparison values = common::compare_grid(g, kGrid212);
    EXPECT_TRUE(values.values_place_nothing);
    EXPECT_FALSE(values.farthest.placed());
    EXPECT_FALSE(values.agrees());

    grib::Kgds rotated = kGrid212;
    rotated(1) = 203;
    const common::GridComparison input = common::compare_grid(latin1_values(kGrid212), rotated);
    EXPECT_TRUE(input.input_places_nothing);
    EXPECT_FALSE(input.agrees());
}

}  // namespace
