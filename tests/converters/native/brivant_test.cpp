// brivant end to end on E-grid fixtures: its configuration file for each
// vertical resolution, the layout of a period, the output grid, the points
// and the wind turning against PROJ, the orientation of the output, the
// precipitation over three runs, and one period per input file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "native_helpers.h"
#include "nearest_valid.h"

namespace {

using namespace nattest;
using namespace nattest::egrid;
using pkdtest::TempDir;

const std::string kFh03 = "egrid_fh03.grib1";

std::string usage_text() {
    return "Converts output from the nonhydrostactic mesoscale model to kestron\n"
           "format. Input grib data are on the native model staggered Arakawa\n"
           "e-grid and the hybrid vertical coordinate.\n"
           " \n"
           "Usage: brivant [-options]\n"
           " -i[primary grib data: file name {required}]\n"
           " -s[supplemental grib data: file name {optional}]\n"
           " -g[grid: {none}=aqm; 0,0,0,0=full; \n"
           "    lower left lat,lon, upper right lat,lon]\n"
           " -p[precip options:  p=previous, {d}=difference]\n"
           " -v[vertical resolution: {1}=cmaq, 2=<700 3=full 4=full+]\n"
           " -x[extract: {1}=all, 2=2D variables]\n";
}

TEST(Brivant, WithoutArgumentsPrintsItsUsage) { expect_usage("brivant", usage_text()); }

// "CFG.NAMS" of the whole domain for each vertical resolution, line for
// line as written from the tables of layer interfaces and level choices.
TEST(Brivant, ConfigurationFileForEachVerticalResolution) {
    for (int v = 1; v <= 4; ++v) {
        SCOPED_TRACE("-v" + std::to_string(v));
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        const auto r = brivant({"-i" + kFh03, "-g0,0,0,0", "-v" + std::to_string(v)}, dir);
        ASSERT_EQ(r.exit_status, 0) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("CFG.NAMS")),
                  pkdtest::read_file(fixture("cfg_whole_domain_v" + std::to_string(v) + ".expected")));
        const auto file = read_data(dir.file("DATA.NAMS"));
        ASSERT_EQ(file.periods.size(), 1u);
        const std::size_t levels[] = {22, 29, 34, 39};
        EXPECT_EQ(file.periods[0].header.nz, static_cast<int>(levels[v - 1]) + 1);
        EXPECT_EQ(file.periods[0].header.vertical_coordinate, 1);
        EXPECT_EQ(file.periods[0].header.model, "NAMS");
    }
}

