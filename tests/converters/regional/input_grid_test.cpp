// A regional program writes its own grid values into the configuration
// file; on an input grid those values do not describe, every point of every
// field would be written somewhere else. Such a run is refused before
// anything is written, with one line that names the input grid, what the
// program's values describe and, where it fits, the program that takes the
// grid from the input. The positions the line gives are checked against
// PROJ's (grid_check_reference.txt, made with the fixtures).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::fixture;
using regtest::run;

struct RefusedCase {
    std::string program, input;
    std::string grids;       // the line up to the positions: input grid, the program's grid
    std::string suggestion;  // the line's end after the positions ("" when none fits)
    std::string earlier;     // a fixture of the program's own grid, for a run before
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.program << " " << c.input; }

// Point (NX, NY) by the program's values and by the input, as PROJ places them.
struct Reference {
    int nx = 0, ny = 0;
    double lat = 0, lon = 0, input_lat = 0, input_lon = 0;
};

Reference reference(const std::string& program, const std::string& input) {
    std::ifstream in(fixture("grid_check_reference.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, who;
        Reference r;
        words >> name >> who >> r.nx >> r.ny >> r.lat >> r.lon >> r.input_lat >> r.input_lon;
        if (name == input && who == program) return r;
    }
    ADD_FAILURE() << "no reference for " << program << " " << input;
    return {};
}

// "19.20 N 128.05 W" as signed degrees.
void read_position(std::istringstream& in, double& lat, double& lon) {
    char ns = 0, ew = 0;
    in >> lat >> ns >> lon >> ew;
    if (ns == 'S') lat = -lat;
    if (ew == 'W') lon = -lon;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_files(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files[entry.path().filename().string()] = pkdtest::read_file(entry.path().string());
    }
    return files;
}

class RefusedGrid : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedGrid, NothingWrittenAndTheLineNamesBothGrids) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    const RunResult r = run(c.program, {fixture(c.input)}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(folder_files(dir).empty());
    EXPECT_FALSE(contains(r.out, "NOTICE pakset")) << r.out;

    // The line, then where the run stopped; nothing after.
    const std::vector<std::string> lines = regtest::lines_starting_with(r.out, "Input grid (");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::string& line = lines[0];
    EXPECT_TRUE(contains(r.out, line + "\nAt GRIB message: file " + fixture(c.input) + " byte offset 0\n"))
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(" byte offset 0\n").size()), " byte offset 0\n") << r.out;

    ASSERT_EQ(line.rfind(c.grids, 0), 0u) << line;
    const std::size_t end = line.size() - c.suggestion.size();
    EXPECT_EQ(line.substr(end), c.suggestion) << line;

    // "its point (NX, NY) would lie at <lat> <lon>, <km> km from <lat> <lon>"
    const Reference ref = reference(c.program, c.input);
    std::string text = line.substr(c.grids.size(), end - c.grids.size());
    for (char& ch : text) {
        if (ch == ',' || ch == '(' || ch == ')') ch = ' ';
    }
    std::istringstream positions(text);
    std::string its, point, would, lie, at, km_word, from;
    int nx = 0, ny = 0;
    double lat = 0, lon = 0, input_lat = 0, input_lon = 0, km = 0;
    positions >> its >> point >> nx >> ny >> would >> lie >> at;
    read_position(positions, lat, lon);
    positions >> km >> km_word >> from;
    read_position(positions, input_lat, input_lon);
    EXPECT_EQ(its + point + would + lie + at + km_word + from, "itspointwouldlieatkmfrom")
        << line;
    EXPECT_EQ(nx, ref.nx);
    EXPECT_EQ(ny, ref.ny);
    EXPECT_NEAR(lat, ref.lat, 0.0051) << line;
    EXPECT_NEAR(lon, ref.lon, 0.0051) << line;
    EXPECT_NEAR(input_lat, ref.input_lat, 0.0051) << line;
    EXPECT_NEAR(input_lon, ref.input_lon, 0.0051) << line;
    EXPECT_GT(km, 0.0);
}

