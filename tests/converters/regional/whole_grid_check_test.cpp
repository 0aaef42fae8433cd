// The check that a regional program's grid values describe its input grid
// looks at every point of the grid's edge, not at one: grids whose last
// point agrees while another corner lies grid lengths away are refused, the
// line naming the point farthest off; grids the programs describe exactly
// (across 180 degrees, near the pole, NCEP's grids) convert. Positions are
// checked against PROJ's (edge_check_reference.txt, made with the
// fixtures by make_fixtures_edge_check.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "projection/conformal_grid.h"
#include "projection/projection.h"
#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::fixture;

// nurtell reads these grids in its pressure mode (fewer records).
RunResult run(const std::string& program, const std::string& input, const TempDir& dir) {
    std::vector<std::string> args{fixture(input)};
    if (program == "nurtell") args.insert(args.begin(), "-p");
    return regtest::run(program, args, dir);
}

// --- the reference ------------------------------------------------------------

struct Named {
    int i = 0, j = 0;
    double lat = 0, lon = 0, input_lat = 0, input_lon = 0, km = 0;
};
struct Edge {
    int i = 0, j = 0;
    double lat = 0, lon = 0;
};

std::vector<std::string> reference_lines(const std::string& kind, const std::string& input) {
    std::ifstream in(fixture("edge_check_reference.txt"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(kind + " " + input + " ", 0) == 0) lines.push_back(line.substr(kind.size() + input.size() + 2));
    }
    return lines;
}

Named named(const std::string& input, const std::string& program) {
    for (const std::string& line : reference_lines("refused", input)) {
        std::istringstream words(line);
        std::string who;
        Named n;
        words >> who >> n.i >> n.j >> n.lat >> n.lon >> n.input_lat >> n.input_lon >> n.km;
        if (who == program) return n;
    }
    ADD_FAILURE() << "no reference for " << program << " on " << input;
    return {};
}

std::vector<Edge> edge(const std::string& input) {
    std::vector<Edge> points;
    for (const std::string& line : reference_lines("edge", input)) {
        std::istringstream words(line);
        Edge e;
        words >> e.i >> e.j >> e.lat >> e.lon;
        points.push_back(e);
    }
    return points;
}

// Degrees of longitude between two longitudes, whatever their ranges.
double longitude_difference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// "19.20 N 128.05 W" as signed degrees.
void read_position(std::istringstream& in, double& lat, double& lon) {
    char ns = 0, ew = 0;
    in >> lat >> ns >> lon >> ew;
    if (ns == 'S') lat = -lat;
    if (ew == 'W') lon = -lon;
}

// --- refused ------------------------------------------------------------------

struct RefusedCase {
    std::string input, program;
    std::string input_grid;  // what the line says of the input grid
    std::string suggestion;  // the line's end after the positions ("" when none)
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.program << " " << c.input; }

