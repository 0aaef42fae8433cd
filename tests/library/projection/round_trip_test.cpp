// Round trips over whole grids: grid to earth to grid, earth to grid to
// earth, and winds turned from earth to grid axes and back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "projection/projection.h"
#include "reference_table.h"

namespace {

using pkdtest::ReferenceGrid;

const std::vector<ReferenceGrid>& grids() {
    static const std::vector<ReferenceGrid> table =
        pkdtest::read_reference_table(pkdtest::reference_table_path());
    return table;
}

TEST(ProjectionRoundTrip, GridToEarthToGridOverWholeGrids) {
    ASSERT_FALSE(grids().empty());
    for (const auto& g : grids()) {
        SCOPED_TRACE(g.name);
        const projection::Parmap p = g.parmap();
        double worst = 0;
        for (int j = 1; j <= g.ny; ++j) {
            for (int i = 1; i <= g.nx; ++i) {
                float lat = 0, lon = 0, x = 0, y = 0;
                projection::cxy2ll(p, static_cast<float>(i), static_cast<float>(j), lat, lon);
                projection::cll2xy(p, lat, lon, x, y);
                worst = std::max({worst, std::fabs(double(x) - i), std::fabs(double(y) - j)});
            }
        }
        EXPECT_LT(worst, 1e-4);
    }
}

TEST(ProjectionRoundTrip, EarthToGridToEarth) {
    for (const auto& g : grids()) {
        const projection::Parmap p = g.parmap();
        for (const auto& r : g.forward) {
            if (std::fabs(r.lat) > 89.0f) continue;  // longitudes crowd at the poles
            SCOPED_TRACE(g.name + " at " + std::to_string(r.lat) + ", " + std::to_string(r.lon));
            float x = 0, y = 0, lat = 0, lon = 0;
            projection::cll2xy(p, r.lat, r.lon, x, y);
            projection::cxy2ll(p, x, y, lat, lon);
            EXPECT_NEAR(lat, r.lat, 1e-4);
            EXPECT_NEAR(pkdtest::angle_difference(lon, r.lon), 0.0, 1e-4);
        }
    }
}

// Earth winds turned into grid axes keep their speed, and turning them
// back with the north direction at the point gives the earth winds again.
TEST(ProjectionRoundTrip, WindsEarthToGridAndBack) {
    constexpr std::array<std::array<float, 2>, 6> winds{{
        {10.0f, 0.0f}, {0.0f, -7.5f}, {-3.0f, 4.0f}, {25.5f, 12.25f}, {-0.5f, -40.0f}, {1e-3f, 2e-3f}}};
    for (const auto& g : grids()) {
        SCOPED_TRACE(g.name);
        const projection::Parmap p = g.parmap();
        for (int j = 1; j <= g.ny; j += 4) {
            for (int i = 1; i <= g.nx; i += 4) {
                const float x = static_cast<float>(i);
                const float y = static_cast<float>(j);
                float north_x = 0, north_y = 0;
                projection::cc2gxy(p, x, y, 0.0f, 1.0f, north_x, north_y);
                ASSERT_NEAR(std::hypot(north_x, north_y), 1.0, 1e-6);
                float lat = 0, lon = 0;
                projection::cxy2ll(p, x, y, lat, lon);
                for (const auto& w : winds) {
                    const double speed = std::hypot(w[0], w[1]);
                    float ug = 0, vg = 0;
                    projection::cc2gxy(p, x, y, w[0], w[1], ug, vg);
                    EXPECT_NEAR(std::hypot(ug, vg), speed, 1e-6 * speed);

                    // Back to earth axes: east is (north_y, -north_x) on the grid.
                    const double ue = double(north_y) * ug - double(north_x) * vg;
                    const double vn = double(north_x) * ug + double(north_y) * vg;
                    EXPECT_NEAR(ue, w[0], 1e-6 * speed);
                    EXPECT_NEAR(vn, w[1], 1e-6 * speed);

                    // The same turn from the point's latitude and longitude.
                    float ug_ll = 0, vg_ll = 0;
                    projection::cc2gll(p, lat, lon, w[0], w[1], ug_ll, vg_ll);
                    EXPECT_NEAR(ug_ll, ug, 1e-5 * speed);
                    EXPECT_NEAR(vg_ll, vg, 1e-5 * speed);
                }
            }
        }
    }
}

}  // namespace
