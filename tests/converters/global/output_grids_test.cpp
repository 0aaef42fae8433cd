// fendrak end to end on every output grid choice: the extract grid as a
// Lambert, polar stereographic or Mercator grid by the latitude of its
// centre, the two polar grids and the global grid. The input fields are the
// latitude and the longitude of each input point and uniform winds (U = 10,
// V = 0), so the output at every point is checked against the position
// PROJ gives for it and the winds against the grid's turn from north there.
// The positions are a committed table (tests/fixtures/global/
// make_reference.py); one test remakes two grids whole with the installed
// PROJ and skips when PROJ is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "global_helpers.h"

namespace {

using gtest_global::contains;
using gtest_global::field_of;
using gtest_global::fixture;
using gtest_global::GridPoint;
using gtest_global::level_index;
using gtest_global::packed_near;
using gtest_global::ReferenceGrid;

// An angle in degrees within -180 to 180.
double wrapped(double angle) {
    double d = std::fmod(angle + 180.0, 360.0);
    if (d < 0) d += 360.0;
    return d - 180.0;
}

struct GridRun {
    pkdtest::TempDir dir;
    pkdtest::RunResult result;
    pkdtest::PackedFile file;
};

// Runs fendrak on the fields fixture with the grid's options.
void run_on_grid(const ReferenceGrid& grid, GridRun& run) {
    std::vector<std::string> args = grid.args;
    args.push_back("-i" + fixture("gfs_fields.grib1"));
    run.result = gtest_global::run_fendrak(args, run.dir);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.out;
    run.file = pkdtest::read_packed_file(run.dir.file("DATA.GFS"));
    ASSERT_TRUE(run.file.problems.empty()) << run.file.problems.front();
    ASSERT_EQ(run.file.periods.size(), 1u);
    ASSERT_EQ(run.file.nx, grid.nx);
    ASSERT_EQ(run.file.ny, grid.ny);
}

// Every field of the run at every point of the table: HGTS holds the
// latitude, PRSS the latitude in hPa, TEMP the longitude; the constants
// with their factors; the three wind pairs turned.
void check_fields(const ReferenceGrid& grid, const pkdtest::Period& period) {
    const int l500 = level_index(500);
    const std::vector<gtest_global::ExpectedField> fields{
        {.id = "HGTS", .level = l500, .per_lat = 1.0},
        {.id = "PRSS", .level = 0, .per_lat = 1.0, .extra = 1e-5},
        {.id = "TEMP", .level = l500, .per_lon = 1.0},
        {.id = "LISD", .level = 0, .constant = 273.15, .extra = 1e-4},
        {.id = "TPPT", .level = 0, .constant = 0.005, .extra = 1e-7},
        {.id = "WWND", .level = level_index(100), .constant = 0.01, .extra = 1e-7},
    };
    gtest_global::check_fields(grid, period, 2.5, fields,
                               {{"UWND", "VWND", l500}, {"U10M", "V10M", 0}, {"UMOF", "VMOF", 0}});
}

// The labels and the records of the run: one period dated at the valid
// time, the twelve fields written, every other slot pre-written.
void check_period(const pkdtest::Period& period) {
    gtest_global::check_index_label(period.index_records.front(), "12");
    EXPECT_EQ(period.data_records.size(), 18u + 21u * 6u + 5u + 4u);
    int written = 0;
    for (const pkdtest::Record& r : period.data_records) {
        if (pkdtest::is_placeholder(r)) continue;
        ++written;
        EXPECT_EQ(r.label.forecast_hour, 6) << r.label.text;
    }
    EXPECT_EQ(written, 12);
}

class OutputGrid : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OutputGrid, FieldsAndWindsMatchProjAtEveryPoint) {
    const ReferenceGrid& grid = gtest_global::committed_reference().at(GetParam());
    SCOPED_TRACE(grid.name);
    GridRun run;
    ASSERT_NO_FATAL_FAILURE(run_on_grid(grid, run));
    EXPECT_TRUE(contains(run.result.out, "Wind components rotated to grid alignment\n")) << run.result.out;

    const std::vector<float> values = gtest_global::config_grid_values(run.dir.file("CFG_GFS"));
    EXPECT_EQ(values, std::vector<float>(grid.grids.begin(), grid.grids.end()));
    EXPECT_EQ(pkdtest::read_file(run.dir.file("GFSTIME")), "0407231206\n");
    check_period(run.file.periods[0]);
    check_fields(grid, run.file.periods[0]);
}

INSTANTIATE_TEST_SUITE_P(Committed, OutputGrid, ::testing::Range<std::size_t>(0, 7),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return gtest_global::committed_reference().at(info.param).name;
                         });

