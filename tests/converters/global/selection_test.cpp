// fendrak's record selection: in-process over product definitions made up
// for each rule, and end to end over a file with one message per rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builds.h"
#include "global_helpers.h"
#include "grib_files.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;

using Octets = gtest_global::PeekOctets;

grib::PdsPeek peek_of(const Octets& o) { return gtest_global::peek_of(o, 2); }

struct SelectionCase {
    std::string what;
    Octets octets;
    std::string id;   // empty: skipped
    int level_index;  // level line, 1 = surface line
    std::string line; // printed, or empty
};

TEST(FendrakSelection, EveryRule) {
    const std::vector<SelectionCase> cases{
        {"another grid identification", {1, 1, 0, 10, 0, 6, 128, 3}, "", 0,
         "skip record - Grid is not 2.5 degree lat-lon 3: file in.grib1 byte offset 4096: grid identification 3 "
         "(input grid 2)"},
        {"grid identification 255, a grid its description gives", {1, 1, 0, 10, 0, 6, 128, 255}, "", 0,
         "skip record - Grid is not 2.5 degree lat-lon 255: file in.grib1 byte offset 4096: grid identification 255 "
         "(input grid 2)"},
        {"PRSS", {1, 1, 0, 10}, "PRSS", 1, ""},
        {"PRSS at time range 0, as instantaneous as 10", {1, 1, 0, 0}, "PRSS", 1, ""},
        {"PRSS of another time range: no row", {1, 1, 0, 1}, "", 0, ""},
        {"PRSS averaged: no row", {1, 1, 0, 3, 0, 6}, "", 0, ""},
        {"TPPT over no time", {61, 1, 0, 4, 0, 0}, "", 0, ""},
        {"TPPT over 0-6 h", {61, 1, 0, 4, 0, 6}, "TPPT", 1, ""},
        {"UMOF over no time", {124, 1, 0, 3, 0, 0}, "", 0, ""},
        {"UMOF over 0-6 h", {124, 1, 0, 3, 0, 6}, "UMOF", 1, ""},
        {"T02M at the initial time", {11, 105, 2, 10, 0, 0}, "T02M", 1, ""},
        {"LISD", {131, 1, 0, 10}, "LISD", 1, ""},
        {"lifted index of a layer: no row", {131, 101, 12900, 10}, "", 0, ""},
        {"MSLP with a bit map", {2, 102, 0, 10, 0, 6, 192}, "", 0, "skip record - GDS and bit map present 7 MSLP 0 102"},
        {"TEMP 500", {11, 100, 500}, "TEMP", 14, ""},
        {"TEMP 500 at level type 105", {11, 105, 500}, "", 0, ""},
        {"UWND 1000", {33, 100, 1000}, "UWND", 2, ""},
        {"VWND 20", {34, 100, 20}, "VWND", 24, ""},
        {"WWND 100", {39, 100, 100}, "WWND", 22, ""},
        {"WWND 50", {39, 100, 50}, "", 0, ""},
        {"WWND 20", {39, 100, 20}, "", 0, ""},
        {"RELH 50", {52, 100, 50}, "RELH", 23, ""},
        {"RELH 20", {52, 100, 20}, "", 0, "skip record - Variable not in CFG_GFS at its level: RELH 20"},
        {"HGTS at 10 hPa: no level line", {7, 100, 10}, "", 0, ""},
        {"TEMP 850 with a bit map", {11, 100, 850, 0, 6, 0, 192}, "", 0,
         "skip record - GDS and bit map present 7 TEMP 850 100"},
        {"a parameter of no table", {222, 100, 500}, "", 0, ""},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        gtest_global::expect_selection(global::fendrak, peek_of(c.octets), 7, c.id, c.level_index, c.line);
    }
}

// A message that the selection would take but for its grid
// identification is a field the build wants, not on its input grid (the
// run fails); one it would not take (no row, skipped quietly or with a line
// of its own) is none.
TEST(FendrakSelection, TakenButForTheGridIdentification) {
    struct Case {
        std::string what;
        Octets octets;
        bool wanted;
    };
    const std::vector<Case> cases{
        {"PRSS on grid 3", {1, 1, 0, 10, 0, 6, 128, 3}, true},
        {"TEMP 500 on grid 255", {11, 100, 500, 0, 6, 0, 128, 255}, true},
        {"PRSS on grid 2: on the input grid", {1, 1, 0, 10}, false},
        {"a parameter of no table on grid 3", {222, 100, 500, 0, 6, 0, 128, 3}, false},
        {"WWND 50 on grid 3", {39, 100, 50, 0, 6, 0, 128, 3}, false},
        {"MSLP with a bit map on grid 3", {2, 102, 0, 10, 0, 6, 192, 3}, false},
        {"RELH 20 on grid 3", {52, 100, 20, 0, 6, 0, 128, 3}, false},
    };
    const global::SelectionRules rules = global::selection_rules(global::fendrak);
    for (const Case& c : cases) {
        EXPECT_EQ(global::taken_but_for_grid_id(rules, peek_of(c.octets)), c.wanted) << c.what;
    }
}

