// The time of a message through a regional program (tovarne on
// nam_main.grib1): its periods read in their unit, its valid time by its
// time-range indicator, its whole initial time (century and minute) against
// the period's. The same run coded in another unit gives the files of the
// run in hours; a message whose time cannot be dated is passed over as if it
// were not there, the run ending with status 1; a message of another whole
// valid time is refused as a field of another date, stop 900.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "grib_files.h"
#include "packed_reader.h"
#include "regional_helpers.h"
#include "run_program.h"

namespace {

using pkdtest::PdsTime;
using pkdtest::RunResult;
using pkdtest::joined;
using pkdtest::offset_of;
using pkdtest::TempDir;
using pkdtest::without;

const std::vector<std::string> kOutputs{"CFG_NAM", "NAMTIME", "DATA.NAM"};

std::vector<std::string> nam_messages() {
    return pkdtest::grib_messages(pkdtest::read_file(regtest::fixture("nam_main.grib1")));
}

struct Converted {
    RunResult result;
    std::map<std::string, std::string> files;  // the outputs present
    std::string input;                         // the input file's path
};

// tovarne over a file of the messages in a folder of its own.
Converted convert(const std::vector<std::string>& messages, const TempDir& dir) {
    Converted c;
    c.input = dir.file("in.grib1");
    pkdtest::write_file(c.input, joined(messages));
    c.result = regtest::run("tovarne", {c.input}, dir);
    for (const std::string& name : kOutputs) {
        if (std::filesystem::exists(dir.file(name))) c.files[name] = pkdtest::read_file(dir.file(name));
    }
    return c;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The run in hours, once.
const Converted& in_hours() {
    static const TempDir dir;
    static const Converted run = convert(nam_messages(), dir);
    return run;
}

struct Unit {
    std::string name;
    int unit, per_hour;
};

void PrintTo(const Unit& u, std::ostream* os) { *os << u.name; }

class SameRunInAnotherUnit : public ::testing::TestWithParam<Unit> {};

// Every message coded in the unit where its periods fit (an instantaneous
// value under indicator 10 where its P1 needs two octets): the files of the
// run in hours, byte for byte.
TEST_P(SameRunInAnotherUnit, GivesTheFilesOfTheRunInHours) {
    ASSERT_EQ(in_hours().result.exit_status, 0) << in_hours().result.out;
    std::vector<std::string> messages = nam_messages();
    int changed = 0;
    for (std::string& m : messages) {
        const std::string before = m;
        m = pkdtest::recoded(m, GetParam().unit, GetParam().per_hour);
        changed += m != before;
    }
    EXPECT_GE(changed, 13);  // every instantaneous value at least
    TempDir dir;
    const Converted run = convert(messages, dir);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.out;
    EXPECT_EQ(run.files, in_hours().files);
}

INSTANTIATE_TEST_SUITE_P(Units, SameRunInAnotherUnit,
                         ::testing::Values(Unit{"Minutes", 0, 60}, Unit{"QuarterHours", 13, 4},
                                           Unit{"HalfHours", 14, 2}, Unit{"Seconds", 254, 3600}),
                         [](const auto& info) { return info.param.name; });

// The periods in days: six days are forecast hour 144, which the time file
// cannot hold (two asterisks) and the labels hold as 99; the header keeps
// 144. The precipitation intervals (3 and 6 days) are not the 3 hours
// tovarne takes.
TEST(ForecastTimeRegional, PeriodsInDaysAreTheirHours) {
    std::vector<std::string> messages = nam_messages();
    for (std::string& m : messages) m = pkdtest::with_time(m, {.unit = 2});
    TempDir dir;
    const Converted run = convert(messages, dir);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.out;
    EXPECT_EQ(pkdtest::read_lines(dir.file("NAMTIME")), std::vector<std::string>{" 9 1 718**"});
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    EXPECT_EQ(period.header.forecast_hour, 144);
    const pkdtest::Record* mslp = pkdtest::find(period, "MSLP", 0);
    ASSERT_TRUE(mslp);
    EXPECT_EQ(std::vector<int>({mslp->label.year, mslp->label.month, mslp->label.day, mslp->label.hour,
                                mslp->label.forecast_hour}),
              std::vector<int>({9, 1, 7, 18, 99}));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "TPP3", 0)));
}

