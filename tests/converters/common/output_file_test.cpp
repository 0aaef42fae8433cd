// The output of a run from its set-up to its end: several periods in one
// run, each closed by its index records, read back with the test-side
// reader; a reused file cut after the last period written; a file of
// another configuration rewritten; nothing of an earlier run changed before
// the first field; the open period closed after a stop; one run at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/grid_values.h"
#include "common/output_file.h"
#include "common/run.h"
#include "packed_reader.h"
#include "run_program.h"
#include "stops.h"

namespace {

constexpr int kNx = 15, kNy = 12;

packed::GridConfig config(int nx = kNx, int ny = kNy) {
    packed::GridConfig c;
    c.model_type = "TEST";
    c.grid_number = 7;
    c.vertical_coordinate = 2;
    c.grids = common::latlon_values({.first_lat = 10.0f, .first_lon = 20.0f, .last_lat = 21.0f, .last_lon = 34.0f,
                                     .dlat = 1.0f, .dlon = 1.0f});
    c.nx = nx;
    c.ny = ny;
    c.levels = {{0.0, 1, {"PRSS", "T02M"}}, {850.0, 1, {"TEMP", "UWND"}}};
    return c;
}

std::vector<float> ramp(float base) {
    std::vector<float> f(kNx * kNy);
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i) f[static_cast<std::size_t>(j * kNx + i)] = base + 0.5f * i + 0.25f * j;
    return f;
}

class Output : public ::testing::Test {
protected:
    void SetUp() override { common::start_run(); }
    void TearDown() override { common::start_run(); }

    // One run: every period given writes PRSS and TEMP (T02M and UWND stay
    // placeholders) with values base + period number.
    void run(const std::vector<common::FieldTime>& periods, float base = 1000.0f) {
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config());
        out.open_data_file();
        for (std::size_t p = 0; p < periods.size(); ++p) {
            out.write(ramp(base + static_cast<float>(p)), "PRSS", 1, periods[p]);
            out.write(ramp(base - 700.0f + static_cast<float>(p)), "TEMP", 2, periods[p]);
            EXPECT_EQ(out.fields_in_period(), 2);
            out.close_period();
        }
        EXPECT_EQ(out.periods_closed(), static_cast<int>(periods.size()));
        out.finish();
    }

    pkdtest::TempDir dir;
};

TEST_F(Output, TwoPeriodsInOneRun) {
    run({{9, 1, 2, 0, 0, 6}, {9, 1, 2, 6, 0, 12}});
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 2u);
    for (int p = 0; p < 2; ++p) {
        const pkdtest::Period& period = file.periods[static_cast<std::size_t>(p)];
        SCOPED_TRACE("period " + std::to_string(p + 1));
        EXPECT_EQ(period.first_record, 1 + p * 5);  // one index record and four fields
        EXPECT_EQ(period.header.forecast_hour, 6 + 6 * p);
        const pkdtest::Record* prss = pkdtest::find(period, "PRSS", 0);
        ASSERT_TRUE(prss);
        EXPECT_EQ(prss->label.hour, 6 * p);
        const std::vector<float> values = pkdtest::unpack(*prss, kNx, kNy);
        const std::vector<float> want = ramp(1000.0f + static_cast<float>(p));
        for (std::size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(values[k], want[k], prss->label.precision);
        const pkdtest::Record* t02m = pkdtest::find(period, "T02M", 0);
        ASSERT_TRUE(t02m);
        EXPECT_TRUE(pkdtest::is_placeholder(*t02m));
        EXPECT_EQ(period.header.levels.at(0).vars.at(0).second, pkdtest::rotating_checksum(prss->data));
    }
}

TEST_F(Output, AReusedFileKeepsNothingAfterTheLastPeriodWritten) {
    run({{9, 1, 2, 0, 0, 6}, {9, 1, 2, 6, 0, 12}, {9, 1, 2, 12, 0, 18}});
    const std::string three_periods = pkdtest::read_file(dir.file("DATA.TEST"));
    common::start_run();
    run({{9, 1, 3, 0, 0, 0}}, 990.0f);
    const std::string one_period = pkdtest::read_file(dir.file("DATA.TEST"));
    EXPECT_EQ(one_period.size() * 3, three_periods.size());
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(file.periods[0].index_records.at(0).label.day, 3);
    EXPECT_EQ(pkdtest::find(file.periods[0], "PRSS", 0)->label.day, 3);
    // The period opened over one of another date: pre-written, so the
    // slots this run did not write hold no field of another time.
    EXPECT_EQ(pkdtest::find(file.periods[0], "T02M", 0)->label.day, 3);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "T02M", 0)));
}

