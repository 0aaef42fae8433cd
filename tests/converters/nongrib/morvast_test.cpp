// End-to-end tests of morvast: the real program on MEDS files written by
// tests/fixtures/morvast/make_fixtures.py (some damaged here byte by byte),
// each run in a fresh folder; the packed output read back with the
// test-side reader. The standard atmosphere and the humidity in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/run.h"
#include "folder_files.h"
#include "morvast.h"
#include "packed_reader.h"
#include "printed_lines.h"
#include "run_program.h"
#include "stops.h"

namespace {

namespace fs = std::filesystem;
using pkdtest::PackedFile;
using pkdtest::Period;
using pkdtest::RunResult;
using pkdtest::TempDir;
using nongribtest::has_line;
using nongribtest::split_lines;

const std::string kFixtures = std::string(PKD_FIXTURES_DIR) + "/morvast/";
const std::string kBlank20(20, ' ');
constexpr int kNx = 12, kNy = 10;
constexpr std::size_t kRecordLength = 2 * kNx * kNy + 20;
const std::vector<int> kPressures{1000, 850, 500, 70, 10};

// ---- Fixture values (see make_fixtures.py) ----

int terrain(int i, int j) {
    if (j == 0 && i <= 2) return std::vector<int>{0, 111, 217}[static_cast<std::size_t>(i)];
    return 10 * i + 20 * j;
}
int surface_t(int i, int j, int t) { return 2900 + i + 10 * j + t; }
int surface_u(int i, int j, int t) { return 50 + i - j + t; }
int surface_v(int i, int, int t) { return -30 + 2 * i + t; }
int d_value(int i, int j, int t) { return 25 + i + j + t; }
int upper_t(int i, int j, int t, int p) { return 3000 - 100 * p + i + j + t; }
int upper_u(int i, int, int t, int p) { return 100 + 10 * p + i + t; }
int upper_v(int, int j, int t, int p) { return -100 - 10 * p + j + t; }
int upper_w(int i, int, int t, int p) { return -5 + i + p + t; }
int depression(int i, int j) { return i + j; }

// Surface pressure by the standard atmosphere over the first nl standard
// heights, in double precision as an independent check.
double standard_surface_pressure(double z, int nl) {
    const auto& h = nongrib::morvast::kStandardHeight;
    const auto& p = nongrib::morvast::kStandardPressure;
    int n = 0;
    for (int k = 1; k <= nl && n == 0; ++k)
        if (z <= h[static_cast<std::size_t>(k) - 1]) n = k;
    if (n <= 1) return 1013.0 - 13.0 * z / 111.0;
    return p[n - 2] + (z - h[n - 2]) / (h[n - 1] - h[n - 2]) * (p[n - 1] - p[n - 2]);
}

// ---- Running ----

struct Workspace {
    TempDir dir;
    void copy(const std::string& name, const std::string& as = "") const {
        pkdtest::write_file(dir.file(as.empty() ? name : as), pkdtest::read_file(kFixtures + name));
    }
    RunResult run(const std::vector<std::string>& args = {}) const {
        return pkdtest::run_program(pkdtest::program_path("morvast"), args, dir.str());
    }
    std::string bytes(const std::string& name) const { return pkdtest::read_file(dir.file(name)); }
    void put(const std::string& name, const std::string& data) const { pkdtest::write_file(dir.file(name), data); }
    bool exists(const std::string& name) const { return fs::exists(dir.file(name)); }
};

// Sets the 2-byte little-endian integer at byte offset.
void set_int16(std::string& bytes, std::size_t offset, int value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    bytes[offset] = static_cast<char>(v & 0xff);
    bytes[offset + 1] = static_cast<char>(v >> 8);
}

void expect_field(const Period& p, const std::string& id, int level_index,
                  const std::function<double(int, int)>& expected) {
    SCOPED_TRACE(id + " at level index " + std::to_string(level_index));
    const pkdtest::Record* rec = pkdtest::find(p, id, level_index);
    ASSERT_NE(rec, nullptr);
    ASSERT_FALSE(pkdtest::is_placeholder(*rec));
    const auto values = pkdtest::unpack(*rec, kNx, kNy);
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i) {
            const double want = expected(i, j);
            ASSERT_NEAR(values[static_cast<std::size_t>(j * kNx + i)], want,
                        rec->label.precision + 1e-5 * std::fabs(want) + 1e-7)
                << "at column " << i << " row " << j;
        }
}

bool placeholder(const Period& p, const std::string& id, int level_index) {
    const pkdtest::Record* rec = pkdtest::find(p, id, level_index);
    return rec != nullptr && pkdtest::is_placeholder(*rec);
}

std::vector<std::string> blank20(std::vector<std::string> lines) {
    for (auto& l : lines) l = kBlank20 + l;
    return lines;
}

