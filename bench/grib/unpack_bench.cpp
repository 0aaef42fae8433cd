// Points per second of GRIB simple unpacking on a 1440 x 721 field: whole
// messages through grbdec, and the unpacking alone in its vector form and in
// the serial form it replaced. Arguments: bits per value, and 1 for a bit map
// (runs of points with and without values, as a land-sea mask gives).
// Messages and buffers are made once; the timed loops allocate nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "grib/grib.h"
#include "grib/unpack.h"
#include "grib_test_messages.h"

namespace {

constexpr int ni = 1440;
constexpr int nj = 721;
constexpr std::size_t npts = static_cast<std::size_t>(ni) * nj;

struct Field {
    std::vector<std::uint8_t> bitmap;  // empty without a bit map
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> message;
};

Field make_field(int nbits, bool with_bitmap) {
    std::mt19937 engine(7);
    Field f;
    std::vector<unsigned> x;
    if (with_bitmap) f.bitmap.assign((npts + 7) / 8, 0);
    bool present = true;
    std::size_t run = 0;
    for (std::size_t i = 0; i < npts; ++i) {
        if (with_bitmap) {
            if (run == 0) {
                present = !present;
                run = 1 + engine() % 400;
            }
            --run;
            if (!present) continue;
            f.bitmap[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
        }
        x.push_back(static_cast<unsigned>(engine()) & ((1u << nbits) - 1u));
    }
    f.packed = gribtest::pack_bits(x, nbits);
    const std::optional<gribtest::Bytes> bms =
        with_bitmap ? std::optional<gribtest::Bytes>(gribtest::bms(f.bitmap)) : std::nullopt;
    f.message = gribtest::message(gribtest::pds(), gribtest::gds(0, ni, nj), bms,
                                  gribtest::bds(-4, 250.0, nbits, f.packed));
    return f;
}

struct Arrays {
    std::vector<float> values = std::vector<float>(npts);
    std::unique_ptr<bool[]> missing = std::make_unique<bool[]>(npts);
    std::span<bool> flags() { return {missing.get(), npts}; }
};

const grib::SimplePacking packing(int nbits) { return {nbits, 0.0625f, 250.0f, 1.0f}; }

void BM_grbdec(benchmark::State& state) {
    const auto nbits = static_cast<int>(state.range(0));
    const Field f = make_field(nbits, state.range(1) != 0);
    Arrays a;
    grib::Kpds kpds{};
    grib::Kgds kgds{};
    grib::Kptr kptr{};
    for (auto _ : state) {
        int kstat = 0;
        grib::grbdec(f.message, kpds, kgds, a.flags(), a.values, kptr, kstat);
        if (kstat != 0) state.SkipWithError("message did not decode");
        benchmark::DoNotOptimize(a.values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(npts));
    state.SetLabel(grib::unpack_simple_target());
}

void BM_unpack_simple(benchmark::State& state) {
    const auto nbits = static_cast<int>(state.range(0));
    const Field f = make_field(nbits, state.range(1) != 0);
    Arrays a;
    for (auto _ : state) {
        grib::unpack_simple(f.packed, packing(nbits), f.bitmap, a.values, a.flags());
        benchmark::DoNotOptimize(a.values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(npts));
    state.SetLabel(grib::unpack_simple_target());
}

// The serial unpacker, point after point: the reference unpack_simple is
// held to.
void BM_unpack_simple_scalar(benchmark::State& state) {
    const auto nbits = static_cast<int>(state.range(0));
    const Field f = make_field(nbits, state.range(1) != 0);
    Arrays a;
    for (auto _ : state) {
        grib::unpack_simple_scalar(f.packed, packing(nbits), f.bitmap, a.values, a.flags());
        benchmark::DoNotOptimize(a.values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(npts));
    state.SetLabel("serial");
}

void widths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bits", "bitmap"});
    for (int bitmap : {0, 1})
        for (int nbits : {8, 12, 16, 24, 10, 20, 29}) b->Args({nbits, bitmap});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_grbdec)->Apply(widths);
BENCHMARK(BM_unpack_simple)->Apply(widths);
BENCHMARK(BM_unpack_simple_scalar)->Apply(widths);

}  // namespace