TEST(FendrakSelection, ConversionsOfTheRows) {
    const auto select = [](const Octets& o) { return global::select_message(global::fendrak, peek_of(o), 0, ""); };
    EXPECT_EQ(select({131, 1, 0, 10})->conversion.offset, 273.15f);
    EXPECT_EQ(select({131, 1, 0, 10})->conversion.scale, 1.0f);
    EXPECT_EQ(select({39, 100, 500})->conversion.scale, 0.01f);
    EXPECT_EQ(select({1, 1, 0, 10})->conversion.scale, 0.01f);
    EXPECT_EQ(select({61, 1, 0, 4, 0, 6})->conversion.scale, 0.001f);
    EXPECT_TRUE(select({7, 100, 500})->conversion.is_identity());
}

// One message per rule through the real program: the lines of the skipped
// messages, and only the taken ones written.
TEST(FendrakSelection, EndToEnd) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_fendrak({"-n15", "-i" + fixture("gfs_select.grib1")}, dir);
    // Wanted fields on other grids are not converted: status 1.
    ASSERT_EQ(r.exit_status, 1) << r.out;
    const std::vector<std::string> skips = gtest_global::skip_lines(r.out);
    // A message on another grid is named by file and byte offset with each
    // element that differs.
    const std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_select.grib1")));
    const auto at = [&](std::size_t n) {
        std::size_t offset = 0;
        for (std::size_t k = 0; k < n; ++k) offset += messages[k].size();
        return "file " + fixture("gfs_select.grib1") + " byte offset " + std::to_string(offset);
    };
    const std::string other = "skip record - Grid is not the 144 by 73 input grid: ";
    const std::vector<std::string> want{
        "skip record - Grid is not 2.5 degree lat-lon 3: " + at(0) + ": grid identification 3 (input grid 2)",
        "skip record - GDS and bit map present 1 MSLP 0 102",
        "skip record - Variable not in CFG_GFS at its level: RELH 20",
        "skip record - GDS and bit map present 6 TEMP 850 100",
        other + at(15) + " TEMP at level 10: points along a row 145 (input grid 144), last longitude 0 (input grid 357500)",
        "skip record - No grid description: TEMP level 600",
        other + at(18) + " TEMP at level 16: first latitude -90000 (input grid 90000), last latitude 90000 (input grid " +
            "-90000), scanning mode 64 (input grid 0)",
    };
    EXPECT_EQ(skips, want);

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    struct Written {
        std::string id;
        int level;
        float value;
    };
    // PRSS and the first 2 m temperature come at time range 0, instantaneous
    // values as the rows' 10; the second 2 m temperature (10) replaces the first.
    const std::vector<Written> written{{"TPPT", 0, 0.005f},
                                       {"PRSS", 0, 9.0f},
                                       {"T02M", 0, 290.0f},
                                       {"RELH", gtest_global::level_index(50), 40.0f},
                                       {"WWND", gtest_global::level_index(100), 0.01f},
                                       {"TEMP", gtest_global::level_index(1000), 300.0f}};
    int fields = 0;
    for (const pkdtest::Record& rec : period.data_records) fields += !pkdtest::is_placeholder(rec);
    EXPECT_EQ(fields, static_cast<int>(written.size()));
    for (const Written& w : written) {
        SCOPED_TRACE(w.id);
        const pkdtest::Record* rec = pkdtest::find(period, w.id, w.level);
        ASSERT_NE(rec, nullptr);
        ASSERT_FALSE(pkdtest::is_placeholder(*rec));
        for (float v : pkdtest::unpack(*rec, 15, 15)) ASSERT_TRUE(gtest_global::packed_near(*rec, v, w.value, 1e-6));
    }
    // The skipped messages left their slots as placeholders.
    for (const auto& [id, level] : std::vector<std::pair<std::string, int>>{
             {"MSLP", 0}, {"UMOF", 0}, {"TEMP", gtest_global::level_index(850)},
             {"TEMP", gtest_global::level_index(700)}, {"TEMP", gtest_global::level_index(600)},
             {"TEMP", gtest_global::level_index(400)}}) {
        const pkdtest::Record* rec = pkdtest::find(period, id, level);
        ASSERT_NE(rec, nullptr) << id << " " << level;
        EXPECT_TRUE(pkdtest::is_placeholder(*rec)) << id << " " << level;
    }
    EXPECT_EQ(pkdtest::find(period, "RELH", gtest_global::level_index(20)), nullptr);
    EXPECT_EQ(pkdtest::find(period, "WWND", gtest_global::level_index(50)), nullptr);
    EXPECT_FALSE(contains(r.out, "ERROR"));
}

