// What dastrin's reading of a GRIB file does with damaged input: a damaged
// length field never hides a message (one whose sections are whole is taken
// by them), a "GRIB" without sound sections is passed over; either is named
// once (file, byte offset, both lengths), the rest is converted and the run
// ends with status 1; a message cut short by the end of the file is reported
// and marks the input damaged; a header that does not decode in the
// analysis is named and ends the run before anything is written.
#include "dastrin_test.h"
#include "grib_files.h"
#include "platform/units.h"

namespace {

using dastrintest::DastrinTest;

std::string head(const std::string& bytes) {
    const std::size_t length = static_cast<unsigned char>(bytes[4]) << 16 | static_cast<unsigned char>(bytes[5]) << 8 |
                               static_cast<unsigned char>(bytes[6]);
    return bytes.substr(0, length);
}

// The length of the first message of the fixture the damaged files are made of.
std::string first_length(std::size_t less = 0) {
    return std::to_string(head(pkdtest::read_file(dastrintest::kFixtures + "ecmwf_pressure.grib1")).size() - less);
}

// ecmwf_pressure.grib1 without its two 18 h messages (the cloud and the
// 300 hPa temperature after the analysed times, which are named and left
// out): a file that converts with status 0, whose damages alone then make
// the status.
std::string sound_file() {
    std::vector<std::string> messages =
        pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + "ecmwf_pressure.grib1"));
    messages.resize(messages.size() - 2);
    std::string bytes;
    for (const std::string& m : messages) bytes += m;
    return bytes;
}

std::string with_length(std::string message, std::size_t length) {
    message[4] = static_cast<char>(length >> 16);
    message[5] = static_cast<char>(length >> 8);
    message[6] = static_cast<char>(length);
    return message;
}

class DastrinScan : public DastrinTest {
protected:
    struct Converted {
        int status = 0;
        std::vector<std::string> configuration;
    };
    // The status of a run on a file of these bytes and the grid
    // configuration it writes.
    Converted convert(const std::string& bytes) {
        pkdtest::write_file(dir.file("input.grib1"), bytes);
        const auto outcome = run({"-iinput.grib1"});
        EXPECT_FALSE(outcome.stop) << (outcome.stop ? outcome.stop->what() : "");
        return {outcome.status, lines("CFG_PKD")};
    }
};

TEST_F(DastrinScan, HeadsWithoutSectionsArePassedOverAndShortLengthsHideNothing) {
    const std::string file = sound_file();
    const Converted clean = convert(file);
    EXPECT_EQ(clean.status, 0);
    ASSERT_EQ(clean.configuration.size(), 23u);
    // A "GRIB" of length 0 with nothing like sections after it: passed over.
    const std::string zero = std::string("junkGRIB") + std::string(3, '\0') + '\1';
    const Converted after_zero = convert(zero + file);
    EXPECT_EQ(after_zero.status, 1);
    EXPECT_EQ(after_zero.configuration, clean.configuration);
    // A length shorter than the smallest message on a sound message: taken
    // by its sections.
    const std::string first = head(file);
    const Converted short_length = convert(with_length(first, 20) + file.substr(first.size()));
    EXPECT_EQ(short_length.status, 1);
    EXPECT_EQ(short_length.configuration, clean.configuration);
}

// A damaged length field: a message whose sections are whole and end with
// "7777" is taken by them, one whose sections are damaged too is passed
// over; either is named once with its offset and both lengths, the messages
// after it are converted, and the run ends with status 1.
struct DamagedLength {
    std::string name;
    std::function<std::string(const std::string&)> damage;  // of the first message
    std::string line;                                       // the line that names it, after the file
    bool taken = true;                                      // converted after all
};

void PrintTo(const DamagedLength& c, std::ostream* os) { *os << c.name; }

class DastrinDamagedLength : public DastrinScan, public ::testing::WithParamInterface<DamagedLength> {
protected:
    pkdtest::RunResult dastrin(const std::vector<std::string>& arguments) const {
        return pkdtest::run_program(pkdtest::program_path("dastrin"), arguments, dir.str());
    }
};

