// The native-grid driver and brivant called in-process: the command line,
// the output levels, the number forms, stops as exceptions, a file that
// cannot be opened, and two runs in one process.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brivant.h"
#include "common/run.h"
#include "common/run_log.h"
#include "native_helpers.h"
#include "packed/config_file.h"
#include "platform/units.h"
#include "stops.h"

namespace {

using native::Options;
using pkdtest::TempDir;

// Parses with brivant's own command-line description, so every NativeOptions case below, except
// the positional one, sees brivant's letters, ranges and choices.
Options parse(const std::vector<std::string>& args) {
    return native::parse_options(native::brivant::program().command_line, args);
}

TEST(NativeOptions, ScannedFromTheLastArgument) {
    struct Case {
        std::vector<std::string> args;
        int popt, vres, xopt;
    };
    // Each row gives arguments and the expected popt, vres and xopt; with no arguments they are 2,
    // 1 and 1. Letters and choice values are read in either case: "-pp" and "-PP" give popt 1 and
    // "-pD" gives 2. Where a letter repeats, the earlier argument decides: "-pd", "-pp" gives 2.
    const Case cases[] = {
        {{}, 2, 1, 1},
        {{"-x2", "-x1"}, 2, 1, 2},  // the first occurrence wins
        {{"-v4"}, 2, 4, 1},
        {{"-V3", "-X2"}, 2, 3, 2},
        {{"-pp"}, 1, 1, 1},
        {{"-PP", "-pd"}, 1, 1, 1},
        {{"-pd", "-pp"}, 2, 1, 1},
        {{"-pD"}, 2, 1, 1},
    };
    // The arguments are printed with each failure so the failing row can be found.
    for (const Case& c : cases) {
        const Options o = parse(c.args);
        EXPECT_EQ(o.popt, c.popt) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.vres, c.vres) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.xopt, c.xopt) << ::testing::PrintToString(c.args);
        // No row sets nacc, so it keeps 3 throughout.
        EXPECT_EQ(o.nacc, 3);
    }
}

