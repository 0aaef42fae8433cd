// Rotated E-grid geometry, single precision step by step. Two places use a
// better-conditioned form than the textbook one. The latitude and longitude
// of a grid point come from two-argument arc tangents of the point's
// Cartesian components rather than from the arc sine of the latitude's sine
// and the arc cosine of the longitude difference's cosine: next to the
// centre meridian that cosine is within a few units in the last place of 1,
// and the arc cosine turned its rounding into errors of up to 0.04 degrees,
// more than a whole step of a 4-km grid (the arc sine does the same next to
// the poles). And the distances that pick the nearest point are compared
// through the haversine rather than the arc cosine of the spherical cosine
// formula, which cannot tell distances apart below about 0.02 degrees in
// single precision and picked the farther point for one position in six on
// a 4-km grid.
#include "projection/rotated_egrid.h"

#include <algorithm>
#include <cmath>

namespace projection {
namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
// The wind-rotation terms work with a shorter degree factor.
constexpr float kRotlatDegToRad = 0.01745329f;

// Lattice coordinates beyond this size cannot be indices of any grid; they
// also keep the conversions to integers below well defined.
constexpr float kMaxLattice = 1.0e9f;

// Within about half a degree of a pole of the rotated frame the cosine of
// the rotated latitude, the cosine of the arc sine of a number next to 1,
// keeps few correct digits; below this value the rotation terms are taken
// as their numerators divided by the numerators' own length (the same
// cosine, computed without the cancellation).
constexpr float kMinRotatedCos = 0.01f;

constexpr std::int64_t parity(std::int64_t n) { return ((n % 2) + 2) % 2; }
constexpr std::int64_t floor_half(std::int64_t n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// Whether points of this kind take the odd doubled columns of the row
// (c = 2i - 1) rather than the even ones (c = 2i).
bool odd_columns(EgridPoint kind, std::int64_t row) {
    return (kind == EgridPoint::mass) == (parity(row) == 1);
}

int centre_row(const Stageg& grid) {
    // The same centre row in both directions, so that an index turned into
    // a position and back is the index again for an even row count too.
    return (grid.nye + 1) / 2;
}

float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

LatLon position_of(const Stageg& grid, const LatticeSite& site) {
    const float lam_r = static_cast<float>(site.column - grid.nxe) * grid.dlmd;
    const float phi_r = static_cast<float>(site.row - centre_row(grid)) * grid.dphd;
    const float lam = lam_r * kDegToRad;
    const float phi = phi_r * kDegToRad;
    const float phi0 = grid.clatd * kDegToRad;

    const float sin0 = std::sin(phi0);
    const float cos0 = std::cos(phi0);
    const float cos_phi = std::cos(phi);
    const float sin_phi = std::sin(phi);
    const float cos_lam = std::cos(lam);

    // The point's unit vector in the earth frame turned to the centre's
    // meridian: toward the pole (up), along the centre's meridian plane
    // (along) and across it (across, by its size: the side comes from the
    // sign of the rotated longitude below). No division, so the geographic
    // poles are as well defined as any other point.
    const float up = sin0 * cos_phi * cos_lam + cos0 * sin_phi;
    const float along = cos0 * cos_phi * cos_lam - sin0 * sin_phi;
    const float across = std::fabs(cos_phi * std::sin(lam));
    const float lat = std::atan2(up, std::sqrt(along * along + across * across));
    const float turn = std::atan2(across, along) * kRadToDeg;
    LatLon result;
    result.lat = lat * kRadToDeg;
    result.lon = lam_r > 0.0f ? grid.clond - turn : grid.clond + turn;
    return result;
}

// Haversine of the angle between two points given in degrees: increases
// with the angle, and keeps its digits for neighbouring points.
float haversine(float lat1, float lon1, float lat2, float lon2) {
    const float a = std::sin((lat1 - lat2) * kDegToRad * 0.5f);
    const float b = std::sin((lon1 - lon2) * kDegToRad * 0.5f);
    return a * a + std::cos(lat1 * kDegToRad) * std::cos(lat2 * kDegToRad) * (b * b);
}

std::optional<GridIndex> nearest_of_geographic(const Stageg& grid, EgridPoint kind, float lat,
                                               float lon) {
    const float phi = lat * kDegToRad;
    const float delta = (lon - grid.clond) * kDegToRad;
    const float phi0 = grid.clatd * kDegToRad;
    const float sin0 = std::sin(phi0);
    const float cos0 = std::cos(phi0);
    const float cos_phi = std::cos(phi);
    const float sin_phi = std::sin(phi);
    const float cos_delta = std::cos(delta);

    const float x = cos0 * cos_phi * cos_delta + sin0 * sin_phi;
    const float y = -std::sin(delta) * cos_phi;
    const float z = cos0 * sin_phi - sin0 * cos_phi * cos_delta;

    const float rotated_lat = std::atan(z / std::sqrt(x * x + y * y)) * kRadToDeg;
    // Positions 90 degrees or more from the centre lie behind it: the one-
    // argument arc tangent would fold them onto the domain's far side.
    const float rotated_lon = (x > 0.0f ? std::atan(y / x) : std::atan2(y, x)) * kRadToDeg;
    return nearest_point(grid, kind, rotated_lat, rotated_lon);
}

}  // namespace

LatticeSite lattice_site(int nxe, EgridPoint kind, int i, int j) {
    const std::int64_t i64 = i;
    const std::int64_t j64 = j;
    if (i < 1 || j < 1 || nxe < 1) {
        LatticeSite site;
        site.row = j64;
        site.column = odd_columns(kind, j64) ? 2 * i64 - 1 : 2 * i64;
        return site;
    }
    // The points of a kind numbered consecutively through the grid, each
    // pair of rows holding 2*nxe - 1 of them: the odd row's points first
    // (nxe mass or nxe - 1 wind points), then the even row's.
    const std::int64_t n = nxe;
    const std::int64_t pair_size = 2 * n - 1;
    const bool mass = kind == EgridPoint::mass;
    const std::int64_t k = j64 % 2 == 1 ? (j64 - 1) / 2 * pair_size + i64
                                        : (j64 / 2 - 1) * pair_size + (mass ? n : n - 1) + i64;
    const std::int64_t pair = (k - 1) / pair_size;
    const std::int64_t m = k - pair * pair_size;
    LatticeSite site;
    if (mass) {
        site.row = m <= n ? 2 * pair + 1 : 2 * pair + 2;
        site.column = m <= n ? 2 * m - 1 : 2 * (m - n);
    } else {
        site.row = m < n ? 2 * pair + 1 : 2 * pair + 2;
        site.column = m < n ? 2 * m : 2 * (m - n) + 1;
    }
    return site;
}

LatLon gmp2ll(const Stageg& grid, int i, int j) {
    return position_of(grid, lattice_site(grid.nxe, EgridPoint::mass, i, j));
}

LatLon gwp2ll(const Stageg& grid, int i, int j) {
    return position_of(grid, lattice_site(grid.nxe, EgridPoint::wind, i, j));
}

std::optional<GridIndex> ll2gmp(const Stageg& grid, float lat, float lon) {
    return nearest_of_geographic(grid, EgridPoint::mass, lat, lon);
}

std::optional<GridIndex> ll2gwp(const Stageg& grid, float lat, float lon) {
    return nearest_of_geographic(grid, EgridPoint::wind, lat, lon);
}

std::optional<GridIndex> nearest_point(const Stageg& grid, EgridPoint kind, float rotated_lat,
                                       float rotated_lon) {
    const int jc = centre_row(grid);
    const float row = static_cast<float>(jc) + rotated_lat / grid.dphd;
    const float column = static_cast<float>(grid.nxe) + rotated_lon / grid.dlmd;
    if (!std::isfinite(row) || !std::isfinite(column) || std::fabs(row) > kMaxLattice ||
        std::fabs(column) > kMaxLattice) {
        return std::nullopt;
    }

    // The lower-left corner of the lattice cell holding the position (the
    // floor, so that cells beyond row or column 0 are found as any other).
    const auto jj = static_cast<std::int64_t>(std::floor(row));
    const auto ii = static_cast<std::int64_t>(std::floor(column));

    auto distance = [&](std::int64_t r, std::int64_t c) {
        const float lat_c = static_cast<float>(r - jc) * grid.dphd;
        const float lon_c = static_cast<float>(c - grid.nxe) * grid.dlmd;
        return haversine(rotated_lat, rotated_lon, lat_c, lon_c);
    };

    // The corner is of the wanted kind (the diagonal case) when its row and
    // column have the parity of that kind's points.
    const bool corner_is_mass = parity(jj) == parity(ii);
    const bool diagonal = corner_is_mass == (kind == EgridPoint::mass);
    LatticeSite chosen;
    if (diagonal) {
        chosen = {jj, ii};
        if (distance(jj + 1, ii + 1) < distance(jj, ii)) chosen = {jj + 1, ii + 1};
    } else {
        chosen = {jj, ii + 1};
        if (distance(jj, ii + 1) > distance(jj + 1, ii)) chosen = {jj + 1, ii};
    }

    const std::int64_t half = floor_half(chosen.column);
    const std::int64_t i = odd_columns(kind, chosen.row) ? half + 1 : half;
    return GridIndex{static_cast<int>(i), static_cast<int>(chosen.row)};
}

bool rotlat(int nxe, int nye, float clatd, float clond, std::span<const float> lat,
            std::span<const float> lon, std::span<float> c, std::span<float> s) {
    if (nxe < 0 || nye < 0) return false;
    const std::uint64_t points = static_cast<std::uint64_t>(nxe) * static_cast<std::uint64_t>(nye);
    if (lat.size() < points || lon.size() < points || c.size() < points || s.size() < points) {
        return false;
    }

    const float lam0 = (clond < 0.0f ? clond + 360.0f : clond) * kRotlatDegToRad;
    const float phi0 = clatd * kRotlatDegToRad;
    const float sin0 = std::sin(phi0);
    const float cos0 = std::cos(phi0);
    for (std::size_t k = 0; k < points; ++k) {
        const float phi = lat[k] * kRotlatDegToRad;
        const float lam = lon[k] * kRotlatDegToRad;
        const float delta = lam - lam0;
        const float sin_phi = std::sin(phi);
        const float cos_phi = std::cos(phi);
        const float cos_delta = std::cos(delta);
        const float phi_r = std::asin(clamp_unit(cos0 * sin_phi - sin0 * cos_phi * cos_delta));
        const float cos_r = std::cos(phi_r);
        const float c_num = cos0 * cos_phi + sin0 * sin_phi * cos_delta;
        const float s_num = sin0 * std::sin(delta);
        if (cos_r > kMinRotatedCos) {
            c[k] = c_num / cos_r;
            s[k] = s_num / cos_r;
            continue;
        }
        // Next to a pole of the rotated frame: keep the numerators'
        // direction, never a wind scaled by the quotient of two roundings.
        // On the pole itself any direction is as good as another.
        const float length = std::sqrt(c_num * c_num + s_num * s_num);
        if (length > 0.0f) {
            c[k] = c_num / length;
            s[k] = s_num / length;
        } else {
            c[k] = 1.0f;
            s[k] = 0.0f;
        }
    }
    return true;
}

}  // namespace projection
