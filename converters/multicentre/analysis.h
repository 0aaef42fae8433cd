// The analysis of dastrin's input files, and the saved analysis "CFG_GRIB".
//
// Before anything is written, every input file is read once through the
// record loop, decoding only the header of each message (the analysis is a
// family whose header step analyses the message and leaves it): the
// forecast centre and with it the variable tables, the vertical coordinate
// and the upper levels, which surface and upper variables are present
// where, the input latitude-longitude grid and whether the times come in
// order. After the last file a few fixed decisions follow (surface
// reference field, moisture variable, required height); the result is
// saved in "CFG_GRIB" with the run's first field, and a later run given
// -q 1 reloads it (setprog) instead of analysing again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/record_loop.h"
#include "common/run_status.h"
#include "grib/record_scan.h"
#include "metdata.h"
#include "options.h"

namespace multicentre {

inline constexpr const char* kSavedAnalysisFile = "CFG_GRIB";

// The largest message an input scan accepts: a GRIB edition 1 length has
// three octets, so every message is read.
std::size_t message_limit();

// The message buffer grows to a message longer than any before it
// (buffer_size follows, "Input buffer allocation: " in the log; "GRIB
// Buffer allocation error: " and numbered stop 107 when memory runs out).
void grow_message_buffer(grib::GribScanner& scan, int& buffer_size);

class FileAnalysis final : public common::GribFamily {
public:
    FileAnalysis(Metdata& md, const Options& options, common::RunStatus& status, common::RunLog* log);

    // Analyses one input file from its start. The messages of a primary
    // file valid at or after end_time (analysis_end) are not analysed: a
    // file in time order (in_time_order: the valid times of all its
    // messages never decrease) ends its scan at the first of them, any
    // other is read to its end for the messages of the analysed times.
    // A header that does not decode is named (its line, then the file and
    // the message's byte offset) and left out, and numbered stop 108 is kept
    // in status; a message cut short or whose length cannot hold its
    // sections is named by the scan and marks status failed.
    //
    // Stops at once: 110 an unsupported centre; plain stops (status 1) for
    // an input grid that is not a latitude-longitude grid, is too large or
    // whose rows' order cannot be told, more than 65 upper levels, fewer
    // than 2 hybrid half levels.
    void analyze(grib::GribScanner& scan, const common::InputFile& file, int file_type,
                 std::optional<std::int64_t> end_time = std::nullopt, bool in_time_order = true);

    // After the last file: the final decisions, which take an upper
    // variable as present when any level holds it. Stops: 113 neither
    // terrain height nor surface pressure; 1131 pressure levels without
    // height on any of them; a plain stop (status 1) for no message in any
    // file.
    void finish();

    // Messages analysed so far.
    int messages() const { return messages_; }

    // The record loop's steps.
    // A constant file's messages are not dated.
    bool dated(const common::Message&) const override { return file_type_ != kConstant; }
    void reading(const common::Message& message) override;
    common::Take header(const common::Message& message, const grib::GribField& header) override;
    // The grid description the analysed input grid was read from, once
    // read: until then the loop checks each message's values against its
    // own grid first, so that a damaged message does not give the run its
    // grid. (The analysis takes no message, so none is compared with it.)
    const grib::Kgds* input_grid() const override { return setgrd_ ? &grid_kgds_ : nullptr; }
    grib::GribField& values() override { return md_.field; }
    std::string field_name() const override { return {}; }
    void field(const common::Message&, grib::GribField&) override {}
    // The analysis decodes headers only.
    common::DecodeFailures failures() const override { return {"Error GRBHDR: ", "Error GRBDEC: ", 108, std::nullopt}; }

private:
    // One decoded message; false when the scan of this file ends here.
    bool message(int file_type);
    bool date_message();
    void set_tables();
    void allocate_levels();
    void discover_levels();
    void match_surface();
    void match_upper();
    void set_grid();
    void final_decisions();

    Metdata& md_;
    Analysis& a_;
    const Options& options_;
    common::RecordLoop loop_;
    grib::GribScanner* scan_ = nullptr;  // of the file being analysed
    int file_type_ = kPrimary;
    std::optional<std::int64_t> end_time_;  // of the analysed times of a primary file
    bool in_time_order_ = true;
    bool setmdl_ = false, setlvl_ = false, set2dv_ = false, set3dv_ = false, setgrd_ = false;
    grib::Kgds grid_kgds_{};  // of the message the input grid was read from
    int messages_ = 0;
    // Times of the file being analysed, whole valid times in minutes from
    // 1900 (MessageDate).
    bool dated_ = false;
    std::int64_t first_time_ = 0, latest_time_ = 0;
};

// Writes the analysis to "CFG_GRIB": 29 length-framed records (plain stop,
// status 1, when the file cannot be written).
void save_analysis(const Analysis& analysis, const std::string& path = kSavedAnalysisFile);

// Reloads a saved analysis (setprog). A file that is short, badly framed or
// holds counts or sizes beyond the tables is refused with a message naming
// it (plain stop, status 1) before anything is sized by it. The last
// latitude and longitude of the input grid, which the file does not hold,
// are derived from the first ones, the spacings and the sizes.
void setprog(Metdata& md, const std::string& path = kSavedAnalysisFile);

}  // namespace multicentre