const std::vector<std::string> kMainConfig = blank20({
    "MEDS", "  99", "   2",
    // Latitude and longitude of the last point (361 taken modulo 360), the
    // spacing, Grid Size 0, then the first point.
    "     19.00", "      1.00", "      1.00", "      1.00", "      0.00", "      0.00", "      0.00",
    "      1.00", "      1.00", "     10.00", "    350.00", "      0.00",
    "  12", "  10", "   6",
    "0.0000  5 SHGT PRSS T02M U10M V10M",
    // Vertical velocity up to 500 hPa, the humidity up to 850 hPa.
    "1000.0  6 HGTS TEMP UWND VWND WWND RELH",
    "850.00  6 HGTS TEMP UWND VWND WWND RELH",
    "500.00  5 HGTS TEMP UWND VWND WWND",
    "70.000  4 HGTS TEMP UWND VWND",
    "10.000  4 HGTS TEMP UWND VWND",
});

// Every field of time t of the main file.
void expect_time(const Period& p, int t, const std::function<int(int, int)>& terrain_height) {
    expect_field(p, "SHGT", 0, [&](int i, int j) { return terrain_height(i, j); });
    expect_field(p, "PRSS", 0, [&](int i, int j) { return standard_surface_pressure(terrain_height(i, j), 5); });
    expect_field(p, "T02M", 0, [&](int i, int j) { return surface_t(i, j, t) * 0.1f; });
    expect_field(p, "U10M", 0, [&](int i, int j) { return surface_u(i, j, t) * 0.1f; });
    expect_field(p, "V10M", 0, [&](int i, int j) { return surface_v(i, j, t) * 0.1f; });
    for (int pos = 0; pos < 5; ++pos) {
        const int l = pos + 1;
        const double standard_height = std::vector<double>{111, 1457, 5574, 18442, 31055}[static_cast<std::size_t>(pos)];
        expect_field(p, "HGTS", l, [&](int i, int j) { return d_value(i, j, t) + standard_height; });
        expect_field(p, "TEMP", l, [&](int i, int j) { return upper_t(i, j, t, pos) * 0.1f; });
        expect_field(p, "UWND", l, [&](int i, int j) { return upper_u(i, j, t, pos) * 0.1f; });
        expect_field(p, "VWND", l, [&](int i, int j) { return upper_v(i, j, t, pos) * 0.1f; });
        if (kPressures[static_cast<std::size_t>(pos)] >= 500)
            expect_field(p, "WWND", l, [&](int i, int j) { return upper_w(i, j, t, pos) * 0.00001f; });
        if (kPressures[static_cast<std::size_t>(pos)] >= 850)
            expect_field(p, "RELH", l, [&](int i, int j) {
                const double temp = upper_t(i, j, t, pos) * 0.1f, dp = depression(i, j) * 0.1f;
                return 100.0 * std::exp(21.4 - 5351.0 / (temp - dp)) / std::exp(21.4 - 5351.0 / temp);
            });
    }
}

