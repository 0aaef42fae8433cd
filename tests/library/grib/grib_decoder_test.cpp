// The decoder on handcrafted messages: element order, number forms, grid
// types, vertical coordinates, bit maps, unpacking, end marker, and the
// statuses of damaged messages.
#include <gtest/gtest.h>

#include "stops.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "grib/grib.h"
#include "grib_test_messages.h"
#include "run_program.h"

namespace {

using namespace gribtest;
using grib::Kgds;
using grib::Kpds;
using grib::Kptr;

constexpr int kSentinel = -77777;
constexpr float kUntouched = 12345.0f;

// The caller's arrays, sized exactly so that a write past them is caught by
// the address sanitizer.
struct Arrays {
    explicit Arrays(std::size_t n) : values(n, kUntouched), kbms(new bool[n]), size(n) {
        for (std::size_t i = 0; i < n; ++i) kbms[i] = true;
    }
    std::span<bool> flags() { return {kbms.get(), size}; }
    std::vector<float> values;
    std::unique_ptr<bool[]> kbms;
    std::size_t size;
};

class GribDecode : public ::testing::Test {
protected:
    void SetUp() override {
        grib::grib_run_state() = {};
        grib::vcoord() = {};
        kpds.fill(kSentinel);
        kgds.fill(kSentinel);
        kptr.fill(kSentinel);
    }

    // Decodes m with arrays of n points; returns the status, keeps stdout.
    int decode(const Bytes& m, std::size_t n = 64, bool header_only = false) {
        arrays = std::make_unique<Arrays>(n);
        int kstat = kSentinel;
        testing::internal::CaptureStdout();
        if (header_only)
            grib::grbhdr(m, kpds, kgds, arrays->flags(), arrays->values, kptr, kstat);
        else
            grib::grbdec(m, kpds, kgds, arrays->flags(), arrays->values, kptr, kstat);
        out = testing::internal::GetCapturedStdout();
        return kstat;
    }