// Every record of the period in its slot: index records, then the surface
// line and the model levels in the order of "CFG.NAMS"; the fields of the
// fixture where the tables put them, placeholders everywhere else.
TEST(Brivant, PeriodLayoutLabelsAndRecordNumbers) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    const auto r = brivant({"-i" + kFh03, "-g0,0,0,0"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    EXPECT_EQ(period.first_record, 1);
    ASSERT_EQ(period.index_records.size(), 2u);  // 1460 header characters on 784 points
    EXPECT_EQ(period.header.lenh, 1460);
    ASSERT_EQ(period.data_records.size(), 14u + 22u * 6u);

    struct Written {
        std::string id;
        int level;
        int record;
    };
    const Written written[] = {
        {"SHGT", 0, 3},  {"MSLP", 0, 4},  {"TPP3", 0, 5},  {"T02M", 0, 6},  {"U10M", 0, 8},
        {"V10M", 0, 9},  {"PRSS", 0, 10}, {"USTR", 0, 13}, {"TEMP", 1, 17}, {"UWND", 1, 18},
        {"VWND", 1, 19}, {"WWND", 1, 20}, {"SPHU", 1, 21}, {"TKEN", 1, 22}, {"TEMP", 2, 23},
        {"TEMP", 3, 29},
    };
    int fields = 0;
    for (const pkdtest::Record& rec : period.data_records) {
        const pkdtest::Label& l = rec.label;
        EXPECT_EQ(l.year, 6);
        EXPECT_EQ(l.month, 3);
        EXPECT_EQ(l.day, 16);
        EXPECT_EQ(l.hour, 15);
        EXPECT_EQ(l.grid, "99");
        if (pkdtest::is_placeholder(rec)) continue;
        ++fields;
        bool listed = false;
        for (const Written& w : written) {
            if (w.id == l.id && w.level == l.level) {
                listed = true;
                EXPECT_EQ(rec.number, w.record) << w.id << " " << w.level;
                EXPECT_EQ(l.forecast_hour, 3) << w.id;
            }
        }
        EXPECT_TRUE(listed) << l.id << " at level " << l.level << " record " << rec.number;
    }
    EXPECT_EQ(fields, static_cast<int>(std::size(written)));
    EXPECT_EQ(period.header.forecast_hour, 3);
    // Native level 4 is not among the levels of -v1.
    EXPECT_EQ(log_lines(dir, "     3    1 TEMP     5    3    0").size(), 1u);
    EXPECT_TRUE(log_lines(dir, "     0    1 TEMP     4").empty());
}

// The output grid, the input point each output point takes and the winds
// on the output grid, against PROJ: the whole domain, an area inside it and
// one that reaches beyond its south edge (where edge points repeat, and the
// points outside are counted in the log and on standard output).
class AgainstProj : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(AgainstProj, GridPointsAndWinds) {
    const auto& [reference_name, area] = GetParam();
    const Reference ref = read_reference(reference_name);
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    std::vector<std::string> args{"-i" + kFh03};
    if (!area.empty()) args.push_back(area);
    const auto r = brivant(args, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string count =
        std::to_string(ref.outside) + "  points outside of grid, out of  " + std::to_string(ref.nxp * ref.nyp);
    const std::string warning = "WARNING: some output points outside of the input grid!";
    if (ref.outside > 0) {
        EXPECT_TRUE(contains(r.out, warning + "\n" + count + "\n")) << r.out;
        EXPECT_EQ(log_lines(dir, warning).size(), 1u);
        EXPECT_EQ(log_lines(dir, count).size(), 1u);
    } else {
        EXPECT_FALSE(contains(r.out, "outside")) << r.out;
        EXPECT_TRUE(log_lines(dir, warning).empty());
    }

    const auto cfg = pkdtest::read_lines(dir.file("CFG.NAMS"));
    ASSERT_GE(cfg.size(), 18u);
    auto value = [&](std::size_t line) { return std::stod(cfg[line - 1].substr(20)); };
    EXPECT_EQ(value(4), ref.clat);
    // A longitude taken from the input's grid description is written in 0 to
    // 360; one from the -g area as given.
    EXPECT_EQ(std::fmod(value(5) + 360.0, 360.0), std::fmod(ref.clon + 360.0, 360.0));
    EXPECT_EQ(value(8), ref.res);
    EXPECT_EQ(value(10), ref.clat);  // cone angle
    EXPECT_EQ(value(11), (ref.nxp + 1) / 2.0);
    EXPECT_EQ(value(12), (ref.nyp + 1) / 2.0);
    EXPECT_EQ(value(16), ref.nxp);
    EXPECT_EQ(value(17), ref.nyp);

    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 1u);
    ASSERT_EQ(file.nx, ref.nxp);
    ASSERT_EQ(file.ny, ref.nyp);
    const int nx = ref.nxp, ny = ref.nyp;
    const auto& period = file.periods[0];
    const auto points = unpacked(period, "SHGT", 0, nx, ny);
    const auto mslp = unpacked(period, "MSLP", 0, nx, ny);
    const auto t02m = unpacked(period, "T02M", 0, nx, ny);
    const auto wwnd = unpacked(period, "WWND", 1, nx, ny);
    const auto input = decoded_values(kFh03);
    const std::string winds[] = {"U10M", "V10M", "UWND", "VWND"};
    std::vector<std::vector<float>> wind_fields;
    std::vector<double> wind_precision;
    for (int k = 0; k < 4; ++k) {
        wind_fields.push_back(unpacked(period, winds[k], k < 2 ? 0 : 1, nx, ny));
        wind_precision.push_back(pkdtest::find(period, winds[k], k < 2 ? 0 : 1)->label.precision);
    }
    ASSERT_EQ(ref.points.size(), points.size());

    int checked = 0;
    for (std::size_t k = 0; k < ref.points.size(); ++k) {
        const ReferencePoint& p = ref.points[k];
        SCOPED_TRACE("output point " + std::to_string(p.i) + ", " + std::to_string(p.j));
        if (p.mass_i > 0) {
            // The surface height holds column + 25 * row of the input point.
            const long named = std::lround(points[k]);
            EXPECT_EQ(named % 25, p.mass_i);
            EXPECT_EQ(named / 25, p.mass_j);
            EXPECT_NEAR(mslp[k], at(input[kMslp], p.mass_i, p.mass_j) * 0.01f, 0.01);
            EXPECT_NEAR(t02m[k], at(input[kT02m], p.mass_i, p.mass_j), 0.01);
            EXPECT_NEAR(wwnd[k], at(input[kWwnd2], p.mass_i, p.mass_j) * 0.01f, 0.002);
            ++checked;
        }
        if (p.wind_i > 0) {
            // Within a thousandth of the speed and the packing: half a step,
            // and a step more where the unpacking zeroes a value below it.
            for (int w = 0; w < 4; ++w) {
                EXPECT_NEAR(wind_fields[w][k], p.winds[w], 2 * wind_precision[w] + 0.01) << winds[w];
            }
        }
    }
    EXPECT_GT(checked, static_cast<int>(ref.points.size()) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Brivant, AgainstProj,
                         ::testing::Values(std::pair{std::string("whole_domain.expected"), std::string("-g0,0,0,0")},
                                           std::pair{std::string("area.expected"), std::string("-g33,-108,47,-92")},
                                           std::pair{std::string("edge_area.expected"),
                                                     std::string("-g28,-108,40,-92")}),
                         [](const auto& info) {
                             const std::string& name = info.param.first;
                             return name.substr(0, name.find('.')) == "whole_domain" ? std::string("WholeDomain")
                                    : name.substr(0, name.find('.')) == "area"       ? std::string("Area")
                                                                                      : std::string("EdgeArea");
                         });

// Values that increase from west to east (USTR, by input column) and from
// south to north (TKEN, by input row) still do so on the output grid.
TEST(Brivant, OutputKeepsTheInputOrientation) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, "-g0,0,0,0"}, dir).exit_status, 0);
    const auto file = read_data(dir.file("DATA.NAMS"));
    const int nx = file.nx, ny = file.ny;
    const auto east = unpacked(file.periods[0], "USTR", 0, nx, ny);
    const auto north = unpacked(file.periods[0], "TKEN", 1, nx, ny);
    const auto at_point = [&](const std::vector<float>& f, int i, int j) { return f[(j - 1) * nx + (i - 1)]; };
    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) {
            if (i > 1) {
                EXPECT_GE(at_point(east, i, j), at_point(east, i - 1, j) - 0.001f) << i << ", " << j;
            }
            if (j > 1) {
                EXPECT_GE(at_point(north, i, j), at_point(north, i, j - 1) - 0.001f) << i << ", " << j;
            }
        }
    }
    // And across the grid they span the input's range.
    EXPECT_LT(at_point(east, 1, ny / 2), 0.27f);
    EXPECT_GT(at_point(east, nx, ny / 2), 0.44f);
    EXPECT_LT(at_point(north, nx / 2, 1), 0.6f);
    EXPECT_GT(at_point(north, nx / 2, ny), 2.4f);
}

