// The pure parts of the regional engine: grid values, configuration and
// time file lines, period size, factor step and table selection.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "regional.h"

namespace {

using regional::GridDefinition;
using regional::LambertChoice;

// The Lambert grid of the examples: Latin 1 = Latin 2 = 25, LoV 265,
// first point 12.19 N 226.541 E, Dx 40.635 km.
grib::Kgds example_lambert() {
    grib::Kgds k{};
    k(1) = 3;
    k(2) = 185;
    k(3) = 129;
    k(4) = 12190;
    k(5) = 226541;
    k(7) = 265000;
    k(8) = 40635;
    k(12) = 25000;
    k(13) = 25000;
    return k;
}

TEST(GridValues, FixedReferenceLatitudeAndGridSize) {
    using From = LambertChoice::From;
    const GridDefinition g = regional::lambert_grid(
        example_lambert(), {.ref_lat = From::Fixed, .ref_lat_value = 35.0f, .grid_size = From::Fixed,
                            .grid_size_value = 40.0f, .cone = From::Latin1});
    EXPECT_EQ(g.nx, 185);
    EXPECT_EQ(g.ny, 129);
    const std::array<float, 12> want{90.0f, 0.0f, 35.0f, 265.0f, 40.0f, 0.0f,
                                     25.0f, 1.0f, 1.0f, 12.19f, 226.541f, 0.0f};
    EXPECT_EQ(g.grids, want);
    EXPECT_EQ(g.i1, 1);
    EXPECT_EQ(g.j1, 1);
    EXPECT_EQ(g.i2, 185);
    EXPECT_EQ(g.j2, 129);
}

TEST(GridValues, FromTheGridDescription) {
    using From = LambertChoice::From;
    grib::Kgds k = example_lambert();
    k(13) = 60000;
    const GridDefinition g = regional::lambert_grid(k, {.ref_lat = From::Latin2, .grid_size = From::Dx,
                                                        .cone = From::Latin1});
    EXPECT_EQ(g.grids[regional::kRefLat], 60.0f);
    EXPECT_EQ(g.grids[regional::kGridSize], 40.635f);
    EXPECT_EQ(g.grids[regional::kConeAngle], 25.0f);
}

TEST(ConfigLines, LayoutOfEveryLine) {
    regional::ConfigContents c;
    c.model_type = "NAM";
    c.grid_number = 18;
    c.vertical_coordinate = 2;
    c.grids = {90.0f, 0.0f, 35.0f, 265.0f, 40.0f, 0.0f, 25.0f, 1.0f, 1.0f, 12.19f, 226.541f, -0.0f};
    c.nx = 185;
    c.ny = 129;
    c.levels = {{0.0, 1, {"MSLP", "TMPS"}}, {1000.0, 1, {"UWND"}}, {0.995, 4, {"TEMP"}}};
    const std::vector<std::string> want{
        "                     NAM",
        "                      18",
        "                       2",
        "                       90.0000",
        "                        0.0000",
        "                       35.0000",
        "                      265.0000",
        "                       40.0000",
        "                        0.0000",
        "                       25.0000",
        "                        1.0000",
        "                        1.0000",
        "                       12.1900",
        "                      226.5410",
        "                        0.0000",
        "                     185",
        "                     129",
        "                       3",
        "                       0.0  2 MSLP TMPS",
        "                    1000.0  1 UWND",
        "                    0.9950  1 TEMP",
    };
    EXPECT_EQ(regional::config_lines(c), want);
}

TEST(ConfigLines, MoreIdentifiersThanTheGroupContinueOnANewLine) {
    regional::ConfigContents c;
    c.model_type = "ETA4";
    c.repeat = 2;
    c.levels = {{0.0, 1, {"AAAA", "BBBB", "CCC"}}};
    const auto lines = regional::config_lines(c);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "                    ETA4");
    EXPECT_EQ(lines[18], "                       0.0  3 AAAA BBBB");
    EXPECT_EQ(lines[19], "  CCC");
}

TEST(TimeLine, TwoBlankFilledColumnsPerField) {
    EXPECT_EQ(regional::time_line(9, 1, 2, 0, 6), " 9 1 2 0 6");
    EXPECT_EQ(regional::time_line(9, 1, 2, 0, 120), " 9 1 2 0**");
    EXPECT_EQ(regional::time_line(10, 12, 31, 18, 48), "1012311848");
}

