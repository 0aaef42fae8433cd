// The record writer and the grid set-up in-process: file layout byte for
// byte, labels, placeholders, forecast-hour caps, periods and checksums,
// checked with the test-side reader.
#include <gtest/gtest.h>

#include "stops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "packed/packed.h"
#include "packed/packed_state.h"
#include "packed_reader.h"
#include "packed_test_helpers.h"
#include "run_program.h"

namespace {

using packedtest::Config;
using packedtest::Level;

// The library keeps its grid table and open units across calls. Resetting before and after every
// test keeps units and grids from one test from leaking into the next.
class Writer : public ::testing::Test {
protected:
    void SetUp() override { packedtest::reset_library(); }
    void TearDown() override { packedtest::reset_library(); }

    // The helper sets up the unit from the configuration and fills nx, ny and nz from it. The work
    // array is then sized to one byte per grid point. rec, constant and the dimension checks all
    // depend on this, so set_up must be called first.
    void set_up(const Config& c, int start_record = 1, int unit = 20, const std::string& name = "DATA.TEST") {
        packedtest::set_up(dir, c, unit, name, start_record, nx, ny, nz);
        work.assign(static_cast<std::size_t>(nx) * ny, 0);
    }
    // Wraps pakrec with the first two date numbers fixed at 4 and 3 and the hour at 12, passing nx
    // * ny as the size of the field. The level counts from 1 here. The defaults give forecast hour
    // 6, minute 0, day 1 and unit 20.
    void rec(const std::string& id, const std::vector<float>& field, int level, int init = 0, int fh = 6,
             int minute = 0, int day = 1, int unit = 20) {
        packed::pakrec(unit, field, work, nx, ny, nx * ny, id, 4, 3, day, 12, minute, fh, level, init);
    }
    // A field of nx * ny copies of v, sized to match the grid of the last set_up.
    std::vector<float> constant(float v) const { return std::vector<float>(static_cast<std::size_t>(nx) * ny, v); }
    // Flushes unit 20 first so that records still buffered in the library reach the file before it
    // is read back. This happens even when a different file name is passed.
    std::string bytes(const std::string& name = "DATA.TEST") {
        packedtest::flush_unit(20);
        return pkdtest::read_file(dir.file(name));
    }
    // Like bytes(), but parses the file with the test-side reader so labels, headers and problems
    // can be checked field by field.
    pkdtest::PackedFile read(const std::string& name = "DATA.TEST") {
        packedtest::flush_unit(20);
        return pkdtest::read_packed_file(dir.file(name));
    }

