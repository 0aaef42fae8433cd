// The factor step and the common selection by tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/tables.h"

namespace {

// Each call converts only the first NX*NY values (here 3 by 1) in place, so later values are left
// as they are.
TEST(Datcnv, Forms) {
    std::vector<float> v{-999.0f, 1.5f, 100000.0f, 7.0f};
    common::datcnv(v, 3, 1, 0.01f);
    EXPECT_EQ(v[0], -999.0f * 0.01f);  // missing values are scaled like any other
    EXPECT_EQ(v[1], 1.5f * 0.01f);
    EXPECT_EQ(v[2], 100000.0f * 0.01f);
    EXPECT_EQ(v[3], 7.0f);  // beyond NX*NY

    std::vector<float> w{-3.0f, 2.0f};
    // add gives a scale of 1 and an offset of 273.15, so -3 becomes 270.15; the next call then
    // scales the already offset values.
    common::datcnv(w, 2, 1, common::add(273.15f));
    EXPECT_EQ(w[0], -3.0f + 273.15f);
    common::datcnv(w, 2, 1, 0.001f);
    EXPECT_EQ(w[1], (2.0f + 273.15f) * 0.001f);
    // An NX of 0 converts no values, so w[1] keeps what the two earlier calls made of it.
    common::datcnv(w, 0, 1, 5.0f);
    EXPECT_EQ(w[1], (2.0f + 273.15f) * 0.001f);
    // Scale first, then offset; a negative zero stays one under a plain factor.
    std::vector<float> z{-0.0f, 10.0f};
    // The scale is applied before the offset: -0.0*0.5+1 gives 1, and 10*0.5+1 gives 6.
    common::datcnv(z, 2, 1, common::Conversion(0.5f, 1.0f));
    EXPECT_EQ(z[0], 1.0f);
    EXPECT_EQ(z[1], 6.0f);
    std::vector<float> n{-0.0f};
    common::datcnv(n, 1, 1, 2.0f);
    EXPECT_TRUE(std::signbit(n[0]));
}

constexpr std::array<int, 4> kLevels{0, 1000, 850, 500};
// Each row gives an id, a parameter, a level type, a level and a conversion.
constexpr std::array<common::SurfaceRow, 2> kSurface{{
    {"TPP3", 61, 1, 0, 0.001f},
    {"LISD", 131, 101, 12900, common::add(273.15f)},
}};
constexpr std::array<common::UpperRow, 1> kUpper{{{"TEMP", 11, 1.0f}}};

TEST(Selection, TheRuleSeesTheFileOfTheMessage) {
    const common::Tables tables{kLevels, kSurface, kUpper};
    const common::InputFile primary{"primary.grib", 1};
    const common::InputFile other{"other.grib", 2};
    // Precipitation only from the first file.
    const common::SurfaceRule rule = [](const common::SurfaceRow& row, const common::MessageKeys& m) {
        // Every parameter other than 61 passes; 61 passes only from a file whose index is 1, and a
        // message with no file is refused.
        return row.parameter != 61 || (m.file != nullptr && m.file->index == 1);
    };
    auto s = common::select_by_tables(tables, {61, 1, 0, &primary}, rule);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "TPP3");
    EXPECT_EQ(s->conversion.scale, 0.001f);
    // These keys match TPP3 as above, but the file's index is 2, so the rule refuses the message.
    EXPECT_FALSE(common::select_by_tables(tables, {61, 1, 0, &other}, rule));
    s = common::select_by_tables(tables, {131, 101, 12900, &other}, rule);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->conversion.scale, 1.0f);
    EXPECT_EQ(s->conversion.offset, 273.15f);
    // With no rule given, the upper row matches. 850 is third in kLevels counting from one, hence
    // a level index of 3; 700 is not in kLevels, so nothing is selected.
    s = common::select_by_tables(tables, {11, 100, 850, &other});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->level_index, 3);
    EXPECT_FALSE(common::select_by_tables(tables, {11, 100, 700, &other}));
}

}  // namespace
