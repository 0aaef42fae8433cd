// pelvara, tamblor and rastolm end to end: the real programs on GRIB files
// written by eccodes (tests/fixtures/regional/make_fixtures_mm5_rsm.py),
// every record of the data file checked against the tables and against the
// values eccodes decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::fixture;
using regtest::run;

// The 24 isobaric level lines in table order, highest pressure first; with the surface line they
// make the 25 level lines the configuration announces.
const std::vector<int> kPressures{1025, 1000, 975, 950, 925, 900, 875, 850, 800, 750, 700, 650,
                                  600,  550,  500, 450, 400, 350, 300, 250, 200, 150, 100, 50};
// The six identifiers each pressure line holds, in slot order, which is the order the
// configuration's level lines list them.
const std::vector<std::string> kUpper{"UWND", "VWND", "HGTS", "TEMP", "WWND", "RELH"};

// The 17 surface identifiers in table order; only the third entry changes between builds, which is
// why the Record lines report precipitation at table row 3.
std::vector<std::string> surface_ids(const std::string& precipitation) {
    return {"MSLP", "T02M", precipitation, "RH2M", "U10M", "V10M", "PRSS", "CSNO", "CICE",
            "CFZR", "CRAI", "VSBY",        "PTYP", "TCLD", "SHGT", "PBLH", "SHTF"};
}

// Label level index of a pressure line.
int level_of(int pressure) { return regtest::level_index(kPressures, pressure); }

// Builds the slot layout check_period walks: one surface line of 17 identifiers, then 24 lines of
// the six upper identifiers, 161 slots after the index records. Surface placeholders carry their
// own identifiers rather than NULL.
regtest::Layout layout(const std::string& precipitation, int nx, int ny, int index_records) {
    regtest::Layout out;
    out.nx = nx;
    out.ny = ny;
    out.index_records = index_records;
    out.ids.push_back(surface_ids(precipitation));
    for (std::size_t l = 0; l < kPressures.size(); ++l) out.ids.push_back(kUpper);
    out.surface_named = true;
    out.date = {9, 3, 10, 15, 3};  // valid 2009-03-10 15 UTC, forecast hour 3
    out.grid = "70";
    return out;
}

// Expected CFG_MM5 lines: the model name, two integers, the twelve grid values, nx, ny, the
// level-line count, then one line per level line.
std::vector<std::string> expected_config(const std::string& precipitation, const std::vector<std::string>& grids,
                                         int nx, int ny) {
    // Right-justifies an integer in 24 columns: i4(70) gives 22 blanks and then "70".
    auto i4 = [](int v) {
        std::string s = std::to_string(v);
        return std::string(24 - s.size(), ' ') + s;
    };
    std::vector<std::string> lines{"                     MM5", i4(70), i4(2)};
    for (const std::string& g : grids) lines.push_back(std::string(20, ' ') + g);
    lines.push_back(i4(nx));
    lines.push_back(i4(ny));
    // 25 level lines, the surface line plus the 24 pressures, the same count layout() builds.
    lines.push_back(i4(25));
    // The surface level value fills the same 26 columns as the pressure values below, followed by
    // its identifier count of 17.
    std::string surface = "                       0.0 17";
    for (const std::string& id : surface_ids(precipitation)) surface += " " + id;
    lines.push_back(surface);
    for (int p : kPressures) {
        // Each pressure gets one decimal and is right-justified in 26 columns, so 1025 becomes
        // "1025.0" after 20 blanks.
        const std::string value = std::to_string(p) + ".0";
        lines.push_back(std::string(26 - value.size(), ' ') + value + "  6 UWND VWND HGTS TEMP WWND RELH");
    }
    return lines;
}

// One build of the MM5 converter: the program, the identifier its table row 3 holds, the 1-based
// message of mm5_main.grib1 that fills that slot, and the reference-latitude line it writes.
struct Mm5Case {
    std::string program;
    std::string precipitation;  // the identifier of table row 3
    int precipitation_message;  // the precipitation message it takes
    std::string ref_lat;        // F10.4
};

// Lets googletest print the program name rather than raw bytes when a parameterised case fails.
void PrintTo(const Mm5Case& c, std::ostream* os) { *os << c.program; }

class Mm5Program : public ::testing::TestWithParam<Mm5Case> {};

