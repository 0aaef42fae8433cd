// The period loop on the eccodes fixtures: one period per valid time of the
// primary file, in time order, with the supplemental and constant files'
// fields of that time; the time file; -t; the flux step; the message buffer
// during the extraction; the saved analysis reused; hybrid levels; periods
// and fields that cannot be written; the run's ends.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "dastrin_test.h"
#include "grib_files.h"

namespace {

using dastrintest::beyond_packing;
using dastrintest::DastrinTest;
using dastrintest::message_values;
using dastrintest::rows_from_south;

constexpr int kNi = 36, kNj = 19;  // the global 10-degree grid

class DastrinPeriods : public DastrinTest {
protected:
    // The expected output of a field of the global fixtures on the -g 3 grid.
    static std::vector<float> expected(const std::string& fixture, int parameter, int level, int hour,
                                       float factor = 1.0f) {
        std::vector<float> v = rows_from_south(message_values(fixture, parameter, level, hour), kNi, kNj);
        for (float& x : v) x = x * factor;
        return v;
    }
    // Every point of the record at (id, level index) of the period within
    // the packing's precision of the expected values.
    static void expect_field(const pkdtest::Period& period, const std::string& id, int level,
                             const std::vector<float>& values) {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        ASSERT_NE(r, nullptr) << id << " " << level;
        ASSERT_FALSE(pkdtest::is_placeholder(*r)) << id << " " << level << " at day " << period.header.text;
        EXPECT_EQ(beyond_packing(*r, values, kNi, kNj), 0.0f) << id << " level " << level;
    }
    static bool placeholder(const pkdtest::Period& period, const std::string& id, int level) {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        return r != nullptr && pkdtest::is_placeholder(*r);
    }
};

const std::vector<int> kPrimaryHours{0, 6, 12, 18, 24};

TEST_F(DastrinPeriods, OnePeriodPerPrimaryTimeWithSupplementalAndConstantFields) {
    for (const char* f : {"periods_primary.grib1", "periods_extra.grib1", "periods_constant.grib1"}) copy(f);
    // -p 0: terrain height, which only the constant file holds, is kept.
    const auto outcome = run({"-iperiods_primary.grib1", "-speriods_extra.grib1", "-cperiods_constant.grib1", "-p0"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines("PKDTIME"), (std::vector<std::string>{"24031500", "24031506", "24031512", "24031518", "24031600"}));
    EXPECT_EQ(lines("CFG_PKD")[18], std::string("Level  0:           .00000  7 SHGT U10M V10M T02M SHTF TCLD DP2M"));

    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), kPrimaryHours.size());
    std::vector<float> height = rows_from_south(dastrintest::decoded("periods_constant.grib1").at(0), kNi, kNj);
    for (float& v : height) v = v * 0.102f;
    for (std::size_t p = 0; p < kPrimaryHours.size(); ++p) {
        const int hour = kPrimaryHours[p];
        SCOPED_TRACE("period at " + std::to_string(hour) + " h");
        const pkdtest::Period& period = file.periods[p];
        const pkdtest::Label& index = period.index_records.at(0).label;
        EXPECT_EQ(index.day * 24 + index.hour, 15 * 24 + hour);
        // Every field of the primary file at its own time, nothing of another.
        for (const auto& [id, parameter, factor] : std::vector<std::tuple<std::string, int, float>>{
                 {"HGTS", 129, 0.102f}, {"TEMP", 130, 1.0f}, {"UWND", 131, 1.0f}, {"VWND", 132, 1.0f},
                 {"RELH", 157, 1.0f}}) {
            expect_field(period, id, 1, expected("periods_primary.grib1", parameter, 1000, hour, factor));
            expect_field(period, id, 2, expected("periods_primary.grib1", parameter, 500, hour, factor));
        }
        for (const auto& [id, parameter] : std::vector<std::pair<std::string, int>>{
                 {"T02M", 167}, {"U10M", 165}, {"V10M", 166}}) {
            expect_field(period, id, 0, expected("periods_primary.grib1", parameter, 0, hour));
        }
        // The supplemental file's fields of the primary's times; none at 18 and 24 h.
        if (hour <= 12) {
            expect_field(period, "TCLD", 0, expected("periods_extra.grib1", 164, 0, hour, 100.0f));
            expect_field(period, "DP2M", 0, expected("periods_extra.grib1", 168, 0, hour));
        } else {
            EXPECT_TRUE(placeholder(period, "TCLD", 0));
            EXPECT_TRUE(placeholder(period, "DP2M", 0));
        }
        // The constant field in every period, labelled with the period's date.
        expect_field(period, "SHGT", 0, height);
        const pkdtest::Label& constant = pkdtest::find(period, "SHGT", 0)->label;
        EXPECT_EQ(constant.day * 24 + constant.hour, 15 * 24 + hour);
        EXPECT_EQ(placeholder(period, "SHTF", 0), hour == 0);
    }
    // The supplemental file's other times are skipped and said so.
    EXPECT_EQ(logged_count("Supplemental message at a time the primary file lacks, skipped:  24 3 15 3 "), 2);
    EXPECT_EQ(logged_count("Supplemental message at a time the primary file lacks, skipped:  24 3 15 9 "), 2);
    EXPECT_TRUE(logged("Messages after the last period not converted from:  periods_extra.grib1"));
    EXPECT_EQ(logged_count("Time initialized:"), 1);
    EXPECT_EQ(logged_count("Constant field output:  SHGT"), 5);
}