    std::vector<float> first_values(std::size_t n) const {
        return {arrays->values.begin(), arrays->values.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::vector<bool> first_flags(std::size_t n) const {
        return std::vector<bool>(arrays->kbms.get(), arrays->kbms.get() + n);
    }
    bool untouched() const {
        for (std::size_t i = 0; i < arrays->size; ++i)
            if (arrays->values[i] != kUntouched || !arrays->kbms[i]) return false;
        return true;
    }

    // A lat-lon message of ni*nj points holding the given 8-bit values.
    static Bytes simple(int ni, int nj, const std::vector<unsigned>& x, int e = 0, double r = 0.0, int nbits = 8) {
        return message(pds(), gds(0, ni, nj), std::nullopt, bds(e, r, nbits, pack_bits(x, nbits)));
    }

    Kpds kpds{};
    Kgds kgds{};
    Kptr kptr{};
    std::unique_ptr<Arrays> arrays;
    std::string out;
};

TEST_F(GribDecode, ProductDefinitionElementsComeFromTheirOctets) {
    Bytes p = pds();
    // Distinct values in octets 4 to 26 so that every element shows its octet.
    for (int k = 4; k <= 26; ++k) put(p, k, static_cast<unsigned>(k + 100));
    // A date that is a date: 12-31 23:59.
    put(p, 14, 12);
    put(p, 15, 31);
    put(p, 16, 23);
    put(p, 17, 59);
    put(p, 18, 1);   // hour unit: periods unscaled
    put(p, 21, 0);   // time-range indicator 0
    put(p, 27, 3, 2);
    ASSERT_EQ(decode(message(p, gds(0, 2, 2), std::nullopt, bds(0, 1.0, 0, {}))), 0) << out;
    const int expected[24] = {0,   105, 106, 107, 128, 109, 110, 111 * 256 + 112, 113, 12, 31, 23, 59, 1,
                              119, 120, 0,   122 * 256 + 123, 1, 104, 124, 125, 3, 126};
    for (int element = 1; element <= 23; ++element) {
        EXPECT_EQ(kpds(element), expected[element]) << "KPDS(" << element << ")";
    }
    EXPECT_EQ(kpds(4), 128);  // flag as the message carries it
    EXPECT_EQ(kpds(13), 1);
    EXPECT_EQ(kpds(16), 0);
    EXPECT_EQ(kpds(24), kSentinel);
    EXPECT_EQ(kpds(25), kSentinel);
    EXPECT_EQ(kptr(1), 8 + 28 + 32 + 12 + 4);
    EXPECT_EQ(kptr(2), 8);
    EXPECT_EQ(kptr(3), 28);
    EXPECT_EQ(kptr(4), 32);
    EXPECT_EQ(kptr(5), kSentinel);  // no bit map
    EXPECT_EQ(kptr(6), 12);
    EXPECT_EQ(kptr(7), kSentinel);
}

struct PeriodCase {
    int unit, octet19, octet20, tri, p1, p2;
};

void PrintTo(const PeriodCase& c, std::ostream* os) {
    *os << "unit " << c.unit << " P1 " << c.octet19 << " P2 " << c.octet20 << " TRI " << c.tri;
}

class GribPeriods : public GribDecode, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(GribPeriods, PeriodsFollowTimeRangeAndUnit) {
    const PeriodCase c = GetParam();
    Bytes p = pds();
    put(p, 18, static_cast<unsigned>(c.unit));
    put(p, 19, static_cast<unsigned>(c.octet19));
    put(p, 20, static_cast<unsigned>(c.octet20));
    put(p, 21, static_cast<unsigned>(c.tri));
    ASSERT_EQ(decode(message(p, gds(0, 1, 1), std::nullopt, bds(0, 0.0, 0, {}))), 0);
    EXPECT_EQ(kpds(14), c.p1);
    EXPECT_EQ(kpds(15), c.p2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GribPeriods,
    ::testing::Values(PeriodCase{1, 6, 0, 0, 6, 0},        // hours as they stand
                      PeriodCase{1, 1, 4, 10, 260, 260},   // one 16-bit period in octets 19-20
                      PeriodCase{12, 2, 0, 0, 24, 0},      // twelve-hour unit
                      PeriodCase{12, 1, 4, 10, 3120, 3120},
                      PeriodCase{11, 1, 2, 4, 6, 12},      // six-hour unit
                      PeriodCase{10, 2, 3, 4, 6, 9},       // three-hour unit
                      PeriodCase{0, 30, 0, 0, 30, 0},      // minutes are left as they stand
                      PeriodCase{254, 45, 0, 0, 45, 0}));  // seconds too

TEST_F(GribDecode, DecimalScaleIsSignMagnitude) {
    Bytes p = pds();
    put(p, 27, 128);
    put(p, 28, 2);
    ASSERT_EQ(decode(message(p, gds(0, 1, 1), std::nullopt, bds(0, 0.0, 0, {}))), 0);
    EXPECT_EQ(kpds(22), -2);
}

struct GridCase {
    const char* name;
    int type;
    std::vector<std::pair<int, unsigned>> octets;  // GDS octet, value (one octet each)
    std::vector<std::pair<int, int>> elements;     // KGDS element, expected
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class GribGrids : public GribDecode, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GribGrids, GridElementsByType) {
    const GridCase& c = GetParam();
    Bytes g = gds(c.type, 3, 2);
    for (auto [k, v] : c.octets) put(g, k, v);
    ASSERT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), 0) << out;
    for (auto [element, value] : c.elements) EXPECT_EQ(kgds(element), value) << c.name << " KGDS(" << element << ")";
}

// Octets 11-34 of a grid description with a distinct value in every octet
// (first octets of 3-octet fields below 0x80, so positive).
std::vector<std::pair<int, unsigned>> distinct_octets(int last) {
    std::vector<std::pair<int, unsigned>> v;
    for (int k = 11; k <= last; ++k) v.push_back({k, static_cast<unsigned>(k)});
    return v;
}
std::vector<std::pair<int, unsigned>> with(std::vector<std::pair<int, unsigned>> v,
                                           std::vector<std::pair<int, unsigned>> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
}
constexpr int three(int k) { return (k << 16) | ((k + 1) << 8) | (k + 2); }
constexpr int two(int k) { return (k << 8) | (k + 1); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GribGrids,
    ::testing::Values(
        GridCase{"latlon", 0, distinct_octets(28),
                 {{1, 0}, {2, 3}, {3, 2}, {4, three(11)}, {5, three(14)}, {6, 17}, {7, three(18)}, {8, three(21)},
                  {9, two(24)}, {10, two(26)}, {11, 28}, {12, kSentinel}, {13, kSentinel}, {19, 0}, {20, 255}}},
        GridCase{"mercator", 1, distinct_octets(34),
                 {{7, three(18)}, {8, three(21)}, {9, three(24)}, {10, 27}, {11, 28}, {12, three(29)},
                  {13, three(32)}}},
        GridCase{"mercator intersection 20 S", 1, {{24, 0x80}, {25, 0x4E}, {26, 0x20}}, {{9, -20000}}},
        GridCase{"lambert", 3, distinct_octets(34),
                 {{7, three(18)}, {8, three(21)}, {9, three(24)}, {10, 27}, {11, 28}, {12, three(29)},
                  {13, three(32)}}},
        GridCase{"lambert first latitude 15 S", 3, {{11, 0x80}, {12, 0x3A}, {13, 0x98}}, {{4, -15000}}},
        GridCase{"lambert south secants", 3,
                 {{27, 128}, {29, 0x80}, {30, 0x61}, {31, 0xA8}, {32, 0x80}, {33, 0xEA}, {34, 0x60}},
                 {{10, 128}, {12, -25000}, {13, -60000}}},
        GridCase{"polar", 5, distinct_octets(28),
                 {{7, three(18)}, {8, three(21)}, {9, three(24)}, {10, 27}, {11, 28}, {12, kSentinel},
                  {13, kSentinel}}},
        GridCase{"polar y length with top bit", 5, {{24, 0x80}, {25, 0}, {26, 1}}, {{9, 0x800001}}},
        GridCase{"polar negative longitude", 5, {{14, 0x81}, {15, 0xD4}, {16, 0xC0}}, {{5, -120000}}},
        GridCase{"rotated 203", 203, with(distinct_octets(28), {{24, 0}, {25, 154}, {26, 0}, {27, 141}}),
                 {{7, three(18)}, {8, three(21)}, {9, 141}, {10, 154}, {11, 28}, {12, kSentinel}}},
        GridCase{"rotated 205", 205, {{24, 1}, {25, 2}, {26, 3}, {27, 4}}, {{9, two(3)}, {10, two(1)}}}),
    [](const auto& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST_F(GribDecode, UnsupportedGridTypeSetsTheFirstEightElementsOnly) {
    Bytes g = gds(201, 4, 3);
    for (int k = 11; k <= 28; ++k) put(g, k, static_cast<unsigned>(k));
    EXPECT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), 4);
    EXPECT_EQ(kgds(1), 201);
    EXPECT_EQ(kgds(2), 4);
    EXPECT_EQ(kgds(8), three(21));
    for (int element : {9, 10, 11, 19, 20}) EXPECT_EQ(kgds(element), kSentinel) << element;
    EXPECT_EQ(kpds(5), 11);
    EXPECT_EQ(kptr(4), 32);
    EXPECT_TRUE(untouched());
}

TEST_F(GribDecode, VerticalCoordinateParameters) {
    Bytes g = gds(0, 1, 1);
    add_vertical(g, {1000.0, 2500.5, 0.25, 0.875});
    ASSERT_EQ(g.size(), 48u);
    ASSERT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), 0);
    EXPECT_EQ(kgds(19), 4);
    EXPECT_EQ(kgds(20), 33);
    const grib::Vcoord& v = grib::vcoord();
    EXPECT_EQ(v.nhlev, 2);
    EXPECT_EQ(v.a[0], 10.0f);
    EXPECT_EQ(v.a[1], 2500.5f / 100.0f);
    EXPECT_EQ(v.b[0], 0.25f);
    EXPECT_EQ(v.b[1], 0.875f);
}

