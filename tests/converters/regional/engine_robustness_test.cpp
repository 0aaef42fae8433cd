// Robustness of the regional engine through the real programs: an input file
// that exists but cannot be opened, later messages on a grid of the same size
// and first point but another projection, a damaged first message whose grid
// becomes the run's, messages of another centre's parameter table, and an
// existing data file left by a run on another grid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grib_files.h"
#include "packed_reader.h"
#include "packed/packed.h"
#include "platform/units.h"
#include "regional.h"
#include "regional_helpers.h"
#include "run_program.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;

constexpr int kNx = 20, kNy = 16;  // the nam fixture grid
constexpr std::size_t kRecord = kNx * kNy + 50;
constexpr int kNamRecords = 7 + 32 + 26 * 7;  // one tovarne period

std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/regional/" + name; }

RunResult run(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path(program), args, dir.str());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::vector<float>> decoded_values(const std::string& name) {
    return pkdtest::read_values_file(fixture(name) + ".values");
}

// --- GRIB bytes -------------------------------------------------------------

// Start of every message of a GRIB file (found by "GRIB" and its length in
// octets 5-7).
std::vector<std::size_t> message_starts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t at = bytes.find("GRIB");
    while (at != std::string::npos && at + 8 <= bytes.size()) {
        starts.push_back(at);
        const std::size_t length = static_cast<std::uint8_t>(bytes[at + 4]) * 65536u +
                                   static_cast<std::uint8_t>(bytes[at + 5]) * 256u + static_cast<std::uint8_t>(bytes[at + 6]);
        at = bytes.find("GRIB", at + length);
    }
    return starts;
}

// Byte offset of octet n of the grid description section of the message at
// start: it follows the 8-octet indicator and the product definition, whose
// length is in its octets 1-3.
std::size_t gds_octet(const std::string& bytes, std::size_t start, int n) {
    const std::size_t pds = start + 8;
    const std::size_t pds_length = static_cast<std::uint8_t>(bytes[pds]) * 65536u +
                                   static_cast<std::uint8_t>(bytes[pds + 1]) * 256u + static_cast<std::uint8_t>(bytes[pds + 2]);
    return pds + pds_length + static_cast<std::size_t>(n - 1);
}

unsigned get_unsigned(const std::string& bytes, std::size_t at, int width) {
    unsigned v = 0;
    for (int i = 0; i < width; ++i) v = v * 256u + static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

void put_unsigned(std::string& bytes, std::size_t at, int width, unsigned value) {
    for (int i = width - 1; i >= 0; --i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xffu);
        value >>= 8;
    }
}

// One grid-description field, its value in the fixtures and another value.
struct GdsChange {
    std::string name;
    int octet;  // first octet in the grid description section
    int width;
    unsigned was;
    unsigned now;
    std::string element = {};  // what the line of a skipped message calls it
};

void PrintTo(const GdsChange& c, std::ostream* os) { *os << c.name; }

// Every message of a fixture with the change made; the original value is
// checked first, so that the change is known to hit the intended field.
std::string changed_copy(const std::string& name, const std::vector<GdsChange>& changes) {
    std::string bytes = pkdtest::read_file(fixture(name));
    for (std::size_t start : message_starts(bytes)) {
        for (const GdsChange& c : changes) {
            const std::size_t at = gds_octet(bytes, start, c.octet);
            EXPECT_EQ(get_unsigned(bytes, at, c.width), c.was) << name << " " << c.name;
            put_unsigned(bytes, at, c.width, c.now);
        }
    }
    return bytes;
}

// --- Messages of another centre's parameter table ------------------------------

// Sets a message's parameter table version and originating centre (message
// octets 12 and 13, product definition octets 4 and 5).
void set_table(std::string& bytes, std::size_t start, int centre, int version) {
    bytes[start + 11] = static_cast<char>(version);
    bytes[start + 12] = static_cast<char>(centre);
}

