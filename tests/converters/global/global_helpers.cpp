/*
 * Helpers for the global converter tests: they find fixtures, run the suite's programs, split
 * output into lines, build product-definition peeks and check how a build selects a message. They
 * also read the reference grid tables that make_reference.py writes; the committed tables are
 * parsed once into function-local statics and shared after that. check_fields ties the rest
 * together. It unpacks every field through field_of and marks beyond-pole points with beyond_pole.
 * Then, for each table point, it compares the field either with its nearest on-earth point or with
 * a linear expected value, within the tolerance that packed_near allows.
 */
#include "global_helpers.h"

#include "nearest_valid.h"
#include "projection/conformal_grid.h"
#include "reference_table_lines.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace gtest_global {

std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/global/" + name; }

pkdtest::RunResult run_fendrak(const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return run_in("fendrak", args, dir);
}

pkdtest::RunResult run_in(const std::string& program, const std::vector<std::string>& args,
                          const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path(program), args, dir.str());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> skip_lines(const std::string& out) {
    std::vector<std::string> skips;
    for (const std::string& line : lines_of(out)) {
        // rfind from position 0 matches only at the start, so this is a prefix test.
        if (line.rfind("skip record", 0) == 0) skips.push_back(line);
    }
    return skips;
}

void expect_selection(const global::GlobalBuild& build, const grib::PdsPeek& peek, int taken, const std::string& id,
                      int level_index, const std::string& line) {
    // Capture starts before select_message so the skip line it prints is compared, with "\n" added
    // whenever a line is expected.
    testing::internal::CaptureStdout();
    const auto s = global::select_message(build, peek, taken, kSelectionPlace);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line.empty() ? "" : line + "\n");
    if (id.empty()) {
        EXPECT_FALSE(s);
        return;
    }
    // ASSERT stops the test here so that s is never dereferenced when empty.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, id);
    EXPECT_EQ(s->level_index, level_index);
}

grib::PdsPeek peek_of(const PeekOctets& o, int default_grid_id) {
    grib::PdsPeek p;
    // Octet numbers are 1-based, at() throws past the array, and values are truncated to a byte.
    const auto set = [&](int n, int v) { p.octets.at(static_cast<std::size_t>(n - 1)) = static_cast<std::uint8_t>(v); };
    set(15, o.grid_id == 0 ? default_grid_id : o.grid_id);
    set(16, o.flags);
    set(17, o.parameter);
    set(18, o.level_type);
    set(19, o.level / 256);
    set(20, o.level % 256);
    set(27, o.p1);
    set(28, o.p2);
    set(29, o.time_range);
    return p;
}

void check_index_label(const pkdtest::Record& index, const std::string& grid_number) {
    EXPECT_EQ(index.label.year, 4);
    EXPECT_EQ(index.label.month, 7);
    EXPECT_EQ(index.label.day, 23);
    EXPECT_EQ(index.label.hour, 18);
    EXPECT_EQ(index.label.forecast_hour, 6);
    EXPECT_EQ(index.label.grid, grid_number);
}

std::vector<ReferenceGrid> read_reference(const std::string& path) {
    std::vector<ReferenceGrid> table;
    // Each line's first word picks its kind. A "grid" line starts a new entry, and every other
    // kind belongs to the last grid, so any such line before the first grid is rejected. "proj"
    // lines are accepted and ignored.
    pkdtest::read_table_lines(path, [&](const std::string& kind, std::istringstream& words) {
        if (kind == "grid") {
            ReferenceGrid g;
            words >> g.name >> g.nx >> g.ny;
            // Exactly twelve grid-definition values follow name, nx and ny.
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
        if (kind == "program") return static_cast<bool>(words >> table.back().program);
        if (kind != "pt") return false;
        GridPoint p;
        std::string turn;
        words >> p.i >> p.j >> p.lat >> p.lon >> turn;
        if (!words) return false;
        // turn is read as a word so that "nan" is mapped to a quiet NaN explicitly rather than
        // left to stream parsing.
        p.turn = turn == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::stod(turn);
        table.back().points.push_back(p);
        return true;
    });
    return table;
}

std::vector<ReferenceGrid> remade_in_full(const pkdtest::TempDir& dir, const std::vector<std::string>& arguments) {
    const std::string remade = dir.file("remade.txt");
    std::vector<std::string> args{"python3", fixture("make_reference.py"), "--full"};
    for (const std::string& a : arguments) {
        if (a.rfind("--", 0) == 0) args.push_back(a);
    }
    args.push_back(remade);
    for (const std::string& a : arguments) {
        if (a.rfind("--", 0) != 0) args.push_back(a);
    }
    // The script runs through /usr/bin/env so that python3 is found on PATH.
    const auto made = pkdtest::run_program("/usr/bin/env", args, dir.str());
    if (made.exit_status != 0) {
        ADD_FAILURE() << made.err;
        return {};
    }
    return read_reference(remade);
}

const std::vector<ReferenceGrid>& committed_reference() {
    // The table is parsed on the first call only, and later calls return the same object.
    static const std::vector<ReferenceGrid> table = read_reference(fixture("output_grids.txt"));
    return table;
}

const std::vector<ReferenceGrid>& committed_build_grids() {
    static const std::vector<ReferenceGrid> table = read_reference(fixture("build_grids.txt"));
    return table;
}

const ReferenceGrid& reference_grid(const std::string& name) {
    // fendrak's table is searched first, so a name found in both tables resolves there.
    for (const auto* table : {&committed_reference(), &committed_build_grids()}) {
        for (const ReferenceGrid& g : *table) {
            if (g.name == name) return g;
        }
    }
    throw std::runtime_error("no reference grid " + name);
}

std::vector<float> config_grid_values(const std::string& path) {
    const auto lines = pkdtest::read_lines(path);
    std::vector<float> values;
    for (std::size_t k = 3; k < 15 && k < lines.size(); ++k) values.push_back(std::stof(lines[k].substr(20)));
    return values;
}

std::vector<float> field_of(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny) {
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    if (r == nullptr || pkdtest::is_placeholder(*r)) {
        ADD_FAILURE() << "no field " << id << " at level index " << level_index;
        // The NaN field still has nx*ny entries so callers can index it, and every comparison
        // against it fails.
        return std::vector<float>(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), NAN);
    }
    return pkdtest::unpack(*r, nx, ny);
}

