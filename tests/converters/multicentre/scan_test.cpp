// What dastrin's reading of a GRIB file passes over: a "GRIB" whose declared
// length cannot hold its sections (zero included) is no message start, and
// the header decoder never reads past a message; a message cut short by the
// end of the file is reported and marks the input damaged.
#include "dastrin_test.h"
#include "grib_input.h"
#include "platform/units.h"

namespace {

using dastrintest::DastrinTest;

std::string head(const std::string& bytes) {
    const std::size_t length = static_cast<unsigned char>(bytes[4]) << 16 | static_cast<unsigned char>(bytes[5]) << 8 |
                               static_cast<unsigned char>(bytes[6]);
    return bytes.substr(0, length);
}

std::string with_length(std::string message, std::size_t length) {
    message[4] = static_cast<char>(length >> 16);
    message[5] = static_cast<char>(length >> 8);
    message[6] = static_cast<char>(length);
    return message;
}

class DastrinScan : public DastrinTest {
protected:
    // The grid configuration a run on a file of these bytes writes.
    std::vector<std::string> configuration(const std::string& bytes) {
        pkdtest::write_file(dir.file("input.grib1"), bytes);
        const auto outcome = run({"-iinput.grib1"});
        EXPECT_FALSE(outcome.stop) << (outcome.stop ? outcome.stop->what() : "");
        return lines("CFG_PKD");
    }
};

TEST_F(DastrinScan, SectionsFitTheirMessage) {
    const std::string file = pkdtest::read_file(dastrintest::kFixtures + "ukmo_pressure.grib1");
    const std::string m = head(file);
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_TRUE(multicentre::sections_fit(bytes(m)));
    EXPECT_FALSE(multicentre::sections_fit(bytes(m.substr(0, m.size() - 1))));  // no room for "7777"
    EXPECT_FALSE(multicentre::sections_fit(bytes(m.substr(0, 60))));
    EXPECT_FALSE(multicentre::sections_fit(bytes(m.substr(0, 8))));
    std::string long_pds = m;
    long_pds[10] = static_cast<char>(200);  // product definition of 200 octets
    EXPECT_FALSE(multicentre::sections_fit(bytes(long_pds)));
}

TEST_F(DastrinScan, ZeroLengthAndShortLengthStartsArePassedOver) {
    const std::string file = pkdtest::read_file(dastrintest::kFixtures + "ecmwf_pressure.grib1");
    const auto clean = configuration(file);
    ASSERT_EQ(clean.size(), 23u);
    const std::string zero = std::string("junkGRIB") + std::string(3, '\0') + '\1';
    EXPECT_EQ(configuration(zero + file), clean);
    // The first message with a length of 60 octets, shorter than its
    // sections: passed over byte by byte, the rest of the file is read.
    const std::string first = head(file);
    const std::string rest = file.substr(first.size());
    const auto without_first = configuration(rest);
    ASSERT_EQ(without_first.size(), 23u);
    EXPECT_EQ(configuration(with_length(first, 60) + rest), without_first);
    // And shorter than the smallest message.
    EXPECT_EQ(configuration(with_length(first, 20) + rest), without_first);
}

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

}  // namespace

namespace {

// A product definition dated in month 13: the header does not decode.
TEST_F(DastrinScan, AHeaderThatDoesNotDecodeIsStop108) {
    std::string file = pkdtest::read_file(dastrintest::kFixtures + "ecmwf_pressure.grib1");
    file[8 + 13] = 13;  // product definition octet 14, the month
    pkdtest::write_file(dir.file("bad_month.grib1"), file);
    const auto outcome = run({"-ibad_month.grib1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), platform::Stop::Kind::numbered);
    EXPECT_EQ(outcome.stop->code(), 108);
    EXPECT_EQ(outcome.stop->lines(), std::vector<std::string>{"Error GRBHDR:  15"});
    EXPECT_TRUE(logged("Error GRBHDR:  15"));
}

}  // namespace