// The record of an unknown field code ("XX" at 500 hPa in the first time)
// is named and left out, the rest converted, and the run ends with status 1.
TEST(Morvast, ThreeTimesWithATerrainFile) {
    Workspace w;
    w.copy("meds.bin");
    w.copy("meds.fix");
    const RunResult r = w.run();  // every default
    ASSERT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    for (const char* line : {"MEDS record of an unknown field code skipped: 21", "  Field code: XX",
                             "Records that could not be converted were left out of: meds.pkd"})
        EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
    EXPECT_TRUE(has_line(r, "Moisture and vertical motion end at different levels"));
    EXPECT_FALSE(has_line(r, "Input file missing variables!"));
    for (const char* line : {"Starting new time: 4 7 1 0", "Starting new time: 4 7 1 12", "Starting new time: 4 7 2 0"})
        EXPECT_TRUE(has_line(r, line)) << line;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    EXPECT_EQ(pkdtest::read_lines(w.dir.file("meds.cfg")), kMainConfig);

    // The inventory: the frame, one line per record with its code
    // right-justified in three columns, the tops and the terrain source.
    const auto txt = pkdtest::read_lines(w.dir.file("meds.txt"));
    ASSERT_EQ(txt.size(), 5u + 85u + 3u);
    EXPECT_EQ(std::vector<std::string>(txt.begin(), txt.begin() + 8),
              (std::vector<std::string>{"Start and end rows:   101  110", "Start and end cols:   351  362",
                                        "Rec1 date and time:  2004  183    0",
                                        "MEDS grid dimensions (nx,ny):       12.0      10.0",
                                        "MEDS grid corner point (L,L):      350.0      10.0",
                                        " 2004 183  0    0 T ", " 2004 183  0 9995 U ", " 2004 183  0    0 V "}));
    EXPECT_NE(std::find(txt.begin(), txt.end(), " 2004 183  0  500 XX"), txt.end());
    EXPECT_NE(std::find(txt.begin(), txt.end(), " 2004 183  0  850 DP"), txt.end());
    EXPECT_EQ(std::vector<std::string>(txt.end() - 3, txt.end()),
              (std::vector<std::string>{"### Top level for vertical vel =    500.0",
                                        "### Top level for dew pnt depr =    850.0",
                                        "### Found terrain height in fixed input file"}));

    const PackedFile pf = pkdtest::read_packed_file(w.dir.file("meds.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 3u);
    const int days[] = {1, 1, 2}, hours[] = {0, 12, 0}, forecast[] = {0, 12, 24};
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE("time " + std::to_string(t));
        const Period& p = pf.periods[static_cast<std::size_t>(t)];
        EXPECT_EQ(p.header.model, "MEDS");
        EXPECT_EQ(p.header.forecast_hour, forecast[t]);
        for (const auto& rec : p.data_records) {
            EXPECT_FALSE(pkdtest::is_placeholder(rec)) << rec.label.id << " " << rec.label.level;
            EXPECT_EQ(rec.label.year, 4);
            EXPECT_EQ(rec.label.month, 7);
            EXPECT_EQ(rec.label.day, days[t]);
            EXPECT_EQ(rec.label.hour, hours[t]);
            EXPECT_EQ(rec.label.forecast_hour, forecast[t]);
        }
        expect_time(p, t, terrain);
    }
    // The standard atmosphere at 0, 111 and 217 m; a D-value of 25 at 500 hPa.
    const auto prss = pkdtest::unpack(*pkdtest::find(pf.periods[0], "PRSS", 0), kNx, kNy);
    const float step = pkdtest::find(pf.periods[0], "PRSS", 0)->label.precision;
    EXPECT_NEAR(prss[0], 1013.0, step);
    EXPECT_NEAR(prss[1], 1000.0, step);
    EXPECT_NEAR(prss[2], 987.5, step);
    EXPECT_NEAR(pkdtest::unpack(*pkdtest::find(pf.periods[0], "HGTS", 3), kNx, kNy)[0], 5599.0,
                pkdtest::find(pf.periods[0], "HGTS", 3)->label.precision);
    // T 300 K with no depression: saturated.
    EXPECT_NEAR(pkdtest::unpack(*pkdtest::find(pf.periods[0], "RELH", 1), kNx, kNy)[0], 100.0,
                pkdtest::find(pf.periods[0], "RELH", 1)->label.precision);
}

// An inventory that cannot be written (a full disk: "meds.txt" a link to
// /dev/full) is named once the conversion is complete; the data file is the
// one a run with room writes, and the status is 1.
TEST(MorvastFaults, AnInventoryThatCannotBeWrittenFailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    Workspace plain, full;
    for (const Workspace* w : {&plain, &full}) {
        w->copy("grouped.bin", "meds.bin");
        w->copy("meds.fix");
    }
    const RunResult p = plain.run();
    ASSERT_EQ(p.exit_status, 0) << p.out;
    fs::create_symlink("/dev/full", full.dir.file("meds.txt"));
    const RunResult r = full.run();
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.out, p.out + "Unable to write the inventory file: meds.txt\n");
    EXPECT_EQ(full.bytes("meds.pkd"), plain.bytes("meds.pkd"));
    EXPECT_EQ(full.bytes("meds.cfg"), plain.bytes("meds.cfg"));
}

