// The output of a run from its set-up to its end: the grid configuration
// file, the packed writer of the grid (its set-up, its data file, its
// periods) and the files that go with the fields (a time file, a copy of an
// input header, precipitation state). Each guarantee about what a run leaves
// on disk lives here, for every converter:
//
//   - Every check that can stop the set-up comes before anything is
//     written: the configuration's values must fit their fields, and the
//     writer is set up from the configuration's lines as pakset would read
//     them back.
//   - Nothing of an earlier run changes before this run's first field is
//     written. The configuration file and the files given to
//     with_first_field are written with the first field; an existing data
//     file of another configuration is rewritten into a fresh file that
//     takes its place with the first field. A run that ends or stops before
//     its first field leaves every earlier file byte for byte as it was and
//     removes only what it created itself (discard).
//   - An existing data file is reused in place only when it was written for
//     the whole configuration of this run (grid, levels, variables per
//     level, records per period: packed::Writer::fits). A period of this run
//     that opens over a period of another date is pre-written first, so no
//     slot of it keeps a field of another time.
//   - Once a field is written, every end closes the open period (its index
//     records), so a data file left behind always reads whole and holds
//     what was converted; a reused file keeps nothing of an earlier run
//     after the last period written.
//   - A run holds an exclusive lock on its data file while it writes; a
//     second run on the same file refuses at once and changes nothing.
//   - A file that cannot be created, opened, replaced or written ends the
//     run with a platform::OutputFailure (status 1): the folder's fault,
//     said without naming the GRIB message the run was at.
//   - No wind record is left relative to east and north in a file whose
//     winds are relative to the grid's axes, however the run ends. Records
//     written so (Orientation::earth) are turned by the pass the owner
//     gives (set_earth_pass) at the normal end and, at a stop, before the
//     stop is said; where no pass is given or the pass fails, each of them
//     takes back the placeholder of a pre-written period (checksum 0 in
//     its period's header) and one line names them all.
//
// The destructor ends an output that was neither finished nor discarded as
// a stop would (abandon), so a stop thrown anywhere in a run leaves the
// outputs as these rules say. An owner whose pass uses its own members
// calls abandon from its destructor, before those members go.
//
//   OutputFile out("DATA.NAM");
//   out.set_up("CFG_NAM", config);            // checks, pakset; nothing written
//   out.open_data_file();                     // new, reused, or rewritten
//   out.write_with_first_field("NAMTIME", {time_line});
//   out.write(field, "TEMP", 5, time);        // the first one commits
//   out.close_period();                       // pakndx
//   out.finish();                             // cut a reused file, close it
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packed/config_file.h"
#include "packed/writer.h"

namespace platform {
class DirectFile;
}

