// The grid configuration file as the converters write it, and the layout of
// a time period that follows from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packed/config_file.h"
#include "packed/packed.h"

namespace {

// Each value sits right-justified so that it ends at column 24 for text and integers and at column
// 30 for grid values, written with four decimals. The level count on the eighteenth line is the
// number of level lines (3). Each level line's count is the number of its identifiers: MSLP TMPS
// gives 2, while the level's second member (4 for TEMP) does not appear.
TEST(ConfigLines, LayoutOfEveryLine) {
    packed::GridConfig c;
    c.model_type = "NAM";
    c.grid_number = 18;
    c.vertical_coordinate = 2;
    // These twelve values fill the fourth to fifteenth lines in order; -0.0f is written as 0.0000,
    // with no sign.
    c.grids = {90.0f, 0.0f, 35.0f, 265.0f, 40.0f, 0.0f, 25.0f, 1.0f, 1.0f, 12.19f, 226.541f, -0.0f};
    c.nx = 185;
    c.ny = 129;
    // Level values end at column 26: 0.0 and 1000.0 keep one decimal, while 0.995 is written as
    // 0.9950.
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
    EXPECT_EQ(packed::config_lines(c), want);
}

// With repeat 2, only two identifiers fit on the level line. The third goes on a continuation line
// that starts with two blanks, and the count still says 3. That makes 18 value lines plus 2, or 20
// lines.
TEST(ConfigLines, MoreIdentifiersThanTheGroupContinueOnANewLine) {
    packed::GridConfig c;
    c.model_type = "ETA4";
    c.repeat = 2;
    c.levels = {{0.0, 1, {"AAAA", "BBBB", "CCC"}}};
    const auto lines = packed::config_lines(c);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "                    ETA4");
    EXPECT_EQ(lines[18], "                       0.0  3 AAAA BBBB");
    EXPECT_EQ(lines[19], "  CCC");
}

// grid_decimals 2 writes grid values as 0.00, still ending at column 30. Grid values left unset
// come out as zero. Level labels number the lines from 0, in a field two wide.
TEST(ConfigLines, LabelsInTheFirstTwentyColumns) {
    packed::GridConfig c;
    c.model_type = "GFS";
    c.grid_number = 99;
    c.labelled = true;
    c.grid_decimals = 2;
    c.nx = 50;
    c.ny = 40;
    c.levels = {{0.0, 1, {"MSLP"}}, {1000.0, 1, {"UWND", "VWND"}}};
    const auto lines = packed::config_lines(c);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Model Type:          GFS");
    EXPECT_EQ(lines[1], "Grid Numb:            99");
    EXPECT_EQ(lines[3], "Pole Lat:                 0.00");
    EXPECT_EQ(lines[8], "Orientation:              0.00");
    EXPECT_EQ(lines[14], "Reserved:                 0.00");
    EXPECT_EQ(lines[15], "Numb X pt:            50");
    EXPECT_EQ(lines[17], "Numb Levels:           2");
    EXPECT_EQ(lines[18], "Level  0:              0.0  1 MSLP");
    EXPECT_EQ(lines[19], "Level  1:           1000.0  2 UWND VWND");
}

// The header length is measured against the point count, which serves as the record length.
// Records per period are the index records plus one record per variable.
TEST(RecordsPerPeriod, IndexRecordsAndFields) {
    // 100 by 100 points, a surface line of 8 and 17 upper lines of 6.
    std::vector<int> counts{8};
    counts.insert(counts.end(), 17, 6);
    EXPECT_EQ(packed::records_per_period(counts, 100 * 100), 1 + 8 + 17 * 6);
    // A header of exactly two records' length takes a third, empty one.
    EXPECT_EQ(packed::records_per_period(std::vector<int>{1}, 62), 3 + 1);
    // The nam tables on the 20 by 16 test grid: header 2036 characters.
    std::vector<int> nam{32};
    nam.insert(nam.end(), 26, 7);
    EXPECT_EQ(packed::records_per_period(nam, 320), 7 + 32 + 26 * 7);
}

// header_length is 108 plus 8 per level line plus 8 per variable; {2, 6, 6} gives 108 + 24 + 112.
// index_records is the integer quotient plus one: 156/120 gives 1 + 1 = 2, 239/120 gives 2, and an
// exact 240/120 gives 2 + 1 = 3.
TEST(HeaderLength, ByLevelsAndVariables) {
    EXPECT_EQ(packed::header_length(std::vector<int>{}), 108);
    EXPECT_EQ(packed::header_length(std::vector<int>{2, 6, 6}), 108 + 3 * 8 + 14 * 8);
    EXPECT_EQ(packed::index_records(156, 120), 2);
    EXPECT_EQ(packed::index_records(240, 120), 3);
    EXPECT_EQ(packed::index_records(239, 120), 2);
}

}  // namespace