TEST(Morvast, TerrainRecordInTheDataFile) {
    Workspace w;
    w.copy("meds_st.bin");
    const RunResult r = w.run({"-imeds_st.bin", "-oST.pkd", "-tnowhere.fix"});
    ASSERT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(has_line(r, "MEDS record of an unknown field code skipped: 22")) << r.out;
    const auto txt = pkdtest::read_lines(w.dir.file("meds.txt"));
    ASSERT_FALSE(txt.empty());
    EXPECT_EQ(txt.back(), "### Found terrain height record in data file");
    EXPECT_EQ(pkdtest::read_lines(w.dir.file("meds.cfg")), kMainConfig);
    const PackedFile pf = pkdtest::read_packed_file(w.dir.file("ST.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 3u);
    for (int t = 0; t < 3; ++t)
        expect_time(pf.periods[static_cast<std::size_t>(t)], t, [](int i, int j) { return 2 * terrain(i, j); });
}

TEST(Morvast, OptionsNameTheFilesAndTheResolution) {
    Workspace w;
    w.copy("meds.bin", "in.bin");
    w.copy("meds.fix", "terr.fix");
    // First occurrence wins, options are known in either case.
    const RunResult r = w.run({"-Iin.bin", "-imeds.bin", "-Tterr.fix", "-oout.pkd", "-R0.5", "-r2", "stray"});
    // Status 1 for the record of an unknown field code.
    ASSERT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(w.exists("out.pkd"));
    EXPECT_FALSE(w.exists("meds.pkd"));
    const auto cfg = pkdtest::read_lines(w.dir.file("meds.cfg"));
    ASSERT_GE(cfg.size(), 15u);
    // Row 101 and column 351 at half a degree: 40S, 175E; the last point
    // 35.5S, 180.5E.
    EXPECT_EQ(std::vector<std::string>(cfg.begin() + 3, cfg.begin() + 15),
              blank20({"    -35.50", "    180.50", "      0.50", "      0.50", "      0.00", "      0.00", "      0.00",
                       "      1.00", "      1.00", "    -40.00", "    175.00", "      0.00"}));
}

TEST(Morvast, TwentyOneLevelsAndTheHighestTerrain) {
    Workspace w;
    w.copy("tall.bin", "meds.bin");
    const RunResult r = w.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto cfg = pkdtest::read_lines(w.dir.file("meds.cfg"));
    ASSERT_EQ(cfg.size(), 18u + 22u);
    EXPECT_EQ(cfg[17], kBlank20 + "  22");
    EXPECT_EQ(cfg[19], kBlank20 + "1000.0  4 HGTS TEMP UWND VWND");
    EXPECT_EQ(cfg[20], kBlank20 + "975.00  4 HGTS TEMP UWND VWND");
    EXPECT_EQ(cfg[39], kBlank20 + "100.00  4 HGTS TEMP UWND VWND");
    const PackedFile pf = pkdtest::read_packed_file(w.dir.file("meds.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    const pkdtest::Record* prss = pkdtest::find(pf.periods.at(0), "PRSS", 0);
    ASSERT_NE(prss, nullptr);
    // 16000 m lies between 150 hPa (13608 m) and 100 hPa (16180 m).
    EXPECT_NEAR(pkdtest::unpack(*prss, kNx, kNy)[5 * kNx + 5], 150.0 - 50.0 * 2392.0 / 2572.0, prss->label.precision);

    // 16500 m lies above the highest level present.
    std::string data = w.bytes("meds.bin");
    set_int16(data, 20 + 2 * (5 * kNx + 5), 16500);
    w.put("meds.bin", data);
    fs::remove(w.dir.file("meds.cfg"));
    fs::remove(w.dir.file("meds.pkd"));
    const RunResult high = w.run();
    EXPECT_EQ(high.exit_status, 1);
    EXPECT_TRUE(has_line(high, "No match of terrain height with STD atmosphere: 16500"));
    EXPECT_TRUE(has_line(high, "At grid point (i,j): 6 6"));
    EXPECT_FALSE(w.exists("meds.cfg"));
    EXPECT_FALSE(w.exists("meds.pkd"));
}

// ---- Mended faults ----

TEST(MorvastFaults, TheSurfaceLineListsTheVariablesThatAreThere) {
    Workspace w;
    w.copy("nosurft.bin", "meds.bin");
    w.copy("meds.fix");
    const RunResult r = w.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has_line(r, "Input file missing variables!"));
    EXPECT_TRUE(has_line(r, "ST,Tsfc,Usfc,Vsfc,  D,T,U,V,W,DP"));
    EXPECT_TRUE(has_line(r, " T T F T T             T T T T T T"));
    EXPECT_TRUE(has_line(r, "Only found: 10"));
    // A D-value and a vertical velocity on the surface line have nowhere to go.
    EXPECT_TRUE(has_line(r, "WARNING: D-value on the surface line skipped"));
    EXPECT_TRUE(has_line(r, "WARNING: variable not listed on its level, skipped: WWND 0"));
    const auto cfg = pkdtest::read_lines(w.dir.file("meds.cfg"));
    ASSERT_GE(cfg.size(), 19u);
    EXPECT_EQ(cfg[18], kBlank20 + "0.0000  4 SHGT PRSS U10M V10M");
    const PackedFile pf = pkdtest::read_packed_file(w.dir.file("meds.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    const Period& p = pf.periods.at(0);
    expect_field(p, "V10M", 0, [](int i, int j) { return surface_v(i, j, 0) * 0.1f; });
    expect_field(p, "U10M", 0, [](int i, int j) { return surface_u(i, j, 0) * 0.1f; });
    for (const auto& rec : p.data_records) EXPECT_FALSE(pkdtest::is_placeholder(rec)) << rec.label.id;
}

// The relative humidity of time t at pressure position pos, from the
// fixture's temperature and dew-point depression.
double humidity(int i, int j, int t, int pos) {
    const double temp = upper_t(i, j, t, pos) * 0.1f, dp = depression(i, j) * 0.1f;
    return 100.0 * std::exp(21.4 - 5351.0 / (temp - dp)) / std::exp(21.4 - 5351.0 / temp);
}

// The humidity takes the temperature of its own level and time, whichever
// of the two records comes first: the 850 hPa depression before its
// temperature; every depression of a time after all its temperatures, and
// before them in the next time.
TEST(Morvast, HumidityFromTheTemperatureOfItsLevelAndTimeInEitherOrder) {
    struct Case {
        std::string file;
        int times;
        std::vector<int> levels;  // pressure positions with a depression
    };
    const Case cases[] = {{"dpfirst.bin", 1, {0, 1}}, {"grouped.bin", 2, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Workspace w;
        w.copy(c.file, "meds.bin");
        w.copy("meds.fix");
        const RunResult r = w.run();
        ASSERT_EQ(r.exit_status, 0) << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        const PackedFile pf = pkdtest::read_packed_file(w.dir.file("meds.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        ASSERT_EQ(pf.periods.size(), static_cast<std::size_t>(c.times));
        for (int t = 0; t < c.times; ++t) {
            SCOPED_TRACE("time " + std::to_string(t));
            const Period& p = pf.periods[static_cast<std::size_t>(t)];
            for (const int pos : c.levels) {
                expect_field(p, "TEMP", pos + 1, [&](int i, int j) { return upper_t(i, j, t, pos) * 0.1f; });
                expect_field(p, "RELH", pos + 1, [&](int i, int j) { return humidity(i, j, t, pos); });
            }
            for (const auto& rec : p.data_records) EXPECT_FALSE(pkdtest::is_placeholder(rec)) << rec.label.id;
        }
    }
}

// A depression whose level has no temperature at its time, and one on the
// surface line, are named and skipped; the rest is converted.
TEST(MorvastFaults, HumidityWithoutItsTemperatureIsSkipped) {
    // dpfirst.bin: record 12 is the 850 hPa temperature, record 9 the
    // 1000 hPa depression.
    const std::string data = pkdtest::read_file(kFixtures + "dpfirst.bin");
    struct Case {
        std::string name;
        std::string data;
        std::string line;
        int skipped, written;  // level indexes of RELH
    };
    std::string on_the_surface = data;
    set_int16(on_the_surface, 8 * kRecordLength + 16, 9995);
    const Case cases[] = {
        {"no temperature at 850 hPa", data.substr(0, 11 * kRecordLength) + data.substr(12 * kRecordLength),
         "WARNING: no temperature for the dew point depression, RELH skipped: 850", 2, 1},
        {"a depression on the surface line", on_the_surface,
         "WARNING: dew point depression on the surface line skipped", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        w.put("meds.bin", c.data);
        w.copy("meds.fix");
        const RunResult r = w.run();
        ASSERT_EQ(r.exit_status, 0) << r.out;
        EXPECT_TRUE(has_line(r, c.line)) << r.out;
        const PackedFile pf = pkdtest::read_packed_file(w.dir.file("meds.pkd"));
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        const Period& p = pf.periods.at(0);
        EXPECT_TRUE(placeholder(p, "RELH", c.skipped));
        EXPECT_FALSE(placeholder(p, "RELH", c.written));
    }
}

TEST(MorvastFaults, TerrainOfOtherRowsIsRefused) {
    Workspace w;
    w.copy("meds.bin");
    std::string fix = pkdtest::read_file(kFixtures + "meds.fix");
    set_int16(fix, 0, 102);
    set_int16(fix, 2, 111);
    w.put("meds.fix", fix);
    const RunResult r = w.run();
    EXPECT_EQ(r.exit_status, 1);
    for (const char* line : {"Start or columns for terrain do not match data", "MEDS: 351 362", "TERR: 351 362",
                             "MEDS rows: 101 110", "TERR rows: 102 111"})
        EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
    EXPECT_FALSE(w.exists("meds.cfg"));
    EXPECT_FALSE(w.exists("meds.pkd"));
    // The inventory goes with the fields too.
    EXPECT_FALSE(w.exists("meds.txt"));
}

// A run stopped before its first field leaves the files of an earlier run,
// the inventory among them, byte for byte as they were.
TEST(MorvastFaults, AStopBeforeTheFirstFieldLeavesTheEarlierRunsFiles) {
    Workspace w;
    w.copy("meds.bin");
    w.copy("meds.fix");
    // Status 1 for the record of an unknown field code; the rest is written.
    ASSERT_EQ(w.run().exit_status, 1);
    const auto before = nongribtest::folder_files(w.dir.path());
    ASSERT_EQ(before.count("meds.txt"), 1u);
    // A terrain file of other rows: refused once the inventory is taken.
    std::string fix = pkdtest::read_file(kFixtures + "meds.fix");
    set_int16(fix, 0, 102);
    set_int16(fix, 2, 111);
    w.put("other.fix", fix);
    const RunResult r = w.run({"-tother.fix"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has_line(r, "Start or columns for terrain do not match data")) << r.out;
    auto after = nongribtest::folder_files(w.dir.path());
    after.erase("other.fix");
    nongribtest::expect_same_files(after, before);
}

// A MEDS file damaged in one way: what the run prints and what it converts.
struct Damage {
    std::string name;
    std::function<void(std::string&)> edit;  // of the main file's bytes
    std::vector<std::string> lines;          // lines standard output must hold
    // The packed file written; none when the run refuses before writing.
    std::function<void(const PackedFile&)> check;
};

std::vector<Damage> damages() {
    const auto three_periods = [](const PackedFile& pf) {
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        ASSERT_EQ(pf.periods.size(), 3u);
    };
    return {
        {"last column beyond the file", [](std::string& d) { set_int16(d, 6, 3000); },
         {"MEDS file header does not fit the file: meds.bin"}, nullptr},
        {"last row before the first", [](std::string& d) { set_int16(d, 2, 90); },
         {"MEDS file header does not fit the file: meds.bin"}, nullptr},
        {"last record cut short", [](std::string& d) { d.resize(d.size() - 7); },
         {"MEDS file ends inside a record, not converted: meds.bin", "  Record 85 holds 253 of 260 bytes"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[2], "VWND", 5));
             EXPECT_FALSE(placeholder(pf.periods[2], "UWND", 5));
         }},
        {"a record of another window",
         // Record 12: the 850 hPa U of the first time.
         [](std::string& d) { set_int16(d, 11 * kRecordLength + 4, 352); },
         {"MEDS record of another window skipped: 12"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[0], "UWND", 2));
             EXPECT_FALSE(placeholder(pf.periods[0], "VWND", 2));
         }},
        {"a record of an impossible date", [](std::string& d) { set_int16(d, 11 * kRecordLength + 10, 400); },
         {"MEDS record with an impossible date skipped: 12", "  Year, day, hour: 2004 400 0"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[0], "UWND", 2));
         }},
        // Read as 1 January 2004 once; before the current time, it stopped the run.
        {"day 366 of a year of 365 days",
         [](std::string& d) {
             set_int16(d, 11 * kRecordLength + 8, 2003);
             set_int16(d, 11 * kRecordLength + 10, 366);
         },
         {"MEDS record with an impossible date skipped: 12", "  Year, day, hour: 2003 366 0"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[0], "UWND", 2));
             EXPECT_FALSE(placeholder(pf.periods[0], "VWND", 2));
         }},
        // A two-digit year: 99 is 1999, of 365 days.
        {"day 366 of a two-digit year of 365 days",
         [](std::string& d) {
             set_int16(d, 84 * kRecordLength + 8, 99);
             set_int16(d, 84 * kRecordLength + 10, 366);
         },
         {"MEDS record with an impossible date skipped: 85", "  Year, day, hour: 99 366 0"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[2], "VWND", 5));
         }},
        {"a record of an unknown field code", [](std::string& d) { d.replace(11 * kRecordLength + 18, 2, "Q\x01"); },
         {"MEDS record of an unknown field code skipped: 12", "  Field code: Q?"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[0], "UWND", 2));
             EXPECT_FALSE(placeholder(pf.periods[0], "VWND", 2));
         }},
        {"a record of a level that is no standard pressure",
         [](std::string& d) { set_int16(d, 11 * kRecordLength + 16, 860); },
         {"MEDS record of a level that is neither the surface nor a standard pressure skipped: 12", "  Level: 860"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             EXPECT_TRUE(placeholder(pf.periods[0], "UWND", 2));
             EXPECT_FALSE(placeholder(pf.periods[0], "VWND", 2));
         }},
        {"an earlier time after the last",
         // The first record again at the end: the open period is closed
         // before the run stops.
         [](std::string& d) { d += d.substr(0, kRecordLength); },
         {"Data not in time sequence: 4 7 1 0"},
         [=](const PackedFile& pf) {
             three_periods(pf);
             expect_time(pf.periods[2], 2, terrain);
         }},
    };
}

