// Positions of the output points of dastrin's conformal grids against PROJ:
// the committed table (made by
// tests/fixtures/multicentre/make_position_reference.py with PROJ's proj
// program) for six grids set up from their command lines; one test remakes
// two grids with the installed PROJ and skips when PROJ is absent.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "dastrin_test.h"
#include "output_grid.h"
#include "packed/config_file.h"
#include "projection/conformal_grid.h"

namespace {

using dastrintest::DastrinTest;

struct Position {
    int i, j;
    double lat, lon;
};

struct ReferenceGrid {
    std::vector<std::string> options;
    int nx = 0, ny = 0;
    std::array<double, 12> grids{};
    std::vector<Position> points;
};

// name -> grid, from the table's "# options", "grid" and "pt" lines.
std::map<std::string, ReferenceGrid> read_reference(const std::string& path) {
    std::map<std::string, ReferenceGrid> table;
    std::ifstream in(path);
    std::string line, pending_options, current;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "#") {
            std::string what;
            words >> what;
            if (what == "options") std::getline(words, pending_options);
        } else if (head == "grid") {
            words >> current;
            ReferenceGrid& g = table[current];
            words >> g.nx >> g.ny;
            for (double& v : g.grids) words >> v;
            std::istringstream options(pending_options);
            for (std::string o; options >> o;) g.options.push_back(o);
        } else if (head == "pt") {
            Position p{};
            words >> p.i >> p.j >> p.lat >> p.lon;
            table[current].points.push_back(p);
        }
    }
    return table;
}

double longitude_difference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// The worst latitude and longitude differences of positions against the
// reference (longitudes not compared at a pole).
std::pair<double, double> worst(const ReferenceGrid& ref, const std::vector<float>& lat, const std::vector<float>& lon) {
    double worst_lat = 0, worst_lon = 0;
    for (const Position& p : ref.points) {
        const auto k = projection::point_index(ref.nx, p.i, p.j);
        worst_lat = std::max(worst_lat, std::fabs(lat.at(k) - p.lat));
        if (std::fabs(p.lat) < 89.99) worst_lon = std::max(worst_lon, std::fabs(longitude_difference(lon.at(k), p.lon)));
    }
    return {worst_lat, worst_lon};
}

const std::string kTable = dastrintest::kFixtures + "position_reference.txt";

class DastrinPositions : public DastrinTest {};

TEST_F(DastrinPositions, OutputPointsAndGridConfigurationMatchProj) {
    const auto table = read_reference(kTable);
    ASSERT_EQ(table.size(), 6u);
    copy("ecmwf_pressure.grib1");
    for (const auto& [name, ref] : table) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ref.points.size(), static_cast<std::size_t>(ref.nx * ref.ny));
        std::vector<std::string> arguments{"-iecmwf_pressure.grib1"};
        arguments.insert(arguments.end(), ref.options.begin(), ref.options.end());
        const auto run = set_up(arguments);
        const multicentre::OutputGrid& out = run->state().output;
        ASSERT_EQ(out.nx, ref.nx);
        ASSERT_EQ(out.ny, ref.ny);
        for (std::size_t v = 0; v < 12; ++v) EXPECT_EQ(out.setup.grids[v], static_cast<float>(ref.grids[v])) << v;
        // The positions the run holds for its interpolation, longitudes in 0..360.
        for (float lon : out.tlon) {
            ASSERT_GE(lon, 0.0f);
            ASSERT_LT(lon, 360.0f);
        }
        auto [dlat, dlon] = worst(ref, out.tlat, out.tlon);
        EXPECT_LT(dlat, 2e-4);
        EXPECT_LT(dlon, 2e-4);
        // The grid as "CFG_PKD" describes it to the reader of the packed file
        // (the run writes it with its first field).
        ASSERT_TRUE(packed::write_config_file("CFG_PKD", multicentre::config_contents(run->state())));
        const packed::ConfigRead config = packed::read_config("CFG_PKD");
        projection::ConformalGrid described{config.grids, {}};
        std::vector<float> lat(ref.points.size()), lon(ref.points.size());
        ASSERT_EQ(projection::mkgrid(described, config.nx, config.ny, lat, lon), projection::MkgridStatus::ok);
        std::tie(dlat, dlon) = worst(ref, lat, lon);
        EXPECT_LT(dlat, 2e-4);
        EXPECT_LT(dlon, 2e-4);
    }
}

TEST_F(DastrinPositions, CommittedTableMatchesInstalledProj) {
    if (!pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's proj program or python3 is not installed";
    }
    const std::string remade = dir.file("remade.txt");
    const auto made = pkdtest::run_program(
        "/usr/bin/env",
        {"python3", dastrintest::kFixtures + "make_position_reference.py", remade, "polar_70", "mercator_10"},
        dir.str());
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const auto committed = read_reference(kTable);
    const auto fresh = read_reference(remade);
    ASSERT_EQ(fresh.size(), 2u);
    for (const auto& [name, grid] : fresh) {
        SCOPED_TRACE(name);
        const ReferenceGrid& old = committed.at(name);
        EXPECT_EQ(grid.grids, old.grids);
        EXPECT_EQ(grid.options, old.options);
        ASSERT_EQ(grid.points.size(), old.points.size());
        for (std::size_t k = 0; k < grid.points.size(); ++k) {
            EXPECT_NEAR(grid.points[k].lat, old.points[k].lat, 1e-8);
            EXPECT_NEAR(longitude_difference(grid.points[k].lon, old.points[k].lon), 0.0, 1e-8);
        }
    }
}

}  // namespace
