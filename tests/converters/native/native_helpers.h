// Helpers of the native-grid programs' tests: the committed fixtures and
// their decoded values, messages taken apart and patched, the reference
// values from PROJ, and runs of the real programs. The E-grid constants,
// message names and reference points are brivant's fixtures'.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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
// Runs a program of the family in dir.
pkdtest::RunResult run(const std::string& program, const std::vector<std::string>& args,
                       const pkdtest::TempDir& dir);
pkdtest::RunResult colmera(const std::vector<std::string>& args, const pkdtest::TempDir& dir);
pkdtest::RunResult elvorin(const std::vector<std::string>& args, const pkdtest::TempDir& dir);

bool contains(const std::string& text, const std::string& part);

// --- messages ----------------------------------------------------------------

// The messages of a GRIB file, each whole (by their length octets).
std::vector<std::string> messages(const std::string& fixture_name);
std::string join(const std::vector<std::string>& messages);
// The byte offset of message n (from 0) in the join of the messages.
std::size_t offset_of(const std::vector<std::string>& messages, std::size_t n);

// A message with octet n (from 1) of its product definition set.
std::string with_pds_octet(std::string message, int n, int value);
// A message with octet n (from 1) of its grid description set.
std::string with_gds_octet(std::string message, int n, int value);
// A message whose resolution-and-component flag (grid description octet 17)
// has its component bit (8) turned over: the same grid of points.
std::string with_other_component_flag(std::string message);
// A message with its level (product definition octets 11-12).
std::string with_level(std::string message, int level);
// A message with a 2-octet number of its grid description (octets n, n + 1).
std::string with_gds_number(std::string message, int n, int value);

// Messages of brivant's egrid_fh03.grib1 by their place in the file.
namespace egrid {
enum Fh03 : std::size_t {
    kUnwanted, kShgt, kMslp, kTpp3, kT02m, kU10m, kV10m, kPrss, kUstr,
    kUwnd2, kVwnd2, kTemp2, kTemp3, kTemp4, kTemp5, kWwnd2, kSphu2, kTken2,
};
}  // namespace egrid

// colmera's set-up file, the square search, and its messages by their
// place in the file.
namespace bgrid {
inline const std::string kFh03 = "bgrid_fh03.grib1";
inline const std::string kSquare = "-g0,0,0,0";
enum Fh03 : std::size_t {
    kUnwanted, kShgt, kMslp, kTpp3, kT02m, kU10m, kV10m, kPrss, kDswfAveraged, kDswf, kUwnd1, kVwnd1, kTemp1,
    kTemp2, kTemp20, kUwnd2, kVwnd2, kWwnd1, kSphu1, kTken1, kPres1, kTcld,
};
}  // namespace bgrid

// elvorin's fixture and its messages by their place in the file.
namespace egrid8 {
inline const std::string kFh06 = "egrid8_fh06.grib1";
enum Fh06 : std::size_t {
    kUnwanted, kPrss, kTpp6, kU10m, kV10m, kT02m, kTemp1, kTemp3Other, kUwnd1, kVwnd1, kWwnd40, kSphu1, kUwnd41,
    kUwndCentre8, kTemp2,
};
}  // namespace egrid8

// Writes the messages as a file of dir; returns its name.
std::string write_grib(const pkdtest::TempDir& dir, const std::string& name, const std::vector<std::string>& parts);

// The messages, each changed.
std::vector<std::string> each(const std::vector<std::string>& messages,
                              const std::function<std::string(std::string)>& change);

// A message with octet n (from 1) of its binary data section set (no bit map).
std::string with_bds_octet(std::string message, int n, int value);

// The message as a constant field (0 bits per value): its values agree with
// any grid, so a test may give it another grid size (a set-up record whose
// values are never decoded).
std::string constant_field(std::string message);

// A message whose data section has 40 bits per value, which the decoder
// refuses.
std::string undecodable(std::string message);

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
    int outside = 0;  // output points whose nearest input mass point lies beyond the input grid
    std::vector<ReferencePoint> points;  // row by row from the south-west
};

Reference read_reference(const std::string& name);

// colmera's output grid: size, centre, spacing, the points outside the
// input grid, then per output point its input cell (0 0: on a lattice line)
// and the winds U10M, V10M, UWND and VWND of hybrid level 1, UWND and VWND
// of hybrid level 2 on the output grid.
struct CellPoint {
    int i = 0, j = 0, cell_i = 0, cell_j = 0;
    std::array<double, 6> winds{};
};
struct CellReference {
    int nxp = 0, nyp = 0, clat = 0, clon = 0, res = 0, outside = 0;
    std::vector<CellPoint> points;
};
CellReference read_cells(const std::string& name);

