// GRIB edition 1 decoder.
//
// Every length, offset and count read from a message is checked against the
// message length, the message length against the buffer, and the number of
// grid points against the caller's arrays before anything is written. The
// decode works on copies of the caller's arrays and hands them back only
// when the message is usable (see the status table in grib.h).
#include "grib/grib.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

#include "calendar/calendar.h"
#include "grib/unpack.h"
#include "platform/process.h"

namespace grib {

Vcoord& vcoord() {
    static Vcoord block;
    return block;
}

GribRunState& grib_run_state() {
    static GribRunState state;
    return state;
}

bool grid_type_supported(int type) {
    return type == 0 || type == 1 || type == 3 || type == 5 || type == 203 || type == 205;
}

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kIndicatorLength = 8;
constexpr int kPdsMinLength = 28;     // octets the product definition decode reads
constexpr int kGdsMinLength = 32;     // shortest grid description of any type
constexpr int kGdsSecantLength = 34;  // Mercator and Lambert read through octet 34
constexpr int kBmsHeaderLength = 6;
constexpr int kBdsHeaderLength = 11;
constexpr int kMaxBitsPerValue = 31;  // the unpacked integer is held in 31 bits

// Octet k (from 1) of a section, and the number forms built from octets.
unsigned octet(Bytes s, int k) { return s[static_cast<std::size_t>(k - 1)]; }
int unsigned16(Bytes s, int k) { return static_cast<int>(octet(s, k) << 8 | octet(s, k + 1)); }
int unsigned24(Bytes s, int k) { return static_cast<int>(octet(s, k) << 16 | octet(s, k + 1) << 8 | octet(s, k + 2)); }
// Sign in the top bit of the first octet (1 = negative), magnitude in the rest.
int signed16(Bytes s, int k) {
    const int magnitude = unsigned16(s, k) & 0x7FFF;
    return (octet(s, k) & 0x80) ? -magnitude : magnitude;
}
int signed24(Bytes s, int k) {
    const int magnitude = unsigned24(s, k) & 0x7FFFFF;
    return (octet(s, k) & 0x80) ? -magnitude : magnitude;
}

// IBM single-precision number: sign bit, 7-bit excess-64 exponent of 16 and
// a 24-bit mantissa, value M * 2**-24 * 16**(e-64). Every factor but M is a
// power of two, so scaling M (exact in a float) by 2**(4(e-64)-24) gives the
// correctly rounded single-precision value, also where 16**(e-64) alone
// would leave the float range.
float ibm_float(Bytes s, int k) {
    const unsigned first = octet(s, k);
    const int exponent = static_cast<int>(first & 0x7F) - 64;
    const float mantissa = static_cast<float>(unsigned24(s, k + 1));
    const float value = std::ldexp(mantissa, 4 * exponent - 24);
    return (first & 0x80) ? -value : value;
}

// 10**d in single precision. Positive d: 10**1 to 10**10 are exact in a
// float and the loop reaches them exactly; beyond, each further step is
// rounded. Negative d: 1/10**|d|, one correctly rounded division (exact
// divisor for |d| up to 10), so 10**-2 is the float nearest to 0.01 rather
// than a product of rounded tenths.
float power_of_ten(int d) {
    float p = 1.0f;
    const int n = d < 0 ? -d : d;
    for (int i = 0; i < n && std::isfinite(p); ++i) p *= 10.0f;
    return d < 0 ? 1.0f / p : p;
}

// 2**e in single precision (exact, or 0 / infinity outside the float range).
float power_of_two(int e) { return std::ldexp(1.0f, e); }

void say_damaged(const char* what) { platform::say("ERROR grblib: damaged or truncated message:", what); }

// Where the sections of a message lie: offsets from the first octet of the
// message (0-based) and lengths, all checked to lie inside the message.
struct Frame {
    int total = 0;
    std::size_t pds = 0, gds = 0, bms = 0, bds = 0, end_marker = 0;
    int pds_length = 0, gds_length = 0, bms_length = 0, bds_length = 0;
    bool has_gds = false, has_bms = false;
};

// Section starting at offset at of message msg: its 3-octet length, checked
// to be at least minimum and to end inside the message. 0 when it does not.
int section_length(Bytes msg, std::size_t at, int minimum) {
    if (at + 3 > msg.size()) return 0;
    const int length = unsigned24(msg.subspan(at), 1);
    if (length < minimum || at + static_cast<std::size_t>(length) > msg.size()) return 0;
    return length;
}

// Locates the sections of the message. With whole_message the bit map, data
// section and end marker must lie inside the message too (grbdec); without
// it only the product and grid definitions are located (grbhdr).
std::optional<Frame> locate_sections(Bytes msg, int total, bool whole_message) {
    Frame f;
    f.total = total;
    f.pds = kIndicatorLength;
    f.pds_length = section_length(msg, f.pds, kPdsMinLength);
    if (f.pds_length == 0) {
        say_damaged("product definition section");
        return std::nullopt;
    }
    const unsigned flag = octet(msg.subspan(f.pds), 8);
    f.has_gds = (flag & 128) != 0;
    f.has_bms = (flag & 64) != 0;
    std::size_t next = f.pds + static_cast<std::size_t>(f.pds_length);
    if (f.has_gds) {
        f.gds = next;
        f.gds_length = section_length(msg, f.gds, kGdsMinLength);
        if (f.gds_length == 0) {
            say_damaged("grid description section");
            return std::nullopt;
        }
        next += static_cast<std::size_t>(f.gds_length);
    }
    if (!whole_message) return f;
    if (f.has_bms) {
        f.bms = next;
        f.bms_length = section_length(msg, f.bms, kBmsHeaderLength);
        if (f.bms_length == 0) {
            say_damaged("bit-map section");
            return std::nullopt;
        }
        next += static_cast<std::size_t>(f.bms_length);
    }
    f.bds = next;
    f.bds_length = section_length(msg, f.bds, kBdsHeaderLength);
    if (f.bds_length == 0) {
        say_damaged("binary data section");
        return std::nullopt;
    }
    f.end_marker = f.bds + static_cast<std::size_t>(f.bds_length);
    if (f.end_marker + 4 > msg.size()) {
        say_damaged("no room for the end marker");
        return std::nullopt;
    }
    return f;
}

// Product definition into kpds; the section is known to hold 28 octets.
void decode_pds(Bytes pds, Kpds& kpds) {
    kpds(1) = static_cast<int>(octet(pds, 5));
    kpds(2) = static_cast<int>(octet(pds, 6));
    kpds(3) = static_cast<int>(octet(pds, 7));
    kpds(4) = static_cast<int>(octet(pds, 8));
    kpds(5) = static_cast<int>(octet(pds, 9));
    kpds(6) = static_cast<int>(octet(pds, 10));
    kpds(7) = unsigned16(pds, 11);
    kpds(8) = static_cast<int>(octet(pds, 13));
    kpds(9) = static_cast<int>(octet(pds, 14));
    kpds(10) = static_cast<int>(octet(pds, 15));
    kpds(11) = static_cast<int>(octet(pds, 16));
    kpds(12) = static_cast<int>(octet(pds, 17));
    kpds(13) = static_cast<int>(octet(pds, 18));
    kpds(16) = static_cast<int>(octet(pds, 21));
    // Time-range indicator 10 carries one period in octets 19-20.
    int p1 = static_cast<int>(octet(pds, 19));
    int p2 = static_cast<int>(octet(pds, 20));
    if (kpds(16) == 10) p1 = p2 = unsigned16(pds, 19);
    // The periods are handed on in hours where the unit is a multiple of an
    // hour (3, 6 and 12 hours); other units keep the octets as they stand.
    int hours_per_unit = 1;
    switch (kpds(13)) {
        case 10: hours_per_unit = 3; break;
        case 11: hours_per_unit = 6; break;
        case 12: hours_per_unit = 12; break;
        default: break;
    }
    kpds(14) = p1 * hours_per_unit;
    kpds(15) = p2 * hours_per_unit;
    kpds(17) = unsigned16(pds, 22);
    kpds(18) = 1;
    kpds(19) = static_cast<int>(octet(pds, 4));
    kpds(20) = static_cast<int>(octet(pds, 24));
    kpds(21) = static_cast<int>(octet(pds, 25));
    kpds(22) = signed16(pds, 27);
    kpds(23) = static_cast<int>(octet(pds, 26));
}

}  // namespace

