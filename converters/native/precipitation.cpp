// Precipitation carried between runs in "RAIN.SUM" and "RAIN.3HR".
#include "precipitation.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/process.h"
#include "platform/units.h"

namespace native {

namespace {

const std::string kSumFile = "RAIN.SUM";
const std::string kThreeHourFile = "RAIN.3HR";

std::vector<std::uint8_t> to_bytes(std::span<const float> field) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(field.size() * 4);
    for (float v : field) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return bytes;
}

bool write_state(const std::string& name, std::span<const float> field) {
    auto file = platform::SequentialFile::open(name, platform::SequentialFile::Mode::Write);
    const bool ok = file && file->write_record(to_bytes(field)) && file->close();
    if (!ok) platform::say("Unable to write the precipitation file: ", name);
    return ok;
}

// Writes a state file with the output's first field, and logs it.
void write_with_first_field(common::OutputFile& output, common::RunStatus& status, common::RunLog& log,
                            const std::string& name, std::span<const float> field, int forecast_hour) {
    output.with_first_field([&status, &log, name, forecast_hour, values = std::vector<float>(field.begin(), field.end())] {
        if (write_state(name, values)) {
            log.line("Updated " + name + " at forecast hour: ", forecast_hour);
        } else {
            status.fail();
        }
    });
}

}  // namespace

Precipitation::Precipitation(int nx, int ny, int popt, common::RunLog& log)
    : points_(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny)), popt_(popt), log_(log) {}

float Precipitation::sum(std::span<const float> field) const {
    float total = 0.0f;
    for (float v : field) total += v;
    return total;
}

std::optional<std::vector<float>> Precipitation::read_state(const std::string& name) {
    if (!platform::file_exists(name)) return std::nullopt;
    auto file = platform::SequentialFile::open(name, platform::SequentialFile::Mode::Read);
    std::optional<std::vector<std::uint8_t>> record;
    if (file) record = file->read_record();
    if (!record) {
        log_.line("Unreadable precipitation file taken as missing:", name);
        return std::nullopt;
    }
    if (record->size() != points_ * 4) {
        log_.line("Precipitation file does not hold the output grid, taken as missing:", name, "values",
                  record->size() / 4, "expected", points_);
        return std::nullopt;
    }
    std::vector<float> field(points_);
    for (std::size_t k = 0; k < points_; ++k) {
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) bits |= std::uint32_t{(*record)[4 * k + static_cast<std::size_t>(b)]} << (8 * b);
        field[k] = std::bit_cast<float>(bits);
    }
    return field;
}

void Precipitation::apply(std::span<float> field, int p1, int p2, common::OutputFile& output,
                          common::RunStatus& status) {
    const int forecast_hour = std::max(p1, p2);
    const bool update = !state_read_;
    log_.line("Current Time Precip Sum: ", sum(field));

    if (update) {
        sum_ = read_state(kSumFile).value_or(std::vector<float>(points_, 0.0f));
        if (popt_ == 1) last_3h_ = read_state(kThreeHourFile);
        state_read_ = true;
    } else {
        log_.write("Precipitation state files already read and updated in this run");
    }
    log_.line("Precip  (from RAIN.SUM): ", sum(sum_));

    if (update && forecast_hour % 3 == 0) write_with_first_field(output, status, log_, kSumFile, field, forecast_hour);

    if (popt_ == 1) {
        if (last_3h_) {
            std::copy(last_3h_->begin(), last_3h_->end(), field.begin());
            log_.write("Using previous precipitation file: RAIN.3HR");
        } else {
            std::fill(field.begin(), field.end(), 0.0f);
            log_.write("Precipitation file RAIN.3HR not found!");
        }
        return;
    }

    if (p2 - p1 < 4) {
        log_.line("Using difference precip -- no diff -- new bucket", p1, p2);
    } else {
        log_.line("Using difference precip - accumulating bucket", p1, p2);
        for (std::size_t k = 0; k < points_; ++k) field[k] = field[k] - sum_[k];
        log_.line("Difference precipitation Sum: ", sum(field));
    }
    if (update && forecast_hour % 3 == 0) {
        write_with_first_field(output, status, log_, kThreeHourFile, field, forecast_hour);
    }
}

}  // namespace native
