// Refusals that give their real reason, through the real programs of every
// family that can meet them: an input file named without -i, a run that
// converts nothing saying what its input files hold, a message on a grid no
// program reads named before any buffer limit, and an output the folder
// does not let a run write said without naming a GRIB message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "grib_files.h"
#include "run_program.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;

// A committed fixture by its folder and name ("regional/nam_main.grib1").
std::string fixture(const std::string& path) { return std::string(PKD_FIXTURES_DIR) + "/" + path; }

// Copies fixtures into dir under their plain names, so that the lines of a
// run name no path of this machine.
void copy_in(const TempDir& dir, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::filesystem::path from = fixture(path);
        std::filesystem::copy_file(from, dir.path() / from.filename());
    }
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path(program), args, dir.str());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool has_line_starting(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = lines_of(text);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The names in a folder, sorted.
std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines given appear in this order, one after the other, in the text.
void expect_consecutive(const std::string& text, const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = lines_of(text);
    const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end()) << ::testing::PrintToString(expected) << "\nin:\n" << text;
}

// A program that takes its input file with -i refuses one named without it,
// saying so and what was given, before anything is written: the run would
// otherwise go on without the file ("File not found: " with no name), or on
// a default file. fendrak's builds without any input file name -i too.
// brivant and colmera end such a run by the stop of a run without input.
TEST(Refusals, AnInputFileNamedWithoutItsOption) {
    struct Case {
        const char* program;
        int status;
        const char* err;
    };
    for (const Case& c : {Case{"fendrak", 1, ""}, Case{"fendrak1", 1, ""}, Case{"fendrak1_gdas", 1, ""},
                          Case{"gorlast", 1, ""}, Case{"dastrin", 1, ""}, Case{"brivant", 999 % 256, "999\n"},
                          Case{"colmera", 999 % 256, "999\n"}, Case{"kaltrim", 1, ""}, Case{"morvast", 1, ""}}) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const RunResult r = run(c.program, {"first.grib1", "-w1", "second.grib1"}, dir);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, "Input file not given with -i: first.grib1 (give it as -ifirst.grib1)\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(entries(dir).empty()) << ::testing::PrintToString(entries(dir));
    }
    for (const char* program : {"fendrak", "fendrak1", "fendrak1_gdas", "gorlast"}) {
        SCOPED_TRACE(program);
        TempDir dir;
        const RunResult r = run(program, {"-g3"}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Input file not given with -i (give it as -i<file>)\n");
        EXPECT_TRUE(entries(dir).empty());
    }
}

