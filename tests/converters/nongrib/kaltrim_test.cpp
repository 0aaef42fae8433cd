// End-to-end tests of kaltrim: the real program on GrADS control files and
// flat binary data, each run in a fresh working directory, its packed output
// read back with the test-side reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "nearest_valid.h"
#include "kaltrim_input.h"
#include "packed_reader.h"
#include "run_program.h"

namespace {

using pkdtest::PackedFile;
using pkdtest::Period;
using pkdtest::RunResult;
using pkdtest::TempDir;

// Directory holding the kaltrim fixtures; tests copy from it and never write to it.
const std::string kFixtures = std::string(PKD_FIXTURES_DIR) + "/kaltrim/";
// Every line of gdas.cfg begins with these 20 blank columns (see config_with).
const std::string kBlank20(20, ' ');

std::string fixture(const std::string& name) { return pkdtest::read_file(kFixtures + name); }

// The copy keeps the fixture's name unless `as` gives another, as for "abfile" and the default
// input names.
void copy_fixture(const TempDir& dir, const std::string& name, const std::string& as = "") {
    pkdtest::write_file(dir.file(as.empty() ? name : as), fixture(name));
}

// Runs the built program with dir as its working directory, so the relative file names in args and
// the default output names resolve there. The result carries the exit status, standard output and
// standard error.
RunResult run_kaltrim(const TempDir& dir, const std::vector<std::string>& args) {
    return pkdtest::run_program(pkdtest::program_path("kaltrim"), args, dir.str());
}

// getline drops each '\n'. A final newline adds no empty line, but a '\r' stays on its line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends every line with "\n", the last one included, so an edited file ends with a newline just as
// split_lines expects.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// A fixture control file with its lines changed by edit.
std::string edited(const std::string& name, const std::function<void(std::vector<std::string>&)>& edit) {
    // The lines are split, changed in place by edit and joined again. An unchanged edit gives the
    // fixture text with a final newline.
    auto lines = split_lines(fixture(name));
    edit(lines);
    return join_lines(lines);
}

// Replaces the line that starts with prefix.
std::function<void(std::vector<std::string>&)> replace_line(const std::string& prefix, const std::string& by) {
    // Captures by value because the returned lambda outlives prefix and by. Only the first line
    // that starts with prefix is replaced.
    return [=](std::vector<std::string>& lines) {
        for (auto& l : lines)
            if (l.rfind(prefix, 0) == 0) {
                l = by;
                return;
            }
        // FAIL only leaves this lambda: the test goes on with the lines unchanged, and the failure
        // is recorded.
        FAIL() << "no line starts with " << prefix;
    };
}

bool exists(const TempDir& dir, const std::string& name) { return std::filesystem::exists(dir.file(name)); }

// The values the fixture script writes: file row jf from 0 at the first
// (northernmost) row, column i from 0.
double input_value(int record, int jf, int i) {
    // Record 1 (PS) is in Pa: for example, jf 9 and i 0 give 101325 + 900 = 102225. Any other
    // record gives 10 * record + 0.5 * jf + 0.25 * i; for example, record 2 at (0, 0) gives 20.
    if (record == 1) return 101325.0 + 100.0 * jf + 10.0 * i;
    return 10.0 * record + 0.5 * jf + 0.25 * i;
}

// Checks that the field of id at level_index holds binary record `record`
// with its rows reversed, times factor.
void expect_field(const PackedFile& pf, const std::string& id, int level_index, int record, double factor = 1.0) {
    SCOPED_TRACE(id + " level " + std::to_string(level_index) + " record " + std::to_string(record));
    ASSERT_EQ(pf.periods.size(), 1u);
    // find looks the record up by its four-letter id and level index, with 0 for the surface.
    const pkdtest::Record* rec = pkdtest::find(pf.periods[0], id, level_index);
    ASSERT_NE(rec, nullptr);
    ASSERT_FALSE(pkdtest::is_placeholder(*rec));
    const auto values = pkdtest::unpack(*rec, pf.nx, pf.ny);
    // The packing loses up to the precision the label records; 1e-4 more allows for rounding in
    // the comparison.
    const double tolerance = rec->label.precision + 1e-4;
    for (int j = 1; j <= pf.ny; ++j)
        for (int i = 1; i <= pf.nx; ++i) {
            // Output row j counts from the south while the file row counts from the north, so jf =
            // ny - j. With ny 10, output row 1 is file row 9, the last one written.
            const double expected = input_value(record, pf.ny - j, i - 1) * factor;
            // Unpacked values are stored row by row from output row 1: point (i, j) sits at (j -
            // 1) * nx + (i - 1).
            ASSERT_NEAR(values[static_cast<std::size_t>((j - 1) * pf.nx + (i - 1))], expected, tolerance)
                << "at " << i << "," << j;
        }
}

// Builds the whole expected gdas.cfg: header lines first, then one line per level, each behind the
// 20 blanks.
std::vector<std::string> config_with(const std::vector<std::string>& head, const std::vector<std::string>& levels) {
    std::vector<std::string> out;
    for (const auto& h : head) out.push_back(kBlank20 + h);
    for (const auto& l : levels) out.push_back(kBlank20 + l);
    return out;
}

// Grid lines of the sigma fixture's configuration (12 by 10 from 100E, 10S).
const std::vector<std::string> kSigmaGrid{
    "      8.00", "    103.44", "      2.00", "      0.31", "      0.00", "      0.00",
    "      0.00", "      1.00", "      1.00", "    -10.00", "    100.00", "      0.00",
};

// The header of a sigma-fixture configuration: model id, the two fixed lines, the grid lines, the
// grid size 12 by 10, and the count of level lines.
std::vector<std::string> sigma_head(const std::string& model, int level_lines) {
    std::vector<std::string> head{model, "  99", "   1"};
    head.insert(head.end(), kSigmaGrid.begin(), kSigmaGrid.end());
    head.push_back("  12");
    head.push_back("  10");
    char n[8];
    // "%4d" right-aligns the count in four columns, for example 6 as "   6", matching the other
    // header fields. The 8-byte buffer leaves room for the terminator.
    std::snprintf(n, sizeof n, "%4d", level_lines);
    head.push_back(n);
    return head;
}

// Every record of the period holds a field: none is left a placeholder.
void expect_no_placeholders(const PackedFile& pf) {
    // A placeholder record is one that kaltrim reserved but filled with no field. The check covers
    // every period and every data record.
    for (const auto& p : pf.periods)
        for (const auto& r : p.data_records) EXPECT_FALSE(pkdtest::is_placeholder(r)) << "record " << r.number;
}

TEST(Kaltrim, SigmaLevelsEndToEnd) {
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    copy_fixture(dir, "sigma.bin");
    // Asks for five levels above the surface, the model id SIGM and a named output file, so no
    // default name is used.
    const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5", "-mSIGM", "-osigma.pkd"});
    ASSERT_EQ(run.exit_status, 0) << run.out;
    // The run must pass through the packing library's own notice line.
    EXPECT_NE(run.out.find(" NOTICE pakset:"), std::string::npos);
    const auto out = split_lines(run.out);
    ASSERT_FALSE(out.empty());
    // The last line of standard output names the converted period: year, month, day and hour.
    EXPECT_EQ(out.back(), "Finished time period: 99 12 25 12");

    // RH is not converted and V is not listed: neither appears.
    EXPECT_EQ(pkdtest::read_lines(dir.file("gdas.cfg")),
              config_with(sigma_head("SIGM", 6), {
                                                     "1.0000  1 PRSS",
                                                     "0.9950  3 TEMP SPHU UWND",
                                                     "0.9800  3 TEMP SPHU UWND",
                                                     "0.9600  3 TEMP SPHU UWND",
                                                     "0.9300  3 TEMP SPHU UWND",
                                                     "0.8900  3 TEMP SPHU UWND",
                                                 }));

    const PackedFile pf = pkdtest::read_packed_file(dir.file("sigma.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 1u);
    EXPECT_EQ(pf.nx, 12);
    EXPECT_EQ(pf.ny, 10);
    const auto& header = pf.periods[0].header;
    EXPECT_EQ(header.model, "SIGM");
    EXPECT_EQ(header.vertical_coordinate, 1);
    // Six levels: the surface line plus the five that -k5 asks for.
    EXPECT_EQ(header.nz, 6);
    for (const auto& r : pf.periods[0].data_records) {
        EXPECT_EQ(r.label.year, 99);
        EXPECT_EQ(r.label.month, 12);
        EXPECT_EQ(r.label.day, 25);
        EXPECT_EQ(r.label.hour, 12);
        EXPECT_EQ(r.label.forecast_hour, 0);
        EXPECT_EQ(r.label.grid, "99");
        // The first ten label columns: year, month, day and hour in two columns each, then the
        // forecast hour.
        EXPECT_EQ(r.label.text.substr(0, 10), "99122512 0");
    }
    expect_no_placeholders(pf);

    // Records: PS 1 (0 levels), T 2-8, RH 9-15 (skipped), Q 16-22, U 23-29;
    // levels 6 and 7 are counted but not converted.
    expect_field(pf, "PRSS", 0, 1, 0.01);
    for (int k = 1; k <= 5; ++k) {
        // T's level k is binary record 1 + k. Q follows RH's seven skipped records at 15 + k, and
        // U follows Q's seven at 22 + k.
        expect_field(pf, "TEMP", k, 1 + k);
        expect_field(pf, "SPHU", k, 15 + k);
        expect_field(pf, "UWND", k, 22 + k);
    }
}

TEST(Kaltrim, SurfacePressureIsPackedInHectopascals) {
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    copy_fixture(dir, "sigma.bin");
    // Without -o the packed file takes its default name, gdas.pkd.
    ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k1"}).exit_status, 0);
    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    const auto* ps = pkdtest::find(pf.periods.at(0), "PRSS", 0);
    ASSERT_NE(ps, nullptr);
    const auto values = pkdtest::unpack(*ps, pf.nx, pf.ny);
    // 101325 Pa is the first value of the binary record: the north-west
    // corner, output point (1, NY).
    EXPECT_NEAR(values[static_cast<std::size_t>((pf.ny - 1) * pf.nx)], 1013.25, ps->label.precision);
    // Point (1,1) is the last row of the record: 101325 + 100 * 9 Pa.
    EXPECT_NEAR(ps->label.first_value, 1022.25, 1e-3);
}

TEST(Kaltrim, HybridLevelsEndToEnd) {
    TempDir dir;
    copy_fixture(dir, "hybrid.ctl");
    copy_fixture(dir, "hybrid.bin");
    // Copied as "abfile", the default name of the -c option, because this run gives no -c.
    copy_fixture(dir, "hybrid.ab", "abfile");
    const auto run = run_kaltrim(dir, {"-ihybrid.ctl", "-bhybrid.bin", "-k6"});
    ASSERT_EQ(run.exit_status, 0) << run.out;
    // The year is printed as a two-digit value without padding, so 2004 shows as 4.
    EXPECT_EQ(split_lines(run.out).back(), "Finished time period: 4 1 1 0");

    EXPECT_EQ(pkdtest::read_lines(dir.file("gdas.cfg")),
              config_with({"MDID", "  99", "   4", "     87.50", "    337.50", "     25.00", "     22.50",
                           "      0.00", "      0.00", "      0.00", "      1.00", "      1.00", "    -87.50",
                           "      0.00", "      0.00", "  16", "   8", "   7"},
                          {
                              "1.0000  1 PRSS",
                              "0.9999  4 TEMP SPHU UWND VWND",  // A = 0, B = 1 on the lowest level
                              "15.812  4 TEMP SPHU UWND VWND",  // 15 hPa + 0.812 (three decimals above 10 hPa)
                              "11.250  4 TEMP SPHU UWND VWND",  // 10.5 hPa rounds away from zero to 11
                              "50.500  4 TEMP SPHU UWND VWND",
                              "150.10  4 TEMP SPHU UWND VWND",  // two decimals above 100 hPa
                              "250.02  4 TEMP SPHU UWND VWND",
                          }));

    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    const auto& header = pf.periods.at(0).header;
    // The hybrid fixture's vertical coordinate is 4, where the sigma fixture's is 1.
    EXPECT_EQ(header.vertical_coordinate, 4);
    ASSERT_EQ(header.levels.size(), 7u);
    EXPECT_EQ(header.levels[1].value_text, ".99990");  // the header writes values below 1 with five decimals
    EXPECT_EQ(header.levels[2].value_text, "15.812");
    EXPECT_EQ(header.levels[6].value_text, "250.02");
    for (const auto& r : pf.periods[0].data_records) {
        // Year, month, day and hour, right-aligned in two columns each: 2004, 1, 1, 0 give " 4 1 1
        // 0".
        EXPECT_EQ(r.label.text.substr(0, 8), " 4 1 1 0");
    }
    expect_no_placeholders(pf);
    // PS record 1 (one level), T 2-7, Q 8-13, U 14-19, V 20-25.
    expect_field(pf, "PRSS", 0, 1, 0.01);
    // The hybrid binary holds six levels per variable: T at records 2-7, Q at 8-13, U at 14-19 and
    // V at 20-25.
    for (int k = 1; k <= 6; ++k) {
        expect_field(pf, "TEMP", k, 1 + k);
        expect_field(pf, "SPHU", k, 7 + k);
        expect_field(pf, "UWND", k, 13 + k);
        expect_field(pf, "VWND", k, 19 + k);
    }
}

TEST(Kaltrim, LevelsAboveTheOutputLevelsAreCountedAndSkipped) {
    TempDir dir;
    copy_fixture(dir, "hybrid.ctl");
    copy_fixture(dir, "hybrid.bin");
    copy_fixture(dir, "hybrid.ab");
    // The A,B file is named with -c here, rather than found under the default name.
    ASSERT_EQ(run_kaltrim(dir, {"-ihybrid.ctl", "-bhybrid.bin", "-k2", "-chybrid.ab"}).exit_status, 0);
    const auto cfg = pkdtest::read_lines(dir.file("gdas.cfg"));
    // Eighteen header lines, then three level lines: the surface and the two levels of -k2.
    ASSERT_EQ(cfg.size(), 18u + 3u);
    // Index 17 is the last header line, the count of level lines.
    EXPECT_EQ(cfg[17], kBlank20 + "   3");
    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    // One PRSS field plus 2 levels times 4 variables gives 9 data records.
    EXPECT_EQ(pf.periods.at(0).data_records.size(), 1u + 2u * 4u);
    expect_field(pf, "PRSS", 0, 1, 0.01);
    for (int k = 1; k <= 2; ++k) {
        // Record numbers keep the binary's six-per-variable layout: levels above -k2 are passed
        // over in the file, not left out of the count.
        expect_field(pf, "TEMP", k, 1 + k);
        expect_field(pf, "SPHU", k, 7 + k);
        expect_field(pf, "UWND", k, 13 + k);
        expect_field(pf, "VWND", k, 19 + k);
    }
}

// A variable with more than one level but fewer than LEVELS is listed on
// every level line like the others; its slots above its last level keep
// their placeholders.
TEST(Kaltrim, VariableWithFewerLevelsKeepsPlaceholdersAboveItsLastLevel) {
    TempDir dir;
    // U's level count drops from 7 to 3, so U is shorter than T and Q but still has more than one
    // level.
    pkdtest::write_file(dir.file("sigma.ctl"), edited("sigma.ctl", replace_line("U  ", "U     3 99 u field")));
    copy_fixture(dir, "sigma.bin");
    ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"}).exit_status, 0);
    EXPECT_EQ(pkdtest::read_lines(dir.file("gdas.cfg")),
              config_with(sigma_head("MDID", 6), {
                                                     "1.0000  1 PRSS",
                                                     "0.9950  3 TEMP SPHU UWND",
                                                     "0.9800  3 TEMP SPHU UWND",
                                                     "0.9600  3 TEMP SPHU UWND",
                                                     "0.9300  3 TEMP SPHU UWND",
                                                     "0.8900  3 TEMP SPHU UWND",
                                                 }));
    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 1u);
    // U still takes five slots, so 1 + 3 * 5 = 16 data records, the same as an unedited -k5 run.
    EXPECT_EQ(pf.periods[0].data_records.size(), 16u);
    // U's records are 23 to 25 (records 26 to 29 belong to no variable).
    for (int k = 1; k <= 3; ++k) expect_field(pf, "UWND", k, 22 + k);
    for (int k = 4; k <= 5; ++k) {
        const pkdtest::Record* rec = pkdtest::find(pf.periods[0], "UWND", k);
        ASSERT_NE(rec, nullptr) << k;
        EXPECT_TRUE(pkdtest::is_placeholder(*rec)) << k;
    }
    expect_field(pf, "PRSS", 0, 1, 0.01);
    for (int k = 1; k <= 5; ++k) {
        expect_field(pf, "TEMP", k, 1 + k);
        expect_field(pf, "SPHU", k, 15 + k);
    }
    // The same size as an unedited -k5 run: each placeholder fills a whole 170-byte record.
    EXPECT_EQ(std::filesystem::file_size(dir.file("gdas.pkd")), (3u + 16u) * 170u);
}

TEST(Kaltrim, VariableWithZeroOrOneLevelGoesToTheSurfaceLine) {
    // PS listed with 0 levels in the sigma fixture and with 1 in the hybrid one.
    for (const std::string count : {"  0", "  1"}) {
        TempDir dir;
        // The replacement keeps the spacing of the fixture's variable lines, so only PS's level
        // count changes.
        pkdtest::write_file(dir.file("sigma.ctl"),
                            edited("sigma.ctl", replace_line("PS ", "PS  " + count + " 99 ps field")));
        copy_fixture(dir, "sigma.bin");
        ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k2"}).exit_status, 0);
        // Index 18 is the first line after the 18 header lines, the surface level line.
        EXPECT_EQ(pkdtest::read_lines(dir.file("gdas.cfg")).at(18), kBlank20 + "1.0000  1 PRSS");
        const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        expect_field(pf, "PRSS", 0, 1, 0.01);
        // TEMP level 1 is still record 2 for both counts, so PS takes exactly one binary record
        // whether it lists 0 levels or 1.
        expect_field(pf, "TEMP", 1, 2);
    }
}

TEST(Kaltrim, RunsOnDefaultFileNamesWithoutArguments) {
    TempDir dir;
    // Copied under the default control and binary names, so the program finds them with no
    // arguments.
    copy_fixture(dir, "gdas40.ctl", "gdas.grads.cntl");
    copy_fixture(dir, "gdas40.bin", "gdas.bin");
    const auto run = run_kaltrim(dir, {});
    ASSERT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(split_lines(run.out).back(), "Finished time period: 21 7 15 6");
    const auto cfg = pkdtest::read_lines(dir.file("gdas.cfg"));
    // The default of 40 levels gives 18 header lines, one surface line and 40 level lines.
    ASSERT_EQ(cfg.size(), 18u + 41u);
    EXPECT_EQ(cfg[0], kBlank20 + "MDID");
    EXPECT_EQ(cfg[17], kBlank20 + "  41");
    EXPECT_EQ(cfg[19], kBlank20 + "0.9875  4 TEMP SPHU UWND VWND");
    EXPECT_EQ(cfg[58], kBlank20 + "0.0125  4 TEMP SPHU UWND VWND");
    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    // 1 PRSS field plus 40 levels times 4 variables gives 161 records.
    EXPECT_EQ(pf.periods.at(0).data_records.size(), 161u);
    expect_field(pf, "PRSS", 0, 1, 0.01);
    // VWND's 40th level is record 161, the last in the binary file.
    expect_field(pf, "VWND", 40, 161);
}

TEST(Kaltrim, FirstOccurrenceOfAnOptionWinsInEitherCase) {
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    copy_fixture(dir, "sigma.bin");
    // Each option appears twice, and the first spelling comes first in either letter case. The
    // second -i and -b name files that do not exist, so the run succeeds only if they lose.
    const auto run = run_kaltrim(dir, {"-Isigma.ctl", "-imissing.ctl", "-Bsigma.bin", "-bmissing.bin", "-K2", "-k5",
                                       "-oFirst.pkd", "-OSecond.pkd", "-mAB", "-mLONGER", "stray", "-zunused"});
    ASSERT_EQ(run.exit_status, 0) << run.out;
    EXPECT_TRUE(exists(dir, "First.pkd"));
    EXPECT_FALSE(exists(dir, "Second.pkd"));
    EXPECT_FALSE(exists(dir, "gdas.pkd"));
    const auto cfg = pkdtest::read_lines(dir.file("gdas.cfg"));
    // The model id is padded with blanks to four characters, so AB becomes "AB  ".
    EXPECT_EQ(cfg.at(0), kBlank20 + "AB  ");
    EXPECT_EQ(cfg.at(17), kBlank20 + "   3");  // -K2 came first
    const PackedFile pf = pkdtest::read_packed_file(dir.file("First.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    EXPECT_EQ(pf.periods.at(0).header.model, "AB  ");
    // What is not an option of the program is named and passed over.
    const auto out = split_lines(run.out);
    // Both the stray word and the unknown option only warn; the run still ends with status 0.
    for (const char* line : {"*WARNING* argument ignored, not an option: stray",
                             "*WARNING* option not known to this program, ignored: -zunused"})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << run.out;
}

TEST(Kaltrim, ModelTypeKeepsItsFirstFourCharacters) {
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    copy_fixture(dir, "sigma.bin");
    ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k1", "-mGDAS1"}).exit_status, 0);
    // GDAS1 is cut to its first four characters.
    EXPECT_EQ(pkdtest::read_lines(dir.file("gdas.cfg")).at(0), kBlank20 + "GDAS");
}

TEST(Kaltrim, ReusedPackedFileKeepsNothingOfAnEarlierRun) {
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    copy_fixture(dir, "sigma.bin");
    // A 50000-byte file of junk already lies under the output name.
    pkdtest::write_file(dir.file("gdas.pkd"), std::string(50000, 'x'));
    ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"}).exit_status, 0);
    // One index record (header 108 + 16 + 5 * 32 = 284 characters over 120
    // bytes gives three) and 16 fields, of 170 bytes each.
    EXPECT_EQ(std::filesystem::file_size(dir.file("gdas.pkd")), (3u + 16u) * 170u);
    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    EXPECT_EQ(pf.periods.size(), 1u);
}

// A second run with another level count in the same folder: the data file
// was written for another configuration, so it is rewritten whole and holds
// this run's records only.
TEST(Kaltrim, AnotherLevelCountRewritesTheDataFile) {
    struct Case {
        std::string first, second;
        std::size_t records;  // index and data records of the second run's period
    };
    // -k2: 7 fields and two index records; -k5: 16 fields and three.
    for (const Case& c : {Case{"-k5", "-k2", 2u + 7u}, Case{"-k2", "-k5", 3u + 16u}}) {
        SCOPED_TRACE(c.first + " then " + c.second);
        TempDir dir;
        copy_fixture(dir, "sigma.ctl");
        copy_fixture(dir, "sigma.bin");
        ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", c.first}).exit_status, 0);
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", c.second});
        ASSERT_EQ(run.exit_status, 0) << run.out;
        const auto out = split_lines(run.out);
        // The second run must report that it rewrote the file, and not write into the file the
        // first run left.
        EXPECT_NE(std::find(out.begin(), out.end(), "Existing data file has another grid, rewritten:  gdas.pkd"),
                  out.end())
            << run.out;
        // For example, -k5 then -k2 leaves 9 * 170 = 1530 bytes.
        EXPECT_EQ(std::filesystem::file_size(dir.file("gdas.pkd")), c.records * 170u);
        const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        ASSERT_EQ(pf.periods.size(), 1u);
        expect_no_placeholders(pf);
        const int levels = c.second == "-k2" ? 2 : 5;
        // nz counts the surface level as well, so -k2 gives 3.
        EXPECT_EQ(pf.periods[0].header.nz, levels + 1);
        expect_field(pf, "PRSS", 0, 1, 0.01);
        for (int k = 1; k <= levels; ++k) {
            expect_field(pf, "TEMP", k, 1 + k);
            expect_field(pf, "UWND", k, 22 + k);
        }
    }
}

TEST(Kaltrim, DateFieldsOfTheTdefLine) {
    struct Case {
        std::string date;
        // For example, 06Z29Feb2000 gives year 0, month " 2", day 29 and hour " 6", which reads "
        // 0 229 6".
        std::string label;  // columns 1-8: year, month, day, hour
        std::string finished;
    };
    const std::vector<Case> cases{
        {"00Z01Jan2004", " 4 1 1 0", "Finished time period: 4 1 1 0"},
        {"00Z01jan2004", " 4 1 1 0", "Finished time period: 4 1 1 0"},  // month names in any case
        {"00Z01JAN2004", " 4 1 1 0", "Finished time period: 4 1 1 0"},
        {"12Z15oCt2010", "10101512", "Finished time period: 10 10 15 12"},
        {"18Z31Dec1999", "99123118", "Finished time period: 99 12 31 18"},
        {"06Z29Feb2000", " 0 229 6", "Finished time period: 0 2 29 6"},
        {"23Z09Sep2087", "87 9 923", "Finished time period: 87 9 9 23"},
        // GrADS's time syntax: a two-digit year is 1950 to 2049; hour, day
        // and minutes may be left out or written with one digit.
        {"12Z25Dec99", "99122512", "Finished time period: 99 12 25 12"},
        {"12z25dec49", "49122512", "Finished time period: 49 12 25 12"},
        {"12Z25DEC50", "50122512", "Finished time period: 50 12 25 12"},
        {"6z1jan2000", " 0 1 1 6", "Finished time period: 0 1 1 6"},
        {"1jan2000", " 0 1 1 0", "Finished time period: 0 1 1 0"},
        {"Jan2000", " 0 1 1 0", "Finished time period: 0 1 1 0"},
        {"06:30Z01jan2000", " 0 1 1 6", "Finished time period: 0 1 1 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"),
                            edited("sigma.ctl", replace_line("tdef", "tdef     1 linear " + c.date + " 6hr")));
        copy_fixture(dir, "sigma.bin");
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k1"});
        ASSERT_EQ(run.exit_status, 0) << run.out;
        EXPECT_EQ(split_lines(run.out).back(), c.finished);
        const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        for (const auto& r : pf.periods.at(0).data_records) EXPECT_EQ(r.label.text.substr(0, 8), c.label);
        // Index records carry the same date columns as the data records.
        for (const auto& r : pf.periods.at(0).index_records) EXPECT_EQ(r.label.text.substr(0, 8), c.label);
        // The minutes go to the period's header, as the GRIB converters put them.
        EXPECT_EQ(pf.periods.at(0).header.minutes, c.date.find(':') == std::string::npos ? 0 : 30);
    }
}

// A month name reads in any case: the three spellings give the same files.
TEST(Kaltrim, MonthNamesInAnyCaseGiveIdenticalFiles) {
    std::vector<std::pair<std::string, std::string>> outputs;  // configuration, packed file
    // All three runs use -k5, so any difference in the files can come only from the month
    // spelling.
    for (const std::string date : {"00Z01Jan2004", "00Z01jan2004", "00Z01JAN2004"}) {
        SCOPED_TRACE(date);
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"),
                            edited("sigma.ctl", replace_line("tdef", "tdef     1 linear " + date + " 6hr")));
        copy_fixture(dir, "sigma.bin");
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
        ASSERT_EQ(run.exit_status, 0) << run.out;
        outputs.emplace_back(pkdtest::read_file(dir.file("gdas.cfg")), pkdtest::read_file(dir.file("gdas.pkd")));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

// Variable names read in any case, as GrADS reads them: "ps", "t", "Rh",
// "q", "u" name the same fields as "PS", "T", "RH", "Q", "U".
TEST(Kaltrim, VariableNamesInAnyCaseGiveIdenticalFiles) {
    // The keys are the first three columns of the variable lines, blanks included, so the tdef and
    // undef lines, which begin in lower case, are left alone.
    const std::map<std::string, std::string> spelled{{"PS ", "ps "}, {"T  ", "t  "}, {"RH ", "Rh "}, {"Q  ", "q  "},
                                                     {"U  ", "u  "}};
    std::vector<std::pair<std::string, std::string>> outputs;  // configuration, packed file
    // The unchanged run goes first, so outputs[0] is the reference.
    for (const bool respelled : {false, true}) {
        SCOPED_TRACE(respelled ? "respelled" : "as committed");
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"), edited("sigma.ctl", [&](std::vector<std::string>& lines) {
                                for (std::string& line : lines) {
                                    // A line shorter than three characters gives a shorter key and
                                    // matches no entry.
                                    const auto it = spelled.find(line.substr(0, 3));
                                    if (respelled && it != spelled.end()) line.replace(0, 3, it->second);
                                }
                            }));
        copy_fixture(dir, "sigma.bin");
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
        ASSERT_EQ(run.exit_status, 0) << run.out;
        outputs.emplace_back(pkdtest::read_file(dir.file("gdas.cfg")), pkdtest::read_file(dir.file("gdas.pkd")));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
}

// ---- failures through the real process ----

const std::vector<std::string> kUsage{
    "Usage: kaltrim [-options {default}]",
    " -b[Input binary file name {gdas.bin}]",
    " -i[Input control file name {gdas.grads.cntl}]",
    " -o[Output PKD file name {gdas.pkd}]",
    " -k[Number of output levels above sfc {40}]",
    " -c[A,B coordinate file for hybrid levels {abfile}]",
    " -m[Model identification (4-characters) {MDID}]",
    "",
};

TEST(KaltrimFailures, MissingInputsPrintTheUsage) {
    struct Case {
        std::vector<std::string> args;
        bool with_control, with_binary;
        std::vector<std::string> not_found;
    };
    const std::vector<Case> cases{
        {{}, false, false, {"File not found: gdas.grads.cntl", "File not found: gdas.bin"}},
        {{"-isigma.ctl"}, true, false, {"File not found: gdas.bin"}},
        {{"-bsigma.bin", "-inone.ctl"}, false, true, {"File not found: none.ctl"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.with_control) copy_fixture(dir, "sigma.ctl");
        if (c.with_binary) copy_fixture(dir, "sigma.bin");
        const auto run = run_kaltrim(dir, c.args);
        EXPECT_EQ(run.exit_status, 1);
        auto expected = kUsage;
        expected.insert(expected.end(), c.not_found.begin(), c.not_found.end());
        EXPECT_EQ(split_lines(run.out), expected);
        // The usage and the not-found lines go to standard output alone.
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(exists(dir, "gdas.cfg"));
        EXPECT_FALSE(exists(dir, "gdas.pkd"));
    }
}

// One control-file or option fault: the files it is run on, and what the run must print and
// return.
struct FailureCase {
    std::string name;
    std::string control;                       // control file text
    std::vector<std::string> args;             // besides -i and -b
    std::map<std::string, std::string> files;  // further files in the working directory
    std::string binary_fixture = "sigma.bin";
    // The shell sees only the low 8 bits of an exit status, so a numbered stop 998 arrives as 998
    // % 256 = 230.
    int status;                             // as the shell sees it
    // A numbered stop prints its number on standard error, as "998"; a plain stop prints nothing
    // there.
    std::string stderr_text;                // standard error, trimmed
    std::vector<std::string> messages;      // lines standard output must hold
};

// Strips every trailing '\n' and '\r', so "998\r\n" compares equal to "998".
std::string without_trailing_newline(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::vector<FailureCase> failure_cases() {
    const std::string sigma = fixture("sigma.ctl");
    const std::string hybrid = fixture("hybrid.ctl");
    const std::string ab = fixture("hybrid.ab");
    std::vector<FailureCase> cases;

    // hybrid.ctl lists 6 levels, while five.ab holds pairs for 5.
    cases.push_back({"ab level count differs", hybrid, {"-k5", "-cfive.ab"}, {{"five.ab", fixture("hybrid5.ab")}},
                     "hybrid.bin", 998 % 256, "998",
                     {"ERROR - Number of levels in control file 6", "        and ABfile are not equal 5"}});
    // Seven levels are asked for, but the hybrid control file lists 6.
    cases.push_back({"more hybrid levels asked than available", hybrid, {"-k7"}, {{"abfile", ab}}, "hybrid.bin",
                     999 % 256, "999", {"ERROR - Number of levels is greater than available 7 6"}});
    cases.push_back({"more listed levels asked than available", sigma, {"-k8"}, {}, "sigma.bin", 999 % 256, "999",
                     {"ERROR - Number of levels is greater than available 8 7"}});
    // Without -k the default of 40 levels exceeds the sigma file's 7.
    cases.push_back({"more levels than the default", sigma, {}, {}, "sigma.bin", 999 % 256, "999",
                     {"ERROR - Number of levels is greater than available 40 7"}});
    // -k takes 1 to 74; both ends of that range and a non-number are each tried.
    cases.push_back({"k below 1", sigma, {"-k0"}, {}, "sigma.bin", 1, "",
                     {"Option value out of range: -k0 (1 to 74)"}});
    cases.push_back({"k negative", sigma, {"-k-3"}, {}, "sigma.bin", 1, "",
                     {"Option value out of range: -k-3 (1 to 74)"}});
    cases.push_back({"k not a number", sigma, {"-kfive"}, {}, "sigma.bin", 1, "",
                     {"Option value is not a number: -kfive"}});
    cases.push_back({"k beyond the level lines", sigma, {"-k75"}, {}, "sigma.bin", 1, "",
                     {"Option value out of range: -k75 (1 to 74)"}});
    cases.push_back({"more than one time", edited("sigma.ctl", replace_line("tdef", "tdef     2 linear 12Z25Dec1999 6hr")),
                     {"-k5"}, {}, "sigma.bin", 1, "", {"Only one time period supported: 2"}});
    {
        // Announces 21 variables and lists 21: the five of the fixture and 16 extra one-level
        // ones. Only the count exceeds the limit of 20.
        auto lines = split_lines(sigma);
        auto vars = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("vars", 0) == 0; });
        *vars = "vars    21";
        std::vector<std::string> extra;
        for (int n = 0; n < 16; ++n) extra.push_back("X" + std::to_string(n % 10) + "    1 99 extra");
        // vars + 6 stands after the vars line and its five variable lines, just before endvars.
        lines.insert(vars + 6, extra.begin(), extra.end());
        cases.push_back({"more than 20 variables", join_lines(lines), {"-k5"}, {}, "sigma.bin", 1, "",
                         {"Too many variables in control file: 21", "  Maximum number of variables: 20"}});
    }
    {
        auto lines = split_lines(sigma);
        auto zdef = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("zdef", 0) == 0; });
        // Erases the zdef line and the two lines of its level values.
        lines.erase(zdef, zdef + 3);
        cases.push_back({"no zdef line", join_lines(lines), {"-k5"}, {}, "sigma.bin", 1, "",
                         {"No zdef line in control file: sigma.ctl"}});
    }
    {
        auto lines = split_lines(sigma);
        std::erase_if(lines, [](const std::string& l) { return l.rfind("tdef", 0) == 0; });
        cases.push_back({"no tdef line", join_lines(lines), {"-k5"}, {}, "sigma.bin", 1, "",
                         {"No tdef line in control file: sigma.ctl"}});
    }
    cases.push_back({"nx below 1", edited("sigma.ctl", replace_line("xdef", "xdef     0 linear  100.000000    0.312500")),
                     {"-k5"}, {}, "sigma.bin", 1, "",
                     {"Invalid grid size in control file: sigma.ctl", "  NX, NY: 0 10"}});
    cases.push_back({"ny below 1", edited("sigma.ctl", replace_line("ydef", "ydef    -4 linear  -10.000000    2.000000")),
                     {"-k5"}, {}, "sigma.bin", 1, "",
                     {"Invalid grid size in control file: sigma.ctl", "  NX, NY: 12 -4"}});
    cases.push_back({"nx beyond the configuration field",
                     edited("sigma.ctl", replace_line("xdef", "xdef 12000 linear  100.000000    0.312500")), {"-k5"},
                     {}, "sigma.bin", 1, "", {"Exceedes dimensions: NX, NY 12000 10"}});
    cases.push_back({"unreadable grid value",
                     edited("sigma.ctl", replace_line("xdef", "xdef    12 linear  one hundred    0.312500")), {"-k5"},
                     {}, "sigma.bin", 1, "",
                     {"Unable to read the xdef start from control file: sigma.ctl",
                      "  Line 5 : xdef    12 linear  one hundred    0.312500"}});
    cases.push_back({"unreadable level value", edited("sigma.ctl", replace_line("    0.840000", "    0.84000O    0.780000")),
                     {"-k5"}, {}, "sigma.bin", 1, "",
                     {"Unable to read the zdef level values from control file: sigma.ctl",
                      "  Line 9 :     0.84000O    0.780000"}});
    // Keeping the first 8 lines cuts the file inside the zdef level values.
    cases.push_back({"level values end early",
                     edited("sigma.ctl", [](std::vector<std::string>& l) { l.resize(8); }), {"-k5"}, {}, "sigma.bin",
                     1, "", {"Control file ends before the zdef level values is complete: sigma.ctl"}});
    // 1000 is too wide for a level value in the configuration file.
    cases.push_back({"level value too wide for its field",
                     edited("sigma.ctl", replace_line("    0.995000", " 1000.000000    0.980000    0.960000    0.930000    0.890000")),
                     {"-k5"}, {}, "sigma.bin", 1, "", {"Level value does not fit the grid configuration: 1000"}});
    cases.push_back({"no variable converted",
                     edited("sigma.ctl",
                            [](std::vector<std::string>& l) {
                                // Announces a single variable and leaves only the RH line, which
                                // is read but never converted.
                                for (auto& s : l)
                                    if (s.rfind("vars", 0) == 0) s = "vars     1";
                                auto rh = std::find_if(l.begin(), l.end(), [](auto& s) { return s.rfind("RH ", 0) == 0; });
                                std::string keep = *rh;
                                auto first = std::find_if(l.begin(), l.end(), [](auto& s) { return s.rfind("PS ", 0) == 0; });
                                // erase returns the position after the five removed variable
                                // lines, and the RH line is put back there.
                                l.insert(l.erase(first, first + 5), keep);
                            }),
                     {"-k5"}, {}, "sigma.bin", 1, "", {"No variable to convert in control file: sigma.ctl"}});
    cases.push_back({"variable listed twice", edited("sigma.ctl", replace_line("Q  ", "T     7 99 t again")), {"-k5"},
                     {}, "sigma.bin", 1, "",
                     {"Variable listed twice in control file: T", "  Line 15 : T     7 99 t again"}});
    cases.push_back({"fewer variable lines than vars announces",
                     edited("sigma.ctl", replace_line("vars", "vars     6")), {"-k5"}, {}, "sigma.bin", 1, "",
                     {"The vars list ends after 5 of the 6 variables it announces in control file: sigma.ctl",
                      "  Line 17 : endvars"}});
    cases.push_back({"more variable lines than vars announces",
                     edited("sigma.ctl", replace_line("vars", "vars     4")), {"-k5"}, {}, "sigma.bin", 1, "",
                     {"No endvars line after the 4 variables the vars list announces in control file: sigma.ctl",
                      "  Line 16 : U     7 99 u field"}});
    // Dropping endvars ends the file after 16 lines.
    cases.push_back({"no endvars line", edited("sigma.ctl", [](std::vector<std::string>& l) { l.pop_back(); }),
                     {"-k5"}, {}, "sigma.bin", 1, "",
                     {"Control file ends before the vars list is complete: sigma.ctl", "  Lines read: 16"}});
    cases.push_back({"unknown month name",
                     edited("sigma.ctl", replace_line("tdef", "tdef     1 linear 12Z25Dex1999 6hr")), {"-k5"}, {},
                     "sigma.bin", 1, "",
                     {"Unknown month name Dex in control file: sigma.ctl",
                      "  Line 10 : tdef     1 linear 12Z25Dex1999 6hr"}});
    cases.push_back({"negative level count", edited("sigma.ctl", replace_line("Q  ", "Q    -7 99 q field")), {"-k5"},
                     {}, "sigma.bin", 1, "", {"Invalid level count of variable Q : -7"}});
    // Dropping U's line and endvars ends the file inside the vars list.
    cases.push_back({"vars list ends early", edited("sigma.ctl", [](std::vector<std::string>& l) { l.resize(l.size() - 2); }),
                     {"-k5"}, {}, "sigma.bin", 1, "", {"Control file ends before the vars list is complete: sigma.ctl"}});
    // What the control file describes and kaltrim cannot honour exactly:
    // refused with the line it stands on.
    const auto refused = [&](const std::string& name, const std::function<void(std::vector<std::string>&)>& edit,
                             const std::string& first, const std::string& line) {
        cases.push_back({name, edited("sigma.ctl", edit), {"-k5"}, {}, "sigma.bin", 1, "",
                         {first + " in control file: sigma.ctl", line}});
    };
    const auto inserted = [](const std::string& text) {
        return [=](std::vector<std::string>& l) { l.insert(l.begin() + 3, text); };
    };
    const auto tdef = [&](const std::string& date) {
        // Replaces the tdef line with one in GrADS's time syntax, with a 6hr increment.
        return replace_line("tdef", "tdef 1 linear " + date + " 6hr");
    };
    refused("projected grid", inserted("pdef 12 10 lcc 30 -100 1 1 30 60 -100 30000 30000"),
            "Projected grid (pdef) not read", "  Line 4 : pdef 12 10 lcc 30 -100 1 1 30 60 -100 30000 30000");
    refused("another data type", inserted("dtype grib"), "Data type other than flat binary (dtype) not read",
            "  Line 4 : dtype grib");
    refused("ensemble dimension", inserted("EDEF 2 names m1 m2"), "Ensemble dimension (edef) not read",
            "  Line 4 : EDEF 2 names m1 m2");
    refused("unknown keyword", inserted("frobnicate 3"), "Unknown keyword frobnicate", "  Line 4 : frobnicate 3");
    refused("option not honoured", inserted("options yrev cray_32bit_ieee"), "Option cray_32bit_ieee not read",
            "  Line 4 : options yrev cray_32bit_ieee");
    refused("byte orders that disagree", inserted("options\tbig_endian little_endian"),
            "Byte order options that disagree (big_endian, little_endian)",
            "  Line 4 : options\tbig_endian little_endian");
    refused("gaussian latitudes", replace_line("ydef", "ydef 10 gausT62"), "Gaussian ydef axis (gausT62) not read",
            "  Line 6 : ydef 10 gausT62");
    refused("another x mapping", replace_line("xdef", "xdef 12 lin 100 0.3125"), "xdef mapping lin not read",
            "  Line 5 : xdef 12 lin 100 0.3125");
    // Even spacing from 100 to 103.4 over 11 gaps is 0.30909, which puts the second value at
    // 100.30909 where the line has 100.3.
    refused("longitudes unevenly spaced",
            replace_line("xdef", "xdef 12 levels 100 100.3 100.6 100.9 101.2 101.6 101.9 102.2 102.5 102.8 103.1 103.4"),
            "xdef levels not evenly spaced to the grid configuration's 0.01: value 2 is 100.3 where even spacing puts "
            "100.30909",
            "  Line 5 : xdef 12 levels 100 100.3 100.6 100.9 101.2 101.6 101.9 102.2 102.5 102.8 103.1 103.4");
    refused("latitudes decreasing", replace_line("ydef", "ydef 10 levels 8 6 4 2 0 -2 -4 -6 -8 -10"),
            "ydef levels not increasing", "  Line 6 : ydef 10 levels 8 6 4 2 0 -2 -4 -6 -8 -10");
    refused("spacing not above 0", replace_line("ydef", "ydef 10 linear 8 -2"), "The ydef spacing -2 is not above 0",
            "  Line 6 : ydef 10 linear 8 -2");
    refused("second xdef line", inserted("xdef 12 linear 100 1"), "A second xdef line",
            "  Line 6 : xdef    12 linear  100.000000    0.312500");
    // 31 April, 29 February of a common year, hour 24, 32 December, minute 60.
    for (const std::string date : {"12Z31Apr1999", "29Feb1999", "24Z25Dec1999", "00Z32Dec1999", "00:60Z01Dec1999"})
        refused("impossible date " + date, tdef(date), "Impossible tdef date " + date,
                "  Line 10 : tdef 1 linear " + date + " 6hr");
    // 2000 is a leap year, but under the 365-day calendar option, 29 February does not exist.
    refused("29 February in a 365-day calendar",
            [&](std::vector<std::string>& l) {
                tdef("29feb2000")(l);
                inserted("options 365_day_calendar")(l);
            },
            "Impossible tdef date 29feb2000", "  Line 11 : tdef 1 linear 29feb2000 6hr");
    // A one-digit year is taken as written, 9, which falls outside 1900 to 2099 like 2100 does.
    for (const auto& [date, year] : std::vector<std::pair<std::string, std::string>>{{"12Z25Dec2100", "2100"},
                                                                                      {"12Z25Dec9", "9"}})
        refused("year " + year, tdef(date), "tdef year " + year + " outside 1900 to 2099",
                "  Line 10 : tdef 1 linear " + date + " 6hr");
    refused("special data layout", replace_line("Q  ", "Q     7 -1,40,1 q field"), "Data layout of units -1,40,1 not read",
            "  Line 15 : Q     7 -1,40,1 q field");
    cases.push_back({"tdef time not in GrADS's syntax", edited("sigma.ctl", tdef("12Z25Dec1999x")), {"-k5"}, {},
                     "sigma.bin", 1, "",
                     {"Unable to read the tdef time from control file: sigma.ctl",
                      "  Line 10 : tdef 1 linear 12Z25Dec1999x 6hr"}});
    // The increment lacks its unit, so it cannot be read.
    cases.push_back({"tdef increment", edited("sigma.ctl", replace_line("tdef", "tdef 1 linear 12Z25Dec1999 6")),
                     {"-k5"}, {}, "sigma.bin", 1, "",
                     {"Unable to read the tdef increment from control file: sigma.ctl",
                      "  Line 10 : tdef 1 linear 12Z25Dec1999 6"}});
    cases.push_back({"vars entry without units", edited("sigma.ctl", replace_line("Q  ", "Q 7")), {"-k5"}, {},
                     "sigma.bin", 1, "",
                     {"Unable to read the units of variable Q from control file: sigma.ctl", "  Line 15 : Q 7"}});
    // The line starting 0.840000 also carries 0.780000 (see the case above that edits it); keeping
    // one value leaves the zdef list one short, so the reader reaches the tdef line.
    cases.push_back({"zdef levels fewer than its count",
                     edited("sigma.ctl", replace_line("    0.840000", "    0.840000")), {"-k5"}, {}, "sigma.bin", 1,
                     "",
                     {"Unable to read the zdef level values from control file: sigma.ctl",
                      "  Line 10 : tdef     1 linear 12Z25Dec1999 6hr"}});
    cases.push_back({"level values broken by a comment",
                     edited("sigma.ctl", [](std::vector<std::string>& l) { l.insert(l.begin() + 8, "* sigma"); }),
                     {"-k5"}, {}, "sigma.bin", 1, "",
                     {"Unable to read the zdef level values from control file: sigma.ctl", "  Line 9 : * sigma"}});
    // The sequential option asks for record-length markers, which the plain fixture binary does
    // not have.
    cases.push_back({"sequential records without their lengths",
                     edited("sigma.ctl", replace_line("options", "options yrev sequential")), {"-k5"}, {},
                     "sigma.bin", 1, "",
                     {"Binary data file is not framed as the control file says (options sequential): sigma.bin"}});
    cases.push_back({"ab file missing", hybrid, {"-k5", "-cnowhere.ab"}, {}, "hybrid.bin", 1, "",
                     {"A,B coordinate file not found: nowhere.ab"}});
    // A letter O stands in place of a zero in the second pair.
    cases.push_back({"ab field not a number", hybrid, {"-k5"},
                     {{"abfile", "7 6\n0.0 1.0\n1500.0 O.8\n5000.0 0.5\n15049.0 0.1\n25000.0 0.02\n3.0 0.0\n"}},
                     "hybrid.bin", 1, "",
                     {"Unable to read an A,B pair from A,B coordinate file: abfile", "  Line 3 : 1500.0 O.8"}});
    cases.push_back({"ab level count not a number", hybrid, {"-k5"}, {{"abfile", "7 six\n"}}, "hybrid.bin", 1, "",
                     {"Unable to read the number of levels from A,B coordinate file: abfile"}});
    cases.push_back({"ab file ends early", hybrid, {"-k5"}, {{"abfile", "7 6\n0.0 1.0\n1500.0 0.8\n"}}, "hybrid.bin",
                     1, "", {"A,B coordinate file ends before an A,B pair is complete: abfile"}});
    return cases;
}

