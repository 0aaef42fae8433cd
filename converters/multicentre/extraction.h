// The period extraction: within each time period the driver calls xtract
// once per input file. xtract goes on reading the file where the previous
// period stopped, converts every selected message of the period onto the
// output grid and writes it with pakrec, and stops at the first selected
// message of another date, which it leaves for a later call, or at the end
// of the file.
//
// The period's date is the valid time of the primary file's first selected
// message of the period. Supplemental files add their messages of that
// time; their messages of earlier times (times the primary file lacks) are
// skipped with a line in the log, and a later time waits for its period. A
// constant file gives its first surface field, which goes into every
// period.
//
// Winds on the conformal grids: every U and V component is written as it
// comes, relative to east and north, until a "UWND" is directly followed by
// its "VWND" of the same level (UVSET). From then on the components of each
// pair ("UWND"/"VWND", "U10M"/"V10M", "UMOF"/"VMOF") are paired by
// identifier and level within the period, turned to the grid's axes and
// written together; a component left without its partner at the end of the
// period is written as it is, with a warning. Components written relative
// to east and north are turned by the post-run pass (rotate.h), so no wind
// of a conformal grid stays relative to east and north when its pair is in
// the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/output_file.h"
#include "grib_input.h"
#include "metdata.h"
#include "options.h"
#include "regrid.h"
#include "selection.h"

namespace multicentre {

// What a call of xtract ended with (kret).
enum Kret : int {
    kCaptured = 0,   // a constant file's field was captured
    kLater = 1,      // the file's next selected message belongs to a later period
    kExhausted = 2,  // the file has no further message
};

// An input file during the extraction.
struct InputFile {
    GribInput* input = nullptr;
    int type = kPrimary;        // kCapturedConstant once a constant file's field is captured
    std::int64_t kbyte = 0;     // where the next search for a message starts
    bool exhausted = false;
    // A constant file's captured field and its identifier.
    std::vector<float> constant;
    Id konst = kBlankId;
    bool nothing_to_capture = false;
};

// How a record written in this run stands.
enum class RecordState : std::uint8_t {
    none,          // not written in this run
    written,       // a field (winds already turned to the grid's axes)
    earth,         // a wind component relative to east and north, for the post-run pass
    left_unpaired  // a wind component without its partner, written as it is
};

class Extraction {
public:
    Extraction(Metdata& md, common::OutputFile& out, Regrid& regrid);

    // A new period: its date is not known yet.
    void begin_period();

    // Converts the file's messages of the current period (the first
    // selected message of the primary file fixes the period's date).
    //
    // Stops: 102 a header that does not decode, 103 a message that does
    // not decode (the log line "Error GRBHDR: " or "Error GRBDEC: " with
    // the decoder's status); a plain stop (status 1) for a selected message
    // that is not on the analysed input grid.
    Kret xtract(InputFile& file);

    // Ends the period's extraction: the wind components still waiting for
    // their partners are written, then the constant fields when the period
    // holds any other field. Returns whether the period holds a field.
    bool end_period(std::vector<InputFile>& files);

    bool period_dated() const { return period_.has_value(); }
    const MessageDate& period() const { return *period_; }
    // Records written so far in the run (KREC).
    int records_written() const { return krec_; }
    bool uvset() const { return uvset_; }
    // How each record of the data file stands (index record - 1), as far as
    // this run wrote.
    const std::vector<RecordState>& records() const { return records_; }

private:
    // A field on the output grid, ready to be written.
    struct FieldInfo {
        Id id = kBlankId;
        int level = 0;  // L
        common::FieldTime time;
        int level_value = 0, p1 = 0, p2 = 0;  // for the log line
    };
    // A wind component waiting for its partner (UVSET).
    struct Pending {
        bool is_u = false;
        FieldInfo info;
        std::vector<float> values;
    };

    void convert(const Selected& selected, const MessageDate& date, int file_type);
    void output(const FieldInfo& info);
    void write(std::span<const float> values, const FieldInfo& info, RecordState state);
    void write_pair(std::vector<float>& u, const FieldInfo& u_info, std::vector<float>& v, const FieldInfo& v_info);
    void write_unpaired(const Pending& pending);
    void apply_flux(const Id& id);
    std::int64_t record_of(const Id& id, int level) const;
    RecordState state_of(std::int64_t record) const;

    Metdata& md_;
    common::OutputFile& out_;
    Regrid& regrid_;
    std::optional<MessageDate> period_;
    bool dated_once_ = false;
    int krec_ = 0;
    bool uvset_ = false;
    std::vector<float> svar_;  // the current field on the output grid
    // The previous field written in this period (for the first UWND/VWND
    // pair), and its values when it was a "UWND".
    std::optional<FieldInfo> previous_;
    std::vector<float> pvar_;
    std::map<std::pair<int, int>, Pending> pending_;  // (pair, level) -> component
    std::map<std::string, std::vector<float>> flux_;  // last LTHF, DSWF, SHTF of ECMWF input
    common::FieldTime last_time_;                      // of the last field written in the period
    std::vector<RecordState> records_;
};

}  // namespace multicentre
