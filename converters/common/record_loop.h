// The record loop every GRIB converter runs over its input files, written
// once: the record scan finds each message, the family's selection takes or
// leaves it, its header is decoded and its grid checked against the run's
// input grid, its values are decoded, the points its bit map marks missing
// are filled, and the family's step does the rest with the field (the
// regional programs scale and write it, the global ones and dastrin
// interpolate it, the native-grid ones remap and pair it).
//
// A message that cannot be converted is said once and the run goes on with
// the next: the scan's line for a message cut short, with a damaged length
// or without its end marker (wanted or not), a message whose time cannot be
// dated in hours (wanted or not: a time unit of months or one the GRIB table
// does not define, a period that is not a whole number of hours, an
// interval that ends before it starts; undatable_line), the decoder's status ("Error GRBDEC: ", "Error GRBHDR: "), a field
// the packed writer refuses (its lines, a date that is not the period's
// among them). Each is followed by one line naming the file and the
// message's byte offset, and the run ends with a status other than 0 once
// the rest is converted (RunStatus). A stop thrown by a step ends the run
// with one line more that names the file and the byte offset of the message
// it stopped at, unless it is an output that cannot be written
// (platform::OutputFailure), which is no message's fault. Every message
// found goes into the run's inventory (RunStatus::inventory), which a run
// that converted nothing shows. A message taken whose grid is not the run's
// is skipped with one line that names what differs (other_grid_line), and
// the run ends with status 1 once the rest is converted, as a field it
// wanted is not in the output; a field written from an accumulation over another period than its
// identifier names comes with a warning line (accumulation_warning).
//
//   class Family : public common::GribFamily { ... };
//   common::RecordLoop loop(family, status, log);
//   grib::GribScanner scan(path, buffer_limit);
//   loop.scan(scan, file);
//
// A message whose packed values do not add up with its grid or bit map is
// damaged (the decoder's status 12, its line saying what does not add up),
// also where its header alone would have set the run up or named it as on
// another grid (GribFamily::input_grid).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/missing_points.h"
#include "common/run_status.h"
#include "common/tables.h"
#include "grib/record_scan.h"
#include "packed/writer.h"

namespace common {

class RunLog;

// A message the loop found, as the family's steps see it.
struct Message {
    const InputFile& file;
    const grib::GribScanner& scan;  // offset(), length(), and message() once read
    const grib::PdsPeek& peek;      // its first 36 octets

    std::int64_t offset() const { return scan.offset(); }
    // "file F byte offset N", as every line that names the message says it.
    std::string place() const;
};

// Where a message is, as the lines that name one say it: "file F byte
// offset N".
std::string message_place(std::string_view file, std::int64_t offset);

// What a family's header step says of a message.
enum class Take {
    yes,    // decode its values and convert it
    skip,   // leave it (the family said why, or it is not wanted)
    later,  // end this file's scan here; the message is read again by the next scan
};

// How a family words the failures of its messages, and the numbered stop
// (if any) that ends a run after such a message once the rest is converted.
struct DecodeFailures {
    std::string_view header_line = "Error GRBDEC: ";  // the header does not decode
    std::string_view values_line = "Error GRBDEC: ";  // the values do not decode
    std::optional<int> header_stop;                   // none: status 1
    std::optional<int> values_stop;
};

// How a family words a message on another grid than its run's.
struct OtherGrid {
    std::string lead = "Record skipped, its grid differs from the input grid:";
    std::string_view run_grid = "input grid";  // what the run's values are called
};

// The line of a message skipped because its grid is not the run's: the
// family's lead, the file and byte offset, the field, then each element of
// the grid description that differs, with the message's value and the
// run's ("...: file F byte offset N MSLP at level 1: first latitude 12190
// (output grid 12191)").
std::string other_grid_line(const OtherGrid& how, std::string_view file, std::int64_t offset,
                            const std::string& field_name, const grib::Kgds& message, const grib::Kgds& run);

// The differences of such a line, each with a space or a comma before it:
// " points along a row 145 (input grid 144), last longitude 0 (input grid
// 357500)"; run_grid is what the run's values are called.
std::string differences_text(std::span<const grib::GridDifference> differences, std::string_view run_grid);

// The line of a message passed over because its parameter number belongs to
// a table the run does not read: "Record skipped, parameter 11 is of another
// centre's table: file F byte offset N: centre 98, table version 128 (the
// run reads TABLES)", tables_read saying the tables the run reads.
std::string other_table_line(std::string_view file, std::int64_t offset, int parameter, int centre,
                             int table_version, std::string_view tables_read);

// Whether a message that a program reading NCEP's numbers takes by its
// numbers is of a table it reads (reads_ncep_numbers). If not, the message
// is named (other_table_line, on standard output and in the log) and the
// run ends with status 1 once the rest is converted: the field its number
// names was not given.
bool ncep_table_read(const Message& message, RunStatus& status, RunLog* log = nullptr);

// What a family does with the messages of its input files.
class GribFamily {
public:
    virtual ~GribFamily() = default;