TEST_P(RefusedGrid, AnEarlierRunsFilesAreLeftAsTheyWere) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(run(c.program, {fixture(c.earlier)}, dir).exit_status, 0);
    const std::map<std::string, std::string> before = folder_files(dir);
    ASSERT_EQ(before.size(), 3u);  // configuration, time and data file
    EXPECT_EQ(run(c.program, {fixture(c.input)}, dir).exit_status, 1);
    EXPECT_EQ(folder_files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RefusedGrid,
    ::testing::Values(
        // 80 km input, 40 km at 35 N written: sendrix takes the grid.
        RefusedCase{"tovarne", "nam_80km.grib1",
                    "Input grid (Lambert conformal, 81.271 km, standard latitudes 25 and 25) is not the grid tovarne "
                    "writes (Lambert conformal tangent at 25, 40 km at latitude 35): ",
                    "; sendrix takes the grid from the input", "nam_main.grib1"},
        // A secant cone described as the cone tangent at Latin 1: no eta
        // program takes it.
        RefusedCase{"sendrix", "eta_secant.grib1",
                    "Input grid (Lambert conformal, 12.191 km, standard latitudes 30 and 60) is not the grid sendrix "
                    "writes (Lambert conformal tangent at 30, 12.191 km at latitude 30): ",
                    "", "eta_main.grib1"},
        RefusedCase{"lumbrec", "eta_secant.grib1",
                    "Input grid (Lambert conformal, 12.191 km, standard latitudes 30 and 60) is not the grid lumbrec "
                    "writes (Lambert conformal tangent at 30, 12.191 km at latitude 30): ",
                    "", "eta_main.grib1"},
        // A cone tangent at 25 N described as the one of 30 and 60 N
        // (45.689674 as the configuration file gives it back): pelvara takes
        // the grid.
        RefusedCase{"tamblor", "mm5_big.grib1",
                    "Input grid (Lambert conformal, 15 km, standard latitudes 25 and 25) is not the grid tamblor "
                    "writes (Lambert conformal tangent at 45.6897, 15 km at latitude 30): ",
                    "; pelvara takes the grid from the input", "mm5_main.grib1"},
        RefusedCase{"rastolm", "mm5_big.grib1",
                    "Input grid (Lambert conformal, 15 km, standard latitudes 25 and 25) is not the grid rastolm "
                    "writes (Lambert conformal tangent at 45.6897, 15 km at latitude 30): ",
                    "; pelvara takes the grid from the input", "mm5_main.grib1"}),
    [](const auto& info) { return info.param.program; });

// The program named converts the same input, its configuration restating
// the input grid.
TEST(RefusedGrid, TheProgramNamedConvertsTheInput) {
    struct Named {
        std::string program, input, cfg;
        int grid_size_line, cone_line;  // 0-based lines of the configuration file
        std::string grid_size, cone;
    };
    for (const Named& n : {Named{"sendrix", "nam_80km.grib1", "CFG_ETA", 7, 9, "   81.2710", "   25.0000"},
                           Named{"pelvara", "mm5_big.grib1", "CFG_MM5", 7, 9, "   15.0000", "   25.0000"}}) {
        SCOPED_TRACE(n.program);
        TempDir dir;
        const RunResult r = run(n.program, {fixture(n.input)}, dir);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "Input grid (")) << r.out;
        const std::vector<std::string> cfg = pkdtest::read_lines(dir.file(n.cfg));
        ASSERT_GE(cfg.size(), 10u);
        EXPECT_EQ(cfg[static_cast<std::size_t>(n.grid_size_line)], std::string(20, ' ') + n.grid_size);
        EXPECT_EQ(cfg[static_cast<std::size_t>(n.cone_line)], std::string(20, ' ') + n.cone);
    }
}

}  // namespace
