// colmera end to end on B-grid fixtures (grid type 205): its configuration
// file for each vertical resolution, the hybrid levels turned upside down,
// the selection and layout of a period, the output grid, the cells and the
// wind turning against PROJ, the precipitation over three runs and the
// one-hour accumulation, the vertical profile from a file, and its log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "native_helpers.h"
#include "platform/fixed_format.h"

namespace {

using namespace nattest;
using namespace nattest::bgrid;
using pkdtest::TempDir;

const std::string kArea = "-g46,-95.5,48.5,-92";
constexpr int kColumns = 25;  // of the B-grid

float cell_value(const std::vector<float>& field, int i, int j) {
    return field[static_cast<std::size_t>((j - 1) * kColumns + (i - 1))];
}

std::string usage_text() {
    return "Converts output from the nonhydrostactic mesoscale model to KESTRON\n"
           "format. Input grib data are on the native model staggered Arakawa\n"
           "B-grid remapped to a Lambert Conformal A-grid projection. The native\n"
           "hybrid vertical coordinate is used by KESTRON. A default profile is\n"
           "used unless the file nmmprofile.txt is found in the root directory.\n"
           " \n"
           "Usage: colmera [-options]\n"
           " -i[primary grib data: file name {required}]\n"
           " -s[supplemental grib data: file name {optional}]\n"
           " -g[grid: {missing} = default to egrid domain;\n"
           "    lower left lat,lon, upper right lat,lon;\n"
           "   0,0,0,0 = set to square dimensions then optimize;\n"
           " -p[precip options:  p=previous, {d}=difference]\n"
           " -a[accumulation time (h) for precip: 1 or (3)]\n"
           " -v[vertical resolution: 1=all, 2=<700 3=full {4}=full+]\n"
           " -x[extract: {1}=all, 2=2D variables]\n";
}

TEST(Colmera, WithoutArgumentsPrintsItsUsage) { expect_usage("colmera", usage_text()); }

// "CFG.NAMS" of the square search for each vertical resolution, line for
// line as written from the built-in profile and the layer masks: vertical
// coordinate 4, the level values with their decimals by size (-v2: 3.9961
// for output level 1, 211.50 for output level 28).
TEST(Colmera, ConfigurationFileForEachVerticalResolution) {
    const int levels[] = {60, 28, 28, 39};
    for (int v = 1; v <= 4; ++v) {
        SCOPED_TRACE("-v" + std::to_string(v));
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        const auto r = colmera({"-i" + kFh03, kSquare, "-v" + std::to_string(v)}, dir);
        ASSERT_EQ(r.exit_status, 0) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("CFG.NAMS")),
                  pkdtest::read_file(fixture("bgrid_cfg_v" + std::to_string(v) + ".expected")));
        const auto file = read_data(dir.file("DATA.NAMS"));
        ASSERT_EQ(file.periods.size(), 1u);
        const pkdtest::Header& h = file.periods[0].header;
        EXPECT_EQ(h.nz, levels[v - 1] + 1);
        EXPECT_EQ(h.vertical_coordinate, 4);
        EXPECT_EQ(h.model, "NAMS");
        EXPECT_EQ(log_lines(dir, "Number of output sigma levels:  " + std::to_string(levels[v - 1])).size(), 1u);
    }
    const auto v2 = pkdtest::read_lines(fixture("bgrid_cfg_v2.expected"));
    EXPECT_EQ(v2[19].substr(20, 6), "3.9961");
    EXPECT_EQ(v2[46].substr(20, 6), "211.50");
}

