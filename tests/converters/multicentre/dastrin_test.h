// What the dastrin tests share: a working folder holding copies of the
// multi-centre fixtures, in-process runs whose stops are caught, and the
// files a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dastrin_run.h"
#include "packed_reader.h"
#include "platform/process.h"
#include "run_program.h"
#include "stops.h"

namespace dastrintest {

inline const std::string kFixtures = std::string(PKD_FIXTURES_DIR) + "/multicentre/";

// How an in-process run ended.
struct Outcome {
    int status = 0;                     // returned, or the stop's code
    std::optional<platform::Stop> stop;  // the stop, when the run stopped
};

class DastrinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies a fixture into the working folder.
    void copy(const std::string& name) const;
    // Runs the conversion in-process; every unit is closed afterwards.
    Outcome run(const std::vector<std::string>& arguments) const;
    // A run up to the output set-up, kept for its state.
    std::unique_ptr<multicentre::Run> set_up(const std::vector<std::string>& arguments) const;
    // The lines of a file the run wrote (every unit is closed first, so the
    // file is complete).
    std::vector<std::string> lines(const std::string& name) const;
    // Whether the log holds a line that starts with text.
    bool logged(const std::string& text) const;
    // How many log lines start with text.
    int logged_count(const std::string& text) const;
    // The packed data file the run wrote.
    pkdtest::PackedFile data_file() const;

    pkdtest::TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
};

// What dastrin run as a program leaves.
struct ProgramOutput {
    int status = -1;
    std::vector<std::string> out;  // standard output, line by line
    std::string configuration, times, data;
};

// dastrin run as a program in the working folder.
class DastrinProgramTest : public DastrinTest {
protected:
    // A run after the outputs of the one before are removed; it writes
    // nothing on standard error.
    ProgramOutput dastrin(const std::vector<std::string>& arguments) const;
    // A fixture's messages, rearranged, written as a file of the folder.
    void write(const std::string& name, const std::string& fixture,
               const std::function<void(std::vector<std::string>&)>& rearrange) const;
};

// A message of a fixture as its header listing (.list) shows it, with its
// valid time in hours from 2024-03-15 00 UTC.
struct Listed {
    int parameter = 0;
    std::string level_type;  // "pl", "sfc", "ml", ...
    int level = 0;
    int valid_hour = 0;
};
std::vector<Listed> listing(const std::string& fixture);

// The values of a fixture's messages as ecCodes decoded them (.values), in
// message order.
std::vector<std::vector<float>> decoded(const std::string& fixture);

// The decoded values of the one message of a fixture with this parameter,
// level and valid hour (a failed test when there is none).
std::vector<float> message_values(const std::string& fixture, int parameter, int level, int valid_hour);

// The byte offset of that message in the fixture (its messages back to
// back).
std::int64_t message_offset(const std::string& fixture, int parameter, int level, int valid_hour);

// Values in message order of a grid stored north to south (ni by nj), with
// the rows turned to run from the south as the output grids hold them.
std::vector<float> rows_from_south(const std::vector<float>& values, int ni, int nj);

// How far a value unpacked from a record may lie from the value packed: the
// precision, twice that where the unpacking gave 0 (values smaller than
// the precision are read back as 0).
float packing_tolerance(const pkdtest::Record& record, float unpacked);

// The largest difference between a record's values and the expected ones
// beyond what its packing allows (its precision, and a relative 1e-6);
// 0 when every point is within.
float beyond_packing(const pkdtest::Record& record, const std::vector<float>& expected, int nx, int ny);

// A test name from any text: its letters and digits.
std::string test_name(const std::string& text);

// The length of the longest GRIB message of a file (the messages back to back).
std::int64_t longest_message(const std::string& bytes);

}  // namespace dastrintest
