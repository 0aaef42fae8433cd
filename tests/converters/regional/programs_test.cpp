// sendrix and tovarne end to end: the real programs on GRIB files written by
// eccodes, checked with the test-side reader of the packed format against
// the values eccodes decodes (committed beside each fixture).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "grib_files.h"
#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::decoded_values;
using regtest::fixture;
using regtest::run;

constexpr int kStop900 = 900 % 256;  // what the shell sees of the numbered stop 900
constexpr int kNx = 20, kNy = 16;    // the fixture grids

// One field the run must have written.
struct Sent {
    std::string id;
    int level_index;             // 0 = surface line
    int record;                  // record number in the data file
    std::vector<float> values;   // as eccodes decodes them
    float factor;
};

// Checks every sent field (values, bytes, label, position) and that every
// other slot of the period is still a placeholder.
void check_period(const std::string& data_file, const std::vector<Sent>& sent, const std::string& grid_number,
                  std::array<int, 5> date_and_hour) {
    const pkdtest::PackedFile file = pkdtest::read_packed_file(data_file);
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    EXPECT_EQ(file.nx, kNx);
    EXPECT_EQ(file.ny, kNy);
    std::set<std::pair<std::string, int>> written;
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.id + " at level index " + std::to_string(s.level_index));
        written.insert({s.id, s.level_index});
        const pkdtest::Record* r = pkdtest::find(period, s.id, s.level_index);
        ASSERT_NE(r, nullptr);
        ASSERT_FALSE(pkdtest::is_placeholder(*r));
        EXPECT_EQ(r->number, s.record);
        EXPECT_EQ(r->label.year, date_and_hour[0]);
        EXPECT_EQ(r->label.month, date_and_hour[1]);
        EXPECT_EQ(r->label.day, date_and_hour[2]);
        EXPECT_EQ(r->label.hour, date_and_hour[3]);
        EXPECT_EQ(r->label.forecast_hour, date_and_hour[4]);
        EXPECT_EQ(r->label.grid, grid_number);

        // The field the program must have packed: each value times the
        // factor in single precision, packed again here to the same bytes.
        regtest::expect_packed_field(*r, regtest::scaled(s.values, s.factor), kNx, kNy);
    }
    int placeholders = 0;
    for (const pkdtest::Record& r : period.data_records) {
        if (written.count({r.label.id, r.label.level}) == 0) {
            EXPECT_TRUE(pkdtest::is_placeholder(r)) << r.label.id << " " << r.label.level;
            ++placeholders;
        }
    }
    EXPECT_EQ(placeholders + static_cast<int>(sent.size()), static_cast<int>(period.data_records.size()));
}

const std::vector<int> kPressures{1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700,
                                  650,  600, 550, 500, 450, 400, 350, 300, 250, 200, 150, 100, 50};
const std::vector<std::string> kUpperIds{"UWND", "VWND", "HGTS", "TEMP", "WWND", "RELH", "TKEN"};

int level_index_of(int pressure) { return regtest::level_index(kPressures, pressure); }

// Record of a field: the index records, then the surface line, then 7 per upper line.
int record_of(int index_records, int surface_count, int position_on_line, int level_index) {
    return level_index == 0 ? index_records + position_on_line
                            : index_records + surface_count + (level_index - 1) * 7 + position_on_line;
}

std::vector<std::string> expected_config(const std::string& tag, int grid_number, const std::vector<std::string>& grids,
                                         const std::string& surface_line) {
    std::vector<std::string> lines{std::string(20, ' ') + tag, "                    " + std::to_string(grid_number).insert(0, 4 - std::to_string(grid_number).size(), ' '),
                                   "                       2"};
    for (const std::string& g : grids) lines.push_back(std::string(20, ' ') + g);
    lines.push_back("                      20");
    lines.push_back("                      16");
    lines.push_back("                      27");
    lines.push_back(surface_line);
    for (int p : kPressures) {
        std::string value = std::to_string(p) + ".0";
        lines.push_back(std::string(20 + 6 - value.size(), ' ') + value + "  7 UWND VWND HGTS TEMP WWND RELH TKEN");
    }
    return lines;
}

