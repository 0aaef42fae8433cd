// Grid-point positions of conformal output grids: the same numbers as the
// projection routines give point by point, longitudes in [0, 360), and
// clear refusals of grid values that fix no grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "projection/conformal_grid.h"
#include "projection/projection.h"

namespace {

using projection::ConformalGrid;
using projection::Grids;
using projection::MkgridStatus;

struct GridCase {
    const char* name;
    int nx, ny;
    Grids grids;
};

// Grids as the converters lay them out: hemisphere grids, a centred polar
// stereographic, Lambert and Mercator extract, a turned grid.
const GridCase kGrids[] = {
    {"northern hemisphere", 41, 41, {90, 0, 60, -80, 381, 0, 90, 21, 21, 90, 0, 0}},
    {"southern hemisphere", 41, 41, {-90, 0, -60, -80, 381, 0, -90, 21, 21, -90, 0, 0}},
    {"polar extract", 30, 20, {90, -150, 75, -150, 40, 0, 90, 15.5f, 10.5f, 75, -150, 0}},
    {"lambert extract", 35, 25, {45, -100, 45, -100, 50, 0, 45, 18, 13, 45, -100, 0}},
    {"mercator extract", 40, 30, {0, 175, 10, 175, 100, 0, 0, 20.5f, 15.5f, 10, 175, 0}},
    {"turned lambert", 25, 17, {-40, 150, -40, 150, 60, 20, -40, 13, 9, -40, 150, 0}},
};

struct Positions {
    std::vector<float> lat, lon;
    explicit Positions(const GridCase& g)
        : lat(static_cast<std::size_t>(g.nx) * g.ny), lon(lat.size()) {}
};

TEST(Mkgrid, EveryPointIsTheProjectionRoutinesPosition) {
    for (const auto& g : kGrids) {
        SCOPED_TRACE(g.name);
        ConformalGrid grid{g.grids, {}};
        Positions pos(g);
        ASSERT_EQ(projection::mkgrid(grid, g.nx, g.ny, pos.lat, pos.lon), MkgridStatus::ok);

        projection::Parmap expected{};
        projection::stlmbr(expected, g.grids[6], g.grids[3]);
        projection::stcm1p(expected, g.grids[7], g.grids[8], g.grids[9], g.grids[10], g.grids[2],
                           g.grids[3], g.grids[4], g.grids[5]);
        EXPECT_EQ(grid.parmap, expected);
        EXPECT_EQ(grid.grids, g.grids);  // read, never changed

        for (int j = 1; j <= g.ny; ++j) {
            for (int i = 1; i <= g.nx; ++i) {
                float lat = 0, lon = 0;
                projection::cxy2ll(expected, static_cast<float>(i), static_cast<float>(j), lat, lon);
                if (lon < 0.0f) lon += 360.0f;
                const std::size_t k = projection::point_index(g.nx, i, j);
                ASSERT_EQ(pos.lat[k], lat) << i << ", " << j;
                ASSERT_EQ(pos.lon[k], lon) << i << ", " << j;
                ASSERT_GE(pos.lon[k], 0.0f);
                ASSERT_LT(pos.lon[k], 360.0f);
            }
        }
    }
}

// The anchor returns its own latitude and longitude, a negative longitude
// plus 360.
TEST(Mkgrid, SyncPointReturnsSyncLatitudeAndLongitude) {
    for (const auto& g : kGrids) {
        if (g.grids[7] != std::floor(g.grids[7]) || g.grids[8] != std::floor(g.grids[8])) continue;
        SCOPED_TRACE(g.name);
        ConformalGrid grid{g.grids, {}};
        Positions pos(g);
        ASSERT_EQ(projection::mkgrid(grid, g.nx, g.ny, pos.lat, pos.lon), MkgridStatus::ok);
        const auto k = projection::point_index(g.nx, static_cast<int>(g.grids[7]),
                                               static_cast<int>(g.grids[8]));
        EXPECT_NEAR(pos.lat[k], g.grids[9], 1e-4);
        if (std::fabs(g.grids[9]) < 90.0f) {
            const float lon = g.grids[10] < 0 ? g.grids[10] + 360.0f : g.grids[10];
            EXPECT_NEAR(pos.lon[k], lon, 1e-4);
        }
    }
}

// A Mercator strip along the equator: the point the projection puts at -80
// comes back as 280, the one at 100 stays 100.
TEST(Mkgrid, NegativeLongitudesComeBackPlus360) {
    struct Case {
        float sync_lon;
        float expected;
    };
    for (const Case c : {Case{-80.0f, 280.0f}, Case{100.0f, 100.0f}, Case{-179.5f, 180.5f}}) {
        ConformalGrid grid{{0, c.sync_lon, 0, c.sync_lon, 100, 0, 0, 2, 1, 0, c.sync_lon, 0}, {}};
        std::vector<float> lat(3), lon(3);
        ASSERT_EQ(projection::mkgrid(grid, 3, 1, lat, lon), MkgridStatus::ok);
        EXPECT_NEAR(lon[1], c.expected, 1e-4) << c.sync_lon;
        EXPECT_NEAR(lat[1], 0.0f, 1e-5);
    }
}

// A longitude a hair below 0 plus 360 rounds to 360 itself: it comes back
// as 0, the same meridian, so the range stays [0, 360).
TEST(Mkgrid, LongitudeJustBelowZeroComesBackAsZero) {
    ConformalGrid grid{{90, 0, 40, 0, 50, 0, 90, 1, 1, 40, -1e-5f, 0}, {}};
    std::vector<float> lat(4), lon(4);
    ASSERT_EQ(projection::mkgrid(grid, 2, 2, lat, lon), MkgridStatus::ok);
    float raw_lat = 0, raw_lon = 0;
    projection::cxy2ll(grid.parmap, 1.0f, 1.0f, raw_lat, raw_lon);
    ASSERT_LT(raw_lon, 0.0f);
    ASSERT_EQ(raw_lon + 360.0f, 360.0f);  // the case this test is about
    EXPECT_EQ(lon[0], 0.0f);
    EXPECT_EQ(lat[0], raw_lat);
}

// Values that fix no grid are refused before anything is written: the
// caller's projection block and position arrays keep what they held.
TEST(Mkgrid, RefusesWhatFixesNoGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Grids lambert{45, -100, 45, -100, 50, 0, 45, 5, 5, 45, -100, 0};
    auto with = [&](std::size_t k, float v) {
        Grids g = lambert;
        g[k] = v;
        return g;
    };
    struct Case {
        const char* what;
        Grids grids;
        int nx, ny;
        std::size_t lat_size, lon_size;
        MkgridStatus expected;
    };
    const Case cases[] = {
        {"no columns", lambert, 0, 9, 81, 81, MkgridStatus::bad_size},
        {"negative rows", lambert, 9, -3, 81, 81, MkgridStatus::bad_size},
        {"short latitude array", lambert, 9, 9, 80, 81, MkgridStatus::short_arrays},
        {"short longitude array", lambert, 9, 9, 81, 0, MkgridStatus::short_arrays},
        {"latitude-longitude grid", with(projection::kGridSize, 0.0f), 9, 9, 81, 81,
         MkgridStatus::not_conformal},
        {"grid size not a number", with(projection::kGridSize, nan), 9, 9, 81, 81,
         MkgridStatus::not_conformal},
        {"Lambert grid size true at the pole", with(projection::kRefLat, 90.0f), 9, 9, 81, 81,
         MkgridStatus::no_grid},
        {"Mercator grid size true at a pole",
         Grids{0, 0, -90, 0, 50, 0, 0, 5, 5, 0, 0, 0}, 9, 9, 81, 81, MkgridStatus::no_grid},
        {"anchor latitude not a number", with(projection::kSyncLat, nan), 9, 9, 81, 81,
         MkgridStatus::no_grid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConformalGrid grid{c.grids, {}};
        grid.parmap.fill(-7.0f);
        const projection::Parmap before = grid.parmap;
        std::vector<float> lat(c.lat_size, -1.0f), lon(c.lon_size, -1.0f);
        EXPECT_EQ(projection::mkgrid(grid, c.nx, c.ny, lat, lon), c.expected);
        EXPECT_EQ(grid.parmap, before);
        for (float v : lat) ASSERT_EQ(v, -1.0f);
        for (float v : lon) ASSERT_EQ(v, -1.0f);
        EXPECT_NE(std::string(projection::describe(c.expected)), "");
    }
}

TEST(Mkgrid, LargerArraysAreFilledOnlyOverTheGrid) {
    ConformalGrid grid{kGrids[3].grids, {}};
    std::vector<float> lat(30, -1.0f), lon(30, -1.0f);
    ASSERT_EQ(projection::mkgrid(grid, 5, 4, lat, lon), MkgridStatus::ok);
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(lat[k] == -1.0f, k >= 20) << k;
        EXPECT_EQ(lon[k] == -1.0f, k >= 20) << k;
    }
}

}  // namespace
