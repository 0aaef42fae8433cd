// Shared helpers of the packed data library tests: grid configuration files,
// a fresh library state per test and the packed data file on its unit.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "packed/packed.h"
#include "packed/packed_state.h"
#include "platform/units.h"
#include "run_program.h"

namespace packedtest {

struct Level {
    std::string value;  // written in columns 21-26 as given (right-justified)
    std::vector<std::string> ids;
};

struct Config {
    std::string model = "TEST";
    int grid_number = 99;
    int vertical = 2;
    std::array<double, 12> grids{0.5, -97.5, 90.0, 1000.0, -1234.0, 9.999999, 0.0, -0.5, 45.0, 123.456, -12.25, 0.0};
    int nx = 12, ny = 10;
    std::vector<Level> levels{{"0.0", {"PRSS", "T02M"}}, {"850.0", {"TEMP", "UWND"}}};
    bool labelled = true;
};

inline std::string pad(const std::string& s, std::size_t w) {
    std::string out = s;
    out.resize(w, ' ');
    return out;
}

inline std::string right(const std::string& s, std::size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

// The text of a grid configuration file: 18 value lines and the level lines,
// values from column 21, columns 1-20 labelled or blank.
inline std::string config_text(const Config& c) {
    static const char* labels[18] = {"Model Type:", "Grid Numb:",  "Vert Coord:", "Pole Lat:",  "Pole Lon:",
                                     "Ref Lat:",    "Ref Lon:",    "Grid Size:",  "Orientation:", "Cone Angle:",
                                     "Sync X Pt:",  "Sync Y Pt:",  "Sync Lat:",   "Sync Lon:",   "Reserved:",
                                     "Numb X pt:",  "Numb Y pt:",  "Numb Levels:"};
    std::vector<std::string> values;
    values.push_back(c.model);
    values.push_back(right(std::to_string(c.grid_number), 4));
    values.push_back(right(std::to_string(c.vertical), 4));
    for (double g : c.grids) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%10.6f", g);
        values.emplace_back(buffer);
    }
    values.push_back(right(std::to_string(c.nx), 4));
    values.push_back(right(std::to_string(c.ny), 4));
    values.push_back(right(std::to_string(c.levels.size()), 4));
    std::string text;
    for (int i = 0; i < 18; ++i) text += pad(c.labelled ? labels[i] : "", 20) + values[i] + "\n";
    for (std::size_t l = 0; l < c.levels.size(); ++l) {
        char head[40];
        std::snprintf(head, sizeof head, "Level %2zu:", l);
        std::string line = pad(c.labelled ? head : "", 20) + right(c.levels[l].value, 6) +
                           right(std::to_string(c.levels[l].ids.size()), 3);
        for (const std::string& id : c.levels[l].ids) line += " " + id;
        text += line + "\n";
    }
    return text;
}

// Clears the library's state and every open unit, as at program start.
inline void reset_library() {
    platform::units().close_all();
    packed::output().reset();
}

// Sets up a grid from a configuration written into dir and opens the packed
// data file on the unit. Returns NX, NY, NZ through the references.
inline void set_up(const pkdtest::TempDir& dir, const Config& c, int unit, const std::string& data_name,
                   int start_record, int& nx, int& ny, int& nz) {
    const std::string cfg = dir.file("CFG_" + data_name);
    pkdtest::write_file(cfg, config_text(c));
    std::string name = cfg;
    packed::pakset(unit, name, start_record, nx, ny, nz);
    auto file = platform::DirectFile::open(dir.file(data_name), static_cast<std::size_t>(nx) * ny + 50,
                                           platform::DirectFile::Access::ReadWrite);
    platform::units().attach(unit, std::move(file));
}

// Flushes the unit so that the file on disk holds every record written.
inline void flush_unit(int unit) {
    if (auto* f = platform::units().get<platform::DirectFile>(unit)) f->flush();
}

}  // namespace packedtest