TEST(KaltrimFailures, RefusedBeforeAnythingIsWritten) {
    for (const auto& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The control file's name follows the binary fixture, so the hybrid cases run on
        // hybrid.ctl.
        const std::string ctl = c.binary_fixture == "hybrid.bin" ? "hybrid.ctl" : "sigma.ctl";
        pkdtest::write_file(dir.file(ctl), c.control);
        copy_fixture(dir, c.binary_fixture);
        for (const auto& [name, text] : c.files) pkdtest::write_file(dir.file(name), text);
        std::vector<std::string> args{"-i" + ctl, "-b" + c.binary_fixture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = run_kaltrim(dir, args);
        EXPECT_EQ(run.exit_status, c.status) << run.out;
        EXPECT_EQ(without_trailing_newline(run.err), c.stderr_text);
        const auto out = split_lines(run.out);
        for (const auto& m : c.messages)
            EXPECT_NE(std::find(out.begin(), out.end(), m), out.end()) << "missing line: " << m << "\n" << run.out;
        // Every refused case must stop before any output file exists.
        EXPECT_FALSE(exists(dir, "gdas.cfg"));
        EXPECT_FALSE(exists(dir, "gdas.pkd"));
    }
}

TEST(KaltrimFailures, ShortBinaryFileIsRefusedNamingFileAndRecord) {
    // With -k5 the last records read are U's levels 1 to 5, records 23 to 27
    // of 480 bytes each.
    const std::string whole = fixture("sigma.bin");
    ASSERT_EQ(whole.size(), 29u * 480u);
    // For example, 22 * 480 bytes leaves record 23, U's first level, as the first missing; 26 *
    // 480 + 100 gives 26 whole records, so record 27 is missing; a 0-byte file misses record 1.
    for (const std::size_t size : {std::size_t{22 * 480}, std::size_t{26 * 480 + 100}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        TempDir dir;
        copy_fixture(dir, "sigma.ctl");
        pkdtest::write_file(dir.file("sigma.bin"), whole.substr(0, size));
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
        EXPECT_EQ(run.exit_status, 1);
        const auto out = split_lines(run.out);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0], "Binary data file too short: sigma.bin");
        const std::size_t first_missing = size == 0 ? 1 : size / 480 + 1;
        // The blank after the number keeps "Record 2" from matching "Record 23".
        EXPECT_EQ(out[1].rfind("  Record " + std::to_string(first_missing) + " ", 0), 0u) << out[1];
        EXPECT_FALSE(exists(dir, "gdas.cfg"));
        EXPECT_FALSE(exists(dir, "gdas.pkd"));
    }
    // Records past the last one read may be missing.
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    // Twenty-seven records cover every record a -k5 run reads; records 28 and 29 are never read.
    pkdtest::write_file(dir.file("sigma.bin"), whole.substr(0, 27 * 480));
    EXPECT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"}).exit_status, 0);
}

