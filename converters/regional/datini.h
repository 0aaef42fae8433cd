// The period pre-writer `datini`: fills one time period of a new packed data
// file with placeholder records before its fields arrive, so that a field
// that never comes is still a well-formed record.
//
// Used by the regional converters that do not let pakrec pre-write the
// period, and by the global converters that share their placeholder layout.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace regional {

// Pre-writes one time period into the direct-access packed data file open
// on unit (records of nxy + 50 bytes), from record 1:
//   - the index records, each labelled "NULL" at level index 0;
//   - for each level line L = 1..nz and each variable k = 1..nvar[L-1], one
//     record labelled with level index L-1 and "NULL", except that on the
//     surface line (L = 1) the k-th of surface_ids names the record when
//     surface_ids holds one.
// Every label is the standard record label (7I2,A4,I4,2E14.7) of year,
// month, day, hour, forecast hour -1, the level index, grid_number, the
// identifier, exponent 0, precision 0.0 and first value 0.0; every data part
// is cvar[0..nxy-1] filled with blanks and ending in a carriage return
// (byte 13).
//
// The number of index records is the one pakset computed for the grid on
// unit (LENH / NXY + 1); when no grid is set up on unit it is computed the
// same way from nvar (LENH = 108 + the sum of 8 + 8 * nvar over the levels).
// The placeholders thus sit in the slots where pakrec writes the fields
// and pakndx the index records, also on grids of fewer points than the
// header has characters.
//
// Stops the run (status 1) with a message when nxy is below 1, cvar holds
// fewer than nxy bytes, nz is not within 1..nvar.size(), no direct-access
// file of records of nxy + 50 bytes is open on unit, or a write fails.
void datini(int unit, std::span<std::uint8_t> cvar, int nxy, int nz, std::span<const int> nvar, int grid_number,
            int year, int month, int day, int hour, std::span<const std::string_view> surface_ids = {});

}  // namespace regional
