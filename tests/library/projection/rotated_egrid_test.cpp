// Rotated E-grid geometry: the lattice of mass and wind points, their
// geographic positions, the nearest point of each kind to a position, and
// the wind-rotation terms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "projection/rotated_egrid.h"

namespace {

using projection::EgridPoint;
using projection::GridIndex;
using projection::Stageg;

constexpr EgridPoint kMass = EgridPoint::mass;
constexpr EgridPoint kWind = EgridPoint::wind;

const char* kind_name(EgridPoint kind) { return kind == kMass ? "mass" : "wind"; }

projection::LatLon position(const Stageg& g, EgridPoint kind, int i, int j) {
    return kind == kMass ? projection::gmp2ll(g, i, j) : projection::gwp2ll(g, i, j);
}

std::optional<GridIndex> nearest(const Stageg& g, EgridPoint kind, float lat, float lon) {
    return kind == kMass ? projection::ll2gmp(g, lat, lon) : projection::ll2gwp(g, lat, lon);
}

// The lattice site of point i of row j as the nearest-point search names
// it: row j, c = 2i - 1 where the kind takes the odd columns, else c = 2i,
// without the continuation of the forward numbering into the next row.
projection::LatticeSite search_site(EgridPoint kind, int i, int j) {
    const bool odd_columns = (kind == kMass) == (j % 2 != 0);
    return {j, odd_columns ? 2 * std::int64_t{i} - 1 : 2 * std::int64_t{i}};
}

// Rows of 5 mass points on odd rows, wind points between them; even rows
// the other way round.
TEST(EgridLattice, RowsAndDoubledColumnsOfEachKind) {
    struct Case {
        EgridPoint kind;
        int i, j;
        std::int64_t row, column;
    };
    const Case cases[] = {
        {kMass, 1, 1, 1, 1}, {kMass, 5, 1, 1, 9}, {kMass, 1, 2, 2, 2}, {kMass, 4, 2, 2, 8},
        {kWind, 1, 1, 1, 2}, {kWind, 4, 1, 1, 8}, {kWind, 1, 2, 2, 1}, {kWind, 5, 2, 2, 9},
        {kMass, 3, 3, 3, 5}, {kMass, 4, 4, 4, 8}, {kWind, 4, 5, 5, 8},
        // Index 5 of the shorter kind of a row continues into the next row,
        // at its first doubled column.
        {kMass, 5, 2, 3, 1}, {kWind, 5, 1, 2, 1}, {kWind, 5, 5, 6, 1}, {kMass, 5, 4, 5, 1},
        // Indices beyond a row go on counting through the next one.
        {kMass, 6, 1, 2, 2}, {kWind, 6, 2, 3, 2},
        // Indices below 1 continue the lattice outward.
        {kMass, 0, 1, 1, -1}, {kMass, 1, 0, 0, 2}, {kWind, 1, -1, -1, 2},
    };
    for (const auto& c : cases) {
        const auto site = projection::lattice_site(5, c.kind, c.i, c.j);
        EXPECT_EQ(site.row, c.row) << kind_name(c.kind) << " " << c.i << ", " << c.j;
        EXPECT_EQ(site.column, c.column) << kind_name(c.kind) << " " << c.i << ", " << c.j;
    }
}

// With the centre at latitude 0, longitude 0 the rotated frame is the earth's
// own: a point lies at latitude (j - jc)*dphd and longitude -(c - nxe)*dlmd.
TEST(EgridPositions, FollowTheLatticeOnAnUnrotatedFrame) {
    const Stageg g{5, 7, 0, 0, 0.5f, 0.25f};
    for (EgridPoint kind : {kMass, kWind}) {
        for (int j = 1; j <= g.nye; ++j) {
            for (int i = 1; i <= g.nxe; ++i) {
                SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(i) + ", " + std::to_string(j));
                const auto site = projection::lattice_site(g.nxe, kind, i, j);
                const auto p = position(g, kind, i, j);
                EXPECT_NEAR(p.lat, (site.row - 4) * 0.25, 1e-5);
                EXPECT_NEAR(p.lon, -(site.column - 5) * 0.5, 1e-5);
            }
        }
    }
    // Column 1 lies at the east edge; mass point 5 of row 2 is the first
    // site of row 3, at the east edge of that row.
    EXPECT_GT(projection::gmp2ll(g, 1, 1).lon, 0.0f);
    const auto extra = projection::gmp2ll(g, 5, 2);
    EXPECT_NEAR(extra.lat, -0.25, 1e-5);
    EXPECT_NEAR(extra.lon, 2.0, 1e-5);
}

const Stageg kCentred[] = {
    {5, 5, 40.0f, -100.0f, 0.053452116f, 0.05263158f},
    {5, 5, -35.0f, 150.0f, 0.25f, 0.25f},
    {5, 5, 0.0f, 0.0f, 1.0f, 1.0f},
    {5, 5, 62.5f, 179.9f, 0.026726058f, 0.02631579f},
};

