// The vector row-difference coder behind pack_field: the serial coder's
// bytes, label values and checksum, with many rows coded at once.
//
// After the first column, each row's running value depends only on its own
// reconstructed first point. So the first column is coded point after point
// as the serial coder does it, and the rest of the rows are coded as
// independent chains: blocks of rows are transposed into vectors, one row per
// lane, and every lane carries out the serial coder's single-precision
// operations in the serial order. Multiplies and adds stay separate
// operations (never fused). The scale is a power of two, so multiplying by
// its reciprocal (2**(exponent-7), at least 2**-127 and exact) rounds exactly
// as dividing by the scale does.
//
// The file is compiled once per instruction set (Highway's foreach_target);
// pack_field picks the best one the machine runs.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "packed/coding.h"
#include "packed/packed_state.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "packed/coding_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/cache_control.h"
#include "hwy/highway.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace packed {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// At most 16 lanes, so that the tiles below stay small on any vector length.
using DF = hn::CappedTag<float, 16>;
constexpr std::size_t kMaxLanes = 16;
// Vectors of rows coded side by side: independent chains that keep the
// floating-point units busy while each one waits for its running value.
constexpr std::size_t kGroups = 4;
constexpr std::size_t kTile = kMaxLanes * kMaxLanes;
// How many chunks of columns ahead the rows are fetched into the cache.
constexpr std::size_t kPrefetchDistance = 2;

// Transposes the n by n tile whose rows start at src[0..n-1] into dst, so
// that dst[c*n + r] = src[r][c] (n = lanes of d, a power of two). Each round
// puts the even lanes of a pair of rows into one row and their odd lanes into
// another, which moves the lowest lane bit to the top of the row number;
// log2(n) rounds turn (row, lane) into (lane, row).
#if HWY_HAVE_SCALABLE
// Vectors of a length known only at run time: the rounds go through memory.
template <class D, typename T = hn::TFromD<D>>
HWY_INLINE void Transpose(D d, const T* const* src, T* HWY_RESTRICT dst, T* HWY_RESTRICT scratch) {
    const std::size_t n = hn::Lanes(d);
    const std::size_t half = n / 2;
    std::size_t rounds = 0;
    for (std::size_t m = n; m > 1; m >>= 1) ++rounds;
    // The last round has to write dst.
    T* out = rounds % 2 == 1 ? dst : scratch;
    for (std::size_t i = 0; i < half; ++i) {
        const auto lo = hn::LoadU(d, src[2 * i]);
        const auto hi = hn::LoadU(d, src[2 * i + 1]);
        hn::Store(hn::ConcatEven(d, hi, lo), d, out + i * n);
        hn::Store(hn::ConcatOdd(d, hi, lo), d, out + (half + i) * n);
    }
    for (std::size_t round = 1; round < rounds; ++round) {
        const T* in = out;
        out = out == dst ? scratch : dst;
        for (std::size_t i = 0; i < half; ++i) {
            const auto lo = hn::Load(d, in + 2 * i * n);
            const auto hi = hn::Load(d, in + (2 * i + 1) * n);
            hn::Store(hn::ConcatEven(d, hi, lo), d, out + i * n);
            hn::Store(hn::ConcatOdd(d, hi, lo), d, out + (half + i) * n);
        }
    }
}
#else
// Vectors of a length fixed at compile time: the tile stays in registers.
template <class D, std::size_t... i>
HWY_INLINE void TransposeRound(D d, const hn::Vec<D>* in, hn::Vec<D>* out, std::index_sequence<i...>) {
    constexpr std::size_t half = sizeof...(i);
    ((out[i] = hn::ConcatEven(d, in[2 * i + 1], in[2 * i])), ...);
    ((out[half + i] = hn::ConcatOdd(d, in[2 * i + 1], in[2 * i])), ...);
}

template <std::size_t width, class D>
HWY_INLINE void TransposeRounds(D d, hn::Vec<D>* a, hn::Vec<D>* b) {
    if constexpr (width > 1) {
        TransposeRound(d, a, b, std::make_index_sequence<hn::MaxLanes(D()) / 2>());
        TransposeRounds<width / 2>(d, b, a);
    }
}

template <class D, typename T, std::size_t... i>
HWY_INLINE void TransposeTile(D d, const T* const* src, T* HWY_RESTRICT dst, std::index_sequence<i...>) {
    constexpr std::size_t n = sizeof...(i);
    hn::Vec<D> a[n];
    hn::Vec<D> b[n];
    ((a[i] = hn::LoadU(d, src[i])), ...);
    TransposeRounds<n>(d, a, b);
    // An odd number of rounds leaves the tile in b.
    constexpr bool odd = std::bit_width(n) % 2 == 0;
    (hn::Store(odd ? b[i] : a[i], d, dst + i * n), ...);
}

