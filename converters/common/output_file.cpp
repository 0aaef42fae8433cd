// The output of a run from its set-up to its end.
#include "output_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "calendar/calendar.h"
#include "platform/process.h"
#include "platform/units.h"
#include "run_log.h"
#include "run_status.h"

namespace common {

namespace {

// The fresh file that replaces an existing data file of another
// configuration: beside it, hidden, until the first field is written.
std::string fresh_name(const std::string& data_file) {
    const std::filesystem::path path(data_file);
    return (path.parent_path() / ("." + path.filename().string() + ".pending")).string();
}

void remove_quietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Write);
    if (!file) return false;
    bool ok = true;
    for (const std::string& line : lines) ok = file->write_line(line) && ok;
    return file->close() && ok;
}

OutputFile::OutputFile(std::string data_file) : data_file_(std::move(data_file)) {}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::set_up(const std::string& config_file, const packed::GridConfig& config) {
    // A grid pakset would refuse, or a value that would not read back as
    // written, is refused before anything is written.
    packed::check_config_fields(config);
    packed::check_header_fits(config);
    std::vector<std::string> lines = packed::config_lines(config);
    writer_ = std::make_unique<packed::Writer>(packed::Writer::from_lines(lines, config_file));
    config_file_ = config_file;
    config_lines_ = std::move(lines);
    nx_ = writer_->nx();
    ny_ = writer_->ny();
    nz_ = writer_->nz();
}

void OutputFile::set_up_existing(const std::string& config_file) {
    std::string name = config_file;
    writer_ = std::make_unique<packed::Writer>(packed::Writer::from_file(name));
    config_file_ = name;
    config_lines_.clear();
    nx_ = writer_->nx();
    ny_ = writer_->ny();
    nz_ = writer_->nz();
}

bool OutputFile::open_data_file() {
    const std::size_t record_length = static_cast<std::size_t>(nxy()) + packed::label_length;
    const bool existed = platform::file_exists(data_file_);
    auto file = platform::DirectFile::open(data_file_, record_length, platform::DirectFile::Access::ReadWrite);
    if (!file) throw platform::OutputFailure::plain(1).line("Unable to open the data file: ", data_file_);
    if (!file->lock()) throw another_run(data_file_);
    created_ = !existed;
    is_new_ = !existed;
    if (existed && !writer_->fits(*file)) {
        // The earlier file stays as it is, locked, until the fresh one
        // takes its place with the first field.
        fresh_path_ = fresh_name(data_file_);
        remove_quietly(fresh_path_);
        auto fresh = platform::DirectFile::open(fresh_path_, record_length, platform::DirectFile::Access::ReadWrite);
        if (!fresh || !fresh->lock() || !fresh->truncate_records(0)) {
            fresh_path_.clear();
            throw platform::OutputFailure::plain(1).line("Unable to rewrite the data file: ", data_file_);
        }
        platform::say("Existing data file has another grid, rewritten: ", data_file_);
        earlier_ = std::move(file);
        file = std::move(fresh);
        is_new_ = true;
    }
    file_ = std::move(file);
    writer_->attach(file_.get());
    init_flag_ = is_new_ ? 1 : 0;
    work_.assign(static_cast<std::size_t>(nxy()), 0);
    state_ = State::open;
    return is_new_;
}

void OutputFile::with_first_field(std::function<void()> step) {
    if (committed_) {
        step();
    } else {
        pending_.push_back(std::move(step));
    }
}

void OutputFile::write_with_first_field(const std::string& path, std::vector<std::string> lines,
                                        std::string_view what) {
    with_first_field([path, lines = std::move(lines), what = std::string(what)] {
        if (!write_lines(path, lines)) {
            throw platform::OutputFailure::plain(1).line("Unable to write the " + what + ": ", path);
        }
    });
}

void OutputFile::add_line(const std::string& path, std::string line, std::string_view what) {
    std::vector<std::string>& lines = line_files_[path];
    lines.push_back(std::move(line));
    // The whole file again: a few lines, and it never holds half a line.
    write_with_first_field(path, lines, what);
}