// The centre point lies on the grid's centre, and the centre position comes
// back as the centre point, also from a hair beside it.
TEST(EgridPositions, CentrePointAndBack) {
    for (const auto& g : kCentred) {
        SCOPED_TRACE(std::to_string(g.clatd) + ", " + std::to_string(g.clond));
        EXPECT_EQ(projection::lattice_site(g.nxe, kMass, 3, 3).column, 5);
        const auto p = projection::gmp2ll(g, 3, 3);
        EXPECT_NEAR(p.lat, g.clatd, 1e-5);
        EXPECT_NEAR(p.lon, g.clond, 1e-5);
        for (float dlat : {0.0f, -1e-5f, 1e-5f}) {
            for (float dlon : {0.0f, -1e-5f, 1e-5f}) {
                const auto idx = projection::ll2gmp(g, g.clatd + dlat, g.clond + dlon);
                ASSERT_TRUE(idx.has_value());
                EXPECT_EQ(idx->i, 3) << dlat << " " << dlon;
                EXPECT_EQ(idx->j, 3) << dlat << " " << dlon;
            }
        }
    }
}

// Every point of each kind turned into a position and back gives the same
// indices; also for an even row count, where both directions share one
// centre row. Index nxe of the shorter kind of a row lies on the first site
// of the next row and comes back as that point, index 1 of row j + 1.
TEST(EgridPositions, EveryPointComesBackAsItself) {
    const Stageg grids[] = {
        {11, 13, 40.0f, -100.0f, 0.053452116f, 0.05263158f},
        {9, 10, 20.0f, -157.0f, 0.026726058f, 0.02631579f},
        {9, 9, -35.0f, 150.0f, 0.25f, 0.25f},
        {7, 21, 60.0f, 30.0f, 1.5f, 1.4f},
        {6, 8, 0.0f, 0.0f, 0.1f, 0.1f},
    };
    for (const auto& g : grids) {
        SCOPED_TRACE(std::to_string(g.nxe) + " x " + std::to_string(g.nye) + " at " + std::to_string(g.clatd));
        for (EgridPoint kind : {kMass, kWind}) {
            for (int j = 1; j <= g.nye; ++j) {
                for (int i = 1; i <= g.nxe; ++i) {
                    const auto p = position(g, kind, i, j);
                    const auto back = nearest(g, kind, p.lat, p.lon);
                    ASSERT_TRUE(back.has_value());
                    const bool shorter_row = (kind == kMass) == (j % 2 == 0);
                    const bool wraps = shorter_row && i == g.nxe;
                    EXPECT_EQ(back->i, wraps ? 1 : i) << kind_name(kind) << " " << i << ", " << j;
                    EXPECT_EQ(back->j, wraps ? j + 1 : j) << kind_name(kind) << " " << i << ", " << j;
                }
            }
        }
    }
}

// Of two candidates at equal distance: a cross pair gives the one to the
// right of the cell's corner (its column + 1), a diagonal pair keeps the
// corner. Positions given on the lattice itself, where the distances are
// equal to the last bit.
TEST(EgridNearest, TiesFollowTheCandidateOrder) {
    const Stageg g{5, 5, 0, 0, 0.5f, 0.5f};
    // Mass: the corner (3, 4) is a wind site; the mass points (4, 4) north
    // and (3, 5) east of it are equally far: (3, 5) is mass point 3 of row 3.
    auto m = projection::nearest_point(g, kMass, 0.0f, -0.5f);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->i, 3);
    EXPECT_EQ(m->j, 3);
    // Wind: the corner (3, 5) is a mass site; (4, 5) and (3, 6): wind point 3
    // of row 3.
    auto w = projection::nearest_point(g, kWind, 0.0f, 0.0f);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->i, 3);
    EXPECT_EQ(w->j, 3);

    // Diagonal pair (3, 5) and (4, 6) at the middle of their cell. On so
    // fine a lattice both distances vanish to exactly 0: equal, and the
    // corner is kept.
    const Stageg fine{5, 5, 0, 0, 1e-30f, 1e-30f};
    m = projection::nearest_point(fine, kMass, 0.5e-30f, 0.5e-30f);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->i, 3);
    EXPECT_EQ(m->j, 3);

    // Just past the middle the other candidate is nearer.
    m = projection::nearest_point(g, kMass, 0.26f, 0.26f);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->i, 3);  // (4, 6): row 4, column 6 = 2*3
    EXPECT_EQ(m->j, 4);
    m = projection::nearest_point(g, kMass, 0.24f, 0.24f);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->i, 3);
    EXPECT_EQ(m->j, 3);
}

struct Site {
    std::int64_t row, column;
};