// GRIB hybrid level 1 is the lowest layer: written at level index 2 (the
// first level above the surface line) for every -v; hybrid level 20 is
// layer 41, which -v3 does not write.
TEST(Colmera, HybridLevelsCountFromTheGround) {
    struct Case {
        int vres;
        int level_of_20;  // level index of hybrid level 20, 0: not written
    };
    for (const Case c : {Case{1, 21}, Case{2, 21}, Case{3, 0}, Case{4, 21}}) {
        SCOPED_TRACE("-v" + std::to_string(c.vres));
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        ASSERT_EQ(colmera({"-i" + kFh03, kSquare, "-v" + std::to_string(c.vres)}, dir).exit_status, 0);
        const auto file = read_data(dir.file("DATA.NAMS"));
        const auto& period = file.periods[0];
        const pkdtest::Record* first = pkdtest::find(period, "TEMP", 1);
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(pkdtest::is_placeholder(*first));
        const int nx = file.nx, ny = file.ny;
        // The lowest layer's temperature is 270 + ..., the next one's 269 + ...
        const auto lowest = unpacked(period, "TEMP", 1, nx, ny);
        const auto next = unpacked(period, "TEMP", 2, nx, ny);
        for (std::size_t k = 0; k < lowest.size(); ++k) EXPECT_NEAR(lowest[k] - next[k], 1.0f, 0.02f) << k;
        EXPECT_EQ(log_lines(dir, "     1    1 TEMP     1    3    0").size(), 1u);
        if (c.level_of_20 > 0) {
            EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "TEMP", c.level_of_20 - 1)));
            EXPECT_EQ(log_lines(dir, "    20    1 TEMP    20    3    0").size(), 1u);
        } else {
            EXPECT_TRUE(log_lines(dir, "    20    1 TEMP    20").empty());
        }
    }
}

// The fields of the set-up file in their slots: an averaged flux is not
// taken, its instantaneous record is; pressure on hybrid levels in hPa.
TEST(Colmera, SelectionAndPeriodLayout) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    const auto r = colmera({"-i" + kFh03, kSquare}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    ASSERT_EQ(period.index_records.size(), 7u);
    ASSERT_EQ(period.data_records.size(), 19u + 39u * 7u);
    struct Written {
        std::string id;
        int level, record;
    };
    const Written written[] = {
        {"SHGT", 0, 8},   {"MSLP", 0, 9},   {"TPP3", 0, 10},  {"T02M", 0, 11},  {"U10M", 0, 14},
        {"V10M", 0, 15},  {"PRSS", 0, 16},  {"DSWF", 0, 21},  {"TCLD", 0, 23},  {"TEMP", 1, 27},
        {"UWND", 1, 28},  {"VWND", 1, 29},  {"WWND", 1, 30},  {"SPHU", 1, 31},  {"TKEN", 1, 32},
        {"PRES", 1, 33},  {"TEMP", 2, 34},  {"UWND", 2, 35},  {"VWND", 2, 36},  {"TEMP", 20, 160},
    };
    for (const Written& w : written) {
        const pkdtest::Record* rec = pkdtest::find(period, w.id, w.level);
        ASSERT_NE(rec, nullptr) << w.id;
        EXPECT_FALSE(pkdtest::is_placeholder(*rec)) << w.id << " " << w.level;
        EXPECT_EQ(rec->number, w.record) << w.id;
        EXPECT_EQ(rec->label.hour, 15);
        EXPECT_EQ(rec->label.forecast_hour, 3);
    }
    EXPECT_EQ(fields(period), static_cast<int>(std::size(written)));
    const int nx = file.nx, ny = file.ny;
    for (float v : unpacked(period, "DSWF", 0, nx, ny)) {
        EXPECT_GT(v, 500.0f);
        EXPECT_LT(v, 526.0f);
    }
    for (float v : unpacked(period, "PRES", 1, nx, ny)) {
        EXPECT_GT(v, 960.0f);
        EXPECT_LT(v, 968.0f);
    }
}

