// The analysis of the input files, through in-process runs on the eccodes
// fixtures: centre tables, levels and their order, surface and upper
// variables, the final decisions and their stops, and the log.
#include <algorithm>

#include "dastrin_test.h"

namespace {

using dastrintest::DastrinTest;

// A grid configuration line: the label in columns 1-20, then the value.
std::string cfg(std::string label, const std::string& value) {
    // The label is padded with spaces, or cut, to exactly 20 characters, so the value always
    // starts in column 21: "Grid Numb:" (10 characters) gets 10 spaces before "  99".
    label.resize(20, ' ');
    return label + value;
}

// The level lines of "CFG_PKD" (after its 18 fixed lines).
std::vector<std::string> level_lines(const std::vector<std::string>& lines) {
    // A CFG_PKD shorter than its 18 fixed lines, or missing, gives no level lines, so the
    // comparison fails cleanly instead of reading past the end.
    if (lines.size() < 18) return {};
    return {lines.begin() + 18, lines.end()};
}

// Whether wanted occur in lines in this order (not necessarily adjacent).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // Each search starts just after the previous match, so a wanted line listed twice needs two
    // matching lines in the log; an empty wanted list is always in order.
    auto at = lines.begin();
    for (const std::string& w : wanted) {
        at = std::find(at, lines.end(), w);
        if (at == lines.end()) return false;
        // Stepping past the match keeps one log line from satisfying two wanted entries.
        ++at;
    }
    return true;
}

// Uses the DastrinTest helpers as they are: copy and write into the working folder, run
// in-process, then read the outputs back with lines and logged.
class DastrinAnalysis : public DastrinTest {};