TEST(MorvastFaults, DamagedInputIsNamedAndTheRestConverted) {
    for (const Damage& c : damages()) {
        SCOPED_TRACE(c.name);
        Workspace w;
        std::string data = pkdtest::read_file(kFixtures + "meds.bin");
        c.edit(data);
        w.put("meds.bin", data);
        w.copy("meds.fix");
        const RunResult r = w.run();
        EXPECT_EQ(r.exit_status, 1);
        for (const auto& line : c.lines) EXPECT_TRUE(has_line(r, line)) << "missing: " << line << "\n" << r.out;
        if (c.check) {
            c.check(pkdtest::read_packed_file(w.dir.file("meds.pkd")));
        } else {
            EXPECT_FALSE(w.exists("meds.cfg"));
            EXPECT_FALSE(w.exists("meds.pkd"));
        }
    }
}

// Day 366 of a leap year (the year in two digits, 4 for 2004) is its last
// day: the last record, moved to it, makes a fourth period.
TEST(Morvast, DayThreeHundredSixtySixOfALeapYearIsItsLastDay) {
    Workspace w;
    std::string data = pkdtest::read_file(kFixtures + "meds.bin");
    set_int16(data, 84 * kRecordLength + 8, 4);
    set_int16(data, 84 * kRecordLength + 10, 366);
    w.put("meds.bin", data);
    w.copy("meds.fix");
    const RunResult r = w.run();
    EXPECT_EQ(r.exit_status, 1) << r.out;  // the record of an unknown field code
    EXPECT_TRUE(has_line(r, "Starting new time: 4 12 31 0")) << r.out;
    EXPECT_EQ(r.out.find("impossible date"), std::string::npos) << r.out;
    const PackedFile pf = pkdtest::read_packed_file(w.dir.file("meds.pkd"));
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 4u);
    const pkdtest::Record* v = pkdtest::find(pf.periods[3], "VWND", 5);
    ASSERT_NE(v, nullptr);
    ASSERT_FALSE(pkdtest::is_placeholder(*v));
    EXPECT_EQ(v->label.year, 4);
    EXPECT_EQ(v->label.month, 12);
    EXPECT_EQ(v->label.day, 31);
    EXPECT_TRUE(placeholder(pf.periods[2], "VWND", 5));
}

