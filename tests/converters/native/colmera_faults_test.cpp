// colmera through the real program on input a careless run would get
// wrong: refused grids (stop 999 before any output) and option values
// (status 1, nothing written), a record that does not decode (777), a
// one-hour precipitation of the wrong periods (888), records that cannot be
// used, wind components without their partner, files that write nothing, a
// second file whose grid differs only in its component flag, a grid too
// small for its header, and an allocation failure.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "native_helpers.h"

namespace {

using namespace nattest;
using namespace nattest::bgrid;
using pkdtest::RunResult;
using pkdtest::TempDir;

// The data file of a run of the whole set-up file alone, for comparison.
std::string plain_run_data() {
    static const std::string bytes = [] {
        TempDir dir;
        copy_fixtures(dir, {kFh03});
        EXPECT_EQ(colmera({"-i" + kFh03, kSquare}, dir).exit_status, 0);
        return pkdtest::read_file(dir.file("DATA.NAMS"));
    }();
    return bytes;
}

// Grids and files the program cannot use: a message and stop 999 before
// any output file is written.
TEST(ColmeraFaults, RefusedGridsAndFilesStop999) {
    const auto fh03 = messages(kFh03);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> grib;  // the input file's messages (empty: the set-up file)
        std::string line;
    };
    const Case cases[] = {
        {{"-v2", "-x1"}, {}, "FATAL ERROR - no input file, possibly other inputs missing"},
        {{"-i" + kFh03, "-sa.grib1", "-ib.grib1"}, {}, "Too many input files:  3"},
        {{"-i" + kFh03, "-g47,-94,47,-94"}, {}, "Output grid size:  1 1"},
        {{"-i" + kFh03, "-g48,-94,46,-92"}, {}, "Output grid size:  14 -17"},
        // Rows 0.3 degrees apart: no nest of the 12-km grid.
        {{"-i" + kFh03, kSquare},
         each(fh03, [](std::string m) { return with_gds_number(std::move(m), 26, 300); }),
         "Nest/Parent ratio (lat,lon):  0 1"},
        // Rows a thousandth of a degree apart: a resolution of 0 km.
        {{"-i" + kFh03, kSquare},
         each(fh03, [](std::string m) { return with_gds_number(std::move(m), 26, 1); }),
         "Output grid resolution below 1 km:  0"},
        {{"-i" + kFh03, kSquare},
         each(fh03, [](std::string m) { return with_gds_number(std::move(m), 7, 2); }),
         "Input grid size:  2 21"},
        {{"-ibgrid_203.grib1", kSquare}, {}, "Input grid is not a rotated B-grid (grid type 205):  203"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        copy_fixtures(dir, {kFh03, "bgrid_203.grib1"});
        if (!c.grib.empty()) write_grib(dir, kFh03, c.grib);
        const RunResult r = colmera(c.args, dir);
        EXPECT_EQ(r.exit_status, 999 % 256);
        EXPECT_EQ(r.err, "999\n");
        EXPECT_TRUE(contains(r.out, c.line + "\n")) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("CFG.NAMS")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
    }
}

// A value that does not read, lies outside its range or is not one of the
// option's choices: one line, status 1, and every file in the folder stays
// as it was. -x7 was taken once and wrote half the fields.
TEST(ColmeraFaults, RefusedOptionValuesChangeNothing) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    ASSERT_EQ(colmera({"-i" + kFh03, kSquare}, dir).exit_status, 0);
    const auto before = files_of(dir);
    struct Case {
        std::string arg;
        std::string line;
    };
    const Case cases[] = {
        {"-x7", "Option value out of range: -x7 (1 to 2)"},
        {"-ax", "Option value is not one of 1, 3: -ax"},
        {"-a2", "Option value is not one of 1, 3: -a2"},
        {"-v0", "Option value out of range: -v0 (1 to 4)"},
        {"-pz", "Option value is not one of p, d: -pz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const RunResult r = colmera({"-i" + kFh03, kSquare, c.arg}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_EQ(files_of(dir), before);
    }
}

// The numbered stops on input: the record concerned is named and not
// written, every other field is, the period is closed, and the run ends
// with the stop.
TEST(ColmeraFaults, InputStopsEndTheRunAfterTheOtherFields) {
    const auto m = messages(kFh03);
    auto bad_mslp = m;
    bad_mslp[kMslp] = undecodable(m[kMslp]);
    auto one_hour = messages("bgrid_1h.grib1");
    one_hour[1] = with_pds_octet(one_hour[1], 19, 0);  // P1 0, P2 6
    const std::string skipped_mslp = "Record skipped: file in.grib1 byte offset " +
                                     std::to_string(m[kUnwanted].size() + m[kShgt].size()) + " MSLP at native level 0";
    const std::string skipped_tpp1 =
        "Record skipped: file in.grib1 byte offset " + std::to_string(one_hour[0].size()) + " TPP1 at native level 0";

    struct Case {
        std::string name;
        std::vector<std::string> grib;
        std::vector<std::string> args;
        int stop;
        std::vector<std::string> out;  // lines on standard output
        std::vector<std::string> log;  // lines of the log
        std::vector<std::pair<std::string, int>> missing, present;
    };
    const Case cases[] = {
        {"a record that does not decode", bad_mslp, {}, 777,
         {"Error GRBDEC:  11", skipped_mslp},
         {"Error GRBDEC:  11", skipped_mslp},
         {{"MSLP", 0}},
         {{"SHGT", 0}, {"TPP3", 0}, {"TCLD", 0}}},
        {"one-hour precipitation of P1 0 and P2 6", one_hour, {"-a1"}, 888,
         {"FATAL ERROR - mismatch between P1, P2, and accum:  0 6 1", skipped_tpp1},
         {"FATAL ERROR - mismatch between P1, P2, and accum:  0 6 1", skipped_tpp1},
         {{"TPP1", 0}},
         {{"SHGT", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_grib(dir, "in.grib1", c.grib);
        std::vector<std::string> args{"-iin.grib1", kSquare};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = colmera(args, dir);
        EXPECT_EQ(r.exit_status, c.stop % 256);
        EXPECT_EQ(r.err, std::to_string(c.stop) + "\n");
        for (const std::string& line : c.out) EXPECT_TRUE(contains(r.out, line + "\n")) << line << "\n" << r.out;
        for (const std::string& line : c.log) EXPECT_EQ(log_lines(dir, line).size(), 1u) << line;
        const auto file = read_data(dir.file("DATA.NAMS"));
        ASSERT_EQ(file.periods.size(), 1u);
        for (const auto& [id, level] : c.missing) EXPECT_TRUE(placeholder(file.periods[0], id, level)) << id;
        for (const auto& [id, level] : c.present) EXPECT_TRUE(written(file.periods[0], id, level)) << id;
    }
}

// Records on another grid and hybrid levels that have no layer are logged
// and skipped; a header that does not decode is named and the next record
// sets the run up.
TEST(ColmeraFaults, RecordsThatCannotBeUsedAreSkipped) {
    auto m = messages(kFh03);
    m[kUnwanted] = with_pds_octet(m[kUnwanted], 14, 13);  // month 13
    m[kMslp] = with_gds_octet(m[kMslp], 23, 0x21);        // another centre longitude
    m[kTemp2] = with_level(m[kTemp2], 61);
    m[kTemp20] = with_level(m[kTemp20], 0);
    TempDir dir;
    write_grib(dir, "odd.grib1", m);
    const RunResult r = colmera({"-iodd.grib1", kSquare}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Error GRBHDR:  15\nRecord skipped: file odd.grib1 byte offset 0\n")) << r.out;
    const std::string skipped = "Record skipped, its grid differs from the input grid: file odd.grib1 byte offset " +
                                std::to_string(offset_of(m, kMslp)) + " MSLP at native level 0: centre longitude ";
    EXPECT_EQ(log_lines(dir, skipped).size(), 1u);
    EXPECT_TRUE(contains(r.out, skipped)) << r.out;
    EXPECT_EQ(log_lines(dir, "Record skipped, hybrid level outside 1 to 60: TEMP 61").size(), 1u);
    EXPECT_EQ(log_lines(dir, "Record skipped, hybrid level outside 1 to 60: TEMP 0").size(), 1u);
    const auto file = read_data(dir.file("DATA.NAMS"));
    EXPECT_TRUE(placeholder(file.periods[0], "MSLP", 0));
    EXPECT_TRUE(placeholder(file.periods[0], "TEMP", 2));
    EXPECT_TRUE(written(file.periods[0], "TEMP", 1));
    EXPECT_TRUE(written(file.periods[0], "SHGT", 0));
}

// Wind components pair by identifier and level, whatever comes between
// them; a component without its partner cannot be turned: it is left out
// (its record keeps the pre-written placeholder), named with its message's
// place, and the run ends with status 1.
TEST(ColmeraFaults, WindComponentsPairByIdentifierAndLevel) {
    const auto m = messages(kFh03);
    struct Case {
        std::string name;
        std::vector<std::string> records;  // after the surface height
        int fields;                        // written, the surface height included
        std::vector<LeftOut> lone;         // index: of its message in records, from 1
    };
    const Case cases[] = {
        {"U10M then VWND", {m[kU10m], m[kVwnd1]}, 1, {{"U10M", 0, 1}, {"VWND", 1, 2}}},
        {"V10M alone", {m[kV10m]}, 1, {{"V10M", 0, 1}}},
        {"U10M, T02M, V10M", {m[kU10m], m[kT02m], m[kV10m]}, 4, {}},
        {"U10M and V10M", {m[kU10m], m[kV10m]}, 3, {}},
        {"UWND and VWND of two levels", {m[kUwnd1], with_level(m[kVwnd1], 2)}, 1, {{"UWND", 1, 1}, {"VWND", 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> parts{m[kShgt]};
        parts.insert(parts.end(), c.records.begin(), c.records.end());
        TempDir dir;
        write_grib(dir, "winds.grib1", parts);
        const RunResult r = colmera({"-iwinds.grib1", kSquare}, dir);
        EXPECT_EQ(r.exit_status, c.lone.empty() ? 0 : 1) << r.out;
        const auto file = read_data(dir.file("DATA.NAMS"));
        EXPECT_EQ(fields(file.periods[0]), c.fields);
        expect_left_out(r, dir, "winds.grib1", parts, c.lone);
        for (const LeftOut& lone : c.lone) EXPECT_TRUE(placeholder(file.periods[0], lone.id, lone.level)) << lone.id;
    }
}

// A second file that writes nothing leaves the first file's period as it
// was; a missing first file is passed over and the run fails.
TEST(ColmeraFaults, FilesThatWriteNothing) {
    const auto m = messages(kFh03);
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    write_grib(dir, "unwanted.grib1", {m[kUnwanted], m[kDswfAveraged]});
    const RunResult r = colmera({"-i" + kFh03, "-sunwanted.grib1", kSquare}, dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());
    EXPECT_EQ(log_lines(dir, "No field written from file: unwanted.grib1").size(), 1u);

    TempDir missing;
    copy_fixtures(missing, {kFh03});
    const RunResult s = colmera({"-iabsent.grib1", "-s" + kFh03, kSquare}, missing);
    EXPECT_EQ(s.exit_status, 1) << s.out;
    EXPECT_EQ(s.err, "");
    EXPECT_TRUE(contains(s.out, "File not found: absent.grib1\n"));
    EXPECT_EQ(pkdtest::read_file(missing.file("DATA.NAMS")), plain_run_data());
}

// Fluxes, radiation and cloud cover are taken only as instantaneous values:
// the radiation of time-range indicator 0 recoded with indicator 10 (the
// forecast hour in octets 27-28) is written the same way, byte for byte; the
// averaged one beside it (indicator 3) stays out in both runs.
TEST(ColmeraFaults, AnInstantaneousFluxOfTimeRangeTenIsTaken) {
    auto m = messages(kFh03);
    ASSERT_EQ(static_cast<int>(m[kDswf][8 + 20]), 0);
    m[kDswf] = with_pds_octet(with_pds_octet(with_pds_octet(m[kDswf], 19, 0), 20, 3), 21, 10);
    TempDir dir;
    write_grib(dir, "ten.grib1", m);
    const RunResult r = colmera({"-iten.grib1", kSquare}, dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAMS")), plain_run_data());
    EXPECT_TRUE(written(read_data(dir.file("DATA.NAMS")).periods[0], "DSWF", 0));
}

// The end marker of every message is checked, also of one the program does
// not want: the averaged radiation with forty bytes cut from its data (its
// length and sections still agree), or the start of a "GRIB" left between
// two messages ("GRI77"), is named by file and byte offset, every other
// field is written as from the whole file, and the run ends with status 1.
TEST(ColmeraFaults, AnUnwantedMessageWithoutItsEndMarkerOrAGriBetweenMessagesIsNamed) {
    const auto m = messages(kFh03);
    std::size_t at = 0;
    for (std::size_t k = 0; k < kDswfAveraged; ++k) at += m[k].size();
    std::string cut = m[kDswfAveraged];
    cut.erase(cut.size() / 2, 40);
    const std::string place = "file damaged.grib1, byte offset " + std::to_string(at);
    struct Case {
        std::string name;
        std::vector<std::string> in_place;  // of the averaged radiation
        std::string line;
    };
    const std::string length = std::to_string(m[kDswfAveraged].size());
    const std::vector<Case> cases{
        {"the averaged radiation cut in its data", {cut},
         "GRIB message damaged, passed over: " + place + ", declared length " + length +
             ", length the sections give " + length + ", no end marker where they end"},
        {"GRI77 before the averaged radiation", {"GRI77", m[kDswfAveraged]},
         "Damaged GRIB message passed over (the start of a \"GRIB\" without its message): " + place + ", length 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> parts(m.begin(), m.begin() + kDswfAveraged);
        parts.insert(parts.end(), c.in_place.begin(), c.in_place.end());
        parts.insert(parts.end(), m.begin() + kDswfAveraged + 1, m.end());
        TempDir dir;
        write_grib(dir, "damaged.grib1", parts);
        const RunResult r = colmera({"-idamaged.grib1", kSquare}, dir);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(pkdtest::read_file(dir.file("DATA.NAMS")) == plain_run_data());
    }
}

// An output grid of which fewer than half the points lie inside the input
// domain (46 to 48 N, 96 to 91 W, 12-km points): an area wholly outside it,
// one mostly outside and the default area (3 S to 38 N, 146 W to 11 E) are
// refused before any output file is written.
TEST(ColmeraFaults, AnOutputGridMostlyOutsideTheDomainIsRefused) {
    // The grid is centred on the area's centre rounded to whole degrees and
    // sized by the span of the area's corners on a grid centred elsewhere:
    // its corners lie within a degree of a small area's, and
    // degrees away from those of the default area, 157 degrees wide.
    struct Case {
        std::vector<std::string> area;
        std::string line;
        std::array<float, 4> corners;
        float degrees;
    };
    const Case cases[] = {
        {{"-g30,-80,33,-76"}, "Output grid lies outside the input domain: 972 of 972 points outside",
         {30, -80, 33, -76}, 1.0f},
        {{"-g44,-97,48,-93"}, "Output grid lies outside the input domain: 627 of 1026 points outside",
         {44, -97, 48, -93}, 1.0f},
        {{}, "Output grid lies outside the input domain: 797354 of 797970 points outside", {-3, -146, 38, 11}, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args{"-i" + kFh03};
        args.insert(args.end(), c.area.begin(), c.area.end());
        expect_area_refused("colmera", {kFh03}, {"-i" + kFh03, kSquare}, args, c.line, c.corners, c.degrees);
    }
}

// Only four zeros ask for the square search; limits that add up to zero
// are an area like any other.
TEST(ColmeraFaults, SquareSearchOnlyForFourZeros) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    colmera({"-i" + kFh03, "-g-10,10,0,0"}, dir);
    EXPECT_EQ(log_lines(dir, "Subgrid corner (lat,lon):  -10 10 0 0").size(), 1u);
    EXPECT_TRUE(log_lines(dir, "Number x,y:").empty());
}

// An output grid too small for the header of its period: the packed data
// library stops the run, and no configuration file is left behind.
TEST(ColmeraFaults, AGridTooSmallForItsHeaderLeavesNoFiles) {
    TempDir dir;
    copy_fixtures(dir, {kFh03});
    const RunResult r = colmera({"-i" + kFh03, "-g46.9,-94.1,47.1,-93.9"}, dir);
    EXPECT_EQ(r.exit_status, 900 % 256);
    EXPECT_EQ(r.err, "900\n");
    EXPECT_TRUE(contains(r.out, "*ERROR* pakset: Extended header exceeds limits...\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("CFG.NAMS")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
}

// An input grid too large for the memory the run may take: the allocation
// failure is named and the run ends with stop 999, before any output.
TEST(ColmeraFaults, AnAllocationFailureStops999) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit on the address space breaks the address sanitizer";
#else
    const auto m = messages(kFh03);
    // A set-up record on 4000 x 4000 points of a 1-km nest (a constant
    // field, whose values agree with any grid).
    std::string big = with_gds_number(with_gds_number(constant_field(m[kShgt]), 7, 4000), 9, 4000);
    big = with_gds_number(with_gds_number(big, 24, 10), 26, 9);
    TempDir dir;
    write_grib(dir, "big.grib1", {big});
    const RunResult r = pkdtest::run_program(
        "/bin/bash",
        {"-c", "ulimit -v 60000 && exec '" + pkdtest::program_path("colmera") + "' -ibig.grib1 -g46,-95.5,48.5,-92"},
        dir.str());
    EXPECT_EQ(r.exit_status, 999 % 256) << r.out;
    EXPECT_EQ(r.err, "999\n");
    EXPECT_TRUE(contains(r.out, "RVAR allocation error:  1 4000 4000\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.NAMS")));
#endif
}

}  // namespace