// A reused file is not pre-written over a period of the same date: a second
// run adds its fields to the ones the first run wrote.
TEST_F(Output, AReusedPeriodOfTheSameDateKeepsTheFieldsItHolds) {
    run({{9, 1, 2, 0, 0, 6}});
    common::start_run();
    {
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config());
        EXPECT_FALSE(out.open_data_file());
        out.write(ramp(2.0f), "T02M", 1, {9, 1, 2, 0, 0, 6});
        out.close_period();
        out.finish();
    }
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "PRSS", 0)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "T02M", 0)));
}

// A field of the period's year of the century, month, day and hour but of
// another whole valid time (a century or a minute apart) is refused as the
// writer refuses another date: nothing of it written, the period goes on.
// Fields without a whole time (the inputs that give none) are compared as
// the writer compares them; so is every field once the period is closed.
TEST_F(Output, AFieldOfAnotherWholeTimeIsRefused) {
    const std::int64_t at = 57330720;  // 2009-01-02 00:00
    common::OutputFile out(dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config());
    out.open_data_file();
    out.write(ramp(1000.0f), "PRSS", 1, {9, 1, 2, 0, 0, 6, at});
    const std::vector<std::pair<std::int64_t, std::string>> others{
        {109925280, "Field of another valid time than its period: 2109-01-02 00:00 (the period's 2009-01-02 00:00)"},
        {at + 30, "Field of another valid time than its period: 2009-01-02 00:30 (the period's 2009-01-02 00:00)"}};
    for (const auto& [whole, line] : others) {
        const auto stop = pkdtest::stop_of([&] { out.write(ramp(1.0f), "TEMP", 2, {9, 1, 2, 0, 0, 6, whole}); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->code(), 900);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{line});
    }
    EXPECT_EQ(out.fields_in_period(), 1);
    out.write(ramp(300.0f), "TEMP", 2, {9, 1, 2, 0, 0, 6, at});
    out.write(ramp(2.0f), "T02M", 1, {9, 1, 2, 0, 0, 6});
    out.close_period();
    out.write(ramp(3.0f), "T02M", 1, {9, 1, 2, 0, 0, 6, at + 30});
    out.close_period();
    out.finish();
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "UWND", 1)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TEMP", 1)));
}

TEST_F(Output, AFileOfAnotherGridIsRewritten) {
    {
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config(kNy, kNx));
        EXPECT_TRUE(out.open_data_file());
        out.write(std::vector<float>(kNx * kNy, 1.0f), "PRSS", 1, {9, 1, 2, 0, 0, 0});
        out.close_period();
        out.finish();
    }
    common::start_run();
    common::OutputFile out(dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config());
    EXPECT_TRUE(out.open_data_file());
    EXPECT_TRUE(out.is_new());
}

