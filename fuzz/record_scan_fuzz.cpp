// A whole input file walked by the record loop every GRIB converter runs:
// every message found is read, its header decoded, its values decoded and
// its bit-map points filled, as a converter does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/record_loop.h"
#include "fuzz_input.h"
#include "grib/record_scan.h"
#include "platform/process.h"

namespace {

// Takes every message on the grid of the first one.
class TakeAll final : public common::GribFamily {
public:
    common::Take header(const common::Message&, const grib::GribField& header) override {
        if (!grid_) grid_ = header.kgds;
        return common::Take::yes;
    }
    const grib::Kgds* input_grid() const override { return grid_ ? &*grid_ : nullptr; }
    grib::GribField& values() override { return field_; }
    std::optional<common::Window> fill_window() const override {
        return common::Window{1, 1, std::min(field_.kgds(2), 4096), 1};
    }
    std::string field_name() const override { return "FUZZ"; }
    void field(const common::Message&, grib::GribField& field) override { (void)grib::valid_time(field.kpds); }

private:
    std::optional<grib::Kgds> grid_;
    grib::GribField field_{4096};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start();
    const std::string& path = fuzz::write_input(data, size);
    try {
        grib::GribScanner scan(path, 65536);
        TakeAll family;
        common::RunStatus status;
        common::RecordLoop loop(family, status);
        loop.scan(scan, {path, 1});
    } catch (const platform::Stop&) {
        // A message longer than the buffer, or of another edition, ends the run.
    }
    return 0;
}
