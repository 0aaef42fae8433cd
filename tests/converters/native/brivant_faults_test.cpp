// brivant through the real program on input that a careless run would get
// wrong: files that write nothing, refused options and grids, damaged and
// odd messages, output grids mostly outside the input domain, wind
// components without their partner, state files of another grid, the data
// file new, reused or rewritten, and a second run in the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "grib_files.h"
#include "native_helpers.h"

namespace {

using namespace nattest;
using namespace nattest::egrid;
using pkdtest::RunResult;
using pkdtest::TempDir;

const std::string kFh03 = "egrid_fh03.grib1";
const std::string kWhole = "-g0,0,0,0";

// The data file of a run of the whole set-up file alone, for comparison.
std::string plain_run_data() {
    static const std::string bytes = [] {
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        EXPECT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
        return pkdtest::read_file(dir.file("DATA.NAMS"));
    }();
    return bytes;
}

void expect_stop_999(const RunResult& r, const std::string& first_line, const TempDir& dir) {
    EXPECT_EQ(r.exit_status, 999 % 256);
    EXPECT_EQ(r.err, "999\n");
    EXPECT_TRUE(contains(r.out, first_line + "\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG.NAMS")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
}

// A second file that writes nothing (missing, holding no wanted record, or
// of another valid time) leaves the period of the first as it was: its
// index records keep their checksums, and no period is added.
TEST(BrivantFaults, AFileThatWritesNothingClosesNoPeriod) {
    struct Case {
        std::string name;
        std::vector<std::string> second;  // messages of the second file; empty: the file is missing
        int status;
        std::string line;
    };
    const auto fh03 = messages(kFh03);
    const auto fh06 = messages("egrid_fh06.grib1");
    const Case cases[] = {
        {"missing", {}, 1, "File not found: missing.grib1"},
        {"nothing wanted", {fh03[kUnwanted], fh03[kUnwanted]}, 0, "Started processing:  second.grib1"},
        {"another valid time", fh06, 1, "Error from XTRACT:  1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        const std::string second = c.second.empty() ? "missing.grib1" : write_grib(dir, "second.grib1", c.second);
        const RunResult r = brivant({"-i" + kFh03, "-s" + second, kWhole}, dir);
        EXPECT_EQ(r.exit_status, c.status) << r.out;
        EXPECT_TRUE(contains(r.out, c.line + "\n")) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());
        EXPECT_EQ(log_lines(dir, "No field written from file: " + second).size(), 1u);
    }
}

// A missing first file no longer ends the run in the packed data library:
// the next file is converted and the run ends with status 1.
TEST(BrivantFaults, AMissingFirstFileIsPassedOver) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    const RunResult r = brivant({"-iabsent.grib1", "-s" + kFh03, kWhole}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "File not found: absent.grib1\n"));
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());
}

TEST(BrivantFaults, NothingConvertedSaysSoAndLeavesNoOutput) {
    const auto fh03 = messages(kFh03);
    TempDir dir;
    write_grib(dir, "unwanted.grib1", {fh03[kUnwanted]});
    const RunResult r = brivant({"-iunwanted.grib1", kWhole}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: unwanted.grib1\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG.NAMS")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
}

// Too many files, output grids out of range, an input grid the program
// cannot use: a message and stop 999 before any output file is written.
TEST(BrivantFaults, RefusedFilesAndGridsStop999) {
    const auto fh03 = messages(kFh03);
    std::vector<std::string> fine_rows;   // every message with 5 millidegrees between rows
    std::vector<std::string> narrow;      // every message with rows of 2 points
    for (const std::string& m : fh03) {
        fine_rows.push_back(with_gds_octet(with_gds_octet(m, 26, 0), 27, 5));
        narrow.push_back(with_gds_octet(m, 8, 2));
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> grib;  // the input file's messages (empty: the set-up file)
        std::string line;
    };
    const Case cases[] = {
        {{"-iegrid_fh03.grib1", "-sa.grib1", "-ib.grib1"}, {}, "Too many input files:  3"},
        {{"-iegrid_fh03.grib1", "-g40,-100,40,-100"}, {}, "Output grid size:  1 1"},
        {{"-iegrid_fh03.grib1", "-g45,-100,35,-90"}, {}, "Output grid size:  12 -12"},
        {{"-iegrid_fh03.grib1", "-g-89.99,-110,89.99,-90"}, {}, "Output grid size:  6883 61084"},
        {{"-iegrid_fh03.grib1", kWhole}, fine_rows, "Output grid resolution below 1 km:  0"},
        {{"-iegrid_fh03.grib1", kWhole}, narrow, "Input grid size:  2 41"},
        {{"-iegrid_205.grib1", kWhole}, {}, "Input grid is not a rotated E-grid (grid type 203):  205"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        copy_fixtures(dir, {kFh03, "egrid_205.grib1"});
        if (!c.grib.empty()) write_grib(dir, kFh03, c.grib);
        expect_stop_999(brivant(c.args, dir), c.line, dir);
    }
}

// A value that does not read, lies outside its range or is not one of the
// option's choices: one line, status 1, and every file in the folder (the
// log of an earlier run included) stays as it was. -x7 was taken once and
// wrote half the fields.
TEST(BrivantFaults, RefusedOptionValuesChangeNothing) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
    const auto before = files_of(dir);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"-i" + kFh03, "-x7"}, "Option value out of range: -x7 (1 to 2)"},
        {{"-i" + kFh03, "-v5"}, "Option value out of range: -v5 (1 to 4)"},
        {{"-i" + kFh03, "-g1,2,3"}, "Option value is not 4 numbers separated by commas: -g1,2,3"},
        {{"-i" + kFh03, "-g1,,2,3,4"}, "Option value is not 4 numbers separated by commas: -g1,,2,3,4"},
        {{"-i" + kFh03, "-g1,2,3,4x"}, "Option value is not 4 numbers separated by commas: -g1,2,3,4x"},
        {{"-i" + kFh03, "-vx"}, "Option value is not a number: -vx"},
        {{"-i" + kFh03, "-X-"}, "Option value is not a number: -X-"},
        {{"-i" + kFh03, "-pq"}, "Option value is not one of p, d: -pq"},
        {{"-i", kFh03}, "Option value must follow the letter in the same argument: -i" + kFh03 + ", not -i " + kFh03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RunResult r = brivant(c.args, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_EQ(files_of(dir), before);
    }
}