TEST(OutputGridTable, CoversEveryChoiceAndItsPoints) {
    const auto& table = gtest_global::committed_reference();
    ASSERT_EQ(table.size(), 7u);
    for (const ReferenceGrid& g : table) {
        EXPECT_FALSE(g.points.empty()) << g.name;
        if (g.nx <= 15) {
            EXPECT_EQ(g.points.size(), static_cast<std::size_t>(g.nx) * g.ny) << g.name;
        }
    }
    // Lambert, polar and Mercator extract grids, both polar grids.
    EXPECT_EQ(table[0].grids[6], 60.0f);
    EXPECT_EQ(table[1].grids[6], -45.0f);
    EXPECT_EQ(table[2].grids[6], 90.0f);
    EXPECT_EQ(table[3].grids[6], 0.0f);
    EXPECT_EQ(table[5].args, std::vector<std::string>{"-g1"});
    EXPECT_EQ(table[6].args, std::vector<std::string>{"-g2"});
}

// Remakes two grids whole (every point) with the installed PROJ and checks
// the run's output at every one of them.
TEST(OutputGridTable, EveryPointOfTwoGridsAgainstInstalledProj) {
    if (!pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's proj program or python3 is not installed";
    }
    pkdtest::TempDir dir;
    const auto fresh = gtest_global::remade_in_full(dir, {"north_polar", "mercator_greenwich"});
    ASSERT_EQ(fresh.size(), 2u);
    for (const ReferenceGrid& grid : fresh) {
        SCOPED_TRACE(grid.name);
        ASSERT_EQ(grid.points.size(), static_cast<std::size_t>(grid.nx) * grid.ny);
        GridRun run;
        ASSERT_NO_FATAL_FAILURE(run_on_grid(grid, run));
        check_fields(grid, run.file.periods[0]);
        // The committed sample is what PROJ computes now.
        for (const ReferenceGrid& committed : gtest_global::committed_reference()) {
            if (committed.name != grid.name) continue;
            EXPECT_EQ(committed.grids, grid.grids);
            for (const GridPoint& c : committed.points) {
                const GridPoint& f =
                    grid.points[static_cast<std::size_t>(c.j - 1) * grid.nx + static_cast<std::size_t>(c.i - 1)];
                EXPECT_NEAR(f.lat, c.lat, 1e-8);
                if (std::fabs(c.lat) < 89.99) {
                    EXPECT_NEAR(wrapped(f.lon - c.lon), 0.0, 1e-8);
                }
            }
        }
    }
}

// The global grid: the input grid itself, rows from the south; winds keep
// their east and north components.
TEST(GlobalGrid, RowsRunFromTheSouthAndWindsAreNotTurned) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_fendrak({"-g3", "-i" + fixture("gfs_fields.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "Wind components rotated")) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("GFSTIME")), "0407231206\n");

    const std::vector<std::string> head{
        "Model Type:         GFSG",       "Grid Numb:            12",     "Vert Coord:            2",
        "Pole Lat:                90.00", "Pole Lon:               357.50", "Ref Lat:                  2.50",
        "Ref Lon:                  2.50", "Grid Size:                0.00", "Orientation:              0.00",
        "Cone Angle:               0.00", "Sync X Pt:                1.00", "Sync Y Pt:                1.00",
        "Sync Lat:               -90.00", "Sync Lon:                 0.00", "Reserved:                 0.00",
        "Numb X pt:           144",       "Numb Y pt:            73",     "Numb Levels:          24"};
    const auto lines = pkdtest::read_lines(dir.file("CFG_GFS"));
    ASSERT_EQ(lines.size(), 18u + 24u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 18), head);

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    check_period(period);
    const int l500 = level_index(500);
    const auto heights = field_of(period, "HGTS", l500, 144, 73);
    const auto temperature = field_of(period, "TEMP", l500, 144, 73);
    const auto u = field_of(period, "UWND", l500, 144, 73);
    const auto v = field_of(period, "VWND", l500, 144, 73);
    int far = 0;
    for (int j = 1; j <= 73; ++j) {
        for (int i = 1; i <= 144; ++i) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * 144 + static_cast<std::size_t>(i - 1);
            far += !packed_near(*pkdtest::find(period, "HGTS", l500), heights[k], -90.0 + 2.5 * (j - 1), 0.0);
            far += !packed_near(*pkdtest::find(period, "TEMP", l500), temperature[k], 2.5 * (i - 1), 0.0);
            far += u[k] != 10.0f || v[k] != 0.0f;
        }
    }
    EXPECT_EQ(far, 0);
}

}  // namespace