TEST(KaltrimFailures, GridTooSmallForTheHeaderStopsInTheLibrary) {
    TempDir dir;
    // Two columns are too few for the packed header, and the packing library stops with number
    // 900.
    pkdtest::write_file(dir.file("sigma.ctl"),
                        edited("sigma.ctl", replace_line("xdef", "xdef     2 linear  100.000000    0.312500")));
    copy_fixture(dir, "sigma.bin");
    const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
    // 900 % 256 = 132, as the shell sees it; the number itself goes to standard error.
    EXPECT_EQ(run.exit_status, 900 % 256);
    EXPECT_EQ(without_trailing_newline(run.err), "900");
    EXPECT_FALSE(exists(dir, "gdas.pkd"));
}

// ---- the other valid ways a control file describes the same data ----

// The sigma fixture's binary records: 29 of 12 by 10 reals (480 bytes), in
// the machine's byte order, rows from north to south; the variables PS (1
// record), T, RH, Q and U (7 each).
constexpr std::size_t kRowBytes = 12 * 4;
// 10 rows of 48 bytes: one record of 120 four-byte reals is 480 bytes.
constexpr std::size_t kRecordBytes = 10 * kRowBytes;
// Records per variable in file order: PS, T, RH, Q and U, 29 in all.
const std::vector<int> kSigmaVariableRecords{1, 7, 7, 7, 7};