// Messages whose time cannot be dated are named with their file, byte
// offset, unit and periods and passed over: the files are those of a run
// without them, and the run ends with status 1. An instantaneous value with
// a P2 (indicator 0, P2 unused) is dated by its P1 and converted.
TEST(ForecastTimeRegional, AMessageThatCannotBeDatedIsPassedOver) {
    const std::vector<std::string> messages = nam_messages();
    std::vector<std::string> changed = messages;
    changed[0] = pkdtest::with_time(changed[0], {.p2 = 10});                      // MSLP, P1 6 with a P2 of 10
    changed[3] = pkdtest::with_time(changed[3], {.unit = 0, .p1 = 90});          // T02M at 90 minutes
    changed[4] = pkdtest::with_time(changed[4], {.p1 = 6, .p2 = 3});             // TPP3 from 6 back to 3 hours
    changed[5] = pkdtest::with_time(changed[5], {.unit = 3, .p2 = 1});           // TPP6 over a month
    TempDir dir, oracle_dir;
    const Converted run = convert(changed, dir);
    const Converted oracle = convert(without(messages, {3, 4, 5}), oracle_dir);
    ASSERT_EQ(oracle.result.exit_status, 0) << oracle.result.out;
    EXPECT_EQ(run.result.exit_status, 1) << run.result.out;
    EXPECT_EQ(run.files, oracle.files);
    const auto named = [&](std::size_t n, const std::string& time) {
        return "GRIB message passed over, its forecast time cannot be dated: file " + run.input + " byte offset " +
               std::to_string(offset_of(messages, n)) + ", " + time + "\n";
    };
    EXPECT_TRUE(contains(run.result.out,
                         named(3, "time-range indicator 0, time unit 0 (minute), P1 90, P2 0: not a whole number "
                                  "of hours") +
                             named(4, "time-range indicator 4, time unit 1 (hour), P1 6, P2 3: the interval ends "
                                      "before it starts") +
                             named(5, "time-range indicator 4, time unit 3 (month), P1 0, P2 1: a unit without a "
                                      "fixed number of hours")))
        << run.result.out;
}

// Messages of another whole valid time than the period's (a century later,
// minute 30, precipitation over 6 days ending 144 hours later) are refused
// as fields of another date and named; the rest is converted and the run
// ends with stop 900. The first message sets the period: at minute 30, the
// messages at minute 0 are the ones refused.
TEST(ForecastTimeRegional, AMessageOfAnotherWholeValidTimeIsRefused) {
    const std::vector<std::string> messages = nam_messages();
    std::vector<std::string> changed = messages;
    changed[1] = pkdtest::with_time(changed[1], {.century = 22});  // TMPS
    changed[3] = pkdtest::with_time(changed[3], {.minute = 30});   // T02M
    changed[6] = pkdtest::with_time(changed[6], {.unit = 2});      // CPP3 of 6 days
    TempDir dir, oracle_dir;
    const Converted run = convert(changed, dir);
    const Converted oracle = convert(without(messages, {1, 3, 6}), oracle_dir);
    ASSERT_EQ(oracle.result.exit_status, 0) << oracle.result.out;
    EXPECT_EQ(run.result.exit_status, 900 % 256) << run.result.out;
    EXPECT_EQ(run.result.err, "900\n");
    EXPECT_EQ(run.files, oracle.files);
    const auto skipped = [&](std::size_t n, const std::string& field, const Converted& in = {}) {
        return "Record skipped: file " + (in.input.empty() ? run.input : in.input) + " byte offset " +
               std::to_string(offset_of(messages, n)) + " " + field + "\n";
    };
    EXPECT_TRUE(contains(run.result.out, "Field of another valid time than its period: 2109-01-02 00:00 (the "
                                         "period's 2009-01-02 00:00)\n" +
                                             skipped(1, "TMPS at level 1")))
        << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "Field of another valid time than its period: 2009-01-02 00:30 (the "
                                         "period's 2009-01-02 00:00)\n" +
                                             skipped(3, "T02M at level 1")))
        << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "  Argument list times    :  9 1 7 18\n  Do not match initial   :  9 1 2 0\n" +
                                             skipped(6, "CPP3 at level 1")))
        << run.result.out;

    // The first message at minute 30: the others are of another time.
    std::vector<std::string> first = messages;
    first[0] = pkdtest::with_time(first[0], {.minute = 30});
    TempDir first_dir, alone_dir;
    const Converted late = convert(first, first_dir);
    const Converted alone = convert({first[0]}, alone_dir);
    EXPECT_EQ(late.result.exit_status, 900 % 256) << late.result.out;
    EXPECT_EQ(late.files, alone.files);
    EXPECT_TRUE(contains(late.result.out, "Field of another valid time than its period: 2009-01-02 00:00 (the "
                                          "period's 2009-01-02 00:30)\n" +
                                              skipped(1, "TMPS at level 1", late)))
        << late.result.out;
}

}  // namespace
