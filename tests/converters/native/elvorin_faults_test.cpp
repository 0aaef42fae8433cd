// elvorin through the real program on input it cannot use: every fatal
// condition of its set-up ends with stop 210 before any output; a record
// that does not decode ends the run with 210 after the other fields; files
// missing, of another time or of records on another grid are passed over;
// a run that writes nothing leaves the files of an earlier one as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native_helpers.h"

namespace {

using namespace nattest;
using namespace nattest::egrid8;
using pkdtest::RunResult;
using pkdtest::TempDir;


bool no_output(const TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("CFG_", 0) == 0 || name.rfind("DATA.", 0) == 0) return false;
    }
    return true;
}

// The set-up record of the fixture with its grid changed (a constant field,
// whose values agree with any grid).
std::string setup_record(int nx, int ny, int centre_lat_octet1, int centre_lat_octet2) {
    std::string m = constant_field(messages(kFh06)[kUnwanted]);
    m = with_gds_number(with_gds_number(m, 7, nx), 9, ny);
    m = with_gds_octet(with_gds_octet(m, 18, 0), 19, centre_lat_octet1);
    return with_gds_octet(m, 20, centre_lat_octet2);
}

// What the set-up cannot handle: a message and stop 210 before any file.
TEST(ElvorinFaults, SetUpFailuresStop210) {
    auto steps = [](int di, int dj) {
        return with_gds_number(with_gds_number(messages(kFh06)[kUnwanted], 24, di), 26, dj);
    };
    // 60 N, 601 x 41 points: the output grid reaches the input's first row.
    // (60000 millidegrees: octets 0x00 0xEA 0x60; the longitude stays 97.25 W.)
    struct Case {
        std::string name;
        std::vector<std::string> grib;  // empty: the type-205 fixture
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"a spacing of 6 km", {steps(39, 40)}, {"ERROR: undefined grid resolution"}},
        {"a spacing of 12 km", {steps(76, 76)}, {"ERROR: undefined grid resolution"}},
        {"grid type 205", {}, {"Input grid is not a rotated E-grid (grid type 203):  205"}},
        {"rows of 2 points", {with_gds_number(constant_field(messages(kFh06)[kUnwanted]), 7, 2)}, {"Input grid size:  2 41"}},
        {"an output grid that reaches the first row",
         {setup_record(601, 41, 0xEA, 0x60)},
         {"Output grid exceeds input (in-min out-min out-max in-max)", "J grid range:  2 1 36 41",
          "I grid range:  2 3 599 601"}},
        {"an output grid one row high",
         {setup_record(41, 7, 0x38, 0x80)},  // 80 N
         {"Output grid size:  74 1", "Output grid points allowed each way:  2 to 9999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.grib.empty()) {
            copy_fixtures(dir, {"bgrid_fh03.grib1"});
            std::filesystem::rename(dir.file("bgrid_fh03.grib1"), dir.file("in.grib1"));
        } else {
            pkdtest::write_file(dir.file("in.grib1"), join(c.grib));
        }
        const RunResult r = elvorin({"in.grib1"}, dir);
        EXPECT_EQ(r.exit_status, 210);
        EXPECT_EQ(r.err, "210\n");
        for (const std::string& line : c.out) EXPECT_TRUE(contains(r.out, line + "\n")) << line << "\n" << r.out;
        EXPECT_TRUE(no_output(dir));
    }
}

// A record whose data do not decode: logged and named, the other fields
// written, the period closed, stop 210.
TEST(ElvorinFaults, ARecordThatDoesNotDecodeEndsTheRunWith210) {
    auto m = messages(kFh06);
    m[kT02m] = undecodable(m[kT02m]);
    TempDir dir;
    pkdtest::write_file(dir.file("bad.grib1"), join(m));
    const RunResult r = elvorin({"bad.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 210);
    EXPECT_EQ(r.err, "210\n");
    std::size_t offset = 0;
    for (std::size_t k = 0; k < kT02m; ++k) offset += m[k].size();
    EXPECT_TRUE(contains(r.out, "Error GRBDEC:  11\nRecord skipped: file bad.grib1 byte offset " +
                                    std::to_string(offset) + " T02M at native level 2\n"))
        << r.out;
    EXPECT_EQ(log_lines(dir, "Error GRBDEC:  11", "elvorin.msg").size(), 1u);
    const auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "T02M", 0)));
    EXPECT_EQ(fields(file.periods[0]), 10);
}

