// dastrin run as a program: the usage, the numbers of its stops on standard
// error and the statuses the shell sees.
#include "dastrin_test.h"

namespace {

using dastrintest::DastrinTest;

class DastrinProgram : public DastrinTest {
protected:
    pkdtest::RunResult dastrin(const std::vector<std::string>& arguments) const {
        return pkdtest::run_program(pkdtest::program_path("dastrin"), arguments, dir.str());
    }
};

TEST_F(DastrinProgram, UsageWithoutArguments) {
    const auto r = dastrin({});
    EXPECT_EQ(r.exit_status, 0);
    std::string usage;
    for (const std::string& line : multicentre::usage_lines()) usage += line + "\n";
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(platform::file_exists(dir.file("MESSAGE")));
}

TEST_F(DastrinProgram, ARefusedCommandLineEndsWithStatusOne) {
    const auto r = dastrin({"-sb.grib1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.rfind("No primary GRIB file (-i) on the command line\nUsage: dastrin [-options]\n", 0), 0u);
}

struct Ending {
    std::string fixture;
    int status;       // as the shell sees it
    std::string err;  // standard error
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.fixture; }

class DastrinProgramStops : public DastrinProgram, public ::testing::WithParamInterface<Ending> {};

TEST_P(DastrinProgramStops, NumberOnStandardErrorAndStatus) {
    copy(GetParam().fixture);
    const auto r = dastrin({"-i" + GetParam().fixture});
    EXPECT_EQ(r.exit_status, GetParam().status);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DastrinProgramStops,
                         ::testing::Values(Ending{"unsupported_centre.grib1", 110, "110\n"},
                                           Ending{"no_surface.grib1", 113, "113\n"},
                                           // 1131 reaches the shell as 107; standard error tells them apart.
                                           Ending{"no_height.grib1", 107, "1131\n"},
                                           Ending{"ecmwf_pressure.grib1", 0, ""}),
                         [](const auto& info) {
                             return dastrintest::test_name(info.param.fixture.substr(0, info.param.fixture.find('.')));
                         });

struct Stopping {
    std::vector<std::string> arguments;  // the first names the fixture (after -i)
    int status;
};

class DastrinProgramNumberedStops : public DastrinProgram, public ::testing::WithParamInterface<Stopping> {};

TEST_P(DastrinProgramNumberedStops, NumberAloneOnStandardError) {
    const Stopping& c = GetParam();
    copy(c.arguments.front().substr(2));
    const auto r = dastrin(c.arguments);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err, std::to_string(c.status) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Extraction, DastrinProgramNumberedStops,
    ::testing::Values(Stopping{{"-ibad_data.grib1"}, 103}, Stopping{{"-iarea_north_south.grib1", "-g1"}, 104},
                      Stopping{{"-iukmo_unpaired.grib1", "-g0", "-y40", "-x25", "-d200", "-n12:10"}, 105}),
    [](const auto& info) { return "Stop" + std::to_string(info.param.status); });

TEST_F(DastrinProgram, ARunOfSeveralPeriods) {
    copy("periods_primary.grib1");
    const auto r = dastrin({"-iperiods_primary.grib1", "-g1", "-n21", "-d500"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines("PKDTIME").size(), 5u);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.PKD"));
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.periods.size(), 5u);
}

TEST_F(DastrinProgram, MissingInputFile) {
    copy("ecmwf_pressure.grib1");
    const auto r = dastrin({"-iecmwf_pressure.grib1", "-sabsent.grib1"});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "101\n");
    EXPECT_NE(r.out.find("File not found: absent.grib1\n"), std::string::npos);
    EXPECT_TRUE(logged("File not found: absent.grib1"));
    EXPECT_FALSE(platform::file_exists(dir.file("CFG_GRIB")));
}

}  // namespace
