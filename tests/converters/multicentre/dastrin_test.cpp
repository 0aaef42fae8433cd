/*
 * Helpers shared by the dastrin tests: they run the multi-centre conversion in the working folder,
 * either in process or as the dastrin program, and read back what the runs and fixtures hold.
 * In-process runs call start_run first, and units are closed after a run or before its files are
 * read back, so the readers see complete files. Program runs delete the previous run's outputs
 * first. Fixture lookups pair the k-th line of a .list file with the k-th message of the GRIB file
 * and the k-th row of its .values file.
 */
#include "dastrin_test.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/run.h"
#include "grib_files.h"
#include "platform/units.h"

namespace dastrintest {

// SetUp and TearDown both call start_run, so each test begins and ends with that call.
void DastrinTest::SetUp() { common::start_run(); }

void DastrinTest::TearDown() { common::start_run(); }

void DastrinTest::copy(const std::string& name) const {
    pkdtest::write_file(dir.file(name), pkdtest::read_file(kFixtures + name));
}

// Only platform::Stop is caught: status is then the stop's code, otherwise convert's return value,
// and units are closed either way.
Outcome DastrinTest::run(const std::vector<std::string>& arguments) const {
    Outcome outcome;
    common::start_run();
    try {
        outcome.status = multicentre::convert(arguments);
    } catch (const platform::Stop& stop) {
        outcome.stop = stop;
        outcome.status = stop.code();
    }
    platform::units().close_all();
    return outcome;
}

// Runs start, read_inputs and set_up_output in that order, then returns the Run so a test can
// inspect its state; units stay open.
std::unique_ptr<multicentre::Run> DastrinTest::set_up(const std::vector<std::string>& arguments) const {
    common::start_run();
    auto run = std::make_unique<multicentre::Run>(multicentre::command(arguments));
    run->start();
    run->read_inputs();
    run->set_up_output();
    return run;
}

ProgramOutput DastrinProgramTest::dastrin(const std::vector<std::string>& arguments) const {
    // Removes the four outputs first, so the files read below can only come from this run.
    for (const char* name : {"DATA.PKD", "PKDTIME", "CFG_PKD", "CFG_GRIB"}) std::filesystem::remove(dir.file(name));
    const pkdtest::RunResult r = pkdtest::run_program(pkdtest::program_path("dastrin"), arguments, dir.str());
    EXPECT_EQ(r.err, "");
    ProgramOutput output{r.exit_status, {}, pkdtest::read_file(dir.file("CFG_PKD")),
                         pkdtest::read_file(dir.file("PKDTIME")), pkdtest::read_file(dir.file("DATA.PKD"))};
    std::istringstream in(r.out);
    // Splits stdout at newlines; getline yields no empty last line after a trailing newline.
    for (std::string line; std::getline(in, line);) output.out.push_back(line);
    return output;
}

void DastrinProgramTest::write(const std::string& name, const std::string& fixture,
                               const std::function<void(std::vector<std::string>&)>& rearrange) const {
    std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(kFixtures + fixture));
    // The callback may replace, erase or reorder messages; they are written back to back.
    rearrange(messages);
    std::string bytes;
    for (const std::string& m : messages) bytes += m;
    pkdtest::write_file(dir.file(name), bytes);
}

std::vector<std::string> DastrinTest::lines(const std::string& name) const {
    platform::units().close_all();
    return pkdtest::read_lines(dir.file(name));
}

// Keeps only letters and digits, for example "-g3" gives "g3".
std::string test_name(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

std::int64_t longest_message(const std::string& bytes) {
    std::int64_t longest = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const auto octet = [&](std::size_t k) { return static_cast<std::int64_t>(static_cast<unsigned char>(bytes[at + k])); };
        // Octets 4 to 6 are read as a big-endian 24-bit message length, for example 0x00 0x01 0x2C
        // gives 300; the scan then jumps by that length.
        const std::int64_t length = octet(4) << 16 | octet(5) << 8 | octet(6);
        // A length under 8 stops the scan, so a bad length cannot stall it or step backwards.
        if (length < 8) break;
        longest = std::max(longest, length);
        at += static_cast<std::size_t>(length);
    }
    return longest;
}