int reference_year(const Kpds& kpds) { return kpds(21) > 0 ? (kpds(21) - 1) * 100 + kpds(8) : kpds(8); }

bool reference_time_is_a_date(const Kpds& kpds) {
    const int month = kpds(9), day = kpds(10), hour = kpds(11), minute = kpds(12);
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || day < 1) return false;
    return day <= calendar::days_in_month(reference_year(kpds), month);
}

namespace {

void say_not_a_date(const Kpds& kpds) {
    platform::say("ERROR grblib: product definition date is not a date (year, month, day, hour, minute):", kpds(8),
                  kpds(9), kpds(10), kpds(11), kpds(12));
}

// Grid description into kgds (and the vertical-coordinate parameters into
// vc). The section is known to hold 32 octets. Returns the status; with 12
// kgds and vc are left as they were.
int decode_gds(Bytes gds, int gds_length, Kgds& kgds, std::optional<Vcoord>& vc, const Vcoord& base) {
    const int type = static_cast<int>(octet(gds, 6));
    const bool secant = type == 1 || type == 3;
    if (secant && gds_length < kGdsSecantLength) {
        say_damaged("grid description section");
        return kGribDamaged;
    }
    const int nv = static_cast<int>(octet(gds, 4));
    const int pv = static_cast<int>(octet(gds, 5));
    if (grid_type_supported(type) && nv > 0 && (pv < 1 || pv - 1 + 4 * nv > gds_length)) {
        say_damaged("vertical-coordinate parameters");
        return kGribDamaged;
    }

    kgds(1) = type;
    kgds(2) = unsigned16(gds, 7);
    kgds(3) = unsigned16(gds, 9);
    kgds(4) = signed24(gds, 11);
    kgds(5) = signed24(gds, 14);
    kgds(6) = static_cast<int>(octet(gds, 17));
    kgds(7) = signed24(gds, 18);
    kgds(8) = signed24(gds, 21);
    if (!grid_type_supported(type)) return kGribBadGridType;

    switch (type) {
        case 0:
            kgds(9) = unsigned16(gds, 24);
            kgds(10) = unsigned16(gds, 26);
            break;
        case 1:
            kgds(9) = signed24(gds, 24);
            kgds(10) = static_cast<int>(octet(gds, 27));
            break;
        case 3:
        case 5:
            kgds(9) = unsigned24(gds, 24);
            kgds(10) = static_cast<int>(octet(gds, 27));
            break;
        default:  // 203, 205: j increment first, then i increment
            kgds(9) = unsigned16(gds, 26);
            kgds(10) = unsigned16(gds, 24);
            break;
    }
    kgds(11) = static_cast<int>(octet(gds, 28));
    if (secant) {
        kgds(12) = signed24(gds, 29);
        kgds(13) = signed24(gds, 32);
    }
    kgds(19) = nv;
    kgds(20) = pv;

    if (nv > 0) {
        // First half A (Pa, stored in hPa), second half B; an odd last
        // parameter belongs to neither half and is left out. A and B hold
        // 100 values each.
        Vcoord v = base;
        const int levels = nv / 2;
        const int kept = levels < 100 ? levels : 100;
        for (int i = 0; i < kept; ++i) {
            v.a[static_cast<std::size_t>(i)] = ibm_float(gds, pv + 4 * i) / 100.0f;
            v.b[static_cast<std::size_t>(i)] = ibm_float(gds, pv + 4 * (levels + i));
        }
        v.nhlev = kept;
        vc = v;
    }
    return kGribOk;
}

struct Header {
    Kpds kpds;
    Kgds kgds;
    Kptr kptr;
    std::optional<Vcoord> vc;
};

void commit(const Header& h, Kpds& kpds, Kgds& kgds, Kptr& kptr, bool has_gds, Vcoord& vc) {
    kpds = h.kpds;
    kgds = h.kgds;
    kptr = h.kptr;
    if (h.vc) vc = *h.vc;
    if (has_gds) grib_run_state().grid_seen = true;
}

// The steps grbdec and grbhdr share: indicator, edition, frame, product
// definition and grid description. Returns the frame, or nullopt with kstat
// set (and, for status 4, the header already handed back).
std::optional<Frame> decode_header(Bytes buff, bool whole_message, Header& h, Kpds& kpds, Kgds& kgds, Kptr& kptr,
                                   int& kstat, Vcoord& vc) {
    if (buff.size() < 4 || buff[0] != 'G' || buff[1] != 'R' || buff[2] != 'I' || buff[3] != 'B') {
        platform::say("ERROR grblib: record start not GRIB");
        kstat = kGribNotGrib;
        return std::nullopt;
    }
    if (buff.size() < kIndicatorLength) {
        say_damaged("message shorter than its indicator section");
        kstat = kGribDamaged;
        return std::nullopt;
    }
    const int total = unsigned24(buff, 5);
    if (buff[7] != 1) {
        throw platform::Stop::plain(1)
            .line("This program only supports GRIB edition 1");
    }
    // grbdec needs the whole message in the buffer; grbhdr only its header.
    if (whole_message && static_cast<std::size_t>(total) > buff.size()) {
        say_damaged("message longer than the buffer holds");
        kstat = kGribDamaged;
        return std::nullopt;
    }
    const Bytes msg = buff.first(std::min(static_cast<std::size_t>(total), buff.size()));
    const std::optional<Frame> frame = locate_sections(msg, total, whole_message);
    if (!frame) {
        kstat = kGribDamaged;
        return std::nullopt;
    }

    h.kpds = kpds;
    h.kgds = kgds;
    h.kptr = kptr;
    h.kptr(1) = total;
    h.kptr(2) = static_cast<int>(kIndicatorLength);
    h.kptr(3) = frame->pds_length;
    decode_pds(msg.subspan(frame->pds, static_cast<std::size_t>(frame->pds_length)), h.kpds);
    if (!reference_time_is_a_date(h.kpds)) {
        say_not_a_date(h.kpds);
        kstat = kGribBadDate;
        return std::nullopt;
    }
    if (frame->has_gds) {
        h.kptr(4) = frame->gds_length;
        const int status =
            decode_gds(msg.subspan(frame->gds, static_cast<std::size_t>(frame->gds_length)), frame->gds_length,
                       h.kgds, h.vc, vc);
        if (status == kGribBadGridType) {
            commit(h, kpds, kgds, kptr, false, vc);
            kstat = status;
            return std::nullopt;
        }
        if (status != kGribOk) {
            kstat = status;
            return std::nullopt;
        }
    }
    return frame;
}

void warn_bitmap_once() {
    GribRunState& run = grib_run_state();
    if (run.bitmap_warned) return;
    platform::say("WARNING grbdec: BMS detected in GRIB file");
    platform::say("Insure final grid does not intersect BMS");
    run.bitmap_warned = true;
}

// The bit map and binary data section of a message, as read_data finds them.
struct Data {
    Bytes bitmap;  // one bit per grid point; empty without a bit map
    bool predefined_bitmap = false;
    Bytes bds;     // the binary data section
    int nbits = 0;
    unsigned flag = 0;  // data flag (octet 4)

