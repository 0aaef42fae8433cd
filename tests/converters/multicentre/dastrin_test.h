// What the dastrin tests share: a working folder holding copies of the
// multi-centre fixtures, in-process runs whose stops are caught, and the
// files a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dastrin_run.h"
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

    pkdtest::TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
};

// A test name from any text: its letters and digits.
std::string test_name(const std::string& text);

// The length of the longest GRIB message of a file (the messages back to back).
std::int64_t longest_message(const std::string& bytes);

// The line a run that stops after its set-up writes.
inline const std::string kSetUpOnly =
    "Output set up in CFG_PKD; this version converts no time period yet: no period written";

}  // namespace dastrintest