// Through the real program: a message fendrak wants, left out for its grid
// identification or because it is of another centre's own parameter table
// (ECMWF's 11 is a divergent wind component, not a temperature), leaves
// its field a placeholder and the run ends with status 1; an unwanted
// message on another grid changes nothing.
TEST(FendrakSelection, AWantedFieldLeftOutFailsTheRun) {
    const std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_fields.grib1")));
    ASSERT_EQ(messages[1][16], 11);  // TEMP 500
    std::size_t temp_at = messages[0].size();
    struct Case {
        std::string what;
        std::vector<std::pair<std::size_t, int>> octets;  // message octet (from 1), value
        int status;
        std::string line;
    };
    const std::string place = "file in.grib1 byte offset " + std::to_string(temp_at);
    const std::vector<Case> cases{
        {"grid 3", {{15, 3}}, 1,
         "skip record - Grid is not 2.5 degree lat-lon 3: " + place + ": grid identification 3 (input grid 2)"},
        {"ECMWF's table", {{12, 128}, {13, 98}}, 1,
         "Record skipped, parameter 11 is of another centre's table: " + place +
             ": centre 98, table version 128 (the run reads the international table, versions 1 to 3, and NCEP's "
             "tables, centre 7)"},
        {"a parameter of no table on grid 3", {{15, 3}, {17, 222}}, 0,
         "skip record - Grid is not 2.5 degree lat-lon 3: " + place + ": grid identification 3 (input grid 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> changed = messages;
        for (const auto& [octet, value] : c.octets) changed[1][octet - 1] = static_cast<char>(value);
        std::string bytes;
        for (const std::string& m : changed) bytes += m;
        pkdtest::TempDir dir;
        pkdtest::write_file(dir.file("in.grib1"), bytes);
        const auto r = gtest_global::run_in("fendrak", {"-n15", "-iin.grib1"}, dir);
        EXPECT_EQ(r.exit_status, c.status) << r.out;
        EXPECT_TRUE(contains(r.out, c.line + "\n")) << r.out;
        const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
        ASSERT_TRUE(file.problems.empty()) << file.problems.front();
        const pkdtest::Record* temp = pkdtest::find(file.periods.at(0), "TEMP", gtest_global::level_index(500));
        ASSERT_NE(temp, nullptr);
        EXPECT_TRUE(pkdtest::is_placeholder(*temp));
    }
}

// The rows' time-range indicator 10 asks for an instantaneous value: the
// 10 m winds of gfs_fields (indicator 10, the forecast hour in octets 27-28)
// and the same winds coded with indicator 0 (P1 in octet 27) give the same
// data file byte for byte; coded as averages (3) they are not taken.
TEST(FendrakSelection, InstantaneousWindsOfEitherIndicator) {
    std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_fields.grib1")));
    const auto recoded = [&](int p1, int p2, int time_range) {
        std::string out;
        for (std::string m : messages) {
            if (m[16] == 33 || m[16] == 34) {
                if (m[17] == 105) {  // the 10 m winds
                    m[26] = static_cast<char>(p1);
                    m[27] = static_cast<char>(p2);
                    m[28] = static_cast<char>(time_range);
                }
            }
            out += m;
        }
        return out;
    };
    const auto convert = [](const std::string& bytes, const pkdtest::TempDir& dir) {
        pkdtest::write_file(dir.file("winds.grib1"), bytes);
        const auto r = gtest_global::run_in("fendrak", {"-n15", "-iwinds.grib1"}, dir);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        return pkdtest::read_file(dir.file("DATA.GFS"));
    };
    pkdtest::TempDir ten, zero, averaged;
    const std::string data = convert(recoded(0, 6, 10), ten);
    EXPECT_EQ(convert(recoded(6, 0, 0), zero), data);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(ten.file("DATA.GFS"));
    ASSERT_EQ(file.periods.size(), 1u);
    for (const char* id : {"U10M", "V10M"}) {
        const pkdtest::Record* r = pkdtest::find(file.periods[0], id, 0);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_FALSE(pkdtest::is_placeholder(*r)) << id;
    }
    convert(recoded(0, 6, 3), averaged);
    const pkdtest::PackedFile without = pkdtest::read_packed_file(averaged.file("DATA.GFS"));
    ASSERT_EQ(without.periods.size(), 1u);
    for (const char* id : {"U10M", "V10M"}) EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(without.periods[0], id, 0)));
}

}  // namespace