using Records = std::vector<std::string>;

// Cuts the fixture binary into 480-byte records.
Records sigma_records() {
    const std::string whole = fixture("sigma.bin");
    Records records;
    for (std::size_t at = 0; at < whole.size(); at += kRecordBytes) records.push_back(whole.substr(at, kRecordBytes));
    return records;
}

std::string joined(const Records& records) {
    std::string all;
    for (const auto& r : records) all += r;
    return all;
}

std::string rows_reversed(const std::string& record) {
    std::string out;
    // row-- > 0 counts down from the last row to 0, so 10 rows are copied in the order 9 to 0.
    for (std::size_t row = record.size() / kRowBytes; row-- > 0;) out += record.substr(row * kRowBytes, kRowBytes);
    return out;
}

std::string bytes_swapped(const std::string& record) {
    std::string out = record;
    // Reverses each 4-byte group, turning every real into the other byte order.
    for (std::size_t at = 0; at + 4 <= out.size(); at += 4) std::reverse(out.begin() + at, out.begin() + at + 4);
    return out;
}

// A sequential record: its length before and after it, in the machine's order.
std::string framed(const std::string& bytes) {
    // The length covers only the bytes between the markers. A 480-byte record becomes 488 bytes in
    // all.
    const auto length = static_cast<std::uint32_t>(bytes.size());
    std::string marker(4, '\0');
    std::memcpy(marker.data(), &length, 4);
    return marker + bytes + marker;
}

