// The packed data library: output-grid set-up from a grid configuration
// file, row-difference packing, and the record writer that fills the time
// periods of a packed data file and writes their index records.
//
// The converter opens the packed data file itself as a direct-access unit
// (platform::DirectFile, records of NX*NY+50 bytes) on the unit it gave to
// pakset; the library writes to the file on that unit.
//
// Every error of this library writes its message lines on standard output
// and ends the run with the numbered stop 900.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace packed {

// Reads the grid configuration file named by file_name (falling back to
// "METDATA.CFG", then to a name read from standard input; file_name is
// updated to the name used) and registers the grid under unit. The packed
// data file's first period starts at start_record. Returns NX, NY, NZ.
void pakset(int unit, std::string& file_name, int start_record, int& nx, int& ny, int& nz);

// Packs one field (nx*ny values, row by row from the south-west corner) into
// its record of the current period. work receives the packed bytes (nxy of
// them). level counts the level lines from 1 (1 = surface line).
// init_flag 1 pre-writes every record of the period this call opens.
void pakrec(int unit, std::span<const float> field, std::span<std::uint8_t> work, int nx, int ny, int nxy,
            std::string_view id, int year, int month, int day, int hour, int minute, int forecast_hour,
            int level, int init_flag);

// Closes the current period of the grid on unit: writes its index records.
void pakndx(int unit);

// Row-difference coding of a field into bytes (see pakrec).
void pakout(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny, int nxy, float& precision,
            int& exponent, float& first_value, int& checksum);

// Decodes the lx by ly window whose lower-left point is (first_column,
// first_row) of an nx by ny packed field into window (lx*ly values).
// checksum: 0 on entry asks for the rotating checksum of all bytes.
void pakinp(std::span<float> window, std::span<const std::uint8_t> bytes, int nx, int ny, int first_column,
            int first_row, int lx, int ly, float precision, int exponent, float first_value, int& checksum);

}  // namespace packed
