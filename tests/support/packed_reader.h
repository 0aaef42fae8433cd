// Test-side reader of packed data files, written from the file layout and
// the unpacking rules alone (it shares no code with the library), so that
// tests can check what the library and the converters write.
//
// read_packed_file walks every time period of a file and collects every
// inconsistency it finds in `problems`; a sound file gives an empty list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pkdtest {

struct Label {
    int year = 0, month = 0, day = 0, hour = 0, forecast_hour = 0, level = 0;
    std::string grid;  // columns 13-14: the grid number (I2) or the grid letters
    std::string id;    // columns 15-18
    int exponent = 0;
    float precision = 0.0f, first_value = 0.0f;
    std::string text;  // the 50 label characters
};

struct Record {
    int number = 0;  // record number in the file, from 1
    Label label;
    std::vector<std::uint8_t> data;  // NX*NY bytes
};

struct HeaderLevel {
    float value = 0.0f;
    std::string value_text;                          // the 6 header columns
    std::vector<std::pair<std::string, int>> vars;  // identifier, checksum
};

struct Header {
    std::string model;
    int forecast_hour = 0, minutes = 0;
    std::array<float, 12> grids{};  // NaN where the columns do not hold a number (asterisks)
    std::array<std::string, 12> grid_text;
    // nx and ny as written in the header (modulo 1000 in a wide-grid file).
    int nx = 0, ny = 0, nz = 0, vertical_coordinate = 0, lenh = 0;
    std::vector<HeaderLevel> levels;
    std::string text;  // the LENH header characters
};

struct Period {
    int first_record = 0;
    std::vector<Record> index_records;
    Header header;
    std::vector<Record> data_records;  // in header order: levels upward, variables in line order
};

struct PackedFile {
    int nx = 0, ny = 0;  // full grid sizes (thousands restored from the grid letters)
    std::vector<Period> periods;
    std::vector<std::string> problems;  // every inconsistency found; empty when the file is sound
};

// Reads and checks a whole packed data file. NX and NY come from the first
// index record's header (columns 94-99), their thousands from the grid
// letters of its label in a wide-grid file.
PackedFile read_packed_file(const std::string& path);

// Decodes a whole data record from its own label values: the first column
// row by row from the first value, every row from its first column to the
// right; outside the first column a value smaller in magnitude than the
// precision comes back as 0.
std::vector<float> unpack(const Record& r, int nx, int ny);

// A pre-written record: NX*NY-1 blanks and a carriage return, forecast hour -1.
bool is_placeholder(const Record& r);

// The data record of a variable at a level index (0 = surface line); the
// later slot when an identifier appears twice on a level. nullptr if none.
const Record* find(const Period& period, const std::string& id, int level_index);

// The data records of got whose label or bytes differ from want's at the
// same place (period by period, record by record; a record want lacks
// counts as differing, paired with nullptr): got's record, then want's,
// pointers into the two files.
std::vector<std::pair<const Record*, const Record*>> differing_records(const PackedFile& got, const PackedFile& want);

// Parses a 50-character label (exposed for tests of labels alone).
Label parse_label(const std::string& text);

// Rotating checksum of a byte sequence: add each byte, subtract 255
// whenever the sum reaches 256.
int rotating_checksum(const std::vector<std::uint8_t>& bytes);

}  // namespace pkdtest
