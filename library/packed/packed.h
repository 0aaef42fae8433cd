// The packed data library: the PKD format's output side. Output-grid set-up
// from a grid configuration file (and the writer of that file), the
// row-difference packing, the record writer that fills the time periods of a
// packed data file and writes their index records, the period pre-writers,
// and the facts about a period's layout that converters need.
//
// The converter opens the packed data file itself as a direct-access unit
// (platform::DirectFile, records of NX*NY+50 bytes) on the unit it gave to
// pakset; the library writes to the file on that unit.
//
// Every error of this library throws platform::Stop: the numbered stop 900
// with its "*ERROR* " message lines (datini: a plain stop with status 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class DirectFile;
}

namespace packed {

// Label values and checksum of a coded field.
struct PakVal {
    float precision = 0.0f;
    int exponent = 0;
    float first_value = 0.0f;
    int checksum = 0;
};

// Forgets every set-up of the entry points below (program start).
void reset_run_state();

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

// Pre-writes one time period of a new packed data file, from record 1,
// with placeholder records (a converter's own pre-writer, where pakrec's
// initialisation flag is not used):
//   - the index records, each labelled "NULL" at level index 0;
//   - for each level line L = 1..nz and each variable k = 1..nvar[L-1], one
//     record labelled with level index L-1 and "NULL", except that on the
//     surface line (L = 1) the k-th of surface_ids names the record when
//     surface_ids holds one.
// Every label is the standard record label of year, month, day, hour,
// forecast hour -1, the level index, grid_number written I2, the identifier,
// exponent 0, precision 0.0 and first value 0.0; every data part is
// cvar[0..nxy-1] filled with blanks and ending in a carriage return (13).
//
// The number of index records is the one pakset computed for the grid on
// unit; when no grid of nxy points is set up on unit it is computed from
// nvar by the same rule (index_records below). So the placeholders sit in
// the slots where pakrec writes the fields and pakndx the index records.
//
// A plain stop (status 1) with a "*ERROR* datini: " line when nxy is below
// 1, cvar holds fewer than nxy bytes, nz is not within 1..nvar.size(), a
// count is negative, no direct-access file of records of nxy + 50 bytes is
// open on unit, or a write fails.
void datini(int unit, std::span<std::uint8_t> cvar, int nxy, int nz, std::span<const int> nvar, int grid_number,
            int year, int month, int day, int hour, std::span<const std::string_view> surface_ids = {});

// The fields of a record label as the writers put them (standard or
// wide-grid layout): year, month, day, hour, forecast hour and level index
// (I2 each), the grid number or grid letters (2 characters), the identifier
// (A4), the packing exponent (I4), the precision and the first value
// (E14.7 each).
struct RecordLabel {
    int year = 0, month = 0, day = 0, hour = 0;
    int forecast_hour = 0;  // -1 on a placeholder record
    int level_index = 0;    // 0 = surface line
    std::string grid;       // columns 13-14
    std::string id;         // columns 15-18
    int exponent = 0;
    float precision = 0.0f;
    float first_value = 0.0f;  // read back as the nearest single-precision real
};

// Reads a record's label from its first 50 characters; nullopt when the
// text is shorter or a numeric field does not read as a number. A blank
// numeric field reads as 0.
std::optional<RecordLabel> read_label(std::string_view label);

// --- Rewriting fields of periods already written ---
//
// A converter that turns its fields after their periods were closed (a
// wind rotation over the finished file) reads a record back, writes it
// again in place and puts the new checksum into the period's header.

// A data record read back: its label and its field decoded whole.
struct StoredField {
    RecordLabel label;
    std::vector<float> values;  // nx*ny values, row by row from point (1, 1)
};

// Reads data record `record` of the packed data file of the grid on unit
// and decodes it whole (pakinp, no checksum). nullopt when the record is
// not in the file whole or its label does not read.
std::optional<StoredField> read_field(int unit, std::int64_t record);

// Packs values (nx*ny of them) into data record `record` of the grid on
// unit in place of what it held. The label keeps the date, forecast hour,
// level index, grid number or grid letters and identifier of `label` and
// takes the new packing exponent, precision and first value. Returns the
// field's rotating checksum, which the period's header must then carry
// (rewrite_checksums). Numbered stop 900 as in pakrec when no grid is set
// up on unit, the field cannot be packed or the record cannot be written.
int rewrite_field(int unit, std::int64_t record, const RecordLabel& label, std::span<const float> values);

// The checksum of a variable's slot in a period's extended header: its
// level line and its position on the line (both from 1).
struct HeaderChecksum {
    int level = 0;
    int position = 0;
    int checksum = 0;
};

// Puts checksums into the extended header of the period of the grid on
// unit that starts at record period_start: the period's index records are
// read, the checksums set in their slots and the records written back
// under their own labels; the rest of the header is left as it was.
// Numbered stop 900 when no grid is set up on unit, the index records
// cannot be read whole, their header is not this grid's, or a slot lies
// outside the grid's level lines.
void rewrite_checksums(int unit, std::int64_t period_start, std::span<const HeaderChecksum> checksums);

// Last record of the current (or last closed) time period of the grid on
// unit; 0 when no period has been opened. A converter that reuses an
// existing data file cuts the file after this record at the end of its run.
int period_last_record(int unit);

// --- The layout of a time period ---

// Bytes of a record label.
inline constexpr int label_length = 50;

// Length of the extended header of a period whose level lines hold these
// variable counts: 108 characters, then 8 per level and 8 per variable.
long long header_length(std::span<const int> variable_counts);
// Refuses (numbered stop 900, pakset's lines) a grid of nxy points whose
// header of that length is longer than the limit or whose grid is smaller
// than the fixed part of a header. pakset applies it; a writer can apply it
// before it writes a configuration file that pakset would refuse.
void check_header_fits(long long header_length, long long nxy);
// Index records that carry a header of that length on a grid of nxy points.
long long index_records(long long header_length, long long nxy);
// Records of one time period: the index records, then one per variable.
long long records_per_period(std::span<const int> variable_counts, long long nxy);

// Whether an existing packed data file (opened with records of nx*ny + 50
// bytes) can be reused in place for an nx by ny grid: it holds a whole
// number of records, at least one, and its first record's index header
// (with the thousands from the label's grid letters in a file of a grid of
// 1000 or more points a side) gives that NX and NY.
bool data_file_fits_grid(platform::DirectFile& file, int nx, int ny);

}  // namespace packed
