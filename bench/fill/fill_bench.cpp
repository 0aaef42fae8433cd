// Time of filling the missing points of a 1440 x 721 field from the nearest
// valid point: a large hole (a quarter of the globe's columns over half its
// rows) on a grid whose columns wrap, and a land-sea mask of many small
// holes. The field is refilled from a fresh copy for every iteration; the
// copy is outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/missing_points.h"

namespace {

constexpr int nx = 1440;
constexpr int ny = 721;
constexpr std::size_t nxy = static_cast<std::size_t>(nx) * ny;

std::vector<float> global_field() {
    std::vector<float> f(nxy);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            f[static_cast<std::size_t>(j) * nx + i] = 250.0f + 40.0f * std::cos((-90.0f + 0.25f * j) * 0.0174533f);
        }
    }
    return f;
}

// Columns 500 to 859 of rows 180 to 540.
std::unique_ptr<bool[]> large_hole() {
    auto m = std::make_unique<bool[]>(nxy);
    for (int j = 180; j <= 540; ++j) {
        for (int i = 500; i < 860; ++i) m[static_cast<std::size_t>(j) * nx + i] = true;
    }
    return m;
}

// About half the points, in blobs a few degrees across.
std::unique_ptr<bool[]> land_sea() {
    auto m = std::make_unique<bool[]>(nxy);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const double land = std::sin(i * 0.05) * std::cos(j * 0.07) + 0.3 * std::sin(i * 0.31 + j * 0.17);
            m[static_cast<std::size_t>(j) * nx + i] = land > 0.0;
        }
    }
    return m;
}

void run(benchmark::State& state, const bool* mask) {
    const std::vector<float> field = global_field();
    std::vector<float> values(nxy);
    std::size_t missing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        values = field;
        state.ResumeTiming();
        missing = common::fill_missing(values, {mask, nxy}, nx, {1, 1, nx, ny, true}).missing;
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["missing"] = static_cast<double>(missing);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(nxy));
}

void BM_fill_large_hole(benchmark::State& state) {
    const auto mask = large_hole();
    run(state, mask.get());
}
BENCHMARK(BM_fill_large_hole)->Unit(benchmark::kMillisecond);

void BM_fill_land_sea(benchmark::State& state) {
    const auto mask = land_sea();
    run(state, mask.get());
}
BENCHMARK(BM_fill_land_sea)->Unit(benchmark::kMillisecond);

}  // namespace