// An output grid of which fewer than half the points lie inside the input
// domain (29 to 49 N, 115 to 85 W, 82-km points): an area wholly
// outside it, one mostly outside and the default area (20 to 50 N, 125 to
// 55 W) are refused before any output file is written.
TEST(BrivantFaults, AnOutputGridMostlyOutsideTheDomainIsRefused) {
    // The grid's corners lie within about a grid step of the area's.
    struct Case {
        std::vector<std::string> area;
        std::string line;
        std::array<float, 4> corners;
    };
    const Case cases[] = {
        {{"-g30,-80,33,-76"}, "Output grid lies outside the input domain: 30 of 30 points outside", {30, -80, 33, -76}},
        {{"-g20,-100,35,-90"}, "Output grid lies outside the input domain: 158 of 264 points outside",
         {20, -100, 35, -90}},
        {{}, "Output grid lies outside the input domain: 2585 of 3384 points outside", {20, -125, 50, -55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args{"-i" + kFh03};
        args.insert(args.end(), c.area.begin(), c.area.end());
        expect_area_refused("brivant", {kFh03}, {"-i" + kFh03, kWhole}, args, c.line, c.corners, 1.5f);
    }
}

// The whole domain is asked for by four zeros only; limits that merely add
// up to zero are an area like any other.
TEST(BrivantFaults, WholeDomainOnlyForFourZeros) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    brivant({"-i" + kFh03, "-g10,-20,30,-20"}, dir);
    EXPECT_EQ(log_lines(dir, "Subgrid corners:  10 -20 30 -20").size(), 1u);
    EXPECT_TRUE(log_lines(dir, "Corner XY1:").empty());
    TempDir whole;
    copy_fixtures(whole, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, whole).exit_status, 0);
    EXPECT_TRUE(log_lines(whole, "Subgrid corners:").empty());
    EXPECT_EQ(log_lines(whole, "Corner XY1:").size(), 1u);
}