TEST_F(DastrinPeriods, SlotOrderOfTheCommandLineDoesNotMatter) {
    for (const char* f : {"periods_primary.grib1", "periods_extra.grib1"}) copy(f);
    run({"-iperiods_primary.grib1", "-speriods_extra.grib1"});
    const std::string first = pkdtest::read_file(dir.file("DATA.PKD"));
    run({"-speriods_extra.grib1", "-iperiods_primary.grib1"});
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.PKD")), first);
    EXPECT_EQ(lines("PKDTIME").size(), 5u);
}

// The grid test compares the geometry only: a supplemental file whose grid
// descriptions differ from the primary's in the resolution and component
// flags (earth shape, winds relative to the grid) gives the same file.
TEST_F(DastrinPeriods, TheResolutionAndComponentFlagsAreNoPartOfTheGrid) {
    for (const char* f : {"periods_primary.grib1", "periods_extra.grib1"}) copy(f);
    const std::vector<std::string> arguments{"-iperiods_primary.grib1", "-speriods_extra.grib1"};
    ASSERT_EQ(run(arguments).status, 0);
    const std::string sound = pkdtest::read_file(dir.file("DATA.PKD"));

    std::string flagged;
    for (std::string m : pkdtest::grib_messages(pkdtest::read_file(dir.file("periods_extra.grib1")))) {
        const auto pds = static_cast<std::size_t>(static_cast<unsigned char>(m[10]));
        ASSERT_TRUE(static_cast<unsigned char>(m[8 + 7]) & 128) << "a grid description";
        m[8 + pds + 16] = static_cast<char>(static_cast<unsigned char>(m[8 + pds + 16]) ^ (64 | 8));  // octet 17
        flagged += m;
    }
    pkdtest::write_file(dir.file("periods_extra.grib1"), flagged);
    const auto outcome = run(arguments);
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(logged("Message not on the analysed input grid:"));
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.PKD")), sound);
}

TEST_F(DastrinPeriods, PeriodBudget) {
    copy("periods_primary.grib1");
    struct Case {
        std::string option;
        std::size_t periods;
    };
    // Each period counts once (-t0 is refused with the options).
    for (const Case& c : {Case{"-t2", 2}, Case{"-t5", 5}, Case{"-t9", 5}, Case{"-t1", 1}}) {
        std::filesystem::remove(dir.file("DATA.PKD"));
        const auto outcome = run({"-iperiods_primary.grib1", c.option});
        EXPECT_EQ(outcome.status, 0) << c.option;
        EXPECT_EQ(lines("PKDTIME").size(), c.periods) << c.option;
        const pkdtest::PackedFile file = data_file();
        EXPECT_TRUE(file.problems.empty());
        EXPECT_EQ(file.periods.size(), c.periods) << c.option;
    }
}