    // Each test gets its own directory, so the data file names used here never collide across
    // tests.
    pkdtest::TempDir dir;
    int nx = 0, ny = 0, nz = 0;
    // Scratch bytes that pakrec packs each field into, one byte per grid point.
    std::vector<std::uint8_t> work;
};

// Header of the 12 x 10 grid with the PRSS checksum of a constant field.
std::string twelve_by_ten_header(const std::string& prss_checksum) {
    // Fixed-width header columns are concatenated in file order. Only the PRSS checksum varies
    // between tests. For the default 12 x 10 grid the result is 156 characters long, as
    // TwelveByTenGridFileLayout asserts.
    return std::string("TEST") + "  6" + " 0" + ".500000" + "-97.500" + "90.0000" + "1000.00" + "-.1E+04" + "*******" +
           ".000000" + "-.50000" + "45.0000" + "123.456" + "-12.250" + ".000000" + " 12" + " 10" + "  2" + " 2" +
           " 156" + ".00000" + " 2" + "PRSS" + prss_checksum + " " + "T02M  0 " + "850.00" + " 2" + "TEMP  0 " +
           "UWND  0 ";
}

TEST_F(Writer, TwelveByTenGridFileLayout) {
    set_up(Config{});
    EXPECT_EQ(nx, 12);
    EXPECT_EQ(ny, 10);
    EXPECT_EQ(nz, 2);
    const packed::GridRecord& g = *packed::output().grids()[0];
    EXPECT_EQ(g.header_length, 156);
    EXPECT_EQ(g.index_records, 2);
    EXPECT_EQ(g.records_per_period, 6);
    // The part of the header left for the second index record is 156 - 120 = 36 characters, where
    // 120 = 12 * 10 is the data length of one record.
    EXPECT_EQ(g.header_remainder, 36);
    EXPECT_EQ(std::string(g.label_grid.data(), 2), "99");

    rec("PRSS", constant(1013.25f), 1, 1);
    packed::pakndx(20);

    const std::string file = bytes();
    // Each record is a 50-character label followed by nx * ny = 120 data bytes.
    const std::size_t length = 170;
    // Two index records plus four variable slots make six records in all.
    ASSERT_EQ(file.size(), 6 * length);
    auto record = [&](int n) { return file.substr((n - 1) * length, length); };

    // A constant 1013.25 field gives checksum 195. ChecksumsLiveUntilTheNextPeriodOpens sees the
    // same value for a constant 1.0, so the figure depends on the field being constant rather than
    // on its value.
    const std::string header = twelve_by_ten_header("195");
    ASSERT_EQ(header.size(), 156u);
    const std::string index_label = " 4 3 112 6 099INDX   0 0.0000000E+00 0.0000000E+00";
    EXPECT_EQ(record(1), index_label + header.substr(0, 120));
    // The second index record holds the remaining 36 header characters and is padded with 84 zero
    // bytes to 120 (36 + 84 = 120).
    EXPECT_EQ(record(2), index_label + header.substr(120) + std::string(84, '\0'));
    // A constant field has no differences between points, so every data byte is 0x7f.
    EXPECT_EQ(record(3), " 4 3 112 6 099PRSS   1 0.7874016E-02 0.1013250E+04" + std::string(120, '\x7f'));
    // Slots not written during the period are pre-filled with this placeholder: 119 spaces and a
    // carriage return. Their labels carry forecast hour -1.
    const std::string placeholder = std::string(119, ' ') + "\r";
    EXPECT_EQ(record(4), " 4 3 112-1 099T02M   0 0.0000000E+00 0.0000000E+00" + placeholder);
    EXPECT_EQ(record(5), " 4 3 112-1 199TEMP   0 0.0000000E+00 0.0000000E+00" + placeholder);
    EXPECT_EQ(record(6), " 4 3 112-1 199UWND   0 0.0000000E+00 0.0000000E+00" + placeholder);

    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    EXPECT_EQ(pf.nx, 12);
    EXPECT_EQ(pf.ny, 10);
    ASSERT_EQ(pf.periods.size(), 1u);
    const pkdtest::Period& p = pf.periods[0];
    EXPECT_EQ(p.header.text, header);
    EXPECT_EQ(p.header.lenh, 156);
    ASSERT_EQ(p.header.levels.size(), 2u);
    EXPECT_EQ(p.header.levels[1].value, 850.0f);
    const pkdtest::Record* prss = pkdtest::find(p, "PRSS", 0);
    ASSERT_NE(prss, nullptr);
    EXPECT_EQ(pkdtest::unpack(*prss, nx, ny), constant(1013.25f));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(p, "UWND", 1)));
}

// LENH = 2*NXY exactly: three index records, the first two full, the third
// its label and NXY zero bytes.
TEST_F(Writer, HeaderFillingWholeRecordsAddsAnEmptyIndexRecord) {
    Config config;
    config.nx = 14;
    config.ny = 9;
    const std::vector<std::string> eight{"PRSS", "T02M", "U10M", "V10M", "TPP6", "MSLP", "RELH", "SPHU"};
    config.levels = {{"0.0", eight}, {"500.0", eight}};
    set_up(config);
    const packed::GridRecord& g = *packed::output().grids()[0];
    // 2 * 126 = 252 exactly, so the header fills two index records with nothing left over, yet a
    // third index record is still added.
    ASSERT_EQ(g.header_length, 252);
    EXPECT_EQ(g.index_records, 3);
    EXPECT_EQ(g.records_per_period, 19);
    rec("MSLP", constant(1013.0f), 1, 1);
    packed::pakndx(20);

    const std::string file = bytes();
    // Each record is a 50-character label plus 126 data bytes.
    const std::size_t length = 126 + 50;
    ASSERT_EQ(file.size(), 19 * length);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    ASSERT_EQ(pf.periods.size(), 1u);
    const std::string& header = pf.periods[0].header.text;
    ASSERT_EQ(header.size(), 252u);
    const std::string index_label = " 4 3 112 6 099INDX   0 0.0000000E+00 0.0000000E+00";
    EXPECT_EQ(file.substr(0, length), index_label + header.substr(0, 126));
    EXPECT_EQ(file.substr(length, length), index_label + header.substr(126));
    // The third index record holds only its label followed by 126 zero bytes.
    EXPECT_EQ(file.substr(2 * length, length), index_label + std::string(126, '\0'));
    EXPECT_EQ(file.substr(3 * length, 18), " 4 3 112-1 099PRSS");
    // MSLP is the sixth variable of level 1. After three index records and five earlier slots it
    // lands in record 9, at offset 8 * length.
    EXPECT_EQ(file.substr(8 * length, 18), " 4 3 112 6 099MSLP");
}