// A record whose header does not decode, or whose length cannot hold its
// sections, is named and passed over; the next record sets the run up.
// Later records on another grid or of another centre's parameter table
// are named and skipped, and the run fails; model levels outside 1 to 61
// are logged and skipped.
TEST(BrivantFaults, RecordsThatCannotBeUsedAreSkipped) {
    auto m = messages(kFh03);
    struct Case {
        std::string name;
        std::string first;  // the first record, changed
        std::string lines;
    };
    const Case cases[] = {
        {"a grid description longer than the message", with_gds_octet(m[kUnwanted], 1, 0x7f),
         "GRIB message damaged, passed over: file odd.grib1, byte offset 0, declared length " +
             std::to_string(m[kUnwanted].size()) + ", length the sections give none\n"},
        {"a month 13", with_pds_octet(m[kUnwanted], 14, 13),
         "Error GRBHDR:  15\nRecord skipped: file odd.grib1 byte offset 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = m;
        changed[kUnwanted] = c.first;
        TempDir dir;
        write_grib(dir, "odd.grib1", changed);
        const RunResult r = brivant({"-iodd.grib1", kWhole}, dir);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, c.lines)) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());
    }

    m = messages(kFh03);
    m[kMslp] = with_gds_octet(m[kMslp], 23, 0x21);      // another centre longitude
    m[kTemp3] = with_level(m[kTemp3], 62);
    m[kTemp5] = with_level(m[kTemp5], 0);
    // ECMWF's own table (version 128): its 11 is not a temperature.
    m[kT02m] = with_pds_octet(with_pds_octet(m[kT02m], 4, 128), 5, 98);
    TempDir other;
    write_grib(other, "other.grib1", m);
    const RunResult o = brivant({"-iother.grib1", kWhole}, other);
    // MSLP and T02M, wanted, are not converted: status 1.
    EXPECT_EQ(o.exit_status, 1) << o.out;
    // Named on standard output and in the log, with the element that differs.
    const std::string skipped = "Record skipped, its grid differs from the input grid: file other.grib1 byte offset " +
                                std::to_string(offset_of(m, kMslp)) + " MSLP at native level 0: centre longitude ";
    EXPECT_EQ(log_lines(other, skipped).size(), 1u);
    EXPECT_TRUE(contains(o.out, skipped)) << o.out;
    const std::string table = "Record skipped, parameter 11 is of another centre's table: file other.grib1 byte offset " +
                              std::to_string(offset_of(m, kT02m)) +
                              ": centre 98, table version 128 (the run reads the international table, versions 1 to "
                              "3, and NCEP's tables, centre 7)";
    EXPECT_EQ(log_lines(other, table).size(), 1u);
    EXPECT_TRUE(contains(o.out, table + "\n")) << o.out;
    EXPECT_EQ(log_lines(other, "Record skipped, hybrid level outside 1 to 61: TEMP 62").size(), 1u);
    EXPECT_EQ(log_lines(other, "Record skipped, hybrid level outside 1 to 61: TEMP 0").size(), 1u);
    const auto file = read_data(other.file("DATA.NAMS"));
    EXPECT_TRUE(placeholder(file.periods[0], "MSLP", 0));
    EXPECT_TRUE(placeholder(file.periods[0], "T02M", 0));
    EXPECT_TRUE(placeholder(file.periods[0], "TEMP", 2));
    EXPECT_TRUE(placeholder(file.periods[0], "TEMP", 3));
    EXPECT_FALSE(placeholder(file.periods[0], "TEMP", 1));
}

// Bytes that look like a message start but declare less than the smallest
// GRIB message are passed over one at a time; a message cut short ends the
// file, the fields before it written, the run failed.
TEST(BrivantFaults, MessageLengthsAndCutMessages) {
    const auto m = messages(kFh03);
    // "GRIB" heads with nothing like a message after them: passed over and
    // named; every message around them is converted.
    const std::string fake = std::string("GRIB\0\0\x14\x01", 8) + "GRIB" + std::string(12, '\0');
    TempDir dir;
    write_grib(dir, "padded.grib1", {fake, m[0], fake, join({m.begin() + 1, m.end()}), fake});
    const RunResult r = brivant({"-ipadded.grib1", kWhole}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "GRIB message damaged, passed over: file padded.grib1, byte offset 0, declared length "
                                "20, length the sections give none\n"))
        << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());

    TempDir cut_dir;
    const std::string before = join({m.begin(), m.begin() + kTpp3});
    write_grib(cut_dir, "cut.grib1", {before, m[kTpp3].substr(0, 100)});
    const RunResult c = brivant({"-icut.grib1", kWhole}, cut_dir);
    EXPECT_EQ(c.exit_status, 1);
    EXPECT_TRUE(contains(c.out, "GRIB message cut short: file cut.grib1, byte offset " + std::to_string(before.size()) +
                                    ", declared length " + std::to_string(m[kTpp3].size()) + ", bytes present 100\n"))
        << c.out;
    const auto file = read_data(cut_dir.file("DATA.NAMS"));
    EXPECT_FALSE(placeholder(file.periods[0], "MSLP", 0));
    EXPECT_TRUE(placeholder(file.periods[0], "TPP3", 0));
}