    // Simple packing of grid-point values, which the decoder unpacks.
    bool simple() const { return (flag & (128 | 64 | 16)) == 0 && nbits <= kMaxBitsPerValue && !predefined_bitmap; }
};

// Octets an encoder may leave after the last packed value without counting
// them among the unused bits: it pads the section to an even length, or a
// value's bits to the next octet, with up to two octets short of that.
constexpr int kDataPadBits = 2 * 8;

// The bit map and binary data section of the message in msg (its sections
// located by f) against a grid of npts points. The bit map must cover the
// grid, with no more than a pad of two octets past it, and the data section
// must hold a packed value for every point that has one, and no more: what
// its length, less its unused bits (data flag, bits 5-8), leaves after those
// values must be under two octets. kGribDamaged with one line that says what
// does not add up; kGribOk otherwise, also for data the decoder does not
// unpack (a packing it does not take, a predefined bit map), whose values
// it does not count, and for a constant field (0 bits per value).
int read_data(Bytes msg, const Frame& f, std::int64_t npts, Data& d) {
    if (f.has_bms) {
        const Bytes bms = msg.subspan(f.bms, static_cast<std::size_t>(f.bms_length));
        const std::int64_t bytes = (npts + 7) / 8;
        if (unsigned16(bms, 5) == 0) {
            if (kBmsHeaderLength + bytes > f.bms_length) {
                say_damaged("bit map shorter than the grid");
                return kGribDamaged;
            }
            // Encoders pad the bit map by an octet or two (to an even
            // section length); more means the bit map and the grid
            // description disagree.
            if (f.bms_length > kBmsHeaderLength + bytes + 2) {
                say_damaged("bit map longer than the grid");
                return kGribDamaged;
            }
            d.bitmap = bms.subspan(kBmsHeaderLength, static_cast<std::size_t>(bytes));
        } else {
            d.predefined_bitmap = true;  // octets 5-6 name a bit map held elsewhere
        }
    }
    d.bds = msg.subspan(f.bds, static_cast<std::size_t>(f.bds_length));
    d.flag = octet(d.bds, 4);
    d.nbits = static_cast<int>(octet(d.bds, 11));
    if (!d.simple() || d.nbits == 0) return kGribOk;

    const std::int64_t needed = f.has_bms ? static_cast<std::int64_t>(count_points_with_values(
                                                d.bitmap, static_cast<std::size_t>(npts)))
                                          : npts;
    const std::int64_t bits = static_cast<std::int64_t>(f.bds_length - kBdsHeaderLength) * 8;
    const std::int64_t unused = d.flag & 0x0F;
    const std::int64_t held = bits - unused;  // the bits of the values the section says it holds
    const std::int64_t spare = held - needed * d.nbits;
    if (needed * d.nbits <= bits && spare < kDataPadBits) return kGribOk;

    const std::int64_t values = held > 0 ? held / d.nbits : 0;
    std::string what = "data section holds " + std::to_string(values) + " values";
    if (values == needed) what += " and " + std::to_string(spare) + " bits more";
    what += f.has_bms ? ", the bit map " + std::to_string(needed) + " points with a value"
                      : ", the grid " + std::to_string(needed) + " points";
    say_damaged(what.c_str());
    return kGribDamaged;
}

}  // namespace