// An option brivant does not know and an argument that is no option are
// named in a warning line and change nothing.
TEST(NativeOptions, UnknownOptionsAreNamedAndIgnored) {
    // The warnings go to standard output, one line per refused argument, in argument order.
    testing::internal::CaptureStdout();
    // "-ia" is known and gives the input file "a"; the other three arguments leave every option at
    // its default.
    const Options o = parse({"-q5", "file", "-a1", "-ia"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*WARNING* option not known to this program, ignored: -q5\n"
              "*WARNING* argument ignored, not an option: file\n"
              "*WARNING* option not known to this program, ignored: -a1\n");
    EXPECT_EQ(o.files, std::vector<std::string>{"a"});
    EXPECT_EQ(o.popt, 2);
    EXPECT_EQ(o.vres, 1);
    EXPECT_EQ(o.xopt, 1);
    EXPECT_EQ(o.nacc, 3);
}

// -s and -I both add input files, kept in the order given. Of two -g options the first decides, as
// the all-zero area shows.
TEST(NativeOptions, FilesInCommandLineOrderAndTheArea) {
    Options o = parse({"-sB.grib1", "-g0,0,0,0", "-IA.grib1", "-g1,2,3,4"});
    EXPECT_EQ(o.files, (std::vector<std::string>{"B.grib1", "A.grib1"}));
    EXPECT_EQ(o.glimit, (std::array<float, 4>{0, 0, 0, 0}));
    // Without -g the area keeps its default corners.
    o = parse({"-ia"});
    EXPECT_EQ(o.glimit, (std::array<float, 4>{20, -125, 50, -55}));
    // The -G value takes blanks, commas and a leading plus sign between its four numbers.
    o = parse({"-G 33.5 -108, +47  -92.25 "});
    EXPECT_EQ(o.glimit, (std::array<float, 4>{33.5f, -108, 47, -92.25f}));
    EXPECT_TRUE(o.files.empty());
    // A name is taken whole, however long.
    const std::string long_name(200, 'n');
    EXPECT_EQ(parse({"-i" + long_name}).files, std::vector<std::string>{long_name});
}

// A value that does not read, lies outside its range or is not one of the
// option's choices ends the run with one line and status 1; so does an
// option given as two words.
TEST(NativeOptions, RefusedValuesEndTheRunWithOneLine) {
    // Each row pairs refused arguments with the single line the stop must carry.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"-g1,2,3"}, "Option value is not 4 numbers separated by commas: -g1,2,3"},
        {{"-g"}, "Option value is missing: -g"},
        {{"-ga,b,c,d"}, "Option value is not 4 numbers separated by commas: -ga,b,c,d"},
        {{"-g1 2 3 4 5"}, "Option value is not 4 numbers separated by commas: -g1 2 3 4 5"},
        {{"-g1,2,nan,4"}, "Option value is not 4 numbers separated by commas: -g1,2,nan,4"},
        {{"-v+"}, "Option value is not a number: -v+"},
        {{"-x."}, "Option value is not a number: -x."},
        {{"-v-1"}, "Option value is longer than its field of 1 character: -v-1"},
        {{"-v9"}, "Option value out of range: -v9 (1 to 4)"},
        {{"-v0"}, "Option value out of range: -v0 (1 to 4)"},
        {{"-x7"}, "Option value out of range: -x7 (1 to 2)"},
        {{"-v"}, "Option value is missing: -v"},
        {{"-pq"}, "Option value is not one of p, d: -pq"},
        {{"-p"}, "Option value is missing: -p"},
        {{"-i", "a.grib1"}, "Option value must follow the letter in the same argument: -ia.grib1, not -i a.grib1"},
    };
    // Every row must end in a plain stop with code 1 and exactly its one line, not in a return.
    for (const Case& c : cases) {
        // stop_of runs the call and yields the stop it raised, empty if the call returned
        // normally.
        const auto stop = pkdtest::stop_of([&] { parse(c.args); });
        ASSERT_TRUE(stop) << c.line;
        EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{c.line});
    }
    // Three files against a limit of two end differently: code 999 and two lines, the counts
    // printed after two blanks.
    const auto stop = pkdtest::stop_of([] { parse({"-ia", "-sb", "-ic"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 999);
    EXPECT_EQ(stop->lines(), (std::vector<std::string>{"Too many input files:  3", "Input files allowed:  2"}));
}

// A program whose arguments are all input files takes them from the last.
TEST(NativeOptions, PositionalFilesFromTheLast) {
    // With positional set, every argument is an input file, even one shaped like an option.
    native::CommandLine positional;
    positional.positional = true;
    const Options o = native::parse_options(positional, {"a.grib1", "-v2", "b.grib1"});
    // The files come out from the last argument backwards, and "-v2" is not read as an option, so
    // vres keeps 1.
    EXPECT_EQ(o.files, (std::vector<std::string>{"b.grib1", "-v2", "a.grib1"}));
    EXPECT_EQ(o.vres, 1);
}

// Output levels for vres 1 to 4 number 22, 29, 34 and 39. smask runs from native level 1 to 61,
// giving each kept level its output number and 0 to a dropped one.
TEST(BrivantLevels, EachVerticalResolution) {
    const int counts[] = {22, 29, 34, 39};
    for (int v = 1; v <= 4; ++v) {
        const auto levels = native::brivant::output_levels(v);
        EXPECT_EQ(levels.count, counts[v - 1]);
        ASSERT_EQ(levels.sigma.size(), static_cast<std::size_t>(counts[v - 1]));
        // Native level 1 is always dropped and level 2 becomes output level 1, so sigma[0] is the
        // midpoint of 1.0 and 0.9953.
        EXPECT_EQ(levels.smask[1], 0);
        EXPECT_EQ(levels.smask[2], 1);
        EXPECT_EQ(levels.sigma[0], 0.5f * (1.0f + 0.9953f));
        int previous = 0;
        // The kept native levels must be numbered 1, 2, 3, ... with no gap and no repeat.
        for (int j = 1; j <= 61; ++j) {
            if (levels.smask[static_cast<std::size_t>(j)] == 0) continue;
            EXPECT_EQ(levels.smask[static_cast<std::size_t>(j)], previous + 1) << j;
            previous = levels.smask[static_cast<std::size_t>(j)];
        }
    }
    // With vres 1 native level 4 is dropped and level 59 is the last, output 22. With 2 the levels
    // stop at native 30, and with 4 at native 60.
    const auto cmaq = native::brivant::output_levels(1);
    EXPECT_EQ(cmaq.smask[4], 0);
    EXPECT_EQ(cmaq.smask[59], 22);
    const auto lower = native::brivant::output_levels(2);
    EXPECT_EQ(lower.smask[30], 29);
    EXPECT_EQ(lower.smask[31], 0);
    const auto full_plus = native::brivant::output_levels(4);
    EXPECT_EQ(full_plus.smask[60], 39);
    EXPECT_EQ(full_plus.smask[61], 0);
}

// The level values of the configuration file take the decimals of the
// packed library's rule.
TEST(NativeForms, LevelDecimalsRecordLineAndRounding) {
    // The decimals follow the value's size: 0.99765 and -3.0 take 5, 1.0 takes 4, 99.9 takes 3,
    // 100.0 takes 2 and 1000.0 takes 1.
    EXPECT_EQ(packed::level_decimals(0.99765f), 5);
    EXPECT_EQ(packed::level_decimals(-3.0f), 5);
    EXPECT_EQ(packed::level_decimals(1.0f), 4);
    EXPECT_EQ(packed::level_decimals(99.9f), 3);
    EXPECT_EQ(packed::level_decimals(100.0f), 2);
    EXPECT_EQ(packed::level_decimals(1000.0f), 1);
    const std::string_view ids[] = {"TEMP"};
    const float values[] = {0.99765f, 9.5f, 315.00073f};
    // One surface id and three level values give four level lines: the surface line first, then
    // one per value.
    const packed::GridConfig config = native::makndx({.model_type = "NAMS",
                                                      .vertical_coordinate = 1,
                                                      .nx = 10,
                                                      .ny = 10,
                                                      .surface_ids = ids,
                                                      .level_ids = ids,
                                                      .level_values = values});
    ASSERT_EQ(config.levels.size(), 4u);
    // The decimals trace the rule above: 0.99765 gives 5, 9.5 gives 4 and 315.00073 gives 2.
    EXPECT_EQ(config.levels[0].decimals, 4);  // the surface line's 1.0
    EXPECT_EQ(config.levels[1].decimals, 5);
    EXPECT_EQ(config.levels[2].decimals, 4);
    EXPECT_EQ(config.levels[3].decimals, 2);
    // The fields are fixed-width: six columns for the first and fourth numbers, five for the
    // others, the name after one blank.
    EXPECT_EQ(native::record_line(3, 1, "TEMP", 5, 3, 0), "     3    1 TEMP     5    3    0");
    // nint rounds halves away from zero and sends -0.4 to 0. NaN maps to the least int and a value
    // beyond the int range, such as 3e9, to the greatest.
    EXPECT_EQ(native::nint(2.5f), 3);
    EXPECT_EQ(native::nint(-2.5f), -3);
    EXPECT_EQ(native::nint(-0.4f), 0);
    EXPECT_EQ(native::nint(std::nanf("")), std::numeric_limits<int>::min());
    EXPECT_EQ(native::nint(3e9f), std::numeric_limits<int>::max());
}

// The output area of every program of the family: refused when fewer than
// half its points lie inside the input grid (exactly half is enough), with
// the count and the grid's corners in the log as on standard output; the
// count kept otherwise, and printed with its warning when it is not 0.
TEST(NativeOutputArea, RefusedWhenFewerThanHalfThePointsLieInside) {
    // The working directory is the temporary one, so the MESSAGE log is written there and read
    // back from there.
    TempDir dir;
    pkdtest::WorkingDirectory cwd(dir.path());
    struct Case {
        int nxp, nyp;
        // The predicate calls a point outside when its column is at most outside_columns, so
        // outside is outside_columns times nyp. For 4 by 3 with 2 columns that is 6 of 12, exactly
        // half, and the area is kept; 3 columns give 9 and it is refused.
        int outside_columns;  // the first columns lie outside
        long long outside;
        bool refused;
    };
    const Case cases[] = {
        {4, 3, 0, 0, false}, {4, 3, 2, 6, false}, {4, 3, 3, 9, true},
        {4, 3, 4, 12, true}, {3, 3, 1, 3, false}, {3, 3, 2, 6, true},
    };
    // A Mercator grid of 100 km whose point (1, 1) lies near 10.5 N 99.25 W.
    projection::Parmap map{};
    projection::stlmbr(map, 0.0f, -100.0f);
    projection::stcm1p(map, 1.0f, 1.0f, 10.5f, -99.25f, 0.0f, -100.0f, 100.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outside) + " of " + std::to_string(c.nxp * c.nyp));
        // The -1 is there so a call that never returned cannot pass for a count.
        long long counted = -1;
        std::optional<platform::Stop> stop;
        {
            common::RunLog log("MESSAGE");
            stop = pkdtest::stop_of([&] {
                counted = native::check_output_area(
                    map, c.nxp, c.nyp, [&](int i, int) { return i <= c.outside_columns; }, log);
            });
        }
        // The expected corner line is built from the same map at points (1, 1) and (nxp, nyp).
        float lat1 = 0, lon1 = 0, lat = 0, lon = 0;
        projection::cxy2ll(map, 1.0f, 1.0f, lat1, lon1);
        projection::cxy2ll(map, static_cast<float>(c.nxp), static_cast<float>(c.nyp), lat, lon);
        const std::vector<std::string> lines{
            "Output grid lies outside the input domain: " + std::to_string(c.outside) + " of " +
                std::to_string(c.nxp * c.nyp) + " points outside",
            platform::message_line("Output grid corners (lat,lon):", lat1, lon1, lat, lon)};
        // When refused, the stop's lines and the log's lines must be the same two lines.
        if (c.refused) {
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
            EXPECT_EQ(stop->code(), 1);
            EXPECT_EQ(stop->lines(), lines);
            EXPECT_EQ(pkdtest::read_lines(dir.file("MESSAGE")), lines);
        } else {
            EXPECT_FALSE(stop);
            EXPECT_EQ(counted, c.outside);
            EXPECT_TRUE(pkdtest::read_lines(dir.file("MESSAGE")).empty());
        }
    }

    // report_outside prints nothing for 0. For 6 of 12 it writes the warning and the count both to
    // standard output and to the log.
    for (const long long outside : {0LL, 6LL}) {
        testing::internal::CaptureStdout();
        {
            common::RunLog log("MESSAGE");
            native::report_outside(outside, 12, log);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (outside == 0) {
            EXPECT_EQ(out, "");
            EXPECT_TRUE(pkdtest::read_lines(dir.file("MESSAGE")).empty());
        } else {
            const std::vector<std::string> lines{"WARNING: some output points outside of the input grid!",
                                                 "6  points outside of grid, out of  12"};
            EXPECT_EQ(out, lines[0] + "\n" + lines[1] + "\n");
            EXPECT_EQ(pkdtest::read_lines(dir.file("MESSAGE")), lines);
        }
    }
}

// Each test copies the GRIB fixture into its own temporary directory and calls start_run before
// the test and again at teardown, so no run's state reaches another test. cwd is declared after
// dir: it is built from dir's path and goes away before dir does.
class BrivantInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        nattest::copy_fixtures(dir, {"egrid_fh03.grib1"});
        common::start_run();
    }
    void TearDown() override { common::start_run(); }

    // Returns the status convert gives for brivant with these arguments.
    int run(const std::vector<std::string>& args) { return native::convert(native::brivant::program(), args); }

    TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
};