// A record whose data do not decode is named and passed over; the other
// fields are written, the period closed, and the run ends with stop 210.
TEST(BrivantFaults, ARecordThatDoesNotDecodeEndsTheRunWith210) {
    auto m = messages(kFh03);
    m[kMslp] = undecodable(m[kMslp]);
    TempDir dir;
    write_grib(dir, "bad.grib1", m);
    const RunResult r = brivant({"-ibad.grib1", kWhole}, dir);
    EXPECT_EQ(r.exit_status, 210);
    EXPECT_EQ(r.err, "210\n");
    const std::string skipped = "Record skipped: file bad.grib1 byte offset " +
                                std::to_string(m[kUnwanted].size() + m[kShgt].size()) + " MSLP at native level 0";
    EXPECT_TRUE(contains(r.out, "Error GRBDEC:  11\n" + skipped + "\n")) << r.out;
    EXPECT_EQ(log_lines(dir, "Error GRBDEC:  11").size(), 1u);
    EXPECT_EQ(log_lines(dir, skipped).size(), 1u);
    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(placeholder(file.periods[0], "MSLP", 0));
    EXPECT_FALSE(placeholder(file.periods[0], "TPP3", 0));
}

// A grid description a row short of its data (its data section holds more
// values than the grid has points) is damage: the decoder's line says what
// does not add up, the message is named with its file and byte offset and
// left out, the rest converted, stop 210 as for a record that does not
// decode. The run's first message, which sets the input grid up whether it
// is wanted or not, does not when it is damaged: the next one does, and
// every wanted record is written as from the intact file. Alone in its file
// it leaves nothing converted.
TEST(BrivantFaults, AGridDescriptionARowShortOfItsDataIsDamage) {
    struct Case {
        std::string name;
        std::size_t damaged;
        bool alone;
        std::string field;  // as the skipped line names it once the input grid is set up
        int differing;      // records that differ from the intact file's
    };
    const auto m = messages(kFh03);
    for (const Case& c : {Case{"the first message, which is not wanted", kUnwanted, false, "", 0},
                          Case{"a middle message", kTemp3, false, " TEMP at native level 3", 1},
                          Case{"a file of one such message", kMslp, true, "", 0}}) {
        SCOPED_TRACE(c.name);
        auto changed = m;
        changed[c.damaged] = pkdtest::with_grid_size_changed(changed[c.damaged], 0, -1);
        TempDir dir;
        write_grib(dir, "bad.grib1", c.alone ? std::vector<std::string>{changed[c.damaged]} : changed);
        const RunResult r = brivant({"-ibad.grib1", kWhole}, dir);
        EXPECT_EQ(r.exit_status, 210);
        EXPECT_EQ(r.err, "210\n");
        const std::string skipped =
            "Record skipped: file bad.grib1 byte offset " + std::to_string(c.alone ? 0 : offset_of(m, c.damaged)) + c.field;
        EXPECT_TRUE(contains(r.out, "ERROR grblib: damaged or truncated message: data section holds 861 values, the "
                                    "grid 840 points\nError GRBDEC:  12\n" + skipped + "\n"))
            << r.out;
        EXPECT_EQ(log_lines(dir, skipped).size(), 1u);
        if (c.alone) {
            EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: bad.grib1\n"))
                << r.out;
            EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
            continue;
        }
        pkdtest::write_file(dir.file("intact.nams"), plain_run_data());
        const pkdtest::PackedFile got = read_data(dir.file("DATA.NAMS"));
        const pkdtest::PackedFile want = read_data(dir.file("intact.nams"));
        const auto differing = pkdtest::differing_records(got, want);
        ASSERT_EQ(differing.size(), static_cast<std::size_t>(c.differing));
        if (c.differing > 0) {
            EXPECT_TRUE(pkdtest::is_placeholder(*differing[0].first));
            ASSERT_TRUE(differing[0].second);
            EXPECT_EQ(differing[0].second->label.id, "TEMP");
        }
    }
}

