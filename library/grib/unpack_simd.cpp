// The vector unpacker of simple-packed values behind unpack_simple: the
// serial unpacker's values bit for bit.
//
// Each lane turns one packed integer into its value with the serial
// unpacker's single-precision operations in the same order (a multiply, an
// add and a division, never fused). The integers are taken out of the packed
// bytes a vector at a time: byte loads for 8 and 16 bits, byte shuffles
// within 16-byte blocks for 12 and 24 bits, and for any other width a gather
// of the four bytes round each integer followed by per-lane shifts. The bit
// map is followed run by run: a run of points with values is unpacked as one
// stretch of integers, a run without is filled; the points with values are
// counted by a vector population count.
//
// The file is compiled once per instruction set (Highway's foreach_target);
// unpack_simple picks the best one the machine runs.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "grib/unpack.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "grib/unpack_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace grib {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

using DU = hn::ScalableTag<std::uint32_t>;
using DF = hn::Rebind<float, DU>;

// Packed data longer than this (far beyond any GRIB edition 1 message, whose
// length has 24 bits) would overflow the 32-bit bit positions of the gather;
// its integers of other widths are taken one by one.
constexpr std::size_t kMaxPackedBytes = std::size_t{1} << 28;

// The nbits-bit integer (1 <= nbits <= 31) at bit position pos, reading only
// the bytes it occupies.
std::uint32_t TakeBits(const std::uint8_t* bytes, std::uint64_t pos, int nbits) {
    const std::uint8_t* p = bytes + (pos >> 3);
    const int skip = static_cast<int>(pos & 7);
    const int count = (skip + nbits + 7) / 8;
    std::uint64_t window = 0;
    for (int k = 0; k < count; ++k) window = window << 8 | p[k];
    const int spare = count * 8 - skip - nbits;
    return static_cast<std::uint32_t>(window >> spare) & ((std::uint32_t{1} << nbits) - 1u);
}

// The values of a vector of packed integers into out (unaligned).
template <class V>
HWY_INLINE void StoreValues(V x, const SimplePacking& packing, float* HWY_RESTRICT out) {
    const DF df;
    const hn::RebindToSigned<DU> di;
    // The integers have at most 31 bits, so converting them as signed
    // integers rounds them as the serial unpacker's conversion does.
    const auto f = hn::ConvertTo(df, hn::BitCast(di, x));
    const auto scaled = hn::Mul(f, hn::Set(df, packing.two_e));
    hn::StoreU(hn::Div(hn::Add(scaled, hn::Set(df, packing.reference)), hn::Set(df, packing.ten_d)), df, out);
}

// Shuffles the 32-bit lanes so that 16-byte block k of the result starts at
// byte 12k of the loaded bytes: each block then holds the bytes of its four
// 24-bit integers or eight 12-bit ones.
HWY_INLINE auto TwelveBytesPerBlock() {
    const DU du;
    const auto lane = hn::Iota(du, 0);
    const auto block = hn::ShiftRight<2>(lane);
    return hn::IndicesFromVec(du, hn::Add(hn::Add(hn::Add(block, block), block), hn::And(lane, hn::Set(du, 3))));
}

// Runs decode(index, out), which unpacks the `per` integers from integer
// index on, over the integers first .. first+count-1 while fits(index) says
// that the bytes decode loads lie inside the packed data. A last, partial
// vector is unpacked whole when its bytes lie inside as well (the integers
// past the stretch belong to later points): straight into out when room
// (the values out may hold) allows, the extra values being overwritten by
// the later points, else through a buffer. Returns how many integers were
// unpacked.
template <class Fits, class Decode>
HWY_INLINE std::size_t WholeVectors(std::size_t first, std::size_t count, std::size_t room, std::size_t per,
                                    float* HWY_RESTRICT out, const Fits& fits, const Decode& decode) {
    std::size_t i = 0;
    for (; i + per <= count && fits(first + i); i += per) decode(first + i, out + i);
    if (i < count && fits(first + i)) {
        if (i + per <= room) {
            decode(first + i, out + i);
        } else {
            HWY_ALIGN float rest[2 * HWY_MAX_BYTES / sizeof(float)];
            decode(first + i, rest);
            std::copy(rest, rest + (count - i), out + i);
        }
        i = count;
    }
    return i;
}