TEST(RecordsPerPeriod, IndexRecordsAndFields) {
    // 100 by 100 points, a surface line of 8 and 17 upper lines of 6.
    std::vector<int> counts{8};
    counts.insert(counts.end(), 17, 6);
    EXPECT_EQ(regional::records_per_period(counts, 100 * 100), 1 + 8 + 17 * 6);
    // A header of exactly two records' length takes a third, empty one.
    EXPECT_EQ(regional::records_per_period({1}, 62), 3 + 1);
    // The nam tables on the 20 by 16 test grid: header 2036 characters.
    std::vector<int> nam{32};
    nam.insert(nam.end(), 26, 7);
    EXPECT_EQ(regional::records_per_period(nam, 320), 7 + 32 + 26 * 7);
}

TEST(Datcnv, Forms) {
    std::vector<float> v{-999.0f, 1.5f, 100000.0f, 7.0f};
    regional::datcnv(v, 3, 1, 0.01f);
    EXPECT_EQ(v[0], -999.0f * 0.01f);  // missing values are scaled like any other
    EXPECT_EQ(v[1], 1.5f * 0.01f);
    EXPECT_EQ(v[2], 100000.0f * 0.01f);
    EXPECT_EQ(v[3], 7.0f);  // beyond NX*NY

    std::vector<float> w{-3.0f, 2.0f};
    regional::datcnv(w, 2, 1, 273.15f, regional::FactorForm::AddFreezingPoint);
    EXPECT_EQ(w[0], -3.0f + 273.15f);
    regional::datcnv(w, 2, 1, 0.001f, regional::FactorForm::AddFreezingPoint);
    EXPECT_EQ(w[1], (2.0f + 273.15f) * 0.001f);
    regional::datcnv(w, 0, 1, 5.0f);
    EXPECT_EQ(w[1], (2.0f + 273.15f) * 0.001f);
}

// A small program table for the selection rules.
constexpr std::array<int, 4> kLevels{0, 1000, 850, 500};
constexpr std::array<regional::SurfaceRow, 3> kSurface{{
    {"TPP3", 61, 1, 0, 0.001f},
    {"TPPX", 61, 1, 0, 0.001f},
    {"PRSS", 1, 1, regional::kAnyLevelValue, 0.01f},
}};
constexpr std::array<regional::UpperRow, 3> kUpper{{
    {"TEMP", 11, 1.0f},
    {"TEMX", 11, 1.0f},
    {"UWND", 33, 1.0f},
}};

grib::PdsPeek peek(int parameter, int level_type, int level_value, int p1 = 0, int p2 = 0, int tri = 0) {
    grib::PdsPeek p;
    p.octets[16] = static_cast<std::uint8_t>(parameter);
    p.octets[17] = static_cast<std::uint8_t>(level_type);
    p.octets[18] = static_cast<std::uint8_t>(level_value / 256);
    p.octets[19] = static_cast<std::uint8_t>(level_value % 256);
    p.octets[26] = static_cast<std::uint8_t>(p1);
    p.octets[27] = static_cast<std::uint8_t>(p2);
    p.octets[28] = static_cast<std::uint8_t>(tri);
    return p;
}

TEST(Selection, SurfaceRowsInOrderThenUpperRowsByLevel) {
    regional::RegionalProgram p;
    p.levels = kLevels;
    p.surface = kSurface;
    p.upper = kUpper;
    // A row that fails the rule lets the next matching row be tried.
    p.take_surface = [](const regional::SurfaceRow& row, const grib::PdsPeek& pk, regional::ProgramState*) {
        return row.id != "TPP3" || pk.p2() - pk.p1() == 3;
    };
    auto s = regional::select_by_tables(p, peek(61, 1, 0, 3, 6), nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "TPP3");
    EXPECT_TRUE(s->surface);
    EXPECT_EQ(s->row, 1);
    EXPECT_EQ(s->level_index, 1);
    EXPECT_EQ(s->factor, 0.001f);
    s = regional::select_by_tables(p, peek(61, 1, 0, 0, 6), nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "TPPX");
    EXPECT_EQ(s->row, 2);
    // Level value not tested on this row.
    s = regional::select_by_tables(p, peek(1, 1, 12345), nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "PRSS");
    // Upper: first row of the parameter, whatever the level type.
    s = regional::select_by_tables(p, peek(11, 105, 850), nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "TEMP");
    EXPECT_FALSE(s->surface);
    EXPECT_EQ(s->row, 1);
    EXPECT_EQ(s->level_index, 3);
    s = regional::select_by_tables(p, peek(33, 100, 500), nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->row, 3);
    EXPECT_EQ(s->level_index, 4);
    // No such level line, the surface line's value 0 included: not wanted.
    EXPECT_FALSE(regional::select_by_tables(p, peek(11, 100, 700), nullptr));
    EXPECT_FALSE(regional::select_by_tables(p, peek(11, 100, 0), nullptr));
    // A parameter in no table.
    EXPECT_FALSE(regional::select_by_tables(p, peek(99, 1, 0), nullptr));
}

}  // namespace
