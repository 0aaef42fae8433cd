// The vector unpacker of simple-packed values against the serial one, on
// every instruction set this machine runs: every width from 0 to 31 bits,
// odd point counts, with and without bit maps, equal bit for bit. The
// buffers are sized exactly, so a read or write past them shows under the
// address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "grib/unpack.h"
#include "grib_test_messages.h"
#include "simd_targets.h"

namespace {

using grib::SimplePacking;

// Bit-map patterns for the tests; Map::none means no bit-map section at all (an empty bitmap is
// passed), while all_set is a real bit map with every bit set.
enum class Map { none, all_set, none_set, alternating, random_sparse, random_dense, long_runs };

// Label for SCOPED_TRACE and failure messages; the trailing "?" covers a value outside the listed
// enumerators.
const char* name(Map m) {
    switch (m) {
        case Map::none: return "no bit map";
        case Map::all_set: return "all set";
        case Map::none_set: return "none set";
        case Map::alternating: return "alternating";
        case Map::random_sparse: return "random sparse";
        case Map::random_dense: return "random dense";
        case Map::long_runs: return "long runs";
    }
    return "?";
}

// One bit per point, most significant first; empty for Map::none.
std::vector<bool> presence(Map m, std::size_t npts, std::mt19937& engine) {
    // Starting every point present is what leaves Map::none and Map::all_set unchanged by the loop
    // below.
    std::vector<bool> p(npts, true);
    bool run_value = true;
    std::size_t run_left = 0;
    for (std::size_t i = 0; i < npts; ++i) {
        switch (m) {
            case Map::none:
            case Map::all_set: break;
            case Map::none_set: p[i] = false; break;
            case Map::alternating: p[i] = i % 2 == 0; break;
            // Only the random and long-run patterns draw from the engine, so the data any later
            // case gets depends on every earlier draw and on the order of the maps.
            case Map::random_sparse: p[i] = engine() % 5 == 0; break;
            case Map::random_dense: p[i] = engine() % 7 != 0; break;
            case Map::long_runs:
                // run_value starts true and flips before the first run, so a long_runs map always
                // opens with absent points; each run is 1 to 150 points long.
                if (run_left == 0) {
                    run_value = !run_value;
                    run_left = 1 + engine() % 150;
                }
                p[i] = run_value;
                --run_left;
                break;
        }
    }
    return p;
}

std::vector<std::uint8_t> bitmap_bytes(const std::vector<bool>& present) {
    // Rounds up to whole bytes: 17 points take 3 bytes, the last holding 1 point bit and 7 padding
    // bits.
    std::vector<std::uint8_t> b((present.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < present.size(); ++i)
        if (present[i]) b[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    // Bits past the last point are set, as a careless encoder might leave
    // them; neither unpacker may count them.
    if (present.size() % 8) b.back() |= static_cast<std::uint8_t>(0xFFu >> (present.size() % 8));
    return b;
}

// missing is a plain bool array because std::vector<bool> is bit-packed and cannot back a
// std::span<bool>.
struct Output {
    std::vector<float> values;
    std::unique_ptr<bool[]> missing;
};

Output unpack(bool vector, const std::vector<std::uint8_t>& packed, const SimplePacking& packing,
              const std::vector<std::uint8_t>& bitmap, std::size_t npts) {
    // Both unpackers start from the same fill, so a point that one writes and the other skips
    // shows as a mismatch.
    Output out{std::vector<float>(npts, 12345.0f), std::make_unique<bool[]>(npts)};
    std::fill(out.missing.get(), out.missing.get() + npts, true);
    const std::span<bool> missing(out.missing.get(), npts);
    if (vector)
        grib::unpack_simple(packed, packing, bitmap, out.values, missing);
    else
        grib::unpack_simple_scalar(packed, packing, bitmap, out.values, missing);
    return out;
}

// Scales: plain, a binary and a decimal scale, and a binary scale so large
// that a zero integer gives NaN (0 times infinity).
const SimplePacking kScales[] = {
    {0, 1.0f, 0.0f, 1.0f},
    {0, std::ldexp(1.0f, -3), 250.0f, 10.0f},
    {0, std::ldexp(1.0f, 11), -12.375f, 100.0f},
    {0, std::ldexp(1.0f, -20), 1.0e-3f, 0.01f},
    {0, std::numeric_limits<float>::infinity(), 1.0f, 1.0f},
};

class VectorUnpacker : public testing::TestWithParam<std::int64_t> {};

TEST_P(VectorUnpacker, GivesTheSerialUnpackersValuesBitForBit) {
    // The forced target stays in effect for the whole test, and the assertion proves the unpacker
    // really runs that path rather than another.
    const pkdtest::ForcedSimdTarget forced(GetParam());
    ASSERT_EQ(std::string(grib::unpack_simple_target()), pkdtest::simd_target_name(GetParam()));
    // Fixed seed, so a failing case reproduces with the same data.
    std::mt19937 engine(1234);
    const Map maps[] = {Map::none,         Map::all_set,      Map::none_set, Map::alternating,
                        Map::random_sparse, Map::random_dense, Map::long_runs};
    for (int nbits = 0; nbits <= 31; ++nbits) {
        // The counts are odd and sit just either side of 64, 256, 1000 and 4096.
        for (std::size_t npts : {1u, 3u, 7u, 17u, 63u, 65u, 255u, 1001u, 4099u}) {
            for (Map m : maps) {
                const std::vector<bool> present = presence(m, npts, engine);
                // Only present points take a packed integer, so this is how many values get
                // packed.
                const auto with_values = static_cast<std::size_t>(std::count(present.begin(), present.end(), true));
                // Random integers with the extremes mixed in.
                const std::uint32_t top = nbits == 0 ? 0u : static_cast<std::uint32_t>((std::uint64_t{1} << nbits) - 1);
                std::vector<unsigned> x(with_values);
                for (std::size_t k = 0; k < with_values; ++k) {
                    const unsigned r = static_cast<unsigned>(engine());
                    // top wins where both patterns hit, as at k = 47; k = 3 gives top, k = 5 gives
                    // 0, and every other index gives a random value masked to nbits.
                    x[k] = k % 11 == 3 ? top : (k % 13 == 5 ? 0u : r & top);
                }
                // A zero width packs nothing, so the exactly sized buffer is empty.
                const std::vector<std::uint8_t> packed = nbits == 0 ? std::vector<std::uint8_t>{}
                                                                    : gribtest::pack_bits(x, nbits);
                const std::vector<std::uint8_t> bitmap = m == Map::none ? std::vector<std::uint8_t>{}
                                                                        : bitmap_bytes(present);
                // Taken by value, so setting nbits leaves kScales untouched; its rows all hold 0
                // there.
                for (SimplePacking packing : kScales) {
                    packing.nbits = nbits;
                    SCOPED_TRACE(std::to_string(nbits) + " bits, " + std::to_string(npts) + " points, " + name(m) +
                                 ", 2**E " + std::to_string(packing.two_e) + ", 10**D " + std::to_string(packing.ten_d));
                    const Output serial = unpack(false, packed, packing, bitmap, npts);
                    const Output vector = unpack(true, packed, packing, bitmap, npts);
                    for (std::size_t i = 0; i < npts; ++i) {
                        // Comparing bit patterns lets the NaN of the infinite-scale row equal
                        // itself and tells +0 from -0, which a float comparison would not.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.values[i]),
                                  std::bit_cast<std::uint32_t>(serial.values[i]))
                            << "point " << i << ": " << vector.values[i] << " against " << serial.values[i];
                        ASSERT_EQ(vector.missing[i], serial.missing[i]) << "point " << i;
                        // The serial result must be the exact complement of the presence, so the
                        // padding bits set past the last point are not counted as points.
                        ASSERT_EQ(serial.missing[i], !present[i]) << "point " << i;
                    }
                }
            }
        }
    }
}

// A field of the global quarter-degree grid in the widths the decoder has
// its own paths for, once without and once with a land-sea style bit map;
// made and unpacked serially once for all instruction sets.
struct GlobalCase {
    int nbits;
    Map map;
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> bitmap;
    SimplePacking packing;
    Output serial;
};

// Built once on first use and shared by every instruction-set instance, so the million-point
// packing and the serial unpack happen only once.
const std::vector<GlobalCase>& global_cases() {
    static const std::vector<GlobalCase> cases = [] {
        // 1440 by 721 is 1,038,240 points, a whole number of bit-map bytes.
        const std::size_t npts = 1440 * 721;
        std::mt19937 engine(99);
        std::vector<GlobalCase> out;
        for (int nbits : {8, 12, 16, 24}) {
            for (Map m : {Map::none, Map::long_runs}) {
                const std::vector<bool> present = presence(m, npts, engine);
                std::vector<unsigned> x;
                for (std::size_t i = 0; i < npts; ++i)
                    if (present[i]) x.push_back(static_cast<unsigned>(engine()) & ((1u << nbits) - 1u));
                GlobalCase c{nbits, m, gribtest::pack_bits(x, nbits),
                             m == Map::none ? std::vector<std::uint8_t>{} : bitmap_bytes(present),
                             SimplePacking{nbits, std::ldexp(1.0f, -6), 180.5f, 10.0f}, Output{}};
                // The serial output is kept as the reference; each target then runs only the
                // vector unpacker.
                c.serial = unpack(false, c.packed, c.packing, c.bitmap, npts);
                out.push_back(std::move(c));
            }
        }
        return out;
    }();
    return cases;
}

TEST_P(VectorUnpacker, GlobalFieldInEveryFastWidth) {
    const pkdtest::ForcedSimdTarget forced(GetParam());
    const std::size_t npts = 1440 * 721;
    for (const GlobalCase& c : global_cases()) {
        SCOPED_TRACE(std::to_string(c.nbits) + " bits, " + name(c.map));
        const Output vector = unpack(true, c.packed, c.packing, c.bitmap, npts);
        // Both value arrays hold npts floats, and the lambda compares their bit patterns just as
        // the first test does.
        ASSERT_TRUE(std::equal(c.serial.values.begin(), c.serial.values.end(), vector.values.begin(),
                               [](float a, float b) { return std::bit_cast<std::uint32_t>(a) ==
                                                             std::bit_cast<std::uint32_t>(b); }));
        ASSERT_TRUE(std::equal(c.serial.missing.get(), c.serial.missing.get() + npts, vector.missing.get()));
    }
}

// The count of points with values that the decoder checks the packed data
// against: every whole byte and the leading bits of a last partial one.
TEST_P(VectorUnpacker, CountsThePointsWithValues) {
    const pkdtest::ForcedSimdTarget forced(GetParam());
    std::mt19937 engine(3);
    std::vector<std::size_t> sizes;
    // Every count from 0 (an empty bit map, expecting 0) to 300 covers each length of trailing
    // partial byte many times over.
    for (std::size_t npts = 0; npts <= 300; ++npts) sizes.push_back(npts);
    // 1,038,245 points leave 5 point bits in the last byte, and bitmap_bytes sets its 3 padding
    // bits, which must not be counted.
    sizes.push_back(1440 * 721 + 5);
    for (std::size_t npts : sizes) {
        // Map::none is left out because it has no bit map to count.
        for (Map m : {Map::all_set, Map::none_set, Map::random_sparse, Map::long_runs}) {
            const std::vector<bool> present = presence(m, npts, engine);
            const std::vector<std::uint8_t> bitmap = bitmap_bytes(present);
            EXPECT_EQ(grib::count_points_with_values(bitmap, npts),
                      static_cast<std::size_t>(std::count(present.begin(), present.end(), true)))
                << npts << " points, " << name(m);
        }
    }
}

// Each instance is named by simd_target_name, so a failing test shows which instruction set it ran
// on.
INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, VectorUnpacker, testing::ValuesIn(pkdtest::simd_targets()),
                         [](const testing::TestParamInfo<std::int64_t>& info) {
                             return pkdtest::simd_target_name(info.param);
                         });

}  // namespace
