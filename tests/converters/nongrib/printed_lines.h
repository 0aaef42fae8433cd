// What a program printed, line by line, for the tests of the non-GRIB
// programs.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace nongribtest {

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the run printed this whole line on standard output.
inline bool has_line(const pkdtest::RunResult& run, const std::string& line) {
    const auto lines = split_lines(run.out);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace nongribtest