// A message a program takes by its number, and the field that number names
// in NCEP's table.
struct TableCase {
    std::string name, program, input;
    std::size_t message = 0;  // its place in the file, from 0
    int parameter = 0;
    std::string id;
    int level = 0;            // level index of the labels, 0 = surface line
    std::string data_file;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class OtherTable : public ::testing::TestWithParam<TableCase> {};

// Another centre's message coded by the international table (version 2) is
// read by its number as NCEP's; one coded by the centre's own table (ECMWF's
// 128) gives its number another meaning: it is named with its file, byte
// offset, centre and table version and passed over, its field left a
// placeholder, and the run ends with status 1.
TEST_P(OtherTable, IsReadOnlyByTheInternationalTable) {
    const TableCase& c = GetParam();
    std::string bytes = pkdtest::read_file(fixture(c.input));
    const std::size_t start = message_starts(bytes).at(c.message);
    ASSERT_EQ(static_cast<int>(static_cast<std::uint8_t>(bytes[start + 16])), c.parameter);

    set_table(bytes, start, 98, 2);
    TempDir international;
    pkdtest::write_file(international.file("in.grib1"), bytes);
    const RunResult read = run(c.program, {international.file("in.grib1")}, international);
    EXPECT_EQ(read.exit_status, 0) << read.out;
    const pkdtest::PackedFile written = pkdtest::read_packed_file(international.file(c.data_file));
    ASSERT_TRUE(written.problems.empty());
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(written.periods.at(0), c.id, c.level)));

    set_table(bytes, start, 98, 128);
    TempDir own;
    pkdtest::write_file(own.file("in.grib1"), bytes);
    const RunResult r = run(c.program, {own.file("in.grib1")}, own);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Record skipped, parameter " + std::to_string(c.parameter) +
                                    " is of another centre's table: file " + own.file("in.grib1") + " byte offset " +
                                    std::to_string(start) +
                                    ": centre 98, table version 128 (the run reads the international table, "
                                    "versions 1 to 3, and NCEP's tables, centre 7)\n"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(own.file(c.data_file));
    ASSERT_TRUE(file.problems.empty());
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods.at(0), c.id, c.level)));
    EXPECT_EQ(regtest::written_records(file.periods.at(0)), regtest::written_records(written.periods.at(0)) - 1);
}

// ECMWF's 11 is a divergent wind component, 1 the stream function, 131 the
// u wind.
INSTANTIATE_TEST_SUITE_P(
    Programs, OtherTable,
    ::testing::Values(TableCase{"Tovarne", "tovarne", "nam_main.grib1", 1, 11, "TMPS", 0, "DATA.NAM"},
                      TableCase{"Sendrix", "sendrix", "eta_main.grib1", 1, 1, "PRSS", 0, "DATA.ETA"},
                      TableCase{"Ulmerak", "ulmerak", "rap_main.grib1", 6, 131, "LISD", 0, "DATA.RAP"}),
    [](const auto& info) { return info.param.name; });

