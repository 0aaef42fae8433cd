// GRIB input as real files come, through the regional programs: another
// edition and grid types the decoder does not read are named and the rest
// converted; longitudes coded below 0 read as from 0 to 360; a field
// repeated in a period named; points stored in an order the programs do not
// read refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grib_files.h"
#include "packed_reader.h"
#include "regional_helpers.h"
#include "run_program.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::fixture;

std::string damaged_fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/damaged/" + name; }

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) out += m;
    return out;
}

// A 3-octet signed (sign and magnitude) field of a grid description.
void put_signed24(std::string& m, std::size_t at, int value) {
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value) | (value < 0 ? 0x800000u : 0u);
    m[at] = static_cast<char>(magnitude >> 16 & 0xFF);
    m[at + 1] = static_cast<char>(magnitude >> 8 & 0xFF);
    m[at + 2] = static_cast<char>(magnitude & 0xFF);
}

std::size_t grid_description(const std::string& m) {
    return 8 + (static_cast<std::size_t>(static_cast<unsigned char>(m[8])) << 16 |
                static_cast<std::size_t>(static_cast<unsigned char>(m[9])) << 8 | static_cast<unsigned char>(m[10]));
}

// Edition 2 (eccodes' own sample) and a rotated latitude-longitude grid
// before the messages of a sound file: each named, the rest converted as if
// they were absent, status 1.
TEST(RealFiles, AnotherEditionAndGridsTheDecoderDoesNotReadAreNamed) {
    TempDir plain;
    ASSERT_EQ(regtest::run("tovarne", {fixture("nam_main.grib1")}, plain).exit_status, 0);
    struct Case {
        std::string file;
        std::string line;
    };
    for (const Case& c : {Case{"edition2.grib2", "GRIB edition 2 is not supported: file in.grib1, byte offset 0\n"},
                          Case{"rotated_ll.grib1", "grid type 10 (rotated latitude-longitude) is not supported\n"
                                                   "Record skipped: file in.grib1 byte offset 0\n"}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        pkdtest::write_file(dir.file("in.grib1"), pkdtest::read_file(damaged_fixture(c.file)) +
                                                      pkdtest::read_file(fixture("nam_main.grib1")));
        const RunResult r = pkdtest::run_program(pkdtest::program_path("tovarne"), {"in.grib1"}, dir.str());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(contains(r.out, c.line)) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAM")), pkdtest::read_file(plain.file("DATA.NAM")));
    }
}

// The same Lambert grid with its first point and orientation coded below 0
// (as some centres code them) and from 0 to 360: the same configuration
// file and data, where ulmerak and vestrop subtract 360 from both.
TEST(RealFiles, LongitudesCodedBelowZeroReadAsFromZeroTo360) {
    std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("rap_main.grib1")));
    for (std::string& m : messages) {
        const std::size_t gds = grid_description(m);
        put_signed24(m, gds + 13, 226541 - 360000);  // first point's longitude
        put_signed24(m, gds + 17, 265000 - 360000);  // orientation
    }
    for (const auto& [program, tag] : {std::pair<std::string, std::string>{"ulmerak", "RAP"}, {"vestrop", "RUC"}}) {
        SCOPED_TRACE(program);
        TempDir plain, negative;
        ASSERT_EQ(regtest::run(program, {fixture("rap_main.grib1")}, plain).exit_status, 0);
        pkdtest::write_file(negative.file("negative.grib1"), joined(messages));
        ASSERT_EQ(regtest::run(program, {negative.file("negative.grib1")}, negative).exit_status, 0);
        EXPECT_EQ(pkdtest::read_file(negative.file("CFG_" + tag)), pkdtest::read_file(plain.file("CFG_" + tag)));
        EXPECT_EQ(pkdtest::read_file(negative.file("DATA." + tag)), pkdtest::read_file(plain.file("DATA." + tag)));
        // Ref Lon and Sync Lon: LoV and the first point's longitude less 360.
        const std::vector<std::string> cfg = pkdtest::read_lines(plain.file("CFG_" + tag));
        ASSERT_GE(cfg.size(), 14u);
        EXPECT_EQ(cfg[6], std::string(20, ' ') + "  -95.0000");
        EXPECT_EQ(cfg[13], std::string(20, ' ') + " -133.4590");
    }
}

// A field that comes twice in one period keeps the later one, and one line
// says so.
TEST(RealFiles, AFieldRepeatedInAPeriodIsNamed) {
    TempDir dir;
    const RunResult r = regtest::run("tovarne", {fixture("nam_main.grib1"), fixture("nam_second.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(regtest::lines_starting_with(r.out, "2 fields for"),
              std::vector<std::string>{"2 fields for TEMP at level 2 in one period; the last one kept"});
}

// Points stored from the east, or rows from the north, would land on the
// wrong output points: refused before anything is written.
TEST(RealFiles, PointsStoredInAnotherOrderAreRefused) {
    std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("nam_main.grib1")));
    for (const unsigned mode : {192u, 0u}) {
        SCOPED_TRACE(mode);
        for (std::string& m : messages) m[grid_description(m) + 27] = static_cast<char>(mode);
        TempDir dir;
        pkdtest::write_file(dir.file("in.grib1"), joined(messages));
        const RunResult r = regtest::run("tovarne", {dir.file("in.grib1")}, dir);
        EXPECT_EQ(r.exit_status, 1);
        const std::string stored = mode == 192 ? "columns east to west, rows south to north, along rows"
                                               : "columns west to east, rows north to south, along rows";
        EXPECT_TRUE(contains(r.out, "Grid scanning mode " + std::to_string(mode) + " (" + stored +
                                        ") is not read by this program, which takes columns west to east, rows "
                                        "south to north, along rows\n"))
            << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAM")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("CFG_NAM")));
    }
}

}  // namespace
