// Bilinear interpolation from a global latitude-longitude grid (the shared
// piece in converters/common): the single-precision order, fields it must
// reproduce, the wrap of the columns on both sides and the rows at the poles;
// fields with points missing interpolated from their valid points only;
// weights placed by the caller with the other order of the steps.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "common/interpolation.h"
#include "stops.h"

namespace {

using common::BilinearInterpolation;
using common::LatLonGrid;

// The 2.5-degree global grid.
const LatLonGrid kGlobal{.ni = 144, .nj = 73, .first_lat = 90.0f, .first_lon = 0.0f, .dlat = 2.5f, .dlon = 2.5f};

// A field of the global grid from a function of the point's column and row.
template <class F>
std::vector<float> field(F f, const LatLonGrid& g = kGlobal) {
    std::vector<float> out;
    for (int j = 1; j <= g.nj; ++j) {
        for (int i = 1; i <= g.ni; ++i) out.push_back(f(i, j));
    }
    return out;
}

float at(const std::vector<float>& f, int i, int j, const LatLonGrid& g = kGlobal) {
    return f[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.ni) + static_cast<std::size_t>(i - 1)];
}

std::vector<float> interpolate(const std::vector<float>& input, std::vector<float> lat, std::vector<float> lon,
                               const LatLonGrid& g = kGlobal) {
    const BilinearInterpolation b(g, lat, lon);
    std::vector<float> out(lat.size());
    b.apply(input, out);
    return out;
}

// Values whose sum depends on the order of the single-precision steps:
// the value is fx*d + P + fy*((T - R - d)*fx + (0 - P) + R), d = Q - P.
TEST(BilinearInterpolation, SinglePrecisionStepsInTheirOrder) {
    const float p = 16777216.0f, q = 16777218.0f, r = 3.0f, t = 1.0e-3f;
    const std::vector<float> input = field([&](int i, int j) {
        if (j == 11) return i == 5 ? p : (i == 6 ? q : 0.0f);
        if (j == 12) return i == 5 ? r : (i == 6 ? t : 0.0f);
        return 0.0f;
    });
    // Column 5 is 10 E, row 11 is 65 N; a point a third of the way east and
    // a fifth of the way south in that cell.
    const float lon = 10.0f + 2.5f / 3.0f;
    const float lat = 65.0f - 0.5f;
    const float fx = (lon - 0.0f) / 2.5f + 1.0f - 5.0f;
    const float fy = (90.0f - lat) / 2.5f + 1.0f - 11.0f;
    const float d = q - p;
    float a = fx * d;
    a = a + p;
    float b = t - r;
    b = b - d;
    b = b * fx;
    b = b + (0.0f - p);
    b = b + r;
    b = fy * b;
    const std::vector<float> out = interpolate(input, {lat}, {lon});
    EXPECT_EQ(out[0], a + b);
}

// A field linear in latitude (or within a column of cells in longitude) is
// reproduced at any point, to single-precision rounding.
TEST(BilinearInterpolation, LinearFieldsAreReproduced) {
    const auto latitude = field([](int, int j) { return 90.0f - 2.5f * static_cast<float>(j - 1); });
    const auto longitude = field([](int i, int) { return 2.5f * static_cast<float>(i - 1); });
    std::vector<float> lat, lon;
    for (int k = 0; k < 200; ++k) {
        lat.push_back(-89.9f + 0.8993f * static_cast<float>(k));
        lon.push_back(std::fmod(1.7f * static_cast<float>(k) + 0.3f, 357.5f));
    }
    const auto lat_out = interpolate(latitude, lat, lon);
    const auto lon_out = interpolate(longitude, lat, lon);
    for (std::size_t k = 0; k < lat.size(); ++k) {
        EXPECT_NEAR(lat_out[k], lat[k], 2e-5) << k;
        EXPECT_NEAR(lon_out[k], lon[k], 1e-4) << k;
    }
}

// East of the last column (357.5 E) the cell reaches back to the first.
TEST(BilinearInterpolation, TheLastColumnsCellReachesTheFirstColumn) {
    const auto f = field([](int i, int j) { return static_cast<float>(i * 1000 + j); });
    const auto out = interpolate(f, {0.0f, 50.0f}, {358.75f, 359.375f});
    EXPECT_FLOAT_EQ(out[0], 0.5f * (at(f, 144, 37) + at(f, 1, 37)));
    EXPECT_FLOAT_EQ(out[1], 0.25f * at(f, 144, 17) + 0.75f * at(f, 1, 17));
}

