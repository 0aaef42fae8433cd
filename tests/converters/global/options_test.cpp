// fendrak's command line and output grid, in-process: the option scanner,
// its refusals, the grid-definition values of every choice and the grid
// configuration file line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builds.h"
#include "packed/config_file.h"
#include "stops.h"

namespace {

using global::fendrak;
using global::Options;

struct OptionCase {
    std::vector<std::string> args;
    std::string input;
    float lon, lat;
    int grid, points, init;
};

// The first occurrence counts, either case, the value in the same argument
// read in its fixed field (blanks ignored); an argument that is no option of
// the program is named in a warning line and ignored.
TEST(FendrakOptions, ScannedLastToFirstInFixedFields) {
    // The cases that set nothing show the defaults: input empty, centre -80 and 60, grid 0, 100
    // points, init 1. Traces: "-y45" then "-y50" gives 45; "-G3" then "-g1" gives 3, so upper case
    // counts too; "-n 17" reads 17 with the blank ignored; "-y1e1" reads 10; and "-x-360" then
    // "-n999" then "-n11" keep 999.
    const std::vector<OptionCase> cases{
        {{"-ifile.grib1"}, "file.grib1", -80.0f, 60.0f, 0, 100, 1},
        {{"-y45", "-y50"}, "", -80.0f, 45.0f, 0, 100, 1},
        {{"-G3", "-g1"}, "", -80.0f, 60.0f, 3, 100, 1},
        {{"-n50", "-q1", "file.grib1", "-", "-iin.grib1"}, "in.grib1", -80.0f, 60.0f, 0, 50, 1},
        {{"-X-100.5", "-Y-45", "-Z0"}, "", -100.5f, -45.0f, 0, 100, 0},
        {{"-n 17", "-x  12", "-y1e1"}, "", 12.0f, 10.0f, 0, 17, 1},
        {{"-I/a path/with blanks.grib1", "-i/other"}, "/a path/with blanks.grib1", -80.0f, 60.0f, 0, 100, 1},
        {{"-y90", "-x0.1"}, "", 0.1f, 90.0f, 0, 100, 1},
        {{"-x-360", "-n999", "-n11"}, "", -360.0f, 60.0f, 0, 999, 1},
        {{"-z0"}, "", -80.0f, 60.0f, 0, 100, 0},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Warnings go to standard output, so each case captures it and compares it below,
        // including the empty output of the cases that warn about nothing.
        testing::internal::CaptureStdout();
        const Options o = global::parse_options(fendrak, c.args);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(o.input, c.input);
        EXPECT_EQ(o.centre_lon, c.lon);
        EXPECT_EQ(o.centre_lat, c.lat);
        EXPECT_EQ(o.grid, c.grid);
        EXPECT_EQ(o.points, c.points);
        EXPECT_EQ(o.init, c.init);
        // Only the fourth case has five arguments with "-q1" second. Its warnings come in argument
        // order: the unknown option, then the bare word, then the lone dash. The later
        // "-iin.grib1" still sets the input.
        if (c.args.size() == 5 && c.args[1] == "-q1") {
            EXPECT_EQ(out,
                      "*WARNING* option not known to this program, ignored: -q1\n"
                      "*WARNING* argument ignored, not an option: file.grib1\n"
                      "*WARNING* argument ignored, not an option: -\n");
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// Values that cannot be used end the run before anything is written, with
// one line naming the argument: every occurrence is read and checked.
TEST(FendrakOptions, RefusedValuesNameTheArgument) {
    // Each argument is paired with the one exact line its stop must carry. The field width is
    // checked before the range. So "-n1000" is refused for its length although 1000 is also out of
    // range, and "-g-1" is two characters in a one-character field. "-y" and "-n" followed only by
    // blanks both count as missing.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"-n0", "Option value out of range: -n0 (11 to 999)"},
        {"-n-5", "Option value out of range: -n-5 (11 to 999)"},
        // Fewer than 11 by 11 points cannot hold the period's header.
        {"-n5", "Option value out of range: -n5 (11 to 999)"},
        {"-n10", "Option value out of range: -n10 (11 to 999)"},
        {"-n1000", "Option value is longer than its field of 3 characters: -n1000"},
        {"-g4", "Option value out of range: -g4 (0 to 3)"},
        {"-g7", "Option value out of range: -g7 (0 to 3)"},
        {"-g-1", "Option value is longer than its field of 1 character: -g-1"},
        {"-gx", "Option value is not a number: -gx"},
        {"-xabc", "Option value is not a number: -xabc"},
        {"-x1e30", "Option value out of range: -x1e30 (-360 to 360)"},
        {"-x360.5", "Option value out of range: -x360.5 (-360 to 360)"},
        {"-y", "Option value is missing: -y"},
        {"-n   ", "Option value is missing: -n   "},
        {"-y12345678901", "Option value is longer than its field of 10 characters: -y12345678901"},
        {"-y95", "Option value out of range: -y95 (-90 to 90)"},
        {"-z1.5", "Option value is longer than its field of 1 character: -z1.5"},
        {"-z5", "Option value out of range: -z5 (0 to 1)"},
    };
    for (const auto& [argument, line] : cases) {
        // The tested argument follows a usable input option, so the stop can only come from the
        // tested argument.
        const auto stop = pkdtest::stop_of([&] { global::parse_options(fendrak, {"-ifile", argument}); });
        ASSERT_TRUE(stop) << argument;
        // Every refusal is a plain stop with exit code 1 and exactly one line.
        EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{line});
    }
    // A refused value is refused also where an earlier occurrence counts.
    const auto stop = pkdtest::stop_of([&] { global::parse_options(fendrak, {"-n20", "-n0"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Option value out of range: -n0 (11 to 999)"});
    // The value must follow its letter in the same argument.
    const auto apart = pkdtest::stop_of([&] { global::parse_options(fendrak, {"-i", "file.grib1", "-n20"}); });
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->code(), 1);
    // The refusal names the joined form the user should have typed next to the form given.
    EXPECT_EQ(apart->lines(), std::vector<std::string>{"Option value must follow the letter in the same argument: "
                                                       "-ifile.grib1, not -i file.grib1"});
}

// The twelve grids values follow the order of the configuration file's lines from Pole Lat to
// Reserved, as the -n15 file below shows.
struct GridCase {
    std::vector<std::string> args;
    int nx, ny;
    std::string model;
    projection::Grids grids;
};

// The grid-definition values of each choice: the projection by the
// centre's latitude (polar beyond 60, Lambert from 30 to 60 inclusive,
// Mercator below 30), the polar grids centred on their pole whatever -y and
// -x say, the global grid from the south.
TEST(FendrakOutputGrid, GridValuesOfEveryChoice) {
    // The sync point is the grid's middle, (n+1)/2: 100 points give 50.5, 11 give 6, 21 give 11.
    // The seventh value follows the latitude rule. 60 stays 60 (Lambert), 60.5 gives 90 and -61
    // gives -90 (polar), 29.9 gives 0 (Mercator), and -30 stays -30. With -g1 the -y30 and -x100
    // are ignored, giving 129 by 129 points at 190.5. With -g3 the -n20 is ignored, giving 144 by
    // 73.
    const std::vector<GridCase> cases{
        {{}, 100, 100, "GFSL", {60, -80, 60, -80, 100, 0, 60, 50.5, 50.5, 60, -80, 0}},
        {{"-y60.5"}, 100, 100, "GFSL", {90, -80, 60, -80, 100, 0, 90, 50.5, 50.5, 60.5, -80, 0}},
        {{"-y-61", "-x30", "-n11"}, 11, 11, "GFSL", {-90, 30, -60, -80, 100, 0, -90, 6, 6, -61, 30, 0}},
        {{"-y-45", "-x100"}, 100, 100, "GFSL", {-45, 100, -45, 100, 100, 0, -45, 50.5, 50.5, -45, 100, 0}},
        {{"-y30", "-x10", "-n21"}, 21, 21, "GFSL", {30, 10, 30, 10, 100, 0, 30, 11, 11, 30, 10, 0}},
        {{"-y29.9", "-x10"}, 100, 100, "GFSL", {0, 10, 29.9f, 10, 100, 0, 0, 50.5, 50.5, 29.9f, 10, 0}},
        {{"-y-30"}, 100, 100, "GFSL", {-30, -80, -30, -80, 100, 0, -30, 50.5, 50.5, -30, -80, 0}},
        {{"-g1", "-y30", "-x100"}, 129, 129, "GFSN", {90, 0, 60, -80, 190.5f, 0, 90, 65, 65, 90, 0, 0}},
        {{"-g2"}, 129, 129, "GFSS", {-90, 0, -60, -80, 190.5f, 0, -90, 65, 65, -90, 0, 0}},
        {{"-g3", "-n20"}, 144, 73, "GFSG", {90, 357.5f, 2.5f, 2.5f, 0, 0, 0, 1, 1, -90, 0, 0}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "defaults" : c.args.front());
        const global::OutputGrid g = global::output_grid(fendrak, global::parse_options(fendrak, c.args));
        EXPECT_EQ(g.nx, c.nx);
        EXPECT_EQ(g.ny, c.ny);
        EXPECT_EQ(g.model_type, c.model);
        EXPECT_EQ(g.grids, c.grids);
        // Every grid but the global one is expected to be conformal. The check relies on -g3 being
        // the first argument of its case.
        EXPECT_EQ(g.conformal(), c.args.empty() || c.args.front() != "-g3");
    }
}

TEST(FendrakOutputGrid, ConfigurationFileLineForLine) {
    // With 15 points the sync point is (15+1)/2 = 8, which the expected lines show as 8.00.
    const global::OutputGrid g = global::output_grid(fendrak, global::parse_options(fendrak, {"-n15"}));
    const std::vector<std::string> lines = packed::config_lines(global::config_contents(fendrak, g));
    // The file holds the eighteen header lines, then one line per level. Level 0 carries the
    // eighteen surface variables, so Numb Levels is 24: the surface plus 23 pressure levels.
    std::vector<std::string> want{
        "Model Type:         GFSL",       "Grid Numb:            12",       "Vert Coord:            2",
        "Pole Lat:                60.00", "Pole Lon:               -80.00", "Ref Lat:                 60.00",
        "Ref Lon:                -80.00", "Grid Size:              100.00", "Orientation:              0.00",
        "Cone Angle:              60.00", "Sync X Pt:                8.00", "Sync Y Pt:                8.00",
        "Sync Lat:                60.00", "Sync Lon:               -80.00", "Reserved:                 0.00",
        "Numb X pt:            15",       "Numb Y pt:            15",       "Numb Levels:          24",
        "Level  0:           .00000 18 PRSS MSLP TPPT UMOF VMOF SHTF DSWF RH2M U10M V10M T02M TCLD SHGT CAPE CINH "
        "LISD LIB4 PBLH"};
    // There are 21 pressure levels from 1000 down to 100 hPa, each written in six characters
    // (1000.0, 975.00). Each carries the six upper variables; only levels 22 and 23 carry fewer.
    const std::vector<std::pair<std::string, std::string>> levels{
        {"1000.0", "1"}, {"975.00", "2"}, {"950.00", "3"}, {"925.00", "4"}, {"900.00", "5"}, {"850.00", "6"},
        {"800.00", "7"}, {"750.00", "8"}, {"700.00", "9"}, {"650.00", "10"}, {"600.00", "11"}, {"550.00", "12"},
        {"500.00", "13"}, {"450.00", "14"}, {"400.00", "15"}, {"350.00", "16"}, {"300.00", "17"}, {"250.00", "18"},
        {"200.00", "19"}, {"150.00", "20"}, {"100.00", "21"}};
    for (const auto& [value, index] : levels) {
        // Single-digit indexes get an extra blank so the colon stays in one column. For example,
        // "Level  1:" is nine characters, and the next line pads it with eleven blanks to reach
        // column 20.
        const std::string label = "Level " + std::string(index.size() == 1 ? " " : "") + index + ":";
        want.push_back(label + std::string(20 - label.size(), ' ') + value + "  6 HGTS TEMP UWND VWND RELH WWND");
    }
    want.push_back("Level 22:           50.000  5 HGTS TEMP UWND VWND RELH");
    want.push_back("Level 23:           20.000  4 HGTS TEMP UWND VWND");
    EXPECT_EQ(lines, want);
}

// Every build's tables agree with one another: one upper count per
// pressure level, none beyond the upper table, the quiet skips upper
// variables.
TEST(GlobalBuilds, TablesAgree) {
    // Level 0 is the surface, and upper_counts has one entry for each level after it. Each count
    // must lie between 1 and the size of the upper table, so no level names more variables than
    // exist. Each quiet skip must be an id from the upper table.
    const auto check = [](std::string_view name, const global::VariableTables& t,
                          std::span<const std::string_view> quiet_skips) {
        SCOPED_TRACE(name);
        ASSERT_GE(t.levels.size(), 2u);
        EXPECT_EQ(t.levels[0], 0);
        ASSERT_EQ(t.upper_counts.size(), t.levels.size() - 1);
        for (int count : t.upper_counts) {
            EXPECT_GE(count, 1);
            EXPECT_LE(static_cast<std::size_t>(count), t.upper.size());
        }
        for (std::string_view id : quiet_skips) {
            EXPECT_TRUE(std::any_of(t.upper.begin(), t.upper.end(), [&](const auto& r) { return r.id == id; }));
        }
    };
    // The four global builds share the 24-level layout that the configuration file above writes.
    for (const global::GlobalBuild* b : {&fendrak, &global::fendrak1, &global::fendrak1_gdas, &global::gorlast}) {
        check(b->name, b->tables, b->quiet_skips);
        EXPECT_EQ(b->tables.levels.size(), 24u);
    }
    // The extract builds have no quiet skips, so they pass an empty list and only the table checks
    // apply.
    for (const global::ExtractBuild* b : {&global::harvine, &global::istroma}) check(b->name, b->tables, {});
    EXPECT_EQ(fendrak.tables.surface.size(), 18u);
    EXPECT_EQ(global::fendrak1_gdas.tables.surface.size(), 29u);
    EXPECT_EQ(global::gorlast.tables.surface.size(), 12u);
    EXPECT_EQ(global::harvine.tables.levels.size(), 12u);
    EXPECT_EQ(global::istroma.tables.levels.size(), 16u);
    EXPECT_EQ(global::istroma.tables.surface.size(), 9u);
    // The input grid sizes are 144 × 73 = 10512 points for fendrak and 360 × 181 = 65160 for
    // fendrak1.
    EXPECT_EQ(fendrak.input.points(), 144u * 73u);
    EXPECT_EQ(global::fendrak1.input.points(), 360u * 181u);
}

}  // namespace