void sect1(std::span<const std::uint8_t> section, int& length, Kpds& kpds, Kptr& kptr, int& kstat) {
    length = section_length(section, 0, kPdsMinLength);
    if (length == 0) {
        say_damaged("product definition section");
        kstat = kGribDamaged;
        return;
    }
    kptr(3) = length;
    decode_pds(section, kpds);
    kstat = kGribOk;
    if (!reference_time_is_a_date(kpds)) {
        say_not_a_date(kpds);
        kstat = kGribBadDate;
    }
}

std::optional<Kpds> read_product_definition(std::span<const std::uint8_t> first_octets) {
    if (first_octets.size() < static_cast<std::size_t>(kPdsMinLength)) return std::nullopt;
    Kpds kpds{};
    decode_pds(first_octets, kpds);
    if (!reference_time_is_a_date(kpds)) return std::nullopt;
    return kpds;
}

void sect2(std::span<const std::uint8_t> section, int& length, Kgds& kgds, Kptr& kptr, int& kstat) {
    length = section_length(section, 0, kGdsMinLength);
    if (length == 0) {
        say_damaged("grid description section");
        kstat = kGribDamaged;
        return;
    }
    std::optional<Vcoord> vc;
    Kgds decoded = kgds;
    kstat = decode_gds(section.first(static_cast<std::size_t>(length)), length, decoded, vc, vcoord());
    if (kstat == kGribDamaged) return;
    kptr(4) = length;
    kgds = decoded;
    if (vc) vcoord() = *vc;
    if (kstat == kGribOk) grib_run_state().grid_seen = true;
}

