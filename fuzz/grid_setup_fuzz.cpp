// A grid configuration file read by the packed library's set-up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "packed/packed.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start();
    std::string name = fuzz::write_input(data, size);
    int nx = 0, ny = 0, nz = 0;
    try {
        packed::pakset(20, name, 1, nx, ny, nz);
    } catch (const platform::Stop&) {
        // A configuration the set-up refuses.
    }
    return 0;
}