// A missing file is passed over, also when it is the first; a file of
// another valid time writes nothing and closes no period; records on
// another grid are logged and skipped.
TEST(ElvorinFaults, FilesAndRecordsPassedOver) {
    auto m = messages(kFh06);
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    // Converted from the last argument: the missing file, the set-up file,
    // then a file of hour 9.
    pkdtest::write_file(dir.file("later.grib1"), join({with_pds_octet(m[kPrss], 19, 9)}));
    RunResult r = elvorin({"later.grib1", kFh06, "absent.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "File not found: absent.grib1\n"));
    EXPECT_TRUE(contains(r.out, "Error from XTRACT:  1\n"));
    auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(fields(file.periods[0]), 11);
    EXPECT_EQ(log_lines(dir, "No field written from file: later.grib1", "elvorin.msg").size(), 1u);

    m[kT02m] = with_gds_octet(m[kT02m], 23, 0x21);  // another centre longitude
    TempDir other;
    pkdtest::write_file(other.file("other.grib1"), join(m));
    r = elvorin({"other.grib1"}, other);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    const std::string skipped = "Record skipped, its grid differs from the input grid: file other.grib1 byte offset " +
                                std::to_string(offset_of(m, kT02m)) + " T02M at native level 2: centre longitude ";
    EXPECT_EQ(log_lines(other, skipped, "elvorin.msg").size(), 1u);
    EXPECT_TRUE(contains(r.out, skipped)) << r.out;
    file = read_data(other.file("DATA.NMM06"));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "T02M", 0)));
}

// A new data file is pre-written, so every slot no field fills holds a
// placeholder; an existing one of this grid is reused in place.
TEST(ElvorinFaults, NewDataFilePreWritten) {
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    const RunResult first = elvorin({kFh06}, dir);
    ASSERT_EQ(first.exit_status, 0);
    EXPECT_TRUE(contains(first.out, " NOTICE pakini: start initialization rec =  1\n"));
    const auto file = read_data(dir.file("DATA.NMM06"));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "SPHU", 40)));
    const RunResult second = elvorin({kFh06}, dir);
    ASSERT_EQ(second.exit_status, 0);
    EXPECT_FALSE(contains(second.out, "NOTICE pakini"));
}

// A second run in the folder on a file without a wanted record leaves the
// earlier run's configuration and data file as they were.
TEST(ElvorinFaults, ARunThatWritesNothingLeavesTheEarlierFiles) {
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    ASSERT_EQ(elvorin({kFh06}, dir).exit_status, 0);
    pkdtest::write_file(dir.file("unwanted.grib1"), messages(kFh06)[kUnwanted]);
    auto before = files_of(dir);
    before.erase("elvorin.msg");
    const RunResult r = elvorin({"unwanted.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: unwanted.grib1\n"));
    auto after = files_of(dir);
    after.erase("elvorin.msg");
    EXPECT_EQ(after, before);
}

// A message of another GRIB edition is named and stepped over; the rest is
// converted and the run ends with status 1.
TEST(ElvorinFaults, AnotherEditionIsNamedAndTheRestConverted) {
    const auto m = messages(kFh06);
    std::string edition2 = m[kPrss];
    edition2[7] = 2;
    TempDir dir;
    pkdtest::write_file(dir.file("in.grib1"), join({m[kUnwanted], edition2, m[kTpp6]}));
    const RunResult r = elvorin({"in.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "GRIB edition 2 is not supported: file in.grib1, byte offset " +
                                    std::to_string(m[kUnwanted].size()) + "\n"))
        << r.out;
    const auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TPP6", 0)));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "PRSS", 0)));
}

// A second input file whose grid description differs from the first only
// in the resolution-and-component flag is on the same grid of points.
TEST(ElvorinFaults, AnotherComponentFlagIsTheSameGrid) {
    TempDir dir;
    copy_fixtures(dir, {kFh06});
    pkdtest::write_file(dir.file("flagged.grib1"), join(each(messages(kFh06), with_other_component_flag)));
    const RunResult r = elvorin({"flagged.grib1", kFh06}, dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    const auto file = read_data(dir.file("DATA.NMM06"));
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_EQ(fields(file.periods[1]), fields(file.periods[0]));
    EXPECT_EQ(file.periods[1].header.text, file.periods[0].header.text);
    EXPECT_TRUE(log_lines(dir, "Record skipped", "elvorin.msg").empty());
}

// An input grid too large for the memory the run may take: the allocation
// failure is named and the run ends with stop 210, before any output.
TEST(ElvorinFaults, AnAllocationFailureStops210) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit on the address space breaks the address sanitizer";
#else
    // 2000 x 2000 points of the 4-km grid (a constant field, whose values
    // agree with any grid).
    std::string big = with_gds_number(with_gds_number(constant_field(messages(kFh06)[kUnwanted]), 7, 2000), 9, 2000);
    big = with_gds_number(with_gds_number(big, 24, 26), 26, 27);
    TempDir dir;
    pkdtest::write_file(dir.file("big.grib1"), big);
    const RunResult r = pkdtest::run_program(
        "/bin/bash", {"-c", "ulimit -v 30000 && exec '" + pkdtest::program_path("elvorin") + "' big.grib1"},
        dir.str());
    EXPECT_EQ(r.exit_status, 210) << r.out;
    EXPECT_EQ(r.err, "210\n");
    EXPECT_TRUE(contains(r.out, "Output grid allocation error:  1 ")) << r.out;
    EXPECT_TRUE(no_output(dir));
#endif
}

}  // namespace
