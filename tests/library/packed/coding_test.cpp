// Row-difference packing and unpacking: bytes, label values and checksums
// of small fields, and the decoder's window rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "packed/packed.h"
#include "packed_reader.h"

namespace {

struct Packed {
    std::vector<std::uint8_t> bytes;
    float precision = 0.0f;
    int exponent = 0;
    float first_value = 0.0f;
    int checksum = -1;
};

Packed pack(const std::vector<float>& field, int nx, int ny) {
    Packed p;
    p.bytes.assign(field.size(), 0);
    packed::pakout(field, p.bytes, nx, ny, nx * ny, p.precision, p.exponent, p.first_value, p.checksum);
    return p;
}

std::vector<float> unpack_window(const Packed& p, int nx, int ny, int fc, int fr, int lx, int ly, int& checksum) {
    std::vector<float> window(static_cast<std::size_t>(lx) * ly, -999.0f);
    packed::pakinp(window, p.bytes, nx, ny, fc, fr, lx, ly, p.precision, p.exponent, p.first_value, checksum);
    return window;
}

TEST(Pakout, ConstantFieldsCodeAs127WithExponentOne) {
    struct Case {
        int nx, ny, checksum;
    };
    for (const Case& c : {Case{2, 1, 254}, Case{3, 1, 126}, Case{12, 10, 195}}) {
        const Packed p = pack(std::vector<float>(static_cast<std::size_t>(c.nx) * c.ny, 1013.25f), c.nx, c.ny);
        EXPECT_EQ(p.exponent, 1);
        EXPECT_EQ(p.precision, 2.0f / 254.0f);
        EXPECT_FLOAT_EQ(p.precision, 0.007874016f);
        EXPECT_EQ(p.first_value, 1013.25f);
        EXPECT_EQ(p.checksum, c.checksum) << c.nx << "x" << c.ny;
        for (std::uint8_t b : p.bytes) ASSERT_EQ(b, 127);
    }
}

TEST(Pakout, ExponentFollowsLargestDifference) {
    struct Case {
        float step;
        int exponent;
        float precision;
        std::uint8_t second_byte;
    };
    const Case cases[] = {
        {1.0f, 1, 2.0f / 254.0f, 191},     // log2 exactly 0
        {-1.0f, 1, 2.0f / 254.0f, 63},     // negative difference
        {0.3f, -1, 0.5f / 254.0f, 204},    // log2 about -1.737
        {0.25f, -1, 0.5f / 254.0f, 191},   // log2 exactly -2
        {1.5f, 1, 2.0f / 254.0f, 223},     // 1.5*64+127.5 = 223.5
        {100.0f, 7, 128.0f / 254.0f, 227}, // scale 1
    };
    for (const Case& c : cases) {
        const Packed p = pack({0.0f, c.step}, 2, 1);
        EXPECT_EQ(p.exponent, c.exponent) << c.step;
        EXPECT_EQ(p.precision, c.precision) << c.step;
        EXPECT_EQ(p.bytes[0], 127) << c.step;
        EXPECT_EQ(p.bytes[1], c.second_byte) << c.step;
    }
}

// The exponent comes from the single-precision logarithm divided by the
// single-precision ln 2, not from an exact base-2 logarithm: 8192 gives
// 12.999999 (exponent 13, the difference codes as the top byte 255) and
// 7.9999995 gives exactly 3 (exponent 4).
TEST(Pakout, ExponentUsesTheSinglePrecisionLogarithm) {
    struct Case {
        float step;
        int exponent;
        std::uint8_t second_byte;
    };
    for (const Case& c : {Case{8192.0f, 13, 255}, Case{8.0f, 4, 191}, Case{7.9999995f, 4, 191}}) {
        const Packed p = pack({0.0f, c.step}, 2, 1);
        EXPECT_EQ(p.exponent, c.exponent) << c.step;
        EXPECT_EQ(p.precision, std::ldexp(1.0f, c.exponent) / 254.0f) << c.step;
        EXPECT_EQ(p.bytes[1], c.second_byte) << c.step;
    }
}

// (f - V)*scale + 127.5 is rounded to single precision before truncation:
// 0.49999997 + 127.5 rounds up to 128.0, so the byte is 128 (exact or double
// arithmetic would give 127).
TEST(Pakout, CodingRoundsEachStepToSinglePrecision) {
    const float a = 0.49999997f / 64.0f;
    const Packed p = pack({0.0f, a, a + 1.5f}, 3, 1);
    ASSERT_EQ(p.exponent, 1);
    EXPECT_EQ(p.bytes[0], 127);
    EXPECT_EQ(p.bytes[1], 128);
    // The running value is now 1/64; a + 1.5 rounds to 1.5078125 and codes
    // as (1.5078125 - 0.015625)*64 + 127.5 = 223.
    EXPECT_EQ(p.bytes[2], 223);
}

// Differences below 2**-121 would need a scale beyond the single-precision
// range; they are coded with the smallest usable exponent and decode back.
TEST(Pakout, TinyDifferencesUseTheSmallestUsableExponent) {
    const float tiny = 1.0e-38f;
    const Packed p = pack({0.0f, tiny, 0.0f, tiny}, 2, 2);
    EXPECT_EQ(p.exponent, -120);
    EXPECT_EQ(p.precision, std::ldexp(1.0f, -120) / 254.0f);
    const std::vector<std::uint8_t> expected{127, 129, 127, 129};
    EXPECT_EQ(p.bytes, expected);
    int checksum = 0;
    const std::vector<float> decoded = unpack_window(p, 2, 2, 1, 1, 2, 2, checksum);
    EXPECT_EQ(checksum, p.checksum);
    const float two_steps = std::ldexp(1.0f, -126);
    EXPECT_EQ(decoded, (std::vector<float>{0.0f, two_steps, 0.0f, two_steps}));
}

TEST(Pakout, SpikeCodesAsRiseAndFall) {
    const int nx = 12, ny = 10;
    std::vector<float> field(nx * ny, 0.0f);
    field[1] = 1.0f;  // point (2,1)
    const Packed p = pack(field, nx, ny);
    EXPECT_EQ(p.exponent, 1);
    EXPECT_EQ(p.bytes[0], 127);
    EXPECT_EQ(p.bytes[1], 191);
    EXPECT_EQ(p.bytes[2], 63);
    for (std::size_t k = 3; k < p.bytes.size(); ++k) ASSERT_EQ(p.bytes[k], 127) << k;
    // 120*127 + 64 - 64 over the rotating sum.
    EXPECT_EQ(p.checksum, 195);
    EXPECT_EQ(p.checksum, pkdtest::rotating_checksum(p.bytes));
}

TEST(Pakout, RowsStartFromTheReconstructedRowBelow) {
    // Column 1 climbs 0.5 per row, the rows themselves are flat.
    const int nx = 3, ny = 3;
    const std::vector<float> field{0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f};
    const Packed p = pack(field, nx, ny);
    EXPECT_EQ(p.exponent, 0);  // RMAX 0.5
    const std::vector<std::uint8_t> expected{127, 127, 127, 191, 127, 127, 191, 127, 127};
    EXPECT_EQ(p.bytes, expected);
}

// A row falling 1.995 per point needs more than 127 steps of 1/64 per point;
// the truncating coder falls behind and would wrap to byte 255 (a jump of +2
// instead of -2). The byte is held at 0 and the decoded row falls as fast as
// the format allows.
TEST(Pakout, SteepDescentIsClampedNotWrapped) {
    const int nx = 12, ny = 10;
    std::vector<float> field(nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) field[j * nx + i] = -1.995f * static_cast<float>(i);
    const Packed p = pack(field, nx, ny);
    ASSERT_EQ(p.exponent, 1);
    for (int j = 0; j < ny; ++j) {
        EXPECT_EQ(p.bytes[j * nx], 127);
        for (int i = 1; i < nx; ++i) ASSERT_EQ(p.bytes[j * nx + i], 0) << i << "," << j;
    }
    EXPECT_EQ(p.checksum, 250);  // ten bytes of 127
    int checksum = 0;
    const std::vector<float> decoded = unpack_window(p, nx, ny, 1, 1, nx, ny, checksum);
    EXPECT_EQ(checksum, p.checksum);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const float v = decoded[j * nx + i];
            EXPECT_FLOAT_EQ(v, -1.984375f * static_cast<float>(i));
            // The drift is 0.010625 per point, never a wrapped step.
            EXPECT_LE(std::fabs(v - field[j * nx + i]), 0.0107f * static_cast<float>(i) + 1e-5f);
        }
    }
}

