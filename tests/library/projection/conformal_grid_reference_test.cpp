// Grid-point positions of conformal output grids against PROJ: every point
// of eight grids given by their grid-definition values. The table is
// committed (made by tests/fixtures/projection/make_grid_reference.py); one
// test remakes two of its grids with the installed PROJ and skips when PROJ
// is absent.
#include "reference_table_lines.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "projection/conformal_grid.h"
#include "reference_table.h"
#include "run_program.h"

namespace {

using GridRef = pkdtest::PointGrid;

std::vector<GridRef> read_grid_table(const std::string& path) { return pkdtest::read_point_grids(path, "pt"); }

std::string table_path() { return std::string(PKD_FIXTURES_DIR) + "/projection/grid_reference.txt"; }

const std::vector<GridRef>& grids() {
    static const std::vector<GridRef> table = read_grid_table(table_path());
    return table;
}

TEST(GridReference, TableCoversEveryPointOfEveryGrid) {
    std::set<std::string> names;
    for (const auto& g : grids()) {
        names.insert(g.name);
        EXPECT_EQ(g.points.size(), static_cast<std::size_t>(g.nx) * g.ny) << g.name;
    }
    EXPECT_EQ(names.size(), 8u);
}

// Single-precision positions: a few units in the last place of the grid
// coordinates, well below a thousandth of a degree on these grids.
TEST(GridReference, MkgridPositionsMatchProj) {
    for (const auto& g : grids()) {
        SCOPED_TRACE(g.name);
        projection::ConformalGrid grid{g.grids, {}};
        std::vector<float> lat(g.points.size()), lon(g.points.size());
        ASSERT_EQ(projection::mkgrid(grid, g.nx, g.ny, lat, lon), projection::MkgridStatus::ok);
        double worst_lat = 0, worst_lon = 0;
        for (const auto& p : g.points) {
            const auto k = projection::point_index(g.nx, p.i, p.j);
            ASSERT_GE(lon[k], 0.0f);
            ASSERT_LT(lon[k], 360.0f);
            worst_lat = std::max(worst_lat, std::fabs(lat[k] - p.lat));
            if (std::fabs(p.lat) < 89.99) {  // a pole has no longitude
                worst_lon = std::max(worst_lon, std::fabs(pkdtest::angle_difference(lon[k], p.lon)));
            }
        }
        EXPECT_LT(worst_lat, 2e-4);
        EXPECT_LT(worst_lon, 2e-4);
    }
}

// Remakes two grids with the installed PROJ: the committed values are what
// PROJ computes.
TEST(GridReference, CommittedTableMatchesInstalledProj) {
    if (!pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's proj program or python3 is not installed";
    }
    pkdtest::TempDir dir;
    const std::string remade = dir.file("remade.txt");
    const std::string script = std::string(PKD_FIXTURES_DIR) + "/projection/make_grid_reference.py";
    const auto run = pkdtest::run_program(
        "/usr/bin/env", {"python3", script, remade, "southern_hemisphere", "lambert_south_turned"},
        dir.str());
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const auto fresh = read_grid_table(remade);
    ASSERT_EQ(fresh.size(), 2u);
    for (const auto& f : fresh) {
        const auto committed = std::find_if(grids().begin(), grids().end(),
                                            [&](const GridRef& g) { return g.name == f.name; });
        ASSERT_NE(committed, grids().end()) << f.name;
        EXPECT_EQ(f.grids, committed->grids);
        ASSERT_EQ(f.points.size(), committed->points.size());
        for (std::size_t k = 0; k < f.points.size(); ++k) {
            EXPECT_EQ(f.points[k].i, committed->points[k].i);
            EXPECT_EQ(f.points[k].j, committed->points[k].j);
            EXPECT_NEAR(f.points[k].lat, committed->points[k].lat, 1e-8);
            EXPECT_NEAR(pkdtest::angle_difference(f.points[k].lon, committed->points[k].lon), 0.0, 1e-8);
        }
    }
}

}  // namespace