TEST(Tovarne, ConvertsTwoFilesOfOneValidTime) {
    TempDir dir;
    // The last file is read first: its first wanted message sets the output up.
    const RunResult r = run("tovarne", {fixture("nam_second.grib1"), fixture("nam_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const auto first = r.out.find("Started processing:  " + fixture("nam_main.grib1"));
    const auto second = r.out.find("Started processing:  " + fixture("nam_second.grib1"));
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_TRUE(contains(r.out, "Initialized output data set:  DATA.NAM"));

    // Ref Lat 35 and Grid Size 40 whatever the input says; the 3-letter tag
    // right-justified in its four columns.
    const std::vector<std::string> grids{"   90.0000", "    0.0000", "   35.0000", "  265.0000",
                                         "   40.0000", "    0.0000", "   25.0000", "    1.0000",
                                         "    1.0000", "   12.1900", "  226.5410", "    0.0000"};
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_NAM")),
              expected_config(" NAM", 18, grids,
                              "                       0.0 32 MSLP TMPS TPP3 CPP3 SOLT SOLW T02M RH2M U10M V10M P10M "
                              "PRSS WESD CSNO CICE CFZR CRAI LHTF SHTF USTR VSBY RGHS LCLD MCLD HCLD TCLD DSWF WTMP "
                              "CAPE CINH LISD LIB4"));
    // Valid 2009-01-02 00 UTC at forecast hour 6.
    EXPECT_EQ(pkdtest::read_lines(dir.file("NAMTIME")), std::vector<std::string>{" 9 1 2 0 6"});

    const auto main = decoded_values("nam_main.grib1");
    const auto second_file = decoded_values("nam_second.grib1");
    ASSERT_EQ(main.size(), 17u);
    const int nh = 7;  // header of 2036 characters in records of 320
    auto surface = [&](const std::string& id, int position, int message, float factor) {
        return Sent{id, 0, record_of(nh, 32, position, 0), main[message - 1], factor};
    };
    auto upper = [&](const std::string& id, int pressure, const std::vector<float>& values, float factor) {
        const int position = static_cast<int>(std::find(kUpperIds.begin(), kUpperIds.end(), id) - kUpperIds.begin()) + 1;
        return Sent{id, level_index_of(pressure), record_of(nh, 32, position, level_index_of(pressure)), values, factor};
    };
    const std::vector<Sent> sent{
        surface("MSLP", 1, 1, 0.01f),   // Pa to hPa
        surface("TMPS", 2, 2, 1.0f),    // the instantaneous one, not the average (message 3)
        surface("TPP3", 3, 5, 0.001f),  // 3-6 h, not 0-6 h (message 6)
        surface("CPP3", 4, 7, 0.001f),  // P1 = P2
        surface("T02M", 7, 4, 1.0f),
        surface("U10M", 9, 8, 1.0f),
        surface("V10M", 10, 9, 1.0f),
        surface("LISD", 31, 10, 1.0f),  // layer 50-100
        upper("TEMP", 1000, second_file[0], 1.0f),  // written twice, the file read second wins
        upper("UWND", 850, main[11], 1.0f),
        upper("VWND", 850, main[12], 1.0f),  // level type 105 at value 850
        upper("WWND", 500, main[13], 0.01f),
        upper("HGTS", 50, main[15], 1.0f),
        upper("HGTS", 500, second_file[1], 1.0f),
    };
    check_period(dir.file("DATA.NAM"), sent, "18", {9, 1, 2, 0, 6});

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_FALSE(file.periods.empty());
    EXPECT_EQ(file.periods[0].header.model, " NAM");
    EXPECT_EQ(file.periods[0].header.nz, 27);
    EXPECT_EQ(file.periods[0].index_records.size(), 7u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("DATA.NAM")), (7u + 32u + 26u * 7u) * (320u + 50u));
}

// The regional programs write winds in the axes of the input grid, which is
// the output grid: a component without its partner (U10M without V10M,
// UWND at 850 hPa without VWND) is written as read, like any other field,
// and the run succeeds.
TEST(Tovarne, AWindComponentWithoutItsPartnerIsWrittenAsRead) {
    std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("nam_main.grib1")));
    ASSERT_EQ(messages.size(), 17u);
    messages.erase(messages.begin() + 12);  // VWND 850
    messages.erase(messages.begin() + 8);   // V10M
    std::string bytes;
    for (const std::string& m : messages) bytes += m;
    TempDir dir;
    pkdtest::write_file(dir.file("lone.grib1"), bytes);
    const RunResult r = run("tovarne", {"lone.grib1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "without its partner")) << r.out;

    const auto main = decoded_values("nam_main.grib1");
    const int nh = 7;
    auto surface = [&](const std::string& id, int position, int message, float factor) {
        return Sent{id, 0, record_of(nh, 32, position, 0), main[message - 1], factor};
    };
    auto upper = [&](const std::string& id, int position, int pressure, int message, float factor) {
        return Sent{id, level_index_of(pressure), record_of(nh, 32, position, level_index_of(pressure)),
                    main[message - 1], factor};
    };
    check_period(dir.file("DATA.NAM"),
                 {surface("MSLP", 1, 1, 0.01f), surface("TMPS", 2, 2, 1.0f), surface("TPP3", 3, 5, 0.001f),
                  surface("CPP3", 4, 7, 0.001f), surface("T02M", 7, 4, 1.0f), surface("U10M", 9, 8, 1.0f),
                  surface("LISD", 31, 10, 1.0f), upper("TEMP", 4, 1000, 11, 1.0f), upper("UWND", 1, 850, 12, 1.0f),
                  upper("WWND", 5, 500, 14, 0.01f), upper("HGTS", 3, 50, 16, 1.0f)},
                 "18", {9, 1, 2, 0, 6});
}

TEST(Sendrix, ConvertsAFile) {
    TempDir dir;
    const RunResult r = run("sendrix", {fixture("eta_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Initialized output data set:  DATA.ETA"));
    const std::vector<std::string> grids{"   90.0000", "    0.0000", "   25.0000", "  265.0000",
                                         "   12.1910", "    0.0000", "   25.0000", "    1.0000",
                                         "    1.0000", "   12.1900", "  226.5410", "    0.0000"};
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_ETA")),
              expected_config(" ETA", 99, grids,
                              "                       0.0 14 SHGT MSLP TPPT CPPT T02M RH2M U10M V10M PRSS LHTF "
                              "SHTF USTR RGHS DSWF"));
    // 2008-12-31 18 UTC plus 12 hours.
    EXPECT_EQ(pkdtest::read_lines(dir.file("ETATIME")), std::vector<std::string>{" 9 1 1 612"});

    const auto eta = decoded_values("eta_main.grib1");
    ASSERT_EQ(eta.size(), 9u);
    const int nh = 6;  // header of 1892 characters in records of 320
    const std::vector<Sent> sent{
        {"SHGT", 0, record_of(nh, 14, 1, 0), eta[0], 1.0f},
        {"PRSS", 0, record_of(nh, 14, 9, 0), eta[1], 0.01f},    // not the average (message 3)
        {"TPPT", 0, record_of(nh, 14, 3, 0), eta[4], 0.001f},   // any interval; the last one read
        {"CPPT", 0, record_of(nh, 14, 4, 0), eta[5], 0.001f},
        {"T02M", 0, record_of(nh, 14, 5, 0), eta[7], 1.0f},
        {"TKEN", level_index_of(500), record_of(nh, 14, 7, level_index_of(500)), eta[6], 1.0f},
        {"RELH", level_index_of(1000), record_of(nh, 14, 6, level_index_of(1000)), eta[8], 1.0f},
    };
    check_period(dir.file("DATA.ETA"), sent, "99", {9, 1, 1, 6, 12});
}

struct UsageCase {
    std::string program;
    std::vector<std::string> lines;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.program; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, NoArgumentsPrintsTheUsageAndEndsNormally) { regtest::expect_usage(GetParam().program, GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Programs, Usage,
    ::testing::Values(UsageCase{"tovarne",
                                {"Convert pressure 40-km nam grib file to pkd format",
                                 "Usage: tovarne [file_1] [file_2] [...]"}},
                      UsageCase{"sendrix",
                                {"Converts eta model pressure grib file (12 km, 218) to pkd format", " ",
                                 "Usage: sendrix [file_1] [file_2] [...]",
                                 "Convert pressure 12 km eta grib (grid 218) file to pkd format"}}));

TEST(Errors, OnlyFileMissingSaysNothingWasConverted) {
    TempDir dir;
    const RunResult r = run("tovarne", {dir.file("absent.grib1")}, dir);
    EXPECT_EQ(r.out, "File not found: " + dir.file("absent.grib1") +
                         "\nNo wanted GRIB message was converted from the input files: " + dir.file("absent.grib1") +
                         "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Errors, MissingFileBesideAGoodOneConvertsItAndFails) {
    TempDir dir;
    const RunResult r = run("tovarne", {dir.file("absent.grib1"), fixture("nam_main.grib1")}, dir);
    EXPECT_TRUE(contains(r.out, "File not found:"));
    EXPECT_EQ(r.exit_status, 1);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "MSLP", 0)));
}

