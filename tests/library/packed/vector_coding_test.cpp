// The vector row-difference coder against the serial one, on every
// instruction set this machine runs: the same status, bytes, exponent,
// precision, first value and checksum for every field of a table, and the
// same refusals with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "packed/coding.h"
#include "packed/packed_state.h"
#include "simd_targets.h"

namespace {

using packed::PackStatus;
using packed::PakVal;

struct FieldCase {
    std::string name;
    int nx = 0, ny = 0;
    std::vector<float> values;
    PackStatus status = PackStatus::ok;  // what both coders must answer
    bool clamps = false;                 // the coder must clamp somewhere
};

using Maker = std::function<float(int i, int j)>;

FieldCase make(std::string name, int nx, int ny, const Maker& f) {
    FieldCase c{std::move(name), nx, ny, {}};
    c.values.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) c.values[static_cast<std::size_t>(j) * nx + i] = f(i, j);
    return c;
}

// A smooth global field, like temperature on a quarter-degree grid.
float smooth(int i, int j) {
    const float lat = -90.0f + 0.25f * static_cast<float>(j);
    const float lon = 0.25f * static_cast<float>(i);
    return 250.0f + 40.0f * std::cos(lat * 0.0174533f) + 5.0f * std::sin(lon * 0.0523599f) * std::cos(lat * 0.05f);
}

Maker noise(float low, float high, unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine, low, high](int, int) { return std::uniform_real_distribution<float>(low, high)(*engine); };
}

// A walk whose every step (along rows, and down the first column) is +-step:
// the largest difference is the step itself, and a step just below a power
// of two drives the truncating coder into clamping.
Maker walk(float step, unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    auto row_start = std::make_shared<float>(0.0f);
    auto value = std::make_shared<float>(0.0f);
    return [=](int i, int) {
        const float s = ((*engine)() & 1u) ? step : -step;
        if (i == 0) {
            *row_start += s;
            *value = *row_start;
        } else {
            *value += s;
        }
        return *value;
    };
}

std::vector<FieldCase> field_cases() {
    std::vector<FieldCase> cases;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();

    for (int nx : {1, 2, 17, 40}) {
        for (int ny : {1, 3, 33}) {
            cases.push_back(make("constant_" + std::to_string(nx) + "x" + std::to_string(ny), nx, ny,
                                 [](int, int) { return 1013.25f; }));
        }
    }
    cases.push_back(make("zero", 23, 19, [](int, int) { return 0.0f; }));
    cases.push_back(make("signed_zeros", 23, 19, [](int i, int j) { return (i + j) % 2 ? -0.0f : 0.0f; }));

    // Differences at and below the smallest exponent.
    cases.push_back(make("tiny_steps", 37, 21, [](int i, int j) { return (i + j) % 3 == 0 ? 1.0e-38f : 0.0f; }));
    cases.push_back(make("subnormal_steps", 37, 21,
                         [](int i, int j) { return static_cast<float>((i * 7 + j * 3) % 11) * 1.0e-45f; }));
    cases.push_back(make("tiny_noise", 50, 35, noise(-1.0e-38f, 1.0e-38f, 11)));
    cases.push_back(make("tiny_around_one", 50, 35, [](int i, int j) {
        return (i * 5 + j) % 4 == 0 ? std::nextafter(1.0f, 2.0f) : 1.0f;
    }));

    // The largest exponents, up to values where the running value overflows.
    cases.push_back(make("largest_noise", 50, 35, noise(-8.0e37f, 8.0e37f, 12)));
    cases.push_back(
        make("largest_near_max", 41, 29, [big](int i, int j) { return (i + j) % 2 ? big : big - 1.6e38f; }));
    cases.push_back(make("largest_zigzag", 41, 29, [](int i, int j) { return (i + j) % 2 ? 8.0e37f : -8.0e37f; }));

    // Fields where the coder clamps.
    {
        FieldCase c = make("steep_descent", 45, 20, [](int i, int) { return -1.995f * static_cast<float>(i); });
        c.clamps = true;
        cases.push_back(c);
        c = make("steep_ascent", 45, 20, [](int i, int j) { return 1.995f * static_cast<float>(i) + 0.01f * j; });
        c.clamps = true;
        cases.push_back(c);
        c = make("steep_first_column", 30, 60, [](int i, int j) { return -1.995f * static_cast<float>(j) + 0.1f * i; });
        c.clamps = true;
        cases.push_back(c);
        c = make("walk_below_power_of_two", 97, 61, walk(0.999f, 14));
        c.clamps = true;
        cases.push_back(c);
        c = make("walk_large", 97, 61, walk(std::ldexp(0.9999f, 67), 15));
        c.clamps = true;
        cases.push_back(c);
    }

    // Every width and height from 1 to 17: every tail length of every vector.
    for (int nx = 1; nx <= 17; ++nx) {
        for (int ny = 1; ny <= 17; ++ny) {
            cases.push_back(make("size_" + std::to_string(nx) + "x" + std::to_string(ny), nx, ny,
                                 noise(-3.0f, 3.0f, static_cast<unsigned>(nx * 100 + ny))));
        }
    }
    cases.push_back(make("walk_63x65", 63, 65, walk(0.3f, 16)));
    cases.push_back(make("noise_129x67", 129, 67, noise(900.0f, 1050.0f, 17)));

    // The global quarter-degree grid.
    cases.push_back(make("global_smooth_1440x721", 1440, 721, smooth));
    cases.push_back(make("global_noise_1440x721", 1440, 721, noise(-50.0f, 50.0f, 18)));

    // Refused fields: a value that is not finite anywhere, differences too
    // large for the packing exponent.
    struct Bad {
        const char* name;
        int i, j;
        float value;
    };
    for (const Bad& b : {Bad{"nan_first", 0, 0, nan}, Bad{"nan_first_column", 0, 7, nan},
                         Bad{"nan_interior", 9, 4, nan}, Bad{"nan_row_end", 20, 3, nan}, Bad{"nan_last", 20, 12, nan},
                         Bad{"inf_interior", 5, 5, inf}, Bad{"minus_inf_tail", 19, 12, -inf}}) {
        FieldCase c = make(b.name, 21, 13, [&b](int i, int j) {
            return i == b.i && j == b.j ? b.value : 10.0f + static_cast<float>(i + j);
        });
        c.status = PackStatus::not_finite;
        cases.push_back(c);
    }
    {
        FieldCase c =
            make("difference_overflows", 21, 13, [big](int i, int j) { return i == 17 && j == 9 ? -big : big; });
        c.status = PackStatus::exponent_range;
        cases.push_back(c);
        c = make("exponent_128", 21, 13, [](int i, int j) { return i == 3 && j == 2 ? std::ldexp(1.9f, 127) : 0.0f; });
        c.status = PackStatus::exponent_range;
        cases.push_back(c);
    }
    return cases;
}