TEST_P(DastrinDamagedLength, NamedWithItsOffsetAndTheRestConverted) {
    const std::string file = sound_file();
    const std::string first = head(file);
    const std::string rest = file.substr(first.size());
    const Converted expected = convert(GetParam().taken ? file : rest);
    ASSERT_EQ(expected.status, 0);
    const std::string expected_data = pkdtest::read_file(dir.file("DATA.PKD"));
    for (const char* name : {"DATA.PKD", "CFG_PKD", "CFG_GRIB", "PKDTIME", "MESSAGE"}) {
        std::filesystem::remove(dir.file(name));
    }

    pkdtest::write_file(dir.file("damaged.grib1"), GetParam().damage(first) + rest);
    const auto r = dastrin({"-idamaged.grib1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
    const std::string line = GetParam().line + "\n";
    const auto at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "named more than once:\n" << r.out;
    EXPECT_EQ(lines("CFG_PKD"), expected.configuration);
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.PKD")), expected_data);
}

const std::string kTaken = "GRIB message length does not match its sections, taken by its sections: file "
                           "damaged.grib1, byte offset 0, ";

INSTANTIATE_TEST_SUITE_P(
    Damages, DastrinDamagedLength,
    ::testing::Values(
        // Shorter than its sections.
        DamagedLength{"Sixty", [](const std::string& m) { return with_length(m, 60); },
                      kTaken + "declared length 60, length the sections give " + first_length()},
        // One octet short: no room for the end marker.
        DamagedLength{"NoEndMarker", [](const std::string& m) { return with_length(m, m.size() - 1); },
                      kTaken + "declared length " + first_length(1) + ", length the sections give " + first_length()},
        // A product definition of 200 octets: the sections do not hold.
        DamagedLength{"LongProductDefinition",
                      [](std::string m) {
                          m[10] = static_cast<char>(200);
                          return m;
                      },
                      "GRIB message damaged, passed over: file damaged.grib1, byte offset 0, declared length " +
                          first_length() + ", length the sections give none",
                      false}),
    [](const auto& info) { return info.param.name; });

TEST_F(DastrinScan, AMessageCutByTheEndOfTheFileIsReportedAndMarksTheInput) {
    const std::string file = pkdtest::read_file(dastrintest::kFixtures + "ukmo_pressure.grib1");
    pkdtest::write_file(dir.file("cut.grib1"), file.substr(0, file.size() - 30));
    const auto run = set_up({"-icut.grib1"});
    EXPECT_TRUE(run->input_damaged());
    EXPECT_EQ(run->state().analysis.nlvl, 2);
}

TEST_F(DastrinScan, TheBufferGrowsToTheLongestMessage) {
    copy("ecmwf_pressure.grib1");
    copy("ecmwf_hybrid.grib1");
    const auto run = set_up({"-iecmwf_hybrid.grib1", "-secmwf_pressure.grib1"});
    const auto longest = dastrintest::longest_message(pkdtest::read_file(dir.file("ecmwf_pressure.grib1")));
    EXPECT_GT(longest, dastrintest::longest_message(pkdtest::read_file(dir.file("ecmwf_hybrid.grib1"))));
    EXPECT_EQ(run->state().analysis.buffer_size, longest);
    const auto log = lines("MESSAGE");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("Input buffer allocation:", 0) == 0; }),
              2);
    EXPECT_TRUE(logged("Input buffer allocation:  " + std::to_string(longest)));
}

// A product definition dated in month 13: the header does not decode. The
// analysis names it and goes on through the file; the run then ends with
// stop 108 before anything is written.
TEST_F(DastrinScan, AHeaderThatDoesNotDecodeInTheAnalysisIsNamedAndStops108) {
    std::string file = pkdtest::read_file(dastrintest::kFixtures + "ecmwf_pressure.grib1");
    const std::size_t second = head(file).size();
    file[second + 8 + 13] = 13;  // product definition octet 14, the month
    pkdtest::write_file(dir.file("bad_month.grib1"), file);
    const auto outcome = run({"-ibad_month.grib1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(outcome.stop->code(), 108);
    EXPECT_TRUE(outcome.stop->lines().empty());
    const auto log = lines("MESSAGE");
    const auto at = std::find(log.begin(), log.end(), "Error GRBHDR:  15");
    ASSERT_NE(at, log.end());
    ASSERT_NE(at + 1, log.end());
    EXPECT_EQ(*(at + 1), "Record skipped: file bad_month.grib1 byte offset " + std::to_string(second));
    // The messages after it were analysed.
    EXPECT_TRUE(logged("New time period found:  24 3 15 18"));
    for (const char* name : {"CFG_GRIB", "CFG_PKD", "DATA.PKD", "PKDTIME"}) {
        EXPECT_FALSE(platform::file_exists(dir.file(name))) << name;
    }
}

// A grid type the decoder does not read is named by number and kind (not by
// the decoder's bare status) in the analysis, which then stops with 108.
TEST_F(DastrinScan, AGridTypeTheDecoderDoesNotReadIsNamed) {
    const std::string rotated = pkdtest::read_file(std::string(PKD_FIXTURES_DIR) + "/damaged/rotated_ll.grib1");
    pkdtest::write_file(dir.file("rotated.grib1"),
                        rotated + pkdtest::read_file(dastrintest::kFixtures + "ecmwf_pressure.grib1"));
    const auto outcome = run({"-irotated.grib1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->code(), 108);
    const auto log = lines("MESSAGE");
    const auto at = std::find(log.begin(), log.end(), "grid type 10 (rotated latitude-longitude) is not supported");
    ASSERT_NE(at, log.end());
    ASSERT_NE(at + 1, log.end());
    EXPECT_EQ(*(at + 1), "Record skipped: file rotated.grib1 byte offset 0");
    EXPECT_TRUE(std::find(log.begin(), log.end(), "Error GRBHDR:  4") == log.end());
}

// A supplemental file that holds no GRIB message at all (empty here) is
// named; the primary file's periods are converted and the run ends with
// status 1.
TEST_F(DastrinScan, AFileWithoutAnyMessageIsNamed) {
    copy("ecmwf_pressure.grib1");
    pkdtest::write_file(dir.file("empty.grib1"), "");
    testing::internal::CaptureStdout();
    const auto outcome = run({"-iecmwf_pressure.grib1", "-sempty.grib1"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(out.find("File holds no GRIB message: empty.grib1\n"), std::string::npos) << out;
    EXPECT_TRUE(platform::file_exists(dir.file("DATA.PKD")));
}

}  // namespace
