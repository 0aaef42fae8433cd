// The command lines of kaltrim and morvast: a value that does not read, lies
// outside its range or is given as a word of its own ends the run with one
// line and status 1 before anything is written, so the files of an earlier
// run in the folder stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run.h"
#include "folder_files.h"
#include "kaltrim_input.h"
#include "morvast.h"
#include "printed_lines.h"
#include "run_program.h"
#include "stops.h"

namespace {

using nongribtest::folder_files;
using nongribtest::split_lines;

struct Refused {
    std::string program;
    std::vector<std::string> args;
    std::string line;  // the one line printed
};

void PrintTo(const Refused& c, std::ostream* out) {
    *out << c.program;
    for (const auto& a : c.args) *out << " " << a;
}

const std::vector<Refused> kRefused{
    {"kaltrim", {"-isigma.ctl", "-bsigma.bin", "-k12345678901"},
     "Option value is longer than its field of 10 characters: -k12345678901"},
    {"kaltrim", {"-i", "sigma.ctl", "-bsigma.bin", "-k5"},
     "Option value must follow the letter in the same argument: -isigma.ctl, not -i sigma.ctl"},
    {"kaltrim", {"-isigma.ctl", "-bsigma.bin", "-k5", "-m"}, "Option value is missing: -m"},
    {"kaltrim", {"-isigma.ctl", "-bsigma.bin", "-k5x"}, "Option value is not a number: -k5x"},
    {"morvast", {"-r361"}, "Option value out of range: -r361 (above 0 to 360)"},
    {"morvast", {"-R0.0"}, "Option value out of range: -R0.0 (above 0 to 360)"},
    {"morvast", {"-r2.5"},
     "Resolution of 2.5 degrees puts the window off the globe: rows 101 to 110 at latitudes 160 to 182.5 "
     "(latitudes run from -90 to 90)"},
    {"morvast", {"-t", "meds.fix"},
     "Option value must follow the letter in the same argument: -tmeds.fix, not -t meds.fix"},
};

class RefusedOption : public ::testing::TestWithParam<Refused> {};

INSTANTIATE_TEST_SUITE_P(KaltrimAndMorvast, RefusedOption, ::testing::ValuesIn(kRefused));

TEST_P(RefusedOption, OneLineAndTheEarlierRunsFilesUntouched) {
    const Refused& c = GetParam();
    pkdtest::TempDir dir;
    const std::string fixtures = std::string(PKD_FIXTURES_DIR) + "/" + c.program + "/";
    const std::vector<std::string> inputs =
        c.program == "kaltrim" ? std::vector<std::string>{"sigma.ctl", "sigma.bin"}
                               : std::vector<std::string>{"meds.bin", "meds.fix"};
    for (const auto& name : inputs) pkdtest::write_file(dir.file(name), pkdtest::read_file(fixtures + name));
    const std::vector<std::string> sound = c.program == "kaltrim"
                                               ? std::vector<std::string>{"-isigma.ctl", "-bsigma.bin", "-k5"}
                                               : std::vector<std::string>{};
    const auto program = pkdtest::program_path(c.program);
    // meds.bin holds a record of an unknown field code: named, the rest
    // written, status 1.
    ASSERT_EQ(pkdtest::run_program(program, sound, dir.str()).exit_status, c.program == "kaltrim" ? 0 : 1);
    ASSERT_TRUE(std::filesystem::exists(dir.file(c.program == "kaltrim" ? "gdas.pkd" : "meds.pkd")));
    const auto before = folder_files(dir.path());

    const auto run = pkdtest::run_program(program, c.args, dir.str());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(split_lines(run.out), std::vector<std::string>{c.line});
    nongribtest::expect_same_files(folder_files(dir.path()), before);
}

// In-process the refusal reaches the caller as a plain stop with its line.
TEST(RefusedOptionInProcess, IsAPlainStopWithOneLine) {
    pkdtest::TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
    common::start_run();
    const auto kaltrim = pkdtest::stop_of([] { nongrib::kaltrim::convert({"-k0"}); });
    common::start_run();
    const auto morvast = pkdtest::stop_of([] { nongrib::morvast::convert({"-rwide"}); });
    common::start_run();
    for (const auto& [stop, line] : {std::pair{kaltrim, "Option value out of range: -k0 (1 to 74)"},
                                     std::pair{morvast, "Option value is not a number: -rwide"}}) {
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{line});
    }
    EXPECT_TRUE(folder_files(dir.path()).empty());
}

}  // namespace