// A MEDS file of one terrain record on a window of rows and columns.
std::string terrain_only(int row1, int row2, int col1, int col2) {
    std::string record(20, '\0');
    for (const auto& [at, value] : {std::pair{0, row1}, {2, row2}, {4, col1}, {6, col2}, {8, 2004}, {10, 183}})
        set_int16(record, static_cast<std::size_t>(at), value);
    record.replace(18, 2, "ST");
    record += std::string(2 * static_cast<std::size_t>((row2 - row1 + 1) * (col2 - col1 + 1)), '\0');
    return record;
}

// The window's rows and columns at the resolution must lie on the globe,
// as the configuration writes them; otherwise one line, status 1 and
// nothing written.
TEST(MorvastFailures, AResolutionThatPutsTheWindowOffTheGlobe) {
    struct Case {
        std::string data;        // the MEDS file (empty: the main fixture)
        std::string resolution;  // the -r option
        std::string refusal;     // the one line; empty when the run goes on
        std::string sync;        // otherwise the first point's latitude and longitude as written
    };
    const std::string off = "puts the window off the globe: ";
    const std::string rows = " (latitudes run from -90 to 90)";
    const std::string columns = " (the first column must lie at 0 to below 360, the window at most once round the globe)";
    const std::vector<Case> cases{
        {"", "-r2.5", "Resolution of 2.5 degrees " + off + "rows 101 to 110 at latitudes 160 to 182.5" + rows, ""},
        {"", "-r360", "Resolution of 360 degrees " + off + "rows 101 to 110 at latitudes 35910 to 39150" + rows, ""},
        // The first column past the globe's last.
        {"", "-r1.03", "Resolution of 1.03 degrees " + off + "columns 351 to 362 at longitudes 360.5 to 371.83" + columns,
         ""},
        // Running on across 0 E.
        {"", "-r1.02", "", "     12.00    357.00"},
        // The last row at 90 N as written (90.0000031 in single precision).
        {terrain_only(1790, 1801, 1, 12), "-r0.1", "", "     88.90      0.00"},
        {terrain_only(1791, 1802, 1, 12), "-r0.1",
         "Resolution of 0.1 degrees " + off + "rows 1791 to 1802 at latitudes 89 to 90.1" + rows, ""},
        {terrain_only(1, 12, 0, 11), "-r1", "Resolution of 1 degrees " + off + "columns 0 to 11 at longitudes -1 to 10" + columns,
         ""},
        // 67 columns of 5.45 degrees: 359.7 degrees from the first to the last.
        {terrain_only(1, 2, 1, 67), "-r5.45", "", "    -90.00      0.00"},
        {terrain_only(1, 2, 1, 67), "-r5.46",
         "Resolution of 5.46 degrees " + off + "columns 1 to 67 at longitudes 0 to 360.36" + columns, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution + (c.data.empty() ? " meds.bin" : " a terrain record"));
        Workspace w;
        if (c.data.empty()) {
            w.copy("meds.bin");
            w.copy("meds.fix");
        } else {
            w.put("meds.bin", c.data);
        }
        const RunResult r = w.run({c.resolution});
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(split_lines(r.out), std::vector<std::string>{c.refusal});
            auto files = nongribtest::folder_files(w.dir.path());
            files.erase("meds.bin");
            files.erase("meds.fix");
            EXPECT_TRUE(files.empty());
            continue;
        }
        const auto cfg = pkdtest::read_lines(w.dir.file("meds.cfg"));
        ASSERT_GE(cfg.size(), 14u) << r.out;
        EXPECT_EQ(cfg[12].substr(20) + cfg[13].substr(20), c.sync) << r.out;
    }
}