// Wind components pair by identifier and level, whatever their order: a
// pair is turned to the output grid; a component given twice before its
// partner is a repeated field, the later one kept. A component without its
// partner at the end of its file cannot be turned: it is left out, its
// record keeps the placeholder of the
// pre-written period, it is named once with its message's place, on
// standard output and in the log, and the run ends with status 1.
TEST(BrivantFaults, WindComponentsPairByIdentifierAndLevel) {
    const auto m = messages(kFh03);
    struct Case {
        std::string name;
        std::vector<std::string> records;  // after the surface height
        std::vector<std::pair<std::string, int>> written;
        std::vector<LeftOut> lone;  // index: of its message in records, from 1
    };
    const std::string vwnd3 = with_level(m[kVwnd2], 3);
    const Case cases[] = {
        {"U10M then VWND", {m[kU10m], m[kVwnd2]}, {}, {{"U10M", 0, 1}, {"VWND", 1, 2}}},
        {"V10M alone", {m[kV10m]}, {}, {{"V10M", 0, 1}}},
        {"UWND and VWND of two levels", {m[kUwnd2], vwnd3}, {}, {{"UWND", 1, 1}, {"VWND", 2, 2}}},
        {"UWND then TEMP", {m[kUwnd2], m[kTemp2]}, {{"TEMP", 1}}, {{"UWND", 1, 1}}},
        // The same U10M again: the second replaces the first and pairs
        // with V10M (the line of repeated fields names it).
        {"U10M twice, then V10M", {m[kU10m], m[kU10m], m[kV10m]}, {{"U10M", 0}, {"V10M", 0}}, {}},
        {"U10M, T02M, V10M", {m[kU10m], m[kT02m], m[kV10m]}, {{"U10M", 0}, {"T02M", 0}, {"V10M", 0}}, {}},
        {"V10M then U10M", {m[kV10m], m[kU10m]}, {{"U10M", 0}, {"V10M", 0}}, {}},
        {"U10M at the end of a file", {m[kU10m]}, {}, {{"U10M", 0, 1}}},
    };
    const std::string warning = "*WARNING* wind component without its partner, left out: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> parts{m[kShgt]};
        parts.insert(parts.end(), c.records.begin(), c.records.end());
        TempDir dir;
        write_grib(dir, "winds.grib1", parts);
        const RunResult r = brivant({"-iwinds.grib1", kWhole}, dir);
        EXPECT_EQ(r.exit_status, c.lone.empty() ? 0 : 1) << r.out;
        const auto file = read_data(dir.file("DATA.NAMS"));
        EXPECT_TRUE(file.problems.empty()) << file.problems.front();
        EXPECT_EQ(fields(file.periods[0]), 1 + static_cast<int>(c.written.size()));
        for (const auto& [id, level] : c.written) EXPECT_TRUE(written(file.periods[0], id, level)) << id;
        expect_left_out(r, dir, "winds.grib1", parts, c.lone);
        EXPECT_EQ(contains(r.out, "2 fields for U10M at level 1 in one period; the last one kept\n"),
                  c.name == "U10M twice, then V10M")
            << r.out;
        for (const LeftOut& lone : c.lone) {
            if (std::find(c.written.begin(), c.written.end(), std::make_pair(lone.id, lone.level)) == c.written.end()) {
                EXPECT_TRUE(placeholder(file.periods[0], lone.id, lone.level)) << lone.id;
            }
        }
    }

    // The pair written in either order gives the same file; a file whose U
    // component has no partner gives that file with the U10M slot left as
    // the pre-written placeholder.
    TempDir u_first, v_first, alone, surface;
    write_grib(u_first, "winds.grib1", {m[kShgt], m[kU10m], m[kV10m]});
    write_grib(v_first, "winds.grib1", {m[kShgt], m[kV10m], m[kU10m]});
    write_grib(alone, "winds.grib1", {m[kShgt], m[kU10m]});
    write_grib(surface, "winds.grib1", {m[kShgt]});
    for (const TempDir* dir : {&u_first, &v_first, &surface}) {
        ASSERT_EQ(brivant({"-iwinds.grib1", kWhole}, *dir).exit_status, 0);
    }
    ASSERT_EQ(brivant({"-iwinds.grib1", kWhole}, alone).exit_status, 1);
    EXPECT_EQ(pkdtest::read_file(u_first.file("DATA.NAMS")), pkdtest::read_file(v_first.file("DATA.NAMS")));
    EXPECT_EQ(pkdtest::read_file(alone.file("DATA.NAMS")), pkdtest::read_file(surface.file("DATA.NAMS")));

    // Left out in each of two files: each period keeps its placeholder.
    TempDir twice;
    write_grib(twice, "winds.grib1", {m[kShgt], m[kU10m]});
    const RunResult r = brivant({"-iwinds.grib1", "-swinds.grib1", kWhole}, twice);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(log_lines(twice, warning).size(), 1u);  // the same message twice: named once
    const auto file = read_data(twice.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 2u);
    for (const pkdtest::Period& period : file.periods) EXPECT_TRUE(placeholder(period, "U10M", 0));
}

// A second run in the folder on a file without a wanted record leaves every
// file of the earlier run as it was (its log aside): the configuration, the
// data file and the precipitation state.
TEST(BrivantFaults, ARunThatWritesNothingLeavesTheEarlierFiles) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
    write_grib(dir, "unwanted.grib1", {messages(kFh03)[kUnwanted]});
    auto before = files_of(dir);
    before.erase("MESSAGE");
    const RunResult r = brivant({"-iunwanted.grib1", kWhole}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: unwanted.grib1\n"));
    EXPECT_EQ(log_lines(dir, "No wanted GRIB message was converted from the input files: unwanted.grib1").size(), 1u);
    auto after = files_of(dir);
    after.erase("MESSAGE");
    EXPECT_EQ(after, before);
}