TEST_F(Writer, LabelGridFieldOfStandardGrids) {
    struct Case {
        int grid_number;
        const char* field;
    };
    // The label's grid field is two characters wide. 7 is right-aligned as " 7", and numbers from
    // 100 up no longer fit and are written as "**".
    for (const Case& c : {Case{99, "99"}, Case{7, " 7"}, Case{100, "**"}, Case{250, "**"}}) {
        packedtest::reset_library();
        Config config;
        config.grid_number = c.grid_number;
        set_up(config);
        rec("TEMP", constant(280.0f), 2, 1);
        packed::pakndx(20);
        const std::string file = bytes();
        // Label columns 13 and 14 hold the grid field in every record. Record 5, at offset 4 *
        // 170, is the TEMP slot.
        EXPECT_EQ(file.substr(12, 2), c.field) << c.grid_number;            // index record
        EXPECT_EQ(file.substr(4 * 170 + 12, 2), c.field) << c.grid_number;  // TEMP record
        const pkdtest::PackedFile pf = read();
        EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    }
}

TEST_F(Writer, WideGridLabelsCarryGridLetters) {
    struct Case {
        int nx, ny;
        const char* letters;
        const char* header_sizes;  // header columns 94-99
    };
    // Sizes past three digits: the header keeps only three digits of each size (1200 x 800 gives
    // "200800"), and the label's grid characters carry the letters listed instead of a grid
    // number.
    for (const Case& c : {Case{1200, 800, "A@", "200800"}, Case{150, 2100, "@B", "150100"}}) {
        packedtest::reset_library();
        Config config;
        config.nx = c.nx;
        config.ny = c.ny;
        config.levels = {{"0.0", {"PRSS", "T02M"}}};
        // Each case writes its own file name, so the second case does not read the first case's
        // larger file.
        const std::string name = "DATA.WIDE" + std::to_string(c.nx);
        set_up(config, 1, 20, name);
        std::vector<float> field = constant(0.0f);
        // A non-constant pattern, so the wide PRSS record is a real packed field, unlike the
        // placeholder in the second slot.
        for (std::size_t k = 0; k < field.size(); ++k) field[k] = static_cast<float>(k % 97) * 0.5f;
        rec("PRSS", field, 1, 1);
        packed::pakndx(20);

        const pkdtest::PackedFile pf = read(name);
        EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
        EXPECT_EQ(pf.nx, c.nx);
        EXPECT_EQ(pf.ny, c.ny);
        ASSERT_EQ(pf.periods.size(), 1u);
        const pkdtest::Period& p = pf.periods[0];
        EXPECT_EQ(p.header.text.substr(93, 6), c.header_sizes);
        ASSERT_EQ(p.index_records.size(), 1u);
        ASSERT_EQ(p.data_records.size(), 2u);
        EXPECT_EQ(p.index_records[0].label.grid, c.letters);
        EXPECT_EQ(p.data_records[0].label.grid, c.letters);  // data record
        EXPECT_EQ(p.data_records[1].label.grid, c.letters);  // placeholder
        EXPECT_TRUE(pkdtest::is_placeholder(p.data_records[1]));
        EXPECT_EQ(p.data_records[0].label.text.substr(0, 22), std::string(" 4 3 112 6 0") + c.letters + "PRSS   6");
    }
}