// A field the writer refuses (another date inside a period, values that
// cannot be packed, an identifier the level line lacks) is the packed
// library's stop 900 of its own type, and changes nothing: the period goes
// on with the next field.
TEST_F(Output, AFieldRefusedChangesNothing) {
    common::OutputFile out(dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config());
    out.open_data_file();
    std::vector<float> not_finite = ramp(1.0f);
    not_finite[7] = std::nanf("");
    // Refused before the period opens: the period takes the date of the
    // first field written.
    EXPECT_THROW(out.write(not_finite, "PRSS", 1, {9, 1, 1, 0, 0, 0}), packed::FieldRefused);
    EXPECT_FALSE(out.committed());
    EXPECT_EQ(out.write(ramp(1.0f), "PRSS", 1, {9, 1, 2, 0, 0, 6}), 2);
    struct Case {
        const char* name;
        std::string id;
        int level;
        common::FieldTime time;
        const char* first_line;
    };
    const Case cases[] = {{"another date", "TEMP", 2, {9, 1, 2, 6, 0, 12}, "*ERROR* pakrec - at index:  1"},
                          {"not on the line", "T02M", 2, {9, 1, 2, 0, 0, 6}, "*ERROR* pakrec: Variable not in CFG file"},
                          {"no such level", "TEMP", 3, {9, 1, 2, 0, 0, 6}, "*ERROR* pakrec  : Level indicator out of range"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stop = pkdtest::stop_of([&] { out.write(ramp(3.0f), c.id, c.level, c.time); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->code(), 900);
        EXPECT_EQ(stop->lines().at(0), c.first_line);
    }
    EXPECT_EQ(out.write(ramp(2.0f), "TEMP", 2, {9, 1, 2, 0, 0, 6}), 4);
    out.close_period();
    out.finish();
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(file.periods[0].header.forecast_hour, 6);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "T02M", 0)));
}

}  // namespace

// A grid pakset refuses (too small for its header, too long a header, too
// many levels) is refused with its stop before anything is written, so an
// earlier run's configuration file stays as it was.
TEST_F(Output, AGridPaksetRefusesLeavesNoConfigurationFile) {
    struct Case {
        const char* name;
        packed::GridConfig config;
    };
    packed::GridConfig long_header = config();
    long_header.levels.assign(75, {850.0, 1, std::vector<std::string_view>(35, "TEMP")});
    packed::GridConfig too_many_levels = config();
    too_many_levels.levels.assign(76, {850.0, 1, {"TEMP"}});
    const Case cases[] = {{"107 points", config(107, 1)}, {"10 x 10", config(10, 10)},
                          {"header of 21708", long_header}, {"76 levels", too_many_levels}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::start_run();
        for (const bool earlier : {false, true}) {
            const std::string cfg = dir.file("CFG_TEST");
            std::filesystem::remove(cfg);
            if (earlier) pkdtest::write_file(cfg, "an earlier run's file\n");
            common::OutputFile out(dir.file("DATA.TEST"));
            const auto stop = pkdtest::stop_of([&] { out.set_up(cfg, c.config); });
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->code(), 900);
            EXPECT_EQ(stop->lines().at(0).rfind("*ERROR* pakset", 0), 0u) << stop->lines().at(0);
            if (earlier) {
                EXPECT_EQ(pkdtest::read_file(cfg), "an earlier run's file\n");
            } else {
                EXPECT_FALSE(std::filesystem::exists(cfg));
            }
            EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.TEST")));
            common::start_run();
        }
    }
}

// The configuration file is written with the first field.
TEST_F(Output, TheSmallestGridIsSetUp) {
    common::OutputFile out(dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config(108, 1));
    EXPECT_EQ(out.nx(), 108);
    out.open_data_file();
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_TEST")));
    out.write(std::vector<float>(108, 1.0f), "PRSS", 1, {9, 1, 2, 0, 0, 0});
    EXPECT_TRUE(std::filesystem::exists(dir.file("CFG_TEST")));
    out.close_period();
    out.finish();
}

