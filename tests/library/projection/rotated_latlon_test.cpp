// Rotated latitude-longitude frames: the rotation matrix, points and winds
// moved between the earth and the rotated frame, the turn between the two
// local bases, and the small matrix helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "projection/rotated_latlon.h"

namespace {

using projection::Matrix3;
using projection::Vec3;

// Sums the three products of matching entries, so two vectors at right angles give 0 and a unit
// vector with itself gives 1.
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A Matrix3 is stored column by column, so column c is entries 3c, 3c+1 and 3c+2; for c = 1 that
// is entries 3, 4 and 5.
Vec3 column(const Matrix3& m, int c) { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Checks that every pair of columns has dot product 1 with itself and 0 with the others, and that
// column 0 crossed with column 1 gives column 2, which rules out a reflection that is orthonormal
// but left-handed.
void expect_orthonormal_right_handed(const Matrix3& m, double tolerance) {
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            EXPECT_NEAR(dot(column(m, a), column(m, b)), a == b ? 1.0 : 0.0, tolerance) << a << b;
        }
    }
    const Vec3 c = cross(column(m, 0), column(m, 1));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], column(m, 2)[k], tolerance);
}

// A frame as passed to rstprm: centre latitude and longitude, then the turn about the centre, all
// in degrees.
struct Frame {
    double lat0, lon0, alpha;
};
// Centres north and south, one half a degree from the 180 meridian, one a degree from the pole,
// and two with a turn, one of them negative.
const Frame kFrames[] = {{54.0, -106.0, 0.0}, {-30.0, 20.0, 0.0},  {10.0, 179.5, 0.0},
                         {89.0, 45.0, 0.0},   {40.0, 10.0, 25.0},  {-60.0, -150.0, -70.0}};

// Used in SCOPED_TRACE so each failure names the frame it came from.
std::string name(const Frame& f) {
    return std::to_string(f.lat0) + ", " + std::to_string(f.lon0) + " turned " + std::to_string(f.alpha);
}

// Centre (0, 0) with no turn must give the identity exactly, so both conversions reduce to folding
// longitude into (-180, 180]: 190 becomes -170, -180 becomes 180, and 179.75 stays as it is.
TEST(RotatedFrame, CentreZeroZeroWithoutTurnIsTheEarthFrame) {
    const Matrix3 m = projection::rstprm(0.0, 0.0, 0.0);
    const Matrix3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(m, identity);
    struct Case {
        double lat, lon, out_lon;
    };
    for (const auto& c : {Case{10, 20, 20}, Case{-45, 190, -170}, Case{33, -180, 180},
                          Case{-89.5, 179.75, 179.75}, Case{0, 0, 0}}) {
        const auto r = projection::rer2gd(m, c.lat, c.lon);
        EXPECT_NEAR(r.lat, c.lat, 1e-12);
        EXPECT_NEAR(r.lon, c.out_lon, 1e-12);
        const auto e = projection::rgd2er(m, c.lat, c.lon);
        EXPECT_NEAR(e.lat, c.lat, 1e-12);
        EXPECT_NEAR(e.lon, c.out_lon, 1e-12);
    }
}

// Column 0 must equal the centre's unit vector bit for bit, not merely within a tolerance.
TEST(RotatedFrame, MatrixIsARotationWithTheCentreFirst) {
    for (const auto& f : kFrames) {
        SCOPED_TRACE(name(f));
        const Matrix3 m = projection::rstprm(f.lat0, f.lon0, f.alpha);
        expect_orthonormal_right_handed(m, 1e-15);
        const Vec3 c = projection::ll2xyz(f.lat0, f.lon0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m[k], c[k]);
    }
}

// The centre is rotated (0, 0) and comes back; the turn there is the
// frame's own turning angle.
TEST(RotatedFrame, CentreAndItsTurn) {
    for (const auto& f : kFrames) {
        SCOPED_TRACE(name(f));
        const Matrix3 m = projection::rstprm(f.lat0, f.lon0, f.alpha);
        const auto r = projection::rer2gd(m, f.lat0, f.lon0);
        EXPECT_NEAR(r.lat, 0.0, 1e-12);
        EXPECT_NEAR(r.lon, 0.0, 1e-12);
        const auto e = projection::rgd2er(m, 0.0, 0.0);
        EXPECT_NEAR(e.lat, f.lat0, 1e-12);
        EXPECT_NEAR(e.lon, f.lon0, 1e-12);

        // At the centre the turn between the earth's local basis and the rotated one is the
        // frame's own turn, and rm2gpd at rotated (0, 0) gives the same angle from the other side.
        const auto t = projection::rg2mpd(m, f.lat0, f.lon0);
        EXPECT_NEAR(t.angle, f.alpha, 1e-10);
        EXPECT_NEAR(t.cosa, std::cos(f.alpha * 0.017453292519943278), 1e-12);
        EXPECT_NEAR(t.sina, std::sin(f.alpha * 0.017453292519943278), 1e-12);
        const auto back = projection::rm2gpd(m, 0.0, 0.0);
        EXPECT_NEAR(back.angle, f.alpha, 1e-10);
    }
}