// The decoder hands the vertical coordinates back with the field it fills,
// not only through the run's block.
TEST_F(GribDecode, VerticalCoordinatesComeBackWithTheField) {
    Bytes g = gds(0, 1, 1);
    add_vertical(g, {1000.0, 2500.5, 0.25, 0.875});
    const Bytes m = message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}));
    grib::Vcoord into;
    std::vector<float> values(4);
    auto flags = std::make_unique<bool[]>(4);
    int kstat = kSentinel;
    grib::decode_whole(m, kpds, kgds, std::span<bool>(flags.get(), 4), values, kptr, kstat, into);
    ASSERT_EQ(kstat, 0);
    EXPECT_EQ(into.nhlev, 2);
    EXPECT_EQ(into.b[1], 0.875f);
    EXPECT_EQ(grib::vcoord().nhlev, 0);  // the run's block untouched
}

// Two grid descriptions describe the same points when every element of the
// geometry of their type agrees; the resolution and component flags are no
// part of it, and increments a description says it does not give are not
// compared.
TEST_F(GribDecode, SameGeometryComparesTheGeometryOnly) {
    struct Case {
        const char* name;
        int type;
        std::vector<std::pair<int, unsigned>> change;
        bool same;
        std::string differs = {};  // the element that differs, as the line of a skipped message names it
    };
    auto decoded = [&](int type, const std::vector<std::pair<int, unsigned>>& octets) {
        Bytes g = gds(type, 3, 2);
        const int last = type == 1 || type == 3 ? 34 : 28;
        for (int k = 11; k <= last; ++k) put(g, k, static_cast<unsigned>(k));
        put(g, 17, 128);  // increments given
        for (auto [k, v] : octets) put(g, k, v);
        EXPECT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), 0) << out;
        return kgds;
    };
    const Case cases[] = {
        {"lambert, winds relative to the grid", 3, {{17, 128 | 8}}, true},
        {"lambert, another orientation", 3, {{20, 99}}, false, "orientation longitude"},
        {"lambert, another second latitude", 3, {{34, 99}}, false, "second secant latitude"},
        {"lambert, another scanning mode", 3, {{28, 64}}, false, "scanning mode"},
        {"lambert, another projection centre", 3, {{27, 128}}, false, "projection centre flag"},
        {"latlon, winds relative to the grid", 0, {{17, 128 | 8}}, true},
        {"latlon, another increment", 0, {{25, 99}}, false, "i increment"},
        {"latlon, another last point", 0, {{23, 99}}, false, "last longitude"},
        {"latlon, increments not given", 0, {{17, 0}, {25, 99}}, true},
        {"mercator, another intersection", 1, {{26, 99}}, false, "latitude of intersection"},
        {"mercator, another j grid length", 1, {{34, 99}}, false, "j grid length"},
        {"polar, another first point", 5, {{13, 99}}, false, "first latitude"},
        {"polar, another y grid length", 5, {{26, 99}}, false, "y grid length"},
        {"rotated, another size", 203, {{8, 4}}, false, "points along a row"},
        {"rotated, another centre", 203, {{20, 99}}, false, "centre latitude"},
        {"rotated, another j increment", 205, {{27, 99}}, false, "j increment"},
        {"rotated, winds relative to the grid", 203, {{17, 128 | 8}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grib::Kgds a = decoded(c.type, {});
        const grib::Kgds b = decoded(c.type, c.change);
        EXPECT_EQ(grib::same_geometry(a, b), c.same);
        EXPECT_EQ(grib::same_geometry(b, a), c.same);
        // The one element that differs, with each description's value.
        const std::vector<grib::GridDifference> differences = grib::geometry_differences(b, a);
        if (c.same) {
            EXPECT_TRUE(differences.empty());
            continue;
        }
        ASSERT_EQ(differences.size(), 1u);
        const grib::GridDifference& d = differences[0];
        EXPECT_EQ(d.name, c.differs);
        EXPECT_EQ(d.value, b(d.element));
        EXPECT_EQ(d.other, a(d.element));
        EXPECT_NE(d.value, d.other);
    }
    EXPECT_FALSE(grib::same_geometry(decoded(3, {}), decoded(5, {})));
    // Grids of two types differ in their type alone.
    const std::vector<grib::GridDifference> types = grib::geometry_differences(decoded(3, {}), decoded(5, {}));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].name, "grid type");
    EXPECT_EQ(types[0].value, 3);
    EXPECT_EQ(types[0].other, 5);
}