template <class D, typename T = hn::TFromD<D>>
HWY_INLINE void Transpose(D d, const T* const* src, T* HWY_RESTRICT dst, T* HWY_RESTRICT /*scratch*/) {
    TransposeTile(d, src, dst, std::make_index_sequence<hn::MaxLanes(D())>());
}
#endif

// One coding step for a vector of rows (see code_point): column holds the
// field values of the rows at this column, v their running values; the bytes
// (as floats 0..255) go to k_out. Clamping before truncation gives the
// serial coder's bytes: x >= 255 gives 255, x <= 0 gives 0, and x is never
// NaN for a finite field (infinite x are clamped like any other).
template <class D, class V>
HWY_INLINE V CodeColumn(D d, V v, const float* HWY_RESTRICT column, float* HWY_RESTRICT k_out, V scale,
                        V inverse_scale) {
    const V x = hn::Add(hn::Mul(hn::Sub(hn::Load(d, column), v), scale), hn::Set(d, 127.5f));
    const V k = hn::Trunc(hn::Min(hn::Max(x, hn::Zero(d)), hn::Set(d, 255.0f)));
    hn::Store(k, d, k_out);
    return hn::Add(v, hn::Mul(hn::Sub(k, hn::Set(d, 127.0f)), inverse_scale));
}