// The poles of either frame have longitude 0 in it, also when rounding
// leaves them a hair off the axis.
TEST(RotatedFrame, PolesHaveLongitudeZero) {
    for (const auto& f : kFrames) {
        SCOPED_TRACE(name(f));
        const Matrix3 m = projection::rstprm(f.lat0, f.lon0, f.alpha);
        // Each rotated pole is taken to the earth and back, then each earth pole is taken into the
        // rotated frame and back; latitude may drift by rounding, but longitude must come out
        // exactly 0.
        for (double pole : {90.0, -90.0}) {
            const auto rotated_pole = projection::rgd2er(m, pole, 0.0);
            const auto r = projection::rer2gd(m, rotated_pole.lat, rotated_pole.lon);
            EXPECT_NEAR(r.lat, pole, 1e-9);
            EXPECT_EQ(r.lon, 0.0);
            const auto earth_pole = projection::rer2gd(m, pole, 0.0);
            const auto e = projection::rgd2er(m, earth_pole.lat, earth_pole.lon);
            EXPECT_NEAR(e.lat, pole, 1e-9);
            EXPECT_EQ(e.lon, 0.0);
        }
    }
}

// Points and their turns the two ways round agree, and winds moved to the
// earth and back are the winds they were.
TEST(RotatedFrame, PointsTurnsAndWindsRoundTrip) {
    for (const auto& f : kFrames) {
        SCOPED_TRACE(name(f));
        const Matrix3 m = projection::rstprm(f.lat0, f.lon0, f.alpha);
        // Rotated latitudes -75 to 75 in steps of 25 (7 rows) and longitudes -170 to 180 in steps
        // of 35 (11 columns), so the last column lies on the 180 fold.
        for (double rlat = -75.0; rlat <= 75.0; rlat += 25.0) {
            for (double rlon = -170.0; rlon <= 180.0; rlon += 35.0) {
                const auto forward = projection::rm2gpd(m, rlat, rlon);
                const auto backward = projection::rg2mpd(m, forward.point.lat, forward.point.lon);
                // The check comes after both calls, so a point landing on an earth pole still runs
                // both conversions but is not compared.
                if (std::fabs(forward.point.lat) > 89.9999) continue;  // an earth pole: no longitude
                EXPECT_NEAR(backward.point.lat, rlat, 1e-10);
                EXPECT_NEAR(backward.point.lon, rlon, 1e-10);
                EXPECT_NEAR(backward.cosa, forward.cosa, 1e-12);
                EXPECT_NEAR(backward.sina, forward.sina, 1e-12);
                // The turn must be a unit cosine and sine pair, so applying it keeps a wind's
                // speed.
                EXPECT_NEAR(forward.cosa * forward.cosa + forward.sina * forward.sina, 1.0, 1e-12);

                const double u = 7.5, v = -3.25;
                const auto earth = projection::ruvm2g(m, rlat, rlon, u, v);
                EXPECT_NEAR(earth.point.lat, forward.point.lat, 1e-12);
                EXPECT_NEAR(earth.point.lon, forward.point.lon, 1e-10);
                // The same turn as the one the converter applies.
                EXPECT_NEAR(earth.u, u * forward.cosa + v * forward.sina, 1e-12);
                EXPECT_NEAR(earth.v, v * forward.cosa - u * forward.sina, 1e-12);
                // ruvg2m must undo ruvm2g for the position and the wind together.
                const auto rotated = projection::ruvg2m(m, earth.point.lat, earth.point.lon, earth.u, earth.v);
                EXPECT_NEAR(rotated.point.lat, rlat, 1e-10);
                EXPECT_NEAR(rotated.point.lon, rlon, 1e-10);
                EXPECT_NEAR(rotated.u, u, 1e-12);
                EXPECT_NEAR(rotated.v, v, 1e-12);
            }
        }
    }
}