const std::vector<FieldCase>& all_cases() {
    static const std::vector<FieldCase> cases = field_cases();
    return cases;
}

struct Result {
    PackStatus status;
    std::vector<std::uint8_t> bytes;
    PakVal label;
};

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 19;

Result run(const FieldCase& c, bool vector) {
    const std::size_t n = c.values.size();
    Result r{PackStatus::ok, std::vector<std::uint8_t>(n + kGuardBytes, kGuard), PakVal{-1.0f, -999, -1.0f, -1}};
    const std::span<std::uint8_t> bytes = std::span(r.bytes).first(n);
    r.status = vector ? packed::pack_field(c.values, bytes, c.nx, c.ny, r.label)
                      : packed::pack_field_scalar(c.values, bytes, c.nx, c.ny, r.label);
    return r;
}

class VectorCoder : public testing::TestWithParam<std::int64_t> {};

TEST_P(VectorCoder, GivesTheSerialCodersBytesAndLabels) {
    const pkdtest::ForcedSimdTarget forced(GetParam());
    ASSERT_EQ(std::string(packed::pack_field_target()), pkdtest::simd_target_name(GetParam()));
    for (const FieldCase& c : all_cases()) {
        SCOPED_TRACE(c.name);
        const Result serial = run(c, false);
        const Result vector = run(c, true);
        ASSERT_EQ(serial.status, c.status);
        ASSERT_EQ(vector.status, serial.status);
        // Equal as bit patterns, and every byte the same (the guard bytes
        // after the field untouched; all of them on a refusal).
        EXPECT_EQ(std::bit_cast<std::uint32_t>(vector.label.precision),
                  std::bit_cast<std::uint32_t>(serial.label.precision));
        EXPECT_EQ(vector.label.exponent, serial.label.exponent);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(vector.label.first_value),
                  std::bit_cast<std::uint32_t>(serial.label.first_value));
        EXPECT_EQ(vector.label.checksum, serial.label.checksum);
        const auto first_difference = std::mismatch(vector.bytes.begin(), vector.bytes.end(), serial.bytes.begin());
        EXPECT_TRUE(first_difference.first == vector.bytes.end())
            << "first differing byte at " << (first_difference.first - vector.bytes.begin()) << " of "
            << c.values.size() << " (" << c.nx << " x " << c.ny << ")";
        for (std::size_t k = c.values.size(); k < serial.bytes.size(); ++k) ASSERT_EQ(serial.bytes[k], kGuard);
        if (c.status != PackStatus::ok) {
            EXPECT_TRUE(std::all_of(vector.bytes.begin(), vector.bytes.end(), [](auto b) { return b == kGuard; }));
            EXPECT_EQ(vector.label.exponent, -999);
        }
        if (c.clamps) {
            const auto end = serial.bytes.begin() + static_cast<std::ptrdiff_t>(c.values.size());
            EXPECT_TRUE(std::any_of(serial.bytes.begin(), end, [](auto b) { return b == 0 || b == 255; }))
                << "the case was meant to clamp";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, VectorCoder, testing::ValuesIn(pkdtest::simd_targets()),
                         [](const testing::TestParamInfo<std::int64_t>& info) {
                             return pkdtest::simd_target_name(info.param);
                         });

// The vector coder adds its bytes in another order than the serial coder's
// rotating sum; the two agree for every total, including sums that land on
// 255 and 256 and runs of zero bytes.
TEST(RotatingChecksum, FollowsFromTheTotalOfTheBytes) {
    std::mt19937 engine(5);
    std::vector<std::vector<std::uint8_t>> sequences = {
        {}, {0}, {0, 0, 0}, {255}, {255, 1}, {128, 128}, {1, 254}, {255, 255, 255}, {0, 255, 0, 1},
    };
    for (int length : {1, 2, 3, 10, 257, 1000, 100000}) {
        for (int top : {1, 2, 127, 255}) {
            std::vector<std::uint8_t> s(static_cast<std::size_t>(length));
            for (auto& b : s) b = static_cast<std::uint8_t>(engine() % static_cast<unsigned>(top + 1));
            sequences.push_back(s);
        }
    }
    for (const auto& s : sequences) {
        const std::uint64_t total = std::accumulate(s.begin(), s.end(), std::uint64_t{0});
        EXPECT_EQ(packed::checksum_of_total(total), packed::rotating_checksum(s)) << "total " << total;
    }
}

}  // namespace