// A longitude just below 0 comes out of the positions as 360.0 in single
// precision; it, a negative longitude and one beyond 360 read the columns
// the meridian falls between, never a column past the last one.
TEST(BilinearInterpolation, LongitudesOutsideTheirRangeWrapOnBothSides) {
    const auto f = field([](int i, int j) { return static_cast<float>(i * 1000 + j); });
    const float below_zero = std::nextafter(0.0f, -1.0f) + 360.0f;
    ASSERT_EQ(below_zero, 360.0f);
    const auto out = interpolate(f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {below_zero, -1.25f, 721.25f, 0.0f, -360.0f});
    EXPECT_EQ(out[0], at(f, 1, 37));                          // 360: the first column again
    EXPECT_FLOAT_EQ(out[1], 0.5f * (at(f, 144, 37) + at(f, 1, 37)));  // -1.25 is 358.75
    EXPECT_FLOAT_EQ(out[2], 0.5f * (at(f, 1, 37) + at(f, 2, 37)));    // 721.25 is 1.25
    EXPECT_EQ(out[3], at(f, 1, 37));
    EXPECT_EQ(out[4], at(f, 1, 37));
    const BilinearInterpolation b(kGlobal, std::vector<float>{0.0f}, std::vector<float>{360.0f});
    EXPECT_EQ(b.point(0).p, 36u * 144u);  // column 1 of row 37
    EXPECT_EQ(b.point(0).q, 36u * 144u + 1u);
    EXPECT_EQ(b.point(0).fx, 0.0f);
}

// At 90 S the row below the last is the first, with weight 0; a latitude
// rounded past either pole is taken on the pole's row.
TEST(BilinearInterpolation, RowsAtThePoles) {
    const auto f = field([](int i, int j) { return static_cast<float>(i + 1000 * j); });
    const auto out = interpolate(f, {-90.0f, -90.00001f, 90.0f, 90.00001f}, {10.0f, 10.0f, 10.0f, 10.0f});
    EXPECT_EQ(out[0], at(f, 5, 73));
    EXPECT_EQ(out[1], at(f, 5, 73));
    EXPECT_EQ(out[2], at(f, 5, 1));
    EXPECT_EQ(out[3], at(f, 5, 1));
    const BilinearInterpolation b(kGlobal, std::vector<float>{-90.0f}, std::vector<float>{10.0f});
    EXPECT_EQ(b.point(0).r, 4u);  // row 1, column 5
    EXPECT_EQ(b.point(0).fy, 0.0f);
}

// The one-degree grid: the same rules with its own size and step.
TEST(BilinearInterpolation, AnotherInputGrid) {
    const LatLonGrid one{.ni = 360, .nj = 181, .first_lat = 90.0f, .first_lon = 0.0f, .dlat = 1.0f, .dlon = 1.0f};
    const auto f = field([](int i, int j) { return static_cast<float>(i) + 0.001f * static_cast<float>(j); }, one);
    const auto out = interpolate(f, {45.0f, 0.0f}, {359.5f, 20.0f}, one);
    EXPECT_FLOAT_EQ(out[0], 0.5f * (at(f, 360, 46, one) + at(f, 1, 46, one)));
    EXPECT_EQ(out[1], at(f, 21, 91, one));
}