// The byte-order option that names the other order than the machine's.
const std::string kOtherOrder = std::endian::native == std::endian::little ? "big_endian" : "little_endian";
const std::string kNativeOrder = std::endian::native == std::endian::little ? "little_endian" : "big_endian";

// One way of writing the sigma data: an edit to the control file and the matching binary, built
// from the fixture's records.
struct LayoutCase {
    std::string name;
    std::function<void(std::vector<std::string>&)> edit;  // of the control file's lines
    std::function<std::string(const Records&)> binary;     // from the fixture's records
};

std::vector<LayoutCase> layout_cases() {
    // Applies f to each record and joins the results.
    const auto each = [](const std::function<std::string(const std::string&)>& f) {
        return [=](const Records& records) {
            std::string all;
            for (const auto& r : records) all += f(r);
            return all;
        };
    };
    const auto keep = [](std::vector<std::string>&) {};
    std::vector<LayoutCase> cases{
        {"as committed", keep, joined},
        {"rows south to north without yrev",
         [](std::vector<std::string>& l) { std::erase(l, std::string("options yrev")); }, each(rows_reversed)},
        {"levels top down with zrev", replace_line("options", "options yrev zrev"),
         [](const Records& records) {
             std::string all;
             std::size_t first = 0;
             for (const int count : kSigmaVariableRecords) {
                 // Writes each variable's levels from last to first. PS's single record is left as
                 // it is.
                 for (int k = count; k-- > 0;) all += records[first + static_cast<std::size_t>(k)];
                 first += static_cast<std::size_t>(count);
             }
             return all;
         }},
        {"the other byte order", replace_line("options", "OPTIONS YREV " + kOtherOrder), each(bytes_swapped)},
        {"byteswapped", [](std::vector<std::string>& l) { l.insert(l.begin() + 4, "options byteswapped"); },
         each(bytes_swapped)},
        {"the machine's byte order named", replace_line("options", "options " + kNativeOrder + " yrev"), joined},
        {"sequential with file, record header and trailer bytes",
         [](std::vector<std::string>& l) {
             // Index 3 is the fixture's options line, replaced here to add sequential.
             l[3] = "options yrev sequential";
             l.insert(l.begin() + 4, {"fileheader 16", "xyheader 8", "xytrailer 4"});
         },
         [](const Records& records) {
             std::string all(16, 'F');
             // The 8 header and 4 trailer bytes sit inside each length-framed record: 8 + 480 + 4
             // = 492 bytes between markers.
             for (const auto& r : records) all += framed(std::string(8, 'H') + r + std::string(4, 'T'));
             return all;
         }},
        {"sequential with a time header",
         [](std::vector<std::string>& l) { l.insert(l.begin() + 4, {"options sequential", "theader 12"}); },
         [](const Records& records) {
             // A sequential time header is framed as a record of its own.
             std::string all = framed(std::string(12, 't'));
             for (const auto& r : records) all += framed(r);
             return all;
         }},
        {"file and time headers",
         [](std::vector<std::string>& l) { l.insert(l.begin() + 4, {"theader 12", "FileHeader 4"}); },
         [](const Records& records) { return std::string(16, 'h') + joined(records); }},
        // Keywords in any case, fields apart by blanks or tabs, numbers as
        // written, levels any number to a line, GrADS's time syntax;
        // comments, attributes and blank lines between records.
        {"free-form fields",
         [](std::vector<std::string>& l) {
             l = {"DSET ^sigma.bin",
                  "* written by hand",
                  "Undef -9.99e33 _FillValue",
                  "",
                  "options\tyrev",
                  "XDEF 12 LINEAR 100 0.3125",
                  "ydef 10 Levels -10 -8 -6 -4",
                  "  -2 0 2.0 4 6 8",
                  "zdef 7 levels 0.995 0.98",
                  "0.96",
                  "0.93 0.89 0.84 0.78",
                  "tdef 1 LINEAR 12z25dec99 6HR",
                  "@ t String units K",
                  "vars 5",
                  "ps 0 99 ps field",
                  "T     07 99 t field",
                  "* relative humidity, not converted",
                  "RH 7 99 rh field",
                  "  Q    7 99 q field",
                  "U\t7\t99\tu field",
                  "ENDVARS"};
         },
         joined},
        // Levels that the configuration's two decimals make even.
        {"longitudes as levels evenly spaced to 0.01",
         replace_line("xdef", "xdef 12 levels 100 100.3125 100.629 100.9375 101.25 101.5625 101.871 102.1875 102.5 "
                              "102.8125 103.125 103.4375"),
         joined},
    };
    return cases;
}

