// Winds on the conformal output grids: uniform winds on the northern polar
// grid turned by PROJ's meridian convergence (the committed table made by
// tests/fixtures/multicentre/make_convergence_reference.py), by the post-run
// pass and during the extraction; pairs by identifier and level; momentum
// fluxes; a component without its partner left out and named (written as
// read on the latitude-longitude grids, which keep east and north); the
// post-run pass's header checksums, its labels and the records it leaves
// alone.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "common/output_file.h"
#include "common/run_log.h"
#include "common/run_status.h"
#include "common/wind_pairs.h"
#include "dastrin_test.h"
#include "grib_files.h"
#include "packed/config_file.h"
#include "platform/units.h"
#include "projection/conformal_grid.h"

namespace {

using dastrintest::DastrinTest;

constexpr int kN = 21;  // -g1 -n21 -d500
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// PROJ's meridian convergence at each point of the polar grid, by (i, j).
std::map<std::pair<int, int>, double> convergence_table() {
    std::map<std::pair<int, int>, double> table;
    std::ifstream in(dastrintest::kFixtures + "convergence_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string head;
        int i = 0, j = 0;
        double lat = 0.0, lon = 0.0, gamma = 0.0;
        if (words >> head && head == "pt" && words >> i >> j >> lat >> lon >> gamma) table[{i, j}] = gamma;
    }
    return table;
}

// An earth-relative wind (east, north) on the grid's axes: the grid's y axis
// lies gamma degrees clockwise from north.
std::pair<double, double> on_grid_axes(double east, double north, double gamma) {
    const double c = std::cos(gamma * kDegToRad), s = std::sin(gamma * kDegToRad);
    return {east * c - north * s, north * c + east * s};
}

class DastrinWinds : public DastrinTest {
protected:
    // Checks the U and V records at a level index of a period against a
    // uniform earth-relative wind turned by PROJ's convergence (the pole,
    // where north has no direction, left out).
    void expect_turned(const pkdtest::Period& period, const std::string& u_id, const std::string& v_id, int level,
                       double east, double north) const {
        SCOPED_TRACE(u_id + "/" + v_id + " level " + std::to_string(level));
        const pkdtest::Record* u = pkdtest::find(period, u_id, level);
        const pkdtest::Record* v = pkdtest::find(period, v_id, level);
        ASSERT_TRUE(u && v);
        ASSERT_FALSE(pkdtest::is_placeholder(*u) || pkdtest::is_placeholder(*v));
        const std::vector<float> ug = pkdtest::unpack(*u, kN, kN), vg = pkdtest::unpack(*v, kN, kN);
        int checked = 0;
        for (const auto& [point, gamma] : convergence) {
            const auto [i, j] = point;
            if (i == 11 && j == 11) continue;
            const auto [want_u, want_v] = on_grid_axes(east, north, gamma);
            const std::size_t k = static_cast<std::size_t>((j - 1) * kN + i - 1);
            EXPECT_NEAR(ug[k], want_u, dastrintest::packing_tolerance(*u, ug[k]) + 1e-4) << i << " " << j;
            EXPECT_NEAR(vg[k], want_v, dastrintest::packing_tolerance(*v, vg[k]) + 1e-4) << i << " " << j;
            ++checked;
        }
        EXPECT_EQ(checked, kN * kN - 1);
    }
    void expect_earth(const pkdtest::Period& period, const std::string& id, int level, float value) const {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        ASSERT_NE(r, nullptr);
        for (float x : pkdtest::unpack(*r, kN, kN)) ASSERT_NEAR(x, value, dastrintest::packing_tolerance(*r, x)) << id;
    }

