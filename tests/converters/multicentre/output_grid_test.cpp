// The output grid set-up: "CFG_PKD" line for line for each -g choice, the
// conformal extract grid by latitude, the latitude-longitude windows, and
// "DATA.PKD" opened in place.
#include "common/output_file.h"
#include "dastrin_test.h"
#include "output_grid.h"
#include "packed_reader.h"
#include "platform/units.h"

namespace {

using dastrintest::DastrinTest;

std::string cfg(std::string label, const std::string& value) {
    label.resize(20, ' ');
    return label + value;
}

// The 12 grid-value lines and the size lines of "CFG_PKD".
std::vector<std::string> grid_lines(const std::vector<std::string>& values, int nx, int ny, int nz) {
    static const char* labels[12] = {"Pole Lat:",   "Pole Lon:",  "Ref Lat:",   "Ref Lon:",
                                     "Grid Size:",  "Orientation:", "Cone Angle:", "Sync X Pt:",
                                     "Sync Y Pt:",  "Sync Lat:",  "Sync Lon:",  "Reserved:"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 12; ++i) {
        std::string v = values[i];
        v.insert(0, 10 - v.size(), ' ');
        out.push_back(cfg(labels[i], v));
    }
    const auto i4 = [](int v) {
        std::string s = std::to_string(v);
        return std::string(4 - s.size(), ' ') + s;
    };
    out.push_back(cfg("Numb X pt:", i4(nx)));
    out.push_back(cfg("Numb Y pt:", i4(ny)));
    out.push_back(cfg("Numb Levels:", i4(nz)));
    return out;
}

std::vector<std::string> fixed_lines(const std::vector<std::string>& config) {
    if (config.size() < 18) return {};
    return {config.begin() + 3, config.begin() + 18};
}

const std::vector<std::string> kEcmwfLevels{
    cfg("Level  0:", ".00000  6 PRSS TPPT U10M V10M T02M SHTF"),
    cfg("Level  1:", "1000.0  6 HGTS TEMP UWND VWND WWND RELH"),
    cfg("Level  2:", "850.00  6 HGTS TEMP UWND VWND WWND RELH"),
    cfg("Level  3:", "700.00  6 HGTS TEMP UWND VWND WWND RELH"),
    cfg("Level  4:", "500.00  6 HGTS TEMP UWND VWND WWND RELH"),
};

// The status of a run on ecmwf_pressure.grib1: its 18 h cloud and 300 hPa
// temperature, after the analysed times, are named and left out.
constexpr int kLeftOutStatus = 1;

class DastrinOutputGrid : public DastrinTest {
protected:
    void SetUp() override {
        DastrinTest::SetUp();
        copy("ecmwf_pressure.grib1");
    }
};

struct GridCase {
    std::string name;
    std::vector<std::string> options;
    std::string model;
    std::vector<std::string> values;  // the 12 grid values as written
    int nx, ny;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class DastrinGridChoices : public DastrinOutputGrid, public ::testing::WithParamInterface<GridCase> {};

TEST_P(DastrinGridChoices, GridConfigurationLineForLine) {
    const GridCase& c = GetParam();
    std::vector<std::string> arguments{"-iecmwf_pressure.grib1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto outcome = run(arguments);
    ASSERT_FALSE(outcome.stop) << outcome.stop->what();
    std::vector<std::string> expected{cfg("Model Type:", c.model), cfg("Grid Numb:", "  99"),
                                      cfg("Vert Coord:", "   2")};
    for (const std::string& line : grid_lines(c.values, c.nx, c.ny, 5)) expected.push_back(line);
    expected.insert(expected.end(), kEcmwfLevels.begin(), kEcmwfLevels.end());
    EXPECT_EQ(lines("CFG_PKD"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DastrinGridChoices,
    ::testing::Values(
        GridCase{"LambertAt45",
                 {"-g0", "-y45", "-x10", "-d150", "-n20:15"},
                 "ECMX",
                 {"45.000", "10.000", "45.000", "10.000", "150.000", "0.000", "45.000", "10.500", "8.000", "45.000",
                  "10.000", "0.000"},
                 20,
                 15},
        GridCase{"Defaults",
                 {"-g0"},
                 "ECMX",
                 {"60.000", "-80.000", "60.000", "-80.000", "100.000", "0.000", "60.000", "50.500", "50.500",
                  "60.000", "-80.000", "0.000"},
                 100,
                 100},
        GridCase{"NorthernPolar",
                 {"-g1", "-d500", "-n21", "-y10", "-x33"},
                 "ECMN",
                 {"90.000", "0.000", "60.000", "-80.000", "500.000", "0.000", "90.000", "11.000", "11.000", "90.000",
                  "0.000", "0.000"},
                 21,
                 21},
        GridCase{"SouthernPolar",
                 {"-g2", "-d500", "-n21:15"},
                 "ECMS",
                 {"-90.000", "0.000", "-60.000", "-80.000", "500.000", "0.000", "-90.000", "11.000", "8.000",
                  "-90.000", "0.000", "0.000"},
                 21,
                 15},
        GridCase{"WholeInput",
                 {"-g3", "-n20"},
                 "ECMG",
                 {"90.000", "350.000", "10.000", "10.000", "0.000", "0.000", "0.000", "1.000", "1.000", "-90.000",
                  "0.000", "0.000"},
                 36,
                 19},
        // A window of the global input across its first column: the columns
        // wrap. The centre at 5 E lies between two input columns: the corner
        // it gives (295 E) is taken at the input column just west of it
        // (290 E), which the configuration names; the east edge at 430
        // degrees is written as 70.
        GridCase{"GlobalExtract",
                 {"-g4", "-y0", "-x5", "-n15:9"},
                 "ECMR",
                 {"40.000", "70.000", "10.000", "10.000", "0.000", "0.000", "0.000", "1.000", "1.000", "-40.000",
                  "290.000", "0.000"},
                 15,
                 9}),
    [](const auto& info) { return info.param.name; });

struct ByLatitude {
    std::string latitude;
    std::string pole_lat, cone;
};

void PrintTo(const ByLatitude& c, std::ostream* os) { *os << "-y" << c.latitude; }

class DastrinConformalExtract : public DastrinOutputGrid, public ::testing::WithParamInterface<ByLatitude> {};

// Polar stereographic poleward of 60 degrees, Mercator within 30 degrees of
// the equator, Lambert tangent at the latitude between (60 and 30 included).
TEST_P(DastrinConformalExtract, ProjectionByLatitude) {
    run({"-iecmwf_pressure.grib1", "-g0", "-n20", "-x-100", "-y" + GetParam().latitude});
    const auto config = lines("CFG_PKD");
    ASSERT_GE(config.size(), 18u);
    auto field = [](const std::string& line) { return line.substr(20); };
    EXPECT_EQ(field(config[3]), GetParam().pole_lat);
    EXPECT_EQ(field(config[4]), "  -100.000");
    EXPECT_EQ(field(config[9]), GetParam().cone);
    std::string lat = GetParam().latitude;
    EXPECT_EQ(std::stof(field(config[5])), std::stof(lat));   // Ref Lat
    EXPECT_EQ(std::stof(field(config[12])), std::stof(lat));  // Sync Lat
}

INSTANTIATE_TEST_SUITE_P(Latitudes, DastrinConformalExtract,
                         ::testing::Values(ByLatitude{"45", "    45.000", "    45.000"},
                                           ByLatitude{"60", "    60.000", "    60.000"},
                                           ByLatitude{"61", "    90.000", "    90.000"},
                                           ByLatitude{"-75", "   -90.000", "   -90.000"},
                                           ByLatitude{"-60", "   -60.000", "   -60.000"},
                                           ByLatitude{"30", "    30.000", "    30.000"},
                                           ByLatitude{"-30", "   -30.000", "   -30.000"},
                                           ByLatitude{"29.5", "     0.000", "     0.000"},
                                           ByLatitude{"10", "     0.000", "     0.000"},
                                           ByLatitude{"0", "     0.000", "     0.000"}),
                         [](const auto& info) {
                             return (info.param.latitude[0] == '-' ? "South" : "North") +
                                    dastrintest::test_name(info.param.latitude);
                         });

// The largest grid length the options take fits the Grid Size field.
TEST_F(DastrinOutputGrid, TheLargestGridLengthFitsItsField) {
    const multicentre::Options options = multicentre::command({"-iecmwf_pressure.grib1", "-g1", "-d999999"});
    EXPECT_EQ(options.distance, 999999.0f);
    multicentre::Run run(options);
    run.start();
    run.read_inputs();
    multicentre::Metdata md;
    md.analysis = run.state().analysis;
    common::OutputFile out("DATA.PKD");
    multicentre::setgrid(md, options, out);
    EXPECT_EQ(packed::config_lines(multicentre::config_contents(md)).at(7), cfg("Grid Size:", "999999.000"));
}

TEST_F(DastrinOutputGrid, GlobalExtractWindowAndItsLog) {
    const auto r = set_up({"-iecmwf_pressure.grib1", "-g4", "-y0", "-x5", "-n15:9"});
    EXPECT_EQ(r->state().analysis.ilon1, 30);  // 290 degrees, the input column at or west of 295
    EXPECT_EQ(r->state().analysis.jlat1, 6);   // -40 degrees, counted from the south
    EXPECT_TRUE(logged("Extract grid corner lower left:  -40 290"));
    EXPECT_TRUE(logged("Extract grid corner upper rght:  40 430"));
    EXPECT_TRUE(logged("Extract grid corner lower left:  6 30"));
    EXPECT_FALSE(logged("Extract option -g4 not tested for all input grids"));
}

TEST_F(DastrinOutputGrid, ExtractOfAnAreaCrossingTheMeridianZero) {
    copy("area_south_north.grib1");
    auto r = set_up({"-iarea_south_north.grib1", "-g4", "-y40", "-x0", "-n14:8"});
    EXPECT_EQ(r->state().analysis.ilon1, 2);  // 342.5 degrees; the area starts at 340
    EXPECT_EQ(r->state().analysis.jlat1, 1);
    EXPECT_TRUE(logged("Extract option -g4 not tested for all input grids"));
    EXPECT_TRUE(logged("Check output for consistency ..."));
    r.reset();
    run({"-iarea_south_north.grib1", "-g4", "-y40", "-x0", "-n14:8"});
    EXPECT_EQ(fixed_lines(lines("CFG_PKD")),
              grid_lines({"47.500", "15.000", "2.500", "2.500", "0.000", "0.000", "0.000", "1.000", "1.000", "30.000",
                          "342.500", "0.000"},
                         14, 8, 3));
}

TEST_F(DastrinOutputGrid, ExtractNoLargerThanTheInput) {
    copy("area_south_north.grib1");
    const auto r = set_up({"-iarea_south_north.grib1", "-g4", "-y42.5", "-x-2.5"});
    EXPECT_EQ(r->state().output.nx, 15);
    EXPECT_EQ(r->state().output.ny, 10);
    EXPECT_EQ(r->state().analysis.ilon1, 1);
    EXPECT_EQ(r->state().analysis.jlat1, 1);
}

TEST_F(DastrinOutputGrid, WholeInputStoredSouthToNorth) {
    copy("area_south_north.grib1");
    run({"-iarea_south_north.grib1", "-g3"});
    EXPECT_EQ(fixed_lines(lines("CFG_PKD")),
              grid_lines({"52.500", "15.000", "2.500", "2.500", "0.000", "0.000", "0.000", "1.000", "1.000", "30.000",
                          "340.000", "0.000"},
                         15, 10, 3));
}

struct Window {
    std::string fixture;
    std::vector<std::string> options;
    std::string where;
};

void PrintTo(const Window& c, std::ostream* os) { *os << c.where; }

class DastrinExtractOutside : public DastrinOutputGrid, public ::testing::WithParamInterface<Window> {};

TEST_P(DastrinExtractOutside, Refused) {
    copy(GetParam().fixture);
    std::vector<std::string> arguments{"-i" + GetParam().fixture, "-g4"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const auto outcome = run(arguments);
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(),
              (std::vector<std::string>{"Extract grid window lies outside the input grid", GetParam().where}));
    EXPECT_FALSE(platform::file_exists("CFG_PKD"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DastrinExtractOutside,
    ::testing::Values(Window{"area_south_north.grib1", {"-y40", "-x5", "-n12:8"}, "columns 5 to 16 of input columns 1 to 15"},
                      Window{"area_south_north.grib1", {"-y40", "-x-10", "-n12:8"},
                             "columns 143 to 154 of input columns 1 to 15"},
                      Window{"area_north_south.grib1", {"-y50", "-x0", "-n12:8"}, "rows 5 to 12 of input rows 1 to 10"},
                      Window{"area_north_south.grib1", {"-y30", "-x0", "-n12:8"}, "rows -3 to 4 of input rows 1 to 10"},
                      // Rows do not wrap, not even on a global input.
                      Window{"ecmwf_pressure.grib1", {"-y60", "-x0", "-n12:10"}, "rows 11 to 20 of input rows 1 to 19"}),
    [](const auto& info) { return "Window" + std::to_string(info.index); });

TEST_F(DastrinOutputGrid, DataFileOfThisGridIsReusedInPlaceAndKeepsNothingAfterTheRun) {
    // A data file of the grid from a longer run: five periods of one field.
    std::vector<std::string> config;
    {
        const auto r = set_up({"-iecmwf_pressure.grib1", "-g3"});
        config = packed::config_lines(multicentre::config_contents(r->state()));
    }
    ASSERT_TRUE(common::write_lines(dir.file("CFG_EARLIER"), config));
    {
        common::OutputFile earlier("DATA.PKD");
        earlier.set_up_existing("CFG_EARLIER");
        earlier.open_data_file();
        std::vector<float> field(36 * 19, 280.0f);
        for (int day = 1; day <= 5; ++day) {
            earlier.write(field, "T02M", 1, {24, 3, day, 0, 0, 0});
            earlier.close_period();
        }
        earlier.finish();
    }
    ASSERT_EQ(pkdtest::read_packed_file(dir.file("DATA.PKD")).periods.size(), 5u);
    const auto outcome = run({"-iecmwf_pressure.grib1", "-g3"});
    EXPECT_EQ(outcome.status, kLeftOutStatus);
    const auto file = pkdtest::read_packed_file(dir.file("DATA.PKD"));
    EXPECT_TRUE(file.problems.empty());
    // The three periods of this run, nothing of the earlier one after them.
    ASSERT_EQ(file.periods.size(), 3u);
    for (const auto& period : file.periods) EXPECT_EQ(period.index_records.at(0).label.day, 15);
}

// A data file of the same grid written for another variable list (-p 0
// keeps the terrain height instead of the surface pressure) is not reused:
// it is rewritten whole.
TEST_F(DastrinOutputGrid, DataFileOfAnotherVariableListIsRewritten) {
    run({"-iecmwf_pressure.grib1", "-g3", "-p0"});
    ASSERT_EQ(lines("CFG_PKD")[18].substr(20, 12), ".00000  6 SH");
    const auto outcome = run({"-iecmwf_pressure.grib1", "-g3"});
    EXPECT_EQ(outcome.status, kLeftOutStatus);
    const auto file = pkdtest::read_packed_file(dir.file("DATA.PKD"));
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 3u);
    EXPECT_EQ(file.periods[0].header.levels.at(0).vars.at(0).first, "PRSS");
}

TEST_F(DastrinOutputGrid, DataFileOfAnotherGridIsRewritten) {
    pkdtest::write_file(dir.file("DATA.PKD"), std::string(5000, 'x'));
    const auto outcome = run({"-iecmwf_pressure.grib1", "-g3"});
    EXPECT_EQ(outcome.status, kLeftOutStatus);
    const auto file = pkdtest::read_packed_file(dir.file("DATA.PKD"));
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.periods.size(), 3u);
}

// The set-up opens the data file under the run's lock and writes nothing:
// the configuration file comes with the first field, and a data file the
// run created goes when it ends without one.
TEST_F(DastrinOutputGrid, DataFileOpenAfterTheSetUpAndNothingWritten) {
    auto r = set_up({"-iecmwf_pressure.grib1", "-g1", "-n30"});
    EXPECT_TRUE(r->output().is_new());
    EXPECT_EQ(r->output().nxy(), 30 * 30);
    EXPECT_EQ(r->state().output.nz, 5);
    EXPECT_TRUE(logged("Set grid from pakset:  30 30 5"));
    EXPECT_TRUE(platform::file_exists("DATA.PKD"));
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.PKD")), "");
    EXPECT_FALSE(platform::file_exists("CFG_PKD"));
    EXPECT_FALSE(platform::file_exists("CFG_GRIB"));
    r.reset();
    EXPECT_FALSE(platform::file_exists("DATA.PKD"));
}

}  // namespace