void decode_header_only(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms,
                        std::span<float> values, Kptr& kptr, int& kstat, Vcoord& vc) {
    Header h;
    const std::optional<Frame> frame = decode_header(buff, false, h, kpds, kgds, kptr, kstat, vc);
    if (!frame) return;
    commit(h, kpds, kgds, kptr, frame->has_gds, vc);
    if (!values.empty()) values[0] = 0.0f;
    if (!kbms.empty()) kbms[0] = false;
    kstat = kGribOk;
}

void decode_whole(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms,
                  std::span<float> values, Kptr& kptr, int& kstat, Vcoord& vc) {
    Header h;
    const std::optional<Frame> found = decode_header(buff, true, h, kpds, kgds, kptr, kstat, vc);
    if (!found) return;
    const Frame& f = *found;
    const Bytes msg = buff.first(static_cast<std::size_t>(f.total));

    // Grid size: this message's grid description, or the previous one's.
    if (!f.has_gds && !grib_run_state().grid_seen) {
        platform::say("ERROR grblib: no grid description decoded before this message");
        kstat = kGribNoGridYet;
        return;
    }
    const std::int64_t ni = h.kgds(2), nj = h.kgds(3);
    if (ni < 0 || nj < 0) {
        platform::say("ERROR grblib: no usable grid size:", h.kgds(2), h.kgds(3));
        kstat = kGribNoGridYet;
        return;
    }
    const std::int64_t npts = ni * nj;
    const auto capacity = static_cast<std::int64_t>(std::min(values.size(), kbms.size()));
    if (npts > capacity) {
        commit(h, kpds, kgds, kptr, f.has_gds, vc);
        platform::say("ERROR grblib: grid points in message:", npts);
        platform::say("ERROR grblib: grid points the arrays hold:", capacity);
        kstat = kGribTooManyPoints;
        return;
    }

    Data data;
    if (const int status = read_data(msg, f, npts, data); status != kGribOk) {
        kstat = status;
        return;
    }
    if (f.has_bms) h.kptr(5) = f.bms_length;
    h.kptr(6) = f.bds_length;
    if (!data.simple()) {
        commit(h, kpds, kgds, kptr, f.has_gds, vc);
        if (f.has_bms) warn_bitmap_once();
        if (data.predefined_bitmap)
            platform::say("ERROR grblib: predefined bit map not carried in the message");
        else if (data.nbits > kMaxBitsPerValue)
            platform::say("ERROR grblib: unsupported bits per value:", data.nbits);
        else
            platform::say("ERROR grblib: unsupported packing format");
        kstat = kGribBadPacking;
        return;
    }

    commit(h, kpds, kgds, kptr, f.has_gds, vc);
    if (f.has_bms) warn_bitmap_once();

    // value = (X * 2**E + R) / 10**D, each step rounded to single precision.
    const Bytes bds = data.bds;
    const SimplePacking packing{data.nbits, power_of_two(signed16(bds, 5)), ibm_float(bds, 7),
                                power_of_ten(h.kpds(22))};
    const auto points = static_cast<std::size_t>(npts);
    unpack_simple(bds.subspan(kBdsHeaderLength), packing, data.bitmap, values.first(points), kbms.first(points));
    kstat = kGribOk;

    const Bytes marker = msg.subspan(f.end_marker, 4);
    if (marker[0] != '7' || marker[1] != '7' || marker[2] != '7' || marker[3] != '7') {
        std::string seen;
        for (std::uint8_t c : marker) seen += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        platform::say("-->", seen, "<--");
        platform::say("ERROR grblib: record termination not 7777");
        kstat = kGribNoEndMarker;
    }
}