// The first field with flag 1 opens the period and pre-writes placeholders into every slot. TEMP
// is then written over its own slot.
TEST_F(Writer, PrewrittenPeriodKeepsPlaceholdersInUnwrittenSlots) {
    set_up(Config{});
    std::vector<float> t = constant(280.0f);
    // A single different point keeps TEMP from being constant, so its round trip is a real check.
    t[5] = 281.0f;
    rec("TEMP", t, 2, 1);
    // A later init flag in the same period pre-writes nothing again.
    rec("PRSS", constant(1000.0f), 1, 1);
    packed::pakndx(20);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    const pkdtest::Period& p = pf.periods.at(0);
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(p, "TEMP", 1)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(p, "PRSS", 0)));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(p, "T02M", 0)));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(p, "UWND", 1)));
    // Placeholders carry forecast hour -1 in their labels.
    EXPECT_EQ(pkdtest::find(p, "UWND", 1)->label.forecast_hour, -1);
    EXPECT_EQ(pkdtest::unpack(*pkdtest::find(p, "TEMP", 1), nx, ny), t);
}

TEST_F(Writer, ForecastHourCapsInLabelsAndHeader) {
    struct Case {
        int forecast_hour, label, header;
    };
    // The label keeps at most 99 and the header at most 999. For example, 120 gives 99 in the
    // labels and 120 in the header, while 1500 gives 99 and 999.
    for (const Case& c : {Case{6, 6, 6}, Case{120, 99, 120}, Case{240, 99, 240}, Case{1500, 99, 999}}) {
        packedtest::reset_library();
        set_up(Config{});
        rec("PRSS", constant(1.0f), 1, 1, c.forecast_hour);
        packed::pakndx(20);
        const pkdtest::PackedFile pf = read();
        EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
        const pkdtest::Period& p = pf.periods.at(0);
        EXPECT_EQ(p.header.forecast_hour, c.header) << c.forecast_hour;
        EXPECT_EQ(p.index_records[0].label.forecast_hour, c.label);
        EXPECT_EQ(pkdtest::find(p, "PRSS", 0)->label.forecast_hour, c.label);
    }
}

