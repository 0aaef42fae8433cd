// Helpers of the end-to-end tests of the regional programs: running a
// program on the committed fixtures, the values eccodes decoded from them,
// patching a message's octets, and checks of what a run wrote (records
// holding a given field, placeholders, a whole pre-written period).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packed_reader.h"
#include "run_program.h"

namespace regtest {

// --- running the programs ---------------------------------------------------

// Path of a committed fixture of the regional tests.
std::string fixture(const std::string& name);

// Runs a program of the suite in dir.
pkdtest::RunResult run(const std::string& program, const std::vector<std::string>& args, const pkdtest::TempDir& dir);

bool contains(const std::string& text, const std::string& part);

// The lines of a program's output that start with prefix, in order.
std::vector<std::string> lines_starting_with(const std::string& out, const std::string& prefix);

// Run without arguments, the program prints exactly its usage text (each
// line ended), ends normally and leaves nothing behind.
void expect_usage(const std::string& program, const std::string& text);
void expect_usage(const std::string& program, const std::vector<std::string>& lines);

// A run that wanted no message: the line that says so, status 1 and no
// data file left.
void expect_nothing_wanted(const pkdtest::RunResult& r, const std::string& data_file);

// The run printed one "Record:" line, for the first record of the run:
// its table row, level line, level type and identifier.
void expect_one_record_line(const std::string& out, int row, int level_line, int level_type, const std::string& id);

// Reads a data file that must be sound and hold one period.
pkdtest::PackedFile read_one_period(const std::string& path);

// --- fixtures ---------------------------------------------------------------

// The values eccodes decodes from each message of a fixture, in file order
// (message order of the points); a point left out by the bit map is -999.
std::vector<std::vector<float>> decoded_values(const std::string& name);

// Each value times the factor, in single precision.
std::vector<float> scaled(const std::vector<float>& values, float factor);

// Level index in the labels (1 = first upper line) of a level among a
// program's upper levels.
template <class Level, class Value>
int level_index(const std::vector<Level>& levels, const Value& value) {
    for (std::size_t l = 0; l < levels.size(); ++l) {
        if (levels[l] == value) return static_cast<int>(l) + 1;
    }
    ADD_FAILURE() << "no level " << value;
    return -1;
}

// The first message of a GRIB file's bytes (its length from octets 5-7).
std::string first_message(const std::string& bytes);

// Writes a fixture into dir as "long.grib1" with its first message grown to
// `length` octets (its data section padded, its lengths agreeing); returns
// the path.
std::string with_message_length(const pkdtest::TempDir& dir, const std::string& fixture_name, std::size_t length);

// The octets of a message's product definition that the record selection
// of the programs reads.
struct PdsOctets {
    int parameter = 0, level_type = 0, level_value = 0;
    int p1 = 0, p2 = 0, time_range = 0;
};

// A message with those octets set.
std::string patched_message(std::string message, const PdsOctets& octets);
// The first message of a fixture with those octets set.
std::string patched_first_message(const std::string& fixture_name, const PdsOctets& octets);

// --- records holding a field ------------------------------------------------

// What packing a field gives.
struct Packing {
    std::vector<std::uint8_t> bytes;
    int exponent = 0;
    float precision = 0.0f;
};
Packing pack(const std::vector<float>& field, int nx, int ny);

// The record carries the bytes and exponent that packing the field gives.
void expect_bytes(const pkdtest::Record& r, const std::vector<float>& field, int nx, int ny);

// As expect_bytes; also, unpacked, every value lies within half a packing
// step of the field plus the rounding of the running value, and a value the
// unpacking sets to zero (below the precision) within the precision more.
void expect_packed_field(const pkdtest::Record& r, const std::vector<float>& field, int nx, int ny);

// The record of id at a level index (0 = surface line) holds the field.
void expect_record(const pkdtest::Period& period, const std::string& id, int level_index,
                   const std::vector<float>& field, int nx, int ny);

void expect_placeholder(const pkdtest::Period& period, const std::string& id, int level_index);

// Records of the period that hold a field (not placeholders).
int written_records(const pkdtest::Period& period);

// --- whole data files, read record by record --------------------------------

// A 50-character label and the data part of one record.
struct RawRecord {
    int number = 0;
    pkdtest::Label label;
    std::vector<std::uint8_t> data;
};

std::vector<RawRecord> read_records(const std::string& path, int nxy);

// A placeholder: blanks ending in a carriage return, forecast hour -1 and no
// packing values.
bool is_blank_placeholder(const RawRecord& r);

// One field the run must have written.
struct Written {
    std::string id;
    int level = 0;              // level index of the label, 0 = surface line
    std::vector<float> values;  // as eccodes decodes them
    float factor = 1.0f;
};

// What a period of a program must look like.
struct Layout {
    int nx = 0, ny = 0;
    int index_records = 1;
    std::vector<std::vector<std::string>> ids;  // per level line, surface line first
    bool surface_named = false;  // placeholders of the surface line carry the surface identifiers
    bool closed = true;          // the index records have been written
    std::array<int, 5> date{};   // year, month, day, hour and forecast hour of the period
    std::string grid;            // grid number as the labels carry it
};

// The record holds the written field, its values times the factor
// (expect_packed_field).
void expect_field(const RawRecord& r, const Written& w, int nx, int ny);

// Checks every record of a data file that holds one period: the file holds
// exactly the index records and one record per variable and level line;
// each written field sits in its own slot with its values; every other slot
// is a placeholder labelled for that slot.
void check_period(const std::string& path, const Layout& layout, const std::vector<Written>& written);

}  // namespace regtest
