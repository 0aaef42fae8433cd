// obrenta and quorlin end to end: the real programs on polar stereographic
// (north and south) and Mercator GRIB files written by eccodes
// (tests/fixtures/regional/make_fixtures_mm5_rsm.py), every record of the
// data file checked against the tables and the values eccodes decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "grib_files.h"
#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::fixture;
using regtest::run;

const std::vector<int> kPressures{1000, 950, 925, 900, 850, 800, 750, 700, 650, 600,
                                  550,  500, 450, 400, 350, 300, 250, 200, 150, 100};
const std::vector<std::string> kObrentaSurface{"PRSS", "MSLP", "TCLD", "U10M", "V10M",
                                               "T02M", "TPP6", "UMOF", "VMOF", "SHTF"};
const std::vector<std::string> kObrentaUpper{"HGTS", "UWND", "VWND", "TEMP", "WWND", "RELH"};
const std::vector<std::string> kSigmas{"0.9950", "0.9821", "0.9644", "0.9425", "0.9159", "0.8838", "0.8458",
                                       "0.8014", "0.7508", "0.6943", "0.6329", "0.5681", "0.5017", "0.4357"};
const std::vector<std::string> kQuorlinSurface{"PRSS", "TPP6", "UMOF", "VMOF", "SHTF", "LHTF"};
const std::vector<std::string> kQuorlinUpper{"UWND", "VWND", "WWND", "TEMP", "SPHU"};

int pressure_level(int pressure) { return regtest::level_index(kPressures, pressure); }

int sigma_level(const std::string& sigma) { return regtest::level_index(kSigmas, sigma); }

regtest::Layout layout(const std::string& program, int nx, int ny, int index_records) {
    regtest::Layout out;
    out.nx = nx;
    out.ny = ny;
    out.index_records = index_records;
    const bool pressure = program == "obrenta";
    out.ids.push_back(pressure ? kObrentaSurface : kQuorlinSurface);
    const std::size_t upper_lines = pressure ? kPressures.size() : kSigmas.size();
    for (std::size_t l = 0; l < upper_lines; ++l) out.ids.push_back(pressure ? kObrentaUpper : kQuorlinUpper);
    out.surface_named = false;  // every placeholder is "NULL"
    out.date = {10, 7, 1, 6, 6};  // valid 2010-07-01 06 UTC, forecast hour 6
    out.grid = "99";
    return out;
}

std::string with_ids(std::string line, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) line += " " + id;
    return line;
}

std::vector<std::string> expected_config(const std::string& program, const std::vector<std::string>& grids) {
    const bool pressure = program == "obrenta";
    std::vector<std::string> lines{"                     RSM", "                      99",
                                   pressure ? "                       2" : "                       1"};
    for (const std::string& g : grids) lines.push_back(std::string(20, ' ') + g);
    lines.push_back("                      20");
    lines.push_back("                      16");
    lines.push_back(pressure ? "                      21" : "                      15");
    if (pressure) {
        lines.push_back(with_ids("                       0.0 10", kObrentaSurface));
        for (int p : kPressures) {
            const std::string value = std::to_string(p) + ".0";
            lines.push_back(with_ids(std::string(26 - value.size(), ' ') + value + "  6", kObrentaUpper));
        }
    } else {
        lines.push_back(with_ids("                    1.0000  6", kQuorlinSurface));
        for (const std::string& s : kSigmas) lines.push_back(with_ids("                    " + s + "  5", kQuorlinUpper));
    }
    return lines;
}

