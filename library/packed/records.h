// The record level of a packed data file, shared by the writer and the
// pre-writers: the label builder, the file on a grid's unit and the writing
// of one record. Internal to the packed data library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "packed/packed_state.h"

namespace platform {
class DirectFile;
}

namespace packed {

// A record label: seven I2 fields (year, month, day, hour, forecast hour,
// level index, grid number) or six I2 fields and the two grid letters, then
// the identifier (A4), the exponent (I4), the precision and the first value
// (E14.7 each). label_grid holds the grid letters or the grid number as
// written I2.
std::string make_label(const std::array<char, 2>& label_grid, int year, int month, int day, int hour,
                       int forecast_hour, int level_index, const VariableId& id, int exponent, float precision,
                       float first_value);

// A pre-written record, a placeholder that readers take for a missing
// field: the label of the date with forecast hour -1, the level index and
// the identifier, packing values 0; a data part of nxy - 1 blanks and a
// carriage return (13). Its checksum in the period's header is 0.
std::string placeholder_label(const std::array<char, 2>& label_grid, int year, int month, int day, int hour,
                              int level_index, const VariableId& id);
std::vector<std::uint8_t> placeholder_data(int nxy);

// The identifier as the 4-character field of the file: cut to 4 characters,
// a shorter one padded with blanks on the right.
VariableId as_id(std::string_view id);

// The packed data file a writer writes, of the grid's record length
// (numbered stop 900 naming routine otherwise).
platform::DirectFile& grid_data_file(const char* routine, const GridRecord& grid, platform::DirectFile* file);

class RecordWriter;

// Writes one record (numbered stop 900 naming routine when it fails).
void write_or_stop(const char* routine, RecordWriter& writer, platform::DirectFile& file, std::int64_t record,
                   const std::string& label, std::span<const std::uint8_t> data);

// Codes a field of the grid into work with the row-difference packing, the
// results in out (numbered stop 900 naming routine, the identifier and the
// level line for a field that cannot be packed).
void pack_or_stop(const char* routine, std::span<const float> field, std::span<std::uint8_t> work,
                  const GridRecord& grid, const VariableId& id, int level, PakVal& out);

// Writes records of one length: the label, then the data part completed
// with zero bytes when shorter, in one write and without copying the data.
class RecordWriter {
public:
    explicit RecordWriter(platform::DirectFile& file) : file_(file) {}
    // False when the write fails.
    bool write(std::int64_t record, const std::string& label, std::span<const std::uint8_t> data);

private:
    platform::DirectFile& file_;
};

}  // namespace packed