// The nearest site of a kind by searching the lattice around the position,
// with distances in double precision; nullopt when the best two are too
// close to tell apart in single precision.
std::optional<Site> brute_nearest(const Stageg& g, EgridPoint kind, double rlat, double rlon) {
    const int jc = (g.nye + 1) / 2;
    const double deg = 3.14159265358979323846 / 180.0;
    const auto row0 = static_cast<std::int64_t>(std::floor(jc + rlat / g.dphd));
    const auto col0 = static_cast<std::int64_t>(std::floor(g.nxe + rlon / g.dlmd));
    double best = 1e300, second = 1e300;
    Site site{};
    for (std::int64_t r = row0 - 3; r <= row0 + 3; ++r) {
        for (std::int64_t c = col0 - 3; c <= col0 + 3; ++c) {
            const bool mass_site = ((r + c) % 2 + 2) % 2 == 0;
            if (mass_site != (kind == kMass)) continue;
            const double lat_c = static_cast<double>(r - jc) * g.dphd;
            const double lon_c = static_cast<double>(c - g.nxe) * g.dlmd;
            const double a = std::sin((rlat - lat_c) * deg / 2);
            const double b = std::sin((rlon - lon_c) * deg / 2);
            const double d = 2 * std::asin(std::sqrt(a * a + std::cos(rlat * deg) * std::cos(lat_c * deg) * b * b)) / deg;
            if (d < best) {
                second = best;
                best = d;
                site = {r, c};
            } else if (d < second) {
                second = d;
            }
        }
    }
    if (second - best < 1e-5 * std::max<double>(g.dlmd, g.dphd)) return std::nullopt;
    return site;
}

// Over the domain and well beyond its edges, on either side of zero rows
// and columns, the point picked is the nearest one of its kind, down to
// hundredths of a step on a 4-km lattice.
TEST(EgridNearest, PicksTheNearestPointAlsoBeyondTheEdges) {
    const Stageg grids[] = {
        {9, 10, 20.0f, -157.0f, 0.026726058f, 0.02631579f},
        {11, 13, 40.0f, -100.0f, 0.053452116f, 0.05263158f},
        {7, 7, 50.0f, 10.0f, 2.0f, 1.0f},
    };
    std::mt19937 rng(7);
    for (const auto& g : grids) {
        std::uniform_real_distribution<float> row(-4.0f, g.nye + 4.0f);
        std::uniform_real_distribution<float> col(-4.0f, 2.0f * g.nxe + 4.0f);
        const int jc = (g.nye + 1) / 2;
        int checked = 0;
        for (int n = 0; n < 4000; ++n) {
            const float rlat = (row(rng) - jc) * g.dphd;
            const float rlon = (col(rng) - g.nxe) * g.dlmd;
            for (EgridPoint kind : {kMass, kWind}) {
                const auto expected = brute_nearest(g, kind, rlat, rlon);
                if (!expected) continue;
                const auto got = projection::nearest_point(g, kind, rlat, rlon);
                ASSERT_TRUE(got.has_value());
                const auto site = search_site(kind, got->i, got->j);
                ASSERT_EQ(site.row, expected->row) << kind_name(kind) << " at " << rlat << ", " << rlon;
                ASSERT_EQ(site.column, expected->column) << kind_name(kind) << " at " << rlat << ", " << rlon;
                ++checked;
            }
        }
        EXPECT_GT(checked, 7900);
    }
}

// Positions far from the domain land beyond the edge on their own side,
// also when they lie more than 90 degrees of rotated longitude away.
TEST(EgridNearest, FarPositionsLandBeyondTheirOwnEdge) {
    const Stageg g{5, 5, 0, 0, 0.5f, 0.5f};
    struct Case {
        float lat, lon;
        bool west;  // beyond the west edge: columns above nxe
    };
    for (const auto& c : {Case{0, 30, false}, Case{0, -30, true}, Case{10, 120, false},
                          Case{-10, -120, true}, Case{0, 179, false}, Case{0, -179, true}}) {
        const auto m = projection::ll2gmp(g, c.lat, c.lon);
        ASSERT_TRUE(m.has_value()) << c.lon;
        if (c.west) {
            EXPECT_GT(m->i, g.nxe) << c.lon;
        } else {
            EXPECT_LT(m->i, 1) << c.lon;
        }
    }
}