bool packed_near(const pkdtest::Record& record, float unpacked, double expected, double extra) {
    // Half a packing step is 2^(exponent-8): exponent 4 gives 0.0625.
    const double half_step = std::ldexp(1.0, record.label.exponent - 8);
    // The running-value rounding is 2^(ilogb|expected|-21): 500 gives 2^-13. Taking the max keeps
    // ilogb away from 0.
    const double rounding = std::ldexp(1.0, std::ilogb(std::max(std::fabs(expected), 1e-30)) - 21);
    double bound = half_step + rounding + extra;
    if (unpacked == 0.0f) bound += record.label.precision;
    return std::fabs(unpacked - expected) <= bound;
}

namespace {

// How far the single-precision positions of the converter lie from PROJ's,
// in degrees (see the projection library's grid reference test).
constexpr double kPositionTolerance = 2e-4;

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Folds an angle into [-180, 180): 190 gives -170, and -190 gives fmod -10, then 350, then 170.
double wrapped(double angle) {
    double d = std::fmod(angle + 180.0, 360.0);
    if (d < 0) d += 360.0;
    return d - 180.0;
}

}  // namespace

std::vector<char> beyond_pole(const ReferenceGrid& grid) {
    const std::size_t points = static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny);
    projection::ConformalGrid setup{grid.grids, {}};
    std::vector<float> lat(points), lon(points);
    // The lat/lon arrays are filled only to confirm that the grid can be made. On failure, every
    // flag is 0.
    if (projection::mkgrid(setup, grid.nx, grid.ny, lat, lon) != projection::MkgridStatus::ok) {
        ADD_FAILURE() << grid.name << ": no grid";
        return std::vector<char>(points, 0);
    }
    // A plain bool array is used because the span needs contiguous bools, which vector<bool> does
    // not give.
    const auto flags = std::make_unique<bool[]>(points);
    projection::beyond_pole_points(setup.parmap, grid.nx, grid.ny, {flags.get(), points});
    return std::vector<char>(flags.get(), flags.get() + points);
}