TEST(KaltrimControlFile, OtherValidLayoutsGiveTheFixtureFiles) {
    const Records records = sigma_records();
    ASSERT_EQ(records.size(), 29u);
    // Set from the first case, "as committed". Every later case must give byte-for-byte the same
    // configuration and packed file.
    std::optional<std::pair<std::string, std::string>> expected;  // configuration, packed file
    for (const auto& c : layout_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"), edited("sigma.ctl", c.edit));
        pkdtest::write_file(dir.file("sigma.bin"), c.binary(records));
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
        ASSERT_EQ(run.exit_status, 0) << run.out;
        EXPECT_EQ(split_lines(run.out).back(), "Finished time period: 99 12 25 12");
        const std::pair files{pkdtest::read_file(dir.file("gdas.cfg")), pkdtest::read_file(dir.file("gdas.pkd"))};
        if (!expected) expected = files;
        EXPECT_TRUE(files == *expected);
    }
}

// ---- undefined values and values that cannot be packed ----

// The fixture with some values of some records replaced: record (from 1),
// point in file order (from 0), value.
struct Replacement {
    int record;
    std::size_t point;
    float value;
};

// Writes each value's bytes in the machine's order over the fixture. For example, record 2, point
// 39 lands at byte 480 + 156 = 636.
std::string sigma_with(const std::vector<Replacement>& replacements) {
    std::string bytes = fixture("sigma.bin");
    for (const auto& r : replacements)
        std::memcpy(&bytes[static_cast<std::size_t>(r.record - 1) * kRecordBytes + r.point * 4], &r.value, 4);
    return bytes;
}

