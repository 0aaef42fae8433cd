// Grid points beyond the pole of a Lambert conformal grid, in the gap the
// unrolled cone leaves on the plane, against PROJ: the points PROJ's
// inverse (longitudes kept unwrapped) puts more than 180 degrees from the
// reference meridian. The table is committed (made by
// tests/fixtures/projection/make_pole_gap_reference.py); one test remakes a
// grid with the installed PROJ and skips when PROJ is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "projection/conformal_grid.h"
#include "projection/projection.h"
#include "reference_table.h"
#include "reference_table_lines.h"
#include "run_program.h"

namespace {

using GapPoint = pkdtest::GridPoint;  // lon unwrapped
using GapGrid = pkdtest::PointGrid;

std::vector<GapGrid> read_gap_table(const std::string& path) { return pkdtest::read_point_grids(path, "beyond"); }

std::string table_path() { return std::string(PKD_FIXTURES_DIR) + "/projection/pole_gap_reference.txt"; }

const std::vector<GapGrid>& gap_grids() {
    static const std::vector<GapGrid> table = read_gap_table(table_path());
    return table;
}

const GapGrid& gap_grid(const std::string& name) {
    const auto& table = gap_grids();
    const auto g = std::find_if(table.begin(), table.end(), [&](const GapGrid& x) { return x.name == name; });
    if (g == table.end()) throw std::runtime_error("no grid " + name);
    return *g;
}

// The grid set up, its positions and the points beyond the pole.
struct PlacedGrid {
    projection::ConformalGrid grid;
    std::vector<float> lat, lon;
    std::unique_ptr<bool[]> beyond;
    std::size_t count = 0;
};

PlacedGrid place(const GapGrid& g) {
    PlacedGrid s;
    s.grid.grids = g.grids;
    const std::size_t points = static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny);
    s.lat.resize(points);
    s.lon.resize(points);
    if (projection::mkgrid(s.grid, g.nx, g.ny, s.lat, s.lon) != projection::MkgridStatus::ok) {
        throw std::runtime_error(g.name + ": no grid");
    }
    s.beyond = std::make_unique<bool[]>(points);
    s.count = projection::beyond_pole_points(s.grid.parmap, g.nx, g.ny, {s.beyond.get(), points});
    return s;
}

TEST(PoleGap, TableHoldsTheDefaultGridsAndOneInside80North) {
    EXPECT_EQ(gap_grid("north_60_default").count, 78u);
    EXPECT_EQ(gap_grid("south_60_centre_0").count, 78u);
    EXPECT_EQ(gap_grid("north_45_inside").count, 0u);
    for (const GapGrid& g : gap_grids()) EXPECT_EQ(g.points.size(), g.count) << g.name;
}

// The points found from the projection are exactly PROJ's.
TEST(PoleGap, PointsBeyondThePoleAreProjs) {
    for (const GapGrid& g : gap_grids()) {
        SCOPED_TRACE(g.name);
        const PlacedGrid s = place(g);
        std::set<std::pair<int, int>> want, got;
        for (const GapPoint& p : g.points) want.insert({p.i, p.j});
        for (int j = 1; j <= g.ny; ++j) {
            for (int i = 1; i <= g.nx; ++i) {
                const bool far = s.beyond[projection::point_index(g.nx, i, j)];
                EXPECT_EQ(far, projection::beyond_pole(s.grid.parmap, static_cast<float>(i), static_cast<float>(j)));
                if (far) got.insert({i, j});
            }
        }
        EXPECT_EQ(s.count, got.size());
        EXPECT_EQ(got, want);
    }
}

// What the grid's positions give such a point: PROJ's latitude and its
// longitude wrapped round, a place on the far side of the gap.
TEST(PoleGap, PositionsOfThePointsBeyondAreWrappedRound) {
    for (const GapGrid& g : gap_grids()) {
        SCOPED_TRACE(g.name);
        const PlacedGrid s = place(g);
        for (const GapPoint& p : g.points) {
            const std::size_t k = projection::point_index(g.nx, p.i, p.j);
            EXPECT_NEAR(s.lat[k], p.lat, 2e-4) << p.i << " " << p.j;
            EXPECT_NEAR(pkdtest::angle_difference(s.lon[k], p.lon), 0.0, 2e-3) << p.i << " " << p.j;
        }
    }
}