TEST_P(Mm5Program, ConvertsAFile) {
    const Mm5Case& c = GetParam();
    TempDir dir;
    const RunResult r = run(c.program, {fixture("mm5_main.grib1")}, dir);
    // Stop here on failure, since the output files checked below may not exist.
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

    // The grid description of the first wanted message, its longitudes
    // (coded -125.5 and -100) read in 0 to 360.
    EXPECT_TRUE(contains(r.out,
                         "VALUES OF KGDS 1 THROUGH 13\n1 3\n2 20\n3 16\n4 18500\n5 234500\n6 128\n7 260000\n"
                         "8 15000\n9 15000\n10 0\n11 64\n12 30000\n13 60000\n"))
        << r.out;
    // Exactly one such line: the data file did not exist before this run, so it is created once.
    EXPECT_EQ(regtest::lines_starting_with(r.out, "Initialized output data set:"),
              std::vector<std::string>{"Initialized output data set:  DATA.MM5"});
    // Every precipitation candidate shows its interval and periods, taken or not.
    EXPECT_EQ(regtest::lines_starting_with(r.out, "ktimd,ktim1,ktim2"),
              (std::vector<std::string>{"ktimd,ktim1,ktim2 1 2 3", "ktimd,ktim1,ktim2 3 0 3",
                                        "ktimd,ktim1,ktim2 6 0 6"}));
    // Record count, table row, level line, level type, identifier, level,
    // valid date and hour, minute, forecast hour.
    const std::string when = " 9 3 10 15 0 3";
    EXPECT_EQ(regtest::lines_starting_with(r.out, "Record:"),
              (std::vector<std::string>{
                  "Record:  1 1 1 102 MSLP 0" + when, "Record:  2 2 1 105 T02M 0" + when,
                  "Record:  3 3 1 1 " + c.precipitation + " 0" + when, "Record:  4 5 1 105 U10M 0" + when,
                  "Record:  5 12 1 105 VSBY 0" + when, "Record:  6 4 2 100 TEMP 1025" + when,
                  "Record:  7 3 16 100 HGTS 500" + when, "Record:  8 5 9 100 WWND 850" + when,
                  "Record:  9 6 25 100 RELH 50" + when, "Record:  10 17 1 1 SHTF 0" + when}));

    // Standard latitudes 30 and 60: pelvara's Ref Lat is the second one and
    // its cone the equivalent tangent cone, which tamblor writes whatever the
    // input says.
    const std::vector<std::string> grids{"   90.0000", "    0.0000", c.ref_lat,    "  260.0000",
                                         "   15.0000", "    0.0000", "   45.6897", "    1.0000",
                                         "    1.0000", "   18.5000", "  234.5000", "    0.0000"};
    // The twelve grid values sit between the three header integers and nx.
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_MM5")), expected_config(c.precipitation, grids, 20, 16));
    EXPECT_EQ(pkdtest::read_lines(dir.file("MM5TIME")), std::vector<std::string>{" 9 31015 3"});

    // 320 points hold less than the 1596-character header: five index
    // records, and every placeholder and field in the slot after them.
    const auto v = regtest::decoded_values("mm5_main.grib1");
    // mm5_main.grib1 decodes to 14 messages; the indices below rely on that count.
    ASSERT_EQ(v.size(), 14u);
    // Each entry names a slot by identifier and label level, the decoded message that must fill
    // it, and the factor applied before packing. Messages not listed here must leave no record,
    // because check_period demands a blank placeholder in every other slot.
    const std::vector<regtest::Written> written{
        {"MSLP", 0, v[0], 0.01f},
        {"T02M", 0, v[1], 1.0f},
        {c.precipitation, 0, v[static_cast<std::size_t>(c.precipitation_message - 1)], 0.001f},
        {"U10M", 0, v[6], 1.0f},
        {"VSBY", 0, v[7], 1.0f},
        {"TEMP", level_of(1025), v[8], 1.0f},
        {"HGTS", level_of(500), v[9], 1.0f},
        {"WWND", level_of(850), v[10], 0.01f},
        {"RELH", level_of(50), v[12], 1.0f},
        {"SHTF", 0, v[13], 1.0f},
    };
    // Five index records of 370 bytes each (320 points plus the 50-character label) come before
    // the 161 slots, so the file must hold 166 records.
    regtest::check_period(dir.file("DATA.MM5"), layout(c.precipitation, 20, 16, 5), written);
}

// The name generator makes each test name end in the program name.
INSTANTIATE_TEST_SUITE_P(Builds, Mm5Program,
                         ::testing::Values(Mm5Case{"pelvara", "TPP1", 3, "   60.0000"},
                                           Mm5Case{"tamblor", "TPP3", 4, "   30.0000"},
                                           Mm5Case{"rastolm", "TPP3", 4, "   30.0000"}),
                         [](const auto& info) { return info.param.program; });

