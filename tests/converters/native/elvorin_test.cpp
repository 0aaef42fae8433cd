// elvorin end to end on 8-km E-grid fixtures (grid type 203): its files
// named by the first record's forecast hour, its configuration file with
// the hybrid sigma levels, the input point and average each output point
// takes against PROJ, the records it takes and leaves, files in reverse
// order, and output points on the input's last row. Its in-process pieces:
// the four-point averages, the vertical coordinate and the file names.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "elvorin.h"
#include "native_helpers.h"

namespace {

using namespace nattest;
using namespace nattest::egrid8;
using pkdtest::TempDir;

constexpr int kNxe = 21, kNye = 41;

std::vector<std::string> elvorin_log(const TempDir& dir, const std::string& prefix) {
    return log_lines(dir, prefix, "elvorin.msg");
}

TEST(Elvorin, WithoutArgumentsPrintsItsUsage) {
    expect_usage("elvorin",
                 "Converts output from the nonhydrostactic mesoscale model\n"
                 "Replaced by brivant\n"
                 "Usage: elvorin [file_1] [file_2] [...]\n");
}

// "CFG_NMM06" line for line: a Lambert grid tangent at the centre
// latitude, the real anchor of an even size in "Sync X Pt:", the
// transition pressure in "Reserved:", the 40 sigma levels of the lower
// domain; its name and the data file's carry the forecast hour of the
// first record, which is not one elvorin converts.
TEST(Elvorin, ConfigurationFileAndNames) {
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    const auto r = elvorin({kFh06}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("CFG_NMM06")), pkdtest::read_file(fixture("egrid8_cfg.expected")));
    const auto cfg = pkdtest::read_lines(dir.file("CFG_NMM06"));
    EXPECT_EQ(cfg[9], "Cone Angle:              38.50");
    EXPECT_EQ(cfg[10], "Sync X Pt:               17.50");
    EXPECT_EQ(cfg[14], "Reserved:               401.03");
    EXPECT_EQ(cfg[19].substr(20, 6), ".99593");
    EXPECT_EQ(cfg[58].substr(20, 6), ".09734");
    const auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(file.periods[0].header.model, "NMM ");
    EXPECT_EQ(file.periods[0].header.nz, 41);
    EXPECT_EQ(file.periods[0].header.vertical_coordinate, 1);
    EXPECT_EQ(file.periods[0].data_records[0].label.grid, "99");
    // No time file, no other output.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CFG_NMM06", "DATA.NMM06", kFh06, "elvorin.msg"}));
}

// Each output point takes the nearer of its nearest input mass and wind
// points (PROJ's positions, the program's distance rule), in the numbering
// of the E-grid transforms, with the output columns reversed. A field at
// its own kind of point keeps the point's value; a mass field at a wind
// point takes the average of (i, j), (i+1, j), (i+1, j+/-1), a wind field at
// a mass point that of (i, j), (i-1, j), (i, j+/-1). Fields naming the
// column or the row show both; winds are written as they are, unturned.
TEST(Elvorin, InputPointsAndAveragesAgainstProj) {
    const ChoiceReference ref = read_choices("egrid8.expected");
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    ASSERT_EQ(elvorin({kFh06}, dir).exit_status, 0);
    const auto cfg = pkdtest::read_lines(dir.file("CFG_NMM06"));
    EXPECT_EQ(std::stod(cfg[5].substr(20)), std::stod(ref.clat));
    // The grid description's longitudes are read in 0 to 360.
    EXPECT_EQ(std::stod(cfg[4].substr(20)), std::fmod(std::stod(ref.clon) + 360.0, 360.0));
    EXPECT_EQ(std::stod(cfg[7].substr(20)), std::stod(ref.res));
    EXPECT_EQ(elvorin_log(dir, "J grid range:  " + std::to_string(ref.inset)).size(), 1u);

    const auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.nx, ref.nxp);
    ASSERT_EQ(file.ny, ref.nyp);
    const int nx = ref.nxp, ny = ref.nyp;
    const auto& period = file.periods[0];
    const auto t02m = unpacked(period, "T02M", 0, nx, ny);
    const auto prss = unpacked(period, "PRSS", 0, nx, ny);
    const auto temp = unpacked(period, "TEMP", 1, nx, ny);
    const auto tpp6 = unpacked(period, "TPP6", 0, nx, ny);
    const auto wwnd = unpacked(period, "WWND", 40, nx, ny);
    const auto u10m = unpacked(period, "U10M", 0, nx, ny);
    const auto v10m = unpacked(period, "V10M", 0, nx, ny);
    const auto uwnd = unpacked(period, "UWND", 1, nx, ny);
    const auto vwnd = unpacked(period, "VWND", 1, nx, ny);
    ASSERT_EQ(ref.points.size(), t02m.size());
    int winds = 0, checked = 0;
    for (const Choice& c : ref.points) {
        if (c.igp == 0) continue;
        SCOPED_TRACE("output point " + std::to_string(c.i) + ", " + std::to_string(c.j));
        const std::size_t k = static_cast<std::size_t>((c.j - 1) * nx + (nx - c.i));
        const bool inside_mass_average = c.igp <= kNxe - 1 && c.jgp >= 2 && c.jgp <= kNye - 1;
        const bool inside_wind_average = c.igp >= 2 && inside_mass_average;
        const double mass_column = c.igp + (c.wind && inside_mass_average ? 0.75 : 0.0);
        const double wind_column = c.igp - (!c.wind && inside_wind_average ? 0.25 : 0.0);
        EXPECT_NEAR(t02m[k], 280 + mass_column, 0.01);
        EXPECT_NEAR(prss[k], 1000 + mass_column, 0.01);
        EXPECT_NEAR(wwnd[k], mass_column, 0.01);
        EXPECT_NEAR(temp[k], 200 + c.jgp, 0.01);
        EXPECT_NEAR(tpp6[k], c.jgp, 0.01);
        EXPECT_NEAR(u10m[k], wind_column, 0.01);
        EXPECT_NEAR(uwnd[k], wind_column, 0.01);
        EXPECT_NEAR(v10m[k], c.jgp, 0.01);
        EXPECT_NEAR(vwnd[k], c.jgp, 0.01);
        winds += c.wind;
        ++checked;
    }
    EXPECT_GT(checked, static_cast<int>(ref.points.size()) * 9 / 10);
    EXPECT_GT(winds, checked / 4);
    EXPECT_LT(winds, checked * 3 / 4);
}