// Three runs over forecast hours 3, 6 and 9 of one bucket in one folder.
TEST(Brivant, PrecipitationOverThreeRuns) {
    const std::array<std::string, 3> files = {kFh03, "egrid_fh06.grib1", "egrid_fh09.grib1"};
    const std::vector<float> buckets[] = {decoded_values(files[0])[kTpp3], decoded_values(files[1])[1],
                                          decoded_values(files[2])[1]};
    expect_precipitation_over_three_runs("brivant", files, [&](int run, long named) {
        return at(buckets[run], static_cast<int>(named % 25), static_cast<int>(named / 25));
    });
}

// -p previous: the field written is the stored three-hour field, whatever
// the input held; "RAIN.SUM" is still updated.
TEST(Brivant, PreviousPrecipitationChoice) {
    TempDir dir;
    copy_fixtures(dir, {kFh03, "egrid_fh06.grib1"});
    ASSERT_EQ(brivant({"-i" + kFh03, "-g0,0,0,0"}, dir).exit_status, 0);
    const auto stored = state_file(dir.file("RAIN.3HR"));
    ASSERT_FALSE(stored.empty());
    std::filesystem::remove(dir.file("DATA.NAMS"));
    const auto r = brivant({"-iegrid_fh06.grib1", "-g0,0,0,0", "-pp"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto file = read_data(dir.file("DATA.NAMS"));
    const auto tpp3 = unpacked(file.periods[0], "TPP3", 0, file.nx, file.ny);
    for (std::size_t k = 0; k < stored.size(); ++k) EXPECT_NEAR(tpp3[k], stored[k], 2e-5);
    EXPECT_EQ(state_file(dir.file("RAIN.3HR")), stored);
    EXPECT_EQ(log_lines(dir, "Using previous precipitation file: RAIN.3HR").size(), 1u);
    EXPECT_EQ(log_lines(dir, "Updated RAIN.SUM at forecast hour:  6").size(), 1u);

    // In a fresh folder there is nothing to take: zeros.
    TempDir fresh;
    copy_fixtures(fresh, {"egrid_fh06.grib1"});
    ASSERT_EQ(brivant({"-iegrid_fh06.grib1", "-g0,0,0,0", "-pP"}, fresh).exit_status, 0);
    const auto zeros = unpacked(read_data(fresh.file("DATA.NAMS")).periods[0], "TPP3", 0, file.nx, file.ny);
    for (float v : zeros) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(log_lines(fresh, "Precipitation file RAIN.3HR not found!").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(fresh.file("RAIN.3HR")));
}

// Each input file is a time period of its own, in command-line order; two
// files of one valid time give two periods of the same date.
TEST(Brivant, OnePeriodPerInputFile) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    const auto r = brivant({"-s" + kFh03, "-i" + kFh03, "-g0,0,0,0"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_EQ(file.periods[1].first_record, 149);
    for (const auto& period : file.periods) {
        EXPECT_EQ(period.data_records[0].label.hour, 15);
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "SHGT", 0)));
    }
    EXPECT_EQ(file.periods[0].header.text, file.periods[1].header.text);
}

