// lumbrec end to end: the window of points with values found from the bit
// map of the first wanted message, its anchor checked against PROJ, the
// fields cut to the window, the refusal of a window too small to pack, a
// file padded with zero bytes, and the usage text.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "grib_files.h"
#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::decoded_values;
using regtest::expect_record;
using regtest::fixture;

// Lines 4 to 15 of a configuration file: the 12 grid values.
std::vector<float> grid_values(const std::string& config_file) {
    const std::vector<std::string> lines = pkdtest::read_lines(config_file);
    std::vector<float> values;
    for (std::size_t l = 3; l < 15 && l < lines.size(); ++l) values.push_back(std::stof(lines[l].substr(20)));
    return values;
}

// Latitude and longitude of a window corner, computed with PROJ when the
// fixtures were made.
std::pair<double, double> proj_anchor(const std::string& fixture_name) {
    std::ifstream in(fixture("lumbrec_anchor.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        int i = 0, j = 0;
        double lat = 0.0, lon = 0.0;
        if (fields >> name >> i >> j >> lat >> lon && name == fixture_name) return {lat, lon};
    }
    ADD_FAILURE() << "no anchor for " << fixture_name;
    return {0.0, 0.0};
}

// The window of a field in message order (rows of nxg points), times the factor.
std::vector<float> window(const std::vector<float>& values, int nxg, int i1, int j1, int i2, int j2, float factor) {
    std::vector<float> out;
    for (int j = j1; j <= j2; ++j) {
        for (int i = i1; i <= i2; ++i) out.push_back(values[static_cast<std::size_t>((j - 1) * nxg + i - 1)] * factor);
    }
    return out;
}

TEST(Lumbrec, CutsTheWindowOfPointsWithValues) {
    TempDir dir;
    const RunResult r = regtest::run("lumbrec", {fixture("lumbrec_frame.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    // A 100 by 80 grid missing every point with i <= 3, i >= 98, j <= 3 or j >= 78.
    EXPECT_TRUE(contains(r.out, "Original grid:   i1,j1,i2,j2  1 1 100 80\nNew Grid subset: i1,j1,i2,j2 14 4 86 76\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Initialized output data set:  DATA.ETA"));

    const std::vector<std::string> config = pkdtest::read_lines(dir.file("CFG_ETA"));
    ASSERT_EQ(config.size(), 18u + 27u);
    EXPECT_EQ(config[0], "                    ETA4");
    EXPECT_EQ(config[1], "                      99");
    EXPECT_EQ(config[15], "                      73");
    EXPECT_EQ(config[16], "                      73");
    EXPECT_EQ(config[17], "                      27");
    EXPECT_EQ(config[18], "                       0.0 14 SHGT MSLP TPP1 CPP1 T02M RH2M U10M V10M PRSS LHTF SHTF USTR "
                          "RGHS DSWF");
    EXPECT_EQ(config[19], "                    1000.0  7 UWND VWND HGTS TEMP WWND RELH TKEN");
    EXPECT_EQ(config[44], "                      50.0  7 UWND VWND HGTS TEMP WWND RELH TKEN");

    // The Lambert grid of the input, anchored at the window's corner (14, 4).
    const std::vector<float> g = grid_values(dir.file("CFG_ETA"));
    ASSERT_EQ(g.size(), 12u);
    const std::vector<float> frame{90.0f, 0.0f, 25.0f, 265.0f, 4.0f, 0.0f, 25.0f, 1.0f, 1.0f};
    EXPECT_EQ(std::vector<float>(g.begin(), g.begin() + 9), frame);
    const auto [lat, lon] = proj_anchor("lumbrec_frame.grib1");
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.ETA"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    // The configuration file carries 4 decimals, the header 2.
    EXPECT_NEAR(g[9], lat, 1.5e-4);
    EXPECT_NEAR(g[10], lon, 1.5e-4);
    EXPECT_NEAR(period.header.grids[9], lat, 0.006);
    EXPECT_NEAR(period.header.grids[10], lon, 0.006);
    EXPECT_EQ(period.header.model, "ETA4");

    // Records of the window's size: 73 by 73 points and the label.
    EXPECT_EQ(file.nx, 73);
    EXPECT_EQ(file.ny, 73);
    const int records = static_cast<int>(period.index_records.size() + period.data_records.size());
    EXPECT_EQ(records, 1 + 14 + 26 * 7);
    EXPECT_EQ(std::filesystem::file_size(dir.file("DATA.ETA")), static_cast<std::uintmax_t>(records) * (73 * 73 + 50));

    const auto m = decoded_values("lumbrec_frame.grib1");
    ASSERT_EQ(m.size(), 2u);
    expect_record(period, "MSLP", 0, window(m[0], 100, 14, 4, 86, 76, 0.01f), 73, 73);
    expect_record(period, "TPP1", 0, window(m[1], 100, 14, 4, 86, 76, 0.001f), 73, 73);  // any time range
    EXPECT_EQ(regtest::written_records(period), 2);
}

struct WindowCase {
    std::string fixture;
    std::string lines;  // what the run prints about the window
    int nx, ny;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.fixture; }

class Windows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Windows, FromTheBitMapOfTheFirstMessage) {
    const WindowCase& c = GetParam();
    TempDir dir;
    const RunResult r = regtest::run("lumbrec", {fixture(c.fixture)}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.lines)) << r.out;
    const std::vector<std::string> config = pkdtest::read_lines(dir.file("CFG_ETA"));
    ASSERT_GE(config.size(), 18u);
    EXPECT_EQ(std::stoi(config[15]), c.nx);
    EXPECT_EQ(std::stoi(config[16]), c.ny);
    EXPECT_EQ(pkdtest::read_packed_file(dir.file("DATA.ETA")).nx, c.nx);
}

INSTANTIATE_TEST_SUITE_P(
    Lumbrec, Windows,
    ::testing::Values(
        // Rows j <= 5 missing: both passes meet row 5 at ring 35.
        WindowCase{"lumbrec_rows.grib1", "New Grid subset: i1,j1,i2,j2 16 6 84 74\n", 69, 69},
        // The centre point itself is never tested.
        WindowCase{"lumbrec_centre.grib1", "Original grid:   i1,j1,i2,j2  1 1 100 80\nNo grid reduction taken\n", 100,
                   80},
        // Columns i >= 90 missing: only the column pass meets them (ring 40,
        // columns 10 to 90); the window keeps every row and the columns
        // inside that ring, so column 90 stays out.
        WindowCase{"lumbrec_strip.grib1", "New Grid subset: i1,j1,i2,j2 11 1 89 80\n", 79, 80},
        // No bit map: the whole grid.
        WindowCase{"eta_main.grib1", "Original grid:   i1,j1,i2,j2  1 1 20 16\nNo grid reduction taken\n", 20, 16}));

TEST(Lumbrec, WholeGridWithoutBitMapKeepsTheFirstPointAsAnchor) {
    TempDir dir;
    const RunResult r = regtest::run("lumbrec", {fixture("eta_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::vector<float> g = grid_values(dir.file("CFG_ETA"));
    const std::vector<float> want{90.0f, 0.0f, 25.0f, 265.0f, 12.191f, 0.0f, 25.0f, 1.0f, 1.0f, 12.19f, 226.541f, 0.0f};
    EXPECT_EQ(g, want);
    const auto m = decoded_values("eta_main.grib1");
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.ETA"));
    ASSERT_EQ(file.periods.size(), 1u);
    expect_record(file.periods[0], "SHGT", 0, m[0], 20, 16);
    expect_record(file.periods[0], "TPP1", 0, regtest::scaled(m[4], 0.001f), 20, 16);
    expect_record(file.periods[0], "CPP1", 0, regtest::scaled(m[5], 0.001f), 20, 16);
    expect_record(file.periods[0], "TKEN", 17, m[6], 20, 16);  // 500 hPa
}

TEST(Lumbrec, SouthPolarGridIsDescribedAsSouthPolar) {
    TempDir dir;
    const RunResult r = regtest::run("lumbrec", {fixture("lumbrec_south.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "New Grid subset: i1,j1,i2,j2 6 3 24 21\n")) << r.out;
    const std::vector<float> g = grid_values(dir.file("CFG_ETA"));
    ASSERT_EQ(g.size(), 12u);
    const std::vector<float> frame{-90.0f, 0.0f, -60.0f, 170.0f, 20.0f, 0.0f, -90.0f, 1.0f, 1.0f};
    EXPECT_EQ(std::vector<float>(g.begin(), g.begin() + 9), frame);
    // The corner (6, 3) on the south polar projection.
    const auto [lat, lon] = proj_anchor("lumbrec_south.grib1");
    EXPECT_NEAR(g[9], lat, 1.5e-4);
    EXPECT_NEAR(g[10], lon, 1.5e-4);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.ETA"));
    ASSERT_EQ(file.periods.size(), 1u);
    const auto m = decoded_values("lumbrec_south.grib1");
    expect_record(file.periods[0], "T02M", 0, window(m[0], 30, 6, 3, 24, 21, 1.0f), 19, 19);
}

TEST(Lumbrec, StripWindowAnchorAgreesWithProj) {
    TempDir dir;
    ASSERT_EQ(regtest::run("lumbrec", {fixture("lumbrec_strip.grib1")}, dir).exit_status, 0);
    const auto [lat, lon] = proj_anchor("lumbrec_strip.grib1");
    const std::vector<float> g = grid_values(dir.file("CFG_ETA"));
    ASSERT_EQ(g.size(), 12u);
    EXPECT_NEAR(g[9], lat, 1.5e-4);
    EXPECT_NEAR(g[10], lon, 1.5e-4);
}

// The run prints the window's lines, then refuses the window and stops
// before any output.
void expect_window_refused(const std::string& fixture_name, const std::string& subset, int points) {
    TempDir dir;
    const RunResult r = regtest::run("lumbrec", {fixture(fixture_name)}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "New Grid subset: i1,j1,i2,j2 " + subset + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Grid subset too small to pack:  " + std::to_string(points) +
                                    " points; at least 108 are needed\n"))
        << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Lumbrec, WindowTooSmallToPackStopsBeforeAnyOutput) {
    // Only the point right of the centre missing: a window of one row of 98 points.
    expect_window_refused("lumbrec_right.grib1", "2 40 99 40", 98);
}

TEST(Lumbrec, EmptyWindowStopsBeforeAnyOutput) {
    // Two columns, the first missing on the centre row: the window's columns run from 2 to 1.
    expect_window_refused("lumbrec_narrow.grib1", "2 30 1 30", 0);
}

TEST(Lumbrec, OtherProjectionIsRefusedAfterTheWindowLines) {
    TempDir dir;
    const RunResult r = regtest::run("lumbrec", {fixture("nurtell_mercator.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Original grid:   i1,j1,i2,j2  1 1 20 16\nNo grid reduction taken\n"
                                "Undefined projection:  1\n"))
        << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Lumbrec, ZeroBytesAroundTheMessagesEndTheScan) {
    TempDir dir;
    const std::string message = pkdtest::read_file(fixture("lumbrec_south.grib1"));
    pkdtest::write_file(dir.file("padded.grib1"),
                        std::string(300, '\0') + message + std::string(4096, '\0') + message + std::string(5000, '\0'));
    const RunResult r = regtest::run("lumbrec", {dir.file("padded.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "New Grid subset: i1,j1,i2,j2 6 3 24 21\n")) << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.ETA"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const auto m = decoded_values("lumbrec_south.grib1");
    expect_record(file.periods[0], "T02M", 0, window(m[0], 30, 6, 3, 24, 21, 1.0f), 19, 19);
}

// The 10 m winds of some real files come with time-range indicator 10 (the
// forecast hour in octets 27-28), as instantaneous as indicator 0: lumbrec
// takes them as it takes the same winds coded with 0, byte for byte.
TEST(Lumbrec, WindsOfTimeRangeTenAreTakenAsInstantaneous) {
    const std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("nam_main.grib1")));
    // nam_main's first two fields (at 6 h) as the 10 m wind components.
    const auto winds = [&](int p1, int p2, int time_range) {
        return regtest::patched_message(messages[0], {33, 105, 10, p1, p2, time_range}) +
               regtest::patched_message(messages[1], {34, 105, 10, p1, p2, time_range});
    };
    struct Run {
        RunResult result;
        std::string data;
    };
    const auto convert = [](const std::string& bytes) {
        TempDir dir;
        pkdtest::write_file(dir.file("winds.grib1"), bytes);
        Run run{regtest::run("lumbrec", {"winds.grib1"}, dir), pkdtest::read_file(dir.file("DATA.ETA"))};
        return run;
    };
    const Run instant = convert(winds(6, 0, 0));
    ASSERT_EQ(instant.result.exit_status, 0) << instant.result.out;
    const Run ten = convert(winds(0, 6, 10));
    ASSERT_EQ(ten.result.exit_status, 0) << ten.result.out;
    EXPECT_EQ(ten.result.out, instant.result.out);
    EXPECT_EQ(ten.data, instant.data);

    TempDir dir;
    pkdtest::write_file(dir.file("winds.grib1"), winds(0, 6, 10));
    ASSERT_EQ(regtest::run("lumbrec", {"winds.grib1"}, dir).exit_status, 0);
    const pkdtest::PackedFile file = regtest::read_one_period(dir.file("DATA.ETA"));
    const std::vector<std::vector<float>> values = decoded_values("nam_main.grib1");
    expect_record(file.periods.at(0), "U10M", 0, values.at(0), 20, 16);
    expect_record(file.periods.at(0), "V10M", 0, values.at(1), 20, 16);

    // An average (indicator 3) is no instantaneous value: nothing is taken.
    TempDir averaged;
    pkdtest::write_file(averaged.file("winds.grib1"), winds(0, 6, 3));
    regtest::expect_nothing_wanted(regtest::run("lumbrec", {"winds.grib1"}, averaged), averaged.file("DATA.ETA"));
}

TEST(Lumbrec, UsageAndStatusWithoutArguments) {
    regtest::expect_usage("lumbrec",
                          "Converts 4 km eta model pressure grib file to pkd format\n \nUsage: lumbrec [file_1] "
                          "[file_2] [...]\nConvert pressure 4 km eta grib file to pkd format\n");
}

}  // namespace
