// Values the projection routines are known to give: interval wrapping,
// equivalent tangent latitudes, the bare polar block, pole grid sizes, the
// grid size after a one-point set-up and the wind turn on simple grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "projection/projection.h"

namespace {

// Distance of two floats in units in the last place.
std::int64_t ulps_apart(float a, float b) {
    auto ordered = [](float v) {
        std::int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : std::int64_t{bits};
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

#define EXPECT_ULPS(actual, expected, n) \
    EXPECT_LE(ulps_apart((actual), (expected)), (n)) << (actual) << " vs " << (expected)

constexpr double kDegToRad = 0.017453292f;  // the library's factor

TEST(Cspanf, WrapsIntoTheHalfOpenInterval) {
    struct Case {
        float value, a, b, expected;
    };
    const Case cases[] = {
        {-180, -180, 180, 180}, {190, -180, 180, -170}, {-190, 180, -180, 170},
        {180, -180, 180, 180},  {0, -180, 180, 0},      {540, -180, 180, 180},
        {-540.5f, -180, 180, 179.5f}, {725, 0, 360, 5}, {0, 0, 360, 360},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(projection::cspanf(c.value, c.a, c.b), c.expected) << c.value << " in " << c.a << ", " << c.b;
    }
}

TEST(Eqvlat, TangentLatitudeOfSecantCones) {
    EXPECT_ULPS(projection::eqvlat(30.0f, 60.0f), 45.689674f, 2);
    EXPECT_ULPS(projection::eqvlat(60.0f, 30.0f), 45.689674f, 2);
    EXPECT_ULPS(projection::eqvlat(25.0f, 25.0f), 25.0f, 2);       // close latitudes: the series
    EXPECT_ULPS(projection::eqvlat(-30.0f, -60.0f), -45.689674f, 2);
    // Latitudes 0.01 degree apart go through the series and land between them.
    const float close = projection::eqvlat(40.0f, 40.01f);
    EXPECT_GT(close, 40.0f);
    EXPECT_LT(close, 40.01f);
}

// A block set up by stlmbr alone with tangent latitude 90.
TEST(Stlmbr, BarePolarBlock) {
    projection::Parmap p{};
    projection::stlmbr(p, 90.0f, 0.0f);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[3], 0.0f);
    EXPECT_EQ(p[4], 1.0f);
    EXPECT_EQ(p[5], 0.0f);
    EXPECT_EQ(p[6], 6371.2f);

    float x = -1, y = -1;
    projection::cll2xy(p, 90.0f, 0.0f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0f);
    projection::cll2xy(p, 90.0f, 123.0f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0f);

    float lat = 0, lon = 0;
    projection::cxy2ll(p, 0.0f, 1.0f, lat, lon);
    EXPECT_EQ(lat, 90.0f);
    EXPECT_EQ(lon, 180.0f);

    // Elements 8 and 9: 2*eta - eta*eta at 89 and -89 on the reference
    // meridian, that is 1 - ((1 - s)/(1 + s))^(+-1) for gamma 1.
    const double s = std::sin(89.0 * kDegToRad);
    EXPECT_NEAR(p[7], 1.0 - (1.0 - s) / (1.0 + s), 1e-6);
    EXPECT_NEAR(p[8], 1.0 - (1.0 + s) / (1.0 - s), 1e-6 * 13130.0);
}

TEST(Stlmbr, WrapsTheReferenceLongitude) {
    projection::Parmap p{};
    projection::stlmbr(p, 25.0f, 265.0f);
    EXPECT_EQ(p[1], -95.0f);
    EXPECT_ULPS(p[0], static_cast<float>(std::sin(25.0f * 0.017453292f)), 0);
}

TEST(Cgszll, AtThePole) {
    projection::Parmap polar{};
    projection::stlmbr(polar, 90.0f, -105.0f);
    projection::stcm1p(polar, 1, 1, 60, -105, 60, -105, 47.625f, 0);
    EXPECT_EQ(projection::cgszll(polar, 90.0f, 0.0f), 2.0f * polar[6]);

    projection::Parmap south{};
    projection::stlmbr(south, -90.0f, 0.0f);
    EXPECT_EQ(projection::cgszll(south, -90.0f, 0.0f), 2.0f * south[6]);

    projection::Parmap lambert{};
    projection::stlmbr(lambert, 25.0f, -95.0f);
    projection::stcm1p(lambert, 1, 1, 12.19f, -133.459f, 25, -95, 81.2705f, 0);
    EXPECT_EQ(projection::cgszll(lambert, 90.0f, 0.0f), 0.0f);
    EXPECT_EQ(projection::cgszll(lambert, -90.0f, 0.0f), 0.0f);
}

// Up to a degree from the poles the grid size takes the sine and cosine of
// the latitude in single precision and the isometric latitude and the
// exponential in double. stcm1p's element 7, and with it every grid
// position, depends on these bits.
TEST(Cgszll, SingleSineAndCosineUpToADegreeFromThePoles) {
    for (const float tangent : {90.0f, -90.0f, 25.0f, -35.0f, 0.0f, 60.0f}) {
        projection::Parmap p{};
        projection::stlmbr(p, tangent, -95.0f);
        for (const float km_per_radius : {1.0f, 0.0074876f}) {
            p[6] = km_per_radius;
            int differing = 0;
            for (int i = -890; i <= 890; ++i) {
                const float lat = static_cast<float>(i) * 0.1f;
                const float s = std::sin(0.017453292f * lat);
                const float c = std::cos(0.017453292f * lat);
                const double u = 0.5 * std::log((1.0 + double{s}) / (1.0 - double{s}));
                const float scaled_cos = c * p[6];
                const auto expected = static_cast<float>(double{scaled_cos} * std::exp(double{p[0]} * u));
                if (projection::cgszll(p, lat, 0.0f) != expected) {
                    ++differing;
                    ADD_FAILURE() << "cone " << tangent << " at " << lat << ": " << projection::cgszll(p, lat, 0.0f)
                                  << " vs " << expected;
                }
                if (differing > 5) break;
            }
        }
    }
}

TEST(Stcm1p, GridSizeHoldsAtTheSizeLatitude) {
    projection::Parmap p{};
    projection::stlmbr(p, 90.0f, -105.0f);
    projection::stcm1p(p, 1.0f, 1.0f, 30.0f, -130.0f, 60.0f, -105.0f, 40.0f, 0.0f);
    EXPECT_ULPS(projection::cgszll(p, 60.0f, -105.0f), 40.0f, 2);

    float x = 0, y = 0;
    projection::cll2xy(p, 30.0f, -130.0f, x, y);
    EXPECT_NEAR(x, 1.0f, 1e-5);
    EXPECT_NEAR(y, 1.0f, 1e-5);
}

// On Mercator every point off the poles takes the series branches: the
// normalised coordinates are the longitude difference in radians and the
// isometric latitude.
TEST(GreatCircleKm, ArcsOfTheSphere) {
    constexpr double quarter = 6371.2 * std::numbers::pi / 2;
    struct Case {
        float lat1, lon1, lat2, lon2;
        double km;
    };
    const Case cases[] = {
        {0, 0, 0, 90, quarter},             // a quarter of the equator
        {0, 170, 0, -100, quarter},         // across the date line
        {10, 190, 10, -170, 0.0},           // one meridian in two ranges
        {90, 0, 0, 37, quarter},            // pole to equator, any meridian
        {45, 10, -45, -170, 2 * quarter},   // antipodes
        {40, -100, 40, -100, 0.0},          // the same point
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(projection::great_circle_km(c.lat1, c.lon1, c.lat2, c.lon2), c.km, 0.01)
            << c.lat1 << " " << c.lon1 << " " << c.lat2 << " " << c.lon2;
    }
}

TEST(Cnllxy, MercatorPlane) {
    projection::Parmap p{};
    projection::stlmbr(p, 0.0f, 100.0f);
    ASSERT_EQ(p[0], 0.0f);
    for (float lat : {-80.0f, -45.5f, 0.0f, 10.0f, 60.0f, 85.0f}) {
        for (float lon : {100.0f, -170.0f, 30.25f, 279.0f}) {
            float xi = 0, eta = 0;
            projection::cnllxy(p, lat, lon, xi, eta);
            const double s = std::sin(lat * kDegToRad);
            const double dl = projection::cspanf(lon - 100.0f, -180.0f, 180.0f) * kDegToRad;
            EXPECT_NEAR(xi, dl, 4e-7 * std::max(1.0, std::fabs(dl)));
            EXPECT_NEAR(eta, std::atanh(s), 4e-7 * std::max(1.0, std::fabs(std::atanh(s))));
            float back_lat = 0, back_lon = 0;
            projection::cnxyll(p, xi, eta, back_lat, back_lon);
            EXPECT_NEAR(back_lat, lat, 2e-5);
            EXPECT_NEAR(projection::cspanf(back_lon, -180.0f, 180.0f), projection::cspanf(lon, -180.0f, 180.0f), 2e-5);
        }
    }
}

TEST(Cc2gxy, MercatorKeepsTheWind) {
    projection::Parmap p{};
    projection::stlmbr(p, 0.0f, 100.0f);
    projection::stcm1p(p, 1, 1, -10, 80, 20, 100, 50, 0);
    for (float x : {1.0f, 37.5f, 100.0f}) {
        for (float y : {1.0f, 80.0f}) {
            float ug = 0, vg = 0;
            projection::cc2gxy(p, x, y, 3.5f, -7.25f, ug, vg);
            EXPECT_EQ(ug, 3.5f);
            EXPECT_EQ(vg, -7.25f);
        }
    }
}

class PolarWind : public ::testing::Test {
protected:
    void SetUp() override {
        projection::stlmbr(p, 90.0f, -105.0f);
        projection::stcm1p(p, 31, 41, 90, -105, 60, -105, 100, 0);
    }
    projection::Parmap p{};
};

TEST_F(PolarWind, ReferenceMeridianKeepsTheWind) {
    float x = 0, y = 0;
    projection::cll2xy(p, 50.0f, -105.0f, x, y);
    float ug = 0, vg = 0;
    projection::cc2gxy(p, x, y, 6.0f, -2.0f, ug, vg);
    EXPECT_NEAR(ug, 6.0f, 1e-5);
    EXPECT_NEAR(vg, -2.0f, 1e-5);
}

TEST_F(PolarWind, NinetyDegreesEastNorthPointsAlongMinusX) {
    float x = 0, y = 0;
    projection::cll2xy(p, 50.0f, -15.0f, x, y);
    float ug = 0, vg = 0;
    projection::cc2gxy(p, x, y, 0.0f, 5.0f, ug, vg);  // toward the north
    EXPECT_NEAR(ug, -5.0f, 1e-5);
    EXPECT_NEAR(vg, 0.0f, 1e-5);
    projection::cc2gxy(p, x, y, 5.0f, 0.0f, ug, vg);  // toward the east: along +y
    EXPECT_NEAR(ug, 0.0f, 1e-5);
    EXPECT_NEAR(vg, 5.0f, 1e-5);
}

// At the pole, and within 0.001 earth radii of it, the turn comes from the
// point's latitude and longitude.
TEST_F(PolarWind, AtAndNextToThePoleTurnsByLongitude) {
    const float unit = 6371.2f / p[6];  // grid units per earth radius
    for (float offset : {0.0f, 0.0004f, 0.0009f}) {
        const float x = 31.0f + offset * unit;
        const float y = 41.0f;
        float lat = 0, lon = 0;
        projection::cxy2ll(p, x, y, lat, lon);
        float ug = 0, vg = 0, ug_ll = 0, vg_ll = 0;
        projection::cc2gxy(p, x, y, 4.0f, 3.0f, ug, vg);
        projection::cc2gll(p, lat, lon, 4.0f, 3.0f, ug_ll, vg_ll);
        EXPECT_EQ(ug, ug_ll) << offset;
        EXPECT_EQ(vg, vg_ll) << offset;
        EXPECT_NEAR(std::hypot(ug, vg), 5.0, 1e-5);
    }
    float lat = 0, lon = 0;
    projection::cxy2ll(p, 31.0f, 41.0f, lat, lon);
    EXPECT_EQ(lat, 90.0f);
    EXPECT_EQ(lon, 180.0f);
}

}  // namespace
