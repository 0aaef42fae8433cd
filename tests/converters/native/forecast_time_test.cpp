// The time of a message through the native-grid programs: the same run
// coded in minutes, quarter hours and seconds gives the files of the run in
// hours (brivant, colmera, elvorin); a message whose time cannot be dated
// is passed over as if it were not there, the run ending with status 1,
// while an instantaneous value with a P2 is dated by its P1 (brivant). A
// message a century or a minute away is another valid time
// (valid_time_test.cpp).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grib_files.h"
#include "native_helpers.h"

namespace {

using namespace nattest;
using pkdtest::RunResult;
using pkdtest::TempDir;

struct Program {
    std::string name;
    std::string fixture;
    std::vector<std::string> options;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

struct Converted {
    RunResult result;
    std::map<std::string, std::string> files;  // every file of the folder but the input
};

Converted convert(const Program& p, const std::vector<std::string>& messages) {
    const TempDir dir;
    const std::string input = write_grib(dir, "in.grib1", messages);
    std::vector<std::string> args = p.options;
    if (p.name == "elvorin") {
        args.push_back(input);
    } else {
        args.push_back("-i" + input);
    }
    Converted c{run(p.name, args, dir), files_of(dir)};
    c.files.erase("in.grib1");
    return c;
}

class SameRunInAnotherUnit : public ::testing::TestWithParam<Program> {};

TEST_P(SameRunInAnotherUnit, GivesTheFilesOfTheRunInHours) {
    const Program& p = GetParam();
    const std::vector<std::string> in_hours = messages(p.fixture);
    const Converted hours = convert(p, in_hours);
    ASSERT_EQ(hours.result.exit_status, 0) << hours.result.out;
    for (const auto& [unit, per_hour] : {std::pair{0, 60}, {13, 4}, {254, 3600}}) {
        SCOPED_TRACE("time unit " + std::to_string(unit));
        const Converted run = convert(p, each(in_hours, [unit, per_hour](std::string m) {
                                          return pkdtest::recoded(m, unit, per_hour);
                                      }));
        EXPECT_EQ(run.result.exit_status, 0) << run.result.out;
        EXPECT_EQ(run.files, hours.files);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SameRunInAnotherUnit,
                         ::testing::Values(Program{"brivant", "egrid_fh03.grib1", {"-g0,0,0,0"}},
                                           Program{"colmera", bgrid::kFh03, {bgrid::kSquare}},
                                           Program{"elvorin", egrid8::kFh06, {}}),
                         [](const auto& info) { return info.param.name; });

// T02M at 90 minutes and the precipitation accumulated from 3 back to 0
// hours are named and passed over: the files (the log aside) are those of
// a run without them, status 1. MSLP with a P2 four hours past its P1
// (indicator 0, P2 unused) is of the run's valid time.
TEST(ForecastTimeNative, AMessageThatCannotBeDatedIsPassedOver) {
    const Program brivant{"brivant", "egrid_fh03.grib1", {"-g0,0,0,0"}};
    const std::vector<std::string> in_hours = messages(brivant.fixture);
    std::vector<std::string> changed = in_hours;
    changed[egrid::kMslp] = pkdtest::with_time(changed[egrid::kMslp], {.p2 = 7});
    changed[egrid::kT02m] = pkdtest::with_time(changed[egrid::kT02m], {.unit = 0, .p1 = 90});
    changed[egrid::kTpp3] = pkdtest::with_time(changed[egrid::kTpp3], {.p1 = 3, .p2 = 0});
    std::vector<std::string> without = in_hours;
    without.erase(without.begin() + egrid::kT02m);
    without.erase(without.begin() + egrid::kTpp3);
    Converted run = convert(brivant, changed);
    Converted oracle = convert(brivant, without);
    ASSERT_EQ(oracle.result.exit_status, 0) << oracle.result.out;
    EXPECT_EQ(run.result.exit_status, 1) << run.result.out;
    run.files.erase("MESSAGE");
    oracle.files.erase("MESSAGE");
    EXPECT_EQ(run.files, oracle.files);
    const std::string lead = "GRIB message passed over, its forecast time cannot be dated: file in.grib1 byte offset ";
    EXPECT_TRUE(contains(run.result.out, lead + std::to_string(offset_of(in_hours, egrid::kTpp3)) +
                                             ", time-range indicator 4, time unit 1 (hour), P1 3, P2 0: the interval "
                                             "ends before it starts\n"))
        << run.result.out;
    EXPECT_TRUE(contains(run.result.out, lead + std::to_string(offset_of(in_hours, egrid::kT02m)) +
                                             ", time-range indicator 0, time unit 0 (minute), P1 90, P2 0: not a "
                                             "whole number of hours\n"))
        << run.result.out;
}

}  // namespace
