// Grid positions, geographic positions, grid sizes and wind turning angles of
// nine conformal grids against PROJ. The reference table is committed
// (made by tests/fixtures/projection/make_reference.py); one test remakes
// two of its grids with the installed PROJ and skips when PROJ is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "projection/projection.h"
#include "reference_table.h"
#include "run_program.h"

namespace {

using pkdtest::angle_difference;
using pkdtest::ReferenceGrid;

constexpr double kGridTolerance = 1e-4;    // grid units
constexpr double kDegreeTolerance = 1e-3;  // degrees

const std::vector<ReferenceGrid>& grids() {
    static const std::vector<ReferenceGrid> table =
        pkdtest::read_reference_table(pkdtest::reference_table_path());
    return table;
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

TEST(ProjReference, TableHoldsEveryKindOfGrid) {
    std::set<std::string> names;
    for (const auto& g : grids()) {
        names.insert(g.name);
        EXPECT_GE(g.forward.size(), 20u) << g.name;
        EXPECT_GE(g.inverse.size(), 20u) << g.name;
        EXPECT_EQ(g.turn.size(), g.forward.size()) << g.name;
    }
    const std::set<std::string> expected{"north_polar", "south_polar", "lambert_north",
                                         "lambert_secant_north", "lambert_south",
                                         "lambert_secant_south", "mercator", "lambert_turned",
                                         "lambert_ref_lat"};
    EXPECT_EQ(names, expected);
}

TEST(ProjReference, GridPositionsOfGeographicPoints) {
    for (const auto& g : grids()) {
        const projection::Parmap p = g.parmap();
        for (const auto& r : g.forward) {
            SCOPED_TRACE(g.name + " at " + std::to_string(r.lat) + ", " + std::to_string(r.lon));
            float x = 0, y = 0;
            projection::cll2xy(p, r.lat, r.lon, x, y);
            EXPECT_NEAR(x, r.x, kGridTolerance);
            EXPECT_NEAR(y, r.y, kGridTolerance);
        }
    }
}

// Points near the pole opposite the cone's lie thousands of grid units away
// and must land there, not on the cone's own pole. The position grows as
// 1/cos(latitude) there, so the degree-to-radian factor's own error (about
// 1e-8 radians) shows as a relative error near 1e-5.
TEST(ProjReference, PointsNearTheOppositePoleLandFarAway) {
    int checked = 0;
    for (const auto& g : grids()) {
        const projection::Parmap p = g.parmap();
        for (const auto& r : g.far) {
            SCOPED_TRACE(g.name + " at " + std::to_string(r.lat) + ", " + std::to_string(r.lon));
            float x = 0, y = 0;
            projection::cll2xy(p, r.lat, r.lon, x, y);
            const double scale = std::max({1.0, std::fabs(r.x), std::fabs(r.y)});
            EXPECT_NEAR(x, r.x, 2e-5 * scale);
            EXPECT_NEAR(y, r.y, 2e-5 * scale);
            ++checked;
        }
    }
    EXPECT_GE(checked, 4);
}

TEST(ProjReference, GeographicPositionsOfGridPoints) {
    for (const auto& g : grids()) {
        const projection::Parmap p = g.parmap();
        for (const auto& r : g.inverse) {
            SCOPED_TRACE(g.name + " at " + std::to_string(r.x) + ", " + std::to_string(r.y));
            float lat = 0, lon = 0;
            projection::cxy2ll(p, r.x, r.y, lat, lon);
            EXPECT_NEAR(lat, r.lat, kDegreeTolerance);
            EXPECT_GT(lon, -180.0f);
            EXPECT_LE(lon, 180.0f);
            if (std::fabs(r.lat) < 89.99) {  // the pole has no longitude
                EXPECT_NEAR(angle_difference(lon, r.lon), 0.0, kDegreeTolerance);
            }
        }
    }
}

// Km per grid unit, also a hundredth of a degree from either pole.
TEST(ProjReference, GridSizes) {
    for (const auto& g : grids()) {
        const projection::Parmap p = g.parmap();
        for (const auto& r : g.size) {
            SCOPED_TRACE(g.name + " at " + std::to_string(r.lat));
            const float km = projection::cgszll(p, r.lat, r.lon);
            ASSERT_TRUE(std::isfinite(km));
            EXPECT_NEAR(km, r.value, 1e-5 * r.value + 1e-7 * g.grid_km);
        }
    }
}

// The angle of north from grid y toward grid x: the direction an earth
// wind toward the north takes on the grid.
TEST(ProjReference, WindTurningAngles) {
    for (const auto& g : grids()) {
        const projection::Parmap p = g.parmap();
        for (const auto& r : g.turn) {
            SCOPED_TRACE(g.name + " at " + std::to_string(r.lat) + ", " + std::to_string(r.lon));
            float ug = 0, vg = 0;
            projection::cc2gll(p, r.lat, r.lon, 0.0f, 1.0f, ug, vg);
            EXPECT_NEAR(angle_difference(degrees(std::atan2(ug, vg)), r.value), 0.0, kDegreeTolerance);

            // The same at the point's grid position. Within half a degree of
            // a pole the direction toward it is lost in the single-precision
            // grid coordinates, so those points are left to the test above.
            if (std::fabs(r.lat) > 89.4f) continue;
            float x = 0, y = 0;
            projection::cll2xy(p, r.lat, r.lon, x, y);
            projection::cc2gxy(p, x, y, 0.0f, 1.0f, ug, vg);
            EXPECT_NEAR(angle_difference(degrees(std::atan2(ug, vg)), r.value), 0.0, kDegreeTolerance);
        }
    }
}

// Remakes the table for two grids with the installed PROJ and compares it
// with the committed one: the committed values are what PROJ computes.
TEST(ProjReference, CommittedTableMatchesInstalledProj) {
    if (!pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's proj program or python3 is not installed";
    }
    pkdtest::TempDir dir;
    const std::string remade = dir.file("remade.txt");
    const std::string script = std::string(PKD_FIXTURES_DIR) + "/projection/make_reference.py";
    const auto run = pkdtest::run_program("/usr/bin/env", {"python3", script, remade, "north_polar",
                                                           "lambert_turned"},
                                          dir.str());
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const auto fresh = pkdtest::read_reference_table(remade);
    ASSERT_EQ(fresh.size(), 2u);
    for (const auto& f : fresh) {
        const auto committed = std::find_if(grids().begin(), grids().end(),
                                            [&](const ReferenceGrid& g) { return g.name == f.name; });
        ASSERT_NE(committed, grids().end()) << f.name;
        ASSERT_EQ(f.forward.size(), committed->forward.size());
        ASSERT_EQ(f.inverse.size(), committed->inverse.size());
        ASSERT_EQ(f.size.size(), committed->size.size());
        for (std::size_t i = 0; i < f.forward.size(); ++i) {
            EXPECT_EQ(f.forward[i].lat, committed->forward[i].lat);
            EXPECT_NEAR(f.forward[i].x, committed->forward[i].x, 1e-7);
            EXPECT_NEAR(f.forward[i].y, committed->forward[i].y, 1e-7);
            EXPECT_NEAR(f.turn[i].value, committed->turn[i].value, 1e-7);
        }
        for (std::size_t i = 0; i < f.inverse.size(); ++i) {
            EXPECT_NEAR(f.inverse[i].lat, committed->inverse[i].lat, 1e-8);
            EXPECT_NEAR(angle_difference(f.inverse[i].lon, committed->inverse[i].lon), 0.0, 1e-8);
        }
        for (std::size_t i = 0; i < f.size.size(); ++i) {
            EXPECT_NEAR(f.size[i].value, committed->size[i].value, 1e-8 * committed->size[i].value);
        }
    }
}

}  // namespace
