// The fill of missing points (converters/common): each missing point takes
// the value of the nearest valid point in grid steps in both directions,
// across the date line on a window whose columns wrap, with the stated rule
// on a tie; checked against a search over every valid point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/missing_points.h"
#include "nearest_valid.h"
#include "stops.h"

namespace {

using common::FillResult;
using common::Window;

// A field whose value names its point: (i, j) from 1 holds 1000 * j + i.
struct Field {
    int nx = 0, ny = 0;
    std::vector<float> values;
    std::unique_ptr<bool[]> flags;

    Field(int nx_, int ny_) : nx(nx_), ny(ny_), flags(std::make_unique<bool[]>(static_cast<std::size_t>(nx_ * ny_))) {
        for (int j = 1; j <= ny; ++j) {
            for (int i = 1; i <= nx; ++i) values.push_back(static_cast<float>(1000 * j + i));
        }
    }
    std::size_t at(int i, int j) const { return static_cast<std::size_t>((j - 1) * nx + (i - 1)); }
    float value(int i, int j) const { return values[at(i, j)]; }
    void set_missing(int i, int j, bool m = true) { flags[at(i, j)] = m; }
    bool missing(int i, int j) const { return flags[at(i, j)]; }
    std::span<const bool> mask() const { return {flags.get(), values.size()}; }
    FillResult fill(const Window& w) { return common::fill_missing(values, mask(), nx, w); }
    FillResult fill() { return fill({1, 1, nx, ny}); }
};

float named(int i, int j) { return static_cast<float>(1000 * j + i); }

// The point a missing point takes by the stated rule, found by looking at
// every valid point of the window.
float searched(const Field& f, const Window& w, int i, int j) {
    const auto from = pkdtest::nearest_valid(
        w.i2 - w.i1 + 1, w.j2 - w.j1 + 1, i - w.i1 + 1, j - w.j1 + 1,
        [&](int ii, int jj) { return !f.missing(ii + w.i1 - 1, jj + w.j1 - 1); }, w.columns_wrap);
    return from ? f.value(from->first + w.i1 - 1, from->second + w.j1 - 1) : 0.0f;
}

// Random masks against the search, windows inside larger fields, with and
// without wrapping columns; every point outside the window and every valid
// point keeps its value.
struct RandomCase {
    std::string name;
    int nx, ny;
    Window window;
    double missing_share;
    int seeds;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class FillAgainstSearch : public ::testing::TestWithParam<RandomCase> {};

TEST_P(FillAgainstSearch, EveryMissingPointTakesTheNearestValidPoint) {
    const RandomCase& c = GetParam();
    for (int seed = 1; seed <= c.seeds; ++seed) {
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        std::bernoulli_distribution is_missing(c.missing_share);
        Field f(c.nx, c.ny);
        for (int j = 1; j <= c.ny; ++j) {
            for (int i = 1; i <= c.nx; ++i) f.set_missing(i, j, is_missing(random));
        }
        const Field before = [&] {
            Field copy(c.nx, c.ny);
            for (int j = 1; j <= c.ny; ++j) {
                for (int i = 1; i <= c.nx; ++i) copy.set_missing(i, j, f.missing(i, j));
            }
            return copy;
        }();
        std::size_t missing = 0;
        for (int j = c.window.j1; j <= c.window.j2; ++j) {
            for (int i = c.window.i1; i <= c.window.i2; ++i) missing += f.missing(i, j) ? 1 : 0;
        }
        const FillResult result = f.fill(c.window);
        const std::size_t points =
            static_cast<std::size_t>(c.window.i2 - c.window.i1 + 1) * static_cast<std::size_t>(c.window.j2 - c.window.j1 + 1);
        ASSERT_EQ(result.points, points);
        ASSERT_EQ(result.missing, missing);
        for (int j = 1; j <= c.ny; ++j) {
            for (int i = 1; i <= c.nx; ++i) {
                const bool inside = i >= c.window.i1 && i <= c.window.i2 && j >= c.window.j1 && j <= c.window.j2;
                const float want =
                    inside && f.missing(i, j) && result.any_valid() ? searched(before, c.window, i, j) : named(i, j);
                ASSERT_EQ(f.value(i, j), want) << "seed " << seed << " point " << i << " " << j;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    MissingPoints, FillAgainstSearch,
    ::testing::Values(RandomCase{"SparseHoles", 23, 17, {1, 1, 23, 17}, 0.2, 20},
                      RandomCase{"FewValidPoints", 31, 19, {1, 1, 31, 19}, 0.97, 40},
                      RandomCase{"HalfMissing", 16, 16, {1, 1, 16, 16}, 0.5, 20},
                      RandomCase{"WindowInsideTheField", 30, 25, {4, 6, 27, 20}, 0.8, 20},
                      RandomCase{"OneRow", 40, 1, {1, 1, 40, 1}, 0.7, 20},
                      RandomCase{"OneColumn", 1, 40, {1, 1, 1, 40}, 0.7, 20},
                      RandomCase{"WrapEvenWidth", 36, 19, {1, 1, 36, 19, true}, 0.9, 40},
                      RandomCase{"WrapOddWidth", 25, 13, {1, 1, 25, 13, true}, 0.95, 40},
                      RandomCase{"WrapWindowOfRows", 24, 30, {1, 5, 24, 26, true}, 0.85, 20}),
    [](const auto& info) { return info.param.name; });

// A hole whose nearest valid points lie in its columns: a 20 by 7 field,
// valid in its first and last rows and its first and last two columns.
// Every missing point takes the point of its own column in the nearer of
// those rows (the lower on a tie), not the far end of its row.
TEST(MissingPoints, NearestValidPointInTheColumnNotTheRow) {
    Field f(20, 7);
    for (int j = 2; j <= 6; ++j) {
        for (int i = 3; i <= 18; ++i) f.set_missing(i, j);
    }
    const FillResult result = f.fill();
    EXPECT_EQ(result.missing, 80u);
    EXPECT_EQ(result.points, 140u);
    for (int j = 2; j <= 6; ++j) {
        for (int i = 3; i <= 18; ++i) {
            // Rows 1 and 7 are 1 to 5 rows away; columns 2 and 19 at least 1.
            const int row_gap = std::min(j - 1, 7 - j);
            const int column_gap = std::min(i - 2, 19 - i);
            float want;
            if (row_gap < column_gap) {
                want = named(i, j - 1 <= 7 - j ? 1 : 7);
            } else if (column_gap < row_gap) {
                want = named(i - 2 <= 19 - i ? 2 : 19, j);
            } else {
                want = searched(f, {1, 1, 20, 7}, i, j);  // ties: by the rule
            }
            EXPECT_EQ(f.value(i, j), want) << i << " " << j;
        }
    }
    // The middle of the hole: its column, not 7 columns along its row.
    EXPECT_EQ(f.value(10, 2), named(10, 1));
    EXPECT_EQ(f.value(10, 6), named(10, 7));
    EXPECT_EQ(f.value(10, 4), named(10, 1));  // 3 rows either way: the lower row
}

// A global field masked across the meridian 0: the points west of it take
// the valid points east of it, the shorter way round, and not the far side
// of the hole; without the wrap they take the hole's eastern edge.
TEST(MissingPoints, GlobalFieldMaskedAcrossTheDateLineWraps) {
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrapping" : "not wrapping");
        Field f(36, 5);
        for (int j = 1; j <= 5; ++j) {
            for (const int i : {36, 1, 2, 3, 4}) f.set_missing(i, j);
        }
        f.fill({1, 1, 36, 5, wrap});
        for (int j = 1; j <= 5; ++j) {
            EXPECT_EQ(f.value(36, j), named(35, j));
            EXPECT_EQ(f.value(1, j), named(wrap ? 35 : 5, j));
            EXPECT_EQ(f.value(2, j), named(wrap ? 35 : 5, j));  // 3 steps either way: the western one
            EXPECT_EQ(f.value(3, j), named(5, j));
            EXPECT_EQ(f.value(4, j), named(5, j));
        }
    }
}

// The rule on a tie: the smallest signed column offset, then the lower row.
struct TieCase {
    std::string name;
    std::vector<std::pair<int, int>> valid;  // around the missing point (3, 3) of a 5 by 5 field
    std::pair<int, int> taken;
};

void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class FillTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(FillTies, FixedRule) {
    const TieCase& c = GetParam();
    Field f(5, 5);
    for (int j = 1; j <= 5; ++j) {
        for (int i = 1; i <= 5; ++i) f.set_missing(i, j);
    }
    for (const auto& [i, j] : c.valid) f.set_missing(i, j, false);
    f.fill();
    EXPECT_EQ(f.value(3, 3), named(c.taken.first, c.taken.second));
}

INSTANTIATE_TEST_SUITE_P(MissingPoints, FillTies,
                         ::testing::Values(TieCase{"WestBeforeEast", {{4, 3}, {2, 3}}, {2, 3}},
                                           TieCase{"LowerRowBeforeUpper", {{3, 4}, {3, 2}}, {3, 2}},
                                           TieCase{"SameColumnBeforeEast", {{4, 3}, {3, 4}}, {3, 4}},
                                           TieCase{"WestBeforeSameColumn", {{3, 2}, {2, 3}}, {2, 3}},
                                           TieCase{"DiagonalsWestLower", {{4, 4}, {2, 4}, {4, 2}, {2, 2}}, {2, 2}},
                                           TieCase{"KnightMoves", {{5, 4}, {4, 1}, {2, 5}, {1, 2}}, {1, 2}}),
                         [](const auto& info) { return info.param.name; });

// Counts, and the fields the fill leaves alone.
TEST(MissingPoints, NothingMissingNothingValidAndAnEmptyWindow) {
    Field whole(6, 4);
    const FillResult none_missing = whole.fill();
    EXPECT_EQ(none_missing.points, 24u);
    EXPECT_EQ(none_missing.missing, 0u);
    EXPECT_TRUE(none_missing.any_valid());

    Field empty(6, 4);
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 6; ++i) empty.set_missing(i, j);
    }
    const FillResult all_missing = empty.fill();
    EXPECT_EQ(all_missing.missing, 24u);
    EXPECT_FALSE(all_missing.any_valid());
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 6; ++i) EXPECT_EQ(empty.value(i, j), named(i, j));
    }

