// A whole input file walked by the record loop every GRIB converter runs:
// the messages found are read, their headers decoded, their values decoded
// and their bit-map points filled, as a converter does; those of an even
// parameter number are left unwanted, so that the scan also skips messages
// by their length. Every message offered ends with its end marker where
// its length ends, wanted or not (checked when it is read).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "common/record_loop.h"
#include "fuzz_input.h"
#include "grib/record_scan.h"
#include "platform/process.h"

namespace {

// Takes the messages of an odd parameter number on the grid of the first one.
class OddParameters final : public common::GribFamily {
public:
    bool wanted(const common::Message& m) override { return m.peek.parameter() % 2 == 1; }
    common::Take header(const common::Message& m, const grib::GribField& header) override {
        const std::span<const std::uint8_t> message = m.scan.message();
        static constexpr std::uint8_t kMarker[4] = {'7', '7', '7', '7'};
        if (message.size() < 4 || !std::equal(message.end() - 4, message.end(), kMarker)) std::abort();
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
        OddParameters family;
        common::RunStatus status;
        common::RecordLoop loop(family, status);
        loop.scan(scan, {path, 1});
    } catch (const platform::Stop&) {
        // A message longer than the buffer, or of another edition, ends the run.
    }
    return 0;
}