// A field with a bit map: each missing input point takes the value of the
// nearest valid point (in both directions, the fill's rule on a tie) before
// the remapping; a field without any valid point is not written.
// Both are said on standard output and in the log.
TEST(Brivant, BitMappedFieldsAreFilledBeforeTheRemapping) {
    const Reference ref = read_reference("whole_domain.expected");
    TempDir dir;
    copy_fixtures(dir, {"egrid_bitmap.grib1"});
    const auto r = brivant({"-iegrid_bitmap.grib1", "-g0,0,0,0"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "*WARNING* bit map: T02M at native level 2: 85 of 861 points missing, filled from "
                                "the nearest valid point\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "*WARNING* bit map: PRSS at native level 0: no valid point, field skipped\n"));
    // The warnings are in the log as well.
    EXPECT_EQ(log_lines(dir, "*WARNING* bit map: T02M at native level 2: 85 of 861 points missing").size(), 1u);
    EXPECT_EQ(log_lines(dir, "*WARNING* bit map: PRSS at native level 0: no valid point").size(), 1u);
    const auto file = read_data(dir.file("DATA.NAMS"));
    const auto& period = file.periods[0];
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "PRSS", 0)));
    const auto t02m = unpacked(period, "T02M", 0, ref.nxp, ref.nyp);
    const double precision = pkdtest::find(period, "T02M", 0)->label.precision;
    EXPECT_LT(precision, 0.1);
    const auto input = decoded_values("egrid_bitmap.grib1")[1];
    int filled = 0, from_below = 0;
    for (std::size_t k = 0; k < ref.points.size(); ++k) {
        const ReferencePoint& p = ref.points[k];
        if (p.mass_i == 0) continue;
        int i = p.mass_i, j = p.mass_j;
        if (at(input, i, j) == -999.0f) {
            // The missing block spans columns 5 to 9 of rows 25 to 41 (the
            // northern edge).
            const auto from = pkdtest::nearest_valid(
                kNxe, 41, i, j, [&](int ii, int jj) { return at(input, ii, jj) != -999.0f; });
            ASSERT_TRUE(from.has_value());
            from_below += from->second != j;
            i = from->first;
            j = from->second;
            ++filled;
        }
        EXPECT_NEAR(t02m[k], at(input, i, j), precision) << p.i << ", " << p.j;
    }
    EXPECT_GT(filled, 20);
    EXPECT_GT(from_below, 0);  // points of the block's southern rows, from the row below it
}

// -x2: the model levels stay in "CFG.NAMS" and the period, but no
// model-level record is written.
TEST(Brivant, SurfaceOnlyExtraction) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, "-g0,0,0,0", "-x2"}, dir).exit_status, 0);
    EXPECT_EQ(pkdtest::read_file(dir.file("CFG.NAMS")), pkdtest::read_file(fixture("cfg_whole_domain_v1.expected")));
    const auto file = read_data(dir.file("DATA.NAMS"));
    int surface = 0;
    for (const auto& rec : file.periods[0].data_records) {
        if (pkdtest::is_placeholder(rec)) continue;
        EXPECT_EQ(rec.label.level, 0) << rec.label.id;
        ++surface;
    }
    EXPECT_EQ(surface, 8);
}

}  // namespace
