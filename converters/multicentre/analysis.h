// The analysis of dastrin's input files, and the saved analysis "CFG_GRIB".
//
// Before anything is written, every input file is read once, decoding only
// the header of each message: the forecast centre and with it the variable
// tables, the vertical coordinate and the upper levels, which surface and
// upper variables are present where, the input latitude-longitude grid and
// whether the times come in order. After the last file a few fixed
// decisions follow (surface reference field, moisture variable, required
// height) and the result is saved in "CFG_GRIB", from which a later run
// given -q 1 reloads it (setprog) instead of analysing again.
#pragma once

#include <string>

#include "grib_input.h"
#include "metdata.h"
#include "options.h"

namespace multicentre {

inline constexpr const char* kSavedAnalysisFile = "CFG_GRIB";

class FileAnalysis {
public:
    FileAnalysis(Metdata& md, const Options& options);

    // Analyses one input file from its start. The last file of the list also
    // takes the final decisions and writes "CFG_GRIB".
    //
    // Stops: 108 a header that does not decode; 110 an unsupported centre;
    // 113 neither terrain height nor surface pressure; 1131 pressure levels
    // without height. Plain stops (status 1): no message in any file, an
    // input grid that is not a latitude-longitude grid or is too large,
    // more than 65 upper levels, fewer than 2 hybrid half levels.
    void analyze(GribInput& input, int file_type, bool last);

    // Messages analysed so far.
    int messages() const { return messages_; }

private:
    // One decoded message; false when the scan of this file ends here.
    bool message(int file_type);
    bool date_message(int file_type);
    void set_tables();
    void allocate_levels();
    bool discover_levels();
    void match_surface();
    void match_upper(bool new_level);
    void set_grid();
    void final_decisions();

    Metdata& md_;
    Analysis& a_;
    const Options& options_;
    bool setmdl_ = false, setlvl_ = false, set2dv_ = false, set3dv_ = false, setgrd_ = false;
    int messages_ = 0;
    // Times of the file being analysed, minutes since 1900.
    bool dated_ = false;
    int first_time_ = 0, latest_time_ = 0;
};

// Forecast hour of a message by its time-range indicator (P1, P2 as decoded).
int forecast_hour(const grib::Kpds& kpds);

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