TEST(EgridNearest, RefusesWhatCannotBePlaced) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Stageg good{5, 5, 40, -100, 0.5f, 0.5f};
    Stageg no_columns = good;
    no_columns.dlmd = 0;
    Stageg no_rows = good;
    no_rows.dphd = 0;
    Stageg tiny = good;
    tiny.dlmd = 1e-30f;
    struct Case {
        const char* what;
        Stageg grid;
        float lat, lon;
    };
    const Case cases[] = {
        {"zero column step", no_columns, 41, -99},
        {"zero row step", no_rows, 41, -99},
        {"latitude not a number", good, nan, -99},
        {"longitude not a number", good, 41, nan},
        {"column beyond any index", tiny, 41, -99},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(projection::ll2gmp(c.grid, c.lat, c.lon).has_value()) << c.what;
        EXPECT_FALSE(projection::ll2gwp(c.grid, c.lat, c.lon).has_value()) << c.what;
    }
    // The centre itself needs no step along the missing direction, yet the
    // division by a zero step is refused all the same.
    EXPECT_FALSE(projection::ll2gmp(no_rows, 40, -100).has_value());
}

// A grid whose top row reaches the north pole: the point on the pole has
// latitude 90 and a finite longitude.
TEST(EgridPositions, PointOnTheGeographicPole) {
    const Stageg g{7, 21, 70.0f, 30.0f, 1.5f, 2.0f};
    const auto p = projection::gmp2ll(g, 4, 21);
    EXPECT_NEAR(p.lat, 90.0f, 1e-4);
    EXPECT_TRUE(std::isfinite(p.lon));
    for (int i = 1; i <= g.nxe; ++i) {
        const auto q = projection::gwp2ll(g, i, 21);
        EXPECT_TRUE(std::isfinite(q.lat) && std::isfinite(q.lon)) << i;
    }
}

// Wind-rotation terms: no turn on the centre meridian, rotated north east
// of true north east of the centre of a northern domain, a unit rotation
// everywhere, the frame's poles included.
TEST(Rotlat, TermsOfTheWindRotation) {
    // The last three points: the north pole of the rotated frame (latitude
    // 50 on the far side of the pole), a point a tenth of a degree from it
    // and a point on the centre meridian.
    const std::vector<float> lat{40.0f, 30.0f, 50.0f, 42.0f, 38.0f, 60.0f, 20.0f, 50.0f, 49.9f, 50.0f};
    const std::vector<float> lon{-100.0f, -100.0f, -100.0f, -90.0f, -110.0f, -70.0f, -130.0f,
                                 80.0f, 80.0f, -100.0f};
    std::vector<float> c(10, -9.0f), s(10, -9.0f);
    ASSERT_TRUE(projection::rotlat(5, 2, 40.0f, -100.0f, lat, lon, c, s));
    for (std::size_t k = 0; k < 10; ++k) {
        ASSERT_TRUE(std::isfinite(c[k]) && std::isfinite(s[k])) << k;
        EXPECT_NEAR(c[k] * c[k] + s[k] * s[k], 1.0, 1e-5) << k;
    }
    for (std::size_t k : {0u, 1u, 2u, 9u}) {
        EXPECT_NEAR(s[k], 0.0f, 1e-6) << k;
        EXPECT_NEAR(c[k], 1.0f, 1e-6) << k;
    }
    EXPECT_GT(s[3], 0.0f);  // east of the centre
    EXPECT_GT(s[5], 0.0f);
    EXPECT_LT(s[4], 0.0f);  // west of it
    EXPECT_LT(s[6], 0.0f);
}

TEST(Rotlat, WestLongitudesGiveTheSameTermsAsEastOnes) {
    const std::vector<float> lat{35.0f, 45.0f, 41.0f};
    const std::vector<float> west{-95.0f, -108.0f, -100.0f};
    const std::vector<float> east{265.0f, 252.0f, 260.0f};
    std::vector<float> c1(3), s1(3), c2(3), s2(3);
    ASSERT_TRUE(projection::rotlat(3, 1, 40.0f, -100.0f, lat, west, c1, s1));
    ASSERT_TRUE(projection::rotlat(3, 1, 40.0f, 260.0f, lat, east, c2, s2));
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(c1[k], c2[k], 1e-5);
        EXPECT_NEAR(s1[k], s2[k], 1e-5);
    }
}

TEST(Rotlat, RefusesShortArraysAndNegativeCounts) {
    std::vector<float> lat(6, 40.0f), lon(6, -100.0f), c(6, -9.0f), s(6, -9.0f), short_s(5, -9.0f);
    EXPECT_FALSE(projection::rotlat(3, 2, 40, -100, lat, lon, c, short_s));
    EXPECT_FALSE(projection::rotlat(3, 3, 40, -100, lat, lon, c, s));
    EXPECT_FALSE(projection::rotlat(-3, -2, 40, -100, lat, lon, c, s));
    for (float v : c) EXPECT_EQ(v, -9.0f);
    for (float v : s) EXPECT_EQ(v, -9.0f);
    EXPECT_TRUE(projection::rotlat(0, 5, 40, -100, lat, lon, c, s));  // nothing to do
    EXPECT_TRUE(projection::rotlat(3, 2, 40, -100, lat, lon, c, s));
    EXPECT_NEAR(c[5], 1.0f, 1e-6);
}

}  // namespace