int check_values(std::span<const std::uint8_t> buff, const Kgds& kgds) {
    // What does not frame, or has no grid to be checked on, is the
    // decoder's to refuse.
    if (buff.size() < kIndicatorLength || buff[0] != 'G' || buff[1] != 'R' || buff[2] != 'I' || buff[3] != 'B' ||
        buff[7] != 1) {
        return kGribOk;
    }
    const int total = unsigned24(buff, 5);
    if (static_cast<std::size_t>(total) > buff.size()) return kGribOk;
    const Bytes msg = buff.first(static_cast<std::size_t>(total));
    const std::optional<Frame> f = locate_sections(msg, total, true);
    if (!f) return kGribDamaged;
    if (!f->has_gds && !grib_run_state().grid_seen) return kGribOk;
    const std::int64_t ni = kgds(2), nj = kgds(3);
    if (ni < 0 || nj < 0) return kGribOk;
    Data data;
    return read_data(msg, *f, ni * nj, data);
}

void grbhdr(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms, std::span<float> values,
            Kptr& kptr, int& kstat) {
    decode_header_only(buff, kpds, kgds, kbms, values, kptr, kstat, vcoord());
}

void grbdec(std::span<const std::uint8_t> buff, Kpds& kpds, Kgds& kgds, std::span<bool> kbms, std::span<float> values,
            Kptr& kptr, int& kstat) {
    decode_whole(buff, kpds, kgds, kbms, values, kptr, kstat, vcoord());
}