TEST(Errors, GridLargerThanTheLimitsStopsBeforeAnyOutput) {
    TempDir dir;
    const RunResult r = run("tovarne", {fixture("nam_wide.grib1")}, dir);  // 186 by 10
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Real array size:  186 10\n"));
    EXPECT_TRUE(contains(r.out, "Exceedes dimensions:  185 129\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAM")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_NAM")));
    // sendrix takes the same grid.
    TempDir other;
    EXPECT_EQ(run("sendrix", {fixture("nam_wide.grib1")}, other).exit_status, 0);
}

TEST(Errors, MessageLongerThanTheBufferStops) {
    TempDir dir;
    // The first message claims 90001 octets, one more than tovarne's buffer.
    const RunResult r = run("tovarne", {regtest::with_message_length(dir, "nam_main.grib1", 90001)}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Grib record:  90001\nExceedes buffer:  90000\n"));
}

TEST(Errors, ProjectionOtherThanLambertStops) {
    TempDir dir;
    const RunResult r = run("tovarne", {fixture("nam_polar.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Undefined projection:  5\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_NAM")));
}

// A wanted message without its end marker never reaches the decoder: the
// scan names it and passes it over, the rest is converted, status 1.
TEST(Errors, AWantedMessageWithoutItsEndMarkerIsNamedAndTheRestConverted) {
    TempDir dir;
    std::string bytes = pkdtest::read_file(fixture("nam_main.grib1"));
    bytes.replace(734 - 4, 4, "7776");  // end marker of the first message (MSLP)
    pkdtest::write_file(dir.file("broken.grib1"), bytes);
    const RunResult r = run("tovarne", {dir.file("broken.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "GRIB message damaged, passed over: file " + dir.file("broken.grib1") +
                                    ", byte offset 0, declared length 734, length the sections give 734, no end "
                                    "marker where they end\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Error GRBDEC")) << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Record* mslp = pkdtest::find(file.periods[0], "MSLP", 0);
    const pkdtest::Record* tmps = pkdtest::find(file.periods[0], "TMPS", 0);
    ASSERT_NE(mslp, nullptr);
    ASSERT_NE(tmps, nullptr);
    EXPECT_TRUE(pkdtest::is_placeholder(*mslp));
    EXPECT_FALSE(pkdtest::is_placeholder(*tmps));
}

TEST(Errors, TwoValidTimesStopInTheRecordWriter) {
    TempDir dir;
    const RunResult r = run("tovarne", {fixture("nam_next_day.grib1"), fixture("nam_main.grib1")}, dir);
    EXPECT_EQ(r.exit_status, kStop900);
    EXPECT_TRUE(contains(r.out, "*ERROR* pakrec - at index:"));
}

TEST(Records, MessageOnAnotherGridIsSkippedAndNamed) {
    TempDir dir;
    const RunResult r = run("tovarne", {fixture("nam_other_grid.grib1"), fixture("nam_main.grib1")}, dir);
    // TEMP at 700 hPa is not in the output: status 1 once the rest is written.
    ASSERT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Record skipped, its grid differs from the output grid: file " +
                                    fixture("nam_other_grid.grib1") +
                                    " byte offset 0 TEMP at level 14: points along a row 21 (output grid 20)\n"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty());
    const pkdtest::Period& period = file.periods.at(0);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "TEMP", level_index_of(700))));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "RELH", level_index_of(700))));
}