// A period of a reused file that opens over one of another date: the slots
// this run does not write would keep fields of that other time under this
// period's header, so the period is pre-written first. A period of the same
// date takes this run's fields beside the ones it holds.
bool OutputFile::over_another_date(const FieldTime& t) const {
    if (writer_->period_open() || !file_) return false;
    std::array<std::uint8_t, packed::label_length> text{};
    const std::int64_t at = (writer_->next_field_period() - 1) * static_cast<std::int64_t>(file_->record_length());
    if (file_->read_at(at, text) != text.size()) return false;
    const std::optional<packed::RecordLabel> label =
        packed::read_label(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    return !label || label->year != t.year % 100 || label->month != t.month || label->day != t.day ||
           label->hour != t.hour;
}

// A field of the period's year of the century, month, day and hour whose
// whole time is another (another century, another minute): the writer would
// take it, so it is refused here as the writer refuses another date.
void OutputFile::refuse_other_whole_time(const FieldTime& t) const {
    const FieldTime& period = *period_time_;
    if (t.year != period.year || t.month != period.month || t.day != period.day || t.hour != period.hour) return;
    packed::FieldRefused refused;
    refused.line("Field of another valid time than its period: " + calendar::date_time_text(*t.whole) +
                 " (the period's " + calendar::date_time_text(*period.whole) + ")");
    throw refused;
}

std::int64_t OutputFile::write(std::span<const float> field, std::string_view id, int level, const FieldTime& t,
                               Orientation orientation, WriteKind kind, std::string_view where) {
    const bool opens = !writer_->period_open();
    if (!opens && t.whole && period_time_ && period_time_->whole && *t.whole != *period_time_->whole) {
        refuse_other_whole_time(t);
    }
    const int init = init_flag_ == 0 && over_another_date(t) ? 1 : init_flag_;
    const std::int64_t record = writer_->write(field, work_, id, t, level, init);
    if (opens) period_time_ = t;
    ++fields_in_period_;
    ++fields_written_;
    if (record > 0) {
        last_record_ = std::max(last_record_, record);
        if (orientation == Orientation::earth) {
            earth_[record] = {std::string(id), level, t, writer_->period_start(), std::string(where)};
        } else {
            earth_.erase(record);
        }
        Repeats& repeats = period_records_[record];
        if (kind == WriteKind::new_field || repeats.fields == 0) ++repeats.fields;
        repeats.id = std::string(id);
        repeats.level = level;
    }
    if (!committed_) commit();
    return record;
}

// The first field is in the file: what this run writes now replaces what an
// earlier run left.
void OutputFile::commit() {
    committed_ = true;
    if (!fresh_path_.empty()) {
        std::error_code error;
        std::filesystem::rename(fresh_path_, data_file_, error);
        if (error) throw platform::OutputFailure::plain(1).line("Unable to replace the data file: ", data_file_);
        fresh_path_.clear();
        earlier_.reset();
    }
    if (!config_lines_.empty() && !write_lines(config_file_, config_lines_)) {
        throw platform::OutputFailure::plain(1).line("Unable to write the grid configuration file: ", config_file_);
    }
    std::vector<std::function<void()>> steps = std::move(pending_);
    pending_.clear();
    for (const auto& step : steps) step();
}

void OutputFile::superseded(std::string_view id, int level) { ++superseded_[{std::string(id), level}]; }

void OutputFile::close_period() {
    for (const auto& [record, repeats] : period_records_) {
        const auto replaced = superseded_.find({repeats.id, repeats.level});
        const int fields = repeats.fields + (replaced == superseded_.end() ? 0 : replaced->second);
        if (fields < 2) continue;
        platform::say(fields, "fields for", repeats.id, "at level", repeats.level, "in one period; the last one kept");
    }
    period_records_.clear();
    superseded_.clear();
    writer_->close_period();
    fields_in_period_ = 0;
    ++periods_closed_;
}

void OutputFile::finish() {
    if (file_) {
        const std::int64_t last = writer_->period_last_record();
        if (last > 0 && file_->size_bytes() > last * static_cast<std::int64_t>(file_->record_length()) &&
            !file_->truncate_records(last)) {
            throw platform::OutputFailure::plain(1).line("Unable to cut the data file after its period: ", data_file_);
        }
    }
    close_file();
    state_ = State::finished;
}

void OutputFile::discard() {
    close_file();
    remove_created();
    state_ = State::discarded;
}

void OutputFile::abandon() noexcept {
    if (state_ != State::open || !file_) {
        close_file();
        if (state_ == State::open && !committed_) remove_created();
        return;
    }
    if (!committed_) {
        discard();
        return;
    }
    try {
        if (writer_->period_open()) close_period();
    } catch (...) {
        // The stop that ended the run says what went wrong.
    }
    settle_earth_records();
    try {
        finish();
    } catch (...) {
    }
    close_file();
    state_ = State::finished;
}

void OutputFile::set_earth_pass(std::function<void(RunStatus&)> pass, RunLog* log) {
    earth_pass_ = std::move(pass);
    earth_log_ = log;
    pass_ = Pass::not_run;
}

void OutputFile::turn_earth_records(RunStatus& status) {
    if (!earth_pass_ || pass_ != Pass::not_run) return;
    pass_ = Pass::failed;  // until it returns
    earth_pass_(status);
    pass_ = Pass::done;
}

// At a stop: the pass when it has not run, with a status of its own (the
// stop ends the run as it says); what it could not settle, or everything
// when there is no pass, takes back its placeholder.
void OutputFile::settle_earth_records() noexcept {
    if (earth_.empty()) return;
    if (earth_pass_ && pass_ == Pass::not_run) {
        try {
            RunStatus own;
            turn_earth_records(own);
        } catch (...) {
            // The records it left are put back below.
        }
    }
    if (pass_ != Pass::done) put_back_earth_records();
}

void OutputFile::put_back_earth_records() noexcept {
    if (earth_.empty() || !writer_ || !file_) return;
    std::vector<std::string> put_back, left;
    std::map<std::int64_t, std::vector<packed::HeaderChecksum>> checksums;  // by period
    for (const auto& [record, written] : earth_) {
        std::string name;
        try {
            name = platform::message_line(written.id, "level", writer_->level_value(written.level));
            if (!written.place.empty()) name += " " + written.place;
            // The placeholder a pre-written period holds, under the field's
            // date, level and identifier.
            packed::RecordLabel label;
            label.year = written.time.year;
            label.month = written.time.month;
            label.day = written.time.day;
            label.hour = written.time.hour;
            label.forecast_hour = -1;
            label.level_index = written.level - 1;
            label.id = written.id;
            const packed::HeaderChecksum slot = writer_->slot_of(record);
            const int checksum = writer_->rewrite_placeholder(record, label);
            checksums[written.period].push_back({slot.level, slot.position, checksum});
            put_back.push_back(name);
        } catch (...) {
            left.push_back(name);
        }
    }
    earth_.clear();
    for (const auto& [period, slots] : checksums) {
        try {
            writer_->rewrite_checksums(period, slots);
        } catch (...) {
        }
    }
    const auto say_list = [this](const std::string& what, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::string line = what;
        for (std::size_t k = 0; k < names.size(); ++k) line += (k == 0 ? " " : "; ") + names[k];
        try {
            say_line(line, earth_log_);
        } catch (...) {
        }
    };
    say_list("*WARNING* wind components not turned to the grid's axes, put back to placeholders:", put_back);
    say_list("*WARNING* wind components not turned to the grid's axes, left relative to east and north (the records "
             "cannot be rewritten):",
             left);
}

void OutputFile::close_file() {
    if (writer_) writer_->attach(nullptr);
    if (file_) file_->close();
    file_.reset();
    earlier_.reset();
}

void OutputFile::remove_created() {
    if (!fresh_path_.empty()) {
        // The line at the opening said the file would be rewritten; without
        // a field it never was.
        remove_quietly(fresh_path_);
        try {
            platform::say("No field written, existing data file left as it was: ", data_file_);
        } catch (...) {
        }
    }
    fresh_path_.clear();
    if (created_) remove_quietly(data_file_);
    created_ = false;
}

std::vector<std::int64_t> OutputFile::earth_records() const {
    std::vector<std::int64_t> records;
    records.reserve(earth_.size());
    for (const auto& [record, written] : earth_) records.push_back(record);
    return records;
}

std::string OutputFile::earth_place(std::int64_t record) const {
    const auto written = earth_.find(record);
    return written == earth_.end() ? std::string() : written->second.place;
}

void OutputFile::turned(std::int64_t record) { earth_.erase(record); }

}  // namespace common