// File point (i, jf) from 0, jf counted from the first (northernmost) row.
std::size_t file_point(int i, int jf) { return static_cast<std::size_t>(jf * 12 + i); }

TEST(KaltrimUndefined, UndefinedPointsAreFilledFromTheNearestValidPoint) {
    const float undef = -9.99e33f;
    // TEMP level 1 (record 2): the undef value at output point (4, 7) and a
    // value within GrADS's relative 1e-5 of it at (12, 1); TEMP level 2
    // (record 3): nothing but undef.
    std::vector<Replacement> replacements{{2, file_point(3, 3), undef}, {2, file_point(11, 9), undef * (1 + 5e-6f)}};
    // All 120 points of record 3 are undefined, so TEMP level 2 has no valid point.
    for (std::size_t p = 0; p < 120; ++p) replacements.push_back({3, p, undef});
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    pkdtest::write_file(dir.file("sigma.bin"), sigma_with(replacements));
    const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    const auto out = split_lines(run.out);
    for (const char* line : {"*WARNING* undefined values: TEMP at level 1: 2 of 120 points missing, filled from the "
                             "nearest valid point",
                             "*WARNING* undefined values: TEMP at level 2: no valid point, field skipped"})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << run.out;

    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    const auto* temp1 = pkdtest::find(pf.periods.at(0), "TEMP", 1);
    ASSERT_NE(temp1, nullptr);
    // The packing keeps the precision of the valid points.
    EXPECT_LT(temp1->label.precision, 0.1);
    const auto values = pkdtest::unpack(*temp1, pf.nx, pf.ny);
    const auto missing = [](int i, int j) { return (i == 4 && j == 7) || (i == 12 && j == 1); };
    for (int j = 1; j <= pf.ny; ++j)
        for (int i = 1; i <= pf.nx; ++i) {
            // Each point is checked against its own input value unless it was missing.
            auto [si, sj] = std::pair{i, j};
            if (missing(i, j)) {
                // For a missing point, the value expected is that of the nearest point that was
                // not missing, as found by the test's nearest_valid.
                const auto nearest =
                    pkdtest::nearest_valid(pf.nx, pf.ny, i, j, [&](int a, int b) { return !missing(a, b); });
                ASSERT_TRUE(nearest);
                std::tie(si, sj) = *nearest;
            }
            EXPECT_NEAR(values[static_cast<std::size_t>((j - 1) * pf.nx + (i - 1))], input_value(2, pf.ny - sj, si - 1),
                        temp1->label.precision + 1e-4)
                << i << "," << j;
        }
    const auto* temp2 = pkdtest::find(pf.periods.at(0), "TEMP", 2);
    ASSERT_NE(temp2, nullptr);
    // A field with no valid point keeps its placeholder.
    EXPECT_TRUE(pkdtest::is_placeholder(*temp2));
    expect_field(pf, "TEMP", 3, 4);
    expect_field(pf, "SPHU", 1, 16);
}

TEST(KaltrimUndefined, ValuesThatCannotBePackedLeaveTheirFieldOut) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // SPHU level 3 (record 18) holds a NaN, UWND level 1 (record 23) an
    // infinity, TEMP level 2 (record 3) differences beyond the packing
    // exponent's range.
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    pkdtest::write_file(dir.file("sigma.bin"), sigma_with({{18, 5, std::nanf("")},
                                                            {23, 0, inf},
                                                            {3, 0, big},
                                                            {3, 1, -big}}));
    const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
    // The run still finishes the period and writes the packed file, but ends with status 1.
    EXPECT_EQ(run.exit_status, 1) << run.out;
    EXPECT_EQ(run.err, "");
    const auto out = split_lines(run.out);
    // The byte offsets are (record - 1) * 480: records 3, 18 and 23 give 960, 8160 and 10560.
    for (const std::string line : {"Record skipped: file sigma.bin byte offset 960 TEMP at level 2",
                                   "Record skipped: file sigma.bin byte offset 8160 SPHU at level 3",
                                   "Record skipped: file sigma.bin byte offset 10560 UWND at level 1",
                                   "Finished time period: 99 12 25 12"})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << run.out;

    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    for (const auto& [id, level] : std::vector<std::pair<std::string, int>>{{"TEMP", 2}, {"SPHU", 3}, {"UWND", 1}}) {
        const auto* rec = pkdtest::find(pf.periods.at(0), id, level);
        ASSERT_NE(rec, nullptr);
        EXPECT_TRUE(pkdtest::is_placeholder(*rec)) << id << " " << level;
    }
    // The rest is converted.
    expect_field(pf, "PRSS", 0, 1, 0.01);
    expect_field(pf, "TEMP", 5, 6);
    expect_field(pf, "SPHU", 4, 19);
    expect_field(pf, "UWND", 5, 27);
}

TEST(KaltrimUndefined, NoFieldLeftWritesNothing) {
    const std::string undefined = [] {
        // All 29 records are filled with nothing but the undef value, so every field is skipped.
        std::string bytes(29 * kRecordBytes, '\0');
        const float undef = -9.99e33f;
        for (std::size_t at = 0; at < bytes.size(); at += 4) std::memcpy(&bytes[at], &undef, 4);
        return bytes;
    }();
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    pkdtest::write_file(dir.file("sigma.bin"), undefined);
    const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"});
    EXPECT_EQ(run.exit_status, 1) << run.out;
    EXPECT_EQ(split_lines(run.out).back(), "No field was converted from the binary data file: sigma.bin");
    EXPECT_FALSE(exists(dir, "gdas.cfg"));
    EXPECT_FALSE(exists(dir, "gdas.pkd"));
}

// ---- cross-check with GrADS, which reads the same control and data files ----

// GrADS reads a month name in any case; the packed labels carry the month
// GrADS reads.
TEST(KaltrimGrads, MonthNamesAsGradsReadsThem) {
    // These cross-checks need the grads program; without it they are skipped, not failed.
    if (!pkdtest::have_tool("grads")) GTEST_SKIP() << "grads not installed";
    const std::vector<std::string> months{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (const std::string date : {"00Z01jan2004", "00Z01JAN2004", "06Z15oCt2010", "18Z28fEB1999"}) {
        SCOPED_TRACE(date);
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"),
                            edited("sigma.ctl", replace_line("tdef", "tdef     1 linear " + date + " 6hr")));
        copy_fixture(dir, "sigma.bin");
        ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k1"}).exit_status, 0);
        const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        const int month = pf.periods.at(0).data_records.at(0).label.month;

        pkdtest::write_file(dir.file("time.gs"),
                            "function main()\n'open sigma.ctl'\n'q time'\nsay 'TIME ' subwrd(result,3)\n'quit'\nreturn\n");
        const auto grads = pkdtest::run_program("/bin/sh", {"-c", "grads -blc 'run time.gs'"}, dir.str());
        std::string time;
        for (const auto& line : split_lines(grads.out))
            if (line.rfind("TIME ", 0) == 0) time = line.substr(5);
        // A full GrADS time is 12 characters, as in 00Z01JAN2004, with the month name at positions
        // 5 to 7.
        ASSERT_EQ(time.size(), 12u) << grads.out << grads.err;
        const auto named = std::find(months.begin(), months.end(), time.substr(5, 3));
        ASSERT_NE(named, months.end()) << time;
        EXPECT_EQ(month, named - months.begin() + 1) << time;
    }
}

