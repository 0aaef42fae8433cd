// Helpers of brivant's tests: its committed fixtures and their decoded
// values, messages taken apart and patched, the reference values from PROJ,
// and runs of the real program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packed_reader.h"
#include "run_program.h"

namespace nattest {

constexpr int kNxe = 21;
constexpr int kNye = 41;

// Path of a committed fixture of these tests.
std::string fixture(const std::string& name);

// Copies fixtures into dir under their own names.
void copy_fixtures(const pkdtest::TempDir& dir, const std::vector<std::string>& names);

// Runs brivant in dir.
pkdtest::RunResult brivant(const std::vector<std::string>& args, const pkdtest::TempDir& dir);

bool contains(const std::string& text, const std::string& part);

// --- messages ----------------------------------------------------------------

// The messages of a GRIB file, each whole (by their length octets).
std::vector<std::string> messages(const std::string& fixture_name);
std::string join(const std::vector<std::string>& messages);

// A message with octet n (from 1) of its product definition set.
std::string with_pds_octet(std::string message, int n, int value);
// A message with octet n (from 1) of its grid description set.
std::string with_gds_octet(std::string message, int n, int value);
// A message with its level (product definition octets 11-12).
std::string with_level(std::string message, int level);

// Messages of egrid_fh03.grib1 by their place in the file.
enum Fh03 : std::size_t {
    kUnwanted, kShgt, kMslp, kTpp3, kT02m, kU10m, kV10m, kPrss, kUstr,
    kUwnd2, kVwnd2, kTemp2, kTemp3, kTemp4, kTemp5, kWwnd2, kSphu2, kTken2,
};

// --- values ------------------------------------------------------------------

// The values ecCodes decodes from each message of a fixture, in file order
// (message order of the points: rows of 21 from the south, west first).
std::vector<std::vector<float>> decoded_values(const std::string& fixture_name);

// The value of input point (column from the west, row) of a field.
inline float at(const std::vector<float>& field, int i, int j) {
    return field[static_cast<std::size_t>((j - 1) * kNxe + (i - 1))];
}

// --- reference values from PROJ ------------------------------------------------

struct ReferencePoint {
    int i = 0, j = 0;             // output point
    int mass_i = 0, mass_j = 0;   // input mass point (0 0: equally near two)
    int wind_i = 0, wind_j = 0;   // input wind point (0 0: equally near two)
    std::array<double, 4> winds{};  // U10M, V10M, UWND, VWND on the output grid
};

struct Reference {
    int nxp = 0, nyp = 0, clat = 0, clon = 0, res = 0;
    std::vector<ReferencePoint> points;  // row by row from the south-west
};

Reference read_reference(const std::string& name);

// --- the output ----------------------------------------------------------------

// Reads a data file that must be sound.
pkdtest::PackedFile read_data(const std::string& path);

// The record of id at a level index, unpacked.
std::vector<float> unpacked(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny);

// Lines of the log file that start with prefix.
std::vector<std::string> log_lines(const pkdtest::TempDir& dir, const std::string& prefix);

// Four-byte little-endian reals of a length-framed record, as a state file
// holds them; empty when the file is not one such record.
std::vector<float> state_file(const std::string& path);

}  // namespace nattest