TEST_F(DastrinAnalysis, EcmwfPressureLevelsGiveTheWholeInputGrid) {
    copy("ecmwf_pressure.grib1");
    const auto outcome = run({"-iecmwf_pressure.grib1"});
    // The run ends without a stop even though the status is 1.
    EXPECT_FALSE(outcome.stop);
    // The 18 h cloud and 300 hPa temperature are left out (below).
    EXPECT_EQ(outcome.status, 1);
    // 18 fixed lines, then one line per level. "Numb Levels" counts the surface level 0 with the
    // four pressure levels. The levels are met in the order 500, 850, 1000, 700 (see the log
    // below) but are written by falling pressure. The 36 by 19 size matches the log's 10-degree
    // spacing from 90 north: 36 times 19 gives the 684 bit map points.
    EXPECT_EQ(lines("CFG_PKD"),
              (std::vector<std::string>{
                  cfg("Model Type:", "ECMG"),
                  cfg("Grid Numb:", "  99"),
                  cfg("Vert Coord:", "   2"),
                  cfg("Pole Lat:", "    90.000"),
                  cfg("Pole Lon:", "   350.000"),
                  cfg("Ref Lat:", "    10.000"),
                  cfg("Ref Lon:", "    10.000"),
                  cfg("Grid Size:", "     0.000"),
                  cfg("Orientation:", "     0.000"),
                  cfg("Cone Angle:", "     0.000"),
                  cfg("Sync X Pt:", "     1.000"),
                  cfg("Sync Y Pt:", "     1.000"),
                  cfg("Sync Lat:", "   -90.000"),
                  cfg("Sync Lon:", "     0.000"),
                  cfg("Reserved:", "     0.000"),
                  cfg("Numb X pt:", "  36"),
                  cfg("Numb Y pt:", "  19"),
                  cfg("Numb Levels:", "   5"),
                  cfg("Level  0:", ".00000  6 PRSS TPPT U10M V10M T02M SHTF"),
                  cfg("Level  1:", "1000.0  6 HGTS TEMP UWND VWND WWND RELH"),
                  cfg("Level  2:", "850.00  6 HGTS TEMP UWND VWND WWND RELH"),
                  cfg("Level  3:", "700.00  6 HGTS TEMP UWND VWND WWND RELH"),
                  cfg("Level  4:", "500.00  6 HGTS TEMP UWND VWND WWND RELH"),
              }));
    // A normal end saves CFG_GRIB; the stop cases further on check that it is absent.
    EXPECT_TRUE(platform::file_exists("CFG_GRIB"));
    const auto log = lines("MESSAGE");
    // Other log lines may fall between these; only their relative order is checked. The level
    // numbers in "New level found" follow the order in which levels are met, not the sorted order
    // of CFG_PKD.
    EXPECT_TRUE(in_order(log, {
                                  "Command Line Arguments: ",
                                  "Opened file:  ecmwf_pressure.grib1",
                                  std::string(53, '-'),
                                  "SUBROUTINE analyze ...",
                                  "First time period found:  24 3 15 0",
                                  "GRIB code tables set for data center:  98 ECM ",
                                  "Vertical levels in kgds(19):  0",
                                  "Vertical levels from levels:  0",
                                  "Vertical level allocation:  100",
                                  "New level found:  1 500",
                                  "Upper level variable match:  HGTS",
                                  "Variable applied to level:  1   Max= 20",
                                  "Input data array from North to South",
                                  " Input data corner and spacing:     90.000     0.000   -10.000    10.000",
                                  "Input data array allocation (nlon,nlat):  36 19",
                                  " Bit map array allocation:      684",
                                  "Upper level variable match:  TEMP",
                                  "Variable applied to level:  1   Max= 20",
                                  "New level found:  2 850",
                                  "New level found:  3 1000",
                                  "New level found:  4 700",
                                  "Surface variable match:  SHGT",
                                  "New time period found:  24 3 15 6",
                                  "New time period found:  24 3 15 12",
                                  "New time period found:  24 3 15 18",
                                  " ",
                                  "Number of 2d & 3d variables:  6 6",
                                  std::string(57, '-'),
                                  "SUBROUTINE setgrid ...",
                                  "Configured global lat/lon output grid",
                                  "Output array allocation:  36 19",
                                  "Set grid from pakset:  36 19 5",
                                  std::string(59, '-'),
                                  "SUBROUTINE extract: buffer starting location:  0",
                              }));
    // The fourth time of the primary file ends its scan: its cloud field and
    // its 300 hPa level are not analysed. Their messages are named after the
    // periods and left out.
    EXPECT_FALSE(logged("Surface variable match:  TCLD"));
    // No level 5 is ever opened, so the 300 hPa messages never become a level.
    EXPECT_FALSE(logged("New level found:  5"));
    EXPECT_FALSE(logged("WARNING"));
    // The expected skip line for one variable. The byte offset comes from the fixture itself
    // through message_offset, looked up by parameter and level; the last argument, 18, is passed
    // as given.
    const auto named = [](const std::string& what, int parameter, int level) {
        return "Variable not on its level line in CFG_PKD, skipped:  " + what +
               " file ecmwf_pressure.grib1 byte offset " +
               std::to_string(dastrintest::message_offset("ecmwf_pressure.grib1", parameter, level, 18)) +
               " (1 message)";
    };
    // Both skipped messages are named only after the last finished period, cloud first, then the
    // 300 hPa temperature.
    EXPECT_TRUE(in_order(log, {"Finished time:  24 3 15 12", named("TCLD level 0", 164, 0),
                               named("TEMP level 300", 130, 300)}));
}

TEST_F(DastrinAnalysis, ASupplementalFileIsScannedToItsEnd) {
    copy("ecmwf_pressure.grib1");
    // A byte-for-byte copy of the primary file serves as one supplemental file (-s); the GFS file
    // is a second one, read after the primary on the command line.
    pkdtest::write_file(dir.file("more.grib1"), pkdtest::read_file(dir.file("ecmwf_pressure.grib1")));
    copy("gfs_pressure.grib1");
    run({"-smore.grib1", "-iecmwf_pressure.grib1", "-sgfs_pressure.grib1"});
    // The cloud field at 18 h comes from the supplemental file; the tables
    // stay those of the first message's centre.
    EXPECT_EQ(lines("CFG_PKD")[0], cfg("Model Type:", "ECMG"));
    // The 18 h cloud that the primary scan dropped is found in more.grib1, so TCLD joins level 0
    // as a seventh variable.
    EXPECT_EQ(lines("CFG_PKD")[18], cfg("Level  0:", ".00000  7 PRSS TPPT U10M V10M T02M SHTF TCLD"));
    // 18 fixed lines plus 5 level lines, the same as with the primary file alone, so the
    // supplemental files add no 300 hPa level.
    EXPECT_EQ(lines("CFG_PKD").size(), 23u);  // levels from the first file only
}

