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

// A Lambert grid description: size, first point, LoV, Dx (m), standard latitudes.
grib::Kgds lambert(int nx, int ny, int lat1, int lon1, int lov, int dx, int latin1, int latin2) {
    grib::Kgds k{};
    k(1) = 3;
    k(2) = nx;
    k(3) = ny;
    k(4) = lat1;
    k(5) = lon1;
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

struct LastPointCase {
    std::string name;
    grib::Kgds input;
    std::function<GridDefinition(const grib::Kgds&)> values;
    bool agrees;
};
void PrintTo(const LastPointCase& c, std::ostream* os) { *os << c.name; }

class LastPoint : public ::testing::TestWithParam<LastPointCase> {};

TEST_P(LastPoint, AgreesOnlyWhereTheValuesDescribeTheInputGrid) {
    const LastPointCase& c = GetParam();
    const common::LastPoint last = common::compare_last_point(c.values(c.input), c.input);
    ASSERT_TRUE(last.placed());
    EXPECT_EQ(last.agrees(), c.agrees) << last.offset << " grid lengths, " << last.km << " km";
    if (c.agrees) {
        // Values that restate the grid place the point where the input does.
        EXPECT_LT(last.offset, 0.01f);
        EXPECT_LT(last.km, 0.01f * common::thousandths(c.input(8)));
    } else {
        EXPECT_GT(last.offset, 1.0f);
    }
    // The distance on the earth is about as many grid lengths (the grid
    // length on the earth changes with the latitude).
    const float grid_km = common::thousandths(c.input(8));
    EXPECT_NEAR(last.km / grid_km, last.offset, 0.2f * last.offset + 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, LastPoint,
    ::testing::Values(LastPointCase{"nam_values_on_212", kGrid212, nam_values, true},
                      LastPointCase{"nam_values_on_211", kGrid211, nam_values, false},
                      LastPointCase{"latin1_values_on_218", kGrid218, latin1_values, true},
                      LastPointCase{"latin1_values_on_secant", kSecant12, latin1_values, false},
                      LastPointCase{"west_values_on_252", kGrid252, west_values, true},
                      LastPointCase{"cone_30_60_values_on_mm5", kMm5, cone_30_60_values, true},
                      LastPointCase{"cone_30_60_values_on_tangent", lambert(342, 225, 18500, 234500, 260000, 15000,
                                                                               25000, 25000),
                                    cone_30_60_values, false},
                      LastPointCase{"secant_values_on_mm5", kMm5, secant_values, true},
                      LastPointCase{"secant_values_on_secant", kSecant12, secant_values, true},
                      LastPointCase{"secant_values_on_218", kGrid218, secant_values, true},
                      LastPointCase{"input_grid_on_secant", kSecant12,
                                    [](const grib::Kgds& k) { return *common::input_grid(k); }, true}),
    [](const auto& info) { return info.param.name; });

// Where the grid values and the input put a point of the grid: point (47,
// 33) of the 81.271 km grid 211 by the 40 km nam values and by the input.
// The positions are PROJ's (lcc tangent at 25, lon_0 265, a sphere of
// 6371.2 km; the nam values' grid unit is 40 km times the scale factor at
// 35 N on the plane).
TEST(LastPoint, PositionsByBothDescriptions) {
    GridDefinition g = nam_values(kGrid211);
    g.nx = g.i2 = 47;
    g.ny = g.j2 = 33;
    const common::LastPoint last = common::compare_last_point(g, kGrid211);
    EXPECT_NEAR(last.lat, 27.3268f, 0.001f);
    EXPECT_NEAR(last.lon, -118.9623f, 0.001f);
    EXPECT_NEAR(last.input_lat, 40.6058f, 0.001f);
    EXPECT_NEAR(last.input_lon, -100.5545f, 0.001f);
    EXPECT_FALSE(last.agrees());
}

TEST(LastPoint, PolarAndMercatorGridsAsTheirDescriptionsSay) {
    grib::Kgds k = south_polar();
    EXPECT_TRUE(common::compare_last_point(common::polar_grid(k), k).agrees());
    // A south-polar grid described as a northern one.
    GridDefinition north = common::polar_grid(k);
    for (int v : {common::kPoleLat, common::kRefLat, common::kConeAngle}) north.grids[v] = -north.grids[v];
    EXPECT_FALSE(common::compare_last_point(north, k).agrees());

    k(1) = 1;
    k(9) = 22500;
    k(12) = 50000;
    EXPECT_TRUE(common::compare_last_point(common::mercator_grid(k), k).agrees());
}

TEST(LastPoint, AWindowIsComparedWithItsPlaceInTheInputGrid) {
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
    EXPECT_TRUE(common::compare_last_point(g, k).agrees());
    // The same window anchored at the input's first point is off.
    g.grids[common::kSyncLat] = 30.0f;
    g.grids[common::kSyncLon] = 250.0f;
    EXPECT_FALSE(common::compare_last_point(g, k).agrees());
}

TEST(LastPoint, ValuesOrADescriptionThatPlaceNoGridNeverAgree) {
    GridDefinition g = latin1_values(kGrid212);
    g.grids[common::kGridSize] = 0.0f;  // a latitude-longitude grid
    const common::LastPoint values = common::compare_last_point(g, kGrid212);
    EXPECT_FALSE(values.placed());
    EXPECT_FALSE(values.agrees());
    EXPECT_TRUE(std::isnan(values.lat));
    EXPECT_FALSE(std::isnan(values.input_lat));

    grib::Kgds rotated = kGrid212;
    rotated(1) = 203;
    const common::LastPoint input = common::compare_last_point(latin1_values(kGrid212), rotated);
    EXPECT_FALSE(input.agrees());
    EXPECT_TRUE(std::isnan(input.input_lat));
}

}  // namespace