// The output grid, the cell each output point takes and the winds on the
// output grid, against PROJ: an area that reaches beyond the domain (its
// outside points counted in the log and on standard output) and the square
// search. The fixture's
// first point falls a hair short of its lattice point, so a truncated
// lattice index would put every field one cell off.
class ColmeraAgainstProj : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(ColmeraAgainstProj, GridCellsAndWinds) {
    const auto& [reference_name, area] = GetParam();
    const CellReference ref = read_cells(reference_name);
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    const auto r = colmera({"-i" + kFh03, area}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(log_lines(dir, "Input LL corner point I,J on RLL grid:  466 409").size(), 1u);

    const auto cfg = pkdtest::read_lines(dir.file("CFG.NAMS"));
    ASSERT_GE(cfg.size(), 18u);
    auto value = [&](std::size_t line) { return std::stod(cfg[line - 1].substr(20)); };
    EXPECT_EQ(value(4), ref.clat);
    EXPECT_EQ(value(5), ref.clon);
    EXPECT_EQ(value(8), ref.res);
    EXPECT_EQ(value(10), ref.clat);
    EXPECT_EQ(value(11), (ref.nxp + 1) / 2.0);
    EXPECT_EQ(value(12), (ref.nyp + 1) / 2.0);
    EXPECT_EQ(value(16), ref.nxp);
    EXPECT_EQ(value(17), ref.nyp);
    const std::string warning = "WARNING: some output points outside of the input grid!";
    const std::string count =
        std::to_string(ref.outside) + "  points outside of grid, out of  " + std::to_string(ref.nxp * ref.nyp);
    if (ref.outside > 0) {
        EXPECT_EQ(log_lines(dir, warning).size(), 1u);
        EXPECT_EQ(log_lines(dir, count).size(), 1u);
        // On standard output as well.
        EXPECT_TRUE(contains(r.out, warning + "\n" + count + "\n")) << r.out;
    } else {
        EXPECT_TRUE(log_lines(dir, "WARNING: some output points").empty());
        EXPECT_FALSE(contains(r.out, "outside")) << r.out;
    }

    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.nx, ref.nxp);
    ASSERT_EQ(file.ny, ref.nyp);
    const int nx = ref.nxp, ny = ref.nyp;
    const auto& period = file.periods[0];
    const auto cells = unpacked(period, "SHGT", 0, nx, ny);
    const auto mslp = unpacked(period, "MSLP", 0, nx, ny);
    const auto input = decoded_values(kFh03);
    const std::pair<std::string, int> winds[] = {{"U10M", 0}, {"V10M", 0}, {"UWND", 1},
                                                 {"VWND", 1}, {"UWND", 2}, {"VWND", 2}};
    std::vector<std::vector<float>> wind_fields;
    std::vector<double> precision;
    for (const auto& [id, level] : winds) {
        wind_fields.push_back(unpacked(period, id, level, nx, ny));
        precision.push_back(pkdtest::find(period, id, level)->label.precision);
    }
    ASSERT_EQ(ref.points.size(), cells.size());
    int checked = 0;
    for (std::size_t k = 0; k < ref.points.size(); ++k) {
        const CellPoint& p = ref.points[k];
        if (p.cell_i == 0) continue;
        SCOPED_TRACE("output point " + std::to_string(p.i) + ", " + std::to_string(p.j));
        // The surface height holds column + 32 * row of the input cell.
        const long named = std::lround(cells[k]);
        EXPECT_EQ(named % 32, p.cell_i);
        EXPECT_EQ(named / 32, p.cell_j);
        EXPECT_NEAR(mslp[k], cell_value(input[kMslp], p.cell_i, p.cell_j) * 0.01f, 0.01);
        for (std::size_t w = 0; w < std::size(winds); ++w) {
            EXPECT_NEAR(wind_fields[w][k], p.winds[w], 2 * precision[w] + 0.002) << winds[w].first;
        }
        ++checked;
    }
    EXPECT_GT(checked, static_cast<int>(ref.points.size()) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Colmera, ColmeraAgainstProj,
                         ::testing::Values(std::pair{std::string("bgrid_area.expected"), kArea},
                                           std::pair{std::string("bgrid_square.expected"), kSquare}),
                         [](const auto& info) {
                             return info.param.second == kSquare ? std::string("SquareSearch") : std::string("Area");
                         });

// Three runs over forecast hours 3, 6 and 9 of one bucket in one folder.
TEST(Colmera, PrecipitationOverThreeRuns) {
    const std::array<std::string, 3> files = {kFh03, "bgrid_fh06.grib1", "bgrid_fh09.grib1"};
    const std::vector<float> buckets[] = {decoded_values(files[0])[kTpp3], decoded_values(files[1])[1],
                                          decoded_values(files[2])[1]};
    expect_precipitation_over_three_runs("colmera", files, [&](int run, long named) {
        return cell_value(buckets[run], static_cast<int>(named % 32), static_cast<int>(named / 32));
    });
}

// -a1: the third surface variable is the one-hour TPP1, written as the
// input gives it; no state file is read or written. -a3 is the three-hour
// TPP3 of a run without -a.
TEST(Colmera, OneHourAccumulation) {
    for (const std::string a : {"-a1", "-A1"}) {
        SCOPED_TRACE(a);
        TempDir dir;
        copy_fixtures(dir, {"bgrid_1h.grib1"});
        const auto r = colmera({"-ibgrid_1h.grib1", kSquare, a}, dir);
        ASSERT_EQ(r.exit_status, 0) << r.out;
        const auto cfg = pkdtest::read_lines(dir.file("CFG.NAMS"));
        EXPECT_EQ(cfg[18].substr(20, 30), "1.0000 19 SHGT MSLP TPP1 T02M ");
        EXPECT_EQ(log_lines(dir, "Accumulation     :  1").size(), 1u);
        const auto file = read_data(dir.file("DATA.NAMS"));
        const auto tpp1 = unpacked(file.periods[0], "TPP1", 0, file.nx, file.ny);
        const auto cells = unpacked(file.periods[0], "SHGT", 0, file.nx, file.ny);
        const auto input = decoded_values("bgrid_1h.grib1")[1];
        for (std::size_t k = 0; k < tpp1.size(); ++k) {
            const long named = std::lround(cells[k]);
            EXPECT_NEAR(tpp1[k], cell_value(input, static_cast<int>(named % 32), static_cast<int>(named / 32)) * 0.001f,
                        1e-5);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("RAIN.SUM")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("RAIN.3HR")));
    }
    {
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        ASSERT_EQ(colmera({"-i" + kFh03, kSquare, "-a3"}, dir).exit_status, 0);
        EXPECT_EQ(pkdtest::read_lines(dir.file("CFG.NAMS"))[18].substr(20, 30), "1.0000 19 SHGT MSLP TPP3 T02M ");
        EXPECT_EQ(log_lines(dir, "Accumulation     :  3").size(), 1u);
        EXPECT_TRUE(written(read_data(dir.file("DATA.NAMS")).periods[0], "TPP3", 0));
    }
    // A one-hour record of P1 0 and P2 3 is taken as well.
    auto m = messages("bgrid_1h.grib1");
    m[0] = with_pds_octet(m[0], 19, 3);
    m[1] = with_pds_octet(with_pds_octet(m[1], 19, 0), 20, 3);
    TempDir dir;
    pkdtest::write_file(dir.file("p3.grib1"), join(m));
    ASSERT_EQ(colmera({"-ip3.grib1", kSquare, "-a1"}, dir).exit_status, 0);
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(read_data(dir.file("DATA.NAMS")).periods[0], "TPP1", 0)));
}

