// A GrADS control file read by kaltrim's control-file reader.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "kaltrim_input.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start();
    nongrib::kaltrim::Settings settings;
    settings.control_file = fuzz::write_input(data, size);
    settings.levels = 5;
    settings.ab_file = "/nonexistent/abfile";
    try {
        (void)nongrib::kaltrim::read_control_file(settings);
    } catch (const platform::Stop&) {
        // A control file the reader refuses.
    }
    return 0;
}
