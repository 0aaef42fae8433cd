// The packed writer as an object a run owns: set up from configuration
// lines, writing into the file it is given and returning the record; a field
// refused leaves the period unopened; an existing file fits only the whole
// configuration it was written for; the checks of a configuration's fields
// and the one rule for level-value decimals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "packed/config_file.h"
#include "packed/writer.h"
#include "packed_reader.h"
#include "packed_test_helpers.h"
#include "platform/units.h"
#include "run_program.h"
#include "stops.h"

namespace {

// The grid has 12 by 10 points, with two level lines of 2 and 3 identifiers. The header is 108 +
// 16 + 40 = 164 characters over 120 points, so 2 index records; with 5 variables that makes 7
// records per period. grids[9] is what the fit cases call the anchor.
packed::GridConfig config() {
    packed::GridConfig c;
    c.model_type = "TEST";
    c.grid_number = 7;
    c.grids = {45.0f, -100.0f, 45.0f, -100.0f, 40.0f, 0.0f, 45.0f, 6.0f, 5.0f, 45.0f, -100.0f, 0.0f};
    c.nx = 12;
    c.ny = 10;
    c.levels = {{0.0, 1, {"PRSS", "T02M"}}, {850.0, 1, {"TEMP", "UWND", "VWND"}}};
    return c;
}

// 120 values, one for each point of the 12 by 10 grid.
std::vector<float> field(float v) { return std::vector<float>(120, v); }

struct RunWriter : ::testing::Test {
    void SetUp() override { packedtest::reset_library(); }
    void TearDown() override { packedtest::reset_library(); }

    // A writer of the configuration writing one period into a new file.
    std::unique_ptr<platform::DirectFile> write_period(const packed::GridConfig& c, const std::string& name) {
        // Captures the writer's printed output so that it stays out of the test log.
        testing::internal::CaptureStdout();
        packed::Writer writer = packed::Writer::from_lines(packed::config_lines(c), name);
        // The record length of 170 is the 120 points plus 50.
        auto file = platform::DirectFile::open(dir.file(name), 170, platform::DirectFile::Access::ReadWrite);
        // The writer gets only the raw pointer, so the returned unique_ptr keeps ownership of the
        // file.
        writer.attach(file.get());
        std::vector<std::uint8_t> work(120);
        writer.write(field(1000.0f), work, "PRSS", {9, 1, 2, 0, 0, 6}, 1, 1);
        writer.close_period();
        testing::internal::GetCapturedStdout();
        return file;
    }

