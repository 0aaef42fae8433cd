// nurtell end to end: sigma mode (the default) and pressure mode (-p in any
// argument), their level lines and tables, the vertical-velocity sigma
// levels, the precipitation interval message, the grid values of Lambert,
// north and south polar and Mercator grids, and the usage text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "regional_helpers.h"
#include "platform/fixed_format.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::decoded_values;
using regtest::expect_placeholder;
using regtest::expect_record;
using regtest::fixture;
using regtest::scaled;

// Every fixture here is 20 by 16 points, the size each expect_record call is given.
constexpr int kNx = 20, kNy = 16;

// The 52 sigma level lines in ten-thousandths, from nearest the ground upward; in the
// configuration 9985 appears as 0.9985.
const std::vector<int> kSigma{9985, 9945, 9885, 9815, 9735, 9645, 9550, 9440, 9315, 9175, 9020, 8850, 8665,
                              8460, 8235, 7995, 7735, 7455, 7155, 6840, 6515, 6175, 5825, 5475, 5120, 4760,
                              4405, 4055, 3715, 3390, 3080, 2785, 2505, 2245, 2000, 1775, 1570, 1385, 1220,
                              1065, 925,  800,  690,  590,  500,  425,  355,  295,  245,  195,  150,  115};
// The 26 isobaric level lines in hPa, highest pressure first.
const std::vector<int> kPressure{1000, 975, 950, 925, 900, 875, 850, 800, 750, 700, 650, 600, 550,
                                 500,  450, 400, 350, 300, 250, 200, 150, 100, 75,  50,  25,  10};

// Level index (0 = surface line) of an upper level value.
int level_of(const std::vector<int>& levels, int value) { return regtest::level_index(levels, value); }

// The third integer and the level-line count switch with the mode: 1 and 53 for sigma (52 sigma
// lines plus the surface), 2 and 27 for pressure (26 plus the surface), matching the period
// header's vertical_coordinate and nz.
std::vector<std::string> expected_config(bool pressure, const std::vector<std::string>& grids) {
    std::vector<std::string> lines{"                     PKD", "                      18",
                                   pressure ? "                       2" : "                       1"};
    for (const std::string& g : grids) lines.push_back(std::string(20, ' ') + g);
    lines.push_back("                      20");
    lines.push_back("                      16");
    lines.push_back(pressure ? "                      27" : "                      53");
    // Both modes share one surface line of six identifiers.
    lines.push_back("                       0.0  6 TPP3 T02M RH2M U10M V10M PRSS");
    // The sigma table carries DZDT where the pressure table carries WWND.
    const std::string ids = pressure ? "  6 UWND VWND HGTS TEMP WWND RELH" : "  6 UWND VWND HGTS TEMP DZDT RELH";
    for (int v : pressure ? kPressure : kSigma) {
        // Pressures get one decimal (1000 as 1000.0), sigmas four after dividing by 10000.
        const std::string value = pressure ? platform::fmt::F(v, 6, 1) : platform::fmt::F(v / 10000.0, 6, 4);
        lines.push_back(std::string(20, ' ') + value + ids);
    }
    return lines;
}

// Lambert with standard latitudes 30 and 60: the equivalent tangent latitude
// 45.689674 as pole latitude and cone; LoV 260, Dx 30 km, first point 20 N 240 E.
const std::vector<std::string> kLambertGrids{"   45.6897", "  260.0000", "   30.0000", "  260.0000",
                                             "   30.0000", "    0.0000", "   45.6897", "    1.0000",
                                             "    1.0000", "   20.0000", "  240.0000", "    0.0000"};

// Returns an empty Period when the file holds none, so the record checks fail instead of indexing
// past the end.
pkdtest::Period read_period(const std::string& path) {
    const pkdtest::PackedFile file = regtest::read_one_period(path);
    return file.periods.empty() ? pkdtest::Period{} : file.periods[0];
}