// Planes without a gap: polar stereographic and Mercator grids reaching
// over a pole or far east and west, and the apex of a Lambert cone.
TEST(PoleGap, NoGapOnPolarOrMercatorPlanes) {
    struct Plane {
        const char* name;
        projection::Grids grids;
        int n;
    };
    const Plane planes[] = {
        {"north polar", {90, 0, 60, -80, 190.5f, 0, 90, 65, 65, 90, 0, 0}, 129},
        {"south polar", {-90, 0, -60, -80, 190.5f, 0, -90, 65, 65, -90, 0, 0}, 129},
        {"mercator", {0, 170, 10, 170, 400, 0, 0, 50.5f, 50.5f, 10, 170, 0}, 100},
    };
    for (const Plane& plane : planes) {
        SCOPED_TRACE(plane.name);
        projection::ConformalGrid grid{plane.grids, {}};
        const std::size_t points = static_cast<std::size_t>(plane.n) * static_cast<std::size_t>(plane.n);
        std::vector<float> lat(points), lon(points);
        ASSERT_EQ(projection::mkgrid(grid, plane.n, plane.n, lat, lon), projection::MkgridStatus::ok);
        const auto beyond = std::make_unique<bool[]>(points);
        EXPECT_EQ(projection::beyond_pole_points(grid.parmap, plane.n, plane.n, {beyond.get(), points}), 0u);
    }
    // On the reference meridian of the default Lambert grid (its y axis):
    // the pole, and a kilometre past it, are the pole; 50 km short of it is
    // on the earth, 50 km past it in the gap.
    const PlacedGrid s = place(gap_grid("north_60_default"));
    float x = 0.0f, y = 0.0f;
    projection::cll2xy(s.grid.parmap, 90.0f, -80.0f, x, y);
    EXPECT_FALSE(projection::beyond_pole(s.grid.parmap, x, y));
    EXPECT_FALSE(projection::beyond_pole(s.grid.parmap, x, y + 0.01f));
    EXPECT_FALSE(projection::beyond_pole(s.grid.parmap, x, y - 0.5f));
    EXPECT_TRUE(projection::beyond_pole(s.grid.parmap, x, y + 0.5f));
}

// A table smaller than the grid is not written.
TEST(PoleGap, ShortTableIsLeftAlone) {
    const PlacedGrid s = place(gap_grid("north_60_default"));
    bool few[4] = {true, true, true, true};
    EXPECT_EQ(projection::beyond_pole_points(s.grid.parmap, 100, 100, few), 0u);
    EXPECT_TRUE(few[0] && few[1] && few[2] && few[3]);
}

// Remakes two grids with the installed PROJ: the committed points are what
// PROJ computes.
TEST(PoleGap, CommittedTableMatchesInstalledProj) {
    if (!pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's proj program or python3 is not installed";
    }
    pkdtest::TempDir dir;
    const std::string remade = dir.file("remade.txt");
    const std::string script = std::string(PKD_FIXTURES_DIR) + "/projection/make_pole_gap_reference.py";
    const auto run = pkdtest::run_program("/usr/bin/env", {"python3", script, remade, "north_60_default", "north_55_turned"},
                                          dir.str());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto fresh = read_gap_table(remade);
    ASSERT_EQ(fresh.size(), 2u);
    for (const GapGrid& f : fresh) {
        const GapGrid& committed = gap_grid(f.name);
        EXPECT_EQ(f.grids, committed.grids);
        EXPECT_EQ(f.count, committed.count);
        ASSERT_EQ(f.points.size(), committed.points.size());
        for (std::size_t k = 0; k < f.points.size(); ++k) {
            EXPECT_EQ(f.points[k].i, committed.points[k].i);
            EXPECT_EQ(f.points[k].j, committed.points[k].j);
            EXPECT_NEAR(f.points[k].lat, committed.points[k].lat, 1e-8);
            EXPECT_NEAR(f.points[k].lon, committed.points[k].lon, 1e-8);
        }
    }
}

}  // namespace