TEST(Pakinp, WholeGridGivesTheRunningValues) {
    const int nx = 5, ny = 4;
    std::vector<float> field(nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) field[j * nx + i] = 10.0f + 0.37f * i - 0.81f * j + 0.05f * i * j;
    const Packed p = pack(field, nx, ny);
    int checksum = 0;
    const std::vector<float> decoded = unpack_window(p, nx, ny, 1, 1, nx, ny, checksum);
    EXPECT_EQ(checksum, p.checksum);
    const float half_step = std::ldexp(1.0f, p.exponent - 7) / 2.0f;
    for (int k = 0; k < nx * ny; ++k) EXPECT_LE(std::fabs(decoded[k] - field[k]), half_step * 1.0001f) << k;
}

TEST(Pakinp, SmallValuesAreZeroedOutsideTheFirstColumn) {
    const int nx = 3, ny = 2;
    const Packed p = pack(std::vector<float>(nx * ny, 0.002f), nx, ny);
    int checksum = 0;
    const std::vector<float> decoded = unpack_window(p, nx, ny, 1, 1, nx, ny, checksum);
    const std::vector<float> expected{0.002f, 0.0f, 0.0f, 0.002f, 0.0f, 0.0f};
    EXPECT_EQ(decoded, expected);
    // A window starting at column 2 tests its first column too.
    const std::vector<float> inner = unpack_window(p, nx, ny, 2, 1, 2, 2, checksum);
    EXPECT_EQ(inner, std::vector<float>(4, 0.0f));
}

