// The packed output of a run.
#include "output_file.h"

#include <filesystem>

#include "packed/packed.h"
#include "platform/process.h"
#include "platform/units.h"

namespace common {

using platform::Stop;

OutputFile::OutputFile(int unit, std::string data_file) : unit_(unit), data_file_(std::move(data_file)) {}

OutputFile::~OutputFile() = default;

void OutputFile::set_up(const std::string& config_file, const packed::GridConfig& config) {
    // A grid pakset would refuse is refused before its file is written, so
    // an earlier run's configuration file stays beside its data file.
    packed::check_header_fits(config);

    if (!packed::write_config_file(config_file, config)) {
        throw Stop::plain(1).line("Unable to write the grid configuration file: ", config_file);
    }
    config_file_ = config_file;
    std::string name = config_file;
    try {
        packed::pakset(unit_, name, 1, nx_, ny_, nz_);
    } catch (const Stop&) {
        // No configuration file is left to describe a grid never set up.
        std::error_code ignored;
        std::filesystem::remove(config_file_, ignored);
        config_file_.clear();
        throw;
    }
}

void OutputFile::set_up_existing(const std::string& config_file) {
    std::string name = config_file;
    packed::pakset(unit_, name, 1, nx_, ny_, nz_);
}

bool OutputFile::open_data_file() {
    const bool existed = platform::file_exists(data_file_);
    auto data = platform::DirectFile::open(data_file_, static_cast<std::size_t>(nxy()) + packed::label_length,
                                           platform::DirectFile::Access::ReadWrite);
    if (!data) throw Stop::plain(1).line("Unable to open the data file: ", data_file_);
    is_new_ = !existed;
    if (existed && !packed::data_file_fits_grid(*data, nx_, ny_)) {
        if (!data->truncate_records(0)) throw Stop::plain(1).line("Unable to empty the data file: ", data_file_);
        platform::say("Existing data file has another grid, rewritten: ", data_file_);
        is_new_ = true;
    }
    platform::units().attach(unit_, std::move(data));
    init_flag_ = is_new_ ? 1 : 0;
    work_.assign(static_cast<std::size_t>(nxy()), 0);
    return is_new_;
}

void OutputFile::write(std::span<const float> field, std::string_view id, int level, const FieldTime& t) {
    packed::pakrec(unit_, field, work_, nx_, ny_, nxy(), id, t.year, t.month, t.day, t.hour, t.minute,
                   t.forecast_hour, level, init_flag_);
    ++fields_in_period_;
}

void OutputFile::close_period() {
    packed::pakndx(unit_);
    fields_in_period_ = 0;
    ++periods_closed_;
}

void OutputFile::finish() {
    if (auto* data = platform::units().get<platform::DirectFile>(unit_)) {
        const std::int64_t last = packed::period_last_record(unit_);
        if (last > 0 && data->size_bytes() > last * static_cast<std::int64_t>(data->record_length()) &&
            !data->truncate_records(last)) {
            throw Stop::plain(1).line("Unable to cut the data file after its period: ", data_file_);
        }
    }
    platform::units().close(unit_);
}

void OutputFile::discard() {
    platform::units().close(unit_);
    std::error_code ignored;
    if (is_new_) std::filesystem::remove(data_file_, ignored);
    if (!config_file_.empty()) std::filesystem::remove(config_file_, ignored);
}

}  // namespace common