    pkdtest::TempDir dir;
};

// One period runs from record 1 to record 7: index records 1 and 2, then PRSS 3, T02M 4, TEMP 5,
// UWND 6 and VWND 7. The next period starts at 8, so its UWND is 8 + 5 = 13.
TEST_F(RunWriter, WritesIntoItsFileAndReturnsTheRecord) {
    testing::internal::CaptureStdout();
    packed::Writer writer = packed::Writer::from_lines(packed::config_lines(config()), "CFG_TEST");
    auto file = platform::DirectFile::open(dir.file("DATA.TEST"), 170, platform::DirectFile::Access::ReadWrite);
    writer.attach(file.get());
    std::vector<std::uint8_t> work(120);
    EXPECT_EQ(writer.index_records(), 2);
    EXPECT_EQ(writer.records_per_period(), 7);
    // A field's record follows from its slot and not from the order of writes, so TEMP written
    // first still lands on record 5.
    EXPECT_EQ(writer.write(field(1.0f), work, "TEMP", {9, 1, 2, 0, 0, 6}, 2, 1), 5);
    EXPECT_EQ(writer.write(field(2.0f), work, "PRSS", {9, 1, 2, 0, 0, 6}, 1, 1), 3);
    EXPECT_EQ(writer.record_of(2, "VWND"), 7);
    EXPECT_EQ(writer.slot_of(7).level, 2);
    EXPECT_EQ(writer.slot_of(7).position, 3);
    // slot_of gives level 0 for records that hold no field; slot positions count from 1.
    EXPECT_EQ(writer.slot_of(2).level, 0);  // an index record
    EXPECT_EQ(writer.ids(2), (std::vector<std::string>{"TEMP", "UWND", "VWND"}));
    EXPECT_TRUE(writer.period_open());
    writer.close_period();
    // After close_period the next write opens the following period, with the date that write
    // carries.
    EXPECT_FALSE(writer.period_open());
    EXPECT_EQ(writer.write(field(3.0f), work, "UWND", {9, 1, 2, 6, 0, 12}, 2, 1), 13);
    writer.close_period();
    testing::internal::GetCapturedStdout();
    file->flush();
    const pkdtest::PackedFile back = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(back.problems.empty()) << back.problems.front();
    ASSERT_EQ(back.periods.size(), 2u);
    // The entry points kept nothing of this writer.
    EXPECT_EQ(packed::period_last_record(20), 0);
}

// Everything about a field is checked before the period opens: a field
// refused leaves it for the next field to open with its own date.
// A field taken back out of a closed period: its record holds again, byte
// for byte, the placeholder the pre-written period held there, and the
// period's header its checksum 0, in the last period and in one before it.
TEST_F(RunWriter, APlaceholderPutBackIsThePrewrittenOne) {
    testing::internal::CaptureStdout();
    packed::Writer writer = packed::Writer::from_lines(packed::config_lines(config()), "CFG_TEST");
    auto file = platform::DirectFile::open(dir.file("DATA.TEST"), 170, platform::DirectFile::Access::ReadWrite);
    writer.attach(file.get());
    std::vector<std::uint8_t> work(120);
    // The first write opens the period and pre-writes the whole period. The file taken after it
    // therefore holds the placeholder for every slot not yet written.
    writer.write(field(1000.0f), work, "PRSS", {9, 1, 2, 0, 0, 6}, 1, 1);
    file->flush();
    const std::string prewritten = pkdtest::read_file(dir.file("DATA.TEST"));
    writer.write(field(5.0f), work, "UWND", {9, 1, 2, 0, 0, 6}, 2, 1);
    writer.write(field(6.0f), work, "VWND", {9, 1, 2, 0, 0, 6}, 2, 1);
    writer.close_period();
    writer.write(field(7.0f), work, "UWND", {9, 1, 2, 6, 0, 12}, 2, 1);
    writer.close_period();
    // Record 6 is UWND of the first period and record 13 is UWND of the second. The
    // rewrite_checksums call picks the period's first record as 1 or 8, depending on which side of
    // 8 the record lies.
    for (const std::int64_t record : {std::int64_t{6}, std::int64_t{13}}) {
        const packed::HeaderChecksum slot = writer.slot_of(record);
        const int checksum = writer.rewrite_placeholder(record, writer.read_field(record)->label);
        EXPECT_EQ(checksum, 0);
        writer.rewrite_checksums(record < 8 ? 1 : 8,
                                 std::vector<packed::HeaderChecksum>{{slot.level, slot.position, checksum}});
    }
    // Closing the last period again keeps its header as it is now.
    writer.close_period();
    testing::internal::GetCapturedStdout();
    file->flush();
    const std::string bytes = pkdtest::read_file(dir.file("DATA.TEST"));
    const std::size_t length = 170;
    // Offset 5 × 170 is the start of record 6, which is compared byte for byte with the
    // pre-written copy.
    EXPECT_EQ(bytes.substr(5 * length, length), prewritten.substr(5 * length, length));
    const pkdtest::PackedFile back = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(back.problems.empty()) << back.problems.front();
    ASSERT_EQ(back.periods.size(), 2u);
    for (const pkdtest::Period& period : back.periods) {
        const pkdtest::Record* u = pkdtest::find(period, "UWND", 1);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(pkdtest::is_placeholder(*u));
        EXPECT_EQ(u->label.text.substr(0, 8), period.index_records[0].label.text.substr(0, 8));
        EXPECT_EQ(period.header.levels[1].vars[1], (std::pair<std::string, int>{"UWND", 0}));
    }
    // VWND was never taken out of the first period, so it still holds its written field.
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(back.periods[0], "VWND", 1)));
}

TEST_F(RunWriter, AFieldRefusedLeavesThePeriodUnopened) {
    testing::internal::CaptureStdout();
    packed::Writer writer = packed::Writer::from_lines(packed::config_lines(config()), "CFG_TEST");
    auto file = platform::DirectFile::open(dir.file("DATA.TEST"), 170, platform::DirectFile::Access::ReadWrite);
    writer.attach(file.get());
    std::vector<std::uint8_t> work(120);
    std::vector<float> bad = field(1.0f);
    bad[5] = INFINITY;
    // The infinite value and HGTS, which is not on the second level line, are both refused before
    // anything is written.
    EXPECT_THROW(writer.write(bad, work, "PRSS", {9, 1, 1, 0, 0, 0}, 1, 1), packed::FieldRefused);
    EXPECT_THROW(writer.write(field(1.0f), work, "HGTS", {9, 1, 1, 0, 0, 0}, 2, 1), packed::FieldRefused);
    EXPECT_FALSE(writer.period_open());
    // The file stays empty: no period was opened or pre-written.
    EXPECT_EQ(file->size_bytes(), 0);  // nothing pre-written either
    // The first accepted field still lands on record 3, in the first period.
    EXPECT_EQ(writer.write(field(1.0f), work, "PRSS", {9, 1, 2, 6, 0, 0}, 1, 1), 3);
    testing::internal::GetCapturedStdout();
}