    Field f(6, 4);
    const FillResult nothing = f.fill({3, 3, 2, 4});
    EXPECT_EQ(nothing.points, 0u);
}

// A window beyond the field it is given is refused before any point is
// read.
TEST(MissingPoints, WindowBeyondTheFieldIsRefused) {
    Field f(6, 4);
    for (const Window& w : {Window{1, 1, 7, 4}, Window{1, 1, 6, 5}, Window{0, 1, 6, 4}, Window{1, 0, 6, 4}}) {
        SCOPED_TRACE(std::to_string(w.i1) + " " + std::to_string(w.j1) + " " + std::to_string(w.i2) + " " +
                     std::to_string(w.j2));
        const auto stop = pkdtest::stop_of([&] { f.fill(w); });
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop->code(), 1);
        ASSERT_EQ(stop->lines().size(), 1u);
        EXPECT_NE(stop->lines()[0].find("*ERROR* fill of missing points: window"), std::string::npos);
    }
    // A window whose last point is the field's last value is within it,
    // however short the field is of whole rows.
    std::vector<float> values{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    const bool flags[5] = {false, false, false, false, true};
    EXPECT_EQ(common::fill_missing(values, flags, 3, {1, 1, 2, 2}).missing, 1u);
    EXPECT_EQ(values[4], 4.0f);  // (2, 2) from (1, 2): west before south on a tie
}

}  // namespace