TEST(Records, FirstWantedMessageCutShortLeavesTheSetUpToTheNext) {
    TempDir dir;
    // The file read first holds only a wanted message cut at its end.
    const std::string second = pkdtest::read_file(fixture("nam_second.grib1"));
    pkdtest::write_file(dir.file("cut.grib1"), second.substr(0, 500));
    const RunResult r = run("tovarne", {fixture("nam_main.grib1"), dir.file("cut.grib1")}, dir);
    // The cut message is named; the run converts the rest and fails.
    ASSERT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "GRIB message cut short: file " + dir.file("cut.grib1") + ", byte offset 0, declared length"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty());
    const pkdtest::Period& period = file.periods.at(0);
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "MSLP", 0)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "TEMP", 1)));
}

TEST(Records, ExistingDataFileIsReusedInPlaceAndCutAfterThePeriod) {
    TempDir dir;
    ASSERT_EQ(run("tovarne", {fixture("nam_second.grib1"), fixture("nam_main.grib1")}, dir).exit_status, 0);
    const std::string first_run = pkdtest::read_file(dir.file("DATA.NAM"));
    // Records of an older, longer run behind the period.
    pkdtest::write_file(dir.file("DATA.NAM"), first_run + std::string(3 * 370, 'x'));

    const RunResult r = run("tovarne", {fixture("nam_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Initialized output data set:  DATA.NAM"));
    EXPECT_FALSE(contains(r.out, "pakini"));  // nothing pre-written
    const std::string second_run = pkdtest::read_file(dir.file("DATA.NAM"));
    EXPECT_EQ(second_run.size(), first_run.size());

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    const pkdtest::Period& period = file.periods.at(0);
    // HGTS at 500 came only with the first run and keeps its record, which
    // this period's header does not count (checksum 0): the one remark.
    const pkdtest::Record* kept = pkdtest::find(period, "HGTS", level_index_of(500));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_TRUE(contains(file.problems[0], "record " + std::to_string(kept->number) + ":")) << file.problems[0];
    const std::size_t at = static_cast<std::size_t>(kept->number - 1) * 370;
    EXPECT_EQ(second_run.substr(at, 370), first_run.substr(at, 370));
    // TEMP at 1000 now holds this run's field (nam_main's).
    const auto main = decoded_values("nam_main.grib1");
    const std::vector<float> back = pkdtest::unpack(*pkdtest::find(period, "TEMP", 1), kNx, kNy);
    EXPECT_NEAR(back[0], main[10][0], 0.01f);
}

}  // namespace

namespace {

TEST(Example, TheSampleInExamplesConverts) {
    TempDir dir;
    const RunResult r = run("tovarne", {std::string(PKD_SOURCE_DIR) + "/examples/nam_sample.grib1"}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(file.nx, 40);
    EXPECT_EQ(file.ny, 30);
    for (const char* id : {"MSLP", "T02M", "RH2M", "U10M", "V10M"}) {
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], id, 0))) << id;
    }
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "HGTS", level_index_of(500))));
}

}  // namespace