// A run that converts nothing says, after its line, what its input files
// hold: their centres and parameter, level type pairs in the order met (the
// first eight, then "..."), and how many messages, over every file named;
// the user sees data meant for another program. Nothing is left behind but
// the inputs and the run's log.
TEST(Refusals, ARunThatConvertsNothingSaysWhatItsInputHolds) {
    struct Case {
        std::string program;
        std::vector<std::string> fixtures;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string log;  // the run's log, which gets the lines too
    };
    const std::string ecmwf_pairs = "129,100 130,100 131,100 132,100 135,100 133,100 157,100 129,1 ...";
    const std::vector<Case> cases{
        // Read last to first: the hybrid-level file's pairs come first.
        {"tovarne",
         {"multicentre/ecmwf_pressure.grib1", "multicentre/ecmwf_hybrid.grib1"},
         {"ecmwf_pressure.grib1", "ecmwf_hybrid.grib1"},
         {"No wanted GRIB message was converted from the input files: ecmwf_hybrid.grib1 ecmwf_pressure.grib1",
          "The input files hold: centre 98; parameter,level type 129,109 134,1 130,109 131,109 132,109 133,109 "
          "135,109 129,100 ... (73 messages)"},
         ""},
        {"harvine",
         {"multicentre/ecmwf_pressure.grib1"},
         {"ecmwf_pressure.grib1"},
         {"No wanted GRIB message was converted from the input files: ecmwf_pressure.grib1",
          "The input files hold: centre 98; parameter,level type " + ecmwf_pairs + " (41 messages)"},
         ""},
        {"fendrak",
         {"multicentre/ecmwf_pressure.grib1"},
         {"-iecmwf_pressure.grib1"},
         {"No wanted GRIB message was converted from the input files: ecmwf_pressure.grib1",
          "The input files hold: centre 98; parameter,level type " + ecmwf_pairs + " (41 messages)"},
         ""},
        // dastrin's input files are analysed and read again for the periods:
        // each message is counted once.
        {"dastrin",
         {"multicentre/all_missing.grib1"},
         {"-iall_missing.grib1"},
         {"No wanted GRIB message was converted from the input files: all_missing.grib1",
          "The input files hold: centre 98; parameter,level type 129,100 134,1 (2 messages)"},
         "MESSAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        copy_in(dir, c.fixtures);
        const RunResult r = run(c.program, c.args, dir);
        EXPECT_EQ(r.exit_status, 1);
        expect_consecutive(r.out, c.lines);
        std::vector<std::string> left;
        for (const std::string& f : c.fixtures) left.push_back(std::filesystem::path(f).filename().string());
        if (!c.log.empty()) {
            expect_consecutive(pkdtest::read_file(dir.file(c.log)), c.lines);
            left.push_back(c.log);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(dir), left);
    }
}

// A message on a grid that no program reads (a rotated latitude-longitude
// grid, type 10) and longer than a program's buffer limit: its grid type is
// what keeps it from being converted, so the run names that, as for a
// shorter one, and goes on; its length stops no run.
TEST(Refusals, AGridNoProgramReadsIsNamedBeforeAnyBufferLimit) {
    const std::string grown = pkdtest::grown_message(
        pkdtest::read_file(fixture("damaged/rotated_ll.grib1")), 200000);  // above 90000, 150000 and 180000
    const std::vector<std::string> unsupported{"grid type 10 (rotated latitude-longitude) is not supported",
                                               "Record skipped: file rotated.grib1 byte offset 0"};
    const std::vector<std::string> nothing{
        "No wanted GRIB message was converted from the input files: rotated.grib1",
        "The input files hold: centre 7; parameter,level type 2,102 (1 message)"};
    struct Case {
        std::string program;
        std::vector<std::string> args;
        bool wanted;  // the program's tables take mean sea level pressure
    };
    for (const Case& c : std::vector<Case>{{"tovarne", {"rotated.grib1"}, true},
                                           {"gorlast", {"-irotated.grib1"}, true},
                                           {"harvine", {"rotated.grib1"}, false}}) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        pkdtest::write_file(dir.file("rotated.grib1"), grown);
        const RunResult r = run(c.program, c.args, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(has_line_starting(r.out, "Exceedes buffer")) << r.out;
        if (c.wanted) {
            expect_consecutive(r.out, unsupported);
        } else {
            EXPECT_FALSE(has_line_starting(r.out, "grid type")) << r.out;
        }
        expect_consecutive(r.out, nothing);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"rotated.grib1"});
    }
}

// An output the folder does not let a run write (here a folder holds the
// file's name): the run ends with the line that names the file and status 1,
// and no line names a GRIB message, which is not at fault.
TEST(Refusals, AnOutputTheFolderCannotTakeNamesNoMessage) {
    struct Case {
        std::string program;
        std::string fixture;
        std::vector<std::string> args;
        std::string blocked;
        std::string line;
    };
    const std::vector<Case> cases{
        {"tovarne", "regional/nam_main.grib1", {"nam_main.grib1"}, "DATA.NAM",
         "Unable to open the data file:  DATA.NAM"},
        {"tovarne", "regional/nam_main.grib1", {"nam_main.grib1"}, "CFG_NAM",
         "Unable to write the grid configuration file:  CFG_NAM"},
        {"tovarne", "regional/nam_main.grib1", {"nam_main.grib1"}, "NAMTIME",
         "Unable to write the time file:  NAMTIME"},
        {"pelvara", "regional/mm5_main.grib1", {"mm5_main.grib1"}, "DATA.MM5",
         "Unable to open the data file:  DATA.MM5"},
        {"fendrak", "global/gfs_fields.grib1", {"-igfs_fields.grib1"}, "DATA.GFS",
         "Unable to open the data file:  DATA.GFS"},
        {"fendrak", "global/gfs_fields.grib1", {"-igfs_fields.grib1"}, "GFSTIME",
         "Unable to write the time file:  GFSTIME"},
        {"harvine", "global/gfs_fields.grib1", {"gfs_fields.grib1"}, "DATA.NCR",
         "Unable to open the data file:  DATA.NCR"},
        {"brivant", "native/egrid_fh03.grib1", {"-iegrid_fh03.grib1", "-g0,0,0,0"}, "DATA.NAMS",
         "Unable to open the data file:  DATA.NAMS"},
        {"dastrin", "multicentre/periods_primary.grib1", {"-iperiods_primary.grib1"}, "PKDTIME",
         "Unable to write the time file:  PKDTIME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.blocked);
        TempDir dir;
        copy_in(dir, {c.fixture});
        std::filesystem::create_directory(dir.file(c.blocked));
        const RunResult r = run(c.program, c.args, dir);
        EXPECT_EQ(r.exit_status, 1);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line) << r.out;
        EXPECT_FALSE(has_line_starting(r.out, "At GRIB message")) << r.out;
    }
}

}  // namespace