TEST_F(Writer, ExtendedForecastHourWarnsOncePerRun) {
    // Captures standard output so the warnings printed by pakrec can be counted.
    testing::internal::CaptureStdout();
    set_up(Config{});
    rec("PRSS", constant(1.0f), 1, 0, 1500);
    packed::pakndx(20);
    // Day 2 starts a new period without the initialisation flag, with another forecast hour past
    // 999.
    rec("PRSS", constant(1.0f), 1, 0, 1506, 0, 2);
    packed::pakndx(20);
    // A second unit and file in the same run; its forecast hour of 2000 must not warn again
    // either.
    set_up(Config{}, 1, 21, "DATA.SECOND");
    rec("PRSS", constant(1.0f), 1, 0, 2000, 0, 1, 21);
    packed::pakndx(21);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t count = 0;
    // After the first warning, every later "*WARNING* pakrec" of any kind is counted, so any
    // repeat fails the count of 1.
    for (std::size_t at = out.find("*WARNING* pakrec: extended forecast hour exceeds 3 digits"); at != std::string::npos;
         at = out.find("*WARNING* pakrec", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_NE(out.find("forecast hour:  1500"), std::string::npos) << out;
    EXPECT_NE(out.find("value set to 999"), std::string::npos) << out;
}

TEST_F(Writer, PeriodsFollowEachOtherAndMinuteComesFromTheFirstField) {
    set_up(Config{});
    // The first field of the period has minute 30 and forecast hour 6, and the header takes both.
    rec("PRSS", constant(1.0f), 1, 1, 6, 30);
    // A field at another minute and hour inside the same period is accepted and keeps its own hour
    // in its label. The header does not change.
    rec("T02M", constant(2.0f), 1, 0, 7, 45);  // other minute and hour accepted
    packed::pakndx(20);
    // Day 2 with flag 1 opens the second period, which starts right after the first at record 7.
    rec("PRSS", constant(3.0f), 1, 1, 12, 0, 2);
    packed::pakndx(20);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    ASSERT_EQ(pf.periods.size(), 2u);
    EXPECT_EQ(pf.periods[0].header.minutes, 30);
    EXPECT_EQ(pf.periods[0].header.forecast_hour, 6);
    EXPECT_EQ(pkdtest::find(pf.periods[0], "T02M", 0)->label.forecast_hour, 7);
    EXPECT_EQ(pf.periods[1].first_record, 7);
    EXPECT_EQ(pf.periods[1].index_records[0].label.day, 2);
}

TEST_F(Writer, StartRecordOnAPeriodBoundaryStartsThere) {
    // Start record 7 is the first record of the second 6-record period. StartRecordNotAMultiple in
    // the stop tests shows that start record 2 is refused.
    set_up(Config{}, 7);
    rec("PRSS", constant(1.0f), 1, 1);
    packed::pakndx(20);
    const std::string file = bytes();
    ASSERT_EQ(file.size(), 12u * 170u);
    // Records 1 to 6 are never written and read back as zero bytes.
    EXPECT_EQ(file.substr(0, 6 * 170), std::string(6 * 170, '\0'));
    EXPECT_EQ(file.substr(6 * 170, 50), " 4 3 112 6 099INDX   0 0.0000000E+00 0.0000000E+00");
    EXPECT_EQ(packed::period_last_record(20), 12);
}

// Closing the same period twice rewrites the same header; the checksums of a
// period are cleared when the next period opens.
TEST_F(Writer, ChecksumsLiveUntilTheNextPeriodOpens) {
    set_up(Config{});
    std::vector<float> t = constant(0.0f);
    t[1] = 1.0f;
    t[7] = -3.5f;
    rec("T02M", t, 1, 1);
    packed::pakndx(20);
    const std::string first = bytes();
    // A second pakndx on the same period must leave the file byte for byte unchanged.
    packed::pakndx(20);
    EXPECT_EQ(bytes(), first);

    rec("PRSS", constant(1.0f), 1, 1, 6, 0, 2);
    packed::pakndx(20);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    ASSERT_EQ(pf.periods.size(), 2u);
    // vars[1] of level 0 is T02M; .second holds its checksum in the header.
    const int t02m = pf.periods[0].header.levels[0].vars[1].second;
    EXPECT_NE(t02m, 0);
    EXPECT_EQ(t02m, pkdtest::rotating_checksum(pkdtest::find(pf.periods[0], "T02M", 0)->data));
    // When the next period opens, its checksums start at 0, so T02M, which is not written there,
    // shows 0.
    EXPECT_EQ(pf.periods[1].header.levels[0].vars[1].second, 0);
    EXPECT_EQ(pf.periods[1].header.levels[0].vars[0].second, 195);
}

TEST_F(Writer, ExistingFileIsReusedInPlace) {
    set_up(Config{});
    // The first run writes two periods. TEMP is written in period 1 without the flag, since PRSS
    // already opened that period.
    rec("PRSS", constant(1.0f), 1, 1);
    rec("TEMP", constant(250.0f), 2);
    packed::pakndx(20);
    rec("PRSS", constant(2.0f), 1, 1, 6, 0, 2);
    packed::pakndx(20);

    // A second run writes one period with the initialisation flag 0.
    packedtest::reset_library();
    set_up(Config{});
    // Flag 0 pre-writes no placeholders, so slots this run does not touch keep their old bytes.
    rec("PRSS", constant(5.0f), 1, 0, 6, 0, 1);
    packed::pakndx(20);

    const pkdtest::PackedFile pf = read();
    ASSERT_EQ(pf.periods.size(), 2u);
    const pkdtest::Period& p = pf.periods[0];
    EXPECT_EQ(pkdtest::unpack(*pkdtest::find(p, "PRSS", 0), nx, ny), constant(5.0f));
    // The slot this run did not write keeps the earlier field, which the new
    // header no longer lists with a checksum.
    EXPECT_EQ(pkdtest::unpack(*pkdtest::find(p, "TEMP", 1), nx, ny), constant(250.0f));
    EXPECT_EQ(p.header.levels[1].vars[0].second, 0);
    // The reader reports exactly one problem: record 5, the TEMP slot, whose data no longer
    // matches the zero checksum in the header.
    ASSERT_EQ(pf.problems.size(), 1u);
    EXPECT_NE(pf.problems[0].find("record 5: checksum"), std::string::npos) << pf.problems[0];
    // The second period from the earlier run is left untouched.
    EXPECT_EQ(pkdtest::unpack(*pkdtest::find(pf.periods[1], "PRSS", 0), nx, ny), constant(2.0f));
}

TEST_F(Writer, RepeatedIdentifierGoesToTheLaterSlot) {
    Config config;
    // TEMP appears twice on the same level, in slots 0 and 2.
    config.levels = {{"1.0", {"TEMP", "PRSS", "TEMP"}}};
    set_up(config);
    rec("TEMP", constant(300.0f), 1, 1);
    packed::pakndx(20);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    const pkdtest::Period& p = pf.periods.at(0);
    EXPECT_TRUE(pkdtest::is_placeholder(p.data_records.at(0)));
    EXPECT_FALSE(pkdtest::is_placeholder(p.data_records.at(2)));
    // Only the later slot carries the checksum 195 of the constant field.
    EXPECT_EQ(p.header.levels[0].vars[2].second, 195);
}

TEST_F(Writer, NullIdentifierOnlyOpensThePeriod) {
    set_up(Config{});
    // NULL with flag 1 opens the period without writing a field. Level 99 is accepted here even
    // though LevelAboveRange shows levels outside 1 to 2 are refused for TEMP.
    rec("NULL", constant(0.0f), 99, 1);
    rec("TEMP", constant(250.0f), 2);
    packed::pakndx(20);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(pf.periods.at(0), "PRSS", 0)));
}

