// Grid-definition values from plain projection descriptions and from GRIB
// grid descriptions.
#include <gtest/gtest.h>

#include <array>

#include "common/grid_values.h"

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

TEST(GridValues, PolarAndMercatorFromTheGridDescription) {
    grib::Kgds k{};
    k(1) = 5;
    k(2) = 30;
    k(3) = 20;
    k(4) = -20000;
    k(5) = 145000;
    k(7) = 250000;
    k(8) = 47625;
    k(10) = 128;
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

}  // namespace
