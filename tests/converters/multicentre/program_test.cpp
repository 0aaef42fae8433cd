// dastrin run as a program: the usage, the numbers of its stops on standard
// error and the statuses the shell sees.
#include <algorithm>
#include <filesystem>

#include "dastrin_test.h"
#include "grib_files.h"
#include "platform/units.h"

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
                                           // Its 18 h cloud and 300 hPa temperature, after the
                                           // analysed times, are named and left out.
                                           Ending{"ecmwf_pressure.grib1", 1, ""}),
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
    ::testing::Values(Stopping{{"-ibad_data.grib1"}, 103}, Stopping{{"-iarea_north_south.grib1", "-g1"}, 104}),
    [](const auto& info) { return "Stop" + std::to_string(info.param.status); });

// A wind component without a partner slot (UMOF without VMOF) on a
// conformal grid is left out and named once, with its message's place; the
// run converts the rest and ends with status 1.
TEST_F(DastrinProgram, AComponentWithoutItsPartnerIsNamed) {
    copy("ukmo_unpaired.grib1");
    const auto r = dastrin({"-iukmo_unpaired.grib1", "-g0", "-y40", "-x25", "-d200", "-n12:10"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
    const auto messages = pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + "ukmo_unpaired.grib1"));
    const std::string line =
        "*WARNING* wind component without its partner, left out: UMOF level 0 file "
        "ukmo_unpaired.grib1 byte offset " +
        std::to_string(messages[0].size() + messages[1].size() + messages[2].size()) + "\n";
    const auto at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos);
}