TEST(Pakinp, WindowStartingAtColumnFiveHoldsThatColumn) {
    const int nx = 8, ny = 6;
    std::vector<float> field(nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) field[j * nx + i] = static_cast<float>(i * i) - 3.0f * j;
    const Packed p = pack(field, nx, ny);
    int checksum = 0;
    const std::vector<float> whole = unpack_window(p, nx, ny, 1, 1, nx, ny, checksum);
    const int fc = 5, fr = 2, lx = 3, ly = 4;
    const std::vector<float> window = unpack_window(p, nx, ny, fc, fr, lx, ly, checksum);
    for (int l = 0; l < ly; ++l)
        for (int c = 0; c < lx; ++c)
            EXPECT_EQ(window[l * lx + c], whole[(fr - 1 + l) * nx + (fc - 1 + c)]) << c << "," << l;
}

TEST(Pakinp, NonzeroChecksumArgumentIsLeftAlone) {
    const int nx = 4, ny = 3;
    std::vector<float> field(nx * ny);
    for (int k = 0; k < nx * ny; ++k) field[k] = std::sin(0.7f * k) * 50.0f;
    const Packed p = pack(field, nx, ny);
    int checksum = 77;
    unpack_window(p, nx, ny, 1, 1, nx, ny, checksum);
    EXPECT_EQ(checksum, 77);
    checksum = 0;
    unpack_window(p, nx, ny, 1, 1, nx, ny, checksum);
    EXPECT_EQ(checksum, p.checksum);
}

}  // namespace
