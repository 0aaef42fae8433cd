// Every fatal condition of the packed data library, run in a real process
// through the test driver: the messages on standard output, the number 900
// alone on standard error and the exit status 900 mod 256.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

#include "packed_reader.h"
#include "packed_test_helpers.h"
#include "run_program.h"

namespace {

using packedtest::Config;

// One row of the parameter table. The name becomes the test name. The config text is written as
// CFG_TEST only when it is not empty. The script is handed to the driver, and stdin_text is fed to
// its standard input. Each entry of messages must appear on standard output followed directly by a
// newline, so it can be a whole line or the tail of one.
struct StopCase {
    const char* name;
    std::string config;      // text of CFG_TEST ("" for none)
    std::string script;      // driver commands
    std::vector<std::string> messages;  // lines (or parts) expected on standard output
    std::string stdin_text = "";
};

// Google Test prints the parameter in failure reports and test lists through this overload;
// printing only the name keeps that output to one word instead of the whole script and
// configuration.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Configuration text of a default Config. ConfigurationName below shows it sets up a 12 x 10 grid
// with 2 levels; the cases derive their broken variants from it.
std::string good() { return packedtest::config_text(Config{}); }

// Starts from a default Config and lets the lambda change only the fields a case is about. Every
// other value stays at the default that good() uses.
Config with(auto change) {
    Config c;
    change(c);
    return c;
}

// Replaces line n (from 1) of a configuration text.
std::string replace_line(const std::string& text, int n, const std::string& line) {
    // Splits the text at each newline into separate lines, dropping the newline characters.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The line number counts from 1, so n = 16 replaces lines[15]. at() throws std::out_of_range
    // when n is past the last line instead of writing out of bounds.
    lines.at(n - 1) = line;
    std::string out;
    // Each line is rejoined with a newline, so the result always ends in one, whatever the input
    // ended with.
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string first_lines(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// Sets up unit 20 from CFG_TEST starting at record 1, then opens DATA.TEST on it. Most cases start
// from these two commands.
const std::string set_open = "set 20 CFG_TEST 1\nopen 20 DATA.TEST\n";
// A PRSS field at level 1 with initialisation flag 1. The first four numbers are the times that
// DateChangeInsidePeriod's message prints ("4 3 1 12"), followed by minute 0, forecast hour 6,
// level 1, flag 1 and a constant field of 1013.25.
const std::string rec_prss = "rec 20 PRSS 4 3 1 12 0 6 1 1 const 1013.25\n";

std::vector<StopCase> cases() {
    return {
        {"GridTooSmall", packedtest::config_text(with([](Config& c) { c.nx = 10; c.ny = 10; })), set_open,
         {"*ERROR* pakset: Extended header exceeds limits...", " Maximum header length :  8000",
          " Required HEADER length:  156", " Available (nx*xy)     :  100"}},
        {"HeaderTooLong",
         packedtest::config_text(with([](Config& c) {
             // Thirty levels of 35 variables each raise the required header length to 8748, past
             // the 8000 maximum the message reports. The grid size stays at the default.
             c.levels.assign(30, {"500.0", std::vector<std::string>(35, "TEMP")});
         })),
         set_open, {"*ERROR* pakset: Extended header exceeds limits...", " Required HEADER length:  8748"}},
        {"FourthSetUp", good(), "set 20 CFG_TEST 1\nset 21 CFG_TEST 1\nset 20 CFG_TEST 1\nset 22 CFG_TEST 1\n",
         {"*ERROR* pakset: ", " Trying to intialize grid numbr:  4", " Exceeding max numbers of grids:  3"}},
        {"StartRecordNotAMultiple", good(), "set 20 CFG_TEST 2\n",
         {"*ERROR* pakset: position record not even multiple", "  Record numb in argument: 2",
          "  Records per time period: 6"}},
        {"DateChangeInsidePeriod", good(), set_open + rec_prss + "rec 20 TEMP 4 3 2 12 0 6 2 0 const 280\n",
         {"*ERROR* pakrec - at index:  1", "  Argument list times    :  4 3 2 12",
          "  Do not match initial   :  4 3 1 12"}},
        {"UnknownVariable", good(), set_open + "rec 20 RELH 4 3 1 12 0 6 2 0 const 50\n",
         {"*ERROR* pakrec: Variable not in CFG file", " Argument list variable:  RELH", " At level:  2",
          " File list:  TEMP UWND" + std::string(33 * 5, ' ')}},
        {"LevelAboveRange", good(), set_open + "rec 20 TEMP 4 3 1 12 0 6 3 0 const 280\n",
         {"*ERROR* pakrec  : Level indicator out of range", "  Argument level:  3", "  Valid Range   : 1 to  2"}},
        {"LevelBelowRange", good(), set_open + "rec 20 TEMP 4 3 1 12 0 6 0 0 const 280\n",
         {"*ERROR* pakrec  : Level indicator out of range", "  Argument level:  0"}},
        {"PakndxBeforePakrec", good(), set_open + "ndx 20\n", {"*ERROR* pakndx: no prior calls to pakrec"}},
        {"PakndxBeforePakrecLaterStart", good(), "set 20 CFG_TEST 7\nopen 20 DATA.TEST\nndx 20\n",
         {"*ERROR* pakndx: no prior calls to pakrec"}},
        {"PakrecUninitializedUnit", good(), set_open + "rec 30 PRSS 4 3 1 12 0 6 1 0 const 1\n",
         {"*ERROR* pakrec: Requesting uninitialized unit", " Require initial call to PAKSET for unit:  30"}},
        {"PakndxUninitializedUnit", "", "ndx 20\n", {"*ERROR* pakndx: Requesting uninitialized unit (call pakset)"}},
        {"NoDataFileOnUnit", good(), "set 20 CFG_TEST 1\n" + rec_prss,
         {"*ERROR* pakini: no packed data file open on unit 20"}},
        {"FieldWithNaN", good(), set_open + "rec 20 PRSS 4 3 1 12 0 6 1 0 nan\n",
         {"*ERROR* pakrec: field holds a value that is not a finite number"}},
        {"FieldWithInfinity", good(), set_open + "rec 20 PRSS 4 3 1 12 0 6 1 0 inf\n",
         {"*ERROR* pakrec: field holds a value that is not a finite number"}},
        {"DifferencesOverflow", good(), set_open + "rec 20 PRSS 4 3 1 12 0 6 1 0 overflow\n",
         {"*ERROR* pakrec: field differences exceed the range of the packing exponent"}},
        {"FieldSmallerThanGrid", good(), set_open + "rec 20 PRSS 4 3 1 12 0 6 1 0 short\n",
         {"*ERROR* pakrec: field array smaller than nx*ny", " Field array size:  119"}},
        {"PakinpWindowBeyondGrid", "", "inp 12 10 5 1 9 10\n", {"*ERROR* pakinp: window reaches beyond the packed grid"}},
        {"PakinpWindowAboveGrid", "", "inp 12 10 1 3 12 9\n", {"*ERROR* pakinp: window reaches beyond the packed grid"}},
        {"TooManyLevels", packedtest::config_text(with([](Config& c) { c.levels.assign(76, {"500.0", {"TEMP"}}); })),
         set_open, {"*ERROR* pakset: number of levels 76 outside 1 to 75"}},
        {"NoLevels", packedtest::config_text(with([](Config& c) { c.levels.clear(); })), set_open,
         {"*ERROR* pakset: number of levels 0 outside 1 to 75"}},
        {"TooManyVariables",
         packedtest::config_text(with([](Config& c) { c.levels[1].ids.assign(36, "TEMP"); })), set_open,
         {"*ERROR* pakset: variable count 36 of level line 2 outside 0 to 35"}},
        {"NoColumns", packedtest::config_text(with([](Config& c) { c.nx = 0; })), set_open,
         {"*ERROR* pakset: number of x points below 1: 0"}},
        {"NoRows", packedtest::config_text(with([](Config& c) { c.ny = -5; })), set_open,
         {"*ERROR* pakset: number of y points below 1: -5"}},
        {"UnreadableNumber", replace_line(good(), 16, "Numb X pt:          1x"), set_open,
         {"*ERROR* pakset: unreadable value in configuration file: CFG_TEST", " Line 16 (number of x points): Numb X pt:          1x"}},
        {"FileEndsEarly", first_lines(good(), 19), set_open,
         {"*ERROR* pakset: configuration file ends early: CFG_TEST", " Missing line 20 (level line)"}},
        {"PromptNameMissing", "", "set 20 CFG_NONE 1\n",
         {"Unable to find data configuration file:  METDATA.CFG", "Re-enter the file name ...",
          "*ERROR* pakset: unable to open data configuration file:  nosuch.cfg"},
         "nosuch.cfg\n"},
        {"PromptEndOfInput", "", "set 20 CFG_NONE 1\n",
         {"Re-enter the file name ...", "*ERROR* pakset: no configuration file name given on standard input"}},
    };
}

// Parameterised only by StopCase; it has no fixture state of its own.
class Stops : public ::testing::TestWithParam<StopCase> {};

// Each case gets a fresh temporary directory. The driver is started there with the relative name
// "script", so CFG_TEST and DATA.TEST are looked up and created inside that directory.
TEST_P(Stops, NumberedStop900) {
    const StopCase& c = GetParam();
    pkdtest::TempDir dir;
    // An empty config text leaves no CFG_TEST at all. This is how PakndxUninitializedUnit and the
    // pakinp cases run without any configuration file present.
    if (!c.config.empty()) pkdtest::write_file(dir.file("CFG_TEST"), c.config);
    pkdtest::write_file(dir.file("script"), c.script);
    const pkdtest::RunResult r =
        pkdtest::run_program(pkdtest::program_path("packed_driver"), {"script"}, dir.str(), c.stdin_text);
    // A process exit status keeps only the low 8 bits, so a stop with number 900 exits with 900 %
    // 256 = 132 (900 = 3 * 256 + 132). Both streams are printed on failure to show what the driver
    // said.
    EXPECT_EQ(r.exit_status, 900 % 256) << r.out << r.err;
    // The stop number must be the only thing on standard error; any extra output there fails the
    // case.
    EXPECT_EQ(r.err, "900\n");
    // Appending the newline anchors each message to the end of an output line. A part such as
    // "*ERROR* pakset: ", with its trailing space, must therefore end its line exactly.
    for (const std::string& m : c.messages) EXPECT_NE(r.out.find(m + "\n"), std::string::npos) << m << "\n--\n" << r.out;
    // A name typed at the prompt is only read, never created.
    EXPECT_FALSE(platform::file_exists(dir.file("nosuch.cfg")));
}

// The name generator gives each run the case's name, for example
// PackedLibrary/Stops.NumberedStop900/GridTooSmall. Google Test requires these names to be unique
// and made only of letters, digits and underscores, which every name in cases() is.
INSTANTIATE_TEST_SUITE_P(PackedLibrary, Stops, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The configuration name falls back to "METDATA.CFG", then to a name typed
// on standard input; either way the run goes on.
TEST(ConfigurationName, FallsBackToMetdataThenToThePrompt) {
    // The script names CFG_NONE, which is never written, so the driver must find its configuration
    // some other way.
    pkdtest::TempDir dir;
    pkdtest::write_file(dir.file("script"), "set 20 CFG_NONE 1\n");
    // With METDATA.CFG present, the first run takes it without prompting.
    pkdtest::write_file(dir.file("METDATA.CFG"), good());
    pkdtest::RunResult r = pkdtest::run_program(pkdtest::program_path("packed_driver"), {"script"}, dir.str());
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // The driver reports the grid as 12 by 10 with 2 levels, taken from the fallback file.
    EXPECT_NE(r.out.find("driver: pakset 12 10 2 METDATA.CFG\n"), std::string::npos) << r.out;

    // After the rename neither CFG_NONE nor METDATA.CFG exists, so the same script now reaches the
    // prompt, and "grid.cfg" is answered on standard input.
    std::filesystem::rename(dir.file("METDATA.CFG"), dir.file("grid.cfg"));
    r = pkdtest::run_program(pkdtest::program_path("packed_driver"), {"script"}, dir.str(), "grid.cfg\n");
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Re-enter the file name ...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("driver: pakset 12 10 2 grid.cfg\n"), std::string::npos) << r.out;
}

// A whole run in a process: the file the driver leaves behind is sound.
TEST(DriverRun, WritesASoundFile) {
    pkdtest::TempDir dir;
    pkdtest::write_file(dir.file("CFG_TEST"), good());
    // The script writes two periods. The first holds PRSS, a TEMP ramp and a UWND spike. The
    // second is opened by PRSS at hour 18 with forecast hour 12 and flag 1, and holds nothing
    // else. pakndx closes each period.
    pkdtest::write_file(dir.file("script"), set_open + rec_prss +
                                                "rec 20 TEMP 4 3 1 12 0 6 2 0 ramp 0.5 -1.25\n"
                                                "rec 20 UWND 4 3 1 12 0 6 2 0 spike 12.5 3 4\n"
                                                "ndx 20\n"
                                                "rec 20 PRSS 4 3 1 18 0 12 1 1 const 1000\n"
                                                "ndx 20\n");
    const pkdtest::RunResult r = pkdtest::run_program(pkdtest::program_path("packed_driver"), {"script"}, dir.str());
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    // Two index records plus four variable slots (PRSS and T02M at level 1, TEMP and UWND at level
    // 2) give 6 records per period.
    EXPECT_NE(r.out.find(" NOTICE pakset:\n Number of index records =  2\n Number of records /time =  6\n"),
              std::string::npos)
        << r.out;
    // The second period's initialisation covers records 7 to 12: one full period of 6 records
    // after the first.
    EXPECT_NE(r.out.find(" NOTICE pakini: start initialization rec =  7\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" NOTICE pakini:   end initialization rec =  12\n"), std::string::npos) << r.out;
    const pkdtest::PackedFile pf = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    EXPECT_TRUE(pf.problems.empty()) << ::testing::PrintToString(pf.problems);
    ASSERT_EQ(pf.periods.size(), 2u);
    EXPECT_EQ(pf.periods[1].header.forecast_hour, 12);
    // TEMP was written only in the first period, so its slot in the second stays a placeholder.
    // find takes the level counted from 0 here, while the script counts levels from 1. Its result
    // is dereferenced without a null check, so a missing TEMP slot would crash the test rather
    // than fail it.
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(pf.periods[1], "TEMP", 1)));
}

}  // namespace