// Only the file is given, with no -p, so sigma mode must be chosen.
TEST(Nurtell, SigmaModeByDefault) {
    TempDir dir;
    const RunResult r = regtest::run("nurtell", {fixture("nurtell_lambert.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    // Precipitation over 0-6 h is reported and skipped.
    EXPECT_TRUE(contains(r.out, "Precip unexpected time interval: 0 6 4\n")) << r.out;
    // The twelve Lambert grid values.
    EXPECT_TRUE(contains(r.out, "45.68968 260 30 260 30 0 45.68968 1 1 20 240 0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Initialized output data set:  DATA.PKD"));
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_PKD")), expected_config(false, kLambertGrids));
    EXPECT_EQ(pkdtest::read_lines(dir.file("PKDTIME")), std::vector<std::string>{" 9 1 2 0 6"});

    const auto m = decoded_values("nurtell_lambert.grib1");
    // The Lambert fixture decodes to 15 messages; the m indices below name them.
    ASSERT_EQ(m.size(), 15u);
    const pkdtest::Period period = read_period(dir.file("DATA.PKD"));
    EXPECT_EQ(period.header.vertical_coordinate, 1);
    EXPECT_EQ(period.header.nz, 53);
    EXPECT_EQ(period.header.model, " PKD");
    expect_record(period, "TPP3", 0, scaled(m[1], 0.001f), kNx, kNy);  // 3-6 h
    expect_record(period, "T02M", 0, m[2], kNx, kNy);
    expect_record(period, "U10M", 0, m[13], kNx, kNy);
    expect_record(period, "TEMP", 1, m[3], kNx, kNy);                     // sigma 0.9985, level type 107
    // Level indices are the table position plus one, so sigma 500, the 45th entry, is level 45.
    expect_record(period, "TEMP", level_of(kSigma, 500), m[10], kNx, kNy);  // sigma 0.05
    expect_record(period, "HGTS", 1, m[12], kNx, kNy);
    expect_record(period, "DZDT", 1, m[5], kNx, kNy);  // at 0.9970, a vertical-velocity level of line 2
    expect_record(period, "DZDT", 2, m[6], kNx, kNy);  // at 0.9945
    // Isobaric messages are not wanted in sigma mode; omega is not in its table.
    expect_placeholder(period, "RELH", level_of(kSigma, 8460));
    // The eight records checked above (TPP3, T02M, U10M, two TEMP, HGTS and two DZDT) must be the
    // only ones written.
    EXPECT_EQ(regtest::written_records(period), 8);
}

// Each parameter is an argument list in which FILE stands for the Lambert fixture.
class PressureMode : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PressureMode, ByTheOptionInAnyArgument) {
    TempDir dir;
    std::vector<std::string> args;
    // FILE becomes the fixture path, keeping the option in its place.
    for (const std::string& a : GetParam()) args.push_back(a == "FILE" ? fixture("nurtell_lambert.grib1") : a);
    const RunResult r = regtest::run("nurtell", args, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    // The option must not be taken for an input file name.
    EXPECT_FALSE(contains(r.out, "File not found"));
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_PKD")), expected_config(true, kLambertGrids));

    const auto m = decoded_values("nurtell_lambert.grib1");
    const pkdtest::Period period = read_period(dir.file("DATA.PKD"));
    EXPECT_EQ(period.header.vertical_coordinate, 2);
    EXPECT_EQ(period.header.nz, 27);
    expect_record(period, "TPP3", 0, scaled(m[1], 0.001f), kNx, kNy);
    expect_record(period, "T02M", 0, m[2], kNx, kNy);
    expect_record(period, "U10M", 0, m[13], kNx, kNy);
    expect_record(period, "TEMP", 1, m[4], kNx, kNy);                          // 1000 hPa
    expect_record(period, "WWND", level_of(kPressure, 500), scaled(m[7], 0.01f), kNx, kNy);  // Pa/s to hPa/s
    // With the surface as level 0, 10 hPa, the 26th pressure, is level index 26.
    expect_record(period, "TEMP", 26, m[8], kNx, kNy);                         // 10 hPa: level line 27
    expect_record(period, "TEMP", 23, m[9], kNx, kNy);                         // 75 hPa: level line 24
    expect_record(period, "RELH", level_of(kPressure, 850), m[11], kNx, kNy);
    // A sigma message (level type 107) at 500 is not the 500 hPa temperature.
    expect_placeholder(period, "TEMP", level_of(kPressure, 500));
    // The eight records checked above (TPP3, T02M, U10M, three TEMP, WWND and RELH) must be all
    // that pressure mode writes.
    EXPECT_EQ(regtest::written_records(period), 8);
}

// The option works before or after the file, in either case, and with trailing characters, as -px
// shows.
INSTANTIATE_TEST_SUITE_P(Nurtell, PressureMode,
                         ::testing::Values(std::vector<std::string>{"-p", "FILE"}, std::vector<std::string>{"FILE", "-P"},
                                           std::vector<std::string>{"-px", "FILE"}));

// -p alone leaves no input file, so nothing is converted; the program says so, exits with status 1
// and prints no processing line.
TEST(Nurtell, OptionAloneProcessesNoFile) {
    TempDir dir;
    const RunResult r = regtest::run("nurtell", {"-p"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "No wanted GRIB message was converted from the input files:\n");
    EXPECT_FALSE(contains(r.out, "Started processing"));
}

// A fixture with its own projection and the twelve grid values nurtell must write for it.
struct GridCase {
    std::string fixture;
    std::vector<std::string> grids;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.fixture; }

class Grids : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grids, DescribeTheInputProjection) {
    TempDir dir;
    const RunResult r = regtest::run("nurtell", {"-p", fixture(GetParam().fixture)}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_PKD")), expected_config(true, GetParam().grids));
    const auto m = decoded_values(GetParam().fixture);
    const pkdtest::Period period = read_period(dir.file("DATA.PKD"));
    expect_record(period, "T02M", 0, m[0], kNx, kNy);
    expect_record(period, "PRSS", 0, scaled(m[1], 0.01f), kNx, kNy);
}

// The first and seventh grid values follow the projection: 90 and 90 for north polar, -90 and -90
// for south polar, 90 and 0 for Mercator.
INSTANTIATE_TEST_SUITE_P(
    Nurtell, Grids,
    ::testing::Values(
        GridCase{"nurtell_north.grib1",
                 {"   90.0000", "    0.0000", "   60.0000", "  255.0000", "   45.0000", "    0.0000", "   90.0000",
                  "    1.0000", "    1.0000", "   40.0000", "  230.0000", "    0.0000"}},
        // Projection-centre flag 128: the south pole.
        GridCase{"nurtell_south.grib1",
                 {"  -90.0000", "    0.0000", "  -60.0000", "  140.0000", "   45.0000", "    0.0000", "  -90.0000",
                  "    1.0000", "    1.0000", "  -50.0000", "  120.0000", "    0.0000"}},
        // Mercator: cone 0, the grid length holding at Latin 22.5.
        GridCase{"nurtell_mercator.grib1",
                 {"   90.0000", "    0.0000", "   22.5000", "    0.0000", "   50.0000", "    0.0000", "    0.0000",
                  "    1.0000", "    1.0000", "  -10.0000", "  200.0000", "    0.0000"}}));

// Without arguments nurtell must print exactly this text; expect_usage also checks the exit
// status.
TEST(Nurtell, UsageAndStatusWithoutArguments) {
    regtest::expect_usage("nurtell",
                          "Converts an AFWA model sigma or pressure grib file to pkd packed format.\n"
                          "Processes only one time period per execution. Multiple input files\n"
                          "may be specified on the command line, each containing different\n"
                          "variables required for the specific time period.  Input data are\n"
                          "assumed to be already on a conformal map projection on model levels.\n"
                          "Only packing to PKD format and units conversion is required.\n"
                          "The default is to extract the sigma level data records only, except\n"
                          "when the -p flag set to extract the pressure level records.\n"
                          " \n"
                          "Usage: nurtell [-p] [file_1] [file_2] [...]\n");
}

}  // namespace
