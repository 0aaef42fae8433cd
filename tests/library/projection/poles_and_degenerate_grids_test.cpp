// Poles and degenerate set-ups: points near the pole opposite the cone's,
// grid sizes a hundredth of a degree from a pole, secant cones through a
// pole and two-point set-ups whose anchors coincide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

#include "projection/projection.h"

namespace {

constexpr double kDegToRad = 0.017453292f;  // the library's factor

struct Cone {
    const char* name;
    float tangent_lat;
};
constexpr Cone kCones[] = {
    {"north polar", 90.0f}, {"south polar", -90.0f}, {"lambert north", 25.0f}, {"lambert south", -35.0f}};

// The cone's own pole: latitudes within about 0.26 degrees of it are placed
// on it. The opposite pole lies at infinity: latitudes near it must land
// far away, never on the cone's pole.
TEST(ConePoles, OwnPoleTakesNearbyLatitudesOppositePoleDoesNot) {
    for (const auto& cone : kCones) {
        SCOPED_TRACE(cone.name);
        projection::Parmap p{};
        projection::stlmbr(p, cone.tangent_lat, 10.0f);
        const float side = cone.tangent_lat > 0 ? 1.0f : -1.0f;
        const float pole_eta = 1.0f / p[0];

        for (float lat : {89.8f, 89.95f, 90.0f}) {
            float xi = 1, eta = 0;
            projection::cnllxy(p, side * lat, 40.0f, xi, eta);
            EXPECT_EQ(xi, 0.0f) << lat;
            EXPECT_EQ(eta, pole_eta) << lat;
        }
        for (float lat : {89.8f, 89.95f, 90.0f}) {
            float xi = 0, eta = 0;
            projection::cnllxy(p, -side * lat, 40.0f, xi, eta);
            if (std::isfinite(xi) && std::isfinite(eta)) {
                EXPECT_GT(std::hypot(xi, eta - pole_eta), 10.0f) << -side * lat;  // earth radii
            }
        }

        // Just short of the threshold both formulas meet: the opposite side
        // grows steadily toward the opposite pole.
        float xi1 = 0, eta1 = 0, xi2 = 0, eta2 = 0;
        projection::cnllxy(p, -side * 89.7f, 10.0f, xi1, eta1);
        projection::cnllxy(p, -side * 89.8f, 10.0f, xi2, eta2);
        EXPECT_GT(std::fabs(eta2 - pole_eta), std::fabs(eta1 - pole_eta));
    }
}

// On a polar stereographic plane the distance from the pole grows as
// tan of half the colatitude, without bound toward the opposite pole.
TEST(ConePoles, OppositePoleDistanceFollowsTheProjection) {
    projection::Parmap p{};
    projection::stlmbr(p, 90.0f, 0.0f);
    for (float lat : {-89.0f, -89.8f, -89.9f, -89.99f}) {
        float xi = 0, eta = 0;
        projection::cnllxy(p, lat, 0.0f, xi, eta);
        // Distance from the pole in earth radii: (1 - s)/c, which is
        // (1 + |s|)/c for a southern latitude.
        const double s = std::sin(lat * kDegToRad);
        const double expected = (1.0 - s) / std::cos(lat * kDegToRad);
        EXPECT_NEAR(1.0 - eta, expected, 1e-5 * expected) << lat;
        EXPECT_EQ(xi, 0.0f);
    }
}

// Km per grid unit stays finite and exact next to a pole: on a polar
// stereographic grid it tends to twice element 7, on a Lambert grid to 0 as
// c^(1 - gamma).
TEST(CgszllNearPole, FiniteAndAccurate) {
    projection::Parmap polar{};
    projection::stlmbr(polar, 90.0f, 0.0f);
    projection::Parmap lambert{};
    projection::stlmbr(lambert, 25.0f, 0.0f);
    const double gamma = lambert[0];
    for (float lat = 89.98f; lat <= 89.9951f; lat += 0.001f) {
        const double colat = (90.0 - lat) * (std::numbers::pi / 180.0);
        const double c = std::sin(colat);
        const double s = std::cos(colat);

        const float km = projection::cgszll(polar, lat, 0.0f);
        ASSERT_TRUE(std::isfinite(km)) << lat;
        EXPECT_NEAR(km, polar[6] * (1.0 + s), 1e-6 * km) << lat;

        const float lkm = projection::cgszll(lambert, lat, 0.0f);
        ASSERT_TRUE(std::isfinite(lkm)) << lat;
        const double expected = lambert[6] * std::pow(c, 1.0 - gamma) * std::pow(1.0 + s, gamma);
        EXPECT_NEAR(lkm, expected, 1e-5 * expected) << lat;

        // And the same on the southern side.
        projection::Parmap south{};
        projection::stlmbr(south, -90.0f, 0.0f);
        EXPECT_NEAR(projection::cgszll(south, -lat, 0.0f), south[6] * (1.0 + s), 1e-6 * km) << -lat;
    }
    // Beyond 89.995 the polar grid answers with its pole value: no jump.
    EXPECT_NEAR(projection::cgszll(polar, 89.9949f, 0.0f), projection::cgszll(polar, 89.9951f, 0.0f), 1e-6 * polar[6]);
}

TEST(EqvlatAtPole, SecantThroughAPoleIsThePolarCone) {
    EXPECT_EQ(projection::eqvlat(90.0f, 60.0f), 90.0f);
    EXPECT_EQ(projection::eqvlat(60.0f, 90.0f), 90.0f);
    EXPECT_EQ(projection::eqvlat(90.0f, 90.0f), 90.0f);
    EXPECT_EQ(projection::eqvlat(90.0f, -30.0f), 90.0f);
    EXPECT_EQ(projection::eqvlat(-90.0f, -30.0f), -90.0f);
    EXPECT_EQ(projection::eqvlat(-45.0f, -90.0f), -90.0f);
    EXPECT_EQ(projection::eqvlat(-90.0f, -90.0f), -90.0f);
    // Next to the pole the secant cone is nearly polar.
    EXPECT_GT(projection::eqvlat(89.9f, 60.0f), 80.0f);
    // No cone is secant at both poles.
    EXPECT_TRUE(std::isnan(projection::eqvlat(90.0f, -90.0f)));
}

std::string captured(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

class TwoPointSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        projection::stlmbr(p, 0.0f, 0.0f);  // Mercator, as for a two-corner grid
        before = p;
    }
    projection::Parmap p{};
    projection::Parmap before{};
};

