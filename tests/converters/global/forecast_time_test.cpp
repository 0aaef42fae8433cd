// The time of a message through a global build (fendrak on
// gfs_fields.grib1): the same run coded in minutes, quarter hours and
// seconds gives the files of the run in hours; days are their hours, which
// the time file cannot hold past 99; a message whose time cannot be dated
// is passed over as if it were not there (status 1); one of another whole
// valid time (a century or a minute apart) is refused, stop 900.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "global_helpers.h"
#include "grib_files.h"
#include "run_program.h"

namespace {

using pkdtest::joined;
using pkdtest::offset_of;
using pkdtest::TempDir;
using pkdtest::without;

std::vector<std::string> gfs_messages() {
    return pkdtest::grib_messages(pkdtest::read_file(gtest_global::fixture("gfs_fields.grib1")));
}

struct Converted {
    pkdtest::RunResult result;
    std::map<std::string, std::string> files;
};

// fendrak on an extract of 15 x 15 points over a file of the messages.
Converted convert(const std::vector<std::string>& messages) {
    const TempDir dir;
    pkdtest::write_file(dir.file("in.grib1"), joined(messages));
    Converted c{gtest_global::run_fendrak({"-n15", "-iin.grib1"}, dir), {}};
    for (const char* name : {"CFG_GFS", "GFSTIME", "DATA.GFS"}) {
        if (std::filesystem::exists(dir.file(name))) c.files[name] = pkdtest::read_file(dir.file(name));
    }
    return c;
}

std::string place(const std::vector<std::string>& messages, std::size_t n) {
    return "file in.grib1 byte offset " + std::to_string(offset_of(messages, n));
}

TEST(ForecastTimeGlobal, TheSameRunInAnotherUnitGivesTheFilesOfTheRunInHours) {
    const std::vector<std::string> messages = gfs_messages();
    const Converted hours = convert(messages);
    ASSERT_EQ(hours.result.exit_status, 0) << hours.result.out;
    for (const auto& [unit, per_hour] : {std::pair{0, 60}, {13, 4}, {254, 3600}}) {
        SCOPED_TRACE("time unit " + std::to_string(unit));
        std::vector<std::string> recoded = messages;
        for (std::string& m : recoded) m = pkdtest::recoded(m, unit, per_hour);
        const Converted run = convert(recoded);
        EXPECT_EQ(run.result.exit_status, 0) << run.result.out;
        EXPECT_EQ(run.files, hours.files);
    }
    // Six days: forecast hour 144, after the initial time in the time file.
    std::vector<std::string> days = messages;
    for (std::string& m : days) m = pkdtest::with_time(m, {.unit = 2});
    const Converted run = convert(days);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.out;
    EXPECT_EQ(run.files.at("GFSTIME"), "04072312**\n");
}

// HGTS at 90 minutes and a precipitation accumulated from 6 back to 0
// hours are named and passed over; TEMP with a P2 of 10 beside its P1 of 6
// (time-range indicator 0, P2 unused) is converted as it is.
TEST(ForecastTimeGlobal, AMessageThatCannotBeDatedIsPassedOver) {
    const std::vector<std::string> messages = gfs_messages();
    std::vector<std::string> changed = messages;
    changed[0] = pkdtest::with_time(changed[0], {.unit = 0, .p1 = 90});
    changed[1] = pkdtest::with_time(changed[1], {.p2 = 10});
    changed[10] = pkdtest::with_time(changed[10], {.p1 = 6, .p2 = 0});
    const Converted run = convert(changed);
    const Converted oracle = convert(without(messages, {0, 10}));
    ASSERT_EQ(oracle.result.exit_status, 0) << oracle.result.out;
    EXPECT_EQ(run.result.exit_status, 1) << run.result.out;
    EXPECT_EQ(run.files, oracle.files);
    const std::string lead = "GRIB message passed over, its forecast time cannot be dated: ";
    EXPECT_TRUE(gtest_global::contains(run.result.out, lead + place(messages, 0) +
                                                           ", time-range indicator 0, time unit 0 (minute), P1 90, "
                                                           "P2 0: not a whole number of hours\n"))
        << run.result.out;
    EXPECT_TRUE(gtest_global::contains(run.result.out, lead + place(messages, 10) +
                                                           ", time-range indicator 4, time unit 1 (hour), P1 6, P2 "
                                                           "0: the interval ends before it starts\n"))
        << run.result.out;
}

// TEMP a century later and the vertical velocity at minute 30 are refused
// as fields of another date: the rest is converted, stop 900.
TEST(ForecastTimeGlobal, AMessageOfAnotherWholeValidTimeIsRefused) {
    const std::vector<std::string> messages = gfs_messages();
    std::vector<std::string> changed = messages;
    changed[1] = pkdtest::with_time(changed[1], {.century = 22});
    changed[11] = pkdtest::with_time(changed[11], {.minute = 30});
    const Converted run = convert(changed);
    const Converted oracle = convert(without(messages, {1, 11}));
    EXPECT_EQ(run.result.exit_status, 900 % 256) << run.result.out;
    EXPECT_EQ(run.result.err, "900\n");
    EXPECT_EQ(run.files, oracle.files);
    EXPECT_TRUE(gtest_global::contains(run.result.out, "Field of another valid time than its period: 2104-07-23 "
                                                       "18:00 (the period's 2004-07-23 18:00)\nRecord skipped: " +
                                                           place(messages, 1)))
        << run.result.out;
    EXPECT_TRUE(gtest_global::contains(run.result.out, "Field of another valid time than its period: 2004-07-23 "
                                                       "18:30 (the period's 2004-07-23 18:00)\nRecord skipped: " +
                                                           place(messages, 11)))
        << run.result.out;
}

}  // namespace