    std::map<std::pair<int, int>, double> convergence = convergence_table();
};

TEST_F(DastrinWinds, TheConvergenceTableCoversThePolarGrid) { EXPECT_EQ(convergence.size(), 441u); }

// No UWND directly followed by its VWND: every wind is written relative to
// east and north and turned by the post-run pass, which gives each period's
// header the checksums of the turned records.
TEST_F(DastrinWinds, PostRunPassTurnsUniformWindsByTheConvergence) {
    copy("uniform_winds.grib1");
    const auto outcome = run({"-iuniform_winds.grib1", "-g1", "-n21", "-d500"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(logged("Wind rotation during read set true"));
    EXPECT_TRUE(logged("SUBROUTINE rotate ..."));
    EXPECT_EQ(logged_count("Rotate: "), 6);
    EXPECT_TRUE(logged("Rotate terminated after records:  26"));
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 2u);
    for (const pkdtest::Period& period : file.periods) {
        expect_turned(period, "UWND", "VWND", 1, 10.0, 5.0);
        expect_turned(period, "UWND", "VWND", 2, 10.0, 5.0);
        expect_turned(period, "U10M", "V10M", 0, 3.0, -4.0);
        // The labels keep their date and forecast hour.
        EXPECT_EQ(pkdtest::find(period, "UWND", 1)->label.hour, period.index_records[0].label.hour);
    }
}

// Pairs turned during the extraction once a UWND is directly followed by its
// VWND; the 10 m winds written before that pair are turned by the post-run
// pass; later pairs are matched by identifier and level in any order; a U
// component without its V is left out with a warning (its record keeps the
// period's placeholder) and the run fails.
TEST_F(DastrinWinds, PairsDuringTheExtractionAndWindsWrittenBeforeTheFirstPair) {
    copy("paired_winds.grib1");
    const auto outcome = run({"-ipaired_winds.grib1", "-g1", "-n21", "-d500"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(logged_count("Wind rotation during read set true"), 1);
    EXPECT_EQ(logged_count("*WARNING* wind component without its partner, left out: U10M level 0 file "
                           "paired_winds.grib1 byte offset "),
              1);
    EXPECT_EQ(logged_count("Rotate: "), 1);
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 3u);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE("period " + std::to_string(p));
        expect_turned(file.periods[p], "UWND", "VWND", 1, 10.0, 5.0);
        expect_turned(file.periods[p], "UWND", "VWND", 2, 10.0, 5.0);
        expect_turned(file.periods[p], "U10M", "V10M", 0, 3.0, -4.0);
    }
    expect_turned(file.periods[2], "UWND", "VWND", 1, 10.0, 5.0);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[2], "U10M", 0)));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[2], "V10M", 0)));
}

// U10M without V10M in every period of a file whose winds the post-run pass
// turns: on the polar grid the pass puts the placeholder back over it in
// every period (checksum 0 in each header) and names each message; the
// other winds are turned and the run ends with status 1. On the whole input
// grid, whose winds stay east and north, it is written as read and the run
// succeeds.
TEST_F(DastrinWinds, ALoneComponentTakesBackThePlaceholderInEveryPeriodWhereWindsAreTurned) {
    std::vector<std::string> messages =
        pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + "uniform_winds.grib1"));
    // Each period: 134, 165, 167, 166, then the upper levels; 166 (V10M) left out.
    messages.erase(messages.begin() + 15);
    messages.erase(messages.begin() + 3);
    std::string bytes;
    std::vector<std::size_t> u10m;
    for (std::size_t k = 0; k < messages.size(); ++k) {
        if (k == 1 || k == 12) u10m.push_back(bytes.size());
        bytes += messages[k];
    }
    pkdtest::write_file(dir.file("lone.grib1"), bytes);
    const std::string named = "*WARNING* wind component without its partner, ";

    const auto turned = run({"-ilone.grib1", "-g1", "-n21", "-d500"});
    EXPECT_FALSE(turned.stop);
    EXPECT_EQ(turned.status, 1);
    for (const std::size_t offset : u10m) {
        EXPECT_EQ(logged_count(named + "left out: U10M level 0 file lone.grib1 byte offset " + std::to_string(offset)),
                  1);
    }
    EXPECT_EQ(logged_count(named), 2);
    EXPECT_EQ(logged_count("Rotate: "), 4);
    pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 2u);
    for (const pkdtest::Period& period : file.periods) {
        const pkdtest::Record* u = pkdtest::find(period, "U10M", 0);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(pkdtest::is_placeholder(*u));
        EXPECT_EQ(u->label.text.substr(0, 8), period.index_records[0].label.text.substr(0, 8));
        EXPECT_EQ(pkdtest::find(period, "V10M", 0), nullptr);  // not in the input: no slot
        expect_turned(period, "UWND", "VWND", 1, 10.0, 5.0);
        expect_turned(period, "UWND", "VWND", 2, 10.0, 5.0);
    }

    const auto as_read = run({"-ilone.grib1"});
    EXPECT_FALSE(as_read.stop);
    EXPECT_EQ(as_read.status, 0);
    EXPECT_EQ(logged_count(named), 0);
    file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), 2u);
    for (const pkdtest::Period& period : file.periods) {
        const pkdtest::Record* u = pkdtest::find(period, "U10M", 0);
        ASSERT_NE(u, nullptr);
        for (float x : pkdtest::unpack(*u, 36, 19)) ASSERT_NEAR(x, 3.0f, dastrintest::packing_tolerance(*u, x));
    }
}