// Codes columns 2 to nx of the rows first_row .. first_row+rows-1 (rows at
// most groups * lanes), whose running values after the first column are in
// starts (one per lane, padded to whole vectors). Lanes beyond the last row
// repeat it and are not stored. Adds the bytes to total.
//
// The columns go in chunks of four vectors' width: the bytes of four
// neighbouring columns are packed into one 32-bit word per row, so that
// turning them back into rows takes one transpose per chunk.
template <std::size_t groups>
HWY_NOINLINE void CodeRows(const float* HWY_RESTRICT field, std::uint8_t* HWY_RESTRICT bytes, std::size_t nx,
                           std::size_t first_row, std::size_t rows, const float* HWY_RESTRICT starts, float scale,
                           float inverse_scale, std::uint64_t& total) {
    const DF d;
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const hn::Repartition<std::uint8_t, DF> du8;
    const hn::Repartition<std::uint64_t, DF> du64;
    const std::size_t n = hn::Lanes(d);
    const std::size_t width = 4 * n;      // columns per chunk
    const std::size_t chunk = width * n;  // floats per vector of rows and chunk
    constexpr std::size_t max_chunk = 4 * kTile;

    HWY_ALIGN float in_tiles[groups * max_chunk];  // field values, one column per vector
    HWY_ALIGN float k_tiles[groups * max_chunk];   // bytes as floats, one column per vector
    HWY_ALIGN std::uint32_t words[kTile];      // four columns' bytes per lane, one word column per vector
    HWY_ALIGN std::uint32_t row_words[kTile];  // the same words, one row per vector
    HWY_ALIGN std::uint32_t word_scratch[kTile];
    HWY_ALIGN float scratch[kTile];
    HWY_ALIGN float tail[kTile];  // the last columns of a tile's rows, padded
    HWY_ALIGN std::uint8_t tail_bytes[4 * kMaxLanes];
    const float* src[kMaxLanes];
    const std::uint32_t* word_src[kMaxLanes];
    // Columns a chunk does not code (the first column, the end of the last
    // chunk) keep whatever was there before; their bytes are masked off.
    std::fill(k_tiles, k_tiles + groups * chunk, 0.0f);

    const auto vscale = hn::Set(d, scale);
    const auto vinverse = hn::Set(d, inverse_scale);
    auto v0 = hn::Load(d, starts);
    auto v1 = hn::Load(d, starts + (groups > 1 ? n : 0));
    auto v2 = hn::Load(d, starts + (groups > 2 ? 2 * n : 0));
    auto v3 = hn::Load(d, starts + (groups > 3 ? 3 * n : 0));
    auto sum = hn::Zero(du64);

    const auto row_of = [&](std::size_t lane) { return first_row + std::min(lane, rows - 1); };

    // Chunks start at multiples of their width, so that the loads of an
    // aligned row stay within one cache line each; the first chunk skips
    // column 1, which the caller coded.
    for (std::size_t c0 = 0; c0 < nx; c0 += width) {
        const std::size_t skip = c0 == 0 ? 1 : 0;
        const std::size_t cols = std::min(width, nx - c0);
        const std::size_t tiles = (cols + n - 1) / n;

        // Field values of each vector of rows, turned so that a vector holds
        // one column. The rows are read a few chunks ahead of time.
        for (std::size_t g = 0; g < groups; ++g) {
            for (std::size_t t = 0; t < tiles; ++t) {
                for (std::size_t r = 0; r < n; ++r) {
                    const float* row = field + row_of(g * n + r) * nx + c0 + t * n;
                    if (t == 0) {
                        const std::size_t ahead = kPrefetchDistance * width;
                        for (std::size_t line = 0; line < width && c0 + ahead + line < nx; line += 16)
                            hwy::Prefetch(row + ahead + line);
                    }
                    if (c0 + (t + 1) * n <= nx) {
                        src[r] = row;
                    } else {
                        const std::size_t have = nx - c0 - t * n;
                        float* padded = tail + r * n;
                        std::copy(row, row + have, padded);
                        std::fill(padded + have, padded + n, row[have - 1]);
                        src[r] = padded;
                    }
                }
                Transpose(d, src, in_tiles + g * chunk + t * n * n, scratch);
            }
        }

        // The chains, column after column.
        for (std::size_t c = skip; c < cols; ++c) {
            const std::size_t at = c * n;
            v0 = CodeColumn(d, v0, in_tiles + at, k_tiles + at, vscale, vinverse);
            if constexpr (groups > 1)
                v1 = CodeColumn(d, v1, in_tiles + chunk + at, k_tiles + chunk + at, vscale, vinverse);
            if constexpr (groups > 2)
                v2 = CodeColumn(d, v2, in_tiles + 2 * chunk + at, k_tiles + 2 * chunk + at, vscale, vinverse);
            if constexpr (groups > 3)
                v3 = CodeColumn(d, v3, in_tiles + 3 * chunk + at, k_tiles + 3 * chunk + at, vscale, vinverse);
        }

        // Bytes back into rows: four columns per 32-bit word (the first
        // column in the lowest byte, which is the first in memory), then the
        // words turned into rows.
        const bool whole = skip == 0 && cols == width;
        const auto wanted = hn::AndNot(hn::FirstN(du8, skip), hn::FirstN(du8, cols));
        for (std::size_t g = 0; g < groups && g * n < rows; ++g) {
            const float* k = k_tiles + g * chunk;
            for (std::size_t q = 0; q < n; ++q) {
                const auto b0 = hn::BitCast(du, hn::ConvertTo(di, hn::Load(d, k + (4 * q) * n)));
                const auto b1 = hn::BitCast(du, hn::ConvertTo(di, hn::Load(d, k + (4 * q + 1) * n)));
                const auto b2 = hn::BitCast(du, hn::ConvertTo(di, hn::Load(d, k + (4 * q + 2) * n)));
                const auto b3 = hn::BitCast(du, hn::ConvertTo(di, hn::Load(d, k + (4 * q + 3) * n)));
                const auto low = hn::Or(b0, hn::ShiftLeft<8>(b1));
                const auto high = hn::Or(hn::ShiftLeft<16>(b2), hn::ShiftLeft<24>(b3));
                hn::Store(hn::Or(low, high), du, words + q * n);
                word_src[q] = words + q * n;
            }
            Transpose(du, word_src, row_words, word_scratch);
            for (std::size_t r = 0; r < n && g * n + r < rows; ++r) {
                auto b = hn::BitCast(du8, hn::Load(du, row_words + r * n));
                std::uint8_t* dst = bytes + (first_row + g * n + r) * nx + c0;
                if (whole) {
                    hn::StoreU(b, du8, dst);
                } else {
                    b = hn::IfThenElseZero(wanted, b);
                    hn::Store(b, du8, tail_bytes);
                    std::memcpy(dst + skip, tail_bytes + skip, cols - skip);
                }
                sum = hn::Add(sum, hn::SumsOf8(b));
            }
        }
    }
    total += hn::GetLane(hn::SumOfLanes(du64, sum));
}