// A value its field cannot hold would be written as asterisks and read back
// as no number: refused before anything is written, naming the line.
TEST_F(Output, AValueTooWideForItsFieldIsRefused) {
    packed::GridConfig wide = config();
    wide.grids[common::kGridSize] = 1.0e9f;
    common::OutputFile out(dir.file("DATA.TEST"));
    const auto stop = pkdtest::stop_of([&] { out.set_up(dir.file("CFG_TEST"), wide); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Grid configuration value does not fit its field: Grid Size: 1e+09"});
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_TEST")));
}

// A run that ends or stops before its first field leaves every file of an
// earlier run byte for byte as it was and removes only what it created:
// whether the data file would have been reused, rewritten or created.
TEST_F(Output, ARunWithoutAFieldLeavesTheEarlierFilesAsTheyWere) {
    run({{9, 1, 2, 0, 0, 6}, {9, 1, 2, 6, 0, 12}});
    pkdtest::write_file(dir.file("TIME_TEST"), "earlier time file\n");
    const std::string cfg = pkdtest::read_file(dir.file("CFG_TEST"));
    const std::string data = pkdtest::read_file(dir.file("DATA.TEST"));
    packed::GridConfig other_levels = config();
    other_levels.levels[1].ids.push_back("VWND");
    struct Case {
        const char* name;
        packed::GridConfig config;
        bool rewritten;
    };
    for (const Case& c : {Case{"reused", config(), false}, Case{"rewritten", other_levels, true}}) {
        SCOPED_TRACE(c.name);
        common::start_run();
        testing::internal::CaptureStdout();
        {
            common::OutputFile out(dir.file("DATA.TEST"));
            out.set_up(dir.file("CFG_TEST"), c.config);
            EXPECT_EQ(out.open_data_file(), c.rewritten);
            out.write_with_first_field(dir.file("TIME_TEST"), {"this run's time"});
            // A stop before the first field: the output is abandoned.
        }
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("Existing data file has another grid, rewritten:") != std::string::npos, c.rewritten);
        EXPECT_EQ(said.find("No field written, existing data file left as it was:") != std::string::npos,
                  c.rewritten);
        EXPECT_EQ(pkdtest::read_file(dir.file("CFG_TEST")), cfg);
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.TEST")), data);
        EXPECT_EQ(pkdtest::read_file(dir.file("TIME_TEST")), "earlier time file\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
    }
    // A data file this run created is removed; a discard does the same.
    std::filesystem::remove(dir.file("DATA.TEST"));
    for (const bool discard : {false, true}) {
        common::start_run();
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config());
        EXPECT_TRUE(out.open_data_file());
        if (discard) out.discard();
        else out.abandon();
        EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.TEST")));
    }
}

// A time file of a line per period: this run's first line empties it.
TEST_F(Output, ALineFilePerPeriod) {
    pkdtest::write_file(dir.file("TIME_TEST"), "an earlier run's line\n");
    common::OutputFile out(dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config());
    out.open_data_file();
    out.add_line(dir.file("TIME_TEST"), "before the first field");
    EXPECT_EQ(pkdtest::read_file(dir.file("TIME_TEST")), "an earlier run's line\n");
    out.write(ramp(1000.0f), "PRSS", 1, {9, 1, 2, 0, 0, 6});
    out.close_period();
    out.add_line(dir.file("TIME_TEST"), "second");
    EXPECT_EQ(pkdtest::read_file(dir.file("TIME_TEST")), "before the first field\nsecond\n");
    out.finish();
}

// Once a field is written, a stop closes the open period: the file left
// behind reads whole and holds what was converted.
TEST_F(Output, AStopAfterTheFirstFieldClosesThePeriod) {
    {
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config());
        out.open_data_file();
        out.write_with_first_field(dir.file("TIME_TEST"), {"this run's time"});
        out.write(ramp(1000.0f), "PRSS", 1, {9, 1, 2, 0, 0, 6});
        out.close_period();
        out.write(ramp(1001.0f), "PRSS", 1, {9, 1, 2, 6, 0, 12});
        // A stop here: the output is abandoned with the second period open.
    }
    EXPECT_EQ(pkdtest::read_file(dir.file("TIME_TEST")), "this run's time\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("CFG_TEST")));
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_EQ(pkdtest::find(file.periods[1], "PRSS", 0)->label.hour, 6);
}

// A run holds an exclusive lock on its data file while it writes: another
// run on the same file refuses at once and changes nothing.
TEST_F(Output, ASecondRunOnTheSameDataFileRefuses) {
    run({{9, 1, 2, 0, 0, 6}});
    const std::string data = pkdtest::read_file(dir.file("DATA.TEST"));
    common::start_run();
    common::OutputFile first(dir.file("DATA.TEST"));
    first.set_up(dir.file("CFG_TEST"), config());
    first.open_data_file();
    common::OutputFile second(dir.file("DATA.TEST"));
    packed::GridConfig other = config(kNy, kNx);
    second.set_up(dir.file("CFG_TEST"), other);
    const auto stop = pkdtest::stop_of([&] { second.open_data_file(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Another run is writing " + dir.file("DATA.TEST") + " in this folder"});
    second.abandon();
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.TEST")), data);
    first.discard();
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.TEST")), data);
}