class RefusedOverTheWholeGrid : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOverTheWholeGrid, NothingWrittenAndTheFarthestPointNamed) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    const RunResult r = run(c.program, c.input, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const std::vector<std::string> lines = regtest::lines_starting_with(r.out, "Input grid (");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::string& line = lines[0];
    EXPECT_TRUE(contains(r.out, line + "\nAt GRIB message: file " + fixture(c.input) + " byte offset 0\n")) << r.out;
    const std::string lead = "Input grid (" + c.input_grid + ") is not the grid " + c.program + " writes (";
    ASSERT_EQ(line.rfind(lead, 0), 0u) << line;

    // "...): its point (I, J) would lie at <lat> <lon>, <km> km from <lat> <lon><suggestion>"
    const std::size_t start = line.find("): its point (");
    ASSERT_NE(start, std::string::npos) << line;
    ASSERT_GE(line.size(), c.suggestion.size());
    const std::size_t end = line.size() - c.suggestion.size();
    EXPECT_EQ(line.substr(end), c.suggestion) << line;
    std::string text = line.substr(start + 3, end - start - 3);
    for (char& ch : text) {
        if (ch == ',' || ch == '(' || ch == ')') ch = ' ';
    }
    std::istringstream words(text);
    std::string its, point, would, lie, at, km_word, from;
    Named got;
    words >> its >> point >> got.i >> got.j >> would >> lie >> at;
    read_position(words, got.lat, got.lon);
    words >> got.km >> km_word >> from;
    read_position(words, got.input_lat, got.input_lon);
    EXPECT_EQ(its + point + would + lie + at + km_word + from, "itspointwouldlieatkmfrom") << line;

    const Named want = named(c.input, c.program);
    EXPECT_EQ(got.i, want.i) << line;
    EXPECT_EQ(got.j, want.j) << line;
    EXPECT_NEAR(got.lat, want.lat, 0.0051) << line;
    EXPECT_NEAR(longitude_difference(got.lon, want.lon), 0.0, 0.0051) << line;
    EXPECT_NEAR(got.input_lat, want.input_lat, 0.0051) << line;
    EXPECT_NEAR(longitude_difference(got.input_lon, want.input_lon), 0.0, 0.0051) << line;
    EXPECT_NEAR(got.km, want.km, 0.51) << line;
    // Never one position named twice.
    EXPECT_GT(got.km, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, RefusedOverTheWholeGrid,
    ::testing::Values(
        // The last point agrees within 3 km; point (1, 150) lies 47 km off.
        RefusedCase{"wrf_secant.grib1", "sendrix", "Lambert conformal, 9 km, standard latitudes 30 and 60", ""},
        RefusedCase{"wrf_secant.grib1", "ulmerak", "Lambert conformal, 9 km, standard latitudes 30 and 60", ""},
        RefusedCase{"wrf_secant.grib1", "vestrop", "Lambert conformal, 9 km, standard latitudes 30 and 60", ""},
        RefusedCase{"wrf_secant.grib1", "lumbrec", "Lambert conformal, 9 km, standard latitudes 30 and 60", ""},
        // pelvara would describe it, but takes no grid this large.
        RefusedCase{"mm5_30_45.grib1", "tamblor", "Lambert conformal, 9 km, standard latitudes 30 and 45", ""},
        RefusedCase{"mm5_45km_tangent.grib1", "tamblor", "Lambert conformal, 45 km, standard latitudes 25 and 25",
                    "; pelvara takes the grid from the input"},
        RefusedCase{"mm5_45km_tangent.grib1", "rastolm", "Lambert conformal, 45 km, standard latitudes 25 and 25",
                    "; pelvara takes the grid from the input"},
        // sendrix's values (tangent at Latin 1) do not describe it either.
        RefusedCase{"nam_60_30.grib1", "tovarne", "Lambert conformal, 40.635 km, standard latitudes 60 and 30", ""},
        RefusedCase{"nam_60_30.grib1", "sendrix", "Lambert conformal, 40.635 km, standard latitudes 60 and 30", ""},
        // Rows another length apart than columns: no program describes them.
        RefusedCase{"lambert_dx_dy.grib1", "sendrix", "Lambert conformal, 12 km by 10 km, standard latitudes 25 and 25",
                    ""},
        RefusedCase{"lambert_dx_dy.grib1", "pelvara", "Lambert conformal, 12 km by 10 km, standard latitudes 25 and 25",
                    ""},
        RefusedCase{"lambert_dx_dy.grib1", "nurtell", "Lambert conformal, 12 km by 10 km, standard latitudes 25 and 25",
                    ""},
        RefusedCase{"lambert_dx_dy.grib1", "lumbrec", "Lambert conformal, 12 km by 10 km, standard latitudes 25 and 25",
                    ""},
        RefusedCase{"lambert_dx_dy.grib1", "ulmerak", "Lambert conformal, 12 km by 10 km, standard latitudes 25 and 25",
                    ""},
        RefusedCase{"polar_dx_dy.grib1", "obrenta", "polar stereographic on the north pole, 20 km by 22 km", ""},
        RefusedCase{"polar_dx_dy.grib1", "lumbrec", "polar stereographic on the north pole, 20 km by 22 km", ""},
        RefusedCase{"polar_dx_dy.grib1", "nurtell", "polar stereographic on the north pole, 20 km by 22 km", ""}),
    [](const auto& info) {
        std::string name = info.param.program + "_" + info.param.input.substr(0, info.param.input.find('.'));
        return name;
    });

// --- taken --------------------------------------------------------------------

struct TakenCase {
    std::string input, program;
    std::string config;  // the program's grid configuration file
};
void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.program << " " << c.input; }

class TakenOverTheWholeGrid : public ::testing::TestWithParam<TakenCase> {};

// Half a unit of the last decimal a value is written with, in degrees.
double rounding(const std::string& value_text) {
    const std::size_t point = value_text.find('.');
    const std::size_t decimals = point == std::string::npos ? 0 : value_text.size() - point - 1;
    return 0.5 * std::pow(10.0, -static_cast<double>(decimals));
}

