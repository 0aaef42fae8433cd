// The other builds of the global converter end to end on the grids of the
// committed table build_grids.txt: fendrak1, fendrak1_gdas and gorlast on
// the one-degree fixtures, harvine on the 2.5-degree one, istroma on the
// one-degree one. Each run's grid configuration values, time file, period
// (record count, labels, fields written) and every field at every point of
// the table against the position PROJ gives for it, the winds against the
// grid's turn from north there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "global_helpers.h"

namespace {

using gtest_global::ExpectedField;
using gtest_global::fixture;
using gtest_global::ReferenceGrid;
using gtest_global::WindPair;

// What a build reads and writes, and what its run of the fixture holds.
struct Build {
    std::string program;
    std::string input;      // fixture
    bool positional;        // the input file is the first argument (else -i)
    std::string config, time, data;
    double step;            // input grid step, degrees
    std::size_t records;    // data records of a period
    int fields;             // fields the run writes
    std::vector<ExpectedField> expected;
    std::vector<WindPair> pairs;
};

// The fixtures' fields: the latitude (HGTS 500, and PRSS in hPa on the
// 2.5-degree grid), the longitude (TEMP 500), the soil moisture's sum of
// the two (TMPS), constants with their factors, winds U = 10, V = 0.
const std::vector<Build>& builds() {
    const double soil_base = 90.0 / 256.0, soil_lat = 1.0 / 256.0, soil_lon = 1.0 / 2048.0;
    static const std::vector<Build> table{
        {"fendrak1", "gfs1_fields.grib1", false, "CFG_GFS", "GFSTIME", "DATA.GFS", 1.0, 18 + 21 * 6 + 5 + 4, 13,
         {{.id = "HGTS", .level = 13, .per_lat = 1.0},
          {.id = "TEMP", .level = 13, .per_lon = 1.0},
          {.id = "PRSS", .level = 0, .constant = 1000.0, .extra = 1e-4},
          {.id = "LISD", .level = 0, .constant = 273.15, .extra = 1e-4},
          {.id = "TPP6", .level = 0, .constant = 0.005, .extra = 1e-7},
          {.id = "WWND", .level = 21, .constant = 0.01, .extra = 1e-7},
          {.id = "RELH", .level = 22, .constant = 40.0, .extra = 1e-5}},
         {{"UWND", "VWND", 13}, {"U10M", "V10M", 0}, {"UMOF", "VMOF", 0}}},
        {"fendrak1_gdas", "gdas1_fields.grib1", false, "CFG_GFS", "GFSTIME", "DATA.GDAS", 1.0, 29 + 21 * 6 + 4 + 4, 7,
         {{.id = "TMPS", .level = 0, .constant = soil_base, .per_lat = soil_lat, .per_lon = soil_lon},
          {.id = "CPP6", .level = 0, .constant = 0.002, .extra = 1e-7},
          {.id = "LCLD", .level = 0, .constant = 30.0, .extra = 1e-5},
          {.id = "LHTF", .level = 0, .constant = 50.0, .extra = 1e-5}},
         {{"UWND", "VWND", 13}}},
        {"gorlast", "gfs1_fields.grib1", false, "CFG_AVN", "AVNTIME", "DATA.AVN", 1.0, 12 + 21 * 6 + 4 + 4, 11,
         {{.id = "HGTS", .level = 13, .per_lat = 1.0},
          {.id = "TEMP", .level = 13, .per_lon = 1.0},
          {.id = "PRSS", .level = 0, .constant = 1000.0, .extra = 1e-4},
          {.id = "TPP6", .level = 0, .constant = 0.005, .extra = 1e-7},
          {.id = "WWND", .level = 21, .constant = 0.01, .extra = 1e-7}},
         {{"UWND", "VWND", 13}, {"U10M", "V10M", 0}, {"UMOF", "VMOF", 0}}},
        {"harvine", "gfs_fields.grib1", true, "CFG_NCR", "NCRTIME", "DATA.NCR", 2.5, 1 + 7 * 6 + 4 * 5, 6,
         {{.id = "HGTS", .level = 5, .per_lat = 1.0},
          {.id = "TEMP", .level = 5, .per_lon = 1.0},
          {.id = "PRSS", .level = 0, .per_lat = 1.0, .extra = 1e-5},
          {.id = "WWND", .level = 11, .constant = 0.01, .extra = 1e-7}},
         {{"UWND", "VWND", 5}}},
        {"istroma", "gfs1_fields.grib1", true, "CFG_AVN", "AVNTIME", "DATA.AVN", 1.0, 9 + 15 * 6, 11,
         {{.id = "HGTS", .level = 11, .per_lat = 1.0},
          {.id = "TEMP", .level = 11, .per_lon = 1.0},
          {.id = "PRSS", .level = 0, .constant = 1000.0, .extra = 1e-4},
          {.id = "TPP6", .level = 0, .constant = 0.005, .extra = 1e-7},
          {.id = "WWND", .level = 15, .constant = 0.01, .extra = 1e-7}},
         {{"UWND", "VWND", 11}, {"U10M", "V10M", 0}, {"UMOF", "VMOF", 0}}},
    };
    return table;
}

const Build& build_of(const std::string& program) {
    for (const Build& b : builds()) {
        if (b.program == program) return b;
    }
    throw std::runtime_error("no build " + program);
}

// Runs the grid's program on its fixture and checks what it wrote.
void run_and_check(const ReferenceGrid& grid) {
    const Build& b = build_of(grid.program);
    SCOPED_TRACE(grid.program + " " + grid.name);
    pkdtest::TempDir dir;
    std::vector<std::string> args = grid.args;
    if (b.positional) {
        args.insert(args.begin(), fixture(b.input));
    } else {
        args.push_back("-i" + fixture(b.input));
    }
    const auto r = gtest_global::run_in(b.program, args, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(gtest_global::contains(r.out, "Wind components rotated to grid alignment\n")) << r.out;
    EXPECT_EQ(gtest_global::config_grid_values(dir.file(b.config)),
              std::vector<float>(grid.grids.begin(), grid.grids.end()));
    EXPECT_EQ(pkdtest::read_file(dir.file(b.time)), "0407231206\n");

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file(b.data));
    // The pre-writer of harvine and istroma names no variable on its
    // placeholders.
    for (const std::string& problem : file.problems) {
        EXPECT_TRUE(b.positional && gtest_global::contains(problem, "identifier \"NULL\" where the header has"))
            << problem;
    }
    ASSERT_EQ(file.periods.size(), 1u);
    ASSERT_EQ(file.nx, grid.nx);
    ASSERT_EQ(file.ny, grid.ny);
    const pkdtest::Period& period = file.periods[0];
    gtest_global::check_index_label(period.index_records.front(), "99");
    EXPECT_EQ(period.data_records.size(), b.records);
    int written = 0;
    for (const pkdtest::Record& rec : period.data_records) {
        if (pkdtest::is_placeholder(rec)) continue;
        ++written;
        EXPECT_EQ(rec.label.forecast_hour, 6) << rec.label.text;
        EXPECT_EQ(rec.label.grid, "99") << rec.label.text;
    }
    EXPECT_EQ(written, b.fields);
    gtest_global::check_fields(grid, period, b.step, b.expected, b.pairs);
}

class BuildGrid : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BuildGrid, FieldsAndWindsMatchProjAtEveryPoint) {
    run_and_check(gtest_global::committed_build_grids().at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Committed, BuildGrid,
                         ::testing::Range<std::size_t>(0, gtest_global::committed_build_grids().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return gtest_global::committed_build_grids().at(info.param).name;
                         });

// The table covers every build and its kinds of grid.
TEST(BuildGridTable, CoversEveryBuild) {
    const auto& table = gtest_global::committed_build_grids();
    ASSERT_EQ(table.size(), 14u);
    for (const Build& b : builds()) {
        int grids = 0;
        for (const ReferenceGrid& g : table) grids += g.program == b.program;
        EXPECT_GE(grids, 2) << b.program;
    }
    for (const ReferenceGrid& g : table) {
        EXPECT_FALSE(g.points.empty()) << g.name;
        if (g.nx <= 25) {
            EXPECT_EQ(g.points.size(), static_cast<std::size_t>(g.nx) * g.ny) << g.name;
        }
    }
}

// Remakes two grids whole (every point) with the installed PROJ: the
// committed sample is what PROJ computes now, and the run's output holds at
// every point.
TEST(BuildGridTable, EveryPointOfTwoGridsAgainstInstalledProj) {
    if (!pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's proj program or python3 is not installed";
    }
    pkdtest::TempDir dir;
    const auto fresh = gtest_global::remade_in_full(dir, {"--builds", "gdas_north_polar", "istroma_lambert"});
    ASSERT_EQ(fresh.size(), 2u);
    for (const ReferenceGrid& grid : fresh) {
        SCOPED_TRACE(grid.name);
        ASSERT_EQ(grid.points.size(), static_cast<std::size_t>(grid.nx) * grid.ny);
        const ReferenceGrid& committed = gtest_global::reference_grid(grid.name);
        EXPECT_EQ(committed.grids, grid.grids);
        EXPECT_EQ(committed.program, grid.program);
        EXPECT_EQ(committed.args, grid.args);
        for (const gtest_global::GridPoint& c : committed.points) {
            const gtest_global::GridPoint& f = grid.at(c.i, c.j);
            EXPECT_NEAR(f.lat, c.lat, 1e-8);
            if (std::fabs(c.lat) < 89.99) {
                EXPECT_NEAR(std::remainder(f.lon - c.lon, 360.0), 0.0, 1e-8);
            }
        }
    }
    run_and_check(fresh[1]);
}

}  // namespace