// elvorin's output grid: size, the centre and spacing as its configuration
// file writes them, the inset, then per output point (in the projection's
// numbering) whether it takes a wind point and that point's column and row
// in the E-grid transforms' numbering (0 0 0: two candidates equally near).
struct Choice {
    int i = 0, j = 0, wind = 0, igp = 0, jgp = 0;
};
struct ChoiceReference {
    int nxp = 0, nyp = 0, inset = 0;
    std::string clat, clon, res;
    std::vector<Choice> points;
};
ChoiceReference read_choices(const std::string& name);

// --- the output ----------------------------------------------------------------

// Reads a data file that must be sound.
pkdtest::PackedFile read_data(const std::string& path);

// The record of id at a level index, unpacked.
std::vector<float> unpacked(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny);

// Lines of the log file that start with prefix.
std::vector<std::string> log_lines(const pkdtest::TempDir& dir, const std::string& prefix,
                                   const std::string& log = "MESSAGE");

// Wind components left out without their partner by a run over a file of
// these messages: each named by one line (id, output level, the file and the
// byte offset of its message) on standard output and in the log, and no
// other such line.
struct LeftOut {
    std::string id;
    int level = 0;          // output level
    std::size_t index = 0;  // of its message in the file
};
void expect_left_out(const pkdtest::RunResult& r, const pkdtest::TempDir& dir, const std::string& file,
                     const std::vector<std::string>& messages, const std::vector<LeftOut>& left_out);

// The number of fields (records that are not placeholders) of a period.
int fields(const pkdtest::Period& period);

// Whether the period's slot of id at a level index holds a placeholder, or a field.
bool placeholder(const pkdtest::Period& period, const std::string& id, int level);
bool written(const pkdtest::Period& period, const std::string& id, int level);

// A program without arguments prints exactly its usage text, ends with
// status 0 and writes no file.
void expect_usage(const std::string& program, const std::string& text);

// Three runs of brivant or colmera over forecast hours 3, 6 and 9 of one
// bucket in one folder, each over the whole domain with a fresh data file:
// the three-hour amounts written and the state files after each run.
// "RAIN.SUM" holds the accumulated field as ecCodes decodes it at the input
// points the run took (to a unit in the last place), "RAIN.3HR" bit for bit
// the difference of this run's and the last run's accumulated fields.
// bucket(run, named) is the input's accumulation at the input point that
// an output point took, named by the value of its surface height.
void expect_precipitation_over_three_runs(const std::string& program, const std::array<std::string, 3>& files,
                                          const std::function<float(int run, long named)>& bucket);

// The regular files of a folder and their bytes, by name.
std::map<std::string, std::string> files_of(const pkdtest::TempDir& dir);

// An exclusive advisory lock on a file (created when absent), as a run of
// another process holds on its log or data file, for the lifetime of the
// object.
class HeldLock {
public:
    explicit HeldLock(const std::string& path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_ = -1;
};

// An output grid refused because fewer than half of its points lie inside
// the input domain: a run of the program in a folder (empty, or holding
// the files of a run over the whole domain) with these arguments ends with
// status 1, the count line in the log and on standard output followed by
// the grid's corners, each within `degrees` of the area's (lower-left
// latitude and longitude, upper-right latitude and longitude), and leaves
// every file but the log as it was.
void expect_area_refused(const std::string& program, const std::vector<std::string>& setup_files,
                         const std::vector<std::string>& whole_domain_args, const std::vector<std::string>& args,
                         const std::string& count_line, const std::array<float, 4>& area, float degrees);

// The 4-byte little-endian word at a byte offset.
std::uint32_t little_word(const std::string& bytes, std::size_t at);

// The field of a precipitation state file: the 4-byte little-endian reals
// of its first length-framed record; empty when the file is not that record
// alone or followed by one more (its label).
std::vector<float> state_file(const std::string& path);

// What the label record of a state file says (92 bytes: "PKDRAIN1", nine
// 4-byte integers, twelve 4-byte reals); nullopt when the file has none.
struct StateLabel {
    int hour = 0, from = 0;
    std::array<int, 5> initial{};
    int nx = 0, ny = 0;
    std::array<float, 12> grids{};
};
std::optional<StateLabel> state_label(const std::string& path);

// The bytes of a state file's first record with its frame, as an earlier
// version wrote the file.
std::string first_record_only(const std::string& path);

}  // namespace nattest