// The run converts the field, and the grid values its configuration file
// gives back place every edge point of the reference where PROJ puts the
// input's point: within a fiftieth of a grid length, and what rounding the
// anchor point to the decimals of its field moves it (two decimals in some
// programs).
TEST_P(TakenOverTheWholeGrid, ConvertsAndItsValuesPlaceEveryEdgePoint) {
    const TakenCase& c = GetParam();
    TempDir dir;
    const RunResult r = run(c.program, c.input, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Input grid (")) << r.out;

    const std::vector<std::string> cfg = pkdtest::read_lines(dir.file(c.config));
    ASSERT_GE(cfg.size(), 17u);
    projection::Grids grids{};
    for (std::size_t k = 0; k < 12; ++k) grids[k] = std::stof(cfg[3 + k].substr(20));
    projection::Parmap parmap{};
    ASSERT_EQ(projection::set_up_parmap(grids, parmap), projection::MkgridStatus::ok);
    const int nx = std::stoi(cfg[15].substr(20));
    const int ny = std::stoi(cfg[16].substr(20));
    // The anchor's latitude line (Sync Lat) tells the decimals; a degree of
    // latitude is 111.2 km, of longitude no more.
    const double anchor_km = std::hypot(rounding(cfg[3 + 9].substr(20)), rounding(cfg[3 + 10].substr(20))) * 111.2;

    const std::vector<Edge> points = edge(c.input);
    ASSERT_FALSE(points.empty());
    for (const Edge& e : points) {
        ASSERT_LE(e.i, nx);
        ASSERT_LE(e.j, ny);
        float lat = 0.0f;
        float lon = 0.0f;
        projection::cxy2ll(parmap, static_cast<float>(e.i), static_cast<float>(e.j), lat, lon);
        const double km = projection::great_circle_km(lat, lon, static_cast<float>(e.lat), static_cast<float>(e.lon));
        const double grid_km = projection::cgszll(parmap, lat, lon);
        EXPECT_LT(km, 0.02 * grid_km + anchor_km) << "point (" << e.i << ", " << e.j << ") at " << lat << " " << lon
                                                  << ", PROJ " << e.lat << " " << e.lon;
    }
    // The field is written: the constant pressure of the input, in hPa.
    const pkdtest::PackedFile data = pkdtest::read_packed_file(dir.file("DATA." + c.config.substr(4)));
    ASSERT_EQ(data.periods.size(), 1u);
    const pkdtest::Record* prss = pkdtest::find(data.periods[0], "PRSS", 0);
    ASSERT_NE(prss, nullptr);
    for (float v : pkdtest::unpack(*prss, data.nx, data.ny)) ASSERT_NEAR(v, 1000.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, TakenOverTheWholeGrid,
    ::testing::Values(TakenCase{"wrf_secant.grib1", "pelvara", "CFG_MM5"},
                      TakenCase{"wrf_secant.grib1", "nurtell", "CFG_PKD"},
                      TakenCase{"mm5_45km_tangent.grib1", "pelvara", "CFG_MM5"},
                      TakenCase{"nam_60_30.grib1", "pelvara", "CFG_MM5"},
                      // Across 180 degrees.
                      TakenCase{"mercator_204.grib1", "nurtell", "CFG_PKD"},
                      TakenCase{"mercator_204.grib1", "obrenta", "CFG_RSM"},
                      TakenCase{"mercator_204.grib1", "quorlin", "CFG_RSM"},
                      TakenCase{"mercator_dateline.grib1", "nurtell", "CFG_PKD"},
                      TakenCase{"mercator_dateline.grib1", "obrenta", "CFG_RSM"},
                      TakenCase{"mercator_dateline.grib1", "quorlin", "CFG_RSM"},
                      // The last point 3 km from the pole.
                      TakenCase{"polar_near_pole.grib1", "obrenta", "CFG_RSM"},
                      TakenCase{"polar_near_pole.grib1", "lumbrec", "CFG_ETA"},
                      TakenCase{"polar_near_pole.grib1", "nurtell", "CFG_PKD"},
                      // NCEP's grids, as they converted before.
                      TakenCase{"ncep_211.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"ncep_212.grib1", "tovarne", "CFG_NAM"},
                      TakenCase{"ncep_212.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"ncep_215.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"ncep_218.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"ncep_221.grib1", "lumbrec", "CFG_ETA"},
                      TakenCase{"ncep_236.grib1", "ulmerak", "CFG_RAP"},
                      TakenCase{"ncep_236.grib1", "vestrop", "CFG_RUC"},
                      TakenCase{"ncep_252.grib1", "ulmerak", "CFG_RAP"},
                      TakenCase{"ncep_130.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"ncep_104.grib1", "obrenta", "CFG_RSM"},
                      TakenCase{"ncep_104.grib1", "nurtell", "CFG_PKD"},
                      TakenCase{"ncep_104.grib1", "lumbrec", "CFG_ETA"},
                      TakenCase{"ncep_216.grib1", "obrenta", "CFG_RSM"},
                      // MM5 grids of 30 and 60 N, a Lambert grid across 180
                      // degrees, southern grids.
                      TakenCase{"mm5_30_60.grib1", "tamblor", "CFG_MM5"},
                      TakenCase{"mm5_30_60.grib1", "rastolm", "CFG_MM5"},
                      TakenCase{"mm5_30_60.grib1", "pelvara", "CFG_MM5"},
                      TakenCase{"lambert_180.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"lambert_180.grib1", "pelvara", "CFG_MM5"},
                      TakenCase{"south_secant.grib1", "pelvara", "CFG_MM5"},
                      TakenCase{"south_secant.grib1", "nurtell", "CFG_PKD"},
                      TakenCase{"south_tangent.grib1", "sendrix", "CFG_ETA"},
                      TakenCase{"south_tangent.grib1", "lumbrec", "CFG_ETA"}),
    [](const auto& info) {
        return info.param.program + "_" + info.param.input.substr(0, info.param.input.find('.'));
    });

}  // namespace
