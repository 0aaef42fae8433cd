// The period extraction: within each time period the driver calls xtract
// once per input file. xtract runs the record loop over the file: the
// extraction's header step selects and dates each message, the loop checks
// its grid and decodes it, and the field step puts it on the output grid
// and writes it with pakrec.
//
// The periods are the valid times of the primary file's selected messages,
// from the earliest; each takes from every file the selected messages of
// its time. A file whose selected messages come in time order is read from
// where the previous period left it: the scan ends at the first selected
// message of another date, which the loop leaves for a later call, or at
// the end of the file. A file whose messages do not (all U winds of two
// steps, then all V winds) is taken by valid time (TimeTable): each period
// reads the messages of its time wherever they stand in the file, going
// from one to the next without reading the others.
//
// The period's date is the valid time of the primary file's first selected
// message of its time. Supplemental files add their messages of that time;
// their messages of earlier times (times the primary file lacks) are
// skipped with a line in the log, and a later time waits for its period. A
// constant file gives its first surface field, which goes into every
// period.
//
// A message that cannot be converted is named and left out, and the rest is
// converted: a header that does not decode ("Error GRBHDR: ", the run ends
// with numbered stop 102), values that do not decode ("Error GRBDEC: ", stop
// 103), a field the packed writer refuses (stop 900), a selected message on
// another grid than the analysed one (status 1), a message of a table
// variable that "CFG_PKD" has no record for (LeftOutMessages, status 1).
// The grid every message taken must be on is the grid description of the
// first selected message that matches the analysed input grid.
//
// Winds on the conformal grids: every U and V component is written as it
// comes, relative to east and north (common::Orientation::earth), until a
// "UWND" is directly followed by its "VWND" of the same level (UVSET). From
// then on the components of each pair (common::kWindPairs) are paired by
// identifier and level within the period, turned to the grid's axes and
// written together; a component left without its partner at the end of the
// period is left out and named, its record keeping what the period holds
// there (common::LoneComponents), unless its partner was written relative
// to east and north in the period, when both are left to the post-run pass
// (common::turn_written_winds), which puts the placeholder back over a
// component it finds without its partner.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "common/record_loop.h"
#include "common/run_status.h"
#include "common/wind_pairs.h"
#include "grib/record_scan.h"
#include "metdata.h"
#include "options.h"
#include "platform/units.h"
#include "regrid.h"
#include "selection.h"
#include "time_index.h"

namespace multicentre {

// What a call of xtract ended with (kret).
enum Kret : int {
    kCaptured = 0,   // a constant file's field was captured
    kLater = 1,      // the file's next selected message belongs to a later period
    kExhausted = 2,  // the file has no further message
};

// An input file during the extraction.
struct SourceFile {
    grib::GribScanner* scan = nullptr;
    common::InputFile file;     // its name and place, for the record loop's lines
    int type = kPrimary;        // kCapturedConstant once a constant file's field is captured
    std::int64_t kbyte = 0;     // where the next search for a message starts
    bool exhausted = false;
    // A dated file whose selected messages are not in time order: taken by
    // valid time. size: the file's length, where a visit ends.
    std::optional<TimeTable> by_time;
    std::int64_t size = 0;
    // A constant file's captured field, its identifier and where it came from.
    std::vector<float> constant;
    Id konst = kBlankId;
    std::string konst_where;
    bool nothing_to_capture = false;
};

// The messages of table variables that "CFG_PKD" has no record for
// (Selection::left_out), named once per identifier and level value when the
// periods are done (in the order of identifiers and levels), on standard
// output and in the log, with the file and byte offset of the first of them
// met and how many were left out:
// "Variable not on its level line in CFG_PKD, skipped:  TEMP level 300
// file F byte offset N (4 messages)".
class LeftOutMessages {
public:
    void add(const LeftOut& message, std::string_view file, std::int64_t offset);
    // Names those added since the last call.
    void name();

private:
    struct Count {
        LeftOut message;
        std::string first;  // file and byte offset
        int messages = 0;
    };
    std::vector<Count> counts_;
};

// The time file: one line per period written, its date.
inline constexpr const char* kTimeFile = "PKDTIME";

class Extraction final : public common::GribFamily {
public:
    Extraction(Metdata& md, common::OutputFile& out, Regrid& regrid, common::RunStatus& status,
               common::LoneComponents& lone, LeftOutMessages& left_out, common::RunLog* log);

    // A new period: its date is not known yet.
    void begin_period();

    // Converts the file's messages of the current period (the first
    // selected message of the primary file fixes the period's date).
    Kret xtract(SourceFile& file);

    // Ends the period's extraction: the wind components still waiting for
    // their partners are written, then the constant fields when the period
    // holds any other field. Returns whether the period holds a field.
    bool end_period(std::vector<SourceFile>& files);

