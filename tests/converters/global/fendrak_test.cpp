// fendrak's runs that end early or fail: the usage, a missing input, a
// message beyond the buffer, a grid the packed library refuses, option
// values that cannot be used, runs that convert nothing and damaged input;
// and the conversion called in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grib_files.h"
#include "builds.h"
#include "common/run.h"
#include "global_helpers.h"
#include "packed/packed.h"
#include "stops.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;
using gtest_global::lines_of;
using gtest_global::run_fendrak;
using pkdtest::TempDir;

const char* const kOutputs[] = {"CFG_GFS", "GFSTIME", "DATA.GFS"};

void expect_no_output(const TempDir& dir) {
    for (const char* name : kOutputs) EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
}

// The messages of a GRIB file, each whole.
std::vector<std::string> messages_of(const std::string& path) { return pkdtest::grib_messages(pkdtest::read_file(path)); }

TEST(Fendrak, UsageWithoutArguments) {
    TempDir dir;
    const auto r = run_fendrak({}, dir);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "Usage: fendrak [-options]\n"
              " -i[grib input file]\n"
              " -x[extract center longitude]\n"
              " -y[extract center latitude]\n"
              " -g[0:conformal 1:nhem 2:shem 3:global]\n"
              " -n[number of x,y extract grid points]\n"
              " -z[zero initialization of output 0:no {1}:yes]\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Fendrak, MissingInputFile) {
    TempDir dir;
    auto r = run_fendrak({"-iabsent.grib1", "-g3"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "File not found: absent.grib1\n");
    // Without -i the run says how the file is given.
    r = run_fendrak({"-g1"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Input file not given with -i (give it as -i<file>)\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Any message longer than the buffer ends the run, wanted or not; nothing
// was converted, so nothing stays behind.
TEST(Fendrak, AMessageBeyondTheBuffer) {
    TempDir dir;
    const std::size_t length = 200000;
    pkdtest::write_file(dir.file("long.grib1"), pkdtest::grown_message(messages_of(fixture("gfs_fields.grib1")).front(), length));
    const auto r = run_fendrak({"-ilong.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Grib record:  200000\nExceedes buffer:  180000\n")) << r.out;
    expect_no_output(dir);
}

// Ten by ten points hold fewer than the 108 characters of a header: the
// option is refused before anything is written.
TEST(Fendrak, TooFewPointsForTheHeaderAreRefused) {
    TempDir dir;
    const auto r = run_fendrak({"-n10", "-i" + fixture("gfs_fields.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Option value out of range: -n10 (11 to 999)\n");
    expect_no_output(dir);
    // Eleven by eleven is enough.
    EXPECT_EQ(run_fendrak({"-n11", "-i" + fixture("gfs_fields.grib1")}, dir).exit_status, 0);
}

// One line naming the argument, status 1, nothing written; also beside the
// files of an earlier run, which stay as they were.
TEST(Fendrak, OptionValuesThatCannotBeUsedWriteNothing) {
    const std::vector<std::vector<std::string>> cases{
        {"-n0"}, {"-n5"}, {"-g4"}, {"-g7"}, {"-xabc"}, {"-x1e30"}, {"-y91"}, {"-n"}, {"-i", "other.grib1"}};
    for (const std::vector<std::string>& options : cases) {
        SCOPED_TRACE(options.front());
        TempDir dir;
        std::vector<std::string> args = options;
        if (options.front() != "-i") args.push_back("-i" + fixture("gfs_fields.grib1"));
        const auto r = run_fendrak(args, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;
        EXPECT_TRUE(contains(r.out, options.front())) << r.out;
        EXPECT_FALSE(contains(r.out, "started processing")) << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

        ASSERT_EQ(run_fendrak({"-n15", "-i" + fixture("gfs_fields.grib1")}, dir).exit_status, 0);
        std::vector<std::string> before;
        for (const char* name : kOutputs) before.push_back(pkdtest::read_file(dir.file(name)));
        EXPECT_EQ(run_fendrak(args, dir).exit_status, 1);
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(pkdtest::read_file(dir.file(kOutputs[k])), before[k]) << kOutputs[k];
        }
    }
}

// Nothing wanted in the file: the line that says so, status 1, no wind pass
// and no output, on a conformal grid and on the global grid; the outputs of
// an earlier run stay as they were.
TEST(Fendrak, ARunThatConvertsNothing) {
    for (const std::string grid : {"-g0", "-g3"}) {
        SCOPED_TRACE(grid);
        TempDir dir;
        pkdtest::write_file(dir.file("other.grib1"), messages_of(fixture("gfs_select.grib1")).front());
        const auto r = run_fendrak({grid, "-n15", "-iother.grib1"}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "skip record - Grid is not 2.5 degree lat-lon 3: file other.grib1 byte offset 0: "
                                    "grid identification 3 (input grid 2)\n"))
            << r.out;
        EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: other.grib1\n"))
            << r.out;
        EXPECT_FALSE(contains(r.out, "Wind components rotated")) << r.out;
        expect_no_output(dir);

        ASSERT_EQ(run_fendrak({grid, "-n15", "-i" + fixture("gfs_fields.grib1")}, dir).exit_status, 0);
        std::vector<std::string> before;
        for (const char* name : kOutputs) before.push_back(pkdtest::read_file(dir.file(name)));
        EXPECT_EQ(run_fendrak({grid, "-n15", "-iother.grib1"}, dir).exit_status, 1);
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(pkdtest::read_file(dir.file(kOutputs[k])), before[k]) << kOutputs[k];
        }
    }
}

// A file whose last message is cut short: the fields before it are written
// and turned, the line names the file and the offset, the run fails.
TEST(Fendrak, ACutMessageEndsTheFileAndTheRunFails) {
    TempDir dir;
    const auto messages = messages_of(fixture("gfs_fields.grib1"));
    ASSERT_EQ(messages.size(), 12u);
    std::string bytes;
    for (std::size_t k = 0; k < 11; ++k) bytes += messages[k];
    const std::size_t offset = bytes.size();
    bytes += messages[11].substr(0, messages[11].size() / 2);
    pkdtest::write_file(dir.file("cut.grib1"), bytes);
    const auto r = run_fendrak({"-n15", "-icut.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "GRIB message cut short: file cut.grib1, byte offset " + std::to_string(offset)))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Wind components rotated to grid alignment")) << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    int fields = 0;
    for (const pkdtest::Record& rec : file.periods[0].data_records) fields += !pkdtest::is_placeholder(rec);
    EXPECT_EQ(fields, 11);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "WWND", gtest_global::level_index(100))));
}

// The time file holds the initial time and the forecast hour zero-filled in
// two columns each; a forecast hour of 100 or more does not fit them. The
// labels cap it at 99, the header keeps it.
TEST(Fendrak, TimeFileAndALongForecastHour) {
    TempDir dir;
    std::string message = messages_of(fixture("gfs_fields.grib1")).front();  // HGTS 500, P1 6
    message[26] = static_cast<char>(120);                                    // P1 (message octet 27)
    pkdtest::write_file(dir.file("long.grib1"), message);
    ASSERT_EQ(run_fendrak({"-n12", "-ilong.grib1"}, dir).exit_status, 0);
    EXPECT_EQ(pkdtest::read_file(dir.file("GFSTIME")), "04072312**\n");
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(file.periods[0].header.forecast_hour, 120);
    const pkdtest::Record* r = pkdtest::find(file.periods[0], "HGTS", gtest_global::level_index(500));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->label.forecast_hour, 99);
    EXPECT_EQ(r->label.day, 28);  // valid 5 days later
    EXPECT_EQ(r->label.hour, 12);
}