// Integers first .. first+count-1 (counted from 0) of the packed data into
// out[0 .. count-1]: whole vectors where their loads stay inside the packed
// data, the rest one by one. out holds room >= count values; those past
// count may be overwritten.
void DecodeStretch(std::span<const std::uint8_t> packed, const SimplePacking& packing, std::size_t first,
                   std::size_t count, std::size_t room, float* HWY_RESTRICT out) {
    const DU du;
    const std::size_t n = hn::Lanes(du);
    const std::uint8_t* bytes = packed.data();
    const std::size_t size = packed.size();
    const int nbits = packing.nbits;
    std::size_t i = 0;

    if (nbits == 0) {
        std::fill(out, out + count, unpacked_value(0u, packing));
        return;
    }
    if (nbits == 8) {
        const hn::Rebind<std::uint8_t, DU> d8;
        const auto fits = [&](std::size_t at) { return at + n <= size; };
        const auto decode = [&](std::size_t at, float* to) {
            StoreValues(hn::PromoteTo(du, hn::LoadU(d8, bytes + at)), packing, to);
        };
        i = WholeVectors(first, count, room, n, out, fits, decode);
    } else if (nbits == 16) {
        const hn::Rebind<std::uint16_t, DU> d16;
        const auto fits = [&](std::size_t at) { return 2 * (at + n) <= size; };
        const auto decode = [&](std::size_t at, float* to) {
            const auto pairs = hn::LoadU(d16, reinterpret_cast<const std::uint16_t*>(bytes + 2 * at));
            StoreValues(hn::PromoteTo(du, hn::Or(hn::ShiftLeft<8>(pairs), hn::ShiftRight<8>(pairs))), packing, to);
        };
        i = WholeVectors(first, count, room, n, out, fits, decode);
    } else if (nbits == 24 && n % 4 == 0) {
        const hn::Repartition<std::uint8_t, DU> d8;
        // Lane m of a block: the three bytes of integer m, first byte most
        // significant.
        alignas(16) static constexpr std::uint8_t kBigEndian24[16] = {2, 1, 0, 0x80, 5, 4, 3, 0x80,
                                                                      8, 7, 6, 0x80, 11, 10, 9, 0x80};
        const auto order = hn::LoadDup128(d8, kBigEndian24);
        const auto blocks = TwelveBytesPerBlock();
        const auto fits = [&](std::size_t at) { return 3 * at + 4 * n <= size; };
        const auto decode = [&](std::size_t at, float* to) {
            const auto raw = hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(bytes + 3 * at));
            const auto spread = hn::BitCast(d8, hn::TableLookupLanes(raw, blocks));
            StoreValues(hn::BitCast(du, hn::TableLookupBytesOr0(spread, order)), packing, to);
        };
        i = WholeVectors(first, count, room, n, out, fits, decode);
    } else if (nbits == 12 && n % 4 == 0) {
        const hn::Repartition<std::uint8_t, DU> d8;
        const hn::Repartition<std::uint16_t, DU> d16;
        const hn::Half<decltype(d16)> d16_half;
        // Lane m of a block holds the two bytes round integer m, the first
        // in the upper byte: an even integer is their upper 12 bits, an odd
        // one the lower 12.
        alignas(16) static constexpr std::uint8_t kPairs12[16] = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
        const auto order = hn::LoadDup128(d8, kPairs12);
        const auto blocks = TwelveBytesPerBlock();
        const auto low12 = hn::Set(d16, 0x0FFF);
        // The vectors start at an even integer, on a whole byte.
        if (first % 2 == 1 && count > 0) {
            out[0] = unpacked_value(TakeBits(bytes, std::uint64_t{first} * 12, 12), packing);
            i = 1;
        }
        const auto fits = [&](std::size_t at) { return 3 * at / 2 + 4 * n <= size; };
        const auto decode = [&](std::size_t at, float* to) {
            const auto raw = hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(bytes + 3 * at / 2));
            const auto spread = hn::BitCast(d8, hn::TableLookupLanes(raw, blocks));
            const auto pairs = hn::BitCast(d16, hn::TableLookupBytes(spread, order));
            const auto x = hn::OddEven(hn::And(pairs, low12), hn::ShiftRight<4>(pairs));
            StoreValues(hn::PromoteTo(du, hn::LowerHalf(d16_half, x)), packing, to);
            StoreValues(hn::PromoteTo(du, hn::UpperHalf(d16_half, x)), packing, to + n);
        };
        if (count > i) i += WholeVectors(first + i, count - i, room - i, 2 * n, out + i, fits, decode);
    } else if (size <= kMaxPackedBytes) {
        // Any width: gather the four bytes from the one holding the first bit
        // of each integer (and the next four for widths over 25 bits, which
        // with a bit offset of up to 7 reach a fifth byte), as big-endian
        // words, and shift the integer out.
        const hn::RebindToSigned<DU> di;
        const hn::Repartition<std::uint8_t, DU> d8;
        alignas(16) static constexpr std::uint8_t kSwap32[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
        const auto swap = hn::LoadDup128(d8, kSwap32);
        const bool wide = nbits > 25;
        const std::size_t reach = wide ? 8 : 4;
        const auto width = hn::Set(du, static_cast<std::uint32_t>(nbits));
        const auto lanes = hn::Mul(hn::Iota(du, 0), width);
        const auto* base = reinterpret_cast<const std::uint32_t*>(bytes);
        const auto big_endian = [&](auto offsets) {
            const auto word = hn::GatherOffset(du, base, hn::BitCast(di, offsets));
            return hn::BitCast(du, hn::TableLookupBytes(hn::BitCast(d8, word), swap));
        };
        const auto fits = [&](std::size_t at) {
            return ((at + n - 1) * static_cast<std::size_t>(nbits)) / 8 + reach <= size;
        };
        const auto decode = [&](std::size_t at, float* to) {
            const auto position =
                hn::Add(lanes, hn::Set(du, static_cast<std::uint32_t>(at * static_cast<std::size_t>(nbits))));
            const auto offset = hn::ShiftRight<3>(position);
            const auto shift = hn::And(position, hn::Set(du, 7));
            auto top = hn::Shl(big_endian(offset), shift);
            if (wide) {
                // The bits that the shift moved out at the bottom come from
                // the next word: next >> (32 - shift), as two shifts so that
                // a shift of 0 brings in nothing.
                const auto next = big_endian(hn::Add(offset, hn::Set(du, 4)));
                top = hn::Or(top, hn::Shr(hn::ShiftRight<1>(next), hn::Sub(hn::Set(du, 31), shift)));
            }
            StoreValues(hn::ShiftRightSame(top, 32 - nbits), packing, to);
        };
        i = WholeVectors(first, count, room, n, out, fits, decode);
    }
    for (; i < count; ++i) {
        out[i] = unpacked_value(TakeBits(bytes, (std::uint64_t{first} + i) * static_cast<std::uint64_t>(nbits), nbits),
                                packing);
    }
}

