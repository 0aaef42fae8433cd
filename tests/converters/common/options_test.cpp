// The one option scanner: values read in their fields, the first occurrence
// on the command line counting, every bad value refused with one line and
// status 1, two-word options refused, unknown letters named; and the run's
// log, claimed by one run at a time.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/run.h"
#include "common/run_log.h"
#include "common/run_status.h"
#include "platform/units.h"
#include "run_program.h"
#include "stops.h"

namespace {

struct Options {
    std::string input = "default.grib";
    float lon = -80.0f;
    int points = 100;
    int popt = 2;
    std::array<float, 4> area{1.0f, 2.0f, 3.0f, 4.0f};
    std::vector<std::string> files;
};

const common::OptionTable<Options> kTable{
    {'i', common::Field::text, &Options::input},
    {'x', common::Field::real, &Options::lon, {.width = 10, .low = -360.0, .high = 360.0}},
    {'n', common::Field::integer, &Options::points, {.width = 3, .low = 11, .high = 999}},
    {'p', common::Field::choice, &Options::popt, {}, {{"p", 1}, {"d", 2}}},
    {'g', common::Field::reals, &Options::area, {.width = 4}},
    {'s', common::Field::text, [](Options& o, const common::Value& v) { o.files.push_back(v.text); }},
};

TEST(OptionScanner, ValuesReadInTheirFieldsAndTheFirstOccurrenceCounts) {
    testing::internal::CaptureStdout();
    const Options o = kTable.scan({"-IIn put.grib", "-x -100.5", "-n 50", "-N60", "-pP", "-g1,-2.5 3 ,4", "-sa", "-sb"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(o.input, "In put.grib");  // used whole
    EXPECT_EQ(o.lon, -100.5f);
    EXPECT_EQ(o.points, 50);
    EXPECT_EQ(o.popt, 1);
    EXPECT_EQ(o.area, (std::array<float, 4>{1.0f, -2.5f, 3.0f, 4.0f}));
    EXPECT_EQ(o.files, (std::vector<std::string>{"b", "a"}));  // handed on last to first
    const Options defaults = kTable.scan({});
    EXPECT_EQ(defaults.input, "default.grib");
    EXPECT_EQ(defaults.points, 100);
}

TEST(OptionScanner, EveryBadValueIsRefusedWithOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"-n"}, "Option value is missing: -n"},
        {{"-i"}, "Option value is missing: -i"},
        {{"-n1000"}, "Option value is longer than its field of 3 characters: -n1000"},
        {{"-nab"}, "Option value is not a number: -nab"},
        {{"-n5"}, "Option value out of range: -n5 (11 to 999)"},
        {{"-x1e30"}, "Option value out of range: -x1e30 (-360 to 360)"},
        {{"-xnan"}, "Option value is not a number: -xnan"},
        {{"-pq"}, "Option value is not one of p, d: -pq"},
        {{"-g1,2,3"}, "Option value is not 4 numbers separated by commas: -g1,2,3"},
        {{"-i", "file.grib"}, "Option value must follow the letter in the same argument: -ifile.grib, not -i file.grib"},
        // A bad value is refused even where an earlier occurrence would count.
        {{"-n50", "-n5"}, "Option value out of range: -n5 (11 to 999)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto stop = pkdtest::stop_of([&] { kTable.scan(c.arguments); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{c.line});
    }
}

TEST(OptionScanner, UnknownOptionsAndOtherArgumentsAreNamed) {
    testing::internal::CaptureStdout();
    const Options o = kTable.scan({"-q1", "stray", "-n20", "-iin.grib"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*WARNING* option not known to this program, ignored: -q1\n"
              "*WARNING* argument ignored, not an option: stray\n");
    EXPECT_EQ(o.points, 20);
    EXPECT_EQ(o.input, "in.grib");
}

// In a program that takes its input file with -i, an argument that is no
// option while no -i is given is the input file named without it: refused,
// naming the first such argument and how to give it.
TEST(OptionScanner, AnInputFileWithoutItsOptionIsRefused) {
    testing::internal::CaptureStdout();
    const auto stop = pkdtest::stop_of([] { kTable.scan({"-q1", "first.grib", "-n20", "second.grib"}); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(),
              std::vector<std::string>{"Input file not given with -i: first.grib (give it as -ifirst.grib)"});

    // A program whose input files also come with another option, and which
    // ends a run without input by a numbered stop: that stop; with a file
    // given by the other option, the argument is only named.
    const common::OptionTable<Options> two_inputs({{'i', common::Field::text, &Options::input},
                                                   {'s', common::Field::text, &Options::input}},
                                                  {.letters = "is", .stop = 999});
    const auto numbered = pkdtest::stop_of([&] { two_inputs.scan({"first.grib"}); });
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbered->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(numbered->code(), 999);
    testing::internal::CaptureStdout();
    EXPECT_EQ(two_inputs.scan({"-ssecond.grib", "first.grib"}).input, "second.grib");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*WARNING* argument ignored, not an option: first.grib\n");

    // A program without an -i option only names the argument.
    const common::OptionTable<Options> without_input{
        {'n', common::Field::integer, &Options::points, {.width = 3, .low = 11, .high = 999}}};
    testing::internal::CaptureStdout();
    without_input.scan({"first.grib"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*WARNING* argument ignored, not an option: first.grib\n");
}

TEST(RunLog, OneRunAtATimeWritesIt) {
    common::start_run();
    pkdtest::TempDir dir;
    pkdtest::write_file(dir.file("MESSAGE"), "an earlier run's log\n");
    {
        common::RunLog log(dir.file("MESSAGE"));
        log.line("first run", 1);
        // Another run's claim refuses and leaves the log alone.
        const auto stop = pkdtest::stop_of([&] { common::RunLog other(dir.file("MESSAGE")); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{"Another run is writing " + dir.file("MESSAGE") + " in this folder"});
        log.line("still the first run");
    }
    EXPECT_EQ(pkdtest::read_file(dir.file("MESSAGE")), "first run 1\nstill the first run\n");
}

TEST(RunStatus, TheFirstKeptStopEndsTheRun) {
    common::RunStatus sound;
    EXPECT_EQ(sound.end(), 0);
    common::RunStatus failed;
    failed.fail();
    EXPECT_EQ(failed.end(), 1);
    common::RunStatus stopped;
    stopped.end_with(platform::Stop::numbered(210));
    stopped.end_with(platform::Stop::numbered(900));
    stopped.fail();
    const auto stop = pkdtest::stop_of([&] { stopped.end(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 210);
}

}  // namespace