    bool period_dated() const { return period_.has_value(); }
    const MessageDate& period() const { return *period_; }
    // Records written so far in the run (KREC).
    int records_written() const { return krec_; }
    bool uvset() const { return uvset_; }

    // The record loop's steps. A constant file's messages are not dated.
    bool dated(const common::Message&) const override {
        return file_->type != kConstant && file_->type != kCapturedConstant;
    }
    bool wanted(const common::Message& message) override;
    void reading(const common::Message& message) override;
    common::Take header(const common::Message& message, const grib::GribField& header) override;
    const grib::Kgds* input_grid() const override { return grid_ ? &*grid_ : nullptr; }
    common::OtherGrid other_grid() const override {
        return {"Message not on the analysed input grid:", "input grid"};
    }
    grib::GribField& values() override { return md_.field; }
    void decoded(const common::Message& message, grib::GribField& field) override;
    std::string field_name() const override;
    std::string_view accumulation_id() const override {
        return selected_ ? id_text(selected_->id) : std::string_view();
    }
    void field(const common::Message& message, grib::GribField& field) override;
    common::DecodeFailures failures() const override { return {"Error GRBHDR: ", "Error GRBDEC: ", 102, 103}; }

private:
    // The first message taken is not on the grid the analysis found: three
    // lines (the message's grid and the analysed one), the run fails.
    void off_analysed_grid(const common::Message& message, const grib::GribField& header);

    // A field on the output grid, ready to be written.
    struct FieldInfo {
        Id id = kBlankId;
        int level = 0;  // L
        common::FieldTime time;
        int level_value = 0, p1 = 0, p2 = 0;  // for the log line
        std::string where;                    // the file and byte offset of its message
    };
    // A wind component waiting for its partner (UVSET).
    struct Pending {
        FieldInfo info;
        std::vector<float> values;
    };

    // The messages of the period's time in a file taken by valid time, read
    // one after another: the scan goes from each straight to the next.
    struct Visit {
        std::vector<std::int64_t> offsets;  // ascending
        std::size_t next = 0;
        // Whether the message at offset is one to read; otherwise the scan
        // is sent ahead to the next one (or past the end of the file),
        // always forward.
        bool take(std::int64_t offset, grib::GribScanner& scan, std::int64_t end);
    };
    Kret visit(SourceFile& file);

    void output(const FieldInfo& info);
    void write(std::span<const float> values, const FieldInfo& info, common::Orientation orientation,
               common::WriteKind kind = common::WriteKind::new_field);
    // A write outside the record loop: a field the writer refuses is named
    // as the loop names it, and the rest goes on.
    void write_or_name(std::span<const float> values, const FieldInfo& info, common::Orientation orientation);
    // u_again: the U component was written before, relative to east and north.
    void write_pair(std::vector<float>& u, const FieldInfo& u_info, std::vector<float>& v, const FieldInfo& v_info,
                    bool u_again = false);
    void write_unpaired(const Pending& pending);
    void apply_flux(const Id& id, const common::Message& message);
    void leave_out(const LeftOut& message, std::string_view file, std::int64_t offset);
    void other_tables(const OtherTables& message, std::string_view file, std::int64_t offset);
    // The entries of a file taken by valid time that "CFG_PKD" has no record
    // for or of a centre whose tables are not the run's, valid up to until
    // (all when nullopt), left out once each.
    void leave_out_entries(SourceFile& file, std::optional<std::int64_t> until);
    bool written_earth_relative(std::int64_t record) const;

    Metdata& md_;
    common::OutputFile& out_;
    Regrid& regrid_;
    common::RunStatus& status_;
    common::LoneComponents& lone_;
    LeftOutMessages& left_out_;
    common::RecordLoop loop_;
    SourceFile* file_ = nullptr;         // the file being scanned
    std::optional<grib::Kgds> grid_;     // the grid description of every message taken
    std::optional<Selected> selected_;   // the message in hand
    std::optional<Visit> visit_;        // of the file being scanned, when it is taken by valid time
    MessageDate date_;
    std::optional<MessageDate> period_;
    bool dated_once_ = false;
    int krec_ = 0;
    bool uvset_ = false;
    std::vector<float> svar_;  // the current field on the output grid
    // The previous field written in this period (for the first UWND/VWND
    // pair), and its values when it was a "UWND".
    std::optional<FieldInfo> previous_;
    std::vector<float> pvar_;
    common::WindPairing<Pending> pairing_;
    // The 6-hour LTHF, DSWF and SHTF fields of ECMWF input, by identifier
    // and the whole initial time of their forecast (minutes from 1900).
    std::map<std::pair<std::string, std::int64_t>, std::vector<float>> flux_;
    // The fluxes written as the mean over 12 hours (no 6-hour field of their
    // forecast), named once each.
    std::set<std::string> twelve_hour_means_;
    common::FieldTime last_time_;                      // of the last field written in the period
};

}  // namespace multicentre
