// One GRIB edition 1 message, whole and header only, and its values checked
// against its grid, with arrays of a fixed capacity: the decoder must never
// read or write outside them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "grib/grib.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start();
    constexpr std::size_t capacity = 4096;
    static std::vector<float> values(capacity);
    static const auto bitmap = std::make_unique<bool[]>(capacity);
    const std::span<const std::uint8_t> message(data, size);
    grib::Kpds kpds{};
    grib::Kgds kgds{};
    grib::Kptr kptr{};
    const std::span<bool> kbms(bitmap.get(), capacity);
    int kstat = 0;
    try {
        grib::grbhdr(message, kpds, kgds, kbms, values, kptr, kstat);
        if (kstat == grib::kGribOk) grib::check_values(message, kgds);
        grib::grbdec(message, kpds, kgds, kbms, values, kptr, kstat);
    } catch (const platform::Stop&) {
        // Another edition ends the run: a stop, not a crash.
    }
    return 0;
}