// Extra options added after -i, paired with the level 0 line they should produce.
struct SurfaceCase {
    std::vector<std::string> options;
    std::string surface_line;
};

// Names each case by its expected surface line in gtest's output.
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.surface_line; }

class DastrinSurfaceChoices : public DastrinAnalysis, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(DastrinSurfaceChoices, SurfaceLine) {
    copy("ecmwf_pressure.grib1");
    std::vector<std::string> arguments{"-iecmwf_pressure.grib1"};
    // The options go after the primary file argument.
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    run(arguments);
    // at(18) throws, and so fails the test, if CFG_PKD has no level 0 line.
    EXPECT_EQ(lines("CFG_PKD").at(18), cfg("Level  0:", GetParam().surface_line));
}

// -r picks the precipitation name: none gives TPPT, 1, 3 and 6 give TPP1, TPP3 and TPP6, 24 gives
// TPPD, and 48 gives TPPA.
INSTANTIATE_TEST_SUITE_P(
    Options, DastrinSurfaceChoices,
    ::testing::Values(SurfaceCase{{}, ".00000  6 PRSS TPPT U10M V10M T02M SHTF"},
                      // Terrain height kept, surface pressure dropped.
                      SurfaceCase{{"-p0"}, ".00000  6 SHGT TPPT U10M V10M T02M SHTF"},
                      SurfaceCase{{"-r24"}, ".00000  6 PRSS TPPD U10M V10M T02M SHTF"},
                      SurfaceCase{{"-r1"}, ".00000  6 PRSS TPP1 U10M V10M T02M SHTF"},
                      SurfaceCase{{"-r3"}, ".00000  6 PRSS TPP3 U10M V10M T02M SHTF"},
                      SurfaceCase{{"-r6"}, ".00000  6 PRSS TPP6 U10M V10M T02M SHTF"},
                      SurfaceCase{{"-r48"}, ".00000  6 PRSS TPPA U10M V10M T02M SHTF"}),
    [](const auto& info) {
        // The test name comes from the first option, so no two cases may begin with the same
        // option or gtest would reject the duplicate names.
        return info.param.options.empty() ? std::string("Defaults") : dastrintest::test_name(info.param.options[0]);
    });

// Levels met as 500, 850, 1000, 700 hPa. Each variable is on the levels
// where the file has it, whichever comes first on a level: height on 500
// and 1000, relative humidity on 500, temperature on 850, the u wind on
// 1000 and the v wind on 700 hPa.
TEST_F(DastrinAnalysis, LevelsSortedByPressureWithTheirVariablesAndCutByK) {
    copy("sorted_levels.grib1");
    run({"-isorted_levels.grib1"});
    // The levels are sorted by falling pressure, and each level keeps only the variables the file
    // has there.
    EXPECT_EQ(level_lines(lines("CFG_PKD")), (std::vector<std::string>{
                                                 cfg("Level  0:", ".00000  1 PRSS"),
                                                 cfg("Level  1:", "1000.0  2 HGTS UWND"),
                                                 cfg("Level  2:", "850.00  1 TEMP"),
                                                 cfg("Level  3:", "700.00  1 VWND"),
                                                 cfg("Level  4:", "500.00  2 HGTS RELH"),
                                             }));
    // Four pressure levels plus the surface level.
    EXPECT_EQ(lines("CFG_PKD")[17], cfg("Numb Levels:", "   5"));
    // No level carries WWND, so the warning is logged while the run still goes on.
    EXPECT_TRUE(logged("WARNING: vertical motion field missing (WWND)"));

    // The same folder is reused, and each run rewrites CFG_PKD. -k2 keeps two upper levels, the
    // highest pressures 1000 and 850, plus the surface, for 3 in all.
    run({"-isorted_levels.grib1", "-k2"});
    EXPECT_EQ(lines("CFG_PKD")[17], cfg("Numb Levels:", "   3"));
    EXPECT_EQ(level_lines(lines("CFG_PKD")), (std::vector<std::string>{
                                                 cfg("Level  0:", ".00000  1 PRSS"),
                                                 cfg("Level  1:", "1000.0  2 HGTS UWND"),
                                                 cfg("Level  2:", "850.00  1 TEMP"),
                                             }));
    // -k0 leaves only the surface level.
    run({"-isorted_levels.grib1", "-k0"});
    EXPECT_EQ(level_lines(lines("CFG_PKD")), std::vector<std::string>{cfg("Level  0:", ".00000  1 PRSS")});
}