TEST_F(GribDecode, MoreThan200ParametersKeepTheFirstHundredOfEach) {
    std::vector<double> parameters;
    for (int i = 0; i < 210; ++i) parameters.push_back(i + 1);
    Bytes g = gds(0, 1, 1);
    add_vertical(g, parameters);
    ASSERT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), 0) << out;
    const grib::Vcoord& v = grib::vcoord();
    EXPECT_EQ(v.nhlev, 100);
    EXPECT_EQ(v.a[0], 0.01f);
    EXPECT_EQ(v.a[99], 1.0f);
    EXPECT_EQ(v.b[0], 106.0f);  // B starts after the 105 A values
    EXPECT_EQ(v.b[99], 205.0f);
}

TEST_F(GribDecode, OddParameterCountLeavesTheLastOneOut) {
    grib::vcoord().b[0] = -1.0f;
    grib::vcoord().b[2] = -3.0f;
    Bytes g = gds(0, 1, 1);
    add_vertical(g, {100.0, 200.0, 0.5, 0.75, 9.0});
    ASSERT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), 0);
    const grib::Vcoord& v = grib::vcoord();
    EXPECT_EQ(v.nhlev, 2);
    EXPECT_EQ(v.b[0], 0.5f);
    EXPECT_EQ(v.b[1], 0.75f);
    EXPECT_EQ(v.b[2], -3.0f);
}

TEST_F(GribDecode, ParametersPastTheGridDescriptionAreRefused) {
    Bytes g = gds(0, 1, 1);
    add_vertical(g, {100.0, 200.0, 0.5, 0.75});
    put(g, 4, 5);  // one parameter more than the section holds
    grib::vcoord().a[0] = 42.0f;
    EXPECT_EQ(decode(message(pds(), g, std::nullopt, bds(0, 0.0, 0, {}))), grib::kGribDamaged);
    EXPECT_EQ(grib::vcoord().a[0], 42.0f);
    EXPECT_EQ(kpds(5), kSentinel);
    EXPECT_TRUE(untouched());
}

TEST_F(GribDecode, NotGribWritesOneLineAndNothingElse) {
    Bytes m = simple(2, 1, {1, 2});
    m[0] = 'X';
    EXPECT_EQ(decode(m), 1);
    EXPECT_EQ(out, "ERROR grblib: record start not GRIB\n");
    EXPECT_EQ(kpds(1), kSentinel);
    EXPECT_EQ(kptr(1), kSentinel);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(decode(Bytes{'G', 'R'}), 1);
}

TEST_F(GribDecode, HeaderOnlyDecode) {
    const Bytes m = message(pds(), gds(3, 2, 2), bms({0xC0}), bds(0, 1.0, 8, {5, 6}));
    EXPECT_EQ(decode(m, 4, true), 0);
    EXPECT_EQ(kgds(1), 3);
    EXPECT_EQ(kpds(5), 11);
    EXPECT_EQ(kptr(5), kSentinel);  // the bit map is not read
    EXPECT_EQ(first_values(2), (std::vector<float>{0.0f, kUntouched}));
    EXPECT_EQ(first_flags(2), (std::vector<bool>{false, true}));
    EXPECT_EQ(out, "");  // no bit-map warning
    // A header decode needs only the header in the buffer.
    EXPECT_EQ(decode(Bytes(m.begin(), m.begin() + 8 + 28 + 42), 4, true), 0);
}

struct UnpackCase {
    const char* name;
    int e;
    double r;
    int d;
    int nbits;
    std::vector<unsigned> x;
    std::vector<float> expected;
};

void PrintTo(const UnpackCase& c, std::ostream* os) { *os << c.name; }

class GribUnpack : public GribDecode, public ::testing::WithParamInterface<UnpackCase> {};