TEST_F(Writer, LabelledAndBlankConfigurationsReadAlike) {
    Config labelled;
    labelled.levels = {{"0.0", {"PRSS"}}, {"1000", {"UWND", "VWND", "HGTS", "TEMP", "WWND", "RELH"}}};
    Config blank = labelled;
    // The same levels written in the unlabelled configuration form. The level value "1000.0" must
    // parse to the same number as the labelled "1000".
    blank.labelled = false;
    blank.levels[1].value = "1000.0";
    set_up(labelled, 1, 20, "DATA.A");
    set_up(blank, 1, 21, "DATA.B");
    const packed::GridRecord& a = *packed::output().grids()[0];
    const packed::GridRecord& b = *packed::output().grids()[1];
    EXPECT_EQ(a.level_value, b.level_value);
    EXPECT_EQ(a.level_value[1], 1000.0f);
    EXPECT_EQ(a.variable_count, b.variable_count);
    EXPECT_EQ(a.variable_count[1], 6);
    EXPECT_EQ(a.identifier, b.identifier);
    EXPECT_EQ(std::string(a.identifier[1][5].data(), 4), "RELH");
    EXPECT_EQ(a.grids, b.grids);
    EXPECT_EQ(a.model_type, b.model_type);
    // Records per period for this layout, seven variables in all, in both forms.
    EXPECT_EQ(a.records_per_period, 9);
}

TEST_F(Writer, LevelValuesTakeTheirHeaderForms) {
    Config config;
    config.levels = {{"0.0", {"PRSS"}}, {"0.995", {"TEMP"}}, {"1.9999", {"TEMP"}},
                     {"850.0", {"TEMP"}}, {"1000.0", {"TEMP"}}, {"10000", {"TEMP"}}};
    set_up(config);
    rec("PRSS", constant(1.0f), 1, 1);
    packed::pakndx(20);
    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    std::vector<std::string> texts;
    for (const auto& l : pf.periods.at(0).header.levels) texts.push_back(l.value_text);
    // Each level value goes into a six-character header field, keeping as many decimals as fit:
    // 0.0 becomes ".00000", 850.0 becomes "850.00" and 10000 becomes "10000.".
    EXPECT_EQ(texts, (std::vector<std::string>{".00000", ".99500", "1.9999", "850.00", "1000.0", "10000."}));
}

