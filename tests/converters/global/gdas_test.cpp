// The GDAS build's bit-mapped soil moisture: the points its bit map marks
// missing take no part. On a conformal grid an output point is interpolated
// from its valid neighbours with their weights renormalised, and one
// without any valid neighbour takes the nearest valid output value; on the
// global grid every missing point takes the nearest valid one. The values
// are checked at every point against the positions PROJ gives, against the
// same field written without a bit map (skin temperature), and for the
// packing precision. Also the build's other rules: the bit-mapped pressure
// skipped, humidity and vertical velocity at 50 hPa not written, a field
// without any valid point skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "global_helpers.h"
#include "nearest_valid.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;
using gtest_global::packed_near;

// The fixture's soil moisture at input point (i, j) of the one-degree grid,
// and the block its bit map marks missing (150 E to 249 E, 60 S to 70 N).
double soil(int i, int j) { return (181 - j) / 256.0 + (i - 1) / 2048.0; }
bool soil_missing(int i, int j) {
    const int lon = i - 1, lat = 91 - j;
    return lon >= 150 && lon <= 249 && lat >= -60 && lat <= 70;
}

constexpr std::size_t kInputMissing = 100 * 131;

// What an output point at (lat, lon) gets: the valid neighbours' values
// with their bilinear weights renormalised; none when no neighbour of
// weight above 0 is valid. ambiguous: the point lies so near an input grid
// line that the converter's single-precision position may fall in the next
// cell.
struct Expected {
    bool valid = false;
    double value = 0.0;
    bool complete = true;  // no neighbour missing
    bool ambiguous = false;
};

Expected expected_at(double lat, double lon) {
    const double x = lon + 1.0, y = 90.0 - lat + 1.0;
    const int i0 = static_cast<int>(std::floor(x)), j0 = static_cast<int>(std::floor(y));
    const double fx = x - i0, fy = y - j0;
    const int i1 = i0 == 360 ? 1 : i0 + 1;
    const int j1 = j0 + 1;
    const struct {
        int i, j;
        double w;
    } neighbours[] = {
        {i0, j0, (1 - fx) * (1 - fy)}, {i1, j0, fx * (1 - fy)}, {i0, j1, (1 - fx) * fy}, {i1, j1, fx * fy}};
    Expected e;
    e.ambiguous = std::min({fx, 1 - fx, fy, 1 - fy}) < 1e-3;
    double sum = 0.0, weights = 0.0;
    for (const auto& n : neighbours) {
        if (soil_missing(n.i, n.j)) e.complete = false;
        if (n.w <= 0.0 || soil_missing(n.i, n.j)) continue;
        sum += n.w * soil(n.i, n.j);
        weights += n.w;
    }
    e.valid = weights > 0.0;
    if (e.valid) e.value = sum / weights;
    return e;
}

struct GdasRun {
    pkdtest::TempDir dir;
    pkdtest::RunResult result;
    pkdtest::PackedFile file;
};

void run_gdas(const std::vector<std::string>& args, const std::string& input, GdasRun& run) {
    std::vector<std::string> all = args;
    all.push_back("-i" + fixture(input));
    run.result = gtest_global::run_in("fendrak1_gdas", all, run.dir);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.out;
    run.file = pkdtest::read_packed_file(run.dir.file("DATA.GDAS"));
    ASSERT_TRUE(run.file.problems.empty()) << run.file.problems.front();
    ASSERT_EQ(run.file.periods.size(), 1u);
}

// The packing exponent the row-difference coder takes for a field: from
// its largest difference between neighbours along the rows and down the
// first column.
int exponent_of(const std::vector<double>& f, int nx, int ny) {
    double largest = 0.0;
    for (int j = 1; j <= ny; ++j) {
        const std::size_t row = static_cast<std::size_t>((j - 1) * nx);
        if (j > 1) largest = std::max(largest, std::fabs(f[row] - f[row - static_cast<std::size_t>(nx)]));
        for (int i = 2; i <= nx; ++i) largest = std::max(largest, std::fabs(f[row + i - 1] - f[row + i - 2]));
    }
    return static_cast<int>(std::floor(std::log2(largest))) + 1;
}

// Extract grids across the edges of the missing block (its west edge, and
// its north edge and west edge seen from the pole): away from it the field
// as without a bit map, at an edge from the valid neighbours alone, inside
// it the value of the nearest output point with a valid neighbour.
class GdasSoilEdge : public ::testing::TestWithParam<const char*> {};

