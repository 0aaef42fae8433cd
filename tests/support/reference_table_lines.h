// The line-by-line reading shared by the reference tables the fixture
// scripts write (PROJ positions, angles, grid values): one record a line,
// its first word its kind; blank lines and lines starting with '#' are
// skipped.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace pkdtest {

// Calls read(kind, words) for every record line, words positioned after
// the kind; read returns false for a line it cannot take, which throws
// naming the file and the line.
inline void read_table_lines(const std::string& path,
                             const std::function<bool(const std::string& kind, std::istringstream& words)>& read) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (!read(kind, words)) throw std::runtime_error(path + ":" + std::to_string(number) + ": bad line");
    }
}

}  // namespace pkdtest