TEST_F(DastrinAnalysis, EcmwfHybridLevelsFromTheVerticalParameters) {
    copy("ecmwf_hybrid.grib1");
    run({"-iecmwf_hybrid.grib1"});
    const auto config = lines("CFG_PKD");
    // 4 here, against 2 for the pressure-level fixtures above.
    EXPECT_EQ(config[2], cfg("Vert Coord:", "   4"));
    // Six hybrid levels plus the surface, whose level value is 1.0000 rather than ".00000".
    EXPECT_EQ(config[17], cfg("Numb Levels:", "   7"));
    // Output level 1 lies between the two lowest half levels; no height on
    // hybrid levels; specific humidity is the only moisture variable.
    EXPECT_EQ(level_lines(config), (std::vector<std::string>{
                                       cfg("Level  0:", "1.0000  1 PRSS"),
                                       cfg("Level  1:", "15.925  5 TEMP UWND VWND WWND SPHU"),
                                       cfg("Level  2:", "50.675  5 TEMP UWND VWND WWND SPHU"),
                                       cfg("Level  3:", "75.350  5 TEMP UWND VWND WWND SPHU"),
                                       cfg("Level  4:", "65.125  5 TEMP UWND VWND WWND SPHU"),
                                       cfg("Level  5:", "35.025  5 TEMP UWND VWND WWND SPHU"),
                                       cfg("Level  6:", "10.000  5 TEMP UWND VWND WWND SPHU"),
                                   }));
    // The 14 vertical parameters give 7 half levels and so 6 output levels. The table runs from
    // GRIB level 7 down to 2 as PKD levels 1 to 6. Sigma falls from 0.925 to 0, which is why the
    // CFG_PKD values above are not in order of size.
    EXPECT_TRUE(in_order(lines("MESSAGE"), {
                                               "Vertical levels in kgds(19):  14",
                                               "Vertical levels from levels:  7",
                                               "Vertical level allocation:  14",
                                               "ECMWF input sigma levels:  7",
                                               " Grib  PKD    Offset     Sigma",
                                               "    7    1        15    0.9250",
                                               "    6    2        50    0.6750",
                                               "    5    3        75    0.3500",
                                               "    4    4        65    0.1250",
                                               "    3    5        35    0.0250",
                                               "    2    6        10    0.0000",
                                               "Surface variable match:  SHGT",
                                               "Surface variable match:  PRSS",
                                           }));
}

// Each fixture's centre sets the model type and tables: 74 gives UKMG here, and 7 gives GFSG
// below.
TEST_F(DastrinAnalysis, UkmoAndOtherCentresUseTheirTables) {
    copy("ukmo_pressure.grib1");
    run({"-iukmo_pressure.grib1"});
    auto config = lines("CFG_PKD");
    EXPECT_EQ(config[0], cfg("Model Type:", "UKMG"));
    EXPECT_EQ(level_lines(config), (std::vector<std::string>{
                                       cfg("Level  0:", ".00000  8 SHGT TPP6 U10M V10M T02M UMOF VMOF PBLH"),
                                       cfg("Level  1:", "850.00  6 HGTS TEMP UWND VWND WWND RELH"),
                                       cfg("Level  2:", "500.00  6 HGTS TEMP UWND VWND WWND RELH"),
                                   }));
    // The centre abbreviation is written in four columns, so "UKMO" has no trailing space while
    // "ECM " and "GFS " do.
    EXPECT_TRUE(logged("GRIB code tables set for data center:  74 UKMO"));
    // This line is never logged for this pressure-level file.
    EXPECT_FALSE(logged("UKMet sigma not supported"));

    copy("gfs_pressure.grib1");
    // On the input grid: a polar grid would reach beyond this small area.
    EXPECT_EQ(run({"-igfs_pressure.grib1", "-g3"}).status, 0);
    config = lines("CFG_PKD");
    EXPECT_EQ(config[0], cfg("Model Type:", "GFSG"));
    EXPECT_EQ(level_lines(config), (std::vector<std::string>{
                                       cfg("Level  0:", ".00000  1 PRSS"),
                                       cfg("Level  1:", "1000.0  5 HGTS TEMP UWND VWND SPHU"),
                                       cfg("Level  2:", "700.00  5 HGTS TEMP UWND VWND SPHU"),
                                   }));
    EXPECT_TRUE(logged("GRIB code tables set for data center:  7 GFS "));
}