TEST_P(GdasSoilEdge, InterpolatedFromValidPointsOnlyAndFilledInside) {
    const gtest_global::ReferenceGrid& grid = gtest_global::reference_grid(GetParam());
    GdasRun run;
    ASSERT_NO_FATAL_FAILURE(run_gdas(grid.args, "gdas1_fields.grib1", run));
    const pkdtest::Period& period = run.file.periods[0];
    const int nx = grid.nx, ny = grid.ny;
    ASSERT_EQ(grid.points.size(), static_cast<std::size_t>(nx * ny));
    const pkdtest::Record& solm = *pkdtest::find(period, "SOLM", 0);
    const pkdtest::Record& tmps = *pkdtest::find(period, "TMPS", 0);
    const auto values = gtest_global::field_of(period, "SOLM", 0, nx, ny);
    const auto whole = gtest_global::field_of(period, "TMPS", 0, nx, ny);

    std::vector<Expected> expected;
    std::vector<bool> valid;
    int without_valid = 0, ambiguous = 0, partial = 0;
    for (const gtest_global::GridPoint& p : grid.points) {
        expected.push_back(expected_at(p.lat, p.lon));
        valid.push_back(expected.back().valid);
        without_valid += !expected.back().valid;
        ambiguous += expected.back().ambiguous;
    }
    ASSERT_GT(without_valid, nx * ny / 4);
    ASSERT_LT(without_valid, nx * ny * 3 / 4);

    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) {
            SCOPED_TRACE("point " + std::to_string(i) + " " + std::to_string(j));
            const std::size_t k = static_cast<std::size_t>((j - 1) * nx + i - 1);
            const Expected& e = expected[k];
            // Never anything of a missing value's -999.
            EXPECT_GE(values[k], 0.0f);
            EXPECT_LE(values[k], 1.0f);
            if (e.ambiguous) continue;
            if (e.valid) {
                EXPECT_TRUE(packed_near(solm, values[k], e.value, 1e-5)) << values[k] << " for " << e.value;
                if (e.complete) {
                    // Every neighbour valid: what the field gives without a bit map.
                    EXPECT_TRUE(packed_near(tmps, whole[k], e.value, 1e-5));
                    EXPECT_NEAR(values[k], whole[k], solm.label.precision + tmps.label.precision);
                } else {
                    ++partial;
                }
                continue;
            }
            const auto from = pkdtest::nearest_valid(nx, ny, i, j, [&](int ii, int jj) {
                return static_cast<bool>(valid[static_cast<std::size_t>((jj - 1) * nx + ii - 1)]);
            });
            ASSERT_TRUE(from.has_value());
            EXPECT_NEAR(values[k], values[static_cast<std::size_t>((from->second - 1) * nx + from->first - 1)],
                        2 * solm.label.precision);
        }
    }
    EXPECT_GT(partial, 0);  // points at an edge with some neighbours missing were checked

    // The packing precision is what the field as filled needs (the steps
    // between valid values and those where the fill meets points filled
    // from another side of the block), far below the 10 or more that a
    // blended -999 would need.
    const std::vector<double> written(values.begin(), values.end());
    EXPECT_LE(std::abs(solm.label.exponent - exponent_of(written, nx, ny)), 1);
    EXPECT_LT(solm.label.exponent, 0);
    const std::string warning = "*WARNING* bit map: SOLM at level 1: " + std::to_string(kInputMissing) +
                                " of 65160 input points missing, interpolated from the valid ones; ";
    const std::size_t at = run.result.out.find(warning);
    ASSERT_NE(at, std::string::npos) << run.result.out;
    const int filled = std::stoi(run.result.out.substr(at + warning.size()));
    EXPECT_GE(filled, without_valid - ambiguous);
    EXPECT_LE(filled, without_valid + ambiguous);
    EXPECT_TRUE(contains(run.result.out,
                         " of " + std::to_string(nx * ny) + " output points filled from the nearest valid point\n"));
}

