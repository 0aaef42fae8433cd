// Handcrafted GRIB edition 1 messages for the decoder tests: sections built
// octet by octet, so a test can set exactly the octets it is about.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gribtest {

using Bytes = std::vector<std::uint8_t>;

// Unsigned big-endian value into octets [octet, octet+width) (from 1).
inline void put(Bytes& b, int octet, unsigned value, int width = 1) {
    for (int k = width - 1; k >= 0; --k, value >>= 8) b.at(static_cast<std::size_t>(octet - 1 + k)) = value & 0xFF;
}
// Sign-magnitude value: sign in the top bit of the first octet.
inline void put_signed(Bytes& b, int octet, int value, int width) {
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    put(b, octet, magnitude, width);
    if (value < 0) b.at(static_cast<std::size_t>(octet - 1)) |= 0x80;
}
// IBM single-precision form of v (exact for the values the tests use).
inline void put_ibm(Bytes& b, int octet, double v) {
    unsigned sign = v < 0 ? 0x80 : 0;
    v = std::fabs(v);
    int exponent = 64;
    if (v != 0.0) {
        while (v >= 1.0) { v /= 16.0; ++exponent; }
        while (v < 1.0 / 16.0) { v *= 16.0; --exponent; }
    } else {
        exponent = 0;
    }
    const auto mantissa = static_cast<unsigned>(std::lround(v * 16777216.0));
    put(b, octet, sign | static_cast<unsigned>(exponent), 1);
    put(b, octet + 1, mantissa, 3);
}

// A 28-octet product definition: NCEP temperature at 500 hPa, 16 March 2006
// 12 UTC, hour unit, P1 6.
inline Bytes pds() {
    Bytes s(28, 0);
    put(s, 1, 28, 3);
    put(s, 4, 2);
    put(s, 5, 7);
    put(s, 6, 84);
    put(s, 7, 255);
    put(s, 9, 11);
    put(s, 10, 100);
    put(s, 11, 500, 2);
    put(s, 13, 6);
    put(s, 14, 3);
    put(s, 15, 16);
    put(s, 16, 12);
    put(s, 18, 1);
    put(s, 19, 6);
    put(s, 25, 21);
    return s;
}

// A grid description of the given type, ni by nj points: 32 octets (42 for
// the types with secant latitudes), no vertical-coordinate parameters.
inline Bytes gds(int type, int ni, int nj) {
    Bytes s(type == 1 || type == 3 ? 42 : 32, 0);
    put(s, 1, static_cast<unsigned>(s.size()), 3);
    put(s, 5, 255);
    put(s, 6, static_cast<unsigned>(type));
    put(s, 7, static_cast<unsigned>(ni), 2);
    put(s, 9, static_cast<unsigned>(nj), 2);
    put(s, 17, 128);
    return s;
}

// Vertical-coordinate parameters appended to a grid description (NV, PV set).
inline void add_vertical(Bytes& g, const std::vector<double>& parameters) {
    const auto pv = static_cast<int>(g.size()) + 1;
    g.resize(g.size() + 4 * parameters.size(), 0);
    for (std::size_t i = 0; i < parameters.size(); ++i) put_ibm(g, pv + 4 * static_cast<int>(i), parameters[i]);
    put(g, 1, static_cast<unsigned>(g.size()), 3);
    put(g, 4, static_cast<unsigned>(parameters.size()));
    put(g, 5, static_cast<unsigned>(pv));
}

// A bit-map section holding the given bit-map bytes (padded to even length).
inline Bytes bms(const Bytes& bitmap) {
    Bytes s(6, 0);
    s.insert(s.end(), bitmap.begin(), bitmap.end());
    if (s.size() % 2) s.push_back(0);
    put(s, 1, static_cast<unsigned>(s.size()), 3);
    return s;
}

// A binary data section: simple packing, binary scale e, reference r, nbits
// bits per value and the packed bytes as given.
inline Bytes bds(int e, double r, int nbits, const Bytes& packed, unsigned flag = 0) {
    Bytes s(11, 0);
    s.insert(s.end(), packed.begin(), packed.end());
    if (s.size() % 2) s.push_back(0);
    put(s, 1, static_cast<unsigned>(s.size()), 3);
    put(s, 4, flag);
    put_signed(s, 5, e, 2);
    put_ibm(s, 7, r);
    put(s, 11, static_cast<unsigned>(nbits));
    return s;
}

// Packs values of nbits bits each, most significant bit first.
inline Bytes pack_bits(const std::vector<unsigned>& values, int nbits) {
    Bytes out;
    std::uint64_t acc = 0;
    int held = 0;
    for (unsigned v : values) {
        acc = acc << nbits | v;
        held += nbits;
        while (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> held));
        }
    }
    if (held > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - held)));
    return out;
}

// A whole message; the flag octet and the total length follow the sections
// given.
inline Bytes message(Bytes p, const std::optional<Bytes>& g, const std::optional<Bytes>& b, const Bytes& d,
                     const std::string& end = "7777") {
    p.at(7) = static_cast<std::uint8_t>((g ? 128 : 0) | (b ? 64 : 0));
    Bytes m = {'G', 'R', 'I', 'B', 0, 0, 0, 1};
    m.reserve(m.size() + p.size() + (g ? g->size() : 0) + (b ? b->size() : 0) + d.size() + end.size());
    m.insert(m.end(), p.begin(), p.end());
    if (g) m.insert(m.end(), g->begin(), g->end());
    if (b) m.insert(m.end(), b->begin(), b->end());
    m.insert(m.end(), d.begin(), d.end());
    m.insert(m.end(), end.begin(), end.end());
    put(m, 5, static_cast<unsigned>(m.size()), 3);
    return m;
}

}  // namespace gribtest
