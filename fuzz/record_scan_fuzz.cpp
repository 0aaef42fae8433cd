// A whole input file walked by the record scan: every message found is read
// and decoded (header first, then whole), as a converter does.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "grib/record_scan.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start();
    const std::string& path = fuzz::write_input(data, size);
    try {
        grib::GribScanner scan(path, 65536);
        grib::GribField field(4096);
        while (scan.next()) {
            if (!scan.read()) break;
            try {
                grib::decode_or_stop(scan.message(), field, /*header_only=*/true);
                grib::decode_or_stop(scan.message(), field);
                (void)grib::valid_time(field.kpds);
            } catch (const platform::Stop&) {
                // A message that does not decode: the converter's run ends here.
            }
        }
    } catch (const platform::Stop&) {
        // A message longer than the buffer ends the run.
    }
    return 0;
}