// At 1640 points a record is long enough for one index record, so the file holds 162 records.
TEST(Pelvara, NewFileOfOneIndexRecordHoldsTheWholePeriod) {
    TempDir dir;
    const RunResult r = run("pelvara", {fixture("mm5_big.grib1")}, dir);  // 41 by 40, equal standard latitudes
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::vector<std::string> cfg = pkdtest::read_lines(dir.file("CFG_MM5"));
    // The grid values start at index 3, after the model name and two integers, so cfg[5] is the
    // third grid value and cfg[9] the seventh.
    ASSERT_GE(cfg.size(), 10u);
    EXPECT_EQ(cfg[5], "                       25.0000");  // Ref Lat: Latin 2
    EXPECT_EQ(cfg[9], "                       25.0000");  // Cone Angle: the one standard latitude
    // 1 + 17 + 24 * 6 records; the surface placeholders are named.
    EXPECT_EQ(std::filesystem::file_size(dir.file("DATA.MM5")), 162u * (41u * 40u + 50u));
    // Only MSLP is listed, so every other slot must be a placeholder; the all-101300 field is
    // packed after scaling by 0.01.
    regtest::check_period(dir.file("DATA.MM5"), layout("TPP1", 41, 40, 1),
                          {{"MSLP", 0, std::vector<float>(41 * 40, 101300.0f), 0.01f}});
}

// A second run into the same directory must reuse the existing DATA.MM5 and change only the
// records it writes.
TEST(Pelvara, ExistingDataFileIsNeitherPrewrittenNorReported) {
    TempDir dir;
    ASSERT_EQ(run("pelvara", {fixture("mm5_big.grib1")}, dir).exit_status, 0);
    // A record this run does not write, changed behind the program's back.
    std::string bytes = pkdtest::read_file(dir.file("DATA.MM5"));
    const std::size_t length = 41 * 40 + 50;
    // With one index record and 17 surface slots, record 100 is upper slot 81: the 14th pressure
    // (550 hPa), fourth identifier TEMP, a slot the first run left as a placeholder.
    const std::size_t at = 99 * length;  // record 100
    // Offset 60 lands 10 bytes into the data part, past the 50-character label.
    bytes.replace(at + 60, 5, "xxxxx");
    pkdtest::write_file(dir.file("DATA.MM5"), bytes);

    const RunResult r = run("pelvara", {fixture("mm5_big.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    // No initialisation line, because the file was found and its placeholders are not written
    // again.
    EXPECT_FALSE(contains(r.out, "Initialized output data set:"));
    const std::string after = pkdtest::read_file(dir.file("DATA.MM5"));
    ASSERT_EQ(after.size(), bytes.size());
    // Record 100 still holds the altered bytes, so the second run did not rewrite it.
    EXPECT_EQ(after.substr(at, length), bytes.substr(at, length));
}

// A program, a fixture, and the two lines expected when that program refuses the fixture's grid.
struct LimitCase {
    std::string program;
    std::string file;
    std::string size_line;   // empty: the grid is accepted
    std::string limit_line;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.program << " on " << c.file; }

class Mm5Limits : public ::testing::TestWithParam<LimitCase> {};

// Each refused grid is one column wider than the x limit in its message: 193 against rastolm's
// 192, 343 against tamblor's 342.
TEST_P(Mm5Limits, GridOneColumnWiderThanTheArrays) {
    const LimitCase& c = GetParam();
    TempDir dir;
    const RunResult r = run(c.program, {fixture(c.file)}, dir);
    if (c.size_line.empty()) {
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("DATA.MM5")));
        return;
    }
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, c.size_line + "\n" + c.limit_line + "\n")) << r.out;
    // A refused grid leaves neither output file behind, so the size check comes before anything is
    // written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_MM5")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.MM5")));
}

// tamblor accepts the 193-column grid that rastolm refuses, since its x limit is 342.
INSTANTIATE_TEST_SUITE_P(
    Builds, Mm5Limits,
    ::testing::Values(
        LimitCase{"rastolm", "mm5_193.grib1", "Real array size:  193 10", "Exceedes dimensions:  192 139"},
        LimitCase{"tamblor", "mm5_193.grib1", "", ""},
        LimitCase{"tamblor", "mm5_343.grib1", "Real array size:  343 10", "Exceedes dimensions:  342 225"}));

struct UsageCase {
    std::string program;
    std::vector<std::string> lines;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.program; }

class Mm5Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Mm5Usage, NoArgumentsPrintsTheUsageAndEndsNormally) {
    regtest::expect_usage(GetParam().program, GetParam().lines);
}

// The usage text pelvara and tamblor both print.
const std::vector<std::string> k15kmUsage{"Usage: tamblor [file_1] [file_2] [...]",
                                          "Convert 15 km pressure mm5 grib file to pkd format",
                                          "File name: us057g1010t02v${cyc}000${fhr}00.gz"};

INSTANTIATE_TEST_SUITE_P(Builds, Mm5Usage,
                         ::testing::Values(UsageCase{"pelvara", k15kmUsage},  // names its sibling
                                           UsageCase{"tamblor", k15kmUsage},
                                           UsageCase{"rastolm",
                                                     {"Usage: rastolm [file_1] [file_2] [...]",
                                                      "Convert 45 km pressure mm5 grib file to pkd format",
                                                      "File: us057g1010t02u${cyc}000${fhr}00.gz"}}));

}  // namespace