// The input fixture, then the kind, code and lines the stop must carry.
struct StopCase {
    std::string fixture;
    platform::Stop::Kind kind;
    int code;
    std::vector<std::string> lines;
};

// Names each case in gtest's output by its fixture.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.fixture; }

// Parameterised on top of the DastrinAnalysis helpers.
class DastrinAnalysisStops : public DastrinAnalysis, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DastrinAnalysisStops, StopBeforeAnythingIsSaved) {
    const StopCase& c = GetParam();
    copy(c.fixture);
    const auto outcome = run({"-i" + c.fixture});
    // Every case must end in a stop; ASSERT keeps the next lines from using an empty outcome.
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), c.kind);
    EXPECT_EQ(outcome.stop->code(), c.code);
    EXPECT_EQ(outcome.stop->lines(), c.lines);
    // Each line of the stop is also written to the MESSAGE log.
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    // The stop comes before anything is saved, so neither configuration file exists.
    EXPECT_FALSE(platform::file_exists("CFG_GRIB"));
    EXPECT_FALSE(platform::file_exists("CFG_PKD"));
}

using Kind = platform::Stop::Kind;
// Stops raised while a message is being analysed add an "At GRIB message" line with that message's
// byte offset. The checks after the analysis (height, surface) have none. Coded stops are
// numbered; the plain ones use code 1.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DastrinAnalysisStops,
    ::testing::Values(
        // A stop met in the analysis of a message names the message.
        StopCase{"unsupported_centre.grib1",
                 Kind::numbered,
                 110,
                 {"Unsupported meteorological center:  34",
                  "At GRIB message: file unsupported_centre.grib1 byte offset 0"}},
        StopCase{"no_height.grib1", Kind::numbered, 1131, {"ERROR: height field required with pressure levels"}},
        StopCase{"no_surface.grib1", Kind::numbered, 113, {"ERROR: neither terrain height nor surface pressure found"}},
        StopCase{"many_levels.grib1", Kind::plain, 1,
                 {"Pressure levels: more than  65 ; next level:  350", "Exceedes dimensions:  65",
                  "At GRIB message: file many_levels.grib1 byte offset 6240"}},
        StopCase{"hybrid_one.grib1", Kind::plain, 1,
                 {"Hybrid levels need at least 2 half levels; vertical parameters give:  1",
                  "At GRIB message: file hybrid_one.grib1 byte offset 0"}},
        StopCase{"hybrid_deep.grib1",
                 Kind::plain,
                 1,
                 {"Hybrid levels:  66", "Exceedes dimensions:  65",
                  "At GRIB message: file hybrid_deep.grib1 byte offset 0"}}),
    [](const auto& info) { return dastrintest::test_name(info.param.fixture.substr(0, info.param.fixture.find('.'))); });

// Content with no GRIB message in it. The stop has code 1 and a single line, naming no file.
TEST_F(DastrinAnalysis, AFileWithoutAnyMessageIsRefused) {
    pkdtest::write_file(dir.file("empty.grib1"), "no GRIB here at all");
    const auto outcome = run({"-iempty.grib1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(), std::vector<std::string>{"No GRIB message found in the input files"});
}

// Read from the shared fixture folder rather than the multicentre fixtures.
TEST_F(DastrinAnalysis, AMessageOnAnotherKindOfGridIsRefused) {
    pkdtest::write_file(dir.file("lambert.grib1"), pkdtest::read_file(std::string(PKD_FIXTURES_DIR) + "/grib/lambert.grib1"));
    const auto outcome = run({"-ilambert.grib1"});
    ASSERT_TRUE(outcome.stop);
    // The fixture's centre is 7; its grid is Lambert conformal.
    EXPECT_EQ(outcome.stop->lines(),
              (std::vector<std::string>{"Input grid is not a latitude-longitude grid; grid type:  3",
                                        "At GRIB message: file lambert.grib1 byte offset 0"}));
}

}  // namespace