// A values section the decoder cannot read, in the second period: named
// with the file and the message's byte offset, the first period written
// whole, stop 103 at the end.
TEST_F(DastrinProgram, AMessageThatDoesNotDecodeIsNamedThenStop103) {
    copy("bad_data.grib1");
    const auto r = dastrin({"-ibad_data.grib1"});
    EXPECT_EQ(r.exit_status, 103);
    EXPECT_EQ(r.err, "103\n");
    EXPECT_NE(r.out.find("Error GRBDEC:  11\nRecord skipped: file bad_data.grib1 byte offset 2952 PRSS at level 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(lines("PKDTIME"), std::vector<std::string>{"24031500"});
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.PKD"));
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.periods.size(), 1u);
}

// A run that ends before its first field is written leaves nothing of its
// own but its log, and every file of an earlier run as it was.
struct Unconverted {
    std::string name;
    std::vector<std::string> arguments;  // the first names the fixture (after -i)
    int status;
    std::string err;
    std::string line;  // on standard output
};

void PrintTo(const Unconverted& c, std::ostream* os) { *os << c.name; }

class DastrinUnconverted : public DastrinProgram, public ::testing::WithParamInterface<Unconverted> {
protected:
    void SetUp() override {
        DastrinProgram::SetUp();
        const std::string bytes = pkdtest::read_file(dastrintest::kFixtures + "bad_data.grib1");
        // Its third message alone: surface pressure whose values do not decode.
        pkdtest::write_file(dir.file("only_bad.grib1"), pkdtest::grib_messages(bytes).at(2));
        // A message whose grid description is a row short of its data, alone.
        const std::string primary = pkdtest::read_file(dastrintest::kFixtures + "periods_primary.grib1");
        pkdtest::write_file(dir.file("only_damaged.grib1"),
                            pkdtest::with_grid_size_changed(pkdtest::grib_messages(primary).at(0), 0, -1));
        for (const char* f : {"periods_primary.grib1", "area_north_south.grib1", "all_missing.grib1"}) copy(f);
    }
    void expect_ending(const pkdtest::RunResult& r) const {
        const Unconverted& c = GetParam();
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".grib1") == std::string::npos) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(DastrinUnconverted, LeavesOnlyItsLog) {
    expect_ending(dastrin(GetParam().arguments));
    EXPECT_EQ(files(), std::vector<std::string>{"MESSAGE"});
}

TEST_P(DastrinUnconverted, LeavesTheFilesOfAnEarlierRunAsTheyWere) {
    ASSERT_EQ(dastrin({"-iperiods_primary.grib1", "-g0", "-y45", "-x10", "-d300", "-n20:15", "-t2"}).exit_status, 0);
    const std::vector<std::string> kept{"CFG_GRIB", "CFG_PKD", "DATA.PKD", "PKDTIME"};
    std::vector<std::string> before;
    for (const std::string& name : kept) before.push_back(pkdtest::read_file(dir.file(name)));
    expect_ending(dastrin(GetParam().arguments));
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(pkdtest::read_file(dir.file(kept[k])), before[k]) << kept[k];
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"CFG_GRIB", "CFG_PKD", "DATA.PKD", "MESSAGE", "PKDTIME"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DastrinUnconverted,
    ::testing::Values(
        // The only message does not decode.
        Unconverted{"Stop103",
                    {"-ionly_bad.grib1"},
                    103,
                    "103\n",
                    "No wanted GRIB message was converted from the input files: only_bad.grib1"},
        // The only message is damaged: named while the input is analysed.
        Unconverted{"Damaged",
                    {"-ionly_damaged.grib1"},
                    1,
                    "",
                    "No wanted GRIB message was converted from the input files: only_damaged.grib1"},
        // An output point outside the input grid.
        Unconverted{"Stop104",
                    {"-iarea_north_south.grib1", "-g1"},
                    104,
                    "104\n",
                    "ERROR: PKD grid beyond the input data domain"},
        // No valid point in any field.
        Unconverted{"NothingConverted",
                    {"-iall_missing.grib1"},
                    1,
                    "",
                    "No wanted GRIB message was converted from the input files: all_missing.grib1"}),
    [](const auto& info) { return info.param.name; });

// A grid length beyond the Grid Size field of the configuration is refused
// with the options, before the run writes anything (not even its log).
TEST_F(DastrinProgram, AGridLengthBeyondItsFieldIsRefusedWithTheOptions) {
    copy("periods_primary.grib1");
    ASSERT_EQ(dastrin({"-iperiods_primary.grib1", "-g0", "-y45", "-x10", "-d300", "-n20:15", "-t2"}).exit_status, 0);
    std::vector<std::string> names;
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
        before.push_back(pkdtest::read_file(entry.path().string()));
    }
    const auto r = dastrin({"-iperiods_primary.grib1", "-g0", "-y45", "-x10", "-d1e6", "-n20:15"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Option value out of range: -d1e6 (above 0 to 999999)\n");
    EXPECT_EQ(r.err, "");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const auto at = std::find(names.begin(), names.end(), entry.path().filename().string());
        ASSERT_NE(at, names.end()) << entry.path();
        EXPECT_EQ(pkdtest::read_file(entry.path().string()), before[static_cast<std::size_t>(at - names.begin())])
            << *at;
        ++files;
    }
    EXPECT_EQ(files, names.size());
}

// Two runs in one folder: the second refuses at once and changes nothing.
TEST_F(DastrinProgram, ASecondRunInTheFolderRefusesAtOnce) {
    copy("periods_primary.grib1");
    ASSERT_EQ(dastrin({"-iperiods_primary.grib1", "-t2"}).exit_status, 0);
    const std::vector<std::string> kept{"CFG_GRIB", "CFG_PKD", "DATA.PKD", "PKDTIME", "MESSAGE"};
    std::vector<std::string> before;
    for (const std::string& name : kept) before.push_back(pkdtest::read_file(dir.file(name)));
    {
        // A run holding the folder's log and data file.
        const auto first = set_up({"-iperiods_primary.grib1"});
        const auto r = dastrin({"-iperiods_primary.grib1"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Another run is writing MESSAGE in this folder\n");
    }
    {
        // A run holding the data file only.
        auto data =
            platform::DirectFile::open(dir.file("DATA.PKD"), 36 * 19 + 50, platform::DirectFile::Access::ReadWrite);
        ASSERT_TRUE(data && data->lock());
        const auto r = dastrin({"-iperiods_primary.grib1"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.out.find("Another run is writing DATA.PKD in this folder\n"), std::string::npos) << r.out;
    }
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        EXPECT_EQ(pkdtest::read_file(dir.file(kept[k])), before[k]) << kept[k];
    }
}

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

// A log that cannot be written (a full disk: "MESSAGE" a link to /dev/full)
// is named once the periods are converted; the data and time files are the
// ones a run with room writes, and the status is 1.
TEST_F(DastrinProgram, ALogThatCannotBeWrittenFailsTheRun) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    copy("periods_primary.grib1");
    const std::vector<std::string> arguments{"-iperiods_primary.grib1", "-g1", "-n21", "-d500"};
    const auto plain = dastrin(arguments);
    ASSERT_EQ(plain.exit_status, 0) << plain.out;
    std::vector<std::string> written;
    for (const char* name : {"DATA.PKD", "PKDTIME", "CFG_PKD"}) written.push_back(pkdtest::read_file(dir.file(name)));
    for (const char* name : {"DATA.PKD", "PKDTIME", "CFG_PKD", "CFG_GRIB", "MESSAGE"}) {
        std::filesystem::remove(dir.file(name));
    }
    std::filesystem::create_symlink("/dev/full", dir.file("MESSAGE"));
    const auto r = dastrin(arguments);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, plain.out + "Unable to write the log file:  MESSAGE\n");
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.PKD")), written[0]);
    EXPECT_EQ(pkdtest::read_file(dir.file("PKDTIME")), written[1]);
    EXPECT_EQ(pkdtest::read_file(dir.file("CFG_PKD")), written[2]);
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
