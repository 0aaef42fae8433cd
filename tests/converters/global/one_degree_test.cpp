// The one-degree builds of fendrak's source (fendrak1, fendrak1_gdas) and
// gorlast: their output grids and configuration files, their selection
// rules in-process, and end to end what sets them apart: the grid
// identification test (none in gorlast, whose messages are checked by their
// grid description instead), gorlast's usage and its ignored -z.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builds.h"
#include "common/record_loop.h"
#include "global_helpers.h"
#include "grib_files.h"
#include "packed/config_file.h"
#include "run_output.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;
using gtest_global::lines_of;

struct GridCase {
    const global::GlobalBuild* build;
    std::vector<std::string> args;
    int nx;
    std::string model;
    projection::Grids grids;
};

// Polar grids of 257 points of 95.25 km (true at 60 degrees on 80 W in
// fendrak1, at the centre in the GDAS build and gorlast), the global grid
// of 360 by 181 points, the model types of each build.
TEST(OneDegreeOutputGrid, GridValuesOfEveryBuild) {
    using global::fendrak1;
    using global::fendrak1_gdas;
    using global::gorlast;
    const std::vector<GridCase> cases{
        {&fendrak1, {}, 100, "GFSX", {60, -80, 60, -80, 100, 0, 60, 50.5, 50.5, 60, -80, 0}},
        {&fendrak1, {"-g1"}, 257, "GFSN", {90, 0, 60, -80, 95.25f, 0, 90, 129, 129, 90, 0, 0}},
        {&fendrak1, {"-g2"}, 257, "GFSS", {-90, 0, -60, -80, 95.25f, 0, -90, 129, 129, -90, 0, 0}},
        {&fendrak1, {"-g3"}, 360, "GFSG", {90, 359, 1, 1, 0, 0, 0, 1, 1, -90, 0, 0}},
        {&fendrak1, {"-y70", "-x20", "-n15"}, 15, "GFSX", {90, 20, 60, -80, 100, 0, 90, 8, 8, 70, 20, 0}},
        {&fendrak1_gdas, {"-g1", "-y10"}, 257, "GFSN", {90, 0, 90, 0, 95.25f, 0, 90, 129, 129, 90, 0, 0}},
        {&fendrak1_gdas, {"-g2"}, 257, "GFSS", {-90, 0, -90, 0, 95.25f, 0, -90, 129, 129, -90, 0, 0}},
        {&fendrak1_gdas, {"-g3"}, 360, "GDAS", {90, 359, 1, 1, 0, 0, 0, 1, 1, -90, 0, 0}},
        {&fendrak1_gdas, {"-y-70", "-x20", "-n15"}, 15, "GFSX", {-90, 20, -70, 20, 100, 0, -90, 8, 8, -70, 20, 0}},
        {&fendrak1_gdas, {"-y45", "-n15"}, 15, "GFSX", {45, -80, 45, -80, 100, 0, 45, 8, 8, 45, -80, 0}},
        {&gorlast, {}, 100, "AVNX", {60, -80, 60, -80, 100, 0, 60, 50.5, 50.5, 60, -80, 0}},
        {&gorlast, {"-g1"}, 257, "AVNN", {90, 0, 90, 0, 95.25f, 0, 90, 129, 129, 90, 0, 0}},
        {&gorlast, {"-g2"}, 257, "AVNS", {-90, 0, -90, 0, 95.25f, 0, -90, 129, 129, -90, 0, 0}},
        {&gorlast, {"-g3"}, 360, "AVNG", {90, 359, 1, 1, 0, 0, 0, 1, 1, -90, 0, 0}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(std::string(c.build->name) + (c.args.empty() ? "" : " " + c.args.front()));
        const global::OutputGrid g = global::output_grid(*c.build, global::parse_options(*c.build, c.args));
        EXPECT_EQ(g.nx, c.nx);
        EXPECT_EQ(g.ny, c.model.back() == 'G' || c.model == "GDAS" ? 181 : c.nx);
        EXPECT_EQ(g.model_type, c.model);
        EXPECT_EQ(g.grids, c.grids);
    }
}

// gorlast has no -z: the period is always pre-written.
// gorlast has no -z: the option is named in a warning and ignored.
TEST(OneDegreeOptions, GorlastIgnoresZ) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(global::parse_options(global::gorlast, {"-z0"}).init, 1);
    EXPECT_EQ(global::parse_options(global::gorlast, {"-z7"}).init, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*WARNING* option not known to this program, ignored: -z0\n"
              "*WARNING* option not known to this program, ignored: -z7\n");
    EXPECT_EQ(global::parse_options(global::fendrak1, {"-z0"}).init, 0);
}