// A field the packed writer refuses is named and left out. When it was the
// run's only field, nothing is written: the precipitation state files the
// record would have updated stay as the earlier run left them.
TEST(BrivantFaults, AFieldRefusedLeavesTheStateFilesWhenNothingIsWritten) {
    const auto m = messages(kFh03);
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
    // A binary scale of 2^127: values beyond the range of a real.
    write_grib(dir, "huge.grib1", {m[kUnwanted], with_bds_octet(with_bds_octet(m[kTpp3], 5, 0), 6, 127)});
    auto before = files_of(dir);
    before.erase("MESSAGE");
    const RunResult r = brivant({"-ihuge.grib1", kWhole}, dir);
    EXPECT_EQ(r.exit_status, 900 % 256) << r.out;
    EXPECT_EQ(r.err, "900\n");
    EXPECT_TRUE(contains(r.out, "Record skipped: file huge.grib1 byte offset " + std::to_string(m[kUnwanted].size()) +
                                    " TPP3 at native level 0\n"))
        << r.out;
    auto after = files_of(dir);
    after.erase("MESSAGE");
    EXPECT_EQ(after, before);
}

// An existing data file is reused only for the whole configuration it was
// written for: another vertical resolution (251 to 148 records a period)
// rewrites it, so no slot keeps an earlier run's field of another level.
TEST(BrivantFaults, AnotherVerticalResolutionRewritesTheDataFile) {
    TempDir fresh;
    copy_fixtures(fresh, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole, "-v1"}, fresh).exit_status, 0);
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole, "-v4"}, dir).exit_status, 0);
    const RunResult r = brivant({"-i" + kFh03, kWhole, "-v1"}, dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Existing data file has another grid, rewritten:  DATA.NAMS\n")) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), pkdtest::read_file(fresh.file("DATA.NAMS")));
    EXPECT_EQ(pkdtest::read_file(dir.file("CFG.NAMS")), pkdtest::read_file(fresh.file("CFG.NAMS")));
}