TEST_F(TwoPointSetUp, AnchorsPlacedOnTheirGridPoints) {
    bool ok = false;
    const std::string out = captured([&] { ok = projection::stcm2p(p, 1, 1, -10, 80, 100, 80, 40, 140); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, "");
    float x = 0, y = 0;
    projection::cll2xy(p, -10, 80, x, y);
    EXPECT_NEAR(x, 1.0f, 1e-4);
    EXPECT_NEAR(y, 1.0f, 1e-4);
    projection::cll2xy(p, 40, 140, x, y);
    EXPECT_NEAR(x, 100.0f, 1e-4);
    EXPECT_NEAR(y, 80.0f, 1e-4);
}

// Two anchors on one grid point would divide by zero: refused with a
// message, the block left as it was.
TEST_F(TwoPointSetUp, CoincidingGridPointsRefused) {
    bool ok = true;
    const std::string out = captured([&] { ok = projection::stcm2p(p, 5, 7, -10, 80, 5, 7, 40, 140); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("coincide"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(p, before);
}

TEST_F(TwoPointSetUp, CoincidingMapPositionsRefused) {
    bool ok = true;
    const std::string out = captured([&] { ok = projection::stcm2p(p, 1, 1, 40, 140, 100, 80, 40, 140); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(p, before);

    // Two distinct latitudes that both fall on a polar cone's pole.
    projection::Parmap polar{};
    projection::stlmbr(polar, 90.0f, 0.0f);
    const projection::Parmap polar_before = polar;
    captured([&] { ok = projection::stcm2p(polar, 1, 1, 89.8f, 0, 10, 10, 89.9f, 90); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(polar, polar_before);
}

}  // namespace
