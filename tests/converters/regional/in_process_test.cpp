// The regional engine called in-process: a program's stop reaches the
// caller with its status and message lines, nothing is left behind, and a
// sound conversion returns its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run.h"
#include "eta_tables.h"
#include "packed_reader.h"
#include "regional.h"
#include "regional_helpers.h"
#include "run_program.h"
#include "stops.h"

namespace {

// A nam-like program whose arrays hold 19 by 16 points.
regional::RegionalProgram small_program() {
    static constexpr std::array<regional::SurfaceRow, 2> surface{{
        {"MSLP", 2, 102, 0, 0.01f},
        {"PRSS", 1, 1, 0, 0.01f},
    }};
    return regional::RegionalProgram{
        .name = "small",
        .usage = {"Usage: small [file_1] [...]"},
        .tag = "SML",
        .grid_number = 5,
        .limits = {.buffer = 90000, .max_x = 19, .max_y = 16, .max_points = 304},
        .levels = regional::eta::kLevels,
        .surface = surface,
        .upper = regional::eta::kUpper,
    };
}

class RegionalInProcess : public ::testing::Test {
protected:
    void SetUp() override { common::start_run(); }
    void TearDown() override { common::start_run(); }
    pkdtest::TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
};

TEST_F(RegionalInProcess, AGridBeyondTheArraysStopsBeforeAnyFileIsWritten) {
    const regional::RegionalProgram program = small_program();
    const auto stop = pkdtest::stop_of([&] { regional::convert(program, {regtest::fixture("nam_main.grib1")}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), (std::vector<std::string>{
                                 "Real array size:  20 16", "Exceedes dimensions:  19 16",
                                 "At GRIB message: file " + regtest::fixture("nam_main.grib1") + " byte offset 0"}));
    for (const char* name : {"CFG_SML", "SMLTIME", "DATA.SML"}) EXPECT_FALSE(platform::file_exists(name)) << name;
}

TEST_F(RegionalInProcess, NoArgumentsIsTheUsageAndAConversionReturnsItsStatus) {
    regional::RegionalProgram program = small_program();
    EXPECT_EQ(regional::convert(program, {}), 0);
    program.limits = {.buffer = 90000, .max_x = 20, .max_y = 16, .max_points = 320};
    EXPECT_EQ(regional::convert(program, {regtest::fixture("nam_main.grib1")}), 0);
    const pkdtest::PackedFile file = pkdtest::read_packed_file("DATA.SML");
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(pkdtest::find(file.periods[0], "MSLP", 0));
    // A missing input still ends the run as failed, after the period is written.
    common::start_run();
    EXPECT_EQ(regional::convert(program, {"absent.grib1", regtest::fixture("nam_main.grib1")}), 1);
}

}  // namespace