void check_fields(const ReferenceGrid& grid, const pkdtest::Period& period, double step,
                  const std::vector<ExpectedField>& fields, const std::vector<WindPair>& pairs) {
    const int nx = grid.nx, ny = grid.ny;
    // Maps 1-based (i, j) row by row: (1,1) gives 0, (2,1) gives 1, and (1,2) gives nx.
    const auto index = [&](int i, int j) {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i - 1);
    };
    const auto at = [&](const std::vector<float>& f, const GridPoint& p) { return f[index(p.i, p.j)]; };
    const auto half_step = [](const pkdtest::Record& r) { return std::ldexp(1.0, r.label.exponent - 8); };
    const auto record = [&](const std::string& id, int level) -> const pkdtest::Record& {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        if (r == nullptr) throw std::runtime_error("no record " + id);
        return *r;
    };
    // The longitude field past the last column falls from it back to 0.
    const double last = 360.0 - step;
    // With step 1, last is 359, so lon 359.5 gives 359*(1-0.5) = 179.5. The slope's size there,
    // last/step, widens the longitude tolerance.
    const auto longitude = [&](double lon) { return lon <= last ? lon : last * (1.0 - (lon - last) / step); };
    const auto longitude_slope = [&](double lon) { return lon <= last ? 1.0 : last / step; };

    std::vector<std::vector<float>> values;
    // values[k] and winds[k] line up with fields[k] and pairs[k], since both are unpacked in
    // order.
    for (const ExpectedField& f : fields) values.push_back(field_of(period, f.id, f.level, nx, ny));
    struct Components {
        std::vector<float> u, v;
    };
    std::vector<Components> winds;
    for (const WindPair& pair : pairs) {
        winds.push_back({field_of(period, pair.u, pair.level, nx, ny), field_of(period, pair.v, pair.level, nx, ny)});
    }

    // The points beyond the pole take every field, winds once turned, from
    // the nearest point on the earth; PROJ puts exactly those of the table
    // off its map.
    const std::vector<char> beyond = beyond_pole(grid);
    int far = 0, checked_turns = 0;
    for (const GridPoint& p : grid.points) {
        SCOPED_TRACE("point " + std::to_string(p.i) + " " + std::to_string(p.j));
        // The projection library's beyond-pole flag must agree with PROJ's off-map point.
        EXPECT_EQ(beyond[index(p.i, p.j)] != 0, p.off_map());
        if (beyond[index(p.i, p.j)]) {
            // The nearest point is searched among those not beyond the pole, and ASSERT ends the
            // test if none exists.
            const auto from = pkdtest::nearest_valid(nx, ny, p.i, p.j, [&](int i, int j) { return !beyond[index(i, j)]; });
            ASSERT_TRUE(from.has_value());
            const std::size_t q = index(from->first, from->second);
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const pkdtest::Record& r = record(fields[k].id, fields[k].level);
                // One extra half step is allowed because the expected value is itself packed.
                const bool near = packed_near(r, at(values[k], p), values[k][q], half_step(r));
                far += !near;
                EXPECT_TRUE(near) << fields[k].id << " " << at(values[k], p) << " for " << values[k][q];
            }
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                const pkdtest::Record& ru = record(pairs[k].u, pairs[k].level);
                const pkdtest::Record& rv = record(pairs[k].v, pairs[k].level);
                EXPECT_NEAR(at(winds[k].u, p), winds[k].u[q], 2 * half_step(ru) + ru.label.precision) << pairs[k].u;
                EXPECT_NEAR(at(winds[k].v, p), winds[k].v[q], 2 * half_step(rv) + rv.label.precision) << pairs[k].v;
            }
            continue;
        }
        // A position error in longitude grows as 1/cos(latitude), which is why points within 1
        // degree of a pole skip per_lon fields.
        const double cos_lat = std::cos(p.lat * std::numbers::pi / 180);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const ExpectedField& f = fields[k];
            // Next to a pole a longitude means little.
            if (f.per_lon != 0.0 && std::fabs(p.lat) >= 89.0) continue;
            // For example, constant 5000 plus per_lat 10 at latitude 45 gives 5450.
            const double expected = f.constant + f.per_lat * p.lat + f.per_lon * longitude(p.lon);
            // Latitude error is the position tolerance times the latitude slope.
            double extra = f.extra + kPositionTolerance * std::fabs(f.per_lat);
            if (f.per_lon != 0.0) extra += kPositionTolerance * std::fabs(f.per_lon) * longitude_slope(p.lon) / cos_lat;
            const bool near = packed_near(record(f.id, f.level), at(values[k], p), expected, extra);
            far += !near;
            EXPECT_TRUE(near) << f.id << " " << at(values[k], p) << " for " << expected;
        }

        // A wind of 10 toward the east, turned onto the grid: still 10, at
        // 90 degrees from north toward grid x.
        if (std::isnan(p.turn) || std::fabs(p.lat) > 89.9) continue;
        // Counts points where the wind direction was actually checked: not at a NaN turn, and not
        // within 0.1 degree of a pole.
        ++checked_turns;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const pkdtest::Record& ru = record(pairs[k].u, pairs[k].level);
            const pkdtest::Record& rv = record(pairs[k].v, pairs[k].level);
            const float u = at(winds[k].u, p);
            const float v = at(winds[k].v, p);
            // The tolerance sums the half step and precision of both components.
            const double step_uv = std::ldexp(1.0, ru.label.exponent - 8) + std::ldexp(1.0, rv.label.exponent - 8) +
                                   ru.label.precision + rv.label.precision;
            EXPECT_NEAR(std::hypot(u, v), 10.0, step_uv + 1e-4) << pairs[k].u;
            // atan2(u, v) is the angle from grid y toward grid x. An east wind should lie at turn
            // + 90, compared after wrapping. A length error of step_uv on a length of 10 is
            // step_uv/10 radians.
            EXPECT_NEAR(wrapped(degrees(std::atan2(u, v)) - (p.turn + 90.0)), 0.0, degrees(step_uv / 10.0) + 1e-3)
                << pairs[k].u << " turn " << p.turn;
        }
    }
    // far repeats the per-value failures as one total, so misses show as a single count.
    EXPECT_EQ(far, 0);
    if (!pairs.empty()) {
        // Ensures at least one point exercised the wind turn whenever pairs are given.
        EXPECT_GT(checked_turns, 0);
    }
}

// 1000 hPa gives index 1 and 20 hPa gives 23. Unknown levels record a failure and give -1.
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
