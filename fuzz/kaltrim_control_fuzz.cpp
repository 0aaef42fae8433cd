// A GrADS control file read by kaltrim's control-file reader, and the places
// of the binary records it describes.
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
        const nongrib::kaltrim::ControlDescription desc = nongrib::kaltrim::read_control_file(settings);
        // Every record the vars list describes, the last one first.
        std::int64_t records = 0;
        for (const auto& var : desc.variables) records += var.records();
        const std::int64_t value_bytes = std::int64_t{desc.x.count} * desc.y.count * 4;
        for (const std::int64_t record : {records, std::int64_t{1}})
            (void)desc.layout.values_offset(record, value_bytes);
    } catch (const platform::Stop&) {
        // A control file the reader refuses.
    }
    return 0;
}
