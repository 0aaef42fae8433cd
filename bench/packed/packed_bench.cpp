// Points per second of packing (pakout, and the serial coder it replaced for
// comparison), unpacking (pakinp) and writing a whole record (pakrec) for a
// 1440 x 721 field. Buffers are made once; the
// timed loops allocate no field-sized memory and write one record per field.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packed/coding.h"
#include "packed/packed.h"
#include "platform/units.h"

namespace {

constexpr int nx = 1440;
constexpr int ny = 721;
constexpr int nxy = nx * ny;

std::vector<float> global_field() {
    std::vector<float> f(nxy);
    for (int j = 0; j < ny; ++j) {
        const float lat = -90.0f + 0.25f * static_cast<float>(j);
        for (int i = 0; i < nx; ++i) {
            const float lon = 0.25f * static_cast<float>(i);
            f[static_cast<std::size_t>(j) * nx + i] =
                250.0f + 40.0f * std::cos(lat * 0.0174533f) + 5.0f * std::sin(lon * 0.0523599f) * std::cos(lat * 0.05f);
        }
    }
    return f;
}

void BM_pakout(benchmark::State& state) {
    const std::vector<float> field = global_field();
    std::vector<std::uint8_t> bytes(nxy);
    float precision = 0.0f, first = 0.0f;
    int exponent = 0, checksum = 0;
    for (auto _ : state) {
        packed::pakout(field, bytes, nx, ny, nxy, precision, exponent, first, checksum);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * nxy);
    state.SetLabel(packed::pack_field_target());
}
BENCHMARK(BM_pakout)->Unit(benchmark::kMillisecond);

// The serial coder, point after point: the reference pakout is held to.
void BM_pack_field_scalar(benchmark::State& state) {
    const std::vector<float> field = global_field();
    std::vector<std::uint8_t> bytes(nxy);
    packed::PakVal result;
    for (auto _ : state) {
        packed::pack_field_scalar(field, bytes, nx, ny, result);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * nxy);
    state.SetLabel("serial");
}
BENCHMARK(BM_pack_field_scalar)->Unit(benchmark::kMillisecond);

void BM_pakinp(benchmark::State& state) {
    const std::vector<float> field = global_field();
    std::vector<std::uint8_t> bytes(nxy);
    float precision = 0.0f, first = 0.0f;
    int exponent = 0, checksum = 0;
    packed::pakout(field, bytes, nx, ny, nxy, precision, exponent, first, checksum);
    std::vector<float> window(nxy);
    for (auto _ : state) {
        int sum = 0;
        packed::pakinp(window, bytes, nx, ny, 1, 1, nx, ny, precision, exponent, first, sum);
        benchmark::DoNotOptimize(window.data());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * nxy);
}
BENCHMARK(BM_pakinp)->Unit(benchmark::kMillisecond);

// The grid and its packed data file on unit 20, set up once for the run
// (a run may set up at most three grids) and removed at its end.
struct BenchGrid {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pkd_packed_bench";

    BenchGrid() {
        std::filesystem::create_directories(dir);
        const std::string cfg = (dir / "CFG_BENCH").string();
        {
            std::ofstream out(cfg);
            const std::string blank(20, ' ');
            out << "Model Type:         GFS \n"
                << "Grid Numb:            99\n"
                << "Vert Coord:            2\n";
            for (int i = 0; i < 12; ++i) out << blank << "       0.0\n";
            out << blank << "1440\n" << blank << " 721\n" << blank << "   2\n";
            out << blank << "   0.0  2 PRSS T02M\n";
            out << blank << " 850.0  2 TEMP UWND\n";
        }
        std::string name = cfg;
        int gx = 0, gy = 0, gz = 0;
        packed::pakset(20, name, 1, gx, gy, gz);
        platform::units().attach(20, platform::DirectFile::open((dir / "DATA.BENCH").string(),
                                                                static_cast<std::size_t>(nxy) + 50,
                                                                platform::DirectFile::Access::ReadWrite));
    }
    ~BenchGrid() {
        platform::units().close(20);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// pakrec into one slot of an open period: pack, label, one record write.
void BM_pakrec(benchmark::State& state) {
    static BenchGrid grid;
    const std::vector<float> field = global_field();
    std::vector<std::uint8_t> work(nxy);
    for (auto _ : state) {
        packed::pakrec(20, field, work, nx, ny, nxy, "TEMP", 24, 1, 15, 12, 0, 6, 2, 0);
    }
    state.SetItemsProcessed(state.iterations() * nxy);
}
BENCHMARK(BM_pakrec)->Unit(benchmark::kMillisecond);

}  // namespace
