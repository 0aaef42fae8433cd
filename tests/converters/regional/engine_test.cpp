// The pure parts of the regional engine: the time file line and the
// selection by a program's tables and surface rule.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "regional.h"

namespace {

TEST(TimeLine, TwoBlankFilledColumnsPerField) {
    EXPECT_EQ(regional::time_line({9, 1, 2, 0, 0, 6}), " 9 1 2 0 6");
    EXPECT_EQ(regional::time_line({9, 1, 2, 0, 0, 120}), " 9 1 2 0**");
    EXPECT_EQ(regional::time_line({10, 12, 31, 18, 0, 48}), "1012311848");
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
    EXPECT_EQ(s->conversion.scale, 0.001f);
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