// Largest neighbour difference of the field (see the serial coder) into
// rmax; false when a value is not finite.
bool LargestDifference(const float* HWY_RESTRICT field, std::size_t nx, std::size_t ny, float& rmax) {
    const DF d;
    const hn::RebindToUnsigned<DF> du;
    const std::size_t n = hn::Lanes(d);
    // Magnitude bits of a float: all exponent bits set means infinity or NaN.
    constexpr std::uint32_t magnitude = 0x7FFFFFFFu;
    constexpr std::uint32_t not_finite = 0x7F800000u;
    const auto vmagnitude = hn::Set(du, magnitude);

    auto vmax = hn::Zero(d);
    auto vbits = hn::Zero(du);
    float largest = 0.0f;
    std::uint32_t bits = 0;
    const auto scalar_point = [&](const float* p) {
        std::uint32_t b;
        std::memcpy(&b, p, sizeof b);
        bits = std::max(bits, b & magnitude);
        largest = std::max(largest, std::fabs(p[0] - p[-1]));
    };
    for (std::size_t j = 0; j < ny; ++j) {
        const float* row = field + j * nx;
        std::uint32_t b;
        std::memcpy(&b, row, sizeof b);
        bits = std::max(bits, b & magnitude);
        if (j > 0) largest = std::max(largest, std::fabs(row[0] - row[-static_cast<std::ptrdiff_t>(nx)]));
        std::size_t i = 1;
        for (; i + n <= nx; i += n) {
            const auto a = hn::LoadU(d, row + i);
            vmax = hn::Max(vmax, hn::Abs(hn::Sub(a, hn::LoadU(d, row + i - 1))));
            vbits = hn::Max(vbits, hn::And(hn::BitCast(du, a), vmagnitude));
        }
        for (; i < nx; ++i) scalar_point(row + i);
    }
    bits = std::max(bits, hn::GetLane(hn::MaxOfLanes(du, vbits)));
    if (bits >= not_finite) return false;
    // Every value is finite, so no difference is NaN and the largest is the
    // same in any order.
    rmax = std::max(largest, hn::GetLane(hn::MaxOfLanes(d, vmax)));
    return true;
}

#endif  // HWY_TARGET != HWY_SCALAR

PackStatus PackField(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny, PakVal& out) {
#if HWY_TARGET == HWY_SCALAR
    // One lane at a time is the serial coder.
    return pack_field_scalar(field, bytes, nx, ny, out);
#else
    const DF d;
    const std::size_t n = hn::Lanes(d);
    // The tiles need a power-of-two lane count and the packed words a
    // little-endian machine; anything else takes the serial coder.
    if (n > kMaxLanes || (n & (n - 1)) != 0 || std::endian::native != std::endian::little)
        return pack_field_scalar(field, bytes, nx, ny, out);

    const auto row_length = static_cast<std::size_t>(nx);
    const auto row_count = static_cast<std::size_t>(ny);
    const float* f = field.data();
    std::uint8_t* b = bytes.data();

    float rmax = 0.0f;
    if (!LargestDifference(f, row_length, row_count, rmax)) return PackStatus::not_finite;
    Scaling scaling;
    if (const PackStatus status = choose_scaling(rmax, scaling); status != PackStatus::ok) return status;
    const float scale = scaling.scale;
    const float inverse_scale = std::ldexp(1.0f, scaling.exponent - 7);
    const float first_value = f[0];

    // Blocks of rows: their first column point after point (each row starts
    // from the reconstructed first point of the row below), then the rest of
    // their rows side by side.
    HWY_ALIGN float starts[kGroups * kMaxLanes];
    float row_start = first_value;
    std::uint64_t total = 0;
    for (std::size_t j0 = 0; j0 < row_count;) {
        const std::size_t rows = std::min(kGroups * n, row_count - j0);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t at = (j0 + r) * row_length;
            const int k = code_point(f[at], row_start, scale);
            b[at] = static_cast<std::uint8_t>(k);
            total += static_cast<std::uint64_t>(k);
            starts[r] = row_start;
        }
        std::fill(starts + rows, starts + kGroups * n, row_start);
        if (row_length > 1) {
            switch ((rows + n - 1) / n) {
                case 1: CodeRows<1>(f, b, row_length, j0, rows, starts, scale, inverse_scale, total); break;
                case 2: CodeRows<2>(f, b, row_length, j0, rows, starts, scale, inverse_scale, total); break;
                case 3: CodeRows<3>(f, b, row_length, j0, rows, starts, scale, inverse_scale, total); break;
                default: CodeRows<4>(f, b, row_length, j0, rows, starts, scale, inverse_scale, total); break;
            }
        }
        j0 += rows;
    }

    out.precision = scaling.precision;
    out.exponent = scaling.exponent;
    out.first_value = first_value;
    out.checksum = checksum_of_total(total);
    return PackStatus::ok;
#endif
}

const char* PackTarget() { return simd::target_name(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace packed
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace packed {

PackStatus pack_field(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny, PakVal& out) {
    return PKD_SIMD_DISPATCH(PackField)(field, bytes, nx, ny, out);
}

const char* pack_field_target() { return PKD_SIMD_DISPATCH(PackTarget)(); }

}  // namespace packed
#endif  // HWY_ONCE