namespace common {

class RunLog;
class RunStatus;

using packed::FieldTime;

// How a wind component was written: relative to the output grid's axes (or
// not a wind at all), or relative to east and north for a pass that turns
// the pairs after the fields are written.
enum class Orientation : std::uint8_t { as_written, earth };

// Whether a write puts another field into its record, or the field the
// record holds again (turned, say): only the first counts as a field
// repeated in its period.
enum class WriteKind : std::uint8_t { new_field, same_field_again };

class OutputFile {
public:
    explicit OutputFile(std::string data_file);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The grid of the configuration: its values must fit their fields (a
    // plain stop with status 1 names the one that does not), then the
    // writer is set up from the configuration's lines (pakset's notices and
    // numbered stops 900). The file itself is written with the first field.
    void set_up(const std::string& config_file, const packed::GridConfig& config);

    // The grid from a configuration file that already exists (pakset on the
    // file); the file is the caller's and is left as it is.
    void set_up_existing(const std::string& config_file);

    // Opens the packed data file (direct access, records of NX*NY+50
    // bytes) under an exclusive lock ("Another run is writing <file> in this
    // folder", plain stop with status 1, when another run holds it):
    //   - absent: created (new);
    //   - written for this configuration: reused in place;
    //   - anything else: "Existing data file has another grid, rewritten: "
    //     and a fresh file that replaces it with the first field (new); a
    //     run that ends without a field says "No field written, existing
    //     data file left as it was: ".
    // Returns whether the file is new.
    bool open_data_file();

    // Whether the data file is new (created or rewritten).
    bool is_new() const { return is_new_; }
    // pakrec's initialisation flag for the first field of every period: 1
    // pre-writes the period. By default 1 on a new file and 0 on a reused
    // one; a converter with its own pre-writer sets 0.
    void set_init_flag(int flag) { init_flag_ = flag; }

    // A step that belongs with the fields (a time file, a state file): done
    // when the first field is written, at once when one has been.
    void with_first_field(std::function<void()> step);
    // A text file written (created or emptied) with the first field; "Unable
    // to write the <what>: <path>", plain stop with status 1, when it cannot
    // be.
    void write_with_first_field(const std::string& path, std::vector<std::string> lines,
                                std::string_view what = "file");
    // A text file of one line per period (a time file): this run's first
    // line empties it, each later line is added; written with the first
    // field, at once after it.
    void add_line(const std::string& path, std::string line, std::string_view what = "file");

    // Packs a field into its record of the current period (pakrec); the
    // first field after the set-up or a close opens the next period. Returns
    // the record written. A field the writer refuses (packed::FieldRefused)
    // changes nothing; so does a field whose whole valid time (time.whole)
    // is not the period's although its year of the century, month, day and
    // hour are (another century or minute): refused the same way, with
    // "Field of another valid time than its period: 2109-01-02 06:00 (the
    // period's 2009-01-02 06:00)". where: the place of the field's message ("file F byte
    // offset N"), kept with a record written relative to east and north for
    // the lines of the pass that turns it.
    std::int64_t write(std::span<const float> field, std::string_view id, int level, const FieldTime& time,
                       Orientation orientation = Orientation::as_written, WriteKind kind = WriteKind::new_field,
                       std::string_view where = {});

    // Fields written in the run, and since the current period opened.
    int fields_written() const { return fields_written_; }
    int fields_in_period() const { return fields_in_period_; }
    // Periods closed so far.
    int periods_closed() const { return periods_closed_; }
    // Whether the first field was written (and with it the configuration
    // file and the steps that go with the fields).
    bool committed() const { return committed_; }

    // A field of the open period replaced by a later one of the same
    // identifier and level before it was written (a wind component that
    // waited for its partner when the next of its kind came): counted with
    // the fields of that record for the line of close_period.
    void superseded(std::string_view id, int level);

    // Closes the current period: its index records (pakndx). A record that
    // received more than one field in the period (the same identifier and
    // level twice: ensemble members, a message repeated) keeps the last one,
    // and one line says so: "N fields for ID at level L in one period; the
    // last one kept".
    void close_period();

    // The normal end of an output that received fields: a reused file keeps
    // nothing of an earlier run after the last period written; the file is
    // closed.
    void finish();

    // The end of an output that received no field: the data file is closed
    // and removed when this run created it; nothing else was written.
    void discard();

    // The end after a stop: discard() when no field was written, otherwise
    // the open period closed, the records written relative to east and
    // north settled (the pass of set_earth_pass when it has not run yet,
    // else placeholders put back) and finish(). Never throws.
    void abandon() noexcept;

    // The pass that settles the records written relative to east and north
    // (common::turn_written_winds with the run's projection and its rule
    // for a component without its partner), given by the output's owner. It
    // runs once, over every period written: at the normal end, when the
    // owner calls turn_earth_records, or at a stop, in abandon, after the
    // open period is closed, with a status of its own (the stop decides how
    // the run ends). The records a pass that throws leaves unsettled, or
    // all of them when no pass is given, take back their placeholders in
    // abandon: "*WARNING* wind components not turned to the grid's axes,
    // put back to placeholders: ID level L [file F byte offset N]; ..." on
    // standard output and in log, when given.
    void set_earth_pass(std::function<void(RunStatus&)> pass, RunLog* log = nullptr);
    // Runs the pass at the normal end: status is the run's. What it throws
    // goes on to the caller; the pass is not run again.
    void turn_earth_records(RunStatus& status);

    // Records written relative to east and north (Orientation::earth) and
    // not turned since, in record order.
    std::vector<std::int64_t> earth_records() const;
    // The place of the message of a record written relative to east and
    // north, as the write gave it; empty when none was given.
    std::string earth_place(std::int64_t record) const;
    // Marks a record as no longer relative to east and north: turned to the
    // grid's axes, or a placeholder put back.
    void turned(std::int64_t record);
    // The highest record a field was written into in the run; 0 before the
    // first.
    std::int64_t last_record_written() const { return last_record_; }

    packed::Writer& writer() { return *writer_; }
    const packed::Writer& writer() const { return *writer_; }
    bool is_set_up() const { return writer_ != nullptr; }
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    int nz() const { return nz_; }
    int nxy() const { return nx_ * ny_; }
    const std::string& data_file() const { return data_file_; }
    const std::string& config_file() const { return config_file_; }
    // The packed bytes of the field written last.
    std::span<const std::uint8_t> work() const { return work_; }

private:
    enum class State { open, finished, discarded };
    void commit();
    bool over_another_date(const FieldTime& time) const;
    void refuse_other_whole_time(const FieldTime& time) const;
    void close_file();
    void remove_created();
    void settle_earth_records() noexcept;
    void put_back_earth_records() noexcept;

    std::string data_file_;
    std::string config_file_;
    std::vector<std::string> config_lines_;  // written with the first field; empty: the file is the caller's
    std::unique_ptr<packed::Writer> writer_;
    std::unique_ptr<platform::DirectFile> file_;
    std::unique_ptr<platform::DirectFile> earlier_;  // the locked file a fresh one replaces
    std::string fresh_path_;                         // the fresh file until it replaces the earlier one
    int nx_ = 0, ny_ = 0, nz_ = 0;
    bool created_ = false;  // this run created the data file
    bool is_new_ = false;
    int init_flag_ = 0;
    bool committed_ = false;
    State state_ = State::open;
    std::vector<std::function<void()>> pending_;
    std::map<std::string, std::vector<std::string>> line_files_;
    int fields_written_ = 0;
    int fields_in_period_ = 0;
    int periods_closed_ = 0;
    std::optional<FieldTime> period_time_;  // of the field that opened the current period
    std::vector<std::uint8_t> work_;
    // A record written relative to east and north and not turned since.
    struct EarthRecord {
        std::string id;
        int level = 0;  // level line, from 1
        FieldTime time;
        std::int64_t period = 0;  // first record of its period
        std::string place;        // of its message, where the write gave it
    };
    std::map<std::int64_t, EarthRecord> earth_;  // by record
    std::int64_t last_record_ = 0;
    std::function<void(RunStatus&)> earth_pass_;
    RunLog* earth_log_ = nullptr;
    enum class Pass { not_run, done, failed };
    Pass pass_ = Pass::not_run;
    struct Repeats {
        int fields = 0;
        std::string id;
        int level = 0;
    };
    std::map<std::int64_t, Repeats> period_records_;  // fields written into each record of the open period
    std::map<std::pair<std::string, int>, int> superseded_;  // by identifier and level, in the open period
};

// Writes lines to a text file (created or emptied). False on failure.
bool write_lines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace common
