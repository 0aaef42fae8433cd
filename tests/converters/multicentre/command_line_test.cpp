// dastrin's command line: options read from the last argument to the first,
// the primary file moved to slot 1; a value that does not read or lies
// outside its range refused with the option scanner's one line and status
// 1; a command line without -i or with more than four files refused with
// its reason, the usage lines and status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "stops.h"

namespace {

using multicentre::command;
using multicentre::Options;

// One "name:type" string per slot, in slot order. In the cases below, -i and -I give type 1, -s
// and -e type 2, and -c type 3.
std::vector<std::string> names(const Options& o) {
    std::vector<std::string> out;
    for (const auto& slot : o.files) out.push_back(slot.name + ":" + std::to_string(slot.type));
    return out;
}

// With only -i, every other value is the default, including a polar grid (3) of 100 by 100 points
// centred at 60, -80.
TEST(DastrinCommandLine, DefaultsWithOnlyAPrimaryFile) {
    const Options o = command({"-ia.grb"});
    EXPECT_EQ(names(o), std::vector<std::string>{"a.grb:1"});
    EXPECT_EQ(o.distance, 100.0f);
    EXPECT_EQ(o.centre_lon, -80.0f);
    EXPECT_EQ(o.centre_lat, 60.0f);
    EXPECT_EQ(o.grid, 3);
    EXPECT_EQ(o.nx, 100);
    EXPECT_EQ(o.ny, 100);
    EXPECT_EQ(o.levels, 20);
    EXPECT_EQ(o.surface, 1);
    EXPECT_EQ(o.reuse, 0);
    EXPECT_EQ(o.rain, -1);
    EXPECT_EQ(o.periods, 744);
    EXPECT_EQ(o.init, 1);
}

// The arguments given, and the expected slots as names() formats them.
struct SlotCase {
    std::vector<std::string> arguments;
    std::vector<std::string> slots;
};

// Names each case by its arguments, separated by spaces.
void PrintTo(const SlotCase& c, std::ostream* os) {
    for (const std::string& a : c.arguments) *os << a << ' ';
}

class DastrinSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(DastrinSlots, PrimaryFileComesFirst) { EXPECT_EQ(names(command(GetParam().arguments)), GetParam().slots); }

// Worked example for the four-file case: read backward, -cd, -ec, -sb, -ia fill slots with d, c,
// b, a; primary a then swaps with slot 1's d, giving a, c, b, d. With two -i files, sup, second,
// first become first, second, sup.
INSTANTIATE_TEST_SUITE_P(
    Orders, DastrinSlots,
    ::testing::Values(
        // Processed as c, b, a: a (primary) changes places with c.
        SlotCase{{"-ia", "-sb", "-sc"}, {"a:1", "b:2", "c:2"}},
        SlotCase{{"-ia", "-sb"}, {"a:1", "b:2"}},
        SlotCase{{"-sb", "-ia"}, {"a:1", "b:2"}},
        SlotCase{{"-cconst", "-eb", "-Ia"}, {"a:1", "b:2", "const:3"}},
        // Two primary files: the first on the command line goes to slot 1.
        SlotCase{{"-ifirst", "-isecond", "-ssup"}, {"first:1", "second:1", "sup:2"}},
        // Arguments that are not options are passed over (with a warning).
        SlotCase{{"stray", "-ia", "x"}, {"a:1"}},
        // Four files are the most.
        SlotCase{{"-ia", "-sb", "-ec", "-cd"}, {"a:1", "c:2", "b:2", "d:3"}}),
    [](const auto& info) { return "Order" + std::to_string(info.index); });

// -D and -d both set the grid length. Read backward, -D50 is taken after -d80 and overwrites it.
// "-y 45", with a space inside the one argument, still reads as 45.
TEST(DastrinCommandLine, ValuesReadWithTheirFields) {
    const Options o = command({"-ia", "-g1", "-n150:90", "-k5", "-D50", "-d80", "-x-100.5", "-y 45", "-p0",
                               "-q1", "-r24", "-t1234", "-z0"});
    EXPECT_EQ(o.grid, 1);
    EXPECT_EQ(o.nx, 150);
    EXPECT_EQ(o.ny, 90);
    EXPECT_EQ(o.levels, 5);
    EXPECT_EQ(o.distance, 50.0f);  // the first occurrence wins
    EXPECT_EQ(o.centre_lon, -100.5f);
    EXPECT_EQ(o.centre_lat, 45.0f);
    EXPECT_EQ(o.surface, 0);
    EXPECT_EQ(o.reuse, 1);
    EXPECT_EQ(o.rain, 24);
    EXPECT_EQ(o.periods, 1234);
    EXPECT_EQ(o.init, 0);
    // One -n value sets both dimensions.
    const Options square = command({"-ia", "-n70"});
    EXPECT_EQ(square.nx, 70);
    EXPECT_EQ(square.ny, 70);
    // Each upper limit, and the lowest longitude, is itself accepted.
    const Options limits = command({"-ia", "-n1:999", "-k74", "-t9999", "-r99", "-d1e5", "-x-360", "-y90"});
    EXPECT_EQ(limits.nx, 1);
    EXPECT_EQ(limits.ny, 999);
    EXPECT_EQ(limits.levels, 74);
    EXPECT_EQ(limits.periods, 9999);
    EXPECT_EQ(limits.rain, 99);
    EXPECT_EQ(limits.distance, 1e5f);
    EXPECT_EQ(limits.centre_lon, -360.0f);
    EXPECT_EQ(limits.centre_lat, 90.0f);
}

// An empty command line is a plain stop with status 0 and the 20 usage lines, not a refusal.
TEST(DastrinCommandLine, NoArgumentIsTheUsageWithStatusZero) {
    const auto stop = pkdtest::stop_of([] { command({}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 0);
    EXPECT_EQ(stop->lines(), multicentre::usage_lines());
    EXPECT_EQ(stop->lines().front(), "Usage: dastrin [-options]");
    EXPECT_EQ(stop->lines().size(), 20u);
}

// The arguments, and the first (or only) line the stop must carry.
struct Refusal {
    std::vector<std::string> arguments;
    std::string reason;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.reason; }

// dastrin's own refusals: the reason, then the usage lines.
class DastrinRefusals : public ::testing::TestWithParam<Refusal> {};

// 21 lines: the reason, then the same 20 usage lines.
TEST_P(DastrinRefusals, ReasonThenUsageAndStatusOne) {
    const auto stop = pkdtest::stop_of([] { command(GetParam().arguments); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    ASSERT_EQ(stop->lines().size(), 21u);
    EXPECT_EQ(stop->lines()[0], GetParam().reason);
    EXPECT_EQ(stop->lines()[1], "Usage: dastrin [-options]");
}

// Options without -i are still refused, and a fifth file is refused by count.
INSTANTIATE_TEST_SUITE_P(
    Cases, DastrinRefusals,
    ::testing::Values(Refusal{{"-sa", "-cb"}, "No primary GRIB file (-i) on the command line"},
                      Refusal{{"-g3"}, "No primary GRIB file (-i) on the command line"},
                      Refusal{{"-ia", "-sb", "-sc", "-sd", "-se"}, "More than 4 input files on the command line"}),
    [](const auto& info) { return "Refusal" + std::to_string(info.index); });

// A value that does not read or lies outside its range: the scanner's one
// line, before anything else.
class DastrinValueRefusals : public ::testing::TestWithParam<Refusal> {};

// Only the scanner's line is given, with no usage after it.
TEST_P(DastrinValueRefusals, OneLineAndStatusOne) {
    const auto stop = pkdtest::stop_of([] { command(GetParam().arguments); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{GetParam().reason});
}

// Fields are 1 character for -g, 2 for -k, 3 for each -n part and 4 for -t. Width is checked
// before the value is read: "-kten" fails on width, while "-kt" fits its field and fails as a
// number. -r5 lies within 1 to 99 but names no accumulation. The length bound is inclusive at
// 999999, so 999999.01 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DastrinValueRefusals,
    ::testing::Values(
        Refusal{{"-ia", "-gx"}, "Option value is not a number: -gx"},
        Refusal{{"-ia", "-g"}, "Option value is missing: -g"},
        Refusal{{"-ia", "-d1O0"}, "Option value is not a number: -d1O0"},
        Refusal{{"-ia", "-n20:y"}, "Option value is not a number: -n20:y"},
        Refusal{{"-ia", "-n20:"}, "Option value is not a number: -n20:"},
        Refusal{{"-ia", "-kten"}, "Option value is longer than its field of 2 characters: -kten"},
        Refusal{{"-ia", "-kt"}, "Option value is not a number: -kt"},
        Refusal{{"-ia", "-g5"}, "Option value out of range: -g5 (0 to 4)"},
        // Read whole: a value wider than its field is not cut to it.
        Refusal{{"-ia", "-g10"}, "Option value is longer than its field of 1 character: -g10"},
        Refusal{{"-ia", "-n1000"}, "Option value is longer than its field of 3 characters: -n1000"},
        Refusal{{"-ia", "-n50:1000"}, "Option value is longer than its field of 3 characters: -n50:1000"},
        Refusal{{"-ia", "-t12345"}, "Option value is longer than its field of 4 characters: -t12345"},
        Refusal{{"-ia", "-n0"}, "Option value out of range: -n0 (1 to 999)"},
        Refusal{{"-ia", "-n50:-5"}, "Option value out of range: -n50:-5 (1 to 999)"},
        Refusal{{"-ia", "-k75"}, "Option value out of range: -k75 (0 to 74)"},
        Refusal{{"-ia", "-k-1"}, "Option value out of range: -k-1 (0 to 74)"},
        Refusal{{"-ia", "-d0"}, "Option value out of range: -d0 (above 0 to 999999)"},
        Refusal{{"-ia", "-d-50"}, "Option value out of range: -d-50 (above 0 to 999999)"},
        // The grid length must fit the Grid Size field (F10.3) of the configuration.
        Refusal{{"-ia", "-d1e6"}, "Option value out of range: -d1e6 (above 0 to 999999)"},
        Refusal{{"-ia", "-d999999.01"}, "Option value out of range: -d999999.01 (above 0 to 999999)"},
        Refusal{{"-ia", "-y91"}, "Option value out of range: -y91 (-90 to 90)"},
        Refusal{{"-ia", "-x400"}, "Option value out of range: -x400 (-360 to 360)"},
        Refusal{{"-ia", "-t0"}, "Option value out of range: -t0 (1 to 9999)"},
        Refusal{{"-ia", "-t-3"}, "Option value out of range: -t-3 (1 to 9999)"},
        Refusal{{"-ia", "-q7"}, "Option value out of range: -q7 (0 to 1)"},
        Refusal{{"-ia", "-p2"}, "Option value out of range: -p2 (0 to 1)"},
        Refusal{{"-ia", "-z2"}, "Option value out of range: -z2 (0 to 1)"},
        Refusal{{"-ia", "-r0"}, "Option value out of range: -r0 (1 to 99)"},
        Refusal{{"-ia", "-r5"},
                "Option value names no precipitation accumulation (1, 3, 6, 12, 24 or more than 24 hours): -r5"},
        Refusal{{"-i", "a.grib1"},
                "Option value must follow the letter in the same argument: -ia.grib1, not -i a.grib1"}),
    [](const auto& info) { return "Refusal" + std::to_string(info.index); });

// The centre is logged in whole degrees cut toward zero: 45.9 becomes 45 and -100.7 becomes -100.
// "Size" gives nx, ny and then the -k level count.
TEST(DastrinCommandLine, LogLines) {
    const Options o = command({"-ia", "-y45.9", "-x-100.7", "-g0", "-n30:20", "-k7", "-p0", "-r6", "-z0"});
    EXPECT_EQ(multicentre::command_log_lines(o),
              (std::vector<std::string>{"Command Line Arguments: ", "  Cntr -  45 -100", "  Grid -  0",
                                        "  Size -  30 20 7", "  SfcP -  0", "  Rain -  6", "  Init -  0",
                                        std::string(57, '-')}));
}

}  // namespace