    // Whether the message's time is read: a message whose time cannot be
    // dated (grib::read_time) is then named and passed over before the
    // family sees it. Default: every message is dated; a family that never
    // dates a file's messages (a file of constant fields) says so.
    virtual bool dated(const Message&) const { return true; }
    // From the first octets, before the message is read: whether it is
    // wanted (the families that select by the peek). Default: every message
    // is read and its header decoded.
    virtual bool wanted(const Message&) { return true; }
    // A message about to be read whole: a family that reports the growth of
    // its message buffer does so here.
    virtual void reading(const Message&) {}
    // The message's header (product definition and grid description):
    // the family selects by it, dates it, and sets its output up from the
    // first message it takes.
    virtual Take header(const Message& message, const grib::GribField& header) = 0;
    // The grid every message taken must be on, once the run has one
    // (grib::same_geometry); nullptr: none yet. Until the run has one, the
    // loop checks the values of each message against its own grid before
    // its header reaches header() (grib::check_values), so that a damaged
    // message never sets the run up; after, a message taken on another grid
    // is checked so before it is named as such.
    virtual const grib::Kgds* input_grid() const { return nullptr; }
    // How the family words a message taken whose grid is another, which the
    // loop skips with one line (other_grid_line); the run fails.
    virtual OtherGrid other_grid() const { return {}; }
    // Storage for the values of the message taken (its capacity is the
    // family's limit of grid points).
    virtual grib::GribField& values() = 0;
    // The values decoded, before the bit map is filled: a family that sets
    // its output up from the first whole message does so here.
    virtual void decoded(const Message&, grib::GribField&) {}
    // The window in which the loop fills the points a bit map marks missing
    // from the nearest valid point before the family's step; nullopt: the
    // family places the field on its output grid and fills there itself.
    virtual std::optional<Window> fill_window() const { return std::nullopt; }
    // The name of the field taken, for the loop's lines ("TEMP at level 5").
    virtual std::string field_name() const = 0;
    // The identifier the field taken is written under when the family
    // writes the message's values as they stand: the loop warns when it
    // names an accumulation interval the message's differs from
    // (accumulation_warning). Empty: none (the default; a family that
    // builds the field from a state it keeps, such as a bucket differenced
    // between runs).
    virtual std::string_view accumulation_id() const { return {}; }
    // The field, decoded (and filled): the family's step.
    virtual void field(const Message& message, grib::GribField& field) = 0;

    // How the family words the failures of its messages.
    virtual DecodeFailures failures() const { return {}; }
};

// How the scan of a file ended.
enum class ScanEnd { end_of_file, later };

class RecordLoop {
public:
    // The lines of the loop go to standard output and, when the run keeps
    // one, to its log.
    RecordLoop(GribFamily& family, RunStatus& status, RunLog* log = nullptr)
        : family_(family), status_(status), log_(log) {}