// The records taken: the surface table by parameter, level type and level
// value; the upper table on the model's levels 1 to 40 from its own centre
// only. Each field is logged with its table row.
TEST(Elvorin, RecordsTakenAndLeft) {
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    ASSERT_EQ(elvorin({kFh06}, dir).exit_status, 0);
    const auto file = read_data(dir.file("DATA.NMM06"));
    const auto& period = file.periods[0];
    const std::pair<std::string, int> written[] = {{"PRSS", 0}, {"TPP6", 0}, {"U10M", 0}, {"V10M", 0},
                                                   {"T02M", 0}, {"TEMP", 1}, {"UWND", 1}, {"VWND", 1},
                                                   {"WWND", 40}, {"SPHU", 1}, {"TEMP", 2}};
    for (const auto& [id, level] : written) {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_FALSE(pkdtest::is_placeholder(*r)) << id << " " << level;
        EXPECT_EQ(r->label.hour, 18);
        EXPECT_EQ(r->label.forecast_hour, 6);
    }
    EXPECT_EQ(fields(period), static_cast<int>(std::size(written)));
    // Temperature at level value 3 of level type 100, a wind of another centre: not taken.
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "TEMP", 3)));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "UWND", 5)));
    const std::vector<std::string> lines = {
        "   Lev  Var  Var Sigma  Forecast",   "     0    1 PRSS     0    6    0", "     0    2 TPP6     0    0    6",
        "     0    5 T02M     2    6    0",   "     1    2 UWND     1    6    0", "    40    4 WWND    40    6    0",
        "     2    1 TEMP     2    6    0"};
    for (const std::string& line : lines) EXPECT_EQ(elvorin_log(dir, line).size(), 1u) << line;
    EXPECT_TRUE(elvorin_log(dir, "Current time:").empty());
}