// A message passed over for its table is not taken: the large-scale
// precipitation that ulmerak takes once per file is still taken from the
// message of NCEP's table after it.
TEST(OtherTable, LeavesTheOncePerFileFieldsToTheMessagesRead) {
    const std::string bytes = pkdtest::read_file(fixture("rap_main.grib1"));
    const std::vector<std::size_t> starts = message_starts(bytes);
    TempDir plain;
    ASSERT_EQ(run("ulmerak", {fixture("rap_main.grib1")}, plain).exit_status, 0);
    const pkdtest::PackedFile expected = pkdtest::read_packed_file(plain.file("DATA.RAP"));

    // Each large-scale message (parameter 62) once more before the file, of
    // ECMWF's table.
    std::string foreign;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        if (static_cast<std::uint8_t>(bytes[starts[k] + 16]) != 62) continue;
        std::string message = bytes.substr(starts[k], starts[k + 1] - starts[k]);
        set_table(message, 0, 98, 128);
        foreign += message;
    }
    ASSERT_FALSE(foreign.empty());
    TempDir dir;
    pkdtest::write_file(dir.file("in.grib1"), foreign + bytes);
    const RunResult r = run("ulmerak", {dir.file("in.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_FALSE(regtest::lines_starting_with(r.out, "Record skipped, parameter 62 is of another centre's table").empty())
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.RAP"));
    for (const char* id : {"TPP1", "CPP1"}) {
        const pkdtest::Record* want = pkdtest::find(expected.periods.at(0), id, 0);
        const pkdtest::Record* got = pkdtest::find(file.periods.at(0), id, 0);
        ASSERT_TRUE(want && got) << id;
        EXPECT_FALSE(pkdtest::is_placeholder(*got)) << id;
        EXPECT_EQ(got->label.text, want->label.text) << id;
        EXPECT_EQ(got->data, want->data) << id;
    }
}

// --- An input file that exists but cannot be opened ---------------------------

bool cannot_open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

// A regular file this process cannot open for reading: for an ordinary user a
// file without read permission; for root, which may read any ordinary file,
// a kernel setting that is write-only even for root. nullopt when there is
// none on this machine.
std::optional<std::string> unreadable_file(const TempDir& dir) {
    if (::geteuid() != 0) {
        const std::string path = dir.file("locked.grib1");
        pkdtest::write_file(path, pkdtest::read_file(fixture("nam_main.grib1")));
        std::filesystem::permissions(path, std::filesystem::perms::none);
        if (cannot_open(path)) return path;
    }
    for (const char* path : {"/proc/sys/vm/drop_caches", "/proc/sys/vm/compact_memory"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error) && cannot_open(path)) return path;
    }
    return std::nullopt;
}

TEST(UnreadableInput, IsPassedOverLikeAMissingFileAndTheRunFails) {
    TempDir dir;
    const std::optional<std::string> locked = unreadable_file(dir);
    if (!locked) GTEST_SKIP() << "no file on this machine that exists and cannot be opened for reading";

    // Read last to first: nam_second sets the output up, the locked file
    // cannot be opened, nam_main is still converted.
    const RunResult r = run("tovarne", {fixture("nam_main.grib1"), *locked, fixture("nam_second.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ERROR fcopen: unable to open file - " + *locked)) << r.out;
    EXPECT_FALSE(contains(r.out, "Started processing:  " + *locked)) << r.out;
    EXPECT_TRUE(contains(r.out, "Started processing:  " + fixture("nam_main.grib1"))) << r.out;

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    for (const auto& [id, level] : {std::pair{"MSLP", 0}, std::pair{"HGTS", 17}}) {
        const pkdtest::Record* record = pkdtest::find(file.periods[0], id, level);
        ASSERT_NE(record, nullptr) << id;
        EXPECT_FALSE(pkdtest::is_placeholder(*record)) << id;
    }
}

// --- A later message on another grid of the same size and first point -------

class OtherProjection : public ::testing::TestWithParam<GdsChange> {};

TEST_P(OtherProjection, LaterMessagesAreSkippedAndNamed) {
    const GdsChange& change = GetParam();
    TempDir dir;
    // nam_main (read first) sets the output up; both messages of the
    // changed nam_second (TEMP 1000, HGTS 500) keep its size and first point.
    pkdtest::write_file(dir.file("changed.grib1"), changed_copy("nam_second.grib1", {change}));
    const RunResult r = run("tovarne", {dir.file("changed.grib1"), fixture("nam_main.grib1")}, dir);
    // Wanted fields not converted: status 1 once the rest is written.
    ASSERT_EQ(r.exit_status, 1) << r.out << r.err;
    // Each skipped message is named by file and byte offset, with the one
    // element that differs, its value and the output grid's.
    const std::vector<std::size_t> starts = message_starts(pkdtest::read_file(dir.file("changed.grib1")));
    ASSERT_EQ(starts.size(), 2u);
    const std::string skipped =
        "Record skipped, its grid differs from the output grid: file " + dir.file("changed.grib1") + " byte offset ";
    const std::string differs = ": " + change.element + " " + std::to_string(change.now) + " (output grid " +
                                std::to_string(change.was) + ")\n";
    EXPECT_TRUE(contains(r.out, skipped + "0 TEMP at level 2" + differs)) << r.out;
    EXPECT_TRUE(contains(r.out, skipped + std::to_string(starts[1]) + " HGTS at level 18" + differs)) << r.out;

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    const pkdtest::Period& period = file.periods.at(0);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(period, "HGTS", 17)));
    // TEMP at 1000 keeps nam_main's field.
    const std::vector<float> back = pkdtest::unpack(*pkdtest::find(period, "TEMP", 1), kNx, kNy);
    EXPECT_NEAR(back[0], decoded_values("nam_main.grib1")[10][0], 0.01f);
}

