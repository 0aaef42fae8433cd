// Grids placed by their own description in double precision: positions
// against PROJ's (pyproj, a sphere of 6371.2 km; lcc through the standard
// latitudes, stere true at 60 degrees of its hemisphere, merc true at
// Latin, each grid laid on the plane from its first point with Dx and Dy),
// grid coordinates back from positions whatever range their longitudes are
// given in, and descriptions that fix no grid.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "projection/described_grid.h"

namespace {

using projection::DescribedGrid;
using projection::DescribedGridPlacement;
using Kind = DescribedGrid::Kind;

DescribedGrid lambert(double lat1, double lon1, double lov, double dx, double dy, double latin1, double latin2) {
    return {.kind = Kind::lambert, .lat1 = lat1, .lon1 = lon1, .dx_km = dx, .dy_km = dy, .lov = lov,
            .latin1 = latin1, .latin2 = latin2};
}
DescribedGrid polar(double lat1, double lon1, double lov, double d, bool south) {
    return {.kind = Kind::polar, .lat1 = lat1, .lon1 = lon1, .dx_km = d, .dy_km = d, .lov = lov, .south = south};
}
DescribedGrid mercator(double lat1, double lon1, double d, double latin) {
    return {.kind = Kind::mercator, .lat1 = lat1, .lon1 = lon1, .dx_km = d, .dy_km = d, .latin1 = latin};
}

double longitude_difference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

struct PointCase {
    std::string name;
    DescribedGrid grid;
    int i, j;
    double lat, lon;  // PROJ's
};
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name << " (" << c.i << ", " << c.j << ")"; }

class DescribedGridPoints : public ::testing::TestWithParam<PointCase> {};

TEST_P(DescribedGridPoints, WhereProjPutsThemAndBack) {
    const PointCase& c = GetParam();
    const auto placement = DescribedGridPlacement::make(c.grid);
    ASSERT_TRUE(placement);
    const std::optional<projection::Position> p = placement->position(c.i, c.j);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->lat, c.lat, 1e-6);
    EXPECT_NEAR(longitude_difference(p->lon, c.lon), 0.0, 1e-6);
    // Back to the grid, the longitude given in either range.
    for (double lon : {c.lon, c.lon + 360.0, c.lon - 360.0}) {
        const auto back = placement->grid_point(c.lat, lon, p->lon);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->i, c.i, 1e-5) << lon;
        EXPECT_NEAR(back->j, c.j, 1e-5) << lon;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DescribedGridPoints,
    ::testing::Values(
        PointCase{"wrf_secant", lambert(23.641, -106.523, -98.0, 9.0, 9.0, 30.0, 60.0), 1, 150, 35.5789722, -108.1304943},
        PointCase{"wrf_secant", lambert(23.641, -106.523, -98.0, 9.0, 9.0, 30.0, 60.0), 200, 1, 23.6410531, -89.4775427},
        PointCase{"wrf_secant", lambert(23.641, -106.523, -98.0, 9.0, 9.0, 30.0, 60.0), 200, 150, 35.5790388,
                  -87.8701487},
        PointCase{"south_secant", lambert(-45.0, 140.0, 155.0, 12.0, 12.0, -30.0, -60.0), 120, 100, -34.9311633,
                  158.3035878},
        PointCase{"south_secant", lambert(-45.0, 140.0, 155.0, 12.0, 12.0, -30.0, -60.0), 1, 100, -34.1731262,
                  142.4437476},
        PointCase{"dy_not_dx", lambert(30.0, -110.0, -100.0, 12.0, 10.0, 25.0, 25.0), 100, 100, 39.0636273, -97.5073696},
        PointCase{"near_the_pole", polar(83.168, 314.829, 0.0, 5.0, false), 101, 101, 89.9680646, -84.7351693},
        PointCase{"near_the_pole", polar(83.168, 314.829, 0.0, 5.0, false), 1, 101, 85.1517947, -89.9653898},
        PointCase{"south_polar", polar(-20.0, 145.0, 250.0, 47.625, true), 30, 20, -30.6375713, 149.3722265},
        PointCase{"south_polar", polar(-20.0, 145.0, 250.0, 47.625, true), 30, 1, -29.0239002, 142.0727442},
        // Across 180 degrees.
        PointCase{"mercator_204", mercator(-25.0, 110.0, 160.0, 20.0), 93, 68, 60.6445621, -109.1284194},
        PointCase{"mercator_204", mercator(-25.0, 110.0, 160.0, 20.0), 93, 1, -25.0, -109.1284194}),
    [](const auto& info) {
        return info.param.name + "_" + std::to_string(info.param.i) + "_" + std::to_string(info.param.j);
    });

TEST(DescribedGrid, APointBeyondTheConesPoleIsNowhere) {
    // 100 km steps from 60 N on a cone tangent at 30 N: the pole, the
    // cone's apex, lies 75 steps north of the first point; the plane north
    // of the apex is the gap.
    const auto placement = DescribedGridPlacement::make(lambert(60.0, -100.0, -100.0, 100.0, 100.0, 30.0, 30.0));
    ASSERT_TRUE(placement);
    EXPECT_TRUE(placement->position(1.0, 70.0));
    EXPECT_FALSE(placement->position(1.0, 80.0));
    EXPECT_FALSE(placement->position(10.0, 90.0));
    // A polar plane has no gap.
    const auto polar_plane = DescribedGridPlacement::make(polar(60.0, -100.0, -100.0, 100.0, false));
    ASSERT_TRUE(polar_plane);
    EXPECT_TRUE(polar_plane->position(1.0, 80.0));
}

TEST(DescribedGrid, DescriptionsThatFixNoGrid) {
    EXPECT_FALSE(DescribedGridPlacement::make(lambert(30.0, -100.0, -100.0, 0.0, 10.0, 25.0, 25.0)));
    EXPECT_FALSE(DescribedGridPlacement::make(lambert(30.0, -100.0, -100.0, 10.0, -10.0, 25.0, 25.0)));
    // A cone through both hemispheres alike, through a pole, a latitude past one.
    EXPECT_FALSE(DescribedGridPlacement::make(lambert(30.0, -100.0, -100.0, 10.0, 10.0, 30.0, -30.0)));
    EXPECT_FALSE(DescribedGridPlacement::make(lambert(30.0, -100.0, -100.0, 10.0, 10.0, 30.0, 90.0)));
    EXPECT_FALSE(DescribedGridPlacement::make(lambert(30.0, -100.0, -100.0, 10.0, 10.0, 95.0, 95.0)));
    EXPECT_FALSE(DescribedGridPlacement::make(lambert(95.0, -100.0, -100.0, 10.0, 10.0, 25.0, 25.0)));
    // The first point at the pole the projection sends to infinity.
    EXPECT_FALSE(DescribedGridPlacement::make(polar(-90.0, 0.0, 0.0, 10.0, false)));
    EXPECT_FALSE(DescribedGridPlacement::make(mercator(90.0, 0.0, 10.0, 20.0)));
    EXPECT_FALSE(DescribedGridPlacement::make(mercator(10.0, 0.0, 10.0, 90.0)));
    EXPECT_FALSE(DescribedGridPlacement::make(mercator(10.0, 0.0, std::nan(""), 20.0)));
    // A plane tangent at the pole is one.
    EXPECT_TRUE(DescribedGridPlacement::make(lambert(80.0, 0.0, 0.0, 10.0, 10.0, 90.0, 90.0)));
}

}  // namespace