INSTANTIATE_TEST_SUITE_P(Committed, GdasSoilEdge, ::testing::Values("gdas_soil_edge", "gdas_polar_extract"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The global grid: the input rows from the south, every missing point the
// value of the nearest valid point: the nearest edge of the block, across
// it to the west, south, north or east, in that order on a tie.
TEST(GdasSoilMoisture, GlobalGridFillsFromTheNearestValidPoint) {
    GdasRun run;
    ASSERT_NO_FATAL_FAILURE(run_gdas({"-g3"}, "gdas1_fields.grib1", run));
    EXPECT_TRUE(contains(run.result.out,
                         "*WARNING* bit map: SOLM at level 1: 13100 of 65160 points missing, "
                         "filled from the nearest valid point\n"))
        << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "Wind components rotated")) << run.result.out;
    const auto lines = pkdtest::read_lines(run.dir.file("CFG_GFS"));
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[0], "Model Type:         GDAS");
    EXPECT_EQ(lines[4], "Pole Lon:               359.00");
    const pkdtest::Period& period = run.file.periods[0];
    const pkdtest::Record& solm = *pkdtest::find(period, "SOLM", 0);
    const pkdtest::Record& tmps = *pkdtest::find(period, "TMPS", 0);
    const auto values = gtest_global::field_of(period, "SOLM", 0, 360, 181);
    std::vector<double> expected;
    int far = 0;
    for (int j = 1; j <= 181; ++j) {
        for (int i = 1; i <= 360; ++i) {
            // Output point (i, j) is input point (i, 182 - j); the block
            // covers output columns 151 to 250 and rows 31 to 161.
            int from_i = i, from_j = j;
            if (soil_missing(i, 182 - j)) {
                const struct {
                    int i, j, steps;
                } edges[] = {{150, j, i - 150}, {i, 30, j - 30}, {i, 162, 162 - j}, {251, j, 251 - i}};
                const auto* nearest = std::min_element(std::begin(edges), std::end(edges),
                                                       [](const auto& a, const auto& b) { return a.steps < b.steps; });
                from_i = nearest->i;
                from_j = nearest->j;
            }
            expected.push_back(soil(from_i, 182 - from_j));
            far += !packed_near(solm, values[static_cast<std::size_t>((j - 1) * 360 + i - 1)], expected.back(), 0.0);
        }
    }
    EXPECT_EQ(far, 0);
    // The exponent is what the valid values and the steps of the fill need
    // (where points filled from one edge of the block meet points filled
    // from another: the field changes 8 times faster across the rows than
    // along them), far below the 10 or more that a blended -999 would need.
    EXPECT_EQ(solm.label.exponent, exponent_of(expected, 360, 181));
    EXPECT_LE(solm.label.exponent, tmps.label.exponent + 5);
    EXPECT_LT(solm.label.exponent, 0);
}

// A soil moisture without any valid point is skipped with a line; the rest
// of the file converts.
TEST(GdasSoilMoisture, AFieldWithoutAnyValidPointIsSkipped) {
    GdasRun run;
    ASSERT_NO_FATAL_FAILURE(run_gdas({"-g1"}, "gdas1_nothing_valid.grib1", run));
    EXPECT_TRUE(contains(run.result.out, "*WARNING* bit map: SOLM at level 1: no valid point, field skipped\n"))
        << run.result.out;
    const pkdtest::Period& period = run.file.periods[0];
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "SOLM", 0)));
    for (float v : gtest_global::field_of(period, "TMPS", 0, 257, 257)) ASSERT_EQ(v, 280.0f);
}

// The build's selection on its fixture: the bit-mapped pressure skipped
// with the line, humidity and vertical velocity at 50 hPa quietly; its
// configuration file lists the 29 surface variables on one line.
TEST(Gdas, SelectionAndConfigurationOnTheFixture) {
    GdasRun run;
    ASSERT_NO_FATAL_FAILURE(run_gdas({"-n15"}, "gdas1_fields.grib1", run));
    EXPECT_EQ(gtest_global::skip_lines(run.result.out),
              std::vector<std::string>{"skip record - GDS and bit map present 7 MSLP 0 102"});
    const pkdtest::Period& period = run.file.periods[0];
    EXPECT_EQ(pkdtest::find(period, "RELH", gtest_global::level_index(50)), nullptr);
    EXPECT_EQ(pkdtest::find(period, "WWND", gtest_global::level_index(50)), nullptr);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "MSLP", 0)));
    const auto lines = pkdtest::read_lines(run.dir.file("CFG_GFS"));
    ASSERT_EQ(lines.size(), 18u + 24u);
    EXPECT_EQ(lines[0], "Model Type:         GFSX");
    EXPECT_EQ(lines[1], "Grid Numb:            99");
    EXPECT_EQ(lines[18],
              "Level  0:           .00000 29 PRSS MSLP TPP6 UMOF VMOF SHTF DSWF RH2M U10M V10M T02M TCLD SHGT CAPE "
              "CINH LISD LIB4 PBLH TMPS CPP6 SOLM CSNO CICE CFZR CRAI LHTF LCLD MCLD HCLD");
    EXPECT_EQ(lines[19], "Level  1:           1000.0  6 HGTS TEMP UWND VWND WWND RELH");
    EXPECT_EQ(lines[40], "Level 22:           50.000  4 HGTS TEMP UWND VWND");
    EXPECT_EQ(lines[41], "Level 23:           20.000  4 HGTS TEMP UWND VWND");
}

}  // namespace
