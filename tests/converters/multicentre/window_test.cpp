// The -g 4 window on fine latitude-longitude input (0.1 and 0.2 degrees,
// stored from the north and from the south): for centres on the input
// points and between them, every record holds at each point the value of
// the position the configuration gives it (the fixtures' 2 m temperature is
// the latitude, their 1000 hPa temperature 100 times the longitude), and
// the window's middle point is the input point at or just south-west of
// the centre.
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "dastrin_test.h"

namespace {

using dastrintest::DastrinTest;

constexpr int kNx = 15, kNy = 11;

struct Fine {
    std::string fixture;
    double step;
};

void PrintTo(const Fine& c, std::ostream* os) { *os << c.fixture; }

std::string number(double v) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << v;
    return text.str();
}

// A grid-value line's number.
double value_of(const std::string& line) { return std::stod(line.substr(20)); }

class DastrinWindow : public DastrinTest, public ::testing::WithParamInterface<Fine> {
protected:
    // Runs one centre and checks the records against the configuration.
    void check_centre(double lat, double lon) {
        const Fine& c = GetParam();
        SCOPED_TRACE("-y" + number(lat) + " -x" + number(lon));
        std::filesystem::remove(dir.file("DATA.PKD"));
        const auto outcome = run({"-i" + c.fixture, "-g4", "-y" + number(lat), "-x" + number(lon),
                                  "-n" + std::to_string(kNx) + ":" + std::to_string(kNy)});
        ASSERT_FALSE(outcome.stop) << outcome.stop->what();
        ASSERT_EQ(outcome.status, 0);
        const std::vector<std::string> config = lines("CFG_PKD");
        ASSERT_GE(config.size(), 18u);
        const double dlat = value_of(config[5]), dlon = value_of(config[6]);
        const double first_lat = value_of(config[12]), first_lon = value_of(config[13]);
        EXPECT_NEAR(dlat, c.step, 1e-9);
        EXPECT_NEAR(dlon, c.step, 1e-9);
        // The middle point: the input point at the centre, or just south-west of it.
        const double middle_lat = first_lat + (kNy / 2) * dlat, middle_lon = first_lon + (kNx / 2) * dlon;
        EXPECT_LE(middle_lat, lat + 0.02 * c.step);
        EXPECT_GT(middle_lat, lat - c.step);
        EXPECT_LE(middle_lon, lon + 0.02 * c.step);
        EXPECT_GT(middle_lon, lon - c.step);

        const pkdtest::PackedFile file = data_file();
        ASSERT_EQ(file.periods.size(), 1u);
        const pkdtest::Record* latitude = pkdtest::find(file.periods[0], "T02M", 0);
        const pkdtest::Record* longitude = pkdtest::find(file.periods[0], "TEMP", 1);
        ASSERT_TRUE(latitude && longitude);
        const std::vector<float> lats = pkdtest::unpack(*latitude, kNx, kNy);
        const std::vector<float> lons = pkdtest::unpack(*longitude, kNx, kNy);
        // A quarter step tells every row and column from its neighbours.
        for (int j = 1; j <= kNy; ++j) {
            for (int i = 1; i <= kNx; ++i) {
                const auto k = static_cast<std::size_t>((j - 1) * kNx + i - 1);
                ASSERT_NEAR(lats[k], first_lat + (j - 1) * dlat, 0.25 * c.step) << "point " << i << " " << j;
                ASSERT_NEAR(lons[k], 100.0 * (first_lon + (i - 1) * dlon), 25.0 * c.step) << "point " << i << " " << j;
            }
        }
    }
};

// Centres on input points: a row and a column of them through the grid.
TEST_P(DastrinWindow, CentresOnInputPoints) {
    copy(GetParam().fixture);
    const double step = GetParam().step;
    for (int k = 0; k <= 10; ++k) check_centre(39.0 + k * step, 12.0 + (10 - k) * step);
    for (int k = 0; k <= 15; ++k) check_centre(40.0 + ((k * 7) % 11 - 5) * step, 11.0 + k * step);
}

// Centres between input points: the window starts at the input point
// south-west of the corner they give, and the configuration says so.
TEST_P(DastrinWindow, CentresBetweenInputPoints) {
    copy(GetParam().fixture);
    const double step = GetParam().step;
    for (double fraction : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        check_centre(40.0 + fraction * step, 12.5 + fraction * step);
        check_centre(40.0 + fraction * step, 12.5);
        check_centre(40.0, 12.5 + fraction * step);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, DastrinWindow,
                         ::testing::Values(Fine{"fine_01_north_south.grib1", 0.1}, Fine{"fine_01_south_north.grib1", 0.1},
                                           Fine{"fine_02_north_south.grib1", 0.2},
                                           Fine{"fine_02_south_north.grib1", 0.2}),
                         [](const auto& info) {
                             const std::string& f = info.param.fixture;
                             return dastrintest::test_name(f.substr(0, f.find('.')));
                         });

// The centre the 0.1-degree input used to shift by a row and a column
// (the corner index was taken with a single-precision integer part).
TEST_F(DastrinWindow, TheCornerOfACentreOnAnInputPoint) {
    copy("fine_01_north_south.grib1");
    const auto r = set_up({"-ifine_01_north_south.grib1", "-g4", "-y40.3", "-x12.9", "-n15:11"});
    // 39.8 N: row 19 from the south edge at 38 N; 12.2 E: column 23 from 10 E.
    EXPECT_EQ(r->state().analysis.jlat1, 19);
    EXPECT_EQ(r->state().analysis.ilon1, 23);
    EXPECT_TRUE(logged("Extract grid corner lower left:  39.8 12.2"));
}

}  // namespace