// The resolution and component flags (octet 17: winds relative to the grid
// or to east and north, the earth's figure) say nothing of where the points
// lie: a message that differs from the set-up message only there is on the
// output grid and is converted.
TEST(OtherProjection, ResolutionAndComponentFlagsAreNotPartOfTheGrid) {
    TempDir dir;
    pkdtest::write_file(dir.file("changed.grib1"), changed_copy("nam_second.grib1", {GdsChange{"ResolutionFlag", 17, 1, 128, 136}}));
    const RunResult r = run("tovarne", {dir.file("changed.grib1"), fixture("nam_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "grid differs")) << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    const pkdtest::Record* hgts = pkdtest::find(file.periods.at(0), "HGTS", 17);
    ASSERT_NE(hgts, nullptr);
    EXPECT_FALSE(pkdtest::is_placeholder(*hgts));
}

// A first wanted message whose first longitude lost its sign bit sets the
// run's grid: its own grid description places it where its values say, so
// the output is set up from it, and every intact message after it is on
// another grid. They are skipped with their lines, and the run ends with
// status 1: the fields wanted are not in the output.
TEST(OtherProjection, ADamagedFirstMessageLeavesTheRestOutAndFails) {
    std::string bytes = pkdtest::read_file(fixture("eta_main.grib1"));
    const std::vector<std::size_t> starts = message_starts(bytes);
    ASSERT_EQ(starts.size(), 9u);
    const std::size_t lo1 = gds_octet(bytes, starts[0], 14);
    ASSERT_EQ(get_unsigned(bytes, lo1, 3), 226541u);
    bytes[lo1] = static_cast<char>(static_cast<std::uint8_t>(bytes[lo1]) | 0x80u);
    TempDir dir;
    pkdtest::write_file(dir.file("signed.grib1"), bytes);
    const RunResult r = run("sendrix", {dir.file("signed.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string skipped =
        "Record skipped, its grid differs from the output grid: file " + dir.file("signed.grib1") + " byte offset ";
    const std::vector<std::string> lines = regtest::lines_starting_with(r.out, skipped);
    EXPECT_EQ(lines.size(), 7u) << r.out;
    EXPECT_TRUE(contains(r.out, skipped + std::to_string(starts[1]) +
                                    " PRSS at level 1: first longitude 226541 (output grid 133459)\n"))
        << r.out;
    // The one field written, where its damaged longitude puts it.
    // Line 14 of the configuration file, Sync Lon (F10.4 from column 21).
    EXPECT_TRUE(contains(pkdtest::read_file(dir.file("CFG_ETA")), "\n" + std::string(22, ' ') + "133.4590\n"));
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.ETA"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    EXPECT_EQ(regtest::written_records(file.periods.at(0)), 1);
}

// The Lambert fields of the fixture grid (increments given, LoV 265, Dx = Dy
// 40635 m, north pole projection, rows from the south, Latin 25).
INSTANTIATE_TEST_SUITE_P(
    LambertFields, OtherProjection,
    ::testing::Values(GdsChange{"LoV", 18, 3, 265000, 270000, "orientation longitude"},
                      GdsChange{"Dx", 21, 3, 40635, 12191, "x grid length"},
                      GdsChange{"Dy", 24, 3, 40635, 12191, "y grid length"},
                      GdsChange{"ProjectionCentre", 27, 1, 0, 128, "projection centre flag"},
                      GdsChange{"ScanningMode", 28, 1, 64, 0, "scanning mode"},
                      GdsChange{"Latin1", 29, 3, 25000, 30000, "first secant latitude"},
                      GdsChange{"Latin2", 32, 3, 25000, 60000, "second secant latitude"}),
    [](const auto& info) { return info.param.name; });

TEST(OtherProjection, SameGridIsWritten) {
    TempDir dir;
    // The unchanged copy goes through the same path and is written.
    pkdtest::write_file(dir.file("same.grib1"), changed_copy("nam_second.grib1", {}));
    const RunResult r = run("tovarne", {dir.file("same.grib1"), fixture("nam_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Record skipped")) << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods.at(0), "HGTS", 17)));
}

TEST(OtherProjection, WindowedRunComparesTheInputGrid) {
    TempDir dir;
    // lumbrec writes a window of its 100 by 80 input grid: the second message
    // (TPP1) on the same input grid is written, one with another LoV is not.
    const std::string bytes = pkdtest::read_file(fixture("lumbrec_frame.grib1"));
    const std::vector<std::size_t> starts = message_starts(bytes);
    ASSERT_EQ(starts.size(), 2u);
    std::string changed = bytes;
    const std::size_t lov = gds_octet(changed, starts[1], 18);
    ASSERT_EQ(get_unsigned(changed, lov, 3), 265000u);
    put_unsigned(changed, lov, 3, 270000u);
    pkdtest::write_file(dir.file("same.grib1"), bytes);
    pkdtest::write_file(dir.file("changed.grib1"), changed);

    const RunResult same = run("lumbrec", {dir.file("same.grib1")}, dir);
    ASSERT_EQ(same.exit_status, 0) << same.out << same.err;
    EXPECT_FALSE(contains(same.out, "Record skipped")) << same.out;
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(pkdtest::read_packed_file(dir.file("DATA.ETA")).periods.at(0), "TPP1", 0)));

    TempDir other;
    const RunResult r = run("lumbrec", {dir.file("changed.grib1")}, other);
    ASSERT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Record skipped, its grid differs from the output grid: file " + dir.file("changed.grib1") +
                                    " byte offset " + std::to_string(starts[1]) +
                                    " TPP1 at level 1: orientation longitude 270000 (output grid 265000)\n"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(other.file("DATA.ETA"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods.at(0), "TPP1", 0)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods.at(0), "MSLP", 0)));
}