TEST(BilinearInterpolation, RefusesPositionsAndArraysItCannotUse) {
    using Positions = std::vector<float>;
    for (const auto& [lat, lon] : {std::pair{NAN, 10.0f}, std::pair{10.0f, INFINITY}}) {
        const auto stop = pkdtest::stop_of([&] { BilinearInterpolation(kGlobal, Positions{lat}, Positions{lon}); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop->code(), 1);
    }
    EXPECT_TRUE(pkdtest::stop_of([&] { BilinearInterpolation({.ni = 0, .nj = 73}, Positions{0}, Positions{0}); }));
    const BilinearInterpolation b(kGlobal, Positions{0.0f, 1.0f}, Positions{0.0f, 1.0f});
    std::vector<float> out(2);
    EXPECT_TRUE(pkdtest::stop_of([&] { b.apply(std::vector<float>(144 * 72), out); }));
    EXPECT_TRUE(pkdtest::stop_of([&] { b.apply(std::vector<float>(144 * 73), std::span<float>(out).first(1)); }));
}

// Weights placed by the caller, with the other order of the steps:
// a = P + fx*(Q - P), b = R + fx*(T - R), a + fy*(b - a).
TEST(BilinearInterpolation, WeightsFromTheCallerAlongRows) {
    // Values for which the two orders round differently.
    const std::vector<float> input{0.997184813f, 0.0932557359f, 0.422810674f, 999.040527f};
    const float fx = 1.0f / 3.0f, fy = 0.2f;
    const BilinearInterpolation b(4, {{0, 1, 2, 3, fx, fy}}, common::BilinearOrder::along_rows);
    std::vector<float> out(1);
    b.apply(input, out);
    float a = input[1] - input[0];
    a = fx * a;
    a = input[0] + a;
    float c = input[3] - input[2];
    c = fx * c;
    c = input[2] + c;
    float d = c - a;
    d = fy * d;
    EXPECT_EQ(out[0], a + d);
    // The other order gives another single-precision value for these.
    const BilinearInterpolation e(4, {{0, 1, 2, 3, fx, fy}}, common::BilinearOrder::expanded);
    std::vector<float> other(1);
    e.apply(input, other);
    EXPECT_NE(other[0], out[0]);
    // A neighbour beyond the field is refused.
    EXPECT_TRUE(pkdtest::stop_of(
        [] { BilinearInterpolation(4, {{0, 1, 2, 4, 0.5f, 0.5f}}, common::BilinearOrder::along_rows); }));
}

// With the caller's weights and the along-rows order, a field with missing
// points keeps the plain value of that order wherever all four neighbours
// are valid.
TEST(BilinearInterpolationWithMissingPoints, CallersWeightsKeepTheirOrder) {
    const std::vector<float> input{0.997184813f, 0.0932557359f, 0.422810674f, 999.040527f, 5.0f};
    const BilinearInterpolation b(5, {{0, 1, 2, 3, 1.0f / 3.0f, 0.2f}, {4, 1, 2, 3, 0.5f, 0.5f}},
                                  common::BilinearOrder::along_rows);
    std::vector<float> plain(2), out(2);
    b.apply(input, plain);
    std::unique_ptr<bool[]> missing(new bool[5]{false, false, false, false, true});
    std::unique_ptr<bool[]> holes(new bool[2]);
    EXPECT_EQ(b.apply(input, std::span<const bool>(missing.get(), 5), out, std::span<bool>(holes.get(), 2)), 0u);
    EXPECT_EQ(out[0], plain[0]);
    EXPECT_FLOAT_EQ(out[1], (0.0932557359f + 0.422810674f + 999.040527f) / 3.0f);
}

// Missing points take no part: where all four neighbours are valid the
// value is exactly the plain one; where some are missing, the valid ones
// with their bilinear weights over the sum of those weights; where none of
// weight above 0 is valid, the point is reported without a value. The
// missing points hold -999, which must never show.
TEST(BilinearInterpolationWithMissingPoints, ValidNeighboursRenormalised) {
    const auto f = field([](int i, int j) { return static_cast<float>(i) + 0.5f * static_cast<float>(j); });
    std::vector<float> input = f;
    std::unique_ptr<bool[]> missing(new bool[kGlobal.points()]());
    const auto mark = [&](int i, int j) {
        const std::size_t k = static_cast<std::size_t>(j - 1) * 144 + static_cast<std::size_t>(i - 1);
        missing[k] = true;
        input[k] = -999.0f;
    };
    // One corner of the cell of point 1, the west column of the cell of
    // point 2, the whole cell of point 3, and the input point that point 4
    // lies on (its other neighbours weigh 0).
    for (const auto& [i, j] : {std::pair{11, 21}, std::pair{31, 21}, std::pair{31, 22}, std::pair{51, 21},
                               std::pair{52, 21}, std::pair{51, 22}, std::pair{52, 22}, std::pair{71, 21}}) {
        mark(i, j);
    }

    // Points 1 to 3 at fx = 0.4, fy = 0.25 in their cells; point 0 in a cell
    // without missing points; point 4 on input point (71, 21).
    const std::vector<float> lat{40.0f - 0.625f, 40.0f - 0.625f, 40.0f - 0.625f, 40.0f - 0.625f, 40.0f};
    const std::vector<float> lon{1.0f, 25.0f + 1.0f, 75.0f + 1.0f, 125.0f + 1.0f, 175.0f};
    const BilinearInterpolation b(kGlobal, lat, lon);
    std::vector<float> out(lat.size());
    std::unique_ptr<bool[]> holes(new bool[lat.size()]);
    const std::size_t without = b.apply(input, std::span<const bool>(missing.get(), kGlobal.points()), out,
                                        std::span<bool>(holes.get(), lat.size()));
    EXPECT_EQ(without, 2u);

    std::vector<float> plain(lat.size());
    b.apply(f, plain);
    EXPECT_EQ(out[0], plain[0]);
    EXPECT_FALSE(holes[0]);

    // Point 1: (11, 21) missing; (12, 21), (11, 22), (12, 22) weigh
    // 0.4 * 0.75, 0.6 * 0.25 and 0.4 * 0.25.
    const auto value = [&](int i, int j) { return static_cast<double>(at(f, i, j)); };
    const double fx = b.point(1).fx, fy = b.point(1).fy;
    ASSERT_NEAR(fx, 0.4, 1e-6);
    ASSERT_NEAR(fy, 0.25, 1e-6);
    const double w1 = fx * (1 - fy), w2 = (1 - fx) * fy, w3 = fx * fy;
    EXPECT_FLOAT_EQ(out[1], static_cast<float>((w1 * value(12, 21) + w2 * value(11, 22) + w3 * value(12, 22)) /
                                               (w1 + w2 + w3)));
    EXPECT_FALSE(holes[1]);
    // Point 2: the east column alone, weighted down it.
    EXPECT_FLOAT_EQ(out[2], static_cast<float>((1 - fy) * value(32, 21) + fy * value(32, 22)));
    EXPECT_FALSE(holes[2]);
    // Point 3: no valid neighbour.
    EXPECT_TRUE(holes[3]);
    EXPECT_EQ(out[3], 0.0f);
    // Point 4: on a missing point; valid neighbours of weight 0 do not count.
    EXPECT_EQ(b.point(4).fx, 0.0f);
    EXPECT_EQ(b.point(4).fy, 0.0f);
    EXPECT_TRUE(holes[4]);
    for (float v : out) EXPECT_GE(v, 0.0f);
}

// Without a missing point the variant gives the plain values bit for bit.
TEST(BilinearInterpolationWithMissingPoints, NoneMissingIsThePlainInterpolation) {
    const auto f = field([](int i, int j) { return std::sin(0.1f * static_cast<float>(i)) * static_cast<float>(j); });
    std::vector<float> lat, lon;
    for (int k = 0; k < 300; ++k) {
        lat.push_back(-89.5f + 0.597f * static_cast<float>(k));
        lon.push_back(1.2345f * static_cast<float>(k));
    }
    const BilinearInterpolation b(kGlobal, lat, lon);
    std::vector<float> plain(lat.size()), out(lat.size());
    b.apply(f, plain);
    std::unique_ptr<bool[]> missing(new bool[kGlobal.points()]());
    std::unique_ptr<bool[]> holes(new bool[lat.size()]);
    EXPECT_EQ(b.apply(f, std::span<const bool>(missing.get(), kGlobal.points()), out,
                      std::span<bool>(holes.get(), lat.size())),
              0u);
    EXPECT_EQ(out, plain);
    // Arrays too short for the grids are refused.
    EXPECT_TRUE(pkdtest::stop_of([&] {
        b.apply(f, std::span<const bool>(missing.get(), 144), out, std::span<bool>(holes.get(), lat.size()));
    }));
    EXPECT_TRUE(pkdtest::stop_of([&] {
        b.apply(f, std::span<const bool>(missing.get(), kGlobal.points()), out, std::span<bool>(holes.get(), 1));
    }));
}

}  // namespace