// A second input file whose grid description differs from the first only
// in the resolution-and-component flag is on the same grid of points: its
// records are converted like the first file's, by brivant and colmera alike.
TEST(NativeGridPrograms, AnotherComponentFlagIsTheSameGrid) {
    using Program = pkdtest::RunResult (*)(const std::vector<std::string>&, const TempDir&);
    struct Case {
        const char* name;
        Program program;
        std::string input;  // the program's own grid: rotated E-grid, rotated B-grid
    };
    for (const Case& c : {Case{"brivant", brivant, kFh03}, Case{"colmera", colmera, nattest::bgrid::kFh03}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        copy_fixtures(dir, {c.input});
        write_grib(dir, "flagged.grib1", each(messages(c.input), with_other_component_flag));
        const RunResult r = c.program({"-i" + c.input, "-sflagged.grib1", kWhole}, dir);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        const auto file = read_data(dir.file("DATA.NAMS"));
        ASSERT_EQ(file.periods.size(), 2u);
        EXPECT_EQ(fields(file.periods[1]), fields(file.periods[0]));
        EXPECT_EQ(file.periods[1].header.text, file.periods[0].header.text);
        EXPECT_TRUE(log_lines(dir, "Record skipped").empty());
    }
}

// A run that finds another one writing in its folder refuses at once and
// changes nothing: the other holds the log, or (a run of another program
// with this data file) the data file.
TEST(BrivantFaults, AnotherRunInTheFolderRefusesAtOnce) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
    const auto before = files_of(dir);
    {
        const HeldLock log(dir.file("MESSAGE"));
        const RunResult r = brivant({"-i" + kFh03, kWhole}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Another run is writing MESSAGE in this folder\n");
        EXPECT_EQ(files_of(dir), before);
    }
    {
        const HeldLock data(dir.file("DATA.NAMS"));
        const RunResult r = brivant({"-i" + kFh03, kWhole}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(contains(r.out, "Another run is writing DATA.NAMS in this folder\n")) << r.out;
        auto after = files_of(dir);
        auto expected = before;
        after.erase("MESSAGE");
        expected.erase("MESSAGE");
        EXPECT_EQ(after, expected);
    }
}

// A state file an earlier version wrote (its field's record alone) whose
// record does not hold exactly the output grid is of another grid: no
// difference is taken, TPP3 is not written (the new data file's slot keeps
// its placeholder), one line says why and the run ends with status 1; the
// state is replaced by this run's. The state is read and updated once per
// run, at its first precipitation record.
TEST(BrivantFaults, PrecipitationStateOfAnotherGridAndOncePerRun) {
    const std::string fh06 = "egrid_fh06.grib1";
    const std::string place = "file " + fh06 + " byte offset " + std::to_string(messages(fh06)[0].size());
    for (const std::size_t values : {std::size_t{10}, std::size_t{28 * 28 + 1}}) {
        SCOPED_TRACE(values);
        TempDir dir;
        copy_fixtures(dir, {fh06});
        std::string record(values * 4, '\0');
        const std::string frame{static_cast<char>((values * 4) & 255), static_cast<char>((values * 4) >> 8), 0, 0};
        pkdtest::write_file(dir.file("RAIN.SUM"), frame + record + frame);
        pkdtest::write_file(dir.file("RAIN.3HR"), frame + record + frame);
        const RunResult r = brivant({"-i" + fh06, kWhole}, dir);
        EXPECT_EQ(r.exit_status, 1);
        const std::string line = "TPP3 not written: RAIN.SUM holds the field of another output grid (its " +
                                 std::to_string(values) + " values, the run's 784 points): " + place;
        EXPECT_TRUE(contains(r.out, line + "\n")) << r.out;
        EXPECT_EQ(log_lines(dir, line).size(), 1u);
        const auto file = read_data(dir.file("DATA.NAMS"));
        EXPECT_TRUE(placeholder(file.periods[0], "TPP3", 0));
        EXPECT_TRUE(written(file.periods[0], "SHGT", 0));
        EXPECT_EQ(state_file(dir.file("RAIN.SUM")).size(), 784u);
        EXPECT_EQ(state_file(dir.file("RAIN.3HR")).size(), values);

        // With -pp the stored three-hour field of another grid is not
        // written either.
        std::filesystem::remove(dir.file("DATA.NAMS"));
        const RunResult p = brivant({"-i" + fh06, kWhole, "-pp"}, dir);
        EXPECT_EQ(p.exit_status, 1);
        EXPECT_TRUE(contains(p.out, "TPP3 not written: RAIN.3HR holds the field of another output grid (its " +
                                        std::to_string(values) + " values, the run's 784 points): " + place + "\n"))
            << p.out;
        EXPECT_TRUE(placeholder(read_data(dir.file("DATA.NAMS")).periods[0], "TPP3", 0));
    }

    // Two files of one valid time: both periods take the difference against
    // the state the run found, which is written once.
    TempDir dir;
    copy_fixtures(dir, {kFh03, fh06});
    ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
    const auto sum3 = state_file(dir.file("RAIN.SUM"));
    std::filesystem::remove(dir.file("DATA.NAMS"));
    ASSERT_EQ(brivant({"-i" + fh06, "-s" + fh06, kWhole}, dir).exit_status, 0);
    const auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 2u);
    const auto first = unpacked(file.periods[0], "TPP3", 0, 28, 28);
    const auto second = unpacked(file.periods[1], "TPP3", 0, 28, 28);
    EXPECT_EQ(first, second);
    const auto sum6 = state_file(dir.file("RAIN.SUM"));
    const auto three = state_file(dir.file("RAIN.3HR"));
    ASSERT_EQ(sum6.size(), 784u);
    for (std::size_t k = 0; k < sum6.size(); ++k) EXPECT_EQ(three[k], sum6[k] - sum3[k]);
    EXPECT_EQ(log_lines(dir, "Updated RAIN.SUM at forecast hour:").size(), 1u);
    EXPECT_EQ(log_lines(dir, "Precipitation state files already read and updated in this run").size(), 1u);
}

// A state file that does not read as the field's record and its label (a
// label cut short, bytes after it) is taken as missing: the run writes the
// accumulation since the bucket's start, with the warning of its interval.
TEST(BrivantFaults, AStateFileThatDoesNotReadIsTakenAsMissing) {
    const std::string fh06 = "egrid_fh06.grib1";
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "label cut short" : "bytes after the label");
        TempDir dir;
        copy_fixtures(dir, {kFh03, fh06});
        ASSERT_EQ(brivant({"-i" + kFh03, kWhole}, dir).exit_status, 0);
        const std::string state = pkdtest::read_file(dir.file("RAIN.SUM"));
        pkdtest::write_file(dir.file("RAIN.SUM"), cut ? state.substr(0, state.size() - 10) : state + "GRIB");
        std::filesystem::remove(dir.file("DATA.NAMS"));
        const RunResult r = brivant({"-i" + fh06, kWhole}, dir);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        EXPECT_EQ(log_lines(dir, "Unreadable precipitation file taken as missing: RAIN.SUM").size(), 1u);
        EXPECT_TRUE(contains(r.out, "*WARNING* TPP3 written from an accumulation of 6 hours, not 3: file " + fh06 +
                                        " byte offset " + std::to_string(messages(fh06)[0].size()) + "\n"))
            << r.out;
        const auto file = read_data(dir.file("DATA.NAMS"));
        const auto tpp3 = unpacked(file.periods[0], "TPP3", 0, 28, 28);
        const auto sum = state_file(dir.file("RAIN.SUM"));
        ASSERT_EQ(sum.size(), 784u);
        for (std::size_t k = 0; k < sum.size(); ++k) EXPECT_NEAR(tpp3[k], sum[k], 1e-4);
    }
}