// gorlast's configuration file: its own model types and grid number, its
// twelve surface variables, WWND and RELH at neither top level, fifteen
// identifiers a line at the most.
TEST(OneDegreeConfiguration, GorlastLineForLine) {
    const global::OutputGrid g = global::output_grid(global::gorlast, global::parse_options(global::gorlast, {"-g3"}));
    const auto lines = packed::config_lines(global::config_contents(global::gorlast, g));
    ASSERT_EQ(lines.size(), 18u + 24u);
    EXPECT_EQ(lines[0], "Model Type:         AVNG");
    EXPECT_EQ(lines[1], "Grid Numb:            99");
    EXPECT_EQ(lines[4], "Pole Lon:               359.00");
    EXPECT_EQ(lines[5], "Ref Lat:                  1.00");
    EXPECT_EQ(lines[15], "Numb X pt:           360");
    EXPECT_EQ(lines[16], "Numb Y pt:           181");
    EXPECT_EQ(lines[18], "Level  0:           .00000 12 PRSS MSLP TPP6 UMOF VMOF SHTF DSWF RH2M U10M V10M T02M TCLD");
    EXPECT_EQ(lines[19], "Level  1:           1000.0  6 HGTS TEMP UWND VWND WWND RELH");
    EXPECT_EQ(lines[40], "Level 22:           50.000  4 HGTS TEMP UWND VWND");
    EXPECT_EQ(lines[41], "Level 23:           20.000  4 HGTS TEMP UWND VWND");
    // fendrak1: six-hour precipitation, humidity at 50 hPa.
    const global::OutputGrid f = global::output_grid(global::fendrak1, global::parse_options(global::fendrak1, {}));
    const auto one = packed::config_lines(global::config_contents(global::fendrak1, f));
    EXPECT_EQ(one[18], "Level  0:           .00000 18 PRSS MSLP TPP6 UMOF VMOF SHTF DSWF RH2M U10M V10M T02M TCLD SHGT "
                       "CAPE CINH LISD LIB4 PBLH");
    EXPECT_EQ(one[40], "Level 22:           50.000  5 HGTS TEMP UWND VWND RELH");
}

using Octets = gtest_global::PeekOctets;

struct SelectionCase {
    const global::GlobalBuild* build;
    std::string what;
    Octets octets;
    std::string id;  // empty: skipped
    int level_index;
    std::string line;  // printed, or empty
};

TEST(OneDegreeSelection, EveryBuildsRules) {
    using global::fendrak1;
    using global::fendrak1_gdas;
    using global::gorlast;
    const std::vector<SelectionCase> cases{
        {&fendrak1, "2.5-degree grid identification", {7, 100, 500, 0, 6, 0, 128, 2}, "", 0,
         "skip record - Grid is not one degree lat-lon 2: file in.grib1 byte offset 4096: grid identification 2 "
         "(input grid 3)"},
        {&fendrak1, "precipitation over 0-6 h", {61, 1, 0, 4, 0, 6}, "TPP6", 1, ""},
        {&fendrak1, "precipitation over no time", {61, 1, 0, 4, 0, 0}, "", 0, ""},
        {&fendrak1, "RELH 50", {52, 100, 50}, "RELH", 23, ""},
        {&fendrak1, "WWND 50", {39, 100, 50}, "", 0, ""},
        {&fendrak1, "soil moisture: no row", {144, 112, 2600, 10}, "", 0, ""},
        {&fendrak1_gdas, "2.5-degree grid identification", {7, 100, 500, 0, 6, 0, 128, 2}, "", 0,
         "skip record - Grid is not one degree lat-lon 2: file in.grib1 byte offset 4096: grid identification 2 "
         "(input grid 3)"},
        {&fendrak1_gdas, "soil moisture with its bit map", {144, 112, 2600, 10, 0, 6, 192}, "SOLM", 1, ""},
        {&fendrak1_gdas, "soil moisture of another layer: no row", {144, 112, 10, 10, 0, 6, 192}, "", 0, ""},
        {&fendrak1_gdas, "MSLP with a bit map", {2, 102, 0, 10, 0, 6, 192}, "", 0,
         "skip record - GDS and bit map present 4 MSLP 0 102"},
        {&fendrak1_gdas, "TEMP 500 with a bit map", {11, 100, 500, 0, 6, 0, 192}, "", 0,
         "skip record - GDS and bit map present 4 TEMP 500 100"},
        {&fendrak1_gdas, "skin temperature", {11, 1, 0, 10}, "TMPS", 1, ""},
        {&fendrak1_gdas, "high cloud", {71, 234, 0, 3, 0, 6}, "HCLD", 1, ""},
        {&fendrak1_gdas, "total cloud", {71, 200, 0, 3, 0, 6}, "TCLD", 1, ""},
        {&fendrak1_gdas, "convective precipitation over no time", {63, 1, 0, 4, 0, 0}, "", 0, ""},
        {&fendrak1_gdas, "WWND 100", {39, 100, 100}, "WWND", 22, ""},
        {&fendrak1_gdas, "RELH 100", {52, 100, 100}, "RELH", 22, ""},
        {&fendrak1_gdas, "RELH 50", {52, 100, 50}, "", 0, ""},
        {&fendrak1_gdas, "WWND 20", {39, 100, 20}, "", 0, ""},
        {&gorlast, "any grid identification", {7, 100, 500, 0, 6, 0, 128, 2}, "HGTS", 14, ""},
        {&gorlast, "bit-mapped upper field", {11, 100, 850, 0, 6, 0, 192}, "TEMP", 7, ""},
        {&gorlast, "bit-mapped surface field", {2, 102, 0, 0, 6, 0, 192}, "MSLP", 1, ""},
        {&gorlast, "precipitation over no time", {61, 1, 0, 4, 0, 0}, "TPP6", 1, ""},
        {&gorlast, "pressure of any time range", {1, 1, 0, 0}, "PRSS", 1, ""},
        {&gorlast, "lifted index: no row", {131, 1, 0, 10}, "", 0, ""},
        {&gorlast, "WWND 50: not listed there", {39, 100, 50}, "", 0,
         "skip record - Variable not in CFG_AVN at its level: WWND 50"},
        {&gorlast, "RELH 20: not listed there", {52, 100, 20}, "", 0,
         "skip record - Variable not in CFG_AVN at its level: RELH 20"},
        {&gorlast, "UWND 20", {33, 100, 20}, "UWND", 24, ""},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(std::string(c.build->name) + ": " + c.what);
        gtest_global::expect_selection(*c.build, gtest_global::peek_of(c.octets, 3), 4, c.id, c.level_index, c.line);
    }
}