TEST_F(DastrinPeriods, AConstantFileWithoutAnyTableFieldWarnsAndEndsNothing) {
    for (const char* f : {"periods_primary.grib1", "constant_nothing.grib1"}) copy(f);
    const auto outcome = run({"-iperiods_primary.grib1", "-cconstant_nothing.grib1"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines("PKDTIME").size(), 5u);
    EXPECT_EQ(logged_count("*WARNING* constant file holds no surface field of the tables: constant_nothing.grib1"), 1);
    EXPECT_FALSE(logged("Constant field output:"));
}

TEST_F(DastrinPeriods, AccumulatedHeatFluxBecomesItsMeanRate) {
    copy("periods_primary.grib1");
    run({"-iperiods_primary.grib1"});
    const pkdtest::PackedFile file = data_file();
    ASSERT_EQ(file.periods.size(), 5u);
    // The rates the fixture accumulated (i, j: input column and row from the
    // north): from 00 UTC 6 and 12 h, from 12 UTC 6 and 12 h.
    const std::vector<std::function<float(int, int)>> rates{
        [](int i, int) { return 100.0f + static_cast<float>(i); },
        [](int, int j) { return 150.0f + static_cast<float>(j); }, [](int, int) { return 80.0f; },
        [](int i, int j) { return 60.0f + static_cast<float>(i + j); }};
    for (std::size_t p = 1; p < file.periods.size(); ++p) {
        const pkdtest::Record* r = pkdtest::find(file.periods[p], "SHTF", 0);
        ASSERT_NE(r, nullptr);
        const std::vector<float> got = pkdtest::unpack(*r, kNi, kNj);
        for (int j = 1; j <= kNj; ++j) {
            for (int i = 1; i <= kNi; ++i) {
                const float want = rates[p - 1](i, kNj + 1 - j);
                ASSERT_NEAR(got[static_cast<std::size_t>((j - 1) * kNi + i - 1)], want, 0.02f)
                    << "period " << p << " point " << i << " " << j;
            }
        }
    }
}

// A 12-hour accumulation without the 6-hour one of its forecast becomes its
// mean over 12 hours, and a warning says so; the status is 0.
TEST_F(DastrinPeriods, TheFirstTwelveHourFluxIsItsMeanOverTwelveHours) {
    copy("flux_twelve.grib1");
    const auto outcome = run({"-iflux_twelve.grib1"});
    EXPECT_EQ(outcome.status, 0);
    const pkdtest::PackedFile file = data_file();
    ASSERT_EQ(file.periods.size(), 1u);
    std::vector<float> rate = expected("flux_twelve.grib1", 146, 0, 12);
    for (float& v : rate) v = v / 43200.0f;
    expect_field(file.periods[0], "SHTF", 0, rate);
    EXPECT_EQ(logged_count("*WARNING* 12-hour accumulation SHTF file flux_twelve.grib1 byte offset " +
                           std::to_string(dastrintest::message_offset("flux_twelve.grib1", 146, 0, 12)) +
                           ": no 6-hour field of its forecast, written as the mean over 12 hours"),
              1);
}

TEST_F(DastrinPeriods, TheMessageBufferGrowsDuringTheExtraction) {
    copy("periods_primary.grib1");
    run({"-iperiods_primary.grib1"});
    // The 24 h temperatures (24 bits a value) come after the three periods
    // the analysis reads.
    const auto log = lines("MESSAGE");
    const auto set_up = std::find(log.begin(), log.end(), "SUBROUTINE setgrid ...");
    ASSERT_NE(set_up, log.end());
    const auto grown = std::find_if(set_up, log.end(),
                                    [](const std::string& l) { return l.rfind("Input buffer allocation:", 0) == 0; });
    ASSERT_NE(grown, log.end());
    const std::int64_t longest = dastrintest::longest_message(pkdtest::read_file(dir.file("periods_primary.grib1")));
    EXPECT_EQ(*grown, "Input buffer allocation:  " + std::to_string(longest));
    expect_field(data_file().periods.at(4), "TEMP", 1, expected("periods_primary.grib1", 130, 1000, 24));
}

TEST_F(DastrinPeriods, ARunWithTheSavedAnalysisWritesTheSameFile) {
    copy("periods_primary.grib1");
    run({"-iperiods_primary.grib1", "-g0", "-y50", "-x10", "-n30:20"});
    const std::string first = pkdtest::read_file(dir.file("DATA.PKD"));
    std::filesystem::remove(dir.file("DATA.PKD"));
    const auto outcome = run({"-iperiods_primary.grib1", "-g0", "-y50", "-x10", "-n30:20", "-q1"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(logged("SUBROUTINE analyze"));
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.PKD")), first);
}

TEST_F(DastrinPeriods, HybridModelLevelsGoToTheirLines) {
    copy("ecmwf_hybrid.grib1");
    const auto outcome = run({"-iecmwf_hybrid.grib1"});
    EXPECT_EQ(outcome.status, 0);
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 2u);
    // Model levels 6, 3 and 1 of 7 half levels: output lines 1, 4 and 6.
    for (const pkdtest::Period& period : file.periods) {
        for (int level = 1; level <= 6; ++level) {
            const bool written = level == 1 || level == 4 || level == 6;
            for (const char* id : {"TEMP", "UWND", "VWND", "WWND", "SPHU"}) {
                const pkdtest::Record* r = pkdtest::find(period, id, level);
                ASSERT_NE(r, nullptr) << id << " " << level;
                EXPECT_EQ(!pkdtest::is_placeholder(*r), written) << id << " " << level;
            }
        }
    }
}

// A variable found on some level lines only (heights on 1000 and 850 hPa
// in the analysed times), met later on another level: named after the
// periods with its file, byte offset and count, the rest of the period
// written, status 1. Each level line lists the variables the file has there
// (no temperature on 1000 hPa).
TEST_F(DastrinPeriods, AVariableNotOnItsLevelLineIsSkipped) {
    copy("level_lines.grib1");
    const auto outcome = run({"-ilevel_lines.grib1"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 1);
    const auto config = lines("CFG_PKD");
    ASSERT_EQ(config.size(), 22u);
    EXPECT_EQ(config[19].substr(20), "1000.0  1 HGTS");
    EXPECT_EQ(config[20].substr(20), "850.00  2 HGTS TEMP");
    EXPECT_EQ(config[21].substr(20), "700.00  1 TEMP");
    const std::int64_t at = dastrintest::message_offset("level_lines.grib1", 7, 700, 18);
    EXPECT_EQ(logged_count("Variable not on its level line in CFG_PKD, skipped:  HGTS level 700 file "
                           "level_lines.grib1 byte offset " +
                           std::to_string(at) + " (1 message)"),
              1);
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 4u);
    const pkdtest::Period& last = file.periods[3];
    for (const auto& [id, level] : std::vector<std::pair<std::string, int>>{{"HGTS", 1}, {"HGTS", 2}, {"TEMP", 2},
                                                                           {"TEMP", 3}, {"PRSS", 0}}) {
        const pkdtest::Record* r = pkdtest::find(last, id, level);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(pkdtest::is_placeholder(*r)) << id << " " << level;
    }
}

TEST_F(DastrinPeriods, APeriodWithoutAnyFieldIsSkipped) {
    copy("bitmap_field.grib1");
    const auto outcome = run({"-ibitmap_field.grib1"});
    EXPECT_EQ(outcome.status, 0);
    // 06 h holds only a field without any valid point.
    EXPECT_EQ(lines("PKDTIME"), (std::vector<std::string>{"24031500", "24031512"}));
    EXPECT_TRUE(logged("*WARNING* bit map: T02M at level 0: no valid point, field skipped"));
    EXPECT_TRUE(logged("Time period without any field written, skipped:  24 3 15 6"));
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_EQ(file.periods[1].index_records.at(0).label.hour, 12);
    // -t counts the periods written.
    std::filesystem::remove(dir.file("DATA.PKD"));
    run({"-ibitmap_field.grib1", "-t2"});
    EXPECT_EQ(lines("PKDTIME"), (std::vector<std::string>{"24031500", "24031512"}));
}

TEST_F(DastrinPeriods, NoFieldConvertedLeavesNoFile) {
    copy("all_missing.grib1");
    const auto outcome = run({"-iall_missing.grib1"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(logged("No wanted GRIB message was converted from the input files: all_missing.grib1"));
    for (const char* name : {"DATA.PKD", "PKDTIME", "CFG_PKD", "CFG_GRIB"}) {
        EXPECT_FALSE(platform::file_exists(name)) << name;
    }

    // The files of an earlier run stay as they were.
    copy("periods_primary.grib1");
    run({"-iperiods_primary.grib1", "-t2"});
    const std::vector<std::string> kept{"DATA.PKD", "PKDTIME", "CFG_PKD", "CFG_GRIB"};
    std::vector<std::string> before;
    for (const std::string& name : kept) before.push_back(pkdtest::read_file(dir.file(name)));
    EXPECT_EQ(run({"-iall_missing.grib1"}).status, 1);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(pkdtest::read_file(dir.file(kept[k])), before[k]) << kept[k];
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              7) << "the inputs, the log and the four files of the earlier run";
}

TEST_F(DastrinPeriods, ACutMessageEndsTheRunWithStatusOneAfterWhatCameBefore) {
    const std::string bytes = pkdtest::read_file(dastrintest::kFixtures + "periods_primary.grib1");
    pkdtest::write_file(dir.file("cut.grib1"), bytes.substr(0, bytes.size() - 500));
    const auto outcome = run({"-icut.grib1"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 1);
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.periods.size(), 5u);
    EXPECT_TRUE(placeholder(file.periods[4], "SHTF", 0));
}

// A stop after the first field (here the time file cannot be begun: a
// folder holds its name) closes the open period: the data file reads whole
// and holds the field written. The folder is at fault, not the message: the
// stop names none.
TEST_F(DastrinPeriods, AStopAfterTheFirstFieldClosesItsPeriod) {
    copy("periods_primary.grib1");
    std::filesystem::create_directory(dir.file("PKDTIME"));
    const auto outcome = run({"-iperiods_primary.grib1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(), std::vector<std::string>{"Unable to write the time file:  PKDTIME"});
    EXPECT_TRUE(logged("Unable to write the time file:  PKDTIME"));
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_FALSE(placeholder(file.periods[0], "HGTS", 1));
    EXPECT_TRUE(placeholder(file.periods[0], "TEMP", 1));
}

// A selected message on another grid than the analysed one is named and
// left out; the rest is converted and the run ends with status 1.
TEST_F(DastrinPeriods, AMessageOnAnotherGridIsNamedAndLeftOut) {
    copy("grid_change.grib1");
    testing::internal::CaptureStdout();
    const auto outcome = run({"-igrid_change.grib1"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 1);
    // One line, in the log and on standard output: the file, the byte
    // offset, the field and each element that differs from the input grid.
    const std::string line =
        "Message not on the analysed input grid: file grid_change.grib1 byte offset 2952 PRSS at level 0: points "
        "along a row 12 (input grid 36), rows 10 (input grid 19), first latitude 60000 (input grid 90000), last "
        "latitude 15000 (input grid -90000), last longitude 55000 (input grid 350000), i increment 5000 (input grid "
        "10000), j increment 5000 (input grid 10000)";
    EXPECT_TRUE(logged(line));
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    EXPECT_TRUE(logged("Time period without any field written, skipped:  24 3 15 6"));
    EXPECT_EQ(lines("PKDTIME"), std::vector<std::string>{"24031500"});
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.periods.size(), 1u);
}

// The message of a period whose header or values do not decode.
struct DecodeFailure {
    std::string name;
    std::vector<std::string> options;
    std::size_t message;   // index into the messages of periods_primary.grib1
    int stop;
    std::string line;      // the decoder's line
    std::string field;     // as the skipped line names it, empty for a header
    std::function<void(std::string&)> damage;
};

void PrintTo(const DecodeFailure& c, std::ostream* os) { *os << c.name; }

// The binary data section of a message, from its start.
std::size_t data_section(const std::string& m) {
    const auto length = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(m[at])) << 16 |
               static_cast<std::size_t>(static_cast<unsigned char>(m[at + 1])) << 8 |
               static_cast<unsigned char>(m[at + 2]);
    };
    const int flags = static_cast<unsigned char>(m[8 + 7]);
    std::size_t at = 8 + length(8);
    if (flags & 128) at += length(at);
    if (flags & 64) at += length(at);
    return at;
}

class DastrinDecodeFailures : public DastrinPeriods, public ::testing::WithParamInterface<DecodeFailure> {};

// The message is named with its file and byte offset, every other message
// is converted (the periods before it whole, its own period closed without
// it, the periods after it), and the run ends with the decoder's stop.
TEST_P(DastrinDecodeFailures, NamedAndTheRestConvertedThenTheStop) {
    const DecodeFailure& c = GetParam();
    copy("periods_primary.grib1");
    std::vector<std::string> arguments{"-iperiods_primary.grib1"};
    // The saved analysis, so that the damaged header is first met by the extraction.
    run(arguments);
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string clean = pkdtest::read_file(dir.file("DATA.PKD"));
    std::filesystem::remove(dir.file("DATA.PKD"));

    std::string bytes = pkdtest::read_file(dir.file("periods_primary.grib1"));
    const std::vector<std::string> messages = pkdtest::grib_messages(bytes);
    std::size_t at = 0;
    for (std::size_t k = 0; k < c.message; ++k) at += messages[k].size();
    std::string damaged = messages[c.message];
    c.damage(damaged);
    bytes.replace(at, damaged.size(), damaged);
    pkdtest::write_file(dir.file("periods_primary.grib1"), bytes);

    const auto outcome = run(arguments);
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(outcome.stop->code(), c.stop);
    EXPECT_TRUE(outcome.stop->lines().empty());
    const auto log = lines("MESSAGE");
    const auto line = std::find(log.begin(), log.end(), c.line);
    ASSERT_NE(line, log.end());
    ASSERT_NE(line + 1, log.end());
    EXPECT_EQ(line[1], "Record skipped: file periods_primary.grib1 byte offset " + std::to_string(at) +
                           (c.field.empty() ? "" : " " + c.field));
    EXPECT_EQ(lines("PKDTIME").size(), 5u);
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 5u);
    // Every record but the one left out is the record of the run on the
    // sound file.
    pkdtest::write_file(dir.file("clean.pkd"), clean);
    const pkdtest::PackedFile sound = pkdtest::read_packed_file(dir.file("clean.pkd"));
    ASSERT_EQ(sound.periods.size(), 5u);
    const auto differing = pkdtest::differing_records(file, sound);
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_TRUE(pkdtest::is_placeholder(*differing[0].first));
}

void bad_month(std::string& m) { m[8 + 13] = 13; }  // product definition octet 14, the month
// A grid description a row short of its data: the data section holds more
// values than the grid has points.
void row_short(std::string& m) { m = pkdtest::with_grid_size_changed(m, 0, -1); }
// A data section announcing spherical harmonic coefficients.
void bad_packing(std::string& m) { m[data_section(m) + 3] = static_cast<char>(m[data_section(m) + 3] | 0x80); }

INSTANTIATE_TEST_SUITE_P(
    Messages, DastrinDecodeFailures,
    ::testing::Values(
        // The third message of the second period (after the 14 of the first).
        DecodeFailure{"Values", {}, 14 + 2, 103, "Error GRBDEC:  11", "UWND at level 1", bad_packing},
        // The grid a row short of the values: named as damaged, not as a
        // message on another grid.
        DecodeFailure{"ValuesARowPastTheGrid", {}, 14 + 2, 103, "Error GRBDEC:  12", "UWND at level 1", row_short},
        // The first message so: neither the analysis nor the extraction
        // takes its grid (the analysis names it too, before the periods),
        // and every other message is converted.
        DecodeFailure{"FirstMessageARowPastTheGrid", {}, 0, 103, "Error GRBDEC:  12", "", row_short},
        // With the saved analysis no header is decoded before the
        // extraction: the first message of the third period (after the 14
        // of the first and the 15 of the second), met when the second
        // period looks for its end.
        DecodeFailure{"Header", {"-q1"}, 14 + 15, 102, "Error GRBHDR:  15", "", bad_month}),
    [](const auto& info) { return info.param.name; });

}  // namespace