// Momentum fluxes paired by identifier and level once winds are turned
// during the extraction, as the 10 m winds are.
TEST_F(DastrinWinds, MomentumFluxesTurnedWithTheWinds) {
    copy("ukmo_momentum.grib1");
    const std::vector<std::string> options{"-iukmo_momentum.grib1", "-g0", "-y40", "-x25", "-d200", "-n12:10"};
    projection::Parmap parmap{};
    {
        const auto r = set_up(options);
        parmap = r->state().output.setup.parmap;
    }
    platform::units().close_all();
    const auto outcome = run(options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(logged("Wind rotation during read set true"));
    EXPECT_FALSE(logged("SUBROUTINE rotate"));
    EXPECT_FALSE(logged("*WARNING*"));
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    struct Pair {
        const char* u;
        const char* v;
        int level;
        float east, north;
    };
    for (const Pair& pair : {Pair{"UMOF", "VMOF", 0, 0.2f, -0.1f}, Pair{"UWND", "VWND", 1, 8.0f, -6.0f},
                             Pair{"UWND", "VWND", 2, 8.0f, -6.0f}}) {
        const pkdtest::Record* u = pkdtest::find(file.periods[0], pair.u, pair.level);
        const pkdtest::Record* v = pkdtest::find(file.periods[0], pair.v, pair.level);
        ASSERT_TRUE(u && v);
        const std::vector<float> ug = pkdtest::unpack(*u, 12, 10), vg = pkdtest::unpack(*v, 12, 10);
        float turn = 0.0f;
        for (int j = 1; j <= 10; ++j) {
            for (int i = 1; i <= 12; ++i) {
                float want_u = 0.0f, want_v = 0.0f;
                projection::cc2gxy(parmap, static_cast<float>(i), static_cast<float>(j), pair.east, pair.north,
                                   want_u, want_v);
                const std::size_t k = static_cast<std::size_t>((j - 1) * 12 + i - 1);
                EXPECT_NEAR(ug[k], want_u, dastrintest::packing_tolerance(*u, ug[k])) << pair.u;
                EXPECT_NEAR(vg[k], want_v, dastrintest::packing_tolerance(*v, vg[k])) << pair.v;
                turn = std::max(turn, std::fabs(want_u - pair.east));
            }
        }
        EXPECT_GT(turn, 0.01f * std::fabs(pair.east)) << "the grid must turn the wind for this test to tell";
    }
}

// A component whose pair has no partner slot (UMOF without VMOF). On the
// conformal grid: left out, its record the placeholder again, named once on
// standard output and in the log; the rest converted, status 1. On the
// whole input grid, which keeps east and north: written as read, status 0.
TEST_F(DastrinWinds, AComponentWithoutAPartnerSlotIsLeftOutWhereWindsAreTurned) {
    copy("ukmo_unpaired.grib1");
    const std::vector<float> read = dastrintest::decoded("ukmo_unpaired.grib1").at(3);
    {
        const auto outcome = run({"-iukmo_unpaired.grib1", "-g0", "-y40", "-x25", "-d200", "-n12:10"});
        EXPECT_FALSE(outcome.stop);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(logged_count("*WARNING* wind component without its partner, left out: UMOF level 0 file "
                               "ukmo_unpaired.grib1 byte offset "),
                  1);
        EXPECT_EQ(logged_count("Rotate: "), 0);
        EXPECT_TRUE(logged("Rotate terminated after records:"));
        const pkdtest::PackedFile file = data_file();
        EXPECT_TRUE(file.problems.empty());
        ASSERT_EQ(file.periods.size(), 1u);
        const pkdtest::Record* u = pkdtest::find(file.periods[0], "UMOF", 0);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(pkdtest::is_placeholder(*u));
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TEMP", 1)));
    }
    {
        const auto outcome = run({"-iukmo_unpaired.grib1", "-g3"});
        EXPECT_FALSE(outcome.stop);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(logged_count("*WARNING*"), 0);
        const pkdtest::PackedFile file = data_file();
        EXPECT_TRUE(file.problems.empty());
        ASSERT_EQ(file.periods.size(), 1u);
        const pkdtest::Record* u = pkdtest::find(file.periods[0], "UMOF", 0);
        ASSERT_NE(u, nullptr);
        // A uniform field: the same on every output point, as read.
        for (float x : pkdtest::unpack(*u, file.nx, file.ny)) {
            ASSERT_NEAR(x, read.at(0), dastrintest::packing_tolerance(*u, x));
        }
    }
}

TEST_F(DastrinWinds, LatitudeLongitudeGridsKeepEarthRelativeWinds) {
    copy("uniform_winds.grib1");
    run({"-iuniform_winds.grib1"});
    EXPECT_FALSE(logged("SUBROUTINE rotate"));
    const pkdtest::PackedFile file = data_file();
    const pkdtest::Record* u = pkdtest::find(file.periods.at(0), "UWND", 1);
    ASSERT_NE(u, nullptr);
    for (float x : pkdtest::unpack(*u, 36, 19)) ASSERT_NEAR(x, 10.0f, u->label.precision);
}

// The post-run pass on its own, over a file of a wide grid (1000 by 1
// points, grid letters in the labels) written by hand.
class PostRunPass : public DastrinTest {
protected:
    void set_up_grid(const std::vector<std::string_view>& surface_ids) {
        log = std::make_unique<common::RunLog>("MESSAGE");
        packed::GridConfig c;
        c.model_type = "TSTX";
        c.grid_number = 99;
        c.vertical_coordinate = 2;
        c.grids = {90.0f, 0.0f, 60.0f, -80.0f, 50.0f, 0.0f, 90.0f, 500.5f, 1.0f, 80.0f, -80.0f, 0.0f};
        c.grid_decimals = 3;
        c.nx = kNx;
        c.ny = 1;
        c.labelled = true;
        packed::ConfigLevel surface;
        surface.value = 0.0;
        surface.decimals = 5;
        surface.ids = surface_ids;
        c.levels = {surface};
        out.set_up("CFG_TEST", c);
        out.open_data_file();
        projection::ConformalGrid grid{c.grids, {}};
        std::vector<float> lat(kNx), lon(kNx);
        ASSERT_EQ(projection::mkgrid(grid, kNx, 1, lat, lon), projection::MkgridStatus::ok);
        parmap = grid.parmap;
    }
    // One period of the given day: the fields given, each a ramp, those
    // marked written relative to east and north.
    void period(int day, const std::vector<std::pair<std::string, common::Orientation>>& fields) {
        for (const auto& [id, orientation] : fields) {
            std::vector<float> f(kNx);
            for (int k = 0; k < kNx; ++k) f[static_cast<std::size_t>(k)] = 3.0f + 0.01f * static_cast<float>(k % 50);
            out.write(f, id, 1, {24, 3, day, 0, 0, 6}, orientation);
        }
        out.close_period();
    }
    pkdtest::PackedFile read() const { return pkdtest::read_packed_file(dir.file("DATA.PKD")); }
    static std::string bytes_of(const pkdtest::PackedFile& f, int p, const std::string& id) {
        const pkdtest::Record* r = pkdtest::find(f.periods.at(static_cast<std::size_t>(p)), id, 0);
        return r ? r->label.text + std::string(r->data.begin(), r->data.end()) : std::string();
    }

    static constexpr int kNx = 1000;
    static constexpr common::Orientation earth = common::Orientation::earth;
    static constexpr common::Orientation as_written = common::Orientation::as_written;
    std::unique_ptr<common::RunLog> log;
    common::OutputFile out{"DATA.PKD"};
    projection::Parmap parmap{};
};

TEST_F(PostRunPass, TurnsOnlyThisRunsEarthRelativePairsAndKeepsWideLabels) {
    set_up_grid({"UMOF", "VMOF", "T02M", "U10M", "V10M"});
    // Period 1: UMOF/VMOF relative to east and north, U10M beside a
    // placeholder. Period 2: U10M/V10M relative to east and north;
    // UMOF/VMOF as if already on the grid's axes.
    period(1, {{"UMOF", earth}, {"VMOF", earth}, {"T02M", as_written}, {"U10M", earth}});
    period(2, {{"UMOF", as_written}, {"VMOF", as_written}, {"U10M", earth}, {"V10M", earth}});
    const pkdtest::PackedFile before = read();
    ASSERT_TRUE(before.problems.empty());
    common::RunStatus status;
    common::LoneComponents lone(common::Winds::turned, &status, log.get());
    const std::vector<common::TurnedPair> turned = common::turn_written_winds(out, parmap, lone);
    EXPECT_EQ(turned.size(), 2u);
    const pkdtest::PackedFile after = read();
    EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
    for (const auto& [p, id] : std::vector<std::pair<int, std::string>>{{0, "UMOF"}, {0, "VMOF"}, {1, "U10M"},
                                                                       {1, "V10M"}}) {
        EXPECT_NE(bytes_of(after, p, id), bytes_of(before, p, id)) << p << " " << id;
        const pkdtest::Record* r = pkdtest::find(after.periods[static_cast<std::size_t>(p)], id, 0);
        EXPECT_EQ(r->label.grid, "A@");
        EXPECT_EQ(r->label.text.substr(0, 14), std::string("24 3 ") + std::to_string(p + 1) + " 0 6 0A@");
    }
    for (const auto& [p, id] :
         std::vector<std::pair<int, std::string>>{{0, "T02M"}, {0, "V10M"}, {1, "UMOF"}, {1, "VMOF"}, {1, "T02M"}}) {
        EXPECT_EQ(bytes_of(after, p, id), bytes_of(before, p, id)) << p << " " << id;
    }
    // U10M beside a placeholder: left out, a placeholder again under its wide label.
    const pkdtest::Record* lone_u = pkdtest::find(after.periods[0], "U10M", 0);
    EXPECT_TRUE(pkdtest::is_placeholder(*lone_u));
    EXPECT_EQ(lone_u->label.text.substr(0, 18), "24 3 1 0-1 0A@U10M");
    EXPECT_EQ(lone.named(), 1u);
    EXPECT_TRUE(status.failed());
    EXPECT_TRUE(logged("*WARNING* wind component without its partner, left out: U10M level 0"));
    // The values turned as the grid turns them.
    const std::vector<float> u = pkdtest::unpack(*pkdtest::find(after.periods[1], "U10M", 0), kNx, 1);
    const std::vector<float> earth_u = pkdtest::unpack(*pkdtest::find(before.periods[1], "U10M", 0), kNx, 1);
    const std::vector<float> earth_v = pkdtest::unpack(*pkdtest::find(before.periods[1], "V10M", 0), kNx, 1);
    for (int i = 1; i <= kNx; i += 37) {
        float ug = 0.0f, vg = 0.0f;
        const auto k = static_cast<std::size_t>(i - 1);
        projection::cc2gxy(parmap, static_cast<float>(i), 1.0f, earth_u[k], earth_v[k], ug, vg);
        EXPECT_NEAR(u[k], ug, 0.02f) << i;
    }
}

// Pairs are found by identifier and level, wherever their slots lie on the
// level line: a U component followed by another variable is turned with
// its V all the same.
TEST_F(PostRunPass, PairsAreFoundByIdentifierWhereverTheirSlotsLie) {
    set_up_grid({"UMOF", "VMOF", "U10M", "T02M", "V10M"});
    period(1, {{"UMOF", earth}, {"VMOF", earth}, {"U10M", earth}, {"T02M", as_written}, {"V10M", earth}});
    const pkdtest::PackedFile before = read();
    common::RunStatus status;
    common::LoneComponents lone(common::Winds::turned, &status, log.get());
    const std::vector<common::TurnedPair> turned = common::turn_written_winds(out, parmap, lone);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_EQ(turned[1].u_id, "U10M");
    EXPECT_EQ(turned[1].v_id, "V10M");
    EXPECT_EQ(lone.named(), 0u);
    const pkdtest::PackedFile after = read();
    EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
    for (const char* id : {"UMOF", "VMOF", "U10M", "V10M"}) {
        EXPECT_NE(bytes_of(after, 0, id), bytes_of(before, 0, id)) << id;
    }
    EXPECT_EQ(bytes_of(after, 0, "T02M"), bytes_of(before, 0, "T02M"));
}

}  // namespace
