// jolvent's conversion steps called in-process, and its run as a library:
// a stop reaches the caller with its status and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/run.h"
#include "jolvent.h"
#include "run_program.h"
#include "stops.h"

namespace {

using nongrib::jolvent::interfaces_to_levels;
using nongrib::jolvent::potential_to_temperature;
using nongrib::jolvent::stagger_to_mass;

// With four points no inside point is fitted: the ends come from their neighbours, so {1, 4, 9.5,
// 16.25} gives {1, 2.5, 6.75, 9.5}, and the last input value 16.25 is dropped.
TEST(JolventSteps, FourPointsAreMovedFromTheirNeighboursAlone) {
    std::vector<float> line{1.0f, 4.0f, 9.5f, 16.25f};
    stagger_to_mass(line);
    EXPECT_EQ(line, (std::vector<float>{1.0f, (1.0f + 4.0f) / 2.0f, (4.0f + 9.5f) / 2.0f, 9.5f}));
}

// The first value is kept, the middle is the mean of the first two and the last takes the second
// value, so 100 never reaches the output.
TEST(JolventSteps, ThreePointsKeepTheMeanInTheMiddle) {
    std::vector<float> line{2.0f, 6.0f, 100.0f};
    stagger_to_mass(line);
    EXPECT_EQ(line, (std::vector<float>{2.0f, 4.0f, 6.0f}));
}

// Traced for point 2: (9*(-1 + 4) - (3 + 1.5))/16 = (27 - 4.5)/16 = 1.40625; the two points at
// each end use only their neighbours.
TEST(JolventSteps, InsidePointsComeFromTheFittedQuadratic) {
    // Six points: points 3 and 4 are fitted; the fit equals the cubic
    // midpoint rule (9*(b+c) - (a+d))/16.
    const std::vector<float> u{3.0f, -1.0f, 4.0f, 1.5f, 5.0f, 9.0f};
    std::vector<float> line = u;
    stagger_to_mass(line);
    EXPECT_EQ(line[0], u[0]);
    EXPECT_EQ(line[1], (u[0] + u[1]) / 2.0f);
    EXPECT_NEAR(line[2], (9.0 * (u[1] + u[2]) - (u[0] + u[3])) / 16.0, 1e-5);
    EXPECT_NEAR(line[3], (9.0 * (u[2] + u[3]) - (u[1] + u[4])) / 16.0, 1e-5);
    EXPECT_EQ(line[4], (u[3] + u[4]) / 2.0f);
    EXPECT_EQ(line[5], u[4]);
}

// For a straight line the rule (9*(b+c) - (a+d))/16 gives exactly the midpoint, so any difference
// here is float rounding on values up to about 51.75; the loop leaves out the two end points on
// each side.
TEST(JolventSteps, AWindChangingAtAConstantRateIsReproduced) {
    // Along a long row the fit still gives the straight line's midpoints,
    // apart from single-precision rounding.
    std::vector<float> line(200);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = 2.0f + 0.25f * static_cast<float>(i);
    stagger_to_mass(line);
    for (std::size_t i = 2; i + 2 < line.size(); ++i)
        EXPECT_NEAR(line[i], 2.0f + 0.25f * (static_cast<float>(i) - 0.5f), 5e-3) << i;
}

// Each level value is the mean of the interface above and the one below at the same point, e.g.
// the last point of the lowest level is (5 + 8)/2 = 6.5.
TEST(JolventSteps, VerticalVelocityIsTheMeanOfTheInterfaces) {
    // Two points per level, three levels, four interfaces (top first).
    const std::vector<float> interfaces{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    EXPECT_EQ(interfaces_to_levels(interfaces, 2), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.5f}));
}

// EXPECT_EQ is exact, so the step must compute the factor as float pow of p/1000 to 0.286, giving
// a factor of 1 at 1000.
TEST(JolventSteps, PotentialTemperatureAtAThousandHectopascalsIsTheTemperature) {
    std::vector<float> theta{300.0f, 300.0f};
    potential_to_temperature(theta, std::vector<float>{1000.0f, 500.0f});
    EXPECT_EQ(theta[0], 300.0f);
    EXPECT_EQ(theta[1], 300.0f * std::pow(0.5f, 0.286f));
}

// A layout whose header is a plain list of numbers, for the run's refusals.
nongrib::jolvent::Layout test_layout() {
    return nongrib::jolvent::Layout{
        .name = "testrun",
        .usage = {"Test layout", "Usage: testrun [Arg-1] [Arg-2] [Arg-3] [Arg-4]"},
        .header_file = [](std::string_view base) { return "header" + std::string(base); },
        .header_values = 10,
        .grids = 1,
        .nest_grid = [](const nongrib::jolvent::HeaderValues& h, int) {
            // The nest grid's values come from header elements 7, 8 and 9, with element 9 used
            // twice.
            return nongrib::jolvent::NestGrid{h(7), h(8), h(9), h(9), 10.0f, 20.0f};
        },
        .dsigma_at = 0,
        .sigma_at = 9,
        .max_points = 1000,
        .last_hour = 3,
        .surface_fields = {"a", "b", "c", "d", "e", "f"},
        .upper_fields = {"g", "h", "i", "j", "k", "l"},
        .terrain_time = "",
        .precipitation_time = "",
        .surface_file = [](const nongrib::jolvent::FieldName& f) { return std::string(f.field); },
        .upper_file = [](const nongrib::jolvent::FieldName& f) { return std::string(f.field); },
    };
}

// start_run runs before and after each test, so stop state never carries between tests; dir is
// declared before cwd, so the folder exists when the working directory changes and is still there
// when it is restored.
class JolventInProcess : public ::testing::Test {
protected:
    void SetUp() override { common::start_run(); }
    void TearDown() override { common::start_run(); }
    pkdtest::TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
};

TEST_F(JolventInProcess, AProjectionOutsideTheThreeStopsWithStatusOne) {
    // nz 1, projection 5; the rest is never reached.
    pkdtest::write_file(dir.file("header2004072312"),
                        " 0.100000E+01 0.100000E+01 0.500000E+01 0.300000E+02 0.600000E+02\n"
                        " 0.100000E+01 0.400000E+01 0.400000E+01 0.100000E+05 0.100000E+02\n");
    const nongrib::jolvent::Layout layout = test_layout();
    // header_file maps the base time to "header2004072312", the file written above, read from the
    // working directory; grid "1" and hour "0" are the run's other arguments.
    const auto stop = pkdtest::stop_of([&] { nongrib::jolvent::convert(layout, {"", "2004072312", "1", "0"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(),
              (std::vector<std::string>{"ERROR: header - map projection not supported", "  Projection type: 5"}));
}

// The tenth header value, 1234560, sits at index 9, the layout's sigma_at, and the projection here
// is a valid 2, so the level height check is what stops the run.
TEST_F(JolventInProcess, ALevelHeightTheConfigurationCannotHoldIsRefused) {
    pkdtest::write_file(dir.file("header2004072312"),
                        " 0.100000E+01 0.100000E+01 0.200000E+01 0.300000E+02 0.600000E+02\n"
                        " 0.100000E+01 0.400000E+01 0.400000E+01 0.100000E+05 0.123456E+07\n");
    const nongrib::jolvent::Layout layout = test_layout();
    const auto stop = pkdtest::stop_of([&] { nongrib::jolvent::convert(layout, {"", "2004072312", "1", "0"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 1);
    ASSERT_FALSE(stop->lines().empty());
    // Only the first line is checked; the lines after it are not pinned down.
    EXPECT_EQ(stop->lines()[0], "ERROR: header - level height out of range");
}

}  // namespace