// ruvmcd packs a unit position in s[0..2] and a velocity in s[3..5]; the velocity must lie along
// the sphere and keep the speed, so (3, 4) gives length 5, and decruv must recover the inputs.
TEST(RotatedFrame, StateOfAWindAndBack) {
    struct Case {
        double lat, lon, u, v;
    };
    for (const auto& c : {Case{45, 30, 3, 4}, Case{-10, -170, -6, 0.5}, Case{0, 180, 1, 1}}) {
        const auto s = projection::ruvmcd(c.lat, c.lon, c.u, c.v);
        const Vec3 p{s[0], s[1], s[2]};
        const Vec3 w{s[3], s[4], s[5]};
        EXPECT_NEAR(dot(p, p), 1.0, 1e-15);
        EXPECT_NEAR(dot(p, w), 0.0, 1e-15);  // a velocity along the sphere
        EXPECT_NEAR(std::sqrt(dot(w, w)), std::hypot(c.u, c.v), 1e-14);
        const auto back = projection::decruv(s);
        EXPECT_NEAR(back.point.lat, c.lat, 1e-12);
        EXPECT_NEAR(back.point.lon, c.lon, 1e-12);
        EXPECT_NEAR(back.u, c.u, 1e-14);
        EXPECT_NEAR(back.v, c.v, 1e-14);
    }
}

TEST(LocalBasis, EastAndNorthAtAPointAtAPoleAndForNoVector) {
    const Vec3 p = projection::ll2xyz(30.0, 60.0);
    // The input has length 2, so this also checks that mkbasis normalises. Because the columns are
    // right-handed with east in column 1 and north in column 2, column 0 must be the outward unit
    // direction.
    const Matrix3 b = projection::mkbasis({2 * p[0], 2 * p[1], 2 * p[2]});
    expect_orthonormal_right_handed(b, 1e-15);
    const double s = std::sin(60.0 * 0.017453292519943278);
    const double c = std::cos(60.0 * 0.017453292519943278);
    EXPECT_NEAR(b[3], -s, 1e-15);  // east = (-sin lon, cos lon, 0)
    EXPECT_NEAR(b[4], c, 1e-15);
    EXPECT_EQ(b[5], 0.0);
    EXPECT_NEAR(b[8], std::cos(30.0 * 0.017453292519943278), 1e-15);  // north rises

    // On a pole east is (0, 1, 0) and the basis stays right-handed.
    for (double z : {1.0, -3.0}) {
        // A vector 1e-12 off the axis counts as a pole for both signs of z, and east is set to
        // exactly (0, 1, 0).
        const Matrix3 pole = projection::mkbasis({0.0, 1e-12, z});
        expect_orthonormal_right_handed(pole, 1e-12);
        EXPECT_EQ(pole[3], 0.0);
        EXPECT_EQ(pole[4], 1.0);
        EXPECT_EQ(pole[5], 0.0);
    }
    // No direction at all: the x axis.
    const Matrix3 none = projection::mkbasis({0.0, 0.0, 1e-11});
    EXPECT_EQ(none[0], 1.0);
    EXPECT_EQ(none[1], 0.0);
    EXPECT_EQ(none[2], 0.0);
    expect_orthonormal_right_handed(none, 1e-15);
}

TEST(LatLonOfVectors, AnyLengthAndTheFoldAt180) {
    // The meridian 180 is 180 from either side, never -180 nor a hair
    // beyond 180; a pole is 90 exactly.
    for (double y : {0.0, -0.0, 1e-30, -1e-30}) {
        // atan2 with a y of either sign next to -2 returns close to ±180, so the result depends on
        // the function folding -180 to 180. The vector has length 2, so latitude comes out as
        // exactly 0.
        const auto g = projection::xyz2ll({-2.0, y, 0.0});
        EXPECT_EQ(g.lon, 180.0) << y;
        EXPECT_EQ(g.lat, 0.0);
    }
    auto g = projection::xyz2ll({0.0, 0.0, 3.0});
    EXPECT_EQ(g.lat, 90.0);
    EXPECT_EQ(g.lon, 0.0);
    // The zero vector gives (0, 0), not an undefined value.
    g = projection::xyz2ll({0.0, 0.0, 0.0});
    EXPECT_EQ(g.lat, 0.0);
    EXPECT_EQ(g.lon, 0.0);
    g = projection::xyz2ll({0.0, 5.0, 5.0});
    EXPECT_NEAR(g.lat, 45.0, 1e-12);
    EXPECT_NEAR(g.lon, 90.0, 1e-12);
    // Off-axis parts of 1e-20 must not move a south pole from exactly -90, and its longitude is 0.
    g = projection::xyz2ll({1e-20, 1e-20, -1.0});
    EXPECT_EQ(g.lat, -90.0);
    EXPECT_EQ(g.lon, 0.0);
}

