// What every run guarantees, through tovarne: a message that cannot be
// converted is named and the rest converted into a file that reads whole; a
// run that converts nothing leaves an earlier run's files as they were; one
// run at a time writes a data file.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "grib_files.h"
#include "packed_reader.h"
#include "platform/units.h"
#include "regional_helpers.h"
#include "run_program.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::fixture;

// A message whose values are beyond any real (its reference value the
// largest the format holds): they decode as infinite.
std::string infinite(std::string m) {
    const std::size_t bds = pkdtest::data_section(m);
    m[bds + 6] = 0x7F;
    for (int k = 7; k <= 9; ++k) m[bds + static_cast<std::size_t>(k)] = static_cast<char>(0xFF);
    return m;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) out += m;
    return out;
}

struct Files {
    std::string cfg, time, data;
    bool operator==(const Files&) const = default;
};
Files files_of(const TempDir& dir) {
    return {pkdtest::read_file(dir.file("CFG_NAM")), pkdtest::read_file(dir.file("NAMTIME")),
            pkdtest::read_file(dir.file("DATA.NAM"))};
}

const std::vector<std::string> kMessages = pkdtest::grib_messages(pkdtest::read_file(fixture("nam_main.grib1")));

// A field the packed writer cannot take is named and left out; the rest of
// the file is converted into a period that reads whole, and the run ends
// with the packed library's stop.
TEST(RunGuarantees, AFieldThatIsNotANumberIsLeftOutAndTheRestConverted) {
    TempDir dir;
    std::vector<std::string> messages = kMessages;
    messages[1] = infinite(messages[1]);  // TMPS
    pkdtest::write_file(dir.file("bad.grib1"), joined(messages));
    const RunResult r = regtest::run("tovarne", {dir.file("bad.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 900 % 256);
    EXPECT_EQ(r.err, "900\n");
    EXPECT_TRUE(contains(r.out, "*ERROR* pakrec: field holds a value that is not a finite number\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Record skipped: file " + dir.file("bad.grib1") + " byte offset " +
                                    std::to_string(messages[0].size()) + " TMPS at level 1\n"))
        << r.out;
    const pkdtest::PackedFile file = regtest::read_one_period(dir.file("DATA.NAM"));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TMPS", 0)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "MSLP", 0)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "UWND", 7)));
}

// A run whose only field is refused converts nothing: it leaves the files of
// the earlier run in the folder byte for byte as they were.
TEST(RunGuarantees, ARunThatConvertsNothingLeavesAnEarlierRunAsItWas) {
    TempDir dir;
    ASSERT_EQ(regtest::run("tovarne", {fixture("nam_second.grib1")}, dir).exit_status, 0);
    const Files earlier = files_of(dir);
    pkdtest::write_file(dir.file("bad.grib1"), infinite(kMessages[0]));
    const RunResult r = regtest::run("tovarne", {dir.file("bad.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 900 % 256);
    EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: " + dir.file("bad.grib1")))
        << r.out;
    EXPECT_EQ(files_of(dir), earlier);
}

// A message that does not decode in the middle of the file: named with its
// byte offset, the rest converted, the period closed, status 1.
TEST(RunGuarantees, AMessageThatDoesNotDecodeIsNamedAndThePeriodClosed) {
    TempDir dir;
    std::vector<std::string> messages = kMessages;
    messages[10][pkdtest::data_section(messages[10]) + 10] = 40;  // TEMP 1000: 40 bits per value
    std::size_t offset = 0;
    for (int k = 0; k < 10; ++k) offset += messages[static_cast<std::size_t>(k)].size();
    pkdtest::write_file(dir.file("bad.grib1"), joined(messages));
    const RunResult r = regtest::run("tovarne", {dir.file("bad.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Error GRBDEC:  11\nRecord skipped: file " + dir.file("bad.grib1") + " byte offset " +
                                    std::to_string(offset) + " TEMP at level 2\n"))
        << r.out;
    const pkdtest::PackedFile file = regtest::read_one_period(dir.file("DATA.NAM"));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TEMP", 1)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "UWND", 7)));
}

// While a run writes DATA.NAM, another run in the folder refuses at once
// and changes nothing.
TEST(RunGuarantees, ASecondRunOnTheDataFileRefuses) {
    TempDir dir;
    ASSERT_EQ(regtest::run("tovarne", {fixture("nam_main.grib1")}, dir).exit_status, 0);
    const Files earlier = files_of(dir);
    auto held = platform::DirectFile::open(dir.file("DATA.NAM"), 370, platform::DirectFile::Access::ReadWrite);
    ASSERT_TRUE(held && held->lock());
    const RunResult r = regtest::run("tovarne", {fixture("nam_second.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Another run is writing DATA.NAM in this folder\n")) << r.out;
    EXPECT_EQ(files_of(dir), earlier);
}

// Two runs started together in one folder: each either converts its file
// whole or refuses; the data file left behind reads whole and holds the
// fields of one run.
TEST(RunGuarantees, TwoRunsAtOnceNeverMixTheirFields) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        TempDir dir;
        auto a = std::async(std::launch::async, [&] { return regtest::run("tovarne", {fixture("nam_main.grib1")}, dir); });
        auto b = std::async(std::launch::async, [&] { return regtest::run("tovarne", {fixture("nam_next_day.grib1")}, dir); });
        const RunResult ra = a.get(), rb = b.get();
        for (const RunResult* r : {&ra, &rb}) {
            EXPECT_TRUE(r->exit_status == 0 || contains(r->out, "Another run is writing DATA.NAM in this folder"))
                << r->out;
        }
        const pkdtest::PackedFile file = regtest::read_one_period(dir.file("DATA.NAM"));
        const int day = file.periods[0].index_records.at(0).label.day;
        for (const pkdtest::Record& record : file.periods[0].data_records) {
            if (!pkdtest::is_placeholder(record)) {
                EXPECT_EQ(record.label.day, day) << record.label.id;
            }
        }
    }
}

}  // namespace