    // Runs the loop over the file from where its scan stands.
    ScanEnd scan(grib::GribScanner& scan, const InputFile& file);

    // Says a line on standard output and in the log.
    template <class... Values>
    void say(const Values&... values) {
        say_line(platform::message_line(values...));
    }
    void say_line(const std::string& line);

private:
    void skipped(const Message& message, const std::string& name);
    // Says that the values of a message do not decode (the decoder's status
    // as the family words it, then "Record skipped: file F byte offset N
    // NAME") and ends the run as the family does for such a message.
    void values_failed(const Message& message, const DecodeFailures& failures, int status,
                       const grib::GribField& field, const std::string& name);
    // Whether the bit map and packed values of the message in hand add up
    // with the grid its header decoded to (grib::check_values); a message
    // whose do not is said as one whose values do not decode.
    bool values_add_up(const Message& message, const DecodeFailures& failures, const std::string& name);

    GribFamily& family_;
    RunStatus& status_;
    RunLog* log_;
    grib::GribField header_{1};
};

// The line of a message whose time cannot be dated (grib::read_time),
// which the loop passes over: "GRIB message passed over, its forecast time
// cannot be dated: file F byte offset N, time-range indicator 0, time unit 0
// (minute), P1 90, P2 0: not a whole number of hours". nullopt for a
// message that can be dated, and for one whose first octets hold no product
// definition with a date (the decoder names it when it is read).
std::optional<std::string> undatable_line(const grib::PdsPeek& peek, std::string_view file, std::int64_t offset);

// The date and forecast hour a field is written with, from its message's
// valid time, with the whole valid time its period is checked by.
packed::FieldTime field_time(const grib::ValidTime& time);

// The warning of a message whose accumulation period (time-range indicator
// 4, P2 - P1 in hours by its time unit) differs from the interval its
// identifier names (named_interval): "*WARNING* TPP6 written from an
// accumulation of 24 hours, not 6: file F byte offset N". nullopt when the
// identifier names no interval, the message holds no accumulation, its
// period cannot be dated, or it agrees. An empty period is named ("of 0
// hours") unless it ends at the forecast's start (P2 = 0), where the
// model's bucket is empty by design.
std::optional<std::string> accumulation_warning(std::string_view id, const grib::Kpds& kpds, std::string_view file,
                                                std::int64_t offset);

// The same rule for a field written under id from an accumulation of
// `minutes` built by the program itself (a bucket differenced between
// runs); forecast_start: the period ends at the forecast's start.
std::optional<std::string> accumulation_warning(std::string_view id, int minutes, bool forecast_start,
                                                std::string_view file, std::int64_t offset);

// Says that a field the packed writer refused is left out: the writer's
// lines, then "Record skipped: file F byte offset N NAME" (on standard output
// and in the log); the run ends with the writer's stop once the rest is
// converted. The loop does this for the field of the message in hand; a
// family that writes a field later (a wind component kept for its partner)
// calls it itself.
void field_refused(const platform::Stop& refused, std::string_view file, std::int64_t offset, const std::string& name,
                   RunStatus& status, RunLog* log);

// The warning of a field whose bit map marks points missing. On the input
// grid: "*WARNING* bit map: NAME: N of M points missing, filled from the
// nearest valid point"; placed on another grid: "... N of M input points
// missing, interpolated from the valid ones; K of L output points filled
// from the nearest valid point"; without a valid point left: "... field
// skipped". `source` names what marks the points missing in place of "bit
// map" (kaltrim: "undefined values").
struct BitmapCounts {
    std::size_t missing = 0, points = 0;                   // of the input field
    std::optional<std::size_t> filled, output_points;      // of the output grid, when placed on another
    bool skipped = false;
};
std::string bitmap_warning(std::string_view field_name, const BitmapCounts& counts,
                           std::string_view source = "bit map");

}  // namespace common
