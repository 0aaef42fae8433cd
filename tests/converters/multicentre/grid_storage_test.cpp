// Input grids as a grid description may store them: increments flagged as
// not given, columns stored from the east, rows from either side, the
// points of each column one after another. Each is read in its true order
// and gives the file the same area stored from the north-west does; rows
// whose scanning mode and latitudes disagree are refused.
#include <algorithm>
#include <filesystem>

#include "dastrin_test.h"
#include "grib_files.h"
#include "input_grid.h"

namespace {

using dastrintest::DastrinTest;

struct Stored {
    std::string fixture;
    std::string same_as;            // the fixture stored from the west with the same row order
    std::vector<std::string> grid;  // the output grid's options
};

void PrintTo(const Stored& c, std::ostream* os) { *os << c.fixture << " " << ::testing::PrintToString(c.grid); }

class DastrinGridStorage : public DastrinTest, public ::testing::WithParamInterface<Stored> {
protected:
    struct Output {
        std::vector<std::string> configuration;
        std::string data;
    };
    Output output(const std::string& fixture, const std::vector<std::string>& grid) {
        for (const char* name : {"DATA.PKD", "PKDTIME", "CFG_PKD", "CFG_GRIB"}) std::filesystem::remove(dir.file(name));
        std::vector<std::string> arguments{"-i" + fixture};
        arguments.insert(arguments.end(), grid.begin(), grid.end());
        const auto outcome = run(arguments);
        EXPECT_FALSE(outcome.stop) << (outcome.stop ? outcome.stop->what() : "");
        EXPECT_EQ(outcome.status, 0);
        return {lines("CFG_PKD"), pkdtest::read_file(dir.file("DATA.PKD"))};
    }
};

TEST_P(DastrinGridStorage, ReadInItsTrueOrder) {
    const Stored& c = GetParam();
    copy(c.same_as);
    copy(c.fixture);
    // The same values (ecCodes' reading of both).
    const auto sorted = [](const std::string& fixture) {
        std::vector<std::vector<float>> values = dastrintest::decoded(fixture);
        for (auto& v : values) std::sort(v.begin(), v.end());
        return values;
    };
    ASSERT_EQ(sorted(c.fixture), sorted(c.same_as));

    const Output expected = output(c.same_as, c.grid);
    const Output got = output(c.fixture, c.grid);
    EXPECT_EQ(got.configuration, expected.configuration);
    EXPECT_EQ(got.data, expected.data);
    EXPECT_FALSE(logged("Message not on the analysed input grid"));
}

const std::vector<std::vector<std::string>> kGrids{
    {"-g3"}, {"-g4", "-y40", "-x22", "-n12:9"}, {"-g0", "-y39", "-x21", "-d100", "-n12:9"}};

std::vector<Stored> cases() {
    std::vector<Stored> out;
    for (const auto& [fixture, same_as] : std::vector<std::pair<std::string, std::string>>{
             {"cut_not_given.grib1", "cut_north_south.grib1"},
             {"cut_westward.grib1", "cut_north_south.grib1"},
             {"cut_down_columns.grib1", "cut_north_south.grib1"},
             {"cut_westward_south_north.grib1", "cut_south_north.grib1"}}) {
        for (const auto& grid : kGrids) out.push_back({fixture, same_as, grid});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DastrinGridStorage, ::testing::ValuesIn(cases()), [](const auto& info) {
    const std::string& f = info.param.fixture;
    return dastrintest::test_name(f.substr(0, f.find('.'))) + "_" + dastrintest::test_name(info.param.grid[0]);
});

// Increments flagged as not given: the analysis computes them from the first
// and last points and the counts, and the configuration holds them.
TEST_F(DastrinGridStorage, IncrementsNotGivenAreComputed) {
    copy("cut_not_given.grib1");
    const Output got = output("cut_not_given.grib1", {"-g3"});
    ASSERT_GE(got.configuration.size(), 18u);
    EXPECT_EQ(got.configuration[5], "Ref Lat:                 2.000");
    EXPECT_EQ(got.configuration[6], "Ref Lon:                 2.000");
    EXPECT_TRUE(logged(" Input data corner and spacing:     48.000    10.000    -2.000     2.000"));
}

// Rows whose scanning mode says they are stored from the south while the
// first latitude lies north of the last: their order cannot be told, and
// the run is refused before anything is written.
TEST_F(DastrinGridStorage, RowsWhoseOrderCannotBeToldAreRefused) {
    std::string bytes;
    for (std::string m : pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + "cut_north_south.grib1"))) {
        const auto pds = static_cast<std::size_t>(static_cast<unsigned char>(m[8]) << 16 |
                                                  static_cast<unsigned char>(m[9]) << 8 |
                                                  static_cast<unsigned char>(m[10]));
        m[8 + pds + 27] = static_cast<char>(64);  // grid description octet 28: the scanning mode
        bytes += m;
    }
    pkdtest::write_file(dir.file("contradicting.grib1"), bytes);
    const auto outcome = run({"-icontradicting.grib1", "-g3"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(),
              (std::vector<std::string>{"Input grid rows stored from the south (scanning mode 64) but its first and "
                                        "last latitudes 48 30 run the other way",
                                        "At GRIB message: file contradicting.grib1 byte offset 0"}));
    EXPECT_FALSE(platform::file_exists(dir.file("CFG_PKD")));
}

// The grid a description gives, element by element (KGDS as decoded).
struct Description {
    std::string name;
    std::vector<std::pair<int, int>> elements;  // element, value; the rest as in the base below
    float clat1, clon1, dlat, dlon;
};

void PrintTo(const Description& c, std::ostream* os) { *os << c.name; }

class DastrinInputGrid : public ::testing::TestWithParam<Description> {};

TEST_P(DastrinInputGrid, Read) {
    // 5 by 4 points from 50 N 10 E to 47 N 18 E, increments given.
    grib::Kgds kgds{};
    for (const auto& [e, v] : std::vector<std::pair<int, int>>{
             {1, 0}, {2, 5}, {3, 4}, {4, 50000}, {5, 10000}, {6, 128}, {7, 47000}, {8, 18000}, {9, 2000},
             {10, 1000}, {11, 0}}) {
        kgds(e) = v;
    }
    for (const auto& [e, v] : GetParam().elements) kgds(e) = v;
    const multicentre::GridReading r = multicentre::read_input_grid(kgds);
    ASSERT_TRUE(r.usable()) << ::testing::PrintToString(r.refusal);
    EXPECT_EQ(r.grid.nlon, kgds(2));
    EXPECT_EQ(r.grid.nlat, 4);
    EXPECT_EQ(r.grid.clat1, GetParam().clat1);
    EXPECT_EQ(r.grid.clon1, GetParam().clon1);
    EXPECT_EQ(r.grid.dlat, GetParam().dlat);
    EXPECT_EQ(r.grid.dlon, GetParam().dlon);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, DastrinInputGrid,
    ::testing::Values(
        Description{"Given", {}, 50.0f, 10.0f, -1.0f, 2.0f},
        // Flagged not given: from the points and counts, whatever the octets hold.
        Description{"FlagClear", {{6, 0}, {9, 65535}, {10, 65535}}, 50.0f, 10.0f, -1.0f, 2.0f},
        Description{"FlagClearOtherOctets", {{6, 0}, {9, 1}, {10, 7}}, 50.0f, 10.0f, -1.0f, 2.0f},
        // All ones with the flag set: not given either.
        Description{"AllOnes", {{9, 65535}, {10, 65535}}, 50.0f, 10.0f, -1.0f, 2.0f},
        // Across the meridian 0, and round the earth.
        Description{"AcrossMeridian", {{5, 350000}, {8, 6000}, {9, 65535}}, 50.0f, 350.0f, -1.0f, 4.0f},
        Description{"NegativeFirst", {{5, -10000}, {8, 6000}, {9, 65535}}, 50.0f, 350.0f, -1.0f, 4.0f},
        Description{"RoundTheEarth", {{2, 361}, {5, 0}, {8, 360000}, {9, 65535}}, 50.0f, 0.0f, -1.0f, 1.0f},
        // Columns from the east: the first column is the last point's.
        Description{"Westward", {{11, 128}, {5, 18000}, {8, 10000}}, 50.0f, 10.0f, -1.0f, 2.0f},
        Description{"WestwardNotGiven", {{11, 128}, {5, 18000}, {8, 10000}, {6, 0}}, 50.0f, 10.0f, -1.0f, 2.0f},
        // Rows from the south.
        Description{"FromSouth", {{11, 64}, {4, 47000}, {7, 50000}}, 47.0f, 10.0f, 1.0f, 2.0f},
        Description{"FromSouthNotGiven", {{11, 64}, {4, 47000}, {7, 50000}, {6, 0}}, 47.0f, 10.0f, 1.0f, 2.0f}),
    [](const auto& info) { return info.param.name; });

TEST(DastrinInputGridRefusals, NamedByWhatIsWrong) {
    grib::Kgds kgds{};
    for (const auto& [e, v] : std::vector<std::pair<int, int>>{
             {1, 0}, {2, 5}, {3, 4}, {4, 50000}, {5, 10000}, {6, 0}, {7, 47000}, {8, 18000}, {11, 0}}) {
        kgds(e) = v;
    }
    grib::Kgds one_column = kgds;
    one_column(2) = 1;
    EXPECT_EQ(multicentre::read_input_grid(one_column).refusal,
              std::vector<std::string>{"Input grid without usable size or spacing (nlon, nlat, dlon, dlat):  1 4 0 1"});
    grib::Kgds rotated = kgds;
    rotated(1) = 10;
    EXPECT_EQ(multicentre::read_input_grid(rotated).refusal,
              std::vector<std::string>{"Input grid is not a latitude-longitude grid; grid type:  10"});
    grib::Kgds north_first_from_south = kgds;
    north_first_from_south(11) = 64;
    EXPECT_EQ(multicentre::read_input_grid(north_first_from_south).refusal,
              std::vector<std::string>{"Input grid rows stored from the south (scanning mode 64) but its first and "
                                       "last latitudes 50 47 run the other way"});
}

// The values of a message in the grid's order: 3 columns, 2 rows; the value
// names its column (from the west) and row (as stored): 10 * column + row.
struct Order {
    int scanning_mode;
    std::vector<float> stored;
};

void PrintTo(const Order& c, std::ostream* os) { *os << "scanning mode " << c.scanning_mode; }

class DastrinGridOrder : public ::testing::TestWithParam<Order> {};

TEST_P(DastrinGridOrder, RowsFromTheWest) {
    std::vector<float> values = GetParam().stored;
    bool missing[6];
    for (std::size_t k = 0; k < 6; ++k) missing[k] = values[k] == 21.0f;  // one point flagged
    multicentre::to_grid_order(GetParam().scanning_mode, 3, 2, values, std::span<bool>(missing, 6));
    EXPECT_EQ(values, (std::vector<float>{11, 21, 31, 12, 22, 32}));
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(missing[k], k == 1) << k;
}

INSTANTIATE_TEST_SUITE_P(Modes, DastrinGridOrder,
                         ::testing::Values(Order{0, {11, 21, 31, 12, 22, 32}}, Order{64, {11, 21, 31, 12, 22, 32}},
                                           Order{128, {31, 21, 11, 32, 22, 12}},
                                           Order{128 | 64, {31, 21, 11, 32, 22, 12}},
                                           Order{32, {11, 12, 21, 22, 31, 32}},
                                           Order{128 | 32, {31, 32, 21, 22, 11, 12}}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.scanning_mode); });

}  // namespace