TEST_F(BrivantInProcess, UsageAndMissingInputAreStops) {
    testing::internal::CaptureStdout();
    // No arguments prints the usage text and returns 0 instead of stopping.
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(nattest::contains(testing::internal::GetCapturedStdout(), "Usage: brivant [-options]\n"));
    // Without an input file the run ends in a numbered stop 999, not in a returned status.
    const auto stop = pkdtest::stop_of([&] { run({"-v2"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(stop->code(), 999);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"ERROR - no input file, possibly other inputs missing"});
    // The log was written before the stop (the program's wrapper closes it).
    platform::units().close_all();
    EXPECT_EQ(nattest::log_lines(dir, "Vertical grid pts:  2").size(), 1u);
}

// A file that exists but cannot be opened (here: every byte-stream unit is
// taken) is reported and passed over.
TEST_F(BrivantInProcess, AFileThatCannotBeOpenedIsReportedAndSkipped) {
    // Units 11 to 90 are all attached to text files, so the input file gets no unit and fcopen
    // reports 91.
    for (int unit = 11; unit <= 90; ++unit) {
        platform::units().attach(unit, platform::TextFile::open(dir.file("unit" + std::to_string(unit)),
                                                                platform::TextFile::Mode::Write));
    }
    testing::internal::CaptureStdout();
    const int status = run({"-iegrid_fh03.grib1", "-g0,0,0,0"});
    const std::string out = testing::internal::GetCapturedStdout();
    // The unopened file is passed over: processing never starts, the run names the file as
    // converting nothing and returns 1.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(nattest::contains(out, "ERROR fcopen: too many files have been opened - 91\n")) << out;
    EXPECT_FALSE(nattest::contains(out, "Started processing:")) << out;
    EXPECT_TRUE(nattest::contains(out, "No wanted GRIB message was converted from the input files: egrid_fh03.grib1\n"))
        << out;
}

// A message whose length cannot hold its sections, among the others: the
// record loop names it, converts the rest and the run ends with status 1.
TEST_F(BrivantInProcess, ADamagedMessageIsNamedAndTheRestConverted) {
    // A clean first run gives the reference output; its file is removed and a fresh run begun
    // before the damaged input.
    testing::internal::CaptureStdout();
    ASSERT_EQ(run({"-iegrid_fh03.grib1", "-g0,0,0,0"}), 0);
    const std::string whole = pkdtest::read_file(dir.file("DATA.NAMS"));
    std::filesystem::remove(dir.file("DATA.NAMS"));
    common::start_run();

    auto m = nattest::messages("egrid_fh03.grib1");
    // The copy's grid-description octet 1 is set to 0x7f and the copy goes just before the intact
    // message. The intact message still converts.
    const std::string damaged = nattest::with_gds_octet(m[nattest::egrid::kMslp], 1, 0x7f);
    m.insert(m.begin() + nattest::egrid::kMslp, damaged);
    nattest::write_grib(dir, "damaged.grib1", m);
    const int status = run({"-idamaged.grib1", "-g0,0,0,0"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    std::size_t offset = 0;
    // The expected byte offset is the summed length of every message before the damaged copy.
    for (std::size_t k = 0; k < nattest::egrid::kMslp; ++k) offset += m[k].size();
    EXPECT_TRUE(nattest::contains(out, "GRIB message damaged, passed over: file damaged.grib1, byte offset " +
                                           std::to_string(offset) + ", declared length " +
                                           std::to_string(damaged.size()) + ", length the sections give none\n"))
        << out;
    // The damaged copy adds nothing, so the output matches the clean run byte for byte even though
    // the status is 1.
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), whole);
}

// A second run after start_run in the same process must write the same DATA.NAMS, and the file
// must read back without problems.
TEST_F(BrivantInProcess, TwoRunsInOneProcessAgree) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(run({"-iegrid_fh03.grib1", "-g0,0,0,0"}), 0);
    const std::string first = pkdtest::read_file(dir.file("DATA.NAMS"));
    std::filesystem::remove(dir.file("DATA.NAMS"));
    common::start_run();
    ASSERT_EQ(run({"-iegrid_fh03.grib1", "-g0,0,0,0"}), 0);
    // Only drains the captured output; its text is not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), first);
    EXPECT_TRUE(nattest::read_data(dir.file("DATA.NAMS")).problems.empty());
}

}  // namespace