std::string_view geometry_element_name(int type, int element) {
    const bool lat_lon = type == 0 || type == 4 || type == 10;
    const bool rotated = type == 203 || type == 205;
    const bool projected = type == 3 || type == 5;
    switch (element) {
        case 1: return "grid type";
        case 2: return "points along a row";
        case 3: return "rows";
        case 4: return "first latitude";
        case 5: return "first longitude";
        case 6: return "resolution and component flags";
        case 7:
            if (lat_lon || type == 1) return "last latitude";
            if (projected) return "orientation longitude";
            if (rotated) return "centre latitude";
            break;
        case 8:
            if (lat_lon || type == 1) return "last longitude";
            if (projected) return "x grid length";
            if (rotated) return "centre longitude";
            break;
        case 9:
            if (lat_lon) return "i increment";
            if (type == 1) return "latitude of intersection";
            if (projected) return "y grid length";
            if (rotated) return "j increment";
            break;
        case 10:
            if (lat_lon) return "j increment";
            if (projected) return "projection centre flag";
            if (rotated) return "i increment";
            break;
        case 11: return "scanning mode";
        case 12:
            if (type == 1) return "i grid length";
            if (type == 3) return "first secant latitude";
            break;
        case 13:
            if (type == 1) return "j grid length";
            if (type == 3) return "second secant latitude";
            break;
        default: break;
    }
    return "element";
}

std::vector<GridDifference> geometry_differences(const Kgds& a, const Kgds& b) {
    const int type = a(1);
    if (type != b(1)) return {{geometry_element_name(type, 1), 1, a(1), b(1)}};
    std::vector<GridDifference> differences;
    const bool secant = type == 1 || type == 3;
    const int last = secant ? 13 : 11;
    // Latitude-longitude and rotated grids flag whether their increments
    // (elements 9 and 10) are given.
    const bool flagged_increments = type == 0 || type == 4 || type == 10 || type == 203 || type == 205;
    const bool increments = !flagged_increments || ((a(6) & 128) != 0 && (b(6) & 128) != 0);
    for (int element = 2; element <= last; ++element) {
        if (element == 6) continue;
        if ((element == 9 || element == 10) && !increments) continue;
        if (a(element) != b(element)) {
            differences.push_back({geometry_element_name(type, element), element, a(element), b(element)});
        }
    }
    return differences;
}

bool same_geometry(const Kgds& a, const Kgds& b) { return geometry_differences(a, b).empty(); }

void longitudes_from_0_to_360(Kgds& kgds) {
    const auto bring = [&](int element) {
        constexpr int turn = 360000;
        int& v = kgds(element);
        if (v < 0 || v >= turn) v = (v % turn + turn) % turn;
    };
    switch (kgds(1)) {
        case 0:     // latitude-longitude: first and last point
        case 1:     // Mercator: first and last point
        case 203:   // rotated E-grid: first point and centre
        case 205:   // rotated B-grid: first point and centre
            bring(5);
            bring(8);
            break;
        case 3:  // Lambert conformal: first point and orientation
        case 5:  // polar stereographic: first point and orientation
            bring(5);
            bring(7);
            break;
        default:
            break;
    }
}

}  // namespace grib