// A state file that cannot be written is named and the run ends failed;
// the fields are written all the same.
TEST(BrivantFaults, AStateFileThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    std::filesystem::create_directory(dir.file("RAIN.SUM"));
    const RunResult r = brivant({"-i" + kFh03, kWhole}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Unable to write the precipitation file:  RAIN.SUM\n")) << r.out;
    EXPECT_TRUE(log_lines(dir, "Updated RAIN.SUM").empty());
    EXPECT_EQ(log_lines(dir, "Updated RAIN.3HR at forecast hour:  3").size(), 1u);
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());
}

// A new data file is pre-written: every slot no field fills holds a
// placeholder. An existing one of the grid is reused in place and ends after
// this run's last period; its period of another date is pre-written again,
// so no slot keeps a field of the earlier time.
TEST(BrivantFaults, NewDataFilePreWrittenExistingOneReused) {
    TempDir dir;
    copy_fixtures(dir, {kFh03, "egrid_fh06.grib1"});
    const RunResult first = brivant({"-i" + kFh03, "-s" + kFh03, kWhole}, dir);
    ASSERT_EQ(first.exit_status, 0);
    EXPECT_TRUE(contains(first.out, " NOTICE pakini: start initialization rec =  1\n"));
    auto file = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(file.periods.size(), 2u);
    EXPECT_TRUE(placeholder(file.periods[0], "RH2M", 0));
    EXPECT_TRUE(placeholder(file.periods[1], "TKEN", 22));

    const RunResult second = brivant({"-iegrid_fh06.grib1", kWhole}, dir);
    ASSERT_EQ(second.exit_status, 0);
    EXPECT_FALSE(contains(second.out, "Existing data file has another grid"));
    EXPECT_TRUE(contains(second.out, " NOTICE pakini: start initialization rec =  1\n"));
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")).size(), 148u * (28 * 28 + 50));
    const auto records = read_data(dir.file("DATA.NAMS"));
    ASSERT_EQ(records.periods.size(), 1u);
    // This run's fields carry its time; the slots it did not write hold
    // placeholders of it.
    EXPECT_EQ(pkdtest::find(records.periods[0], "SHGT", 0)->label.hour, 18);
    EXPECT_EQ(pkdtest::find(records.periods[0], "RH2M", 0)->label.hour, 18);
    EXPECT_TRUE(placeholder(records.periods[0], "RH2M", 0));
}

// An input grid too large for the memory the run may take: the allocation
// failure is named and the run ends with stop 999, before any output.
TEST(BrivantFaults, AnAllocationFailureStops999) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit on the address space breaks the address sanitizer";
#else
    auto m = messages(kFh03);
    // A set-up record on 4000 x 4000 points (a constant field, whose values
    // agree with any grid).
    std::string big = with_gds_octet(with_gds_octet(constant_field(m[kShgt]), 7, 4000 >> 8), 8, 4000 & 255);
    big = with_gds_octet(with_gds_octet(big, 9, 4000 >> 8), 10, 4000 & 255);
    TempDir dir;
    write_grib(dir, "big.grib1", {big});
    const RunResult r = pkdtest::run_program(
        "/bin/bash", {"-c", "ulimit -v 60000 && exec '" + pkdtest::program_path("brivant") + "' -ibig.grib1 -g0,0,0,0"},
        dir.str());
    EXPECT_EQ(r.exit_status, 999 % 256) << r.out;
    EXPECT_EQ(r.err, "999\n");
    EXPECT_TRUE(contains(r.out, "RVAR allocation error:  1 4000 4000\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));

    // The message buffer grows to the longest message: one of the largest
    // length a message can declare.
    write_grib(dir, "long.grib1", {pkdtest::grown_message(m[kShgt], 0xFFFFFF)});
    const RunResult b = pkdtest::run_program(
        "/bin/bash", {"-c", "ulimit -v 12000 && exec '" + pkdtest::program_path("brivant") + "' -ilong.grib1"},
        dir.str());
    EXPECT_EQ(b.exit_status, 999 % 256) << b.out;
    EXPECT_TRUE(contains(b.out, "Buffer allocation error:  1 16777215\n")) << b.out;
    EXPECT_EQ(log_lines(dir, "Buffer allocation:  16777215").size(), 1u);
#endif
}

}  // namespace
