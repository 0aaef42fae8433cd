// Test driver of the packed data library: runs a script of set-ups, fields
// and period closes against the library, one command per line.
//
//   set UNIT CONFIG START           pakset; prints NX NY NZ and the name used
//   open UNIT FILE                  opens FILE read-write on UNIT with the
//                                   record length of the last set-up
//   rec UNIT ID YY MM DD HH MI FH LEVEL INIT FIELD
//                                   pakrec with a field described by FIELD:
//                                     const V        every point V
//                                     spike V I J    0 with V at (I,J)
//                                     ramp DX DY     (i-1)*DX + (j-1)*DY
//                                     nan | inf      const 1 with one bad point
//                                     overflow       alternating -3e38, 3e38
//                                     short          one value fewer than NX*NY
//   ndx UNIT                        pakndx
//   inp NX NY FC FR LX LY           pakinp of a constant field with that window
//   close UNIT                      closes the unit
// Blank lines and lines starting with # are skipped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "packed/packed.h"
#include "platform/process.h"
#include "platform/units.h"

namespace {

struct Grid {
    int nx = 0, ny = 0, nz = 0;
};

std::vector<float> make_field(std::istringstream& in, const Grid& g) {
    const std::size_t n = static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny);
    std::string kind;
    in >> kind;
    std::vector<float> f(n, 0.0f);
    if (kind == "const") {
        float v = 0.0f;
        in >> v;
        f.assign(n, v);
    } else if (kind == "spike") {
        float v = 0.0f;
        int i = 1, j = 1;
        in >> v >> i >> j;
        f.at(static_cast<std::size_t>(j - 1) * g.nx + (i - 1)) = v;
    } else if (kind == "ramp") {
        float dx = 0.0f, dy = 0.0f;
        in >> dx >> dy;
        for (int j = 0; j < g.ny; ++j)
            for (int i = 0; i < g.nx; ++i) f[static_cast<std::size_t>(j) * g.nx + i] = i * dx + j * dy;
    } else if (kind == "nan" || kind == "inf") {
        f.assign(n, 1.0f);
        f[n / 2] = kind == "nan" ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    } else if (kind == "overflow") {
        for (std::size_t k = 0; k < n; ++k) f[k] = (k % 2) ? 3.0e38f : -3.0e38f;
    } else if (kind == "short") {
        f.resize(n - 1);
    } else {
        std::cerr << "packed_driver: unknown field kind " << kind << "\n";
        platform::plain_stop(2);
    }
    return f;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: packed_driver SCRIPT\n";
        return 2;
    }
    std::ifstream script(args[0]);
    if (!script) {
        std::cerr << "packed_driver: cannot read " << args[0] << "\n";
        return 2;
    }
    Grid grid;
    std::vector<std::uint8_t> work;
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream in(line);
        std::string command;
        if (!(in >> command) || command[0] == '#') continue;
        if (command == "set") {
            int unit = 0, start = 0;
            std::string name;
            in >> unit >> name >> start;
            packed::pakset(unit, name, start, grid.nx, grid.ny, grid.nz);
            platform::say("driver: pakset", grid.nx, grid.ny, grid.nz, name);
            work.assign(static_cast<std::size_t>(grid.nx) * grid.ny, 0);
        } else if (command == "open") {
            int unit = 0;
            std::string path;
            in >> unit >> path;
            const std::size_t length = static_cast<std::size_t>(grid.nx) * grid.ny + 50;
            auto file = platform::DirectFile::open(path, length, platform::DirectFile::Access::ReadWrite);
            if (!file) {
                std::cerr << "packed_driver: cannot open " << path << "\n";
                platform::plain_stop(2);
            }
            platform::units().attach(unit, std::move(file));
        } else if (command == "rec") {
            int unit = 0, yy = 0, mm = 0, dd = 0, hh = 0, mi = 0, fh = 0, level = 0, init = 0;
            std::string id;
            in >> unit >> id >> yy >> mm >> dd >> hh >> mi >> fh >> level >> init;
            const std::vector<float> field = make_field(in, grid);
            packed::pakrec(unit, field, work, grid.nx, grid.ny, grid.nx * grid.ny, id, yy, mm, dd, hh, mi, fh, level,
                        init);
            platform::say("driver: pakrec", id, level);
        } else if (command == "ndx") {
            int unit = 0;
            in >> unit;
            packed::pakndx(unit);
            platform::say("driver: pakndx", unit);
        } else if (command == "inp") {
            int nx = 0, ny = 0, fc = 0, fr = 0, lx = 0, ly = 0;
            in >> nx >> ny >> fc >> fr >> lx >> ly;
            const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(nx) * ny, 127);
            std::vector<float> window(static_cast<std::size_t>(std::max(lx, 0)) * std::max(ly, 0));
            int checksum = 0;
            packed::pakinp(window, bytes, nx, ny, fc, fr, lx, ly, 0.0078740157f, 1, 5.0f, checksum);
            platform::say("driver: pakinp", checksum);
        } else if (command == "close") {
            int unit = 0;
            in >> unit;
            platform::units().close(unit);
        } else {
            std::cerr << "packed_driver: unknown command " << command << "\n";
            return 2;
        }
    }
    return 0;
}

int main(int argc, char** argv) { return platform::run_main(argc, argv, run); }