// --- An existing data file of another grid ----------------------------------

struct ExistingCase {
    std::string name;
    std::string program, tag, input;
    // Makes the existing data file in dir (by an earlier run or by hand).
    void (*make)(const TempDir& dir);
    bool rewritten;
};

void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

void write_data(const TempDir& dir, const std::string& name, const std::string& bytes) {
    pkdtest::write_file(dir.file(name), bytes);
}

class ExistingDataFile : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ExistingDataFile, OfAnotherGridIsRewrittenAsANewFile) {
    const ExistingCase& c = GetParam();
    const std::string data = "DATA." + c.tag;
    // What the run writes into a directory without a data file.
    TempDir fresh;
    ASSERT_EQ(run(c.program, {fixture(c.input)}, fresh).exit_status, 0);
    const std::string new_file = pkdtest::read_file(fresh.file(data));

    TempDir dir;
    c.make(dir);
    ASSERT_TRUE(std::filesystem::exists(dir.file(data)));
    const std::string before = pkdtest::read_file(dir.file(data));
    const RunResult r = run(c.program, {fixture(c.input)}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::string after = pkdtest::read_file(dir.file(data));
    const std::string line = "Existing data file has another grid, rewritten:  " + data + "\n";
    if (c.rewritten) {
        EXPECT_TRUE(contains(r.out, line + "Initialized output data set:  " + data)) << r.out;
        EXPECT_EQ(after, new_file);  // byte for byte what a new file gets
    } else {
        EXPECT_FALSE(contains(r.out, "another grid")) << r.out;
        EXPECT_FALSE(contains(r.out, "pakini")) << r.out;  // nothing pre-written
        EXPECT_EQ(after.size(), before.size());
        EXPECT_NE(after, new_file);  // the earlier run's records are kept
    }
}

void transposed_grid(const TempDir& dir) {
    // nam_main as if on a 16 by 20 grid: the same record length and period
    // size, only the index header tells the grids apart.
    pkdtest::write_file(dir.file("transposed.grib1"),
                        changed_copy("nam_main.grib1", {{"Nx", 7, 2, 20, 16}, {"Ny", 9, 2, 16, 20}}));
    const RunResult r = run("tovarne", {dir.file("transposed.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    ASSERT_EQ(pkdtest::read_packed_file(dir.file("DATA.NAM")).nx, 16);
    ASSERT_EQ(std::filesystem::file_size(dir.file("DATA.NAM")), kNamRecords * kRecord);
}

void wider_grid(const TempDir& dir) {
    // nam_other_grid's first wanted message is on a 21 by 16 grid: records
    // of 386 bytes, not a whole number of 370-byte records.
    const RunResult r = run("tovarne", {fixture("nam_other_grid.grib1")}, dir);
    // Its second message, on the 20 by 16 grid, is left out: status 1.
    ASSERT_EQ(r.exit_status, 1) << r.out;
    ASSERT_NE(std::filesystem::file_size(dir.file("DATA.NAM")) % kRecord, 0u);
}

void same_grid(const TempDir& dir) {
    ASSERT_EQ(run("tovarne", {fixture("nam_main.grib1")}, dir).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingDataFile,
    ::testing::Values(
        ExistingCase{"Transposed", "tovarne", "NAM", "nam_second.grib1", transposed_grid, true},
        ExistingCase{"NotWholeRecords", "tovarne", "NAM", "nam_second.grib1", wider_grid, true},
        ExistingCase{"ShorterThanARecord", "tovarne", "NAM", "nam_second.grib1",
                     [](const TempDir& dir) { write_data(dir, "DATA.NAM", std::string(100, 'x')); }, true},
        ExistingCase{"Empty", "tovarne", "NAM", "nam_second.grib1",
                     [](const TempDir& dir) { write_data(dir, "DATA.NAM", ""); }, true},
        // Whole records of blanks: no header gives this grid.
        ExistingCase{"NoHeader", "tovarne", "NAM", "nam_second.grib1",
                     [](const TempDir& dir) { write_data(dir, "DATA.NAM", std::string(3 * kRecord, ' ')); }, true},
        // pelvara pre-writes a new file itself and reports it only then.
        ExistingCase{"PreWriter", "pelvara", "MM5", "mm5_main.grib1",
                     [](const TempDir& dir) { write_data(dir, "DATA.MM5", std::string(1000, 'x')); }, true},
        ExistingCase{"SameGrid", "tovarne", "NAM", "nam_second.grib1", same_grid, false}),
    [](const auto& info) { return info.param.name; });

// The grid letters of a file of a grid of 1000 or more points a side give
// the thousands the header leaves out.
struct FitCase {
    std::string name;
    int file_nx, file_ny;   // the grid the file's records are sized for
    std::string letters;    // label columns 13-14
    std::string header_size;  // header columns 94-99
    int nx, ny;
    bool fits;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitsGrid : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitsGrid, ByTheHeaderAndTheGridLetters) {
    const FitCase& c = GetParam();
    TempDir dir;
    const std::size_t length = static_cast<std::size_t>(c.file_nx) * static_cast<std::size_t>(c.file_ny) + 50;
    std::string record(length, ' ');
    record.replace(12, 2, c.letters);
    record.replace(50 + 93, 6, c.header_size);
    pkdtest::write_file(dir.file("DATA.T"), record + std::string(length, 'r'));
    auto file = platform::DirectFile::open(dir.file("DATA.T"), length, platform::DirectFile::Access::Read);
    ASSERT_TRUE(file);
    EXPECT_EQ(packed::data_file_fits_grid(*file, c.nx, c.ny), c.fits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitsGrid,
    ::testing::Values(FitCase{"Narrow", 20, 16, "18", " 20 16", 20, 16, true},
                      FitCase{"NarrowOtherSize", 20, 16, "18", " 20 16", 16, 20, false},
                      FitCase{"Wide", 1020, 4, "A@", " 20  4", 1020, 4, true},
                      FitCase{"WideTakenAsNarrow", 1020, 4, "A@", " 20  4", 20, 4, false},
                      FitCase{"WideOtherThousands", 2020, 4, "B@", " 20  4", 1020, 4, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