// The one-degree builds refuse the 2.5-degree file message by message and
// convert nothing.
TEST(OneDegree, TheTwoAndAHalfDegreeFileIsRefusedMessageByMessage) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_in("fendrak1", {"-n15", "-i" + fixture("gfs_fields.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    // Each named by its place, the messages one after the other.
    const std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_fields.grib1")));
    std::vector<std::string> want;
    std::size_t offset = 0;
    for (const std::string& message : messages) {
        want.push_back("skip record - Grid is not one degree lat-lon 2: file " + fixture("gfs_fields.grib1") +
                       " byte offset " + std::to_string(offset) + ": grid identification 2 (input grid 3)");
        offset += message.size();
    }
    std::vector<std::string> skipped;
    for (const std::string& line : lines_of(r.out)) {
        if (line.starts_with("skip record - Grid is not one degree lat-lon 2")) skipped.push_back(line);
    }
    EXPECT_EQ(want.size(), 12u);
    EXPECT_EQ(skipped, want);
    EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: ")) << r.out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) ADD_FAILURE() << entry.path();
}

// gorlast has no grid identification test: a one-degree message marked
// with another identification is taken by its grid description, which
// fendrak1 refuses by the identification. A message on another grid is
// skipped with a line: its grid description is checked like the others'.
TEST(Gorlast, MessagesAreCheckedByTheirGridDescription) {
    const auto messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs1_fields.grib1")));
    std::string heights = messages.front();  // HGTS 500, the latitude
    heights[14] = 2;                         // grid identification (octet 15)
    const std::string coarse = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_fields.grib1")))[1];  // TEMP 500

    pkdtest::TempDir dir;
    pkdtest::write_file(dir.file("mixed.grib1"), heights + coarse);
    const auto r = gtest_global::run_in("gorlast", {"-n15", "-imixed.grib1"}, dir);
    // The one on another grid is a wanted field not converted.
    ASSERT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "skip record - Grid is not the 360 by 181 input grid: file mixed.grib1 byte offset " +
                                    std::to_string(heights.size()) +
                                    " TEMP at level 14: points along a row 144 (input grid 360), rows 73 (input grid "
                                    "181), last longitude 357500 (input grid 359000), i increment 2500 (input grid "
                                    "1000), j increment 2500 (input grid 1000)\n"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.AVN"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Record* h = pkdtest::find(file.periods[0], "HGTS", gtest_global::level_index(500));
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(pkdtest::is_placeholder(*h));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TEMP", gtest_global::level_index(500))));

    pkdtest::TempDir other;
    pkdtest::write_file(other.file("mixed.grib1"), heights + coarse);
    const auto f = gtest_global::run_in("fendrak1", {"-n15", "-imixed.grib1"}, other);
    EXPECT_EQ(f.exit_status, 1);
    EXPECT_TRUE(contains(f.out, "skip record - Grid is not one degree lat-lon 2: file mixed.grib1 byte offset 0: "
                                "grid identification 2 (input grid 3)\n"))
        << f.out;
}

// Before the output is set up, each message taken that is not on the
// input grid is skipped with a line that names its file, byte offset and
// field and each element its check finds different (not its last point,
// which that check does not read), with the input grid's value.
TEST(Gorlast, AFirstMessageOnAnotherGridIsNamedWithItsPlace) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_in("gorlast", {"-n15", "-i" + fixture("gfs_fields.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    const std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_fields.grib1")));
    const std::string differs = ": points along a row 144 (input grid 360), rows 73 (input grid 181), i increment "
                                "2500 (input grid 1000), j increment 2500 (input grid 1000)";
    const std::string lead = "skip record - Grid is not the 360 by 181 input grid: file " + fixture("gfs_fields.grib1");
    EXPECT_TRUE(contains(r.out, lead + " byte offset 0 HGTS at level 14" + differs + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, lead + " byte offset " + std::to_string(messages[0].size()) + " TEMP at level 14" +
                                    differs + "\n"))
        << r.out;
}

// The check of a message's grid against the build's input grid, and the
// elements it names: type, size (matches_grid only), first point, the
// direction bits of the scanning mode, and the steps where the message
// flags them as given; nothing else.
TEST(InputGridCheck, ChecksAndNamesWhatItReads) {
    const common::LatLonGrid& in = global::gorlast.input;  // 360 by 181 from 90 N 0 E, 1 degree
    grib::Kgds good{};
    good(1) = 0;
    good(2) = 360;
    good(3) = 181;
    good(4) = 90000;
    good(5) = 0;
    good(6) = 128;
    good(7) = -90000;
    good(8) = 359000;
    good(9) = 1000;
    good(10) = 1000;
    good(11) = 0;
    struct Case {
        std::string what;
        int element, value;
        bool geometry, grid;
        std::string named;  // by the line of a check that fails
    };
    const std::vector<Case> cases{
        {"the input grid", 0, 0, true, true, ""},
        {"Lambert", 1, 3, false, false, " grid type 3 (input grid 0)"},
        {"fewer points along a row", 2, 144, true, false, " points along a row 144 (input grid 360)"},
        {"another first latitude", 4, -90000, false, false, " first latitude -90000 (input grid 90000)"},
        {"another first longitude", 5, 1000, false, false, " first longitude 1000 (input grid 0)"},
        {"another last longitude alone", 8, 358000, true, true, ""},
        {"rows running north", 11, 64, false, false, " scanning mode 64 (input grid 0)"},
        {"a scanning bit the check does not read", 11, 16, true, true, ""},
        {"another i increment", 9, 2500, false, false, " i increment 2500 (input grid 1000)"},
        {"increments not given", 6, 0, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grib::Kgds g = good;
        if (c.element > 0) g(c.element) = c.value;
        if (c.what == "increments not given") g(9) = g(10) = 2500;
        EXPECT_EQ(global::matches_geometry(g, in), c.geometry);
        EXPECT_EQ(global::matches_grid(g, in), c.grid);
        const auto named = [&](bool with_size) {
            return common::differences_text(grib::geometry_differences(g, global::wanted_grid(g, in, with_size)),
                                            "input grid");
        };
        EXPECT_EQ(named(true), c.named);
        // The size is named only by the check that reads it.
        EXPECT_EQ(named(false), c.geometry ? "" : c.named);
    }
}

TEST(Gorlast, UsageWithoutArguments) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_in("gorlast", {}, dir);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "Converts global AVN model GRIB1 files to PKD format.\n"
              "Has been replaced by the more general program: wextran\n"
              "\n"
              "Usage: gorlast [-options]\n"
              " -i[grib input file]\n"
              " -x[extract center longitude]\n"
              " -y[extract center latitude]\n"
              " -g[0:conformal 1:nhem 2:shem 3:global]\n"
              " -n[number of x,y extract grid points]\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// -z0 is not gorlast's: the period is pre-written all the same, and the
// humidity at 50 hPa its configuration does not list is skipped with a
// notice.
TEST(Gorlast, PrewritesWhateverZSays) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_in("gorlast", {"-z0", "-n15", "-i" + fixture("gfs1_fields.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "skip record - Variable not in CFG_AVN at its level: RELH 50\n")) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("AVNTIME")), "0407231206\n");
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.AVN"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    int placeholders = 0;
    for (const pkdtest::Record& rec : file.periods[0].data_records) placeholders += pkdtest::is_placeholder(rec);
    EXPECT_EQ(placeholders, 12 + 21 * 6 + 4 + 4 - 11);
}

}  // namespace