// The reader decodes every record exactly as pakinp does from the label
// values, and the decoded field lies within the format's error bound.
TEST_F(Writer, DecodedFieldsMatchPakinpAndStayWithinHalfAStep) {
    Config config;
    // Odd sizes, 37 * 23 = 851 points, so rows do not line up with any round width.
    config.nx = 37;
    config.ny = 23;
    config.levels = {{"0.0", {"PRSS", "T02M", "TPP6", "U10M"}}, {"500.0", {"HGTS", "UWND"}}};
    set_up(config);
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    std::vector<std::pair<std::string, std::vector<float>>> fields;
    std::vector<float> f(n);
    auto fill = [&](auto fn) {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) f[static_cast<std::size_t>(j) * nx + i] = fn(i, j);
        return f;
    };
    fields.emplace_back("PRSS", fill([](int i, int j) { return 1013.25f + 8.0f * std::sin(0.3f * i) - 0.7f * j; }));
    fields.emplace_back("T02M", fill([](int i, int j) { return -12.5f + 0.01f * i * j; }));
    fields.emplace_back("TPP6", fill([](int i, int j) { return (i > 10 && i < 20 && j > 5) ? 0.0004f * i * j : 0.0f; }));
    // A fixed linear congruential sequence gives noise that is the same on every run.
    unsigned state = 12345u;
    fields.emplace_back("U10M", fill([&](int, int) {
                            state = state * 1664525u + 1013904223u;
                            return static_cast<float>(state >> 8) / 16777216.0f * 40.0f - 20.0f;
                        }));
    fields.emplace_back("HGTS", fill([](int i, int j) { return 5500.0f + 3.0f * i + 25.0f * j; }));
    fields.emplace_back("UWND", fill([](int i, int j) { return (i == 18 && j == 11) ? 60.0f : 0.0f; }));
    // HGTS and UWND go to level 2, counted from 1 by rec. The lookup at 870 counts levels from 0.
    for (const auto& [id, field] : fields) rec(id, field, id == "HGTS" || id == "UWND" ? 2 : 1, 1);
    packed::pakndx(20);

    const pkdtest::PackedFile pf = read();
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    const pkdtest::Period& p = pf.periods.at(0);
    for (const auto& [id, field] : fields) {
        const pkdtest::Record* r = pkdtest::find(p, id, id == "HGTS" || id == "UWND" ? 1 : 0);
        ASSERT_NE(r, nullptr) << id;
        const std::vector<float> decoded = pkdtest::unpack(*r, nx, ny);
        std::vector<float> library(n);
        int checksum = 0;
        // Decodes the whole grid, from window corner (1, 1) to (nx, ny), using only the precision,
        // exponent and first value from the label. The result and checksum must match the
        // test-side reader's.
        packed::pakinp(library, r->data, nx, ny, 1, 1, nx, ny, r->label.precision, r->label.exponent,
                    r->label.first_value, checksum);
        EXPECT_EQ(decoded, library) << id;
        EXPECT_EQ(checksum, pkdtest::rotating_checksum(r->data)) << id;
        // One packing step is 2^(exponent - 7). Every decoded point must stay within one step of
        // the original, plus the rounding of the first value.
        const float step = std::ldexp(1.0f, r->label.exponent - 7);
        float largest = 0.0f;
        for (float v : field) largest = std::max(largest, std::fabs(v));
        // The first value is stored with about 8 significant digits, so an error proportional to
        // the field's largest magnitude is allowed on top of the step.
        const float rounding = largest * 2e-6f;  // first value written with 8 digits
        int beyond_half = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const float error = std::fabs(decoded[k] - field[k]);
            ASSERT_LE(error, step + rounding) << id << " point " << k;
            // Points beyond half a step must decode to exactly 0, and they may be at most n / 20
            // of the field (42 of 851 points).
            if (error > step / 2.0f + rounding) {
                ++beyond_half;
                // Only a small value decoded as 0 may exceed half a step.
                EXPECT_EQ(decoded[k], 0.0f) << id << " point " << k;
            }
        }
        EXPECT_LE(beyond_half, static_cast<int>(n / 20)) << id;
    }
}

TEST_F(Writer, MismatchedDimensionsStop) {
    set_up(Config{});
    // stop_of runs the call in-process and returns the stop it raises instead of exiting. The
    // field is given as 10 x 12 against the unit's 12 x 10, with the same total of 120 points.
    const auto stop =
        pkdtest::stop_of([&] { packed::pakrec(20, constant(1.0f), work, 10, 12, 120, "PRSS", 4, 3, 1, 12, 0, 6, 1, 0); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 900);
    EXPECT_EQ(stop->lines(), (std::vector<std::string>{"*ERROR* pakrec: file dimensions do not match",
                                                        "Initialization:  12 10 120", "Argument list :  10 12 120"}));
}

TEST_F(Writer, WorkArraySmallerThanTheGridStops) {
    set_up(Config{});
    // One byte short of the 12 * 10 = 120 the grid needs.
    std::vector<std::uint8_t> small(119);
    const auto stop = pkdtest::stop_of(
        [&] { packed::pakrec(20, constant(1.0f), small, nx, ny, nx * ny, "PRSS", 4, 3, 1, 12, 0, 6, 1, 1); });
    ASSERT_TRUE(stop);
    // A numbered stop, the same kind the driver turns into exit status 900 % 256 in the stop
    // tests.
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(stop->code(), 900);
}

}  // namespace
