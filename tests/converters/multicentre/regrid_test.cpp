// regrid: the latitude-longitude cut of input stored either way round, the
// bilinear interpolation to the conformal grids with its edges, the domain
// test (stop 104) and bit-mapped input.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dastrin_test.h"
#include "nearest_valid.h"
#include "platform/units.h"
#include "projection/conformal_grid.h"

namespace {

using dastrintest::DastrinTest;

// The cut fixtures' surface pressure as a function of the point, in hPa as
// the output holds it (the fixture's values are read as Pa).
float cut_value(float lat, float lon) { return 0.01f * (280.0f + 0.75f * lat - 0.25f * lon + 0.01f * lat * lon); }

class DastrinRegrid : public DastrinTest {
protected:
    void SetUp() override {
        DastrinTest::SetUp();
        for (const char* f : {"cut_north_south.grib1", "cut_south_north.grib1"}) copy(f);
    }
    // Runs and returns the data file's bytes (the file is then removed).
    std::string output_of(const std::vector<std::string>& arguments) {
        const auto outcome = run(arguments);
        EXPECT_FALSE(outcome.stop) << (outcome.stop ? outcome.stop->lines().front() : "");
        EXPECT_EQ(outcome.status, 0);
        std::string bytes = pkdtest::read_file(dir.file("DATA.PKD"));
        std::filesystem::remove(dir.file("DATA.PKD"));
        return bytes;
    }
};

// Output rows run from the south whichever way the input is stored, so the
// same area stored either way gives the same file.
TEST_F(DastrinRegrid, LatitudeLongitudeCutOfInputStoredEitherWay) {
    const std::string north_first = output_of({"-icut_north_south.grib1", "-g3"});
    const auto config = lines("CFG_PKD");
    const std::string south_first = output_of({"-icut_south_north.grib1", "-g3"});
    EXPECT_EQ(lines("CFG_PKD"), config);
    EXPECT_EQ(north_first, south_first);

    pkdtest::write_file(dir.file("DATA.PKD"), north_first);
    const pkdtest::PackedFile file = data_file();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Record* prss = pkdtest::find(file.periods[0], "PRSS", 0);
    ASSERT_NE(prss, nullptr);
    const std::vector<float> got = pkdtest::unpack(*prss, 12, 10);
    for (int j = 1; j <= 10; ++j) {
        for (int i = 1; i <= 12; ++i) {
            const float lat = 30.0f + 2.0f * static_cast<float>(j - 1), lon = 10.0f + 2.0f * static_cast<float>(i - 1);
            EXPECT_NEAR(got[static_cast<std::size_t>((j - 1) * 12 + i - 1)], cut_value(lat, lon),
                        dastrintest::packing_tolerance(*prss, 1.0f) + 1e-4f)
                << i << " " << j;
        }
    }
}

TEST_F(DastrinRegrid, ExtractWindowOfInputStoredEitherWay) {
    // 12 by 9 points from 32 N, 10 E: input rows 2 to 10 from the south.
    const std::string north_first = output_of({"-icut_north_south.grib1", "-g4", "-y40", "-x22", "-n12:9"});
    EXPECT_TRUE(logged("Extract grid corner lower left:  32 10"));
    const std::string south_first = output_of({"-icut_south_north.grib1", "-g4", "-y40", "-x22", "-n12:9"});
    EXPECT_EQ(north_first, south_first);
    pkdtest::write_file(dir.file("DATA.PKD"), north_first);
    const pkdtest::PackedFile file = data_file();
    const pkdtest::Record* prss = pkdtest::find(file.periods.at(0), "PRSS", 0);
    ASSERT_NE(prss, nullptr);
    const std::vector<float> got = pkdtest::unpack(*prss, 12, 9);
    for (int j = 1; j <= 9; ++j) {
        for (int i = 1; i <= 12; ++i) {
            EXPECT_NEAR(got[static_cast<std::size_t>((j - 1) * 12 + i - 1)],
                        cut_value(32.0f + 2.0f * static_cast<float>(j - 1), 10.0f + 2.0f * static_cast<float>(i - 1)),
                        dastrintest::packing_tolerance(*prss, 1.0f) + 1e-4f);
        }
    }
}

// Input stored south to north interpolates onto a conformal grid as input
// stored north to south does (to within the rounding of the other order).
TEST_F(DastrinRegrid, ConformalGridFromInputStoredEitherWay) {
    const std::vector<std::string> grid{"-g0", "-y39", "-x21", "-d100", "-n12:9"};
    auto with = [&](const std::string& input) {
        std::vector<std::string> a{"-i" + input};
        a.insert(a.end(), grid.begin(), grid.end());
        return a;
    };
    pkdtest::write_file(dir.file("DATA.PKD"), output_of(with("cut_north_south.grib1")));
    const pkdtest::PackedFile north_first = data_file();
    pkdtest::write_file(dir.file("DATA.PKD"), output_of(with("cut_south_north.grib1")));
    const pkdtest::PackedFile south_first = data_file();
    for (const char* id : {"PRSS"}) {
        const pkdtest::Record* a = pkdtest::find(north_first.periods.at(0), id, 0);
        const pkdtest::Record* b = pkdtest::find(south_first.periods.at(0), id, 0);
        ASSERT_TRUE(a && b);
        const std::vector<float> va = pkdtest::unpack(*a, 12, 9), vb = pkdtest::unpack(*b, 12, 9);
        for (std::size_t k = 0; k < va.size(); ++k) EXPECT_NEAR(va[k], vb[k], 2.0f * a->label.precision + 1e-3f);
    }
}

// On input that goes round the earth, a point east of the last column lies
// between it and the first one: a = P + fx*(Q - P) along the row.
TEST_F(DastrinRegrid, GlobalInputWrapsEastOfTheLastColumn) {
    copy("periods_primary.grib1");
    // Mercator centred on the equator at 355 E: its centre (6, 6) lies
    // half-way between column 36 (350 E) and column 1 (0 E) of row 10.
    const auto outcome = run({"-iperiods_primary.grib1", "-g0", "-y0", "-x355", "-d100", "-n11", "-t1"});
    EXPECT_EQ(outcome.status, 0);
    const std::vector<float> t02m = dastrintest::message_values("periods_primary.grib1", 167, 0, 0);
    const float p = t02m[9 * 36 + 35], q = t02m[9 * 36 + 0];
    const float want = p + 0.5f * (q - p);
    const pkdtest::PackedFile file = data_file();
    const pkdtest::Record* r = pkdtest::find(file.periods.at(0), "T02M", 0);
    ASSERT_NE(r, nullptr);
    const float got = pkdtest::unpack(*r, 11, 11)[5 * 11 + 5];
    EXPECT_NEAR(got, want, dastrintest::packing_tolerance(*r, got) + 1e-3f);
    EXPECT_GT(std::fabs(q - p), 4.0f * r->label.precision) << "the columns must differ for this test to tell";
}

struct Outside {
    std::string fixture;
    std::vector<std::string> options;
    std::vector<std::string> lines;
};

void PrintTo(const Outside& c, std::ostream* os) { *os << c.fixture; }

class DastrinDomain : public DastrinTest, public ::testing::WithParamInterface<Outside> {};

TEST_P(DastrinDomain, AnOutputPointOutsideTheInputGridStops104BeforeTheDataFile) {
    const Outside& c = GetParam();
    copy(c.fixture);
    std::vector<std::string> arguments{"-i" + c.fixture};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto outcome = run(arguments);
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(outcome.stop->code(), 104);
    EXPECT_EQ(outcome.stop->lines(), c.lines);
    EXPECT_FALSE(platform::file_exists("DATA.PKD"));
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DastrinDomain,
    ::testing::Values(
        // A polar grid far from a regional input.
        Outside{"area_north_south.grib1",
                {"-g1"},
                {"ERROR: PKD grid beyond the input data domain", "Output grid:  1 1 29.019283 235",
                 "Input  grid:  103 10.392286 15 10"}},
        // Column 9 of the first row lies just east of the input's last
        // column: refused, not blended with the first column.
        Outside{"area_north_south.grib1",
                {"-g0", "-y41", "-x14", "-d100", "-n15:10"},
                {"ERROR: PKD grid beyond the input data domain", "Output grid:  9 1 36.95073 15.122589",
                 "Input  grid:  15.049036 7.2197084 15 10"}},
        // A point between the last row (30 N) and the one after it: refused,
        // not blended with the first row (48 N).
        Outside{"cut_north_south.grib1",
                {"-g0", "-y32", "-x21", "-d100", "-n12:9"},
                {"ERROR: PKD grid beyond the input data domain", "Output grid:  1 1 28.277142 15.392853",
                 "Input  grid:  3.6964264 10.861429 12 10"}},
        // Input stored from the south: a point south of its first row.
        Outside{"cut_south_north.grib1",
                {"-g0", "-y31", "-x21", "-d100", "-n12:9"},
                {"ERROR: PKD grid beyond the input data domain", "Output grid:  1 1 27.281872 15.444092",
                 "Input  grid:  3.722046 -0.3590641 12 10"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class DastrinBitMap : public DastrinTest {
protected:
    void SetUp() override {
        DastrinTest::SetUp();
        copy("bitmap_field.grib1");
    }
    // The fixture's 2 m temperature at 00 h (message order, -999 missing).
    static std::vector<float> input() { return dastrintest::message_values("bitmap_field.grib1", 167, 0, 0); }
    static bool missing(int i, int j) { return i >= 3 && i <= 12 && j >= 5 && j <= 12; }
};

// Cut: each missing point takes the value of the nearest valid point in
// both directions (the fill's rule on a tie; the output rows from the
// south), across the meridian 0 on this grid that goes round the earth.
TEST_F(DastrinBitMap, CutPointsTakeTheNearestValidValue) {
    run({"-ibitmap_field.grib1", "-t1"});
    // The output grid is the input grid.
    EXPECT_TRUE(
        logged("*WARNING* bit map: T02M at level 0: 80 of 684 points missing, filled from the nearest valid point"));
    const pkdtest::PackedFile file = data_file();
    const pkdtest::Record* r = pkdtest::find(file.periods.at(0), "T02M", 0);
    ASSERT_NE(r, nullptr);
    const std::vector<float> got = pkdtest::unpack(*r, 36, 19);
    const std::vector<float> in = input();
    int from_column = 0, from_row = 0;  // missing points filled along their row, along their column
    for (int jo = 1; jo <= 19; ++jo) {  // output row, from the south
        for (int i = 1; i <= 36; ++i) {
            const int j = 20 - jo;  // input row, from the north
            const auto from = pkdtest::nearest_valid(
                36, 19, i, jo, [](int ii, int jj) { return !missing(ii, 20 - jj); }, true);
            ASSERT_TRUE(from.has_value());
            if (missing(i, j)) {
                from_column += from->second == jo;
                from_row += from->first == i;
            }
            const float want = in[static_cast<std::size_t>((20 - from->second - 1) * 36 + from->first - 1)];
            const float value = got[static_cast<std::size_t>((jo - 1) * 36 + i - 1)];
            ASSERT_NEAR(value, want, dastrintest::packing_tolerance(*r, value)) << i << " " << j;
        }
    }
    // The block is 10 columns by 8 rows: some of its points are nearer its
    // northern or southern edge than its eastern or western one.
    EXPECT_GT(from_column, 0);
    EXPECT_GT(from_row, 0);
}

// A block missing across the meridian 0 (columns 35 to 3 of a 36-column
// global grid): its points take the valid point nearest the shorter way
// round, west across the meridian as well as east.
TEST_F(DastrinBitMap, CutFillWrapsAcrossTheMeridianZero) {
    copy("bitmap_dateline.grib1");
    run({"-ibitmap_dateline.grib1", "-t1"});
    EXPECT_TRUE(
        logged("*WARNING* bit map: T02M at level 0: 45 of 684 points missing, filled from the nearest valid point"));
    const auto dateline_missing = [](int i, int j) { return (i >= 35 || i <= 3) && j >= 6 && j <= 14; };
    const pkdtest::PackedFile file = data_file();
    const pkdtest::Record* r = pkdtest::find(file.periods.at(0), "T02M", 0);
    ASSERT_NE(r, nullptr);
    const std::vector<float> got = pkdtest::unpack(*r, 36, 19);
    const std::vector<float> in = dastrintest::message_values("bitmap_dateline.grib1", 167, 0, 0);
    const auto input_at = [&](int i, int j) { return in[static_cast<std::size_t>((j - 1) * 36 + i - 1)]; };
    const auto output_at = [&](int i, int j) { return got[static_cast<std::size_t>((19 - j) * 36 + i - 1)]; };
    for (int j = 1; j <= 19; ++j) {
        for (int i = 1; i <= 36; ++i) {
            const auto from = pkdtest::nearest_valid(
                36, 19, i, 20 - j, [&](int ii, int jj) { return !dateline_missing(ii, 20 - jj); }, true);
            ASSERT_TRUE(from.has_value());
            const float want = input_at(from->first, 20 - from->second);
            ASSERT_NEAR(output_at(i, j), want, dastrintest::packing_tolerance(*r, output_at(i, j))) << i << " " << j;
        }
    }
    // On the middle row (the equator): 350 E and 0 E take 330 E across the
    // meridian (0 E on a tie between 330 E and 30 E), 10 E and 20 E take 30 E.
    EXPECT_NEAR(output_at(36, 10), input_at(34, 10), dastrintest::packing_tolerance(*r, output_at(36, 10)));
    EXPECT_NEAR(output_at(1, 10), input_at(34, 10), dastrintest::packing_tolerance(*r, output_at(1, 10)));
    EXPECT_NEAR(output_at(2, 10), input_at(4, 10), dastrintest::packing_tolerance(*r, output_at(2, 10)));
    EXPECT_NEAR(output_at(3, 10), input_at(4, 10), dastrintest::packing_tolerance(*r, output_at(3, 10)));
    // The two sides differ by 60 K along the row: a fill that did not wrap
    // would give 0 E the value of 30 E.
    EXPECT_GT(std::fabs(input_at(34, 10) - input_at(4, 10)), 50.0f);
}

// Interpolation: the valid neighbours alone, renormalised; points without
// any valid neighbour from the nearest valid output point; never -999.
TEST_F(DastrinBitMap, InterpolationFromTheValidNeighboursOnly) {
    // Mercator around 20 N 115 E: the block's east edge (110 E) crosses it.
    const std::vector<std::string> options{"-ibitmap_field.grib1", "-g0", "-y20", "-x115", "-d200", "-n11", "-t1"};
    std::vector<float> tlat, tlon;
    {
        const auto r = set_up(options);
        tlat = r->state().output.tlat;
        tlon = r->state().output.tlon;
    }
    platform::units().close_all();
    std::filesystem::remove(dir.file("DATA.PKD"));
    run(options);
    const pkdtest::PackedFile file = data_file();
    const pkdtest::Record* r = pkdtest::find(file.periods.at(0), "T02M", 0);
    ASSERT_NE(r, nullptr);
    const std::vector<float> got = pkdtest::unpack(*r, 11, 11);
    const std::vector<float> in = input();
    const auto value = [&](int i, int j) { return in[static_cast<std::size_t>((j - 1) * 36 + i - 1)]; };
    int renormalised = 0, filled = 0, whole = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        const float x = tlon[k] / 10.0f + 1.0f, y = (90.0f - tlat[k]) / 10.0f + 1.0f;
        const int i0 = static_cast<int>(x), j0 = static_cast<int>(y);
        const float fx = x - static_cast<float>(i0), fy = y - static_cast<float>(j0);
        const bool p = !missing(i0, j0), q = !missing(i0 + 1, j0);
        const bool s = !missing(i0, j0 + 1), t = !missing(i0 + 1, j0 + 1);
        const float tolerance = dastrintest::packing_tolerance(*r, got[k]) + 1e-3f;
        if (p && q && s && t) {
            const float a = value(i0, j0) + fx * (value(i0 + 1, j0) - value(i0, j0));
            const float b = value(i0, j0 + 1) + fx * (value(i0 + 1, j0 + 1) - value(i0, j0 + 1));
            EXPECT_NEAR(got[k], a + fy * (b - a), tolerance) << k;
            ++whole;
        } else if (!p && q && !s && t && fx > 0.0f) {
            // Only the eastern column is valid.
            EXPECT_NEAR(got[k], (1.0f - fy) * value(i0 + 1, j0) + fy * value(i0 + 1, j0 + 1), tolerance) << k;
            ++renormalised;
        } else if (!p && !q && !s && !t) {
            // Filled from the nearest output point with a value.
            ++filled;
        }
        EXPECT_GT(got[k], 270.0f) << k;
        EXPECT_LT(got[k], 300.0f) << k;
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(renormalised, 0);
    EXPECT_GT(filled, 0);
    EXPECT_TRUE(logged("*WARNING* bit map: T02M at level 0: 80 of 684 input points missing, interpolated from the "
                       "valid ones; " + std::to_string(filled) +
                       " of 121 output points filled from the nearest valid point"));
}

}  // namespace
