// A log that cannot be written (its disk full: the log a link to /dev/full,
// whose every write fails with "no space left") is a fault of the run: the
// conversion is complete, one line names the log, and the status is 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native_helpers.h"

namespace {

using namespace nattest;
using pkdtest::RunResult;
using pkdtest::TempDir;

struct LogCase {
    std::string program;
    std::string log;
    std::string fixture;
    std::vector<std::string> args;
    std::string data;  // the data file the run writes
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.program; }

class FullLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(FullLog, EndsTheRunAsFailedWithItsOutputsWhole) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const LogCase& c = GetParam();
    TempDir plain, full;
    copy_fixtures(plain, {c.fixture});
    copy_fixtures(full, {c.fixture});
    const RunResult p = run(c.program, c.args, plain);
    ASSERT_EQ(p.exit_status, 0) << p.out;
    ASSERT_FALSE(pkdtest::read_file(plain.file(c.log)).empty());

    std::filesystem::create_symlink("/dev/full", full.file(c.log));
    const RunResult r = run(c.program, c.args, full);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, p.out + "Unable to write the log file:  " + c.log + "\n");
    EXPECT_EQ(pkdtest::read_file(full.file(c.data)), pkdtest::read_file(plain.file(c.data)));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FullLog,
    ::testing::Values(LogCase{"elvorin", "elvorin.msg", egrid8::kFh06, {egrid8::kFh06}, "DATA.NMM06"},
                      LogCase{"brivant", "MESSAGE", "egrid_fh03.grib1", {"-iegrid_fh03.grib1", "-g0,0,0,0"}, "DATA.NAMS"},
                      LogCase{"colmera", "MESSAGE", bgrid::kFh03, {"-i" + bgrid::kFh03, bgrid::kSquare}, "DATA.NAMS"}),
    [](const auto& info) { return info.param.program; });

}  // namespace