// A reused data file of another run's larger grid is rewritten for this
// one and ends with this run's period.
TEST(Fendrak, AReusedDataFileEndsWithThisRunsPeriod) {
    TempDir dir;
    ASSERT_EQ(run_fendrak({"-n20", "-i" + fixture("gfs_fields.grib1")}, dir).exit_status, 0);
    const auto r = run_fendrak({"-n15", "-i" + fixture("gfs_fields.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(file.nx, 15);
}

// The conversion in-process: its stops reach the caller, a sound run
// returns its status.
TEST(Fendrak, InProcess) {
    TempDir dir;
    pkdtest::WorkingDirectory cwd(dir.path());
    common::start_run();
    const auto stop = pkdtest::stop_of([] { global::convert(global::fendrak, {"-g7", "-ix"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Option value out of range: -g7 (0 to 3)"});
    testing::internal::CaptureStdout();
    const int status = global::convert(global::fendrak, {"-n12", "-i" + fixture("gfs_fields.grib1")});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    common::start_run();
    EXPECT_TRUE(pkdtest::read_packed_file("DATA.GFS").problems.empty());
}

// The labels the wind pass reads back, as the writers put them.
TEST(RecordLabel, ReadsWhatTheWritersPut) {
    const auto l = packed::read_label("04072318 6 212UWND  -3 0.3149606E-01 0.1000000E+02");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->year, 4);
    EXPECT_EQ(l->month, 7);
    EXPECT_EQ(l->day, 23);
    EXPECT_EQ(l->hour, 18);
    EXPECT_EQ(l->forecast_hour, 6);
    EXPECT_EQ(l->level_index, 2);
    EXPECT_EQ(l->grid, "12");
    EXPECT_EQ(l->id, "UWND");
    EXPECT_EQ(l->exponent, -3);
    EXPECT_EQ(l->precision, 0.03149606f);
    EXPECT_EQ(l->first_value, 10.0f);
    const auto placeholder = packed::read_label("04072318-1 012V10M   0 0.0000000E+00 0.0000000E+00");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->forecast_hour, -1);
    EXPECT_FALSE(packed::read_label("0407231806 012UWND   0 0.0000000E+00 0.00000"));  // short
    EXPECT_FALSE(packed::read_label("04072318 6 212UWND  -3 0.31496x6E-01 0.1000000E+02"));
    EXPECT_FALSE(packed::read_label("04O72318 6 212UWND  -3 0.3149606E-01 0.1000000E+02"));
}

}  // namespace