// The arguments are converted from the last to the first, each a period.
TEST(Elvorin, FilesFromTheLastArgument) {
    const auto m = messages(kFh06);
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    pkdtest::write_file(dir.file("b.grib1"), join({m[kUnwanted], m[kPrss]}));
    const auto r = elvorin({kFh06, "b.grib1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_LT(r.out.find("Started processing:  b.grib1"), r.out.find("Started processing:  " + kFh06));
    const auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_EQ(fields(file.periods[0]), 1);
    EXPECT_EQ(fields(file.periods[1]), 11);
    EXPECT_EQ(file.periods[0].data_records[0].label.hour, file.periods[1].data_records[0].label.hour);
}

// A first forecast hour of 100 or more names the files with all its digits.
TEST(Elvorin, ForecastHoursFrom100) {
    const auto m = messages(kFh06);
    TempDir dir;
    pkdtest::write_file(dir.file("late.grib1"),
                        join({with_pds_octet(m[kUnwanted], 19, 100), with_pds_octet(m[kPrss], 19, 100)}));
    const auto r = elvorin({"late.grib1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.file("CFG_NMM100")));
    const auto file = read_data(dir.file("DATA.NMM100"));
    EXPECT_EQ(file.periods[0].header.forecast_hour, 100);
}

// The 4-km resolution: its own spacings, half the grid size.
TEST(Elvorin, FourKilometreGrid) {
    std::vector<std::string> m;
    for (const std::string& message : messages(kFh06)) {
        m.push_back(with_gds_number(with_gds_number(message, 24, 26), 26, 27));
    }
    TempDir dir;
    pkdtest::write_file(dir.file("fine.grib1"), join(m));
    const auto r = elvorin({"fine.grib1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto cfg = pkdtest::read_lines(dir.file("CFG_NMM06"));
    EXPECT_EQ(cfg[7], "Grid Size:                2.93");
    EXPECT_EQ(elvorin_log(dir, "Input  grid resolution:  4.").size(), 1u);
}

// The same domain centred on the 180th meridian: the same input points at
// every output point, so the same fields.
TEST(Elvorin, DomainAcrossTheDateline) {
    TempDir here, there;
    copy_fixtures(here, {kFh06});
    // Centre longitude 179.5 E: octets 0x02 0xBD 0x2C of the grid description's 21-23.
    const auto moved = each(messages(kFh06), [](std::string m) {
        return with_gds_octet(with_gds_octet(with_gds_octet(std::move(m), 21, 0x02), 22, 0xBD), 23, 0x2C);
    });
    write_grib(there, kFh06, moved);
    ASSERT_EQ(elvorin({kFh06}, here).exit_status, 0);
    ASSERT_EQ(elvorin({kFh06}, there).exit_status, 0);
    EXPECT_EQ(pkdtest::read_lines(there.file("CFG_NMM06"))[4], "Pole Lon:               179.50");
    const auto a = read_data(here.file("DATA.NMM06"));
    const auto b = read_data(there.file("DATA.NMM06"));
    ASSERT_EQ(a.periods[0].data_records.size(), b.periods[0].data_records.size());
    for (std::size_t k = 0; k < a.periods[0].data_records.size(); ++k) {
        EXPECT_EQ(a.periods[0].data_records[k].data, b.periods[0].data_records[k].data) << k;
    }
}

// Output points that take the input's last row use values that were
// computed: where the averages lack a neighbour, the point's own value.
TEST(Elvorin, OutputPointsOnTheLastRow) {
    TempDir dir;
    copy_fixtures(dir, {"egrid8_edge.grib1"});
    const auto r = elvorin({"egrid8_edge.grib1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    ASSERT_EQ(elvorin_log(dir, "J grid range:  2 7 41 40").size(), 1u);
    const auto file = read_data(dir.file("DATA.NMM06"));
    const auto temp = unpacked(file.periods[0], "TEMP", 1, file.nx, file.ny);
    const auto v10m = unpacked(file.periods[0], "V10M", 0, file.nx, file.ny);
    int last_row = 0;
    for (std::size_t k = 0; k < temp.size(); ++k) {
        // Both fields name the row; every average of them is a row too.
        EXPECT_NEAR(temp[k], std::round(temp[k]), 0.01) << k;
        EXPECT_GE(temp[k], 206.99f);
        EXPECT_LE(temp[k], 241.01f);
        EXPECT_NEAR(v10m[k], temp[k] - 200, 0.02) << k;
        last_row += std::fabs(temp[k] - 241.0f) < 0.01f ? 1 : 0;
    }
    EXPECT_GT(last_row, 0);
}

TEST(ElvorinPieces, FourPointAveragesKeepTheirEdges) {
    // A 4 x 3 field: value 10 * row + column.
    const int nx = 4, ny = 3;
    std::vector<float> field;
    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) field.push_back(static_cast<float>(10 * j + i));
    }
    std::vector<float> out(field.size(), -1.0f);
    native::elvorin::mass_to_wind_points(field, out, nx, ny);
    // Only row 2, columns 1 to 3 have all four neighbours: (i, j), (i+1, j), (i+1, j+1), (i+1, j-1).
    const std::vector<float> to_wind = {11, 12, 13, 14, 21.75f, 22.75f, 23.75f, 24, 31, 32, 33, 34};
    EXPECT_EQ(out, to_wind);
    native::elvorin::wind_to_mass_points(field, out, nx, ny);
    // Row 2, columns 2 and 3: (i, j), (i-1, j), (i, j+1), (i, j-1).
    const std::vector<float> to_mass = {11, 12, 13, 14, 21, 21.75f, 22.75f, 24, 31, 32, 33, 34};
    EXPECT_EQ(out, to_mass);
}

TEST(ElvorinPieces, VerticalCoordinateAndFileNames) {
    const auto v = native::elvorin::vertical_coordinate();
    EXPECT_NEAR(v.transition_pressure, 40103.43f, 0.01f);
    EXPECT_NEAR(v.sigma[0], 0.99593f, 5e-6f);
    EXPECT_NEAR(v.sigma[39], 0.09734f, 5e-6f);
    for (std::size_t k = 1; k < v.sigma.size(); ++k) EXPECT_LT(v.sigma[k], v.sigma[k - 1]) << k;
    EXPECT_EQ(native::elvorin::config_file_name(6), "CFG_NMM06");
    EXPECT_EQ(native::elvorin::data_file_name(0), "DATA.NMM00");
    EXPECT_EQ(native::elvorin::config_file_name(99), "CFG_NMM99");
    EXPECT_EQ(native::elvorin::config_file_name(100), "CFG_NMM100");
    EXPECT_EQ(native::elvorin::data_file_name(240), "DATA.NMM240");
}

}  // namespace
