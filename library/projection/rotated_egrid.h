// Geometry of a rotated latitude-longitude grid of the staggered E kind: a
// lattice of rotated latitude and longitude on a sphere whose equator and
// zero meridian cross at the centre of the model domain, with mass points
// and wind points alternating along every row. Conversions between point
// indices and geographic positions, and the terms that turn grid-relative
// winds to earth orientation. Single precision; angles in degrees, east
// longitude positive.
//
// Layout. Rows j = 1..nye run south to north. Along a row a doubled column c
// counts mass and wind points together; (j, c) is a mass point when j + c is
// even and a wind point when it is odd:
//   odd j:  mass point i at c = 2i - 1, wind point i at c = 2i
//   even j: mass point i at c = 2i,     wind point i at c = 2i - 1
// A row holds nxe points of one kind and nxe - 1 of the other. The points
// of a kind are numbered consecutively row after row, so index nxe of the
// shorter kind (mass on even rows, wind on odd rows) continues into the next
// row: it is the point at c = 1 of row j + 1.
//
// Rotated coordinates of (j, c): rotated longitude (c - nxe) * dlmd,
// positive toward smaller geographic longitude, so column 1 lies at the east
// edge; rotated latitude (j - jc) * dphd with the centre row
// jc = (nye + 1) / 2 (integer division).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace projection {

// The grid constants, set once by the caller.
struct Stageg {
    int nxe = 0;      // points per full row
    int nye = 0;      // rows
    float clatd = 0;  // geographic latitude of the centre (rotated 0, 0)
    float clond = 0;  // geographic longitude of the centre
    float dlmd = 0;   // rotated-longitude step from one doubled column to the next
    float dphd = 0;   // rotated-latitude step from one row to the next
};

struct LatLon {
    float lat = 0;
    float lon = 0;
};

// A point of one kind: column i of row j, both from 1.
struct GridIndex {
    int i = 0;
    int j = 0;
};

enum class EgridPoint { mass, wind };

// A position on the lattice: row and doubled column.
struct LatticeSite {
    std::int64_t row = 0;
    std::int64_t column = 0;
};

// Row and doubled column of point i of row j on a grid of nxe points per
// full row, by the consecutive numbering of the points of a kind: an index
// beyond the points its row holds continues into the next row (index nxe of
// the shorter kind gives row j + 1, c = 1). An index below 1 (column or row)
// continues the lattice outward on its own row or column.
LatticeSite lattice_site(int nxe, EgridPoint kind, int i, int j);

// Geographic position of mass point (i, j) and of wind point (i, j), at the
// lattice site lattice_site gives. The longitude lies within 180 degrees of
// clond and is not wrapped.
LatLon gmp2ll(const Stageg& grid, int i, int j);
LatLon gwp2ll(const Stageg& grid, int i, int j);

// The mass point and the wind point nearest to a geographic position. A
// position outside the domain gives indices outside 1..nxe and 1..nye on
// its own side of the domain (also when it lies more than 90 degrees from
// the centre), for the caller to limit. nullopt when the position cannot be
// placed on the lattice: a latitude or longitude that is not a number, a
// zero or non-finite step, or indices beyond the range of int.
std::optional<GridIndex> ll2gmp(const Stageg& grid, float lat, float lon);
std::optional<GridIndex> ll2gwp(const Stageg& grid, float lat, float lon);

// The point of one kind nearest to a position given in rotated coordinates
// (degrees, rotated longitude in the lattice's sense): the second half of
// ll2gmp and ll2gwp. The candidates are two corners of the lattice cell
// (row jj, column ii) that holds the position: (jj, ii) and (jj + 1, ii + 1)
// when (jj, ii) is of the wanted kind, else (jj + 1, ii) and (jj, ii + 1).
// At equal distances (jj, ii) of the first pair and (jj, ii + 1) of the
// second are taken. The chosen site (row r, column c) is returned as point
// c/2 + 1 (c/2 where the kind takes the even columns) of row r, without
// the continuation into the next row: a site at c = 2*nxe of a row whose
// shorter kind is wanted gives index nxe of that row.
std::optional<GridIndex> nearest_point(const Stageg& grid, EgridPoint kind, float rotated_lat,
                                       float rotated_lon);

// Wind-rotation terms at nxe * nye points (latitude and longitude arrays in
// degrees) of a grid centred at (clatd, clond): per point the cosine term C
// into c and the sine term S into s, so that a wind with components u along
// rotated east and v along rotated north has the earth-relative components
// C*u + S*v (east) and C*v - S*u (north). False, with nothing written, when a
// count is negative or an array holds fewer than nxe * nye values.
[[nodiscard]] bool rotlat(int nxe, int nye, float clatd, float clond, std::span<const float> lat,
                          std::span<const float> lon, std::span<float> c, std::span<float> s);

}  // namespace projection