// An existing file is reused in place only when it was written for this
// whole configuration.
TEST_F(RunWriter, AFileFitsOnlyTheConfigurationItWasWrittenFor) {
    write_period(config(), "DATA.TEST");
    struct Case {
        const char* name;
        packed::GridConfig config;
        bool fits;
    };
    std::vector<Case> cases;
    // Each case changes exactly one part of the configuration the file was written with. Only the
    // unchanged one fits.
    cases.push_back({"the same", config(), true});
    packed::GridConfig c = config();
    c.levels[1].ids = {"TEMP", "VWND", "UWND"};
    cases.push_back({"identifiers in another order", c, false});
    c = config();
    c.levels[1].value = 700.0;
    cases.push_back({"another level value", c, false});
    c = config();
    c.levels.push_back({500.0, 1, {"TEMP", "UWND", "VWND"}});
    cases.push_back({"another level line", c, false});
    c = config();
    c.grids[9] = 46.0f;
    cases.push_back({"another anchor", c, false});
    c = config();
    c.model_type = "MDL2";
    cases.push_back({"another model type", c, false});
    c = config();
    c.grid_number = 8;
    cases.push_back({"another grid number", c, false});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing::internal::CaptureStdout();
        const packed::Writer writer = packed::Writer::from_lines(packed::config_lines(k.config), "CFG_TEST");
        testing::internal::GetCapturedStdout();
        auto file = platform::DirectFile::open(dir.file("DATA.TEST"), 170, platform::DirectFile::Access::Read);
        EXPECT_EQ(writer.fits(*file), k.fits);
    }
    // A file cut inside its index records, or one never indexed, fits nothing.
    const std::string bytes = pkdtest::read_file(dir.file("DATA.TEST"));
    // Only the first 170-byte record survives, which is one of the two index records.
    pkdtest::write_file(dir.file("CUT"), bytes.substr(0, 170));
    testing::internal::CaptureStdout();
    const packed::Writer writer = packed::Writer::from_lines(packed::config_lines(config()), "CFG_TEST");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(writer.fits(*platform::DirectFile::open(dir.file("CUT"), 170, platform::DirectFile::Access::Read)));
}

TEST(ConfigFields, AValueTooWideForItsFieldIsRefused) {
    struct Case {
        const char* name;
        packed::GridConfig config;
        const char* line;
    };
    // grids[4] is the value written on the Grid Size line. Its field is ten columns (21 to 30),
    // which 1e+07 with four decimals exceeds.
    packed::GridConfig size = config();
    size.grids[4] = 1.0e7f;
    packed::GridConfig level = config();
    level.levels[1].value = 123456.0;
    packed::GridConfig points = config();
    // Point counts have four columns (21 to 24), and 12345 needs five.
    points.nx = 12345;
    for (const Case& c : {Case{"grid size", size, "Grid configuration value does not fit its field: Grid Size: 1e+07"},
                          Case{"level", level, "Grid configuration value does not fit its field: Level 1: 123456"},
                          Case{"points", points, "Grid configuration value does not fit its field: Numb X pt: 12345"}}) {
        SCOPED_TRACE(c.name);
        const auto stop = pkdtest::stop_of([&] { packed::check_config_fields(c.config); });
        ASSERT_TRUE(stop);
        // The stop has code 1 and a single line naming the label and the value.
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{c.line});
    }
    EXPECT_FALSE(pkdtest::stop_of([&] { packed::check_config_fields(config()); }));
}

// By default, the decimals drop from 5 to 1 as the value grows. The four_to_one table gives at
// most 4. four_to_two never goes below 2, as at 1000 and 99999. The table built with true reaches
// 0 at 99999, below its stated 1.
TEST(LevelDecimals, OneRuleWithItsTables) {
    struct Case {
        double value;
        int fewer_for_larger, four_to_one, four_to_two, shrinking;
    };
    const packed::LevelDecimals shrinking{packed::kFiveToOne, 1, true};
    const packed::LevelDecimals four_to_one{packed::kFourToOne, 1};
    const packed::LevelDecimals four_to_two{packed::kFourToTwo, 2};
    for (const Case& c : {Case{0.0, 5, 4, 4, 5}, Case{0.9953, 5, 4, 4, 5}, Case{9.99, 4, 4, 4, 4},
                          Case{15.812, 3, 3, 3, 3}, Case{250.02, 2, 2, 2, 2}, Case{1000.0, 1, 1, 2, 1},
                          Case{99999.0, 1, 1, 2, 0}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(packed::level_decimals(c.value), c.fewer_for_larger);
        EXPECT_EQ(packed::level_decimals(c.value, four_to_one), c.four_to_one);
        EXPECT_EQ(packed::level_decimals(c.value, four_to_two), c.four_to_two);
        EXPECT_EQ(packed::level_decimals(c.value, shrinking), c.shrinking);
    }
}

}  // namespace
