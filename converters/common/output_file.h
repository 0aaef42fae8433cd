// The packed output of a run: the grid configuration file, the grid set-up
// (pakset) and the packed data file on its unit, and the time periods
// written into it. A period opens with its first field, takes fields of
// its date and closes with pakndx; the next field opens the next period.
// One period per run is the special case of a single close.
//
//   OutputFile out(20, "DATA.NAM");
//   out.set_up("CFG_NAM", config);   // writes the file, pakset
//   out.open_data_file();            // new, reused, or of another grid
//   out.write(field, "TEMP", 5, time);
//   out.close_period();              // pakndx
//   out.finish();                    // cut a reused file, close the unit
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packed/config_file.h"

namespace common {

// The date and forecast hour a field is written with.
struct FieldTime {
    int year = 0;  // two digits
    int month = 0, day = 0, hour = 0, minute = 0;
    int forecast_hour = 0;
};

class OutputFile {
public:
    OutputFile(int unit, std::string data_file);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes the grid configuration file and sets the grid up on the unit
    // (pakset, which reads the file back). A file that cannot be written
    // ends the run (plain stop, status 1).
    void set_up(const std::string& config_file, const packed::GridConfig& config);

    // Sets the grid up from a grid configuration file that already exists
    // (pakset alone); the file is the caller's and discard() keeps it.
    void set_up_existing(const std::string& config_file);

    // Opens the packed data file on the unit (direct access, records of
    // NX*NY+50 bytes): created when absent, reused in place when it is of
    // this grid. An existing file that cannot belong to the grid would leave
    // misaligned bytes in every slot not written: it is emptied, with the
    // line "Existing data file has another grid, rewritten: ", and counts as
    // new. Returns whether the file is new.
    bool open_data_file();

    // Whether the data file was new (or emptied) when opened.
    bool is_new() const { return is_new_; }
    // pakrec's initialisation flag for the first field of every period: 1
    // pre-writes the period. By default 1 on a new file and 0 on a reused
    // one; a converter with its own pre-writer sets 0.
    void set_init_flag(int flag) { init_flag_ = flag; }

    // Packs a field into its record of the current period (pakrec); the
    // first field after the set-up or a close opens the next period.
    void write(std::span<const float> field, std::string_view id, int level, const FieldTime& time);

    // Fields written since the current period opened.
    int fields_in_period() const { return fields_in_period_; }
    // Periods closed so far.
    int periods_closed() const { return periods_closed_; }

    // Closes the current period: its index records (pakndx).
    void close_period();

    // Ends the output: a reused file keeps nothing of an earlier run after
    // the last period written; the unit is closed.
    void finish();

    // Ends an output that received no field: the unit is closed, and the
    // configuration file written and a data file this run created (or
    // emptied) are removed, so nothing misleading is left behind.
    void discard();

    int unit() const { return unit_; }
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    int nz() const { return nz_; }
    int nxy() const { return nx_ * ny_; }
    const std::string& data_file() const { return data_file_; }
    // The packed bytes of the field written last.
    std::span<const std::uint8_t> work() const { return work_; }

private:
    int unit_;
    std::string data_file_;
    std::string config_file_;
    int nx_ = 0, ny_ = 0, nz_ = 0;
    bool is_new_ = false;
    int init_flag_ = 0;
    int fields_in_period_ = 0;
    int periods_closed_ = 0;
    std::vector<std::uint8_t> work_;
};

}  // namespace common