TEST(MorvastFailures, MissingFilesAndBadOptions) {
    {
        Workspace w;
        const RunResult r = w.run();
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(split_lines(r.out), (std::vector<std::string>{
                                          "Usage: morvast [-options {default}]", " -i[Input MEDS file name {meds.bin}]",
                                          " -t[Input MEDS terr name {meds.fix}]", " -o[Output PKD file name {meds.pkd}]",
                                          " -r[Resolution MEDS data degs {1.0}]", "File not found: meds.bin"}));
        EXPECT_TRUE(fs::is_empty(w.dir.path()));
    }
    {
        Workspace w;
        w.copy("meds.bin");
        const RunResult r = w.run();
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(has_line(r, "Terrain file not found: meds.fix"));
        EXPECT_FALSE(w.exists("meds.pkd"));
    }
    const std::vector<std::pair<std::string, std::string>> bad_resolutions{
        {"-r0", "Option value out of range: -r0 (above 0 to 360)"},
        {"-r-1", "Option value out of range: -r-1 (above 0 to 360)"},
        {"-rwide", "Option value is not a number: -rwide"},
    };
    for (const auto& [option, line] : bad_resolutions) {
        Workspace w;
        w.copy("meds.bin");
        w.copy("meds.fix");
        const RunResult r = w.run({option});
        EXPECT_EQ(r.exit_status, 1) << option;
        EXPECT_EQ(split_lines(r.out), std::vector<std::string>{line});
        EXPECT_FALSE(w.exists("meds.pkd"));
        EXPECT_FALSE(w.exists("meds.txt"));
    }
}

