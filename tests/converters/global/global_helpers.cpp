#include "global_helpers.h"

#include "reference_table_lines.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace gtest_global {

std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/global/" + name; }

pkdtest::RunResult run_fendrak(const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path("fendrak"), args, dir.str());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<ReferenceGrid> read_reference(const std::string& path) {
    std::vector<ReferenceGrid> table;
    pkdtest::read_table_lines(path, [&](const std::string& kind, std::istringstream& words) {
        if (kind == "grid") {
            ReferenceGrid g;
            words >> g.name >> g.nx >> g.ny;
            for (float& v : g.grids) words >> v;
            table.push_back(g);
            return static_cast<bool>(words);
        }
        if (table.empty()) return false;
        if (kind == "args") {
            std::string arg;
            while (words >> arg) table.back().args.push_back(arg);
            return true;
        }
        if (kind == "proj") return true;
        if (kind != "pt") return false;
        GridPoint p;
        std::string turn;
        words >> p.i >> p.j >> p.lat >> p.lon >> turn;
        if (!words) return false;
        p.turn = turn == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::stod(turn);
        table.back().points.push_back(p);
        return true;
    });
    return table;
}

const std::vector<ReferenceGrid>& committed_reference() {
    static const std::vector<ReferenceGrid> table = read_reference(fixture("output_grids.txt"));
    return table;
}

std::vector<float> field_of(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny) {
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    if (r == nullptr || pkdtest::is_placeholder(*r)) {
        ADD_FAILURE() << "no field " << id << " at level index " << level_index;
        return std::vector<float>(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), NAN);
    }
    return pkdtest::unpack(*r, nx, ny);
}

bool packed_near(const pkdtest::Record& record, float unpacked, double expected, double extra) {
    const double half_step = std::ldexp(1.0, record.label.exponent - 8);
    const double rounding = std::ldexp(1.0, std::ilogb(std::max(std::fabs(expected), 1e-30)) - 21);
    double bound = half_step + rounding + extra;
    if (unpacked == 0.0f) bound += record.label.precision;
    return std::fabs(unpacked - expected) <= bound;
}

int level_index(int hpa) {
    static const std::array<int, 23> levels{1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600, 550,
                                            500,  450, 400, 350, 300, 250, 200, 150, 100, 50,  20};
    for (std::size_t l = 0; l < levels.size(); ++l) {
        if (levels[l] == hpa) return static_cast<int>(l) + 1;
    }
    ADD_FAILURE() << "no level " << hpa;
    return -1;
}

}  // namespace gtest_global
