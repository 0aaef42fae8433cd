// The packed output of a run: several periods in one run, each closed by
// its index records, read back with the test-side reader; a reused file cut
// after the last period written; a file of another grid rewritten.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/grid_values.h"
#include "common/output_file.h"
#include "common/run.h"
#include "packed_reader.h"
#include "run_program.h"
#include "stops.h"

namespace {

constexpr int kUnit = 20;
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
        common::OutputFile out(kUnit, dir.file("DATA.TEST"));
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
    // A reused file is not pre-written: the slots this run did not write
    // keep the first run's placeholders of its first period.
    EXPECT_EQ(pkdtest::find(file.periods[0], "T02M", 0)->label.day, 2);
}

TEST_F(Output, AFileOfAnotherGridIsRewritten) {
    {
        common::OutputFile out(kUnit, dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config(kNy, kNx));
        EXPECT_TRUE(out.open_data_file());
        out.write(std::vector<float>(kNx * kNy, 1.0f), "PRSS", 1, {9, 1, 2, 0, 0, 0});
        out.close_period();
        out.finish();
    }
    common::start_run();
    common::OutputFile out(kUnit, dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config());
    EXPECT_TRUE(out.open_data_file());
    EXPECT_TRUE(out.is_new());
}

TEST_F(Output, AFieldOfAnotherDateInsideAPeriodStops) {
    common::OutputFile out(kUnit, dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config());
    out.open_data_file();
    out.write(ramp(1.0f), "PRSS", 1, {9, 1, 2, 0, 0, 6});
    const auto stop = pkdtest::stop_of([&] { out.write(ramp(1.0f), "TEMP", 2, {9, 1, 2, 6, 0, 12}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 900);
    EXPECT_EQ(stop->lines().at(0), "*ERROR* pakrec - at index:  1");
}

}  // namespace

// A grid too small for its header (or with too long a header) is refused
// with pakset's stop before its configuration file is written, so an
// earlier run's file stays as it was; a grid pakset refuses on reading
// leaves no configuration file behind.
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
            common::OutputFile out(kUnit, dir.file("DATA.TEST"));
            const auto stop = pkdtest::stop_of([&] { out.set_up(cfg, c.config); });
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->code(), 900);
            EXPECT_EQ(stop->lines().at(0).rfind("*ERROR* pakset", 0), 0u) << stop->lines().at(0);
            const bool refused_first = std::string(c.name) != "76 levels";
            if (earlier && refused_first) {
                EXPECT_EQ(pkdtest::read_file(cfg), "an earlier run's file\n");
            } else {
                EXPECT_FALSE(std::filesystem::exists(cfg));
            }
            EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.TEST")));
            common::start_run();
        }
    }
}

TEST_F(Output, TheSmallestGridIsSetUp) {
    common::OutputFile out(kUnit, dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config(108, 1));
    EXPECT_EQ(out.nx(), 108);
    EXPECT_TRUE(std::filesystem::exists(dir.file("CFG_TEST")));
}