bool DastrinTest::logged(const std::string& text) const {
    for (const std::string& line : lines("MESSAGE")) {
        // rfind with position 0 matches only at the start, so this is a starts-with test.
        if (line.rfind(text, 0) == 0) return true;
    }
    return false;
}

int DastrinTest::logged_count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines("MESSAGE")) {
        if (line.rfind(text, 0) == 0) ++n;
    }
    return n;
}

pkdtest::PackedFile DastrinTest::data_file() const {
    platform::units().close_all();
    return pkdtest::read_packed_file(dir.file("DATA.PKD"));
}

std::vector<Listed> listing(const std::string& fixture) {
    std::vector<Listed> out;
    for (const std::string& line : pkdtest::read_lines(kFixtures + fixture + ".list")) {
        std::istringstream words(line);
        std::string centre;
        Listed m;
        int date = 0, time = 0, p1 = 0;
        // Lines without all seven fields are skipped.
        if (!(words >> centre >> m.parameter >> m.level_type >> m.level >> date >> time >> p1)) continue;
        // The date is subtracted as an integer and HHMM is cut to its hour, for example 20240315,
        // 1200, P1 6 gives 18.
        m.valid_hour = (date - 20240315) * 24 + time / 100 + p1;
        out.push_back(m);
    }
    return out;
}

std::vector<std::vector<float>> decoded(const std::string& fixture) {
    return pkdtest::read_values_file(kFixtures + fixture + ".values");
}

std::vector<float> message_values(const std::string& fixture, int parameter, int level, int valid_hour) {
    const std::vector<Listed> messages = listing(fixture);
    for (std::size_t k = 0; k < messages.size(); ++k) {
        const Listed& m = messages[k];
        // Row k of the .values file belongs to listed message k; at() throws when there are fewer
        // rows.
        if (m.parameter == parameter && m.level == level && m.valid_hour == valid_hour) return decoded(fixture).at(k);
    }
    ADD_FAILURE() << fixture << ": no message of parameter " << parameter << " level " << level << " at "
                  << valid_hour << " h";
    return {};
}

std::int64_t message_offset(const std::string& fixture, int parameter, int level, int valid_hour) {
    const std::vector<Listed> messages = listing(fixture);
    const std::vector<std::string> bytes = pkdtest::grib_messages(pkdtest::read_file(kFixtures + fixture));
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < messages.size() && k < bytes.size(); ++k) {
        const Listed& m = messages[k];
        if (m.parameter == parameter && m.level == level && m.valid_hour == valid_hour) return offset;
        // The offset is the sum of the lengths of the messages before the match; -1 is returned
        // with a failure when none matches.
        offset += static_cast<std::int64_t>(bytes[k].size());
    }
    ADD_FAILURE() << fixture << ": no message of parameter " << parameter << " level " << level << " at "
                  << valid_hour << " h";
    return -1;
}

std::vector<float> rows_from_south(const std::vector<float>& values, int ni, int nj) {
    std::vector<float> out;
    // The last stored row comes first: ni 3, nj 2, {a,b,c,d,e,f} gives {d,e,f,a,b,c}.
    for (int j = nj; j >= 1; --j) {
        const auto row = values.begin() + static_cast<std::ptrdiff_t>(j - 1) * ni;
        out.insert(out.end(), row, row + ni);
    }
    return out;
}

float packing_tolerance(const pkdtest::Record& record, float unpacked) {
    // With precision 0.1 the allowance is 0.101, or 0.202 where the unpacked value is 0.
    return record.label.precision * (unpacked == 0.0f ? 2.02f : 1.01f);
}

float beyond_packing(const pkdtest::Record& record, const std::vector<float>& expected, int nx, int ny) {
    const std::vector<float> got = pkdtest::unpack(record, nx, ny);
    float worst = 0.0f;
    for (std::size_t k = 0; k < got.size() && k < expected.size(); ++k) {
        const float allowed = packing_tolerance(record, got[k]) + 1e-6f * std::fabs(expected[k]);
        worst = std::max(worst, std::fabs(got[k] - expected[k]) - allowed);
    }
    // A size mismatch returns 1e30, so any bound on the result fails.
    if (got.size() != expected.size()) return 1e30f;
    return std::max(worst, 0.0f);
}

}  // namespace dastrintest
