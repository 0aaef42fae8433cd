// kaltrim called in-process, as a library: its stops reach the caller as
// exceptions with their status and message lines, and a sound run returns 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/run.h"
#include "kaltrim_input.h"
#include "packed_reader.h"
#include "run_program.h"
#include "stops.h"

namespace {

// Directory holding the kaltrim fixture files; each test copies what it needs from here into its
// own temporary directory.
const std::string kFixtures = std::string(PKD_FIXTURES_DIR) + "/kaltrim/";

class KaltrimInProcess : public ::testing::Test {
protected:
    // Copies the sigma control and binary files into the temporary directory, which cwd makes the
    // working directory, so the relative names given to convert resolve there. common::start_run
    // is called here, in TearDown and between the two conversions of one test, so every convert
    // call follows a start_run call.
    void SetUp() override {
        for (const char* name : {"sigma.ctl", "sigma.bin"}) {
            pkdtest::write_file(dir.file(name), pkdtest::read_file(kFixtures + name));
        }
        common::start_run();
    }
    void TearDown() override { common::start_run(); }

    pkdtest::TempDir dir;
    // Declared after dir because members are built in declaration order: the directory must exist
    // before cwd takes its path.
    pkdtest::WorkingDirectory cwd{dir.path()};
};

TEST_F(KaltrimInProcess, AControlFileWithoutZdefStopsWithStatusOne) {
    std::string control = pkdtest::read_file(kFixtures + "sigma.ctl");
    // The zdef line and the two lines of its level values.
    const auto zdef = control.find("zdef");
    // Cuts from the start of "zdef" up to "tdef", removing the zdef line and its level values and
    // leaving the rest of the file whole.
    control.erase(zdef, control.find("tdef") - zdef);
    pkdtest::write_file(dir.file("broken.ctl"), control);

    // stop_of runs the call and yields the Stop it raised, if any; ASSERT_TRUE then checks that
    // one came.
    const auto stop = pkdtest::stop_of([] { nongrib::kaltrim::convert({"-ibroken.ctl", "-bsigma.bin"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"No zdef line in control file: broken.ctl"});
    // The stop comes before the configuration file is written.
    EXPECT_FALSE(platform::file_exists("gdas.cfg"));
}

TEST_F(KaltrimInProcess, MoreLevelsThanTheControlFileListsIsStop999) {
    // The sigma control file lists 7 zdef levels, so asking for 8 exceeds them.
    const auto stop = pkdtest::stop_of([] { nongrib::kaltrim::convert({"-isigma.ctl", "-bsigma.bin", "-k8"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(stop->code(), 999);
    ASSERT_EQ(stop->lines().size(), 1u);
    // Only the start is compared, because the line goes on with the asked and available counts.
    EXPECT_EQ(stop->lines()[0].rfind("ERROR - Number of levels is greater than available", 0), 0u);
}

TEST_F(KaltrimInProcess, ASoundRunReturnsZeroAndTwoRunsInOneProcessAgree) {
    ASSERT_EQ(nongrib::kaltrim::convert({"-isigma.ctl", "-bsigma.bin", "-k5", "-oone.pkd"}), 0);
    // The two packed files are compared byte for byte, so nothing left over from the first run may
    // change the second.
    common::start_run();
    ASSERT_EQ(nongrib::kaltrim::convert({"-isigma.ctl", "-bsigma.bin", "-k5", "-otwo.pkd"}), 0);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("one.pkd"));
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(pkdtest::read_file(dir.file("one.pkd")), pkdtest::read_file(dir.file("two.pkd")));
}

}  // namespace

namespace {

// The undef value as GrADS compares it: within a relative 1e-5, both ends
// included (KaltrimGrads.UndefinedAsGradsComparesThem checks it against
// GrADS itself).
TEST(KaltrimUndefinedValue, WithinARelative1e5) {
    using nongrib::kaltrim::is_undefined;
    EXPECT_TRUE(is_undefined(-9.99e33f, -9.99e33));
    // A relative offset of 9e-6 lies inside the 1e-5 band, and 1.1e-5 on the next line lies just
    // outside it.
    EXPECT_TRUE(is_undefined(static_cast<float>(-9.99e33 * (1 + 9e-6)), -9.99e33));
    EXPECT_FALSE(is_undefined(static_cast<float>(-9.99e33 * (1 + 1.1e-5)), -9.99e33));
    EXPECT_FALSE(is_undefined(9.99e33f, -9.99e33));
    // With an undef of 0 the band is 0 wide, so only an exact match counts; -0.0 compares equal to
    // 0.
    EXPECT_TRUE(is_undefined(0.0f, 0.0));
    EXPECT_TRUE(is_undefined(-0.0f, 0.0));
    EXPECT_FALSE(is_undefined(1e-30f, 0.0));
    // NaN compares equal to nothing, so it is never taken for undef.
    EXPECT_FALSE(is_undefined(std::nanf(""), -9.99e33));
}

}  // namespace