TEST_P(GribUnpack, ValuesAreScaledInSinglePrecision) {
    const UnpackCase& c = GetParam();
    Bytes p = pds();
    put_signed(p, 27, c.d, 2);
    const auto n = static_cast<int>(c.expected.size());
    const Bytes m = message(p, gds(0, n, 1), std::nullopt, bds(c.e, c.r, c.nbits, pack_bits(c.x, c.nbits)));
    ASSERT_EQ(decode(m, c.expected.size()), 0) << out;
    EXPECT_EQ(arrays->values, c.expected);
    EXPECT_EQ(first_flags(c.expected.size()), std::vector<bool>(c.expected.size(), false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GribUnpack,
    ::testing::Values(
        UnpackCase{"nbits0", 3, 272.5, 1, 0, {}, {27.25f, 27.25f, 27.25f}},
        UnpackCase{"e_minus2_r250_d1", -2, 250.0, 1, 8, {0, 4, 255}, {25.0f, 25.1f, 31.375f}},
        // 10**-2 is the float nearest to 0.01, so whole hundreds come out exact.
        UnpackCase{"d_minus2", 0, 0.0, -2, 8, {1, 3, 7, 123}, {100.0f, 300.0f, 700.0f, 12300.0f}},
        UnpackCase{"d_minus1_e1", 1, -5.0, -1, 12, {0, 1, 4095}, {-50.0f, -30.0f, 81850.0f}},
        UnpackCase{"d10", 0, 0.0, 10, 24, {16777215}, {16777215.0f / 1e10f}},
        UnpackCase{"bits31", 0, 0.0, 0, 31, {0x7FFFFFFF, 1}, {2147483648.0f, 1.0f}},
        UnpackCase{"bits17_across_bytes", -3, 0.0, 0, 17, {131071, 65536, 3}, {16383.875f, 8192.0f, 0.375f}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference value's IBM form over every exponent: where 16**(e-64) and
// 2**-24 stay in the float range the value is 16**(e-64) * 2**-24 * M in
// that order; beyond it the value is M * 2**(4(e-64)-24) rounded once, not
// the infinity, NaN or zero an intermediate out of range would give.
TEST_F(GribDecode, ReferenceValueOverEveryExponent) {
    const std::uint32_t mantissas[] = {0, 1, 0x000FFF, 0x100000, 0x3FFFFF, 0x800000, 0xABCDEF, 0xFFFFFF};
    for (int e = 0; e < 128; ++e) {
        for (std::uint32_t m : mantissas) {
            for (unsigned sign : {0u, 0x80u}) {
                Bytes d = bds(0, 0.0, 0, {});
                put(d, 7, sign | static_cast<unsigned>(e));
                put(d, 8, m, 3);
                ASSERT_EQ(decode(message(pds(), gds(0, 1, 1), std::nullopt, d), 1), 0);
                const float got = arrays->values[0];
                const double exact = std::ldexp(static_cast<double>(m), 4 * (e - 64) - 24);
                float want = static_cast<float>(exact);
                if (e - 64 >= -31 && e - 64 <= 31) {
                    float sixteen_power = 1.0f;
                    for (int k = 0; k < (e >= 64 ? e - 64 : 64 - e); ++k)
                        sixteen_power = e >= 64 ? sixteen_power * 16.0f : sixteen_power / 16.0f;
                    want = sixteen_power * std::ldexp(1.0f, -24) * static_cast<float>(m);
                }
                if (sign) want = -want;
                ASSERT_TRUE(got == want || (std::isinf(got) && std::isinf(want) && (got > 0) == (want > 0)))
                    << "e " << e << " M " << m << " sign " << sign << ": " << got << " vs " << want;
                ASSERT_FALSE(std::isnan(got));
            }
        }
    }
    // 2**127 lies in the float range although 16**32 does not.
    Bytes d = bds(0, 0.0, 0, {});
    put(d, 7, 64 + 32);
    put(d, 8, 0x800000, 3);
    ASSERT_EQ(decode(message(pds(), gds(0, 1, 1), std::nullopt, d), 1), 0);
    EXPECT_EQ(arrays->values[0], std::ldexp(1.0f, 127));
}

TEST_F(GribDecode, BitMapMarksMissingPoints) {
    const Bytes m = message(pds(), gds(0, 3, 1), bms({0xA0}), bds(0, 10.0, 8, {1, 2}));
    ASSERT_EQ(decode(m, 3), 0) << out;
    EXPECT_EQ(arrays->values, (std::vector<float>{11.0f, -999.0f, 12.0f}));
    EXPECT_EQ(first_flags(3), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(kptr(5), 8);
}

TEST_F(GribDecode, BitMapWarningIsWrittenOncePerRun) {
    const Bytes m = message(pds(), gds(0, 3, 1), bms({0xA0}), bds(0, 10.0, 8, {1, 2}));
    ASSERT_EQ(decode(m, 3), 0);
    EXPECT_EQ(out, "WARNING grbdec: BMS detected in GRIB file\nInsure final grid does not intersect BMS\n");
    ASSERT_EQ(decode(m, 3), 0);
    EXPECT_EQ(out, "");
}

TEST_F(GribDecode, WrongEndMarkerKeepsTheValues) {
    const Bytes m = message(pds(), gds(0, 2, 1), std::nullopt, bds(0, 0.0, 8, {7, 9}), "7776");
    EXPECT_EQ(decode(m, 2), grib::kGribNoEndMarker);
    EXPECT_EQ(arrays->values, (std::vector<float>{7.0f, 9.0f}));
    EXPECT_EQ(out, "--> 7776 <--\nERROR grblib: record termination not 7777\n");
}

TEST_F(GribDecode, UnsupportedPackingLeavesTheValues) {
    for (unsigned flag : {0x40u, 0x80u, 0x10u}) {
        const Bytes m = message(pds(), gds(0, 2, 1), std::nullopt, bds(0, 0.0, 8, {7, 9}, flag));
        EXPECT_EQ(decode(m, 2), grib::kGribBadPacking) << flag;
        EXPECT_EQ(out, "ERROR grblib: unsupported packing format\n");
        EXPECT_TRUE(untouched());
        EXPECT_EQ(kgds(2), 2);  // the header is decoded
    }
    // Integer data (flag 0x20) and unused bits at the end are simple packing.
    EXPECT_EQ(decode(message(pds(), gds(0, 2, 1), std::nullopt, bds(0, 0.0, 8, {7, 9}, 0x28)), 2), 0);
}

TEST_F(GribDecode, MoreThan31BitsPerValueAreRefused) {
    const Bytes m = message(pds(), gds(0, 1, 1), std::nullopt, bds(0, 0.0, 32, {1, 2, 3, 4}));
    EXPECT_EQ(decode(m, 1), grib::kGribBadPacking);
    EXPECT_TRUE(untouched());
}

TEST_F(GribDecode, PredefinedBitMapIsRefused) {
    Bytes b = bms({});
    put(b, 5, 3, 2);  // a bit map named by number, not carried
    const Bytes m = message(pds(), gds(0, 2, 1), b, bds(0, 0.0, 8, {7, 9}));
    EXPECT_EQ(decode(m, 2), grib::kGribBadPacking);
    EXPECT_TRUE(untouched());
}

TEST_F(GribDecode, MessageWithoutGridDescriptionFirstInTheRun) {
    const Bytes no_grid = message(pds(), std::nullopt, std::nullopt, bds(0, 0.0, 8, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(decode(no_grid, 6), grib::kGribNoGridYet);
    EXPECT_TRUE(untouched());
    // After a message with a 3 by 2 grid the same message decodes on it.
    ASSERT_EQ(decode(simple(3, 2, {0, 0, 0, 0, 0, 0}), 6), 0);
    EXPECT_EQ(decode(no_grid, 6), 0);
    EXPECT_EQ(arrays->values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(kptr(4), 32);  // kept from the previous message
}

TEST_F(GribDecode, GridLargerThanTheArraysIsRefused) {
    const Bytes m = simple(4, 3, std::vector<unsigned>(12, 1));
    EXPECT_EQ(decode(m, 11), grib::kGribTooManyPoints);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(kgds(2), 4);  // the caller can report the size
    EXPECT_EQ(kgds(3), 3);
    EXPECT_NE(out.find("12"), std::string::npos);
    EXPECT_NE(out.find("11"), std::string::npos);
    // Exactly as many points as the arrays hold is fine.
    EXPECT_EQ(decode(m, 12), 0);
    // The smaller of the two arrays counts.
    arrays = std::make_unique<Arrays>(12);
    int kstat = 0;
    testing::internal::CaptureStdout();
    grib::grbdec(m, kpds, kgds, arrays->flags().first(5), arrays->values, kptr, kstat);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kstat, grib::kGribTooManyPoints);
}

TEST_F(GribDecode, BitMapShorterThanTheGridIsRefused) {
    // 24 points need 3 bit-map bytes; the section carries 2.
    const Bytes m = message(pds(), gds(0, 6, 4), bms({0xFF, 0xFF}), bds(0, 0.0, 8, Bytes(24, 1)));
    EXPECT_EQ(decode(m, 24), grib::kGribDamaged);
    EXPECT_TRUE(untouched());
}

TEST_F(GribDecode, BitMapLongerThanTheGridIsRefused) {
    // 12 points need 2 bit-map bytes; two octets of padding pass, four
    // more mean the bit map belongs to another grid.
    const Bytes bds12 = bds(0, 0.0, 8, Bytes(12, 1));
    EXPECT_EQ(decode(message(pds(), gds(0, 4, 3), bms({0xFF, 0xF0, 0x00}), bds12), 12), 0) << out;
    EXPECT_EQ(decode(message(pds(), gds(0, 4, 3), bms({0xFF, 0xF0, 0xFF, 0xFF, 0xFF}), bds12), 12),
              grib::kGribDamaged);
    EXPECT_TRUE(untouched());
}

TEST_F(GribDecode, PackedDataShorterThanTheGridIsRefused) {
    // 5 points of 12 bits need 8 octets; 6 are there.
    EXPECT_EQ(decode(message(pds(), gds(0, 5, 1), std::nullopt, bds(0, 0.0, 12, Bytes(6, 0xAB))), 5),
              grib::kGribDamaged);
    EXPECT_TRUE(untouched());
    // With a bit map only the points that have values need bits: 3 of 5.
    const Bytes m = message(pds(), gds(0, 5, 1), bms({0xA8}), bds(0, 0.0, 12, pack_bits({1, 2, 3}, 12)));
    EXPECT_EQ(decode(m, 5), 0) << out;
    EXPECT_EQ(arrays->values, (std::vector<float>{1.0f, -999.0f, 2.0f, -999.0f, 3.0f}));
}

// A binary data section of exactly `octets` packed octets (no padding to an
// even length), with `unused` bits at its end declared unused (data flag,
// bits 5-8) and a reference value of 7.
Bytes exact_bds(int nbits, std::size_t octets, unsigned unused, unsigned flag = 0) {
    Bytes s(11 + octets, 0x5A);
    put(s, 1, static_cast<unsigned>(s.size()), 3);
    put(s, 4, flag | unused);
    put(s, 5, 0, 2);
    put_ibm(s, 7, 7.0);
    put(s, 11, static_cast<unsigned>(nbits));
    return s;
}

// The number of packed values the data section holds (from its length, its
// unused bits and the bits per value) against the points the grid, or the
// bit map, gives values to. Encoders fill the section to the bit once its
// unused bits are counted; a pad of under two octets left out of that count
// passes, anything more is damage: the grid description or the bit map does
// not describe the values (a grid a row or a column short shears or cuts
// every row after it). Constant fields and the packings the decoder does not
// take have no count to compare. grbdec and check_values agree, and say
// the same line.
struct ValueCountCase {
    const char* name;
    int ni, nj;
    std::optional<Bytes> bitmap;
    int nbits;
    std::size_t octets;  // of packed data
    unsigned unused;     // bits declared unused
    unsigned flag;       // data flag besides the unused bits
    int status;
    std::string line;  // after "ERROR grblib: damaged or truncated message: "; empty: none
};

void PrintTo(const ValueCountCase& c, std::ostream* os) { *os << c.name; }

class GribValueCount : public GribDecode, public ::testing::WithParamInterface<ValueCountCase> {};

TEST_P(GribValueCount, PackedValuesAgainstTheGrid) {
    const ValueCountCase& c = GetParam();
    const auto npts = static_cast<std::size_t>(c.ni * c.nj);
    const Bytes m =
        message(pds(), gds(0, c.ni, c.nj), c.bitmap ? std::optional(bms(*c.bitmap)) : std::nullopt,
                exact_bds(c.nbits, c.octets, c.unused, c.flag));
    const std::string damaged = "ERROR grblib: damaged or truncated message: ";

    ASSERT_EQ(decode(m, 64, /*header_only=*/true), 0) << out;
    testing::internal::CaptureStdout();
    const int checked = grib::check_values(m, kgds);
    const std::string check_said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(checked, c.status == grib::kGribDamaged ? grib::kGribDamaged : 0);
    EXPECT_EQ(check_said, c.line.empty() ? "" : damaged + c.line + "\n");

    EXPECT_EQ(decode(m, 64), c.status) << out;
    if (c.status == grib::kGribDamaged) {
        EXPECT_EQ(out, damaged + c.line + "\n");
        EXPECT_TRUE(untouched());
    } else {
        EXPECT_EQ(out.find(damaged), std::string::npos) << out;
    }
    if (c.status == 0 && c.nbits == 0) {
        EXPECT_EQ(first_values(npts), std::vector<float>(npts, 7.0f));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GribValueCount,
    ::testing::Values(
        ValueCountCase{"to_the_octet", 3, 3, std::nullopt, 8, 9, 0, 0, 0, ""},
        ValueCountCase{"to_the_bit_with_its_unused_bits", 5, 1, std::nullopt, 12, 8, 4, 0, 0, ""},
        ValueCountCase{"unused_bits_that_cover_the_pad", 5, 1, std::nullopt, 12, 9, 12, 0, 0, ""},
        ValueCountCase{"one_octet_of_pad_left_out_of_the_count", 3, 3, std::nullopt, 8, 10, 0, 0, 0, ""},
        ValueCountCase{"an_octet_and_a_half_left_out", 5, 1, std::nullopt, 12, 9, 4, 0, 0, ""},
        ValueCountCase{"two_octets_past_the_values", 3, 3, std::nullopt, 8, 11, 0, 0, grib::kGribDamaged,
                       "data section holds 11 values, the grid 9 points"},
        ValueCountCase{"a_value_more_past_the_unused_bits", 5, 1, std::nullopt, 12, 10, 4, 0, grib::kGribDamaged,
                       "data section holds 6 values, the grid 5 points"},
        ValueCountCase{"a_row_short", 4, 2, std::nullopt, 8, 12, 0, 0, grib::kGribDamaged,
                       "data section holds 12 values, the grid 8 points"},
        ValueCountCase{"a_column_short", 3, 3, std::nullopt, 16, 24, 0, 0, grib::kGribDamaged,
                       "data section holds 12 values, the grid 9 points"},
        ValueCountCase{"two_octets_past_values_wider_than_them", 3, 1, std::nullopt, 24, 11, 0, 0, grib::kGribDamaged,
                       "data section holds 3 values and 16 bits more, the grid 3 points"},
        ValueCountCase{"values_for_every_point_of_a_bit_map", 5, 1, Bytes{0xA8}, 12, 8, 4, 0, grib::kGribDamaged,
                       "data section holds 5 values, the bit map 3 points with a value"},
        ValueCountCase{"values_for_the_points_the_bit_map_keeps", 5, 1, Bytes{0xA8}, 12, 5, 4, 0, 0, ""},
        ValueCountCase{"a_row_too_many", 4, 4, std::nullopt, 8, 12, 0, 0, grib::kGribDamaged,
                       "data section holds 12 values, the grid 16 points"},
        ValueCountCase{"a_constant_field", 4, 4, std::nullopt, 0, 20, 0, 0, 0, ""},
        ValueCountCase{"a_packing_the_decoder_does_not_take", 3, 3, std::nullopt, 8, 40, 0, 0x40,
                       grib::kGribBadPacking, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GribDecode, LengthsThatDisagreeWithTheMessageAreRefused) {
    const Bytes good = message(pds(), gds(0, 3, 2), bms({0xFC}), bds(0, 0.0, 8, {1, 2, 3, 4, 5, 6}));
    const std::size_t pds_at = 8, gds_at = 36, bms_at = 68, bds_at = 76;
    ASSERT_EQ(good.size(), bds_at + 18 + 4);
    struct Damage {
        const char* what;
        std::size_t at;
        unsigned value;
    };
    const Damage cases[] = {
        {"total length longer than the buffer", 4, static_cast<unsigned>(good.size() + 1)},
        {"total length cuts the end marker", 4, static_cast<unsigned>(good.size() - 1)},
        {"total length inside the data", 4, 60},
        {"total length zero", 4, 0},
        {"product definition too short", pds_at, 27},
        {"product definition past the end", pds_at, 5000},
        {"grid description too short", gds_at, 31},
        {"grid description past the end", gds_at, 200},
        {"bit map past the end", bms_at, 4000},
        {"bit map shorter than its header", bms_at, 5},
        {"data section shorter than its header", bds_at, 10},
        {"data section past the end", bds_at, 19},
    };
    for (const Damage& c : cases) {
        Bytes m = good;
        put(m, static_cast<int>(c.at) + 1, c.value, 3);
        EXPECT_EQ(decode(m, 6), grib::kGribDamaged) << c.what;
        EXPECT_TRUE(untouched()) << c.what;
        EXPECT_EQ(kpds(1), kSentinel) << c.what;
        EXPECT_NE(out.find("ERROR grblib: damaged or truncated message"), std::string::npos) << c.what;
    }
}

TEST_F(GribDecode, EveryTruncationIsRefusedWithoutReadingPastTheBuffer) {
    Bytes g = gds(3, 3, 2);
    add_vertical(g, {1.0, 2.0});
    const Bytes m = message(pds(), g, bms({0xFC}), bds(0, 0.0, 8, {1, 2, 3, 4, 5, 6}));
    for (std::size_t n = 0; n < m.size(); ++n) {
        const Bytes cut(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n));  // exact size for the sanitizer
        const int kstat = decode(cut, 6);
        EXPECT_EQ(kstat, n < 4 ? grib::kGribNotGrib : grib::kGribDamaged) << n;
        EXPECT_TRUE(untouched()) << n;
    }
    EXPECT_EQ(decode(m, 6), 0);
}

TEST_F(GribDecode, DamagedBytesNeverTouchMemoryOutsideTheArrays) {
    Bytes g = gds(1, 4, 3);
    add_vertical(g, {1.0, 2.0, 3.0, 4.0});
    const Bytes m = message(pds(), g, bms({0xEF, 0x70}), bds(-1, 3.5, 11, pack_bits({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11)));
    ASSERT_EQ(decode(m, 12), 0) << out;
    for (std::size_t at = 0; at < m.size(); ++at) {
        if (at == 7) continue;  // the edition octet ends the run
        for (unsigned v : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFFu}) {
            Bytes bad = m;
            bad[at] = static_cast<std::uint8_t>(v);
            const int kstat = decode(bad, 12);
            EXPECT_TRUE(kstat == 0 || kstat == 1 || kstat == 2 || kstat == 4 || kstat == 11 || kstat == 12 ||
                        kstat == 13 || kstat == 14 || kstat == 15)
                << at << " " << v << " " << kstat;
        }
    }
}

TEST_F(GribDecode, SectionDecodersAloneCheckTheirLengths) {
    Bytes p = pds();
    int length = 0, kstat = kSentinel;
    testing::internal::CaptureStdout();
    grib::sect1(p, length, kpds, kptr, kstat);
    EXPECT_EQ(kstat, 0);
    EXPECT_EQ(length, 28);
    EXPECT_EQ(kpds(5), 11);
    grib::sect1(std::span(p).first(27), length, kpds, kptr, kstat);
    EXPECT_EQ(kstat, grib::kGribDamaged);
    Bytes g = gds(5, 7, 9);
    grib::sect2(g, length, kgds, kptr, kstat);
    EXPECT_EQ(kstat, 0);
    EXPECT_EQ(kgds(2), 7);
    EXPECT_EQ(kptr(4), 32);
    put(g, 6, 201);
    grib::sect2(g, length, kgds, kptr, kstat);
    EXPECT_EQ(kstat, grib::kGribBadGridType);
    grib::sect2(std::span(g).first(20), length, kgds, kptr, kstat);
    EXPECT_EQ(kstat, grib::kGribDamaged);
    testing::internal::GetCapturedStdout();
}

// Runs grbdec on m in a child process whose standard output goes to a file.
void decode_with_stdout_to(const Bytes& m, const std::string& path) {
    if (!std::freopen(path.c_str(), "w", stdout)) std::_Exit(99);
    Kpds kpds{};
    Kgds kgds{};
    Kptr kptr{};
    std::vector<float> values(8);
    bool kbms[8];
    int kstat = 0;
    grib::grbdec(m, kpds, kgds, kbms, values, kptr, kstat);
    std::_Exit(98);  // not reached: another edition ends the run
}

TEST(GribEditionDeathTest, AnotherEditionEndsTheRunWithStatusOne) {
    pkdtest::TempDir dir;
    const std::string path = dir.file("stdout.txt");
    Bytes m = message(pds(), gds(0, 2, 1), std::nullopt, bds(0, 0.0, 8, {1, 2}));
    m[7] = 2;
    EXPECT_EXIT(pkdtest::exit_as_program([&] { decode_with_stdout_to(m, path); }), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(pkdtest::read_file(path), "This program only supports GRIB edition 1\n");
}

}  // namespace