// The end of the run of points starting at point at whose bits all equal
// present: the first point after it with the other bit, or npts. The bit
// map is read 64 bits at a time, most significant bit first.
std::size_t RunEnd(std::span<const std::uint8_t> bitmap, std::size_t npts, std::size_t at, bool present) {
    while (at < npts) {
        const std::size_t byte = at / 8;
        const std::size_t count = std::min<std::size_t>(8, bitmap.size() - byte);
        std::uint64_t word = 0;
        if (count == 8) {
            // Eight whole bytes: compilers make this one load and a byte swap.
            const std::uint8_t* p = bitmap.data() + byte;
            word = std::uint64_t{p[0]} << 56 | std::uint64_t{p[1]} << 48 | std::uint64_t{p[2]} << 40 |
                   std::uint64_t{p[3]} << 32 | std::uint64_t{p[4]} << 24 | std::uint64_t{p[5]} << 16 |
                   std::uint64_t{p[6]} << 8 | std::uint64_t{p[7]};
        } else {
            for (std::size_t k = 0; k < 8; ++k) word = word << 8 | (k < count ? bitmap[byte + k] : 0u);
        }
        const int skip = static_cast<int>(at % 8);
        // Bits of this point on, other-bit-first: the run ends at the first
        // set bit.
        const std::uint64_t other = (present ? ~word : word) << skip;
        const int seen = 8 * static_cast<int>(count) - skip;
        const int length = std::countl_zero(other);
        if (length < seen) return std::min(npts, at + static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(seen);
    }
    return npts;
}

// Sets out[0 .. count-1] to value.
void Fill(float* HWY_RESTRICT out, std::size_t count, float value) {
    const DF df;
    const std::size_t n = hn::Lanes(df);
    const auto v = hn::Set(df, value);
    std::size_t i = 0;
    for (; i + n <= count; i += n) hn::StoreU(v, df, out + i);
    for (; i < count; ++i) out[i] = value;
}

#endif  // HWY_TARGET != HWY_SCALAR

void UnpackSimple(std::span<const std::uint8_t> packed, const SimplePacking& packing,
                  std::span<const std::uint8_t> bitmap, std::span<float> values, std::span<bool> missing) {
#if HWY_TARGET == HWY_SCALAR
    // One lane at a time is the serial unpacker.
    unpack_simple_scalar(packed, packing, bitmap, values, missing);
#else
    // The byte shuffles assume the lanes of a little-endian machine.
    if constexpr (std::endian::native != std::endian::little) {
        unpack_simple_scalar(packed, packing, bitmap, values, missing);
        return;
    }
    const std::size_t npts = values.size();
    if (bitmap.empty()) {
        DecodeStretch(packed, packing, 0, npts, npts, values.data());
        std::fill(missing.begin(), missing.end(), false);
        return;
    }
    std::size_t next = 0;  // next packed integer
    for (std::size_t at = 0; at < npts;) {
        const bool present = ((bitmap[at / 8] >> (7 - at % 8)) & 1u) != 0;
        const std::size_t end = RunEnd(bitmap, npts, at, present);
        if (present) {
            DecodeStretch(packed, packing, next, end - at, npts - at, values.data() + at);
            next += end - at;
        } else {
            Fill(values.data() + at, end - at, kMissingValue);
        }
        std::fill(missing.begin() + static_cast<std::ptrdiff_t>(at), missing.begin() + static_cast<std::ptrdiff_t>(end),
                  !present);
        at = end;
    }
#endif
}

std::size_t CountPointsWithValues(std::span<const std::uint8_t> bitmap, std::size_t npts) {
    const std::size_t whole = npts / 8;
    std::size_t i = 0;
    std::size_t count = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::Repartition<std::uint64_t, decltype(d8)> d64;
    const std::size_t n = hn::Lanes(d8);
    auto sum = hn::Zero(d64);
    for (; i + n <= whole; i += n)
        sum = hn::Add(sum, hn::SumsOf8(hn::PopulationCount(hn::LoadU(d8, bitmap.data() + i))));
    count = static_cast<std::size_t>(hn::GetLane(hn::SumOfLanes(d64, sum)));
#endif
    for (; i < whole; ++i) count += static_cast<std::size_t>(std::popcount(bitmap[i]));
    if (const std::size_t rest = npts % 8; rest > 0)
        count += static_cast<std::size_t>(std::popcount(static_cast<std::uint8_t>(bitmap[whole] & (0xFF00u >> rest))));
    return count;
}

const char* UnpackTarget() { return simd::target_name(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace grib
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grib {

void unpack_simple(std::span<const std::uint8_t> packed, const SimplePacking& packing,
                   std::span<const std::uint8_t> bitmap, std::span<float> values, std::span<bool> missing) {
    PKD_SIMD_DISPATCH(UnpackSimple)(packed, packing, bitmap, values, missing);
}

std::size_t count_points_with_values(std::span<const std::uint8_t> bitmap, std::size_t npts) {
    return PKD_SIMD_DISPATCH(CountPointsWithValues)(bitmap, npts);
}

const char* unpack_simple_target() { return PKD_SIMD_DISPATCH(UnpackTarget)(); }

}  // namespace grib
#endif  // HWY_ONCE
