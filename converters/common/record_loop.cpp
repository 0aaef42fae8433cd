// The record loop of the GRIB converters.
#include "record_loop.h"

#include "packed/writer.h"
#include "run_log.h"

namespace common {

using platform::Stop;

std::string message_place(std::string_view file, std::int64_t offset) {
    return platform::message_line("file", file, "byte offset", offset);
}

// Reads the offset from the scanner at the time of the call, so the place is this message's only
// while the scan still stands at it.
std::string Message::place() const { return message_place(file.name, offset()); }

namespace {

// The decoder's status as the family words it; a grid type the decoder does
// not read is named by number and kind instead.
std::string decode_failure(std::string_view line, int status, const grib::GribField& field) {
    // A grid type the decoder cannot read gets a line of its own, "grid type N (NAME) is not
    // supported", in place of the family's wording and the bare status.
    if (status == grib::kGribBadGridType) {
        const int type = field.grid_type();
        return "grid type " + std::to_string(type) + " (" + std::string(grib::grid_type_name(type)) +
               ") is not supported";
    }
    // Any other status is the family's lead (such as "Error GRBDEC: ") followed by the status
    // number.
    return platform::message_line(line, status);
}

std::string skipped_line(const std::string& where, const std::string& name) {
    // With an empty name the line ends at the place, with no trailing blank; header failures use
    // this, as no field is selected yet.
    return "Record skipped: " + where + (name.empty() ? "" : " " + name);
}

}  // namespace

// Each difference is "NAME VALUE (RUN_GRID OTHER)", the first after a space and the rest after ",
// ". An "element" difference gets its element number appended so the two elements can be told
// apart; an empty span gives an empty string.
std::string differences_text(std::span<const grib::GridDifference> differences, std::string_view run_grid) {
    std::string text;
    for (std::size_t k = 0; k < differences.size(); ++k) {
        const grib::GridDifference& d = differences[k];
        std::string name(d.name);
        if (name == "element") name += " " + std::to_string(d.element);
        text += (k == 0 ? " " : ", ") + name + " " + std::to_string(d.value) + " (" + std::string(run_grid) + " " +
                std::to_string(d.other) + ")";
    }
    return text;
}

std::string other_grid_line(const OtherGrid& how, std::string_view file, std::int64_t offset,
                            const std::string& field_name, const grib::Kgds& message, const grib::Kgds& run) {
    // The family's lead, the place and the field name, then a colon with the differences
    // (geometry_differences) straight after it.
    return platform::message_line(how.lead, message_place(file, offset), field_name) + ":" +
           differences_text(grib::geometry_differences(message, run), how.run_grid);
}

std::string other_table_line(std::string_view file, std::int64_t offset, int parameter, int centre,
                             int table_version, std::string_view tables_read) {
    return platform::message_line("Record skipped, parameter", parameter,
                                  "is of another centre's table:", message_place(file, offset) + ":", "centre",
                                  std::to_string(centre) + ",", "table version", table_version,
                                  "(the run reads " + std::string(tables_read) + ")");
}

bool ncep_table_read(const Message& m, RunStatus& status, RunLog* log) {
    // A message of a table the run reads passes silently; otherwise it is named, the run is marked
    // failed but goes on, and false tells the caller to leave the message.
    if (reads_ncep_numbers(m.peek.centre(), m.peek.table_version())) return true;
    say_line(other_table_line(m.file.name, m.offset(), m.peek.parameter(), m.peek.centre(), m.peek.table_version(),
                              kNcepTables),
             log);
    status.fail();
    return false;
}

std::optional<std::string> accumulation_warning(std::string_view id, const grib::Kpds& kpds, std::string_view file,
                                                std::int64_t offset) {
    // Only messages whose element 16 is the accumulation indicator are compared; every other
    // message gets no warning.
    if (kpds(16) != grib::kTimeRangeAccumulation) return std::nullopt;
    // The period in hours by its time unit; none when it cannot be dated
    // (the record loop passes such a message over).
    const grib::PeriodReading reading = grib::read_periods(kpds);
    if (!reading.periods) return std::nullopt;
    // The periods are in hours, so they are turned into minutes for the shared rule: P1 0, P2 24
    // gives 1440 minutes, against 360 for an id naming 6 hours, which is a warning. P2 == 0 marks
    // a period that ends at the forecast's start.
    return accumulation_warning(id, 60 * (reading.periods->p2 - reading.periods->p1), reading.periods->p2 == 0,
                                file, offset);
}

std::optional<std::string> accumulation_warning(std::string_view id, int minutes, bool forecast_start,
                                                std::string_view file, std::int64_t offset) {
    const std::optional<int> hours = named_interval(id);
    // No warning when the id names no interval (an empty id included), when the period matches, or
    // when an empty period ends at the forecast's start.
    if (!hours || minutes == *hours * 60 || (minutes == 0 && forecast_start)) return std::nullopt;
    // Exactly 60 minutes reads "1 hour", whole hours read "N hours" (0 gives "0 hours", 120 gives
    // "2 hours"), and anything else is in minutes (90 gives "90 minutes").
    const std::string period = minutes == 60         ? std::string("1 hour")
                               : minutes % 60 == 0 ? std::to_string(minutes / 60) + " hours"
                                                 : std::to_string(minutes) + " minutes";
    return platform::message_line("*WARNING*", id, "written from an accumulation of " + period + ", not",
                                  std::to_string(*hours) + ":", message_place(file, offset));
}

std::optional<std::string> undatable_line(const grib::PdsPeek& peek, std::string_view file, std::int64_t offset) {
    const std::optional<grib::Kpds> kpds = peek.product_definition();
    // When the peek holds no product definition there is nothing to date here; the decoder names
    // the message when it reads it.
    if (!kpds) return std::nullopt;
    const grib::TimeReading reading = grib::read_time(*kpds);
    // A message that can be dated gives nullopt; otherwise the reader's fault text ends the line.
    if (reading.time) return std::nullopt;
    return "GRIB message passed over, its forecast time cannot be dated: " + message_place(file, offset) + ", " +
           reading.fault;
}

packed::FieldTime field_time(const grib::ValidTime& t) {
    // Aggregate initialisation, so this order must follow the member order of packed::FieldTime.
    return {t.year, t.month, t.day, t.hour, t.minute, t.forecast_hour, t.whole};
}

void field_refused(const platform::Stop& refused, std::string_view file, std::int64_t offset, const std::string& name,
                   RunStatus& status, RunLog* log) {
    // The writer's own lines come first, then the skipped line. The run ends with the writer's
    // numbered stop, but only once the rest is converted.
    for (const std::string& line : refused.lines()) say_line(line, log);
    say_line(skipped_line(message_place(file, offset), name), log);
    status.end_with(Stop::numbered(refused.code()));
}

void RecordLoop::say_line(const std::string& line) { common::say_line(line, log_); }

void RecordLoop::skipped(const Message& m, const std::string& name) { say_line(skipped_line(m.place(), name)); }

void RecordLoop::values_failed(const Message& m, const DecodeFailures& failures, int status,
                               const grib::GribField& field, const std::string& name) {
    say_line(decode_failure(failures.values_line, status, field));
    skipped(m, name);
    // The family decides how the run ends: with its numbered stop for bad values, or otherwise by
    // simply being marked failed.
    if (failures.values_stop) {
        status_.end_with(Stop::numbered(*failures.values_stop));
    } else {
        status_.fail();
    }
}

bool RecordLoop::values_add_up(const Message& m, const DecodeFailures& failures, const std::string& name) {
    // Checks the message in hand against the grid description header_ holds, so it must run after
    // the header decode of the same message.
    const int status = grib::check_values(m.scan.message(), header_.kgds);
    if (status == grib::kGribOk) return true;
    values_failed(m, failures, status, header_, name);
    return false;
}

ScanEnd RecordLoop::scan(grib::GribScanner& scan, const InputFile& file) {
    // Read once per file; every failure line of this scan uses the same wording.
    const DecodeFailures failures = family_.failures();
    ScanEnd end = ScanEnd::end_of_file;
    while (std::optional<grib::PdsPeek> peek = scan.next()) {
        const Message m{file, scan, *peek};
        // Every message found is recorded before any selection, so skipped and undatable messages
        // appear in the inventory too.
        status_.inventory().add(file.name, m.offset(), peek->centre(), peek->parameter(), peek->level_type());
        try {
            // Dating comes before wanted(), so an undatable message is named whether the family
            // wants it or not.
            if (family_.dated(m)) {
                if (const std::optional<std::string> line = undatable_line(*peek, file.name, m.offset())) {
                    // Named once however often the file is scanned; the
                    // run ends as failed (scan.damaged()).
                    if (scan.name_once(*line)) say_line(*line);
                    continue;
                }
            }
            if (!family_.wanted(m)) continue;
            family_.reading(m);
            // A message cut short or whose length does not hold its
            // sections: the scan has said so (and ended the file when cut).
            if (!scan.read()) continue;

            // header_ is a member reused across messages, so a message without a grid description
            // keeps the grid decoded before it.
            const int header_status = grib::decode(scan.message(), header_, /*header_only=*/true);
            if (header_status != 0) {
                say_line(decode_failure(failures.header_line, header_status, header_));
                skipped(m, "");
                if (failures.header_stop) {
                    status_.end_with(Stop::numbered(*failures.header_stop));
                } else {
                    status_.fail();
                }
                continue;
            }
            // Until the run has its grid, the family may set the run up from
            // this header: a message whose values do not add up with its grid
            // is left out first, as its values would be (the field is not
            // selected yet, so it is named by its place alone).
            if (!family_.input_grid() && !values_add_up(m, failures, "")) continue;
            // Longitudes coded below 0 or from 360 up are brought into 0 to
            // 360 before any family reads them.
            grib::longitudes_from_0_to_360(header_.kgds);
            // Coordinates are in 0 to 360 by now, so the family selects and sets up from
            // normalised longitudes.
            const Take take = family_.header(m, header_);
            if (take == Take::skip) continue;
            if (take == Take::later) {
                // The scanner is moved back to this message so that the next scan of the file
                // starts by reading it again. The break still reaches the damaged check below.
                scan.seek(m.offset());
                end = ScanEnd::later;
                break;
            }
            // Checked after header(), which may be where the family first sets its input grid.
            if (const grib::Kgds* input = family_.input_grid(); input && !grib::same_geometry(header_.kgds, *input)) {
                // A grid description its own values disagree with is damaged,
                // not another grid.
                if (!values_add_up(m, failures, family_.field_name())) continue;
                const OtherGrid how = family_.other_grid();
                say_line(other_grid_line(how, m.file.name, m.offset(), family_.field_name(), header_.kgds, *input));
                // A message on another grid fails the run without ending it; the scan goes on with
                // the next message.
                status_.fail();
                continue;
            }

            // The values, from the header state of this message (a message
            // without a grid description keeps the grid before it).
            grib::GribField& field = family_.values();
            // The value storage starts from the header's state, so the full decode sees the same
            // product and grid description.
            field.kpds = header_.kpds;
            field.kgds = header_.kgds;
            field.kptr = header_.kptr;
            field.vcoord = header_.vcoord;
            if (const int values_status = grib::decode(scan.message(), field); values_status != 0) {
                values_failed(m, failures, values_status, field, family_.field_name());
                continue;
            }

            // Brought into 0 to 360 again after the full decode, before decoded() and the fill
            // look at the grid.
            grib::longitudes_from_0_to_360(field.kgds);
            family_.decoded(m, field);
            // Filled here only when the family gives a window and the message has a bit map;
            // otherwise the family fills on its own grid.
            if (const std::optional<Window> window = family_.fill_window(); window && field.has_bit_map()) {
                // Element 2 of the grid description is passed along with the window, and the
                // result gives the missing and total point counts.
                const FillResult fill = fill_missing(field.values, field.kbms(), field.kgds(2), *window);
                if (fill.missing > 0) {
                    BitmapCounts counts;
                    counts.missing = fill.missing;
                    counts.points = fill.points;
                    counts.skipped = !fill.any_valid();
                    say_line(bitmap_warning(family_.field_name(), counts));
                    // With no valid point left the field is skipped after the warning and never
                    // reaches field(); the run's status is left as it was.
                    if (!fill.any_valid()) continue;
                }
            }
            // Warned after the fill and before field(), so a field skipped for its bit map gets no
            // accumulation warning.
            if (const std::optional<std::string> line =
                    accumulation_warning(family_.accumulation_id(), field.kpds, m.file.name, m.offset())) {
                say_line(*line);
            }
            family_.field(m, field);
        } catch (const packed::FieldRefused& refused) {
            // The field is left out; the rest is converted.
            field_refused(refused, m.file.name, m.offset(), family_.field_name(), status_, log_);
        } catch (const platform::OutputFailure&) {
            // An output the folder does not let the run write: no message
            // is at fault.
            throw;
        } catch (Stop& stop) {
            // The earlier handlers catch the refused field (a Stop, as field_refused takes it as
            // one) and output failures first. Any other stop gets the message's place added before
            // it ends the run.
            stop.line("At GRIB message:", m.place());
            throw;
        }
    }
    // Any message the scan named as damaged fails the run, even when the scan stopped early with
    // later.
    if (scan.damaged()) status_.fail();
    return end;
}

std::string bitmap_warning(std::string_view name, const BitmapCounts& c, std::string_view source) {
    const std::string head = "*WARNING* " + std::string(source) + ": " + std::string(name) + ":";
    // When every point is missing and the field is skipped, the counts add nothing, so the short
    // line is used.
    if (c.missing == c.points && c.skipped) return platform::message_line(head, "no valid point, field skipped");
    // Output points mean the field was placed on another grid, so both the input and output counts
    // are given; filled counts as 0 when unset.
    if (c.output_points) {
        if (c.skipped) {
            return platform::message_line(head, c.missing, "of", c.points,
                                          "input points missing, no output point has a valid neighbour, field skipped");
        }
        return platform::message_line(head, c.missing, "of", c.points,
                                      "input points missing, interpolated from the valid ones;", c.filled.value_or(0),
                                      "of", *c.output_points, "output points filled from the nearest valid point");
    }
    if (c.skipped) return platform::message_line(head, "no valid point, field skipped");
    return platform::message_line(head, c.missing, "of", c.points, "points missing, filled from the nearest valid point");
}

}  // namespace common