// ---- In-process ----

TEST(MorvastInProcess, AnEarlierTimeReachesTheCallerAfterThePeriodIsClosed) {
    TempDir dir;
    pkdtest::WorkingDirectory cwd(dir.path());
    std::string data = pkdtest::read_file(kFixtures + "meds.bin");
    data += data.substr(19 * kRecordLength, kRecordLength);  // a record of the first time after the last
    pkdtest::write_file("meds.bin", data);
    pkdtest::write_file("meds.fix", pkdtest::read_file(kFixtures + "meds.fix"));
    common::start_run();
    const auto stop = pkdtest::stop_of([] { nongrib::morvast::convert({}); });
    common::start_run();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Data not in time sequence: 4 7 1 0"});
    const PackedFile pf = pkdtest::read_packed_file("meds.pkd");
    EXPECT_TRUE(pf.problems.empty());
    EXPECT_EQ(pf.periods.size(), 3u);
}

TEST(MorvastAtmosphere, SurfacePressureOfTerrainHeights) {
    using nongrib::morvast::surface_pressure;
    EXPECT_EQ(surface_pressure(0.0f, 5), 1013.0f);
    EXPECT_EQ(surface_pressure(111.0f, 5), 1000.0f);
    EXPECT_EQ(surface_pressure(217.0f, 5), 987.5f);
    EXPECT_EQ(surface_pressure(-50.0f, 5), 1013.0f + (-50.0f / 111.0f) * -13.0f);
    EXPECT_EQ(surface_pressure(500.0f, 0), 1013.0f + (500.0f / 111.0f) * -13.0f);
    // The search runs over the first standard heights, present or not.
    EXPECT_EQ(surface_pressure(990.0f, 5), 900.0f);
    EXPECT_FALSE(surface_pressure(991.0f, 5).has_value());
    EXPECT_FALSE(surface_pressure(31056.0f, 26).has_value());
}

TEST(MorvastAtmosphere, RelativeHumidity) {
    using nongrib::morvast::relative_humidity;
    EXPECT_EQ(relative_humidity(300.0f, 0.0f), 100.0f);
    EXPECT_LT(relative_humidity(300.0f, 5.0f), 100.0f);
    EXPECT_GT(relative_humidity(300.0f, 5.0f), 70.0f);
}

}  // namespace
