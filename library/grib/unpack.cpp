// The serial unpacker of simple-packed values: the reference the vector
// unpacker (unpack_simd.cpp) is held to.
#include "grib/unpack.h"

#include <cstddef>

namespace grib {

namespace {

// Reads NBITS-bit unsigned integers one after another, most significant bit
// first, touching only the bytes the integers occupy.
class BitReader {
public:
    explicit BitReader(const std::uint8_t* bytes) : next_(bytes) {}
    std::uint32_t take(int nbits) {
        while (held_ < nbits) {
            bits_ = bits_ << 8 | *next_++;
            held_ += 8;
        }
        held_ -= nbits;
        return static_cast<std::uint32_t>(bits_ >> held_) & ((std::uint32_t{1} << nbits) - 1u);
    }

private:
    const std::uint8_t* next_;
    std::uint64_t bits_ = 0;
    int held_ = 0;
};

}  // namespace

void unpack_simple_scalar(std::span<const std::uint8_t> packed, const SimplePacking& packing,
                          std::span<const std::uint8_t> bitmap, std::span<float> values, std::span<bool> missing) {
    BitReader reader(packed.data());
    const auto unpack = [&]() {
        const std::uint32_t x = packing.nbits > 0 ? reader.take(packing.nbits) : 0u;
        return unpacked_value(x, packing);
    };
    const std::size_t npts = values.size();
    if (bitmap.empty()) {
        for (std::size_t i = 0; i < npts; ++i) {
            values[i] = unpack();
            missing[i] = false;
        }
    } else {
        for (std::size_t i = 0; i < npts; ++i) {
            const bool present = (bitmap[i / 8] >> (7 - i % 8)) & 1u;
            values[i] = present ? unpack() : kMissingValue;
            missing[i] = !present;
        }
    }
}

}  // namespace grib