// The fields obrenta writes from the messages of rsm_pressure.grib1.
std::vector<regtest::Written> obrenta_pressure_fields(const std::vector<std::vector<float>>& v) {
    return {
        {"PRSS", 0, v.at(0), 0.01f},
        {"MSLP", 0, v.at(1), 0.01f},
        {"U10M", 0, v.at(2), 1.0f},
        {"T02M", 0, v.at(3), 1.0f},
        {"TPP6", 0, v.at(4), 0.001f},  // accumulated: no time test
        {"TEMP", pressure_level(850), v.at(5), 1.0f},
        {"HGTS", pressure_level(500), v.at(6), 1.0f},
        {"WWND", pressure_level(700), v.at(7), 0.01f},
        {"RELH", pressure_level(100), v.at(8), 1.0f},
        {"UMOF", 0, v.at(9), 1.0f},
        {"TCLD", 0, v.at(11), 1.0f},  // averaged: no time test
    };
}

TEST(Obrenta, ConvertsAPolarPressureFile) {
    TempDir dir;
    const RunResult r = run("obrenta", {fixture("rsm_pressure.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(regtest::lines_starting_with(r.out, "Initialized output data set:"),
              std::vector<std::string>{"Initialized output data set:  DATA.RSM"});
    // Record count, table row, level line, level type, identifier, level.
    EXPECT_EQ(regtest::lines_starting_with(r.out, "Record:"),
              (std::vector<std::string>{"Record:  1 1 1 1 PRSS 0", "Record:  2 2 1 102 MSLP 0",
                                        "Record:  3 4 1 105 U10M 0", "Record:  4 6 1 105 T02M 0",
                                        "Record:  5 7 1 1 TPP6 0", "Record:  6 4 6 100 TEMP 850",
                                        "Record:  7 1 13 100 HGTS 500", "Record:  8 5 9 100 WWND 700",
                                        "Record:  9 6 21 100 RELH 100", "Record:  10 8 1 1 UMOF 0",
                                        "Record:  11 3 1 200 TCLD 0"}));
    // Longitudes coded below 0 read in 0 to 360.
    const std::vector<std::string> grids{"     90.00", "      0.00", "     60.00", "    255.00",
                                         "     50.00", "      0.00", "     90.00", "      1.00",
                                         "      1.00", "     10.00", "    210.00", "      0.00"};
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_RSM")), expected_config("obrenta", grids));
    EXPECT_EQ(pkdtest::read_lines(dir.file("RSMTIME")), std::vector<std::string>{"10 7 1 6 6"});

    // 320 points hold less than the 1316-character header: five index records.
    const auto v = regtest::decoded_values("rsm_pressure.grib1");
    ASSERT_EQ(v.size(), 12u);
    regtest::check_period(dir.file("DATA.RSM"), layout("obrenta", 20, 16, 5), obrenta_pressure_fields(v));
}

TEST(Quorlin, ConvertsAMercatorSigmaFile) {
    TempDir dir;
    const RunResult r = run("quorlin", {fixture("rsm_sigma.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(regtest::lines_starting_with(r.out, "Initialized output data set:"),
              std::vector<std::string>{"Initialized output data set:  DATA.RSM"});
    EXPECT_TRUE(regtest::lines_starting_with(r.out, "Record:").empty());
    const std::vector<std::string> grids{"     90.00", "      0.00", "     22.50", "      0.00",
                                         "     50.00", "      0.00", "      0.00", "      1.00",
                                         "      1.00", "    -10.00", "   -160.00", "      0.00"};
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_RSM")), expected_config("quorlin", grids));
    EXPECT_EQ(pkdtest::read_lines(dir.file("RSMTIME")), std::vector<std::string>{"10 7 1 6 6"});

    // 320 points hold less than the 836-character header: three index records.
    const auto v = regtest::decoded_values("rsm_sigma.grib1");
    ASSERT_EQ(v.size(), 9u);
    const std::vector<regtest::Written> written{
        {"PRSS", 0, v[0], 0.01f},
        {"TPP6", 0, v[1], 0.001f},
        {"LHTF", 0, v[2], 1.0f},  // level value 5: not tested on the surface line
        {"TEMP", sigma_level("0.9821"), v[3], 1.0f},
        {"SPHU", sigma_level("0.9950"), v[5], 1.0f},
        {"WWND", sigma_level("0.4357"), v[6], 0.01f},
        {"UWND", sigma_level("0.6943"), v[7], 1.0f},
        {"SHTF", 0, v[8], 1.0f},
    };
    regtest::check_period(dir.file("DATA.RSM"), layout("quorlin", 20, 16, 3), written);
}

struct ProjectionCase {
    std::string program;
    std::string file;
    std::vector<std::string> grids;  // the twelve values, F10.2
};

void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.program << " on " << c.file; }

class RsmProjection : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(RsmProjection, GridValuesAndSurfacePressure) {
    const ProjectionCase& c = GetParam();
    TempDir dir;
    const RunResult r = run(c.program, {fixture(c.file)}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::vector<std::string> cfg = pkdtest::read_lines(dir.file("CFG_RSM"));
    EXPECT_EQ(cfg, expected_config(c.program, c.grids));

    // PRSS, the first message, in the first data slot.
    const bool pressure = c.program == "obrenta";
    const int index_records = pressure ? 5 : 3;
    const auto records = regtest::read_records(dir.file("DATA.RSM"), 20 * 16);
    ASSERT_GT(records.size(), static_cast<std::size_t>(index_records));
    const regtest::RawRecord& prss = records[static_cast<std::size_t>(index_records)];
    EXPECT_EQ(prss.label.id, "PRSS");
    regtest::expect_field(prss, {"PRSS", 0, regtest::decoded_values(c.file).at(0), 0.01f}, 20, 16);
}

// Pole Lat, Pole Lon, Ref Lat, Ref Lon, Grid Size, Orientation, Cone Angle,
// Sync X, Sync Y, Sync Lat, Sync Lon, Reserved. The polar fixtures code their
// longitudes below 0 (orientation -105, first point -150): they are read in
// 0 to 360 (255, 210), and quorlin writes the anchor longitude 360 degrees
// west of that, whatever the grid.
INSTANTIATE_TEST_SUITE_P(
    Grids, RsmProjection,
    ::testing::Values(
        ProjectionCase{"obrenta", "rsm_pressure.grib1",
                       {"     90.00", "      0.00", "     60.00", "    255.00", "     50.00", "      0.00",
                        "     90.00", "      1.00", "      1.00", "     10.00", "    210.00", "      0.00"}},
        ProjectionCase{"quorlin", "rsm_pressure.grib1",
                       {"     90.00", "      0.00", "     60.00", "    255.00", "     50.00", "      0.00",
                        "     90.00", "      1.00", "      1.00", "     10.00", "   -150.00", "      0.00"}},
        // A south-polar grid is described with the southern pole and cone.
        ProjectionCase{"obrenta", "rsm_south.grib1",
                       {"    -90.00", "      0.00", "    -60.00", "    255.00", "     50.00", "      0.00",
                        "    -90.00", "      1.00", "      1.00", "    -10.00", "    210.00", "      0.00"}},
        ProjectionCase{"quorlin", "rsm_south.grib1",
                       {"    -90.00", "      0.00", "    -60.00", "    255.00", "     50.00", "      0.00",
                        "    -90.00", "      1.00", "      1.00", "    -10.00", "   -150.00", "      0.00"}},
        ProjectionCase{"obrenta", "rsm_sigma.grib1",
                       {"     90.00", "      0.00", "     22.50", "      0.00", "     50.00", "      0.00",
                        "      0.00", "      1.00", "      1.00", "    -10.00", "    200.00", "      0.00"}},
        ProjectionCase{"quorlin", "rsm_sigma.grib1",
                       {"     90.00", "      0.00", "     22.50", "      0.00", "     50.00", "      0.00",
                        "      0.00", "      1.00", "      1.00", "    -10.00", "   -160.00", "      0.00"}}),
    [](const auto& info) {
        const std::string& file = info.param.file;
        return info.param.program + "_" + file.substr(4, file.find('.') - 4);
    });

class RsmProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(RsmProgram, LambertGridIsRefused) {
    TempDir dir;
    const RunResult r = run(GetParam(), {fixture("rsm_lambert.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Undefined projection:  3\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_RSM")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.RSM")));
}

TEST_P(RsmProgram, NewFileOfOneIndexRecordHoldsTheWholePeriod) {
    const std::string program = GetParam();
    TempDir dir;
    // 37 by 36 points: more than either header's characters.
    ASSERT_EQ(run(program, {fixture("rsm_big.grib1")}, dir).exit_status, 0);
    const std::uintmax_t records = program == "obrenta" ? 131u : 77u;  // 1 + 10 + 20*6, 1 + 6 + 14*5
    EXPECT_EQ(std::filesystem::file_size(dir.file("DATA.RSM")), records * (37u * 36u + 50u));
    const regtest::Written prss{"PRSS", 0, std::vector<float>(37 * 36, 99500.0f), 0.01f};
    regtest::check_period(dir.file("DATA.RSM"), layout(program, 37, 36, 1), {prss});

    // Run again on the existing file: nothing pre-written, nothing reported.
    const RunResult again = run(program, {fixture("rsm_big.grib1")}, dir);
    ASSERT_EQ(again.exit_status, 0) << again.out;
    EXPECT_FALSE(contains(again.out, "Initialized output data set:"));
    regtest::check_period(dir.file("DATA.RSM"), layout(program, 37, 36, 1), {prss});
}

TEST_P(RsmProgram, NoArgumentsPrintsTheUsageAndEndsNormally) {
    regtest::expect_usage(GetParam(), GetParam() == "obrenta" ? "Usage: obrenta [file_1] [file_2] [...]\n"
                                                                "Convert pressure rsm grib file to pkd format\n"
                                                              : "Usage: quorlin [file_1] [file_2] [...]\n"
                                                                "Converts an rsm model sigma grib file to pkd format\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, RsmProgram, ::testing::Values("obrenta", "quorlin"));

TEST(Obrenta, AFieldOfAnotherDateIsLeftOutAndThePeriodClosed) {
    TempDir dir;
    // The first message of the pressure file (PRSS) valid a day later.
    std::string next_day = regtest::first_message(pkdtest::read_file(fixture("rsm_pressure.grib1")));
    ASSERT_EQ(next_day[22], 1);  // day of the initial time
    next_day[22] = 2;
    pkdtest::write_file(dir.file("next_day.grib1"), next_day);

    // The pressure file is read first; the field of the other date is
    // refused and named, the period closed with the fields of the first
    // file, and the run ends with the packed library's stop.
    const RunResult r = run("obrenta", {dir.file("next_day.grib1"), fixture("rsm_pressure.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 900 % 256);
    EXPECT_EQ(r.err, "900\n");
    EXPECT_TRUE(contains(r.out, "  Do not match initial   :")) << r.out;
    EXPECT_TRUE(contains(r.out, "Record skipped: file " + dir.file("next_day.grib1") + " byte offset 0 PRSS at level 1"))
        << r.out;
    const auto v = regtest::decoded_values("rsm_pressure.grib1");
    regtest::check_period(dir.file("DATA.RSM"), layout("obrenta", 20, 16, 5), obrenta_pressure_fields(v));
}

TEST(Obrenta, MessageOnAnotherGridIsSkippedAndNamed) {
    TempDir dir;
    // The north-polar file sets the output up; the south-polar message after it is skipped.
    const RunResult r = run("obrenta", {fixture("rsm_south.grib1"), fixture("rsm_pressure.grib1")}, dir);
    // A wanted field not converted: status 1 once the rest is written.
    ASSERT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Record skipped, its grid differs from the output grid: file " + fixture("rsm_south.grib1") +
                                    " byte offset 0 PRSS at level 1: first latitude -10000 (output grid 10000), "
                                    "projection centre flag 128 (output grid 0)\n"))
        << r.out;
    const auto records = regtest::read_records(dir.file("DATA.RSM"), 20 * 16);
    ASSERT_GT(records.size(), 5u);
    regtest::expect_field(records[5], {"PRSS", 0, regtest::decoded_values("rsm_pressure.grib1").at(0), 0.01f}, 20, 16);
}

// A 24-hour total (a Stage IV file, say) is written as TPP6 as the message
// holds it, since obrenta takes precipitation of any interval; one warning
// line names the identifier, the message's period, the file and the byte
// offset, and the status stays 0. Six hours, the identifier's interval,
// passes without a word.
TEST(Obrenta, PrecipitationOfAnotherIntervalIsWrittenWithAWarning) {
    const std::string six = pkdtest::grib_messages(pkdtest::read_file(fixture("rsm_pressure.grib1"))).at(4);
    const std::string day = regtest::patched_message(six, {61, 1, 0, 0, 24, 4});
    const auto precipitation = [](const TempDir& dir) {
        for (const regtest::RawRecord& r : regtest::read_records(dir.file("DATA.RSM"), 20 * 16)) {
            if (r.label.id == "TPP6") return r;
        }
        ADD_FAILURE() << "no TPP6 record";
        return regtest::RawRecord{};
    };

    TempDir six_dir;
    pkdtest::write_file(six_dir.file("six.grib1"), six);
    const RunResult r6 = run("obrenta", {"six.grib1"}, six_dir);
    ASSERT_EQ(r6.exit_status, 0) << r6.out;
    EXPECT_FALSE(contains(r6.out, "WARNING")) << r6.out;

    TempDir day_dir;
    pkdtest::write_file(day_dir.file("day.grib1"), day);
    const RunResult r24 = run("obrenta", {"day.grib1"}, day_dir);
    EXPECT_EQ(r24.exit_status, 0) << r24.out;
    EXPECT_EQ(regtest::lines_starting_with(r24.out, "*WARNING*"),
              std::vector<std::string>{
                  "*WARNING* TPP6 written from an accumulation of 24 hours, not 6: file day.grib1 byte offset 0"});
    // The field's bytes are the six-hour run's: only the label dates it otherwise.
    const regtest::RawRecord written = precipitation(day_dir);
    EXPECT_EQ(written.data, precipitation(six_dir).data);
    EXPECT_EQ(written.label.forecast_hour, 24);
}

// An accumulation over zero hours (P1 = P2) is named with the same warning,
// except at forecast hour 0, where the model's bucket is empty by design.
TEST(Obrenta, AnAccumulationOverZeroHoursIsNamedExceptAtHourZero) {
    const std::string six = pkdtest::grib_messages(pkdtest::read_file(fixture("rsm_pressure.grib1"))).at(4);
    struct Case {
        int p1, p2;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {6, 6, {"*WARNING* TPP6 written from an accumulation of 0 hours, not 6: file zero.grib1 byte offset 0"}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p1) + "-" + std::to_string(c.p2));
        TempDir dir;
        pkdtest::write_file(dir.file("zero.grib1"), regtest::patched_message(six, {61, 1, 0, c.p1, c.p2, 4}));
        const RunResult r = run("obrenta", {"zero.grib1"}, dir);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        EXPECT_EQ(regtest::lines_starting_with(r.out, "*WARNING*"), c.warnings) << r.out;
        bool written = false;
        for (const regtest::RawRecord& record : regtest::read_records(dir.file("DATA.RSM"), 20 * 16)) {
            written = written || (record.label.id == "TPP6" && record.label.forecast_hour == c.p2);
        }
        EXPECT_TRUE(written);
    }
}

TEST(Quorlin, MessageLongerThanTheBufferStops) {
    TempDir dir;
    // The first message claims 90001 octets, one more than the buffer.
    const RunResult r = run("quorlin", {regtest::with_message_length(dir, "rsm_sigma.grib1", 90001)}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Grib record:  90001\nExceedes buffer:  90000\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.RSM")));
}

}  // namespace
