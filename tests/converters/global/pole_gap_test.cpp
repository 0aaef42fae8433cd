// Lambert output grids that reach beyond the pole: the points in the gap of
// the unrolled cone have no place on the earth, so every field written there
// (winds once turned to the grid) is the value of the nearest point on the
// earth, and one warning line counts them. The defaults of fendrak's builds
// (60 N 80 W, 100 by 100 points of 100 km), harvine at 60 S and istroma at
// 45 N; a grid inside 80 N has no such point and no line. Which points lie
// there is the projection library's, checked against PROJ in its own tests
// and at the points of the committed grid tables (check_fields).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "global_helpers.h"
#include "nearest_valid.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;

struct GapCase {
    std::string name;
    std::string program;
    bool positional;  // harvine and istroma: file, centre latitude, centre longitude
    std::string input;
    std::vector<std::string> args;
    std::string config, data;
    int n;                      // NX = NY
    std::optional<int> count;   // points beyond the pole where known from PROJ's table
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

std::string warning(std::size_t count) {
    return "*WARNING* " + std::to_string(count) +
           " output points lie beyond the pole, in no place on the earth; filled from the nearest valid point\n";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PoleGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(PoleGap, PointsBeyondThePoleTakeTheNearestPointOnTheEarth) {
    const GapCase& c = GetParam();
    pkdtest::TempDir dir;
    std::vector<std::string> args = c.args;
    if (c.positional) {
        args.insert(args.begin(), fixture(c.input));
    } else {
        args.push_back("-i" + fixture(c.input));
    }
    const auto r = gtest_global::run_in(c.program, args, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Wind components rotated to grid alignment\n")) << r.out;

    gtest_global::ReferenceGrid grid;
    grid.name = c.name;
    grid.nx = grid.ny = c.n;
    const std::vector<float> values = gtest_global::config_grid_values(dir.file(c.config));
    ASSERT_EQ(values.size(), grid.grids.size());
    std::copy(values.begin(), values.end(), grid.grids.begin());
    const std::vector<char> beyond = gtest_global::beyond_pole(grid);
    std::vector<std::pair<std::size_t, std::size_t>> filled;  // point, the point it takes
    const auto index = [&](int i, int j) { return static_cast<std::size_t>((j - 1) * c.n + (i - 1)); };
    for (int j = 1; j <= c.n; ++j) {
        for (int i = 1; i <= c.n; ++i) {
            if (!beyond[index(i, j)]) continue;
            const auto from = pkdtest::nearest_valid(c.n, c.n, i, j, [&](int ii, int jj) { return !beyond[index(ii, jj)]; });
            ASSERT_TRUE(from.has_value());
            filled.emplace_back(index(i, j), index(from->first, from->second));
        }
    }
    if (c.count) {
        EXPECT_EQ(filled.size(), static_cast<std::size_t>(*c.count));
    }
    if (filled.empty()) {
        EXPECT_FALSE(contains(r.out, "beyond the pole")) << r.out;
        return;
    }
    EXPECT_EQ(occurrences(r.out, warning(filled.size())), 1u) << r.out;

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file(c.data));
    ASSERT_EQ(file.periods.size(), 1u);
    int fields = 0, winds = 0;
    for (const pkdtest::Record& rec : file.periods[0].data_records) {
        if (pkdtest::is_placeholder(rec)) continue;
        ++fields;
        winds += rec.label.id[0] == 'U' || rec.label.id[0] == 'V';
        const std::vector<float> v = pkdtest::unpack(rec, c.n, c.n);
        // Two points packed from one value: at most a packing step apart.
        const double step = std::ldexp(1.0, rec.label.exponent - 7) + rec.label.precision;
        int far = 0;
        for (const auto& [p, q] : filled) far += std::fabs(v[p] - v[q]) > step;
        EXPECT_EQ(far, 0) << rec.label.text;
    }
    EXPECT_GT(fields, 0);
    EXPECT_GT(winds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, PoleGap,
    ::testing::Values(
        GapCase{"FendrakDefault", "fendrak", false, "gfs_fields.grib1", {}, "CFG_GFS", "DATA.GFS", 100, 78},
        GapCase{"Fendrak1Default", "fendrak1", false, "gfs1_fields.grib1", {}, "CFG_GFS", "DATA.GFS", 100, 78},
        GapCase{"GorlastDefault", "gorlast", false, "gfs1_fields.grib1", {}, "CFG_AVN", "DATA.AVN", 100, 78},
        GapCase{"HarvineSixtySouth", "harvine", true, "gfs_fields.grib1", {"-60", "0"}, "CFG_NCR", "DATA.NCR", 100, 78},
        GapCase{"IstromaFortyFiveNorth", "istroma", true, "gfs1_fields.grib1", {"45", "10"}, "CFG_AVN", "DATA.AVN", 129,
                std::nullopt},
        GapCase{"FendrakInside80North", "fendrak", false, "gfs_fields.grib1", {"-y45", "-x-100", "-n41"}, "CFG_GFS",
                "DATA.GFS", 41, 0}),
    [](const auto& info) { return info.param.name; });

// The winds beyond the pole are those of the nearest point on the earth
// turned there, not turned at a place of their own: on fendrak's default
// grid the uniform east wind of the fixture keeps, at each of the 78
// points, the direction it has at the point it takes.
TEST(PoleGapWinds, TurnedAtThePointTheyTake) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_fendrak({"-i" + fixture("gfs_fields.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const gtest_global::ReferenceGrid& grid = gtest_global::reference_grid("lambert_default");
    const std::vector<char> beyond = gtest_global::beyond_pole(grid);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_EQ(file.periods.size(), 1u);
    const int l500 = gtest_global::level_index(500);
    const auto u = gtest_global::field_of(file.periods[0], "UWND", l500, 100, 100);
    const auto v = gtest_global::field_of(file.periods[0], "VWND", l500, 100, 100);
    int points = 0;
    double widest = 0.0;  // the largest angle between a point's wind and that of the point it takes
    for (int j = 1; j <= 100; ++j) {
        for (int i = 1; i <= 100; ++i) {
            const std::size_t k = static_cast<std::size_t>((j - 1) * 100 + (i - 1));
            if (!beyond[k]) continue;
            ++points;
            const auto from = pkdtest::nearest_valid(100, 100, i, j, [&](int ii, int jj) {
                return !beyond[static_cast<std::size_t>((jj - 1) * 100 + (ii - 1))];
            });
            ASSERT_TRUE(from.has_value());
            const std::size_t q = static_cast<std::size_t>((from->second - 1) * 100 + (from->first - 1));
            const double turn = std::atan2(u[k], v[k]) - std::atan2(u[q], v[q]);
            widest = std::max(widest, std::fabs(std::remainder(turn, 2.0 * std::numbers::pi)) * 180.0 / std::numbers::pi);
        }
    }
    EXPECT_EQ(points, 78);
    EXPECT_LT(widest, 0.5);
}

}  // namespace
