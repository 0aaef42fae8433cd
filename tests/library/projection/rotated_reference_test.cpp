// Rotated E-grids and rotated latitude-longitude frames against PROJ's
// ob_tran: positions of every grid point, the nearest grid point to
// positions over and around each domain, rotated coordinates and the turn
// of the rotated north. The table is committed (made by
// tests/fixtures/projection/make_rotated_reference.py); one test remakes two
// of its frames with the installed PROJ and skips when PROJ is absent.
#include "reference_table_lines.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "projection/rotated_egrid.h"
#include "projection/rotated_latlon.h"
#include "reference_table.h"
#include "run_program.h"

namespace {

using pkdtest::angle_difference;

// A grid point's indices and PROJ's earth latitude and longitude for it.
struct PointRef {
    int i = 0, j = 0;
    double lat = 0, lon = 0;
};
// An earth position stored as float, as passed to the grid searches and rotlat, with PROJ's
// rotated coordinates and turn for it.
struct NearRef {
    float lat = 0, lon = 0;
    double rlat = 0, rlon = 0;  // PROJ's sense: rotated longitude positive east
    double turn = 0;            // rotated north, degrees east of north
};
// A rotated point and PROJ's earth position for it.
struct ToEarthRef {
    double rlat = 0, rlon = 0, lat = 0, lon = 0;
};

// One frame of the table. egrid tells whether grid or lat0/lon0 holds its parameters; proj keeps
// the rest of the line after "proj".
struct FrameRef {
    std::string name;
    bool egrid = false;
    projection::Stageg grid{};  // E-grids
    double lat0 = 0, lon0 = 0;  // rotated latitude-longitude frames
    std::string proj;
    std::vector<PointRef> mass, wind;
    std::vector<NearRef> near;
    std::vector<ToEarthRef> to_earth;
};

// Lines of kind "egrid" or "rll" start a new frame, and every other kind is added to the most
// recent frame. The callback returns false when no frame exists yet, when the kind is unknown, or
// when a number fails to parse.
std::vector<FrameRef> read_rotated_table(const std::string& path) {
    std::vector<FrameRef> table;
    pkdtest::read_table_lines(path, [&](const std::string& kind, std::istringstream& words) {
        if (kind == "egrid") {
            FrameRef f;
            f.egrid = true;
            words >> f.name >> f.grid.nxe >> f.grid.nye >> f.grid.clatd >> f.grid.clond >> f.grid.dlmd >>
                f.grid.dphd;
            table.push_back(f);
            return static_cast<bool>(words);
        }
        if (kind == "rll") {
            FrameRef f;
            words >> f.name >> f.lat0 >> f.lon0;
            table.push_back(f);
            return static_cast<bool>(words);
        }
        if (table.empty()) return false;
        FrameRef& f = table.back();
        if (kind == "proj") {
            std::getline(words, f.proj);
            return true;
        }
        if (kind == "mass" || kind == "wind") {
            PointRef p;
            words >> p.i >> p.j >> p.lat >> p.lon;
            (kind == "mass" ? f.mass : f.wind).push_back(p);
        } else if (kind == "near") {
            NearRef n;
            words >> n.lat >> n.lon >> n.rlat >> n.rlon >> n.turn;
            f.near.push_back(n);
        } else if (kind == "toe") {
            ToEarthRef t;
            words >> t.rlat >> t.rlon >> t.lat >> t.lon;
            f.to_earth.push_back(t);
        } else {
            return false;
        }
        return static_cast<bool>(words);
    });
    return table;
}

std::string table_path() {
    return std::string(PKD_FIXTURES_DIR) + "/projection/rotated_reference.txt";
}

// Reads the table once, on the first call, into a function-local static that every test then
// shares.
const std::vector<FrameRef>& frames() {
    static const std::vector<FrameRef> table = read_rotated_table(table_path());
    return table;
}

TEST(RotatedReference, TableHoldsEveryFrame) {
    int egrids = 0, rlls = 0;
    for (const auto& f : frames()) {
        if (f.egrid) {
            ++egrids;
            // Widened before multiplying so nxe·nye cannot overflow int.
            const auto points = static_cast<std::size_t>(f.grid.nxe) * f.grid.nye;
            EXPECT_EQ(f.mass.size(), points) << f.name;
            EXPECT_EQ(f.wind.size(), points) << f.name;
        } else {
            ++rlls;
            EXPECT_GE(f.to_earth.size(), 50u) << f.name;
        }
        EXPECT_GE(f.near.size(), 40u) << f.name;
    }
    // The table must hold exactly 4 E-grids and 3 rotated frames.
    EXPECT_EQ(egrids, 4);
    EXPECT_EQ(rlls, 3);
}

// Positions of every mass and wind point, in single precision: a few
// millionths of a degree, on the pole too.
TEST(RotatedReference, EgridPointPositions) {
    for (const auto& f : frames()) {
        if (!f.egrid) continue;
        SCOPED_TRACE(f.name);
        // worst takes the larger of the latitude error and the longitude error times
        // cos(latitude), so at 60° a longitude error of 2e-5 counts as 1e-5. The longitude error
        // is skipped near a pole, where longitude has no meaning.
        double worst = 0;
        for (const bool mass : {true, false}) {
            for (const auto& p : mass ? f.mass : f.wind) {
                const auto got = mass ? projection::gmp2ll(f.grid, p.i, p.j) : projection::gwp2ll(f.grid, p.i, p.j);
                worst = std::max(worst, std::fabs(got.lat - p.lat));
                // Longitudes stay within 180 degrees of the centre.
                ASSERT_LE(std::fabs(got.lon - f.grid.clond), 180.0f);
                if (std::fabs(p.lat) < 89.9999) {
                    worst = std::max(worst, std::fabs(angle_difference(got.lon, p.lon)) *
                                                std::cos(p.lat * 0.017453292519943295));
                }
            }
        }
        EXPECT_LT(worst, 2e-5);
    }
}

// The point of each kind nearest to a position, by the rotated
// coordinates PROJ gives for it: searched over the lattice around it in
// double precision; positions whose two nearest points are equally far to
// a hundred-thousandth of a step are left out.
std::optional<projection::LatticeSite> nearest_site(const projection::Stageg& g, bool mass, double rlat,
                                                    double rlon_lattice) {
    const double deg = 0.017453292519943295;
    // jc is the middle row; with nye = 5 it is 3, and rlat = 0.25 with dphd = 0.1 gives row0 =
    // floor(3 + 2.5) = 5. Columns are offset by nxe, so rotated longitude 0 falls on column nxe.
    const int jc = (g.nye + 1) / 2;
    const auto row0 = static_cast<std::int64_t>(std::floor(jc + rlat / g.dphd));
    const auto col0 = static_cast<std::int64_t>(std::floor(g.nxe + rlon_lattice / g.dlmd));
    double best = 1e300, second = 1e300;
    projection::LatticeSite site;
    for (std::int64_t r = row0 - 3; r <= row0 + 3; ++r) {
        for (std::int64_t c = col0 - 3; c <= col0 + 3; ++c) {
            // Mass points take sites where row plus column is even, and wind points take the odd
            // ones; adding 2 before the second % keeps the parity at 0 or 1 when r + c is
            // negative.
            if ((((r + c) % 2 + 2) % 2 == 0) != mass) continue;
            const double lat_c = static_cast<double>(r - jc) * g.dphd;
            const double lon_c = static_cast<double>(c - g.nxe) * g.dlmd;
            const double a = std::sin((rlat - lat_c) * deg / 2);
            const double b = std::sin((rlon_lattice - lon_c) * deg / 2);
            // Great-circle distance in degrees by the haversine formula, using a cosine of
            // latitude for the longitude term.
            const double d = 2 * std::asin(std::sqrt(a * a + std::cos(rlat * deg) * std::cos(lat_c * deg) * b * b)) / deg;
            // Tracks the best and second-best distances over the 7 by 7 window, so a near tie
            // between two sites can be found.
            if (d < best) {
                second = best;
                best = d;
                site = {r, c};
            } else if (d < second) {
                second = d;
            }
        }
    }
    // With steps of 0.1 degree, a gap under 1e-6 degree counts as a tie, and the position is
    // skipped.
    if (second - best < 1e-5 * std::max<double>(g.dlmd, g.dphd)) return std::nullopt;
    return site;
}

TEST(RotatedReference, EgridNearestPoints) {
    for (const auto& f : frames()) {
        if (!f.egrid) continue;
        SCOPED_TRACE(f.name);
        int checked = 0;
        for (const auto& n : f.near) {
            for (const bool mass : {true, false}) {
                // The rotated longitude is passed negated, because PROJ's sense is positive east
                // and the lattice is searched the other way.
                const auto expected = nearest_site(f.grid, mass, n.rlat, -n.rlon);
                if (!expected) continue;
                const auto got = mass ? projection::ll2gmp(f.grid, n.lat, n.lon) : projection::ll2gwp(f.grid, n.lat, n.lon);
                ASSERT_TRUE(got.has_value());
                // The site the search chose: row j, c = 2i - 1 where the
                // kind takes the odd columns, else c = 2i.
                const bool odd_columns = mass == (got->j % 2 != 0);
                const projection::LatticeSite site{got->j, odd_columns ? 2 * std::int64_t{got->i} - 1
                                                                       : 2 * std::int64_t{got->i}};
                EXPECT_EQ(site.row, expected->row) << (mass ? "mass" : "wind") << " at " << n.lat << ", " << n.lon;
                EXPECT_EQ(site.column, expected->column) << (mass ? "mass" : "wind") << " at " << n.lat << ", " << n.lon;
                ++checked;
            }
        }
        // At least 150 checks per grid must survive the tie filter, so the test cannot pass on a
        // handful of points.
        EXPECT_GE(checked, 150);
    }
}

// The wind-rotation terms turn rotated north by the angle PROJ's frame
// turns it; the shorter degree factor of these terms keeps them within a
// ten-thousandth of a degree.
TEST(RotatedReference, EgridWindRotationTerms) {
    for (const auto& f : frames()) {
        if (!f.egrid) continue;
        SCOPED_TRACE(f.name);
        std::vector<float> lat, lon;
        for (const auto& n : f.near) {
            lat.push_back(n.lat);
            lon.push_back(n.lon);
        }
        std::vector<float> c(lat.size()), s(lat.size());
        // The terms come back as a cosine and sine per point; the float results are only held to
        // unit length within 1e-6.
        ASSERT_TRUE(projection::rotlat(static_cast<int>(lat.size()), 1, f.grid.clatd, f.grid.clond, lat, lon, c, s));
        for (std::size_t k = 0; k < lat.size(); ++k) {
            if (std::fabs(lat[k]) > 89.9f) continue;  // north has no direction at a pole
            // The turn in degrees from atan2 must match PROJ's within 1e-4, compared through
            // angle_difference so ±180 wrapping does not count.
            const double angle = std::atan2(s[k], c[k]) * 57.29577951308232;
            EXPECT_NEAR(angle_difference(angle, f.near[k].turn), 0.0, 1e-4) << lat[k] << ", " << lon[k];
            EXPECT_NEAR(std::hypot(c[k], s[k]), 1.0, 1e-6);
        }
    }
}

TEST(RotatedReference, RotatedFramePointsAndTurns) {
    for (const auto& f : frames()) {
        if (f.egrid) continue;
        SCOPED_TRACE(f.name);
        // Rotated frames are built with a turn of 0.
        const auto parms = projection::rstprm(f.lat0, f.lon0, 0.0);
        for (const auto& t : f.to_earth) {
            const auto e = projection::rgd2er(parms, t.rlat, t.rlon);
            EXPECT_NEAR(e.lat, t.lat, 1e-9) << t.rlat << ", " << t.rlon;
            if (std::fabs(t.lat) > 89.9999) {
                EXPECT_EQ(e.lon, 0.0);  // a pole has longitude 0
            } else {
                EXPECT_NEAR(angle_difference(e.lon, t.lon), 0.0, 1e-9) << t.rlat << ", " << t.rlon;
            }
            // rm2gpd and rgd2er must give the same earth point bit for bit, and likewise rg2mpd
            // and rer2gd for the rotated point.
            const auto m = projection::rm2gpd(parms, t.rlat, t.rlon);
            EXPECT_EQ(m.point.lat, e.lat);
            EXPECT_EQ(m.point.lon, e.lon);
        }
        for (const auto& n : f.near) {
            const auto r = projection::rer2gd(parms, n.lat, n.lon);
            EXPECT_NEAR(r.lat, n.rlat, 1e-9) << n.lat << ", " << n.lon;
            EXPECT_NEAR(angle_difference(r.lon, n.rlon), 0.0, 1e-9) << n.lat << ", " << n.lon;
            // Rotated longitudes must lie in (-180, 180].
            EXPECT_GT(r.lon, -180.0);
            EXPECT_LE(r.lon, 180.0);
            const auto t = projection::rg2mpd(parms, n.lat, n.lon);
            EXPECT_EQ(t.point.lat, r.lat);
            EXPECT_EQ(t.point.lon, r.lon);
            EXPECT_NEAR(angle_difference(t.angle, n.turn), 0.0, 1e-6) << n.lat << ", " << n.lon;
        }
    }
}

// Remakes an E-grid and a rotated frame with the installed PROJ: the
// committed values are what PROJ computes.
TEST(RotatedReference, CommittedTableMatchesInstalledProj) {
    // Skips unless all three tools are found.
    if (!pkdtest::have_tool("cs2cs") || !pkdtest::have_tool("proj") || !pkdtest::have_tool("python3")) {
        GTEST_SKIP() << "PROJ's cs2cs and proj programs or python3 are not installed";
    }
    pkdtest::TempDir dir;
    const std::string remade = dir.file("remade.txt");
    const std::string script = std::string(PKD_FIXTURES_DIR) + "/projection/make_rotated_reference.py";
    // Runs the script through env in a temporary directory to remake only egrid_8km and rll_south.
    const auto run = pkdtest::run_program("/usr/bin/env", {"python3", script, remade, "egrid_8km", "rll_south"},
                                          dir.str());
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const auto fresh = read_rotated_table(remade);
    ASSERT_EQ(fresh.size(), 2u);
    for (const auto& f : fresh) {
        // Each remade frame is matched to the committed one by name; its records are then compared
        // index by index, so both must list them in the same order.
        const auto committed = std::find_if(frames().begin(), frames().end(),
                                            [&](const FrameRef& c) { return c.name == f.name; });
        ASSERT_NE(committed, frames().end()) << f.name;
        ASSERT_EQ(f.mass.size(), committed->mass.size());
        ASSERT_EQ(f.wind.size(), committed->wind.size());
        ASSERT_EQ(f.near.size(), committed->near.size());
        ASSERT_EQ(f.to_earth.size(), committed->to_earth.size());
        for (std::size_t k = 0; k < f.mass.size(); ++k) {
            EXPECT_NEAR(f.mass[k].lat, committed->mass[k].lat, 1e-8);
            EXPECT_NEAR(angle_difference(f.mass[k].lon, committed->mass[k].lon), 0.0, 1e-8);
            EXPECT_NEAR(f.wind[k].lat, committed->wind[k].lat, 1e-8);
            EXPECT_NEAR(angle_difference(f.wind[k].lon, committed->wind[k].lon), 0.0, 1e-8);
        }
        for (std::size_t k = 0; k < f.near.size(); ++k) {
            // Positions that the table feeds in are compared exactly; values PROJ computes get
            // tolerances, and longitudes are compared through angle_difference.
            EXPECT_EQ(f.near[k].lat, committed->near[k].lat);
            EXPECT_EQ(f.near[k].lon, committed->near[k].lon);
            EXPECT_NEAR(f.near[k].rlat, committed->near[k].rlat, 1e-9);
            EXPECT_NEAR(angle_difference(f.near[k].rlon, committed->near[k].rlon), 0.0, 1e-9);
            EXPECT_NEAR(f.near[k].turn, committed->near[k].turn, 1e-7);
        }
        for (std::size_t k = 0; k < f.to_earth.size(); ++k) {
            EXPECT_NEAR(f.to_earth[k].lat, committed->to_earth[k].lat, 1e-9);
            EXPECT_NEAR(angle_difference(f.to_earth[k].lon, committed->to_earth[k].lon), 0.0, 1e-9);
        }
    }
}

}  // namespace