TEST(KaltrimGrads, PackedValuesMatchWhatGradsReads) {
    if (!pkdtest::have_tool("grads")) GTEST_SKIP() << "grads not installed";
    TempDir dir;
    copy_fixture(dir, "sigma.ctl");
    copy_fixture(dir, "sigma.bin");
    ASSERT_EQ(run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k5"}).exit_status, 0);
    const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();

    struct Point {
        std::string grads_var, id;
        int x, y, z;
    };
    std::vector<Point> points;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {12, 10}, {1, 10}, {7, 3}})
        points.push_back({"ps", "PRSS", x, y, 0});
    for (const auto& [var, id] : std::vector<std::pair<std::string, std::string>>{{"t", "TEMP"}, {"q", "SPHU"}, {"u", "UWND"}})
        for (int z : {1, 3, 5})
            for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {12, 10}, {4, 8}})
                points.push_back({var, id, x, y, z});

    std::string script = "function main()\n'open sigma.ctl'\n";
    for (const auto& p : points)
        script += "'set x " + std::to_string(p.x) + "'\n'set y " + std::to_string(p.y) + "'\n'set z " +
                  std::to_string(p.z == 0 ? 1 : p.z) + "'\n'd " + p.grads_var + "'\nsay 'VALUE ' subwrd(result,4)\n";
    script += "'quit'\nreturn\n";
    pkdtest::write_file(dir.file("points.gs"), script);
    const auto grads = pkdtest::run_program("/bin/sh", {"-c", "grads -blc 'run points.gs'"}, dir.str());
    std::vector<double> values;
    for (const auto& line : split_lines(grads.out))
        if (line.rfind("VALUE ", 0) == 0) values.push_back(std::stod(line.substr(6)));
    ASSERT_EQ(values.size(), points.size()) << grads.out << grads.err;

    for (std::size_t n = 0; n < points.size(); ++n) {
        const auto& p = points[n];
        SCOPED_TRACE(p.id + " " + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
        const auto* rec = pkdtest::find(pf.periods.at(0), p.id, p.z);
        ASSERT_NE(rec, nullptr);
        const auto field = pkdtest::unpack(*rec, pf.nx, pf.ny);
        // GrADS reads PS in Pa; the packed PRSS is in hPa.
        const double expected = p.id == "PRSS" ? values[n] * 0.01 : values[n];
        EXPECT_NEAR(field[static_cast<std::size_t>((p.y - 1) * pf.nx + (p.x - 1))], expected,
                    rec->label.precision + 1e-4);
    }
}

// Runs a GrADS script (the body of its main function) in dir; the lines it
// says that start with tag, the tag taken off.
std::vector<std::string> grads_says(const TempDir& dir, const std::string& body, const std::string& tag) {
    pkdtest::write_file(dir.file("ask.gs"), "function main()\n" + body + "'quit'\nreturn\n");
    const auto grads = pkdtest::run_program("/bin/sh", {"-c", "grads -blc 'run ask.gs'"}, dir.str());
    std::vector<std::string> said;
    for (const auto& line : split_lines(grads.out))
        if (line.rfind(tag, 0) == 0) said.push_back(line.substr(tag.size()));
    return said;
}

// Every layout the converter takes for the fixture's is read by GrADS as
// the same values.
TEST(KaltrimGrads, LayoutsGradsReadsAsTheFixture) {
    if (!pkdtest::have_tool("grads")) GTEST_SKIP() << "grads not installed";
    const Records records = sigma_records();
    std::string points;
    // Eight points of four variables, spread over corners, inner points and several levels.
    for (const auto& [var, x, y, z] : std::vector<std::tuple<std::string, int, int, int>>{
             {"ps", 1, 1, 1}, {"ps", 12, 10, 1}, {"t", 1, 1, 1}, {"t", 3, 4, 2}, {"t", 12, 10, 7},
             {"q", 5, 5, 3}, {"u", 7, 2, 4}, {"u", 12, 1, 6}})
        points += "'set x " + std::to_string(x) + "'\n'set y " + std::to_string(y) + "'\n'set z " + std::to_string(z) +
                  "'\n'd " + var + "'\nsay 'VALUE ' subwrd(result,4)\n";
    std::optional<std::vector<std::string>> expected;
    for (const auto& c : layout_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"), edited("sigma.ctl", c.edit));
        pkdtest::write_file(dir.file("sigma.bin"), c.binary(records));
        const auto values = grads_says(dir, "'open sigma.ctl'\n" + points, "VALUE ");
        // Every layout must give the first layout's eight values.
        ASSERT_EQ(values.size(), 8u);
        if (!expected) expected = values;
        EXPECT_EQ(values, *expected);
    }
}

// Times in GrADS's syntax: the packed labels carry the time GrADS reads, and
// a time GrADS refuses is refused.
TEST(KaltrimGrads, TimesAsGradsReadsThem) {
    if (!pkdtest::have_tool("grads")) GTEST_SKIP() << "grads not installed";
    const std::vector<std::string> months{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The list mixes times GrADS reads with ones it refuses, such as 31 April and hour 24.
    for (const std::string date : {"12Z25Dec99", "12z25dec49", "00Z01Jan50", "6z1jan2000", "Feb2004", "1mar2000",
                                   "06:30Z01jan2000", "23:05z31Dec2099", "29Feb2000", "12Z31Apr1999", "29Feb1999",
                                   "24Z25Dec1999", "12Z32Dec1999", "00:60Z01jan2000", "Z1jan2000", "12Z1Jan"}) {
        SCOPED_TRACE(date);
        TempDir dir;
        pkdtest::write_file(dir.file("sigma.ctl"), edited("sigma.ctl", replace_line("tdef", "tdef 1 linear " + date + " 6hr")));
        copy_fixture(dir, "sigma.bin");
        const auto run = run_kaltrim(dir, {"-isigma.ctl", "-bsigma.bin", "-k1"});
        const auto said = grads_says(dir, "'open sigma.ctl'\n'q time'\nsay 'TIME ' subwrd(result,3)\n", "TIME ");
        ASSERT_EQ(said.size(), 1u);
        const std::string& time = said[0];  // hh[:mm]ZddMMMyyyy, or no time when GrADS refused the file
        const std::size_t z = time.find('Z');
        // No Z in the reply means GrADS refused the file, so kaltrim must refuse it too and write
        // no packed file.
        if (z == std::string::npos) {
            EXPECT_EQ(run.exit_status, 1) << run.out;
            EXPECT_FALSE(exists(dir, "gdas.pkd"));
            continue;
        }
        ASSERT_EQ(run.exit_status, 0) << run.out << time;
        const PackedFile pf = pkdtest::read_packed_file(dir.file("gdas.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        const auto& label = pf.periods.at(0).data_records.at(0).label;
        EXPECT_EQ(label.hour, std::stoi(time.substr(0, 2))) << time;
        // A Z past position 2 means hh:mm came before it. For example, in "06:30Z01JAN2000" z is 5
        // and the minutes are "30".
        EXPECT_EQ(pf.periods.at(0).header.minutes, z > 2 ? std::stoi(time.substr(3, 2)) : 0) << time;
        EXPECT_EQ(label.day, std::stoi(time.substr(z + 1, 2))) << time;
        const auto month = std::find(months.begin(), months.end(), time.substr(z + 3, 3));
        ASSERT_NE(month, months.end()) << time;
        EXPECT_EQ(label.month, month - months.begin() + 1) << time;
        // The day starts just after the Z, the month three characters later and the year six
        // later. The label keeps the year mod 100, so 2099 gives 99.
        EXPECT_EQ(label.year, std::stoi(time.substr(z + 6)) % 100) << time;
    }
}

// A value is undefined where GrADS takes it for the undef value.
TEST(KaltrimGrads, UndefinedAsGradsComparesThem) {
    if (!pkdtest::have_tool("grads")) GTEST_SKIP() << "grads not installed";
    for (const double undef : {-9.99e33, 0.0, 1.0, -999.0, 1e20}) {
        SCOPED_TRACE(undef);
        std::vector<float> values;
        // Each offset is tried above and below undef, on both sides of GrADS's 1e-5 relative band.
        for (const double relative : {0.0, 2e-6, 9.5e-6, 1.05e-5, 3e-5, 1e-3}) {
            const double off = relative * std::fabs(undef);
            values.push_back(static_cast<float>(undef + off));
            values.push_back(static_cast<float>(undef - off));
        }
        // Tiny values and an ordinary one, which count only against an undef of 0 or not at all.
        for (const float v : {1e-30f, -1e-30f, 5.0f}) values.push_back(v);
        std::string bytes(values.size() * 4, '\0');
        std::memcpy(bytes.data(), values.data(), bytes.size());
        TempDir dir;
        pkdtest::write_file(dir.file("u.bin"), bytes);
        std::ostringstream undef_text;
        // 17 significant digits write the double so that it reads back as the same value in the
        // control file.
        undef_text.precision(17);
        undef_text << undef;
        pkdtest::write_file(dir.file("u.ctl"), "dset ^u.bin\nundef " + undef_text.str() + "\nxdef " +
                                                   std::to_string(values.size()) +
                                                   " linear 0 1\nydef 1 linear 0 1\nzdef 1 levels 1000\n"
                                                   "tdef 1 linear 00Z01jan2000 1hr\nvars 1\na 0 99 a\nendvars\n");
        // GrADS prints every point it takes as undefined as -12345, so that word marks undefined
        // points.
        std::string script = "'open u.ctl'\n'set undef -12345'\n";
        for (std::size_t n = 1; n <= values.size(); ++n)
            script += "'set x " + std::to_string(n) + "'\n'd a'\nsay 'VALUE ' subwrd(result,4)\n";
        const auto said = grads_says(dir, script, "VALUE ");
        ASSERT_EQ(said.size(), values.size());
        for (std::size_t n = 0; n < values.size(); ++n)
            EXPECT_EQ(nongrib::kaltrim::is_undefined(values[n], undef), said[n] == "-12345")
                << values[n] << " GrADS: " << said[n];
    }
}

}  // namespace