// A profile file: the layer values come from its interfaces and are echoed
// to "kestron_sigma.txt"; the symmetric profile gives the same values
// whichever end of the file is the ground.
TEST(Colmera, ProfileFromTheFile) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    pkdtest::write_file(dir.file("nmmprofile.txt"), pkdtest::read_file(fixture("nmmprofile_symmetric.txt")));
    const auto r = colmera({"-i" + kFh03, kSquare, "-v1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto echo = pkdtest::read_lines(dir.file("kestron_sigma.txt"));
    EXPECT_EQ(echo, pkdtest::read_lines(fixture("kestron_sigma_symmetric.expected")));
    EXPECT_EQ(log_lines(dir, "Using sigma levels from nmmprofile.txt").size(), 1u);
    // With -v1 output level n is layer 61 - n.
    const auto cfg = pkdtest::read_lines(dir.file("CFG.NAMS"));
    ASSERT_EQ(cfg.size(), 18u + 61u);
    for (int n = 1; n <= 60; ++n) {
        const double layer_value = std::stod(echo[static_cast<std::size_t>(60 - n)].substr(2, 10));
        EXPECT_NEAR(std::stod(cfg[static_cast<std::size_t>(18 + n)].substr(20, 6)), layer_value, 0.006) << n;
    }
    // Both ends of the profile have a mean offset below 1 hPa: 1 hPa all the same.
    EXPECT_EQ(echo.front().substr(0, 6), " 1   1");
    EXPECT_EQ(echo.back().substr(0, 6), "60   1");

    // Without the file: the built-in profile, and no echo.
    TempDir builtin;
    copy_fixtures(builtin, {kFh03});
    ASSERT_EQ(colmera({"-i" + kFh03, kSquare}, builtin).exit_status, 0);
    EXPECT_EQ(log_lines(builtin, "Using sigma levels from internal data statement").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(builtin.file("kestron_sigma.txt")));
}

// A profile file that does not read ends the run before any output.
TEST(Colmera, AProfileThatDoesNotReadStops) {
    const auto lines = pkdtest::read_lines(fixture("nmmprofile_symmetric.txt"));
    struct Case {
        std::string name, text, message;
    };
    std::string short_file, bad_value;
    for (std::size_t k = 0; k < 60; ++k) short_file += lines[k] + "\n";
    for (std::size_t k = 0; k < lines.size(); ++k) bad_value += (k == 30 ? std::string(" 31 0.5 x") : lines[k]) + "\n";
    const Case cases[] = {
        {"60 records", short_file, "Profile file ends before its 61 interfaces:  nmmprofile.txt\nInterfaces read:  60\n"},
        {"a value that is not a number", bad_value,
         "Profile file does not read:  nmmprofile.txt\nInterface record, line:  31 31\nValues:  31 0.5 x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        pkdtest::write_file(dir.file("nmmprofile.txt"), c.text);
        const auto r = colmera({"-i" + kFh03, kSquare}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("kestron_sigma.txt")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("CFG.NAMS")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
    }
}

// The log: the options, the level table, the heading and one line per
// field with its value at the centre point of the output grid (E12.3).
TEST(Colmera, LogLines) {
    const CellReference ref = read_cells("bgrid_square.expected");
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(colmera({"-i" + kFh03, kSquare, "-pp", "-x1"}, dir).exit_status, 0);
    const auto log = pkdtest::read_lines(dir.file("MESSAGE"));
    const std::vector<std::string> head = {"------------------------------------",
                                           "COMMAND LINE OPTIONS",
                                           "Subgrid selection:  0 0 0 0",
                                           "Precip processing:  1",
                                           "Vertical grid pts:  4",
                                           "Accumulation     :  3",
                                           "Extraction option:  1",
                                           "------------------------------------"};
    ASSERT_GE(log.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 8), head);
    // Every record read before the first field is written logs its time.
    EXPECT_EQ(log_lines(dir, "Current time: 6 3 16 15").size(), 2u);
    EXPECT_EQ(log_lines(dir, " NMMB-level  KSTN-level  KSTN-sigma      Pressure").size(), 1u);
    EXPECT_EQ(log_lines(dir, "1 0 7    skipped ").size(), 1u);
    const auto lowest = log_lines(dir, "60 1 3.9961 ");
    ASSERT_EQ(lowest.size(), 1u);
    EXPECT_NEAR(std::stod(lowest[0].substr(12)), 3 + 0.9961 * 1012, 0.01);
    EXPECT_EQ(log_lines(dir, "   Lev  Var  Var Sigma Fhr1 Fhr2  Value(center)").size(), 1u);

    // The surface height's line carries the value of its cell at the centre point.
    const CellPoint& centre = ref.points[static_cast<std::size_t>((ref.nyp / 2 - 1) * ref.nxp + ref.nxp / 2 - 1)];
    ASSERT_GT(centre.cell_i, 0);
    EXPECT_EQ(log_lines(dir, "     0    1 SHGT     0    3    0" +
                                 platform::fmt::E(centre.cell_i + 32.0 * centre.cell_j, 12, 3))
                  .size(),
              1u);
    // A wind pair: the U line carries the U component's row, both the
    // level and periods of the V record.
    EXPECT_EQ(log_lines(dir, "     0    7 U10M    10    3    0").size(), 1u);
    EXPECT_EQ(log_lines(dir, "     0    8 V10M    10    3    0").size(), 1u);
    EXPECT_EQ(log_lines(dir, "     2    2 UWND     2    3    0").size(), 1u);
    EXPECT_EQ(log_lines(dir, "     2    3 VWND     2    3    0").size(), 1u);
}

}  // namespace