TEST(MatrixHelpers, ProductTransposeAndInPlace) {
    // The columns of a are (1,2,3), (4,5,6) and (7,8,10), and x holds three column vectors. For
    // the third, (2,-1,0.5), A x starts with 2·1 - 4 + 0.5·7 = 1.5, and A^T x starts with 2·1 - 2
    // + 0.5·3 = 1.5.
    const Matrix3 a{1, 2, 3, 4, 5, 6, 7, 8, 10};  // column by column
    const std::vector<double> x{1, 0, 0, 0, 1, 0, 2, -1, 0.5};
    std::vector<double> y(9, 99.0), yt(9, 99.0);
    ASSERT_TRUE(projection::matmult(a, 1, x, y, 3));
    ASSERT_TRUE(projection::matmult(a, 0, x, yt, 3));
    // A x: the first column of x picks A's first column.
    EXPECT_EQ((std::vector<double>{y[0], y[1], y[2]}), (std::vector<double>{1, 2, 3}));
    // A^T x: the first column of x picks A's first row.
    EXPECT_EQ((std::vector<double>{yt[0], yt[1], yt[2]}), (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(y[6], 2 * 1 - 4 + 0.5 * 7);
    EXPECT_EQ(yt[6], 2 * 1 - 2 + 0.5 * 3);
    // Each agrees with rrotat in its direction.
    for (int k = 0; k < 3; ++k) {
        const Vec3 col{x[3 * k], x[3 * k + 1], x[3 * k + 2]};
        const Vec3 r = projection::rrotat(a, 1, col);
        const Vec3 rt = projection::rrotat(a, -1, col);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(y[3 * k + e], r[e]);
            EXPECT_EQ(yt[3 * k + e], rt[e]);
        }
    }
    // In place: the result is the same as into a separate array.
    std::vector<double> z = x;
    // Input and output share storage here, and the result must still match the separate run.
    ASSERT_TRUE(projection::matmult(a, 1, z, z, 3));
    EXPECT_EQ(z, y);
}

TEST(MatrixHelpers, CountsAndCapacities) {
    const Matrix3 a{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // x holds 2 columns, but y holds 5 entries, not the 6 a count of 2 needs.
    std::vector<double> x(6, 1.0), y(5, 7.0);
    EXPECT_FALSE(projection::matmult(a, 0, x, y, 2));  // y holds 5 of 6
    // A count of 3 needs 9 entries, but the aliased x holds only 6.
    EXPECT_FALSE(projection::matmult(a, 0, x, std::span<double>(x), 3));
    EXPECT_FALSE(projection::matmult(a, 0, x, y, -1));
    // A failed call leaves y untouched.
    for (double v : y) EXPECT_EQ(v, 7.0);
    // A count of 0 succeeds and writes nothing; a count of 1 writes only the first 3 entries.
    EXPECT_TRUE(projection::matmult(a, 0, x, y, 0));
    for (double v : y) EXPECT_EQ(v, 7.0);
    EXPECT_TRUE(projection::matmult(a, 0, x, y, 1));
    EXPECT_EQ(y, (std::vector<double>{1, 1, 1, 7, 7}));

    // Only the product of the two counts is cleared, so 3 by 3 clears 9 of 12 entries. Products of
    // zero or below succeed and write nothing, unlike a negative count for matmult, while 4 by 4
    // (16 entries) fails and writes nothing.
    std::vector<double> m(12, 5.0);
    EXPECT_TRUE(projection::matzero(m, 0, 4));
    EXPECT_TRUE(projection::matzero(m, 3, -1));
    for (double v : m) EXPECT_EQ(v, 5.0);
    EXPECT_FALSE(projection::matzero(m, 4, 4));
    for (double v : m) EXPECT_EQ(v, 5.0);
    EXPECT_TRUE(projection::matzero(m, 3, 3));
    for (std::size_t k = 0; k < m.size(); ++k) EXPECT_EQ(m[k], k < 9 ? 0.0 : 5.0) << k;
}

}  // namespace
