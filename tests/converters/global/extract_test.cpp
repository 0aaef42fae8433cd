// harvine and istroma: the command line (file, and optionally the centre's
// latitude and longitude), the projection by the centre's latitude (60
// degrees is Lambert in harvine and polar in istroma), the unlabelled
// configuration file, the placeholders a new data file is pre-written with
// and none on a second run, the input grid's size checked before anything
// is written and on every later message, the wind pass only after a field
// was written. istroma shares its file names with gorlast: every run here
// has a directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builds.h"
#include "common/run.h"
#include "global_helpers.h"
#include "grib_files.h"
#include "packed/config_file.h"
#include "stops.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;
using pkdtest::TempDir;

std::vector<std::string> messages_of(const std::string& name) {
    return pkdtest::grib_messages(pkdtest::read_file(fixture(name)));
}

void expect_only(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
}

struct UsageCase {
    std::string program;
    std::vector<std::string> args;
    int status;
};

// Without arguments the usage, status 0; with a count other than 1 or 3
// the usage and status 1; nothing written either way.
TEST(ExtractCommandLine, UsageAndArgumentCounts) {
    const std::string harvine_usage =
        "Converts ncar/ncep reanalysis grib files to pkd format\nUsage: harvine [file] [clat] [clon]\n";
    const std::string istroma_usage = "Usage\" gorlast [file] [clat] [clon]\n";
    const std::string input = fixture("gfs_fields.grib1");
    const std::vector<UsageCase> cases{
        {"harvine", {}, 0},
        {"harvine", {input, "45"}, 1},
        {"harvine", {input, "45", "-100", "7"}, 1},
        {"istroma", {}, 0},
        {"istroma", {input, "45"}, 1},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.program + " " + std::to_string(c.args.size()));
        TempDir dir;
        const auto r = gtest_global::run_in(c.program, c.args, dir);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.program == "harvine" ? harvine_usage : istroma_usage);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A missing file and centre values that cannot be used end the run before
// anything is written.
TEST(ExtractCommandLine, RefusedBeforeAnythingIsWritten) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"absent.grib1"}, "File not found: absent.grib1\n"},
        {{"absent.grib1", "45", "-100"}, "File not found: absent.grib1\n"},
        {{fixture("gfs_fields.grib1"), "north", "-100"}, "Option value is not a number: north\n"},
        {{fixture("gfs_fields.grib1"), "45", ""}, "Option value is missing: \n"},
        {{fixture("gfs_fields.grib1"), "95", "0"}, "Centre latitude must lie within -90 to 90: 95\n"},
        {{fixture("gfs_fields.grib1"), "45.0000000001", "0"},
         "Option value is longer than its field of 10 characters: 45.0000000001\n"},
    };
    for (const auto& [args, out] : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
        TempDir dir;
        const auto r = gtest_global::run_in("harvine", args, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, out);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

struct CentreCase {
    const global::ExtractBuild* build;
    float lat, lon;
    projection::Grids grids;
};

// harvine: polar beyond 60 degrees (true at the centre), Lambert from 30 to
// 60, Mercator below; istroma: polar from 60 degrees on (Pole Lon 0, true
// at 60 degrees on 80 W), Lambert from 30 to below 60, Mercator below.
TEST(ExtractGrid, ProjectionByTheCentresLatitude) {
    using global::harvine;
    using global::istroma;
    const std::vector<CentreCase> cases{
        {&harvine, 0, 0, {0, 0, 0, 0, 100, 0, 0, 50.5, 50.5, 0, 0, 0}},
        {&harvine, 60, -80, {60, -80, 60, -80, 100, 0, 60, 50.5, 50.5, 60, -80, 0}},
        {&harvine, 60.5f, 20, {90, 20, 60.5f, 20, 100, 0, 90, 50.5, 50.5, 60.5f, 20, 0}},
        {&harvine, -75, 10, {-90, 10, -75, 10, 100, 0, -90, 50.5, 50.5, -75, 10, 0}},
        {&harvine, -30, 10, {-30, 10, -30, 10, 100, 0, -30, 50.5, 50.5, -30, 10, 0}},
        {&harvine, 29.9f, 10, {0, 10, 29.9f, 10, 100, 0, 0, 50.5, 50.5, 29.9f, 10, 0}},
        {&istroma, 90, 0, {90, 0, 60, -80, 190.5f, 0, 90, 65, 65, 90, 0, 0}},
        {&istroma, 60, 5, {90, 0, 60, -80, 190.5f, 0, 90, 65, 65, 60, 5, 0}},
        {&istroma, 59.9f, 5, {59.9f, 5, 59.9f, 5, 190.5f, 0, 59.9f, 65, 65, 59.9f, 5, 0}},
        {&istroma, -75, 10, {-90, 0, -60, -80, 190.5f, 0, -90, 65, 65, -75, 10, 0}},
        {&istroma, -30, 10, {-30, 10, -30, 10, 190.5f, 0, -30, 65, 65, -30, 10, 0}},
        {&istroma, 10, 100, {0, 100, 10, 100, 190.5f, 0, 0, 65, 65, 10, 100, 0}},
    };
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(std::string(c.build->name) + " " + std::to_string(c.lat));
        EXPECT_EQ(global::extract_grid(*c.build, {c.lat, c.lon}), c.grids);
    }
    EXPECT_EQ(istroma.default_lat, 90.0f);
    EXPECT_EQ(harvine.default_lat, 0.0f);
}

TEST(ExtractGrid, ConfigurationFilesLineForLine) {
    const auto lines = packed::config_lines(
        global::config_contents(global::harvine, global::extract_grid(global::harvine, {45, -100})));
    const std::string blank(20, ' ');
    std::vector<std::string> want{blank + "NCAR", blank + "  99", blank + "   2"};
    for (const char* v : {"     45.00", "   -100.00", "     45.00", "   -100.00", "    100.00", "      0.00",
                          "     45.00", "     50.50", "     50.50", "     45.00", "   -100.00", "      0.00"}) {
        want.push_back(blank + v);
    }
    for (const char* v : {" 100", " 100", "  12"}) want.push_back(blank + v);
    want.push_back(blank + "    0.  1 PRSS");
    for (const char* level : {" 1000.", "  925.", "  850.", "  700.", "  500.", "  400.", "  300."}) {
        want.push_back(blank + level + "  6 HGTS TEMP UWND VWND WWND RELH");
    }
    for (const char* level : {"  250.", "  200.", "  150.", "  100."}) {
        want.push_back(blank + level + "  5 HGTS TEMP UWND VWND WWND");
    }
    EXPECT_EQ(lines, want);

    const auto avn =
        packed::config_lines(global::config_contents(global::istroma, global::extract_grid(global::istroma, {90, 0})));
    ASSERT_EQ(avn.size(), 18u + 16u);
    EXPECT_EQ(avn[0], blank + " AVN");
    EXPECT_EQ(avn[7], blank + "    190.50");
    EXPECT_EQ(avn[17], blank + "  16");
    EXPECT_EQ(avn[18], blank + "    0.  9 PRSS MSLP TPP6 UMOF VMOF SHTF U10M V10M T02M");
    EXPECT_EQ(avn[19], blank + " 1000.  6 HGTS TEMP UWND VWND WWND RELH");
    EXPECT_EQ(avn[33], blank + "  100.  6 HGTS TEMP UWND VWND WWND RELH");
}

// The labels of every record of a data file of harvine's 100 by 100 grid.
std::vector<pkdtest::Label> labels_of(const std::string& path) {
    const std::string bytes = pkdtest::read_file(path);
    const std::size_t length = 100 * 100 + 50;
    std::vector<pkdtest::Label> labels;
    for (std::size_t at = 0; at + length <= bytes.size(); at += length) {
        labels.push_back(pkdtest::parse_label(bytes.substr(at, 50)));
    }
    return labels;
}

std::map<std::string, std::string> records_by_label(const std::string& path) {
    const std::string bytes = pkdtest::read_file(path);
    const std::size_t length = 100 * 100 + 50;
    std::map<std::string, std::string> out;
    for (std::size_t at = length; at + length <= bytes.size(); at += length) {
        const pkdtest::Label l = pkdtest::parse_label(bytes.substr(at, 50));
        out[l.id + " " + std::to_string(l.level)] = bytes.substr(at, length);
    }
    return out;
}

// A new data file is pre-written with "NULL" placeholders, one index slot
// and one per variable of every level line; the fields replace theirs. A
// second run into it pre-writes nothing: what the first run wrote stays
// byte for byte where the second writes nothing, and only the second run's
// wind pair is turned.
TEST(ExtractRun, PlaceholdersOnANewFileAndNoneOnASecondRun) {
    TempDir dir;
    const auto first = gtest_global::run_in("harvine", {fixture("gfs_fields.grib1"), "45", "-100"}, dir);
    ASSERT_EQ(first.exit_status, 0) << first.out;
    EXPECT_TRUE(contains(first.out, "Initialized output data set:  DATA.NCR\n")) << first.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("NCRTIME")), "0407231206\n");
    const std::vector<pkdtest::Label> labels = labels_of(dir.file("DATA.NCR"));
    ASSERT_EQ(labels.size(), 1u + 1u + 7u * 6u + 4u * 5u);
    EXPECT_EQ(labels[0].id, "INDX");
    const std::vector<int> counts{1, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5};
    const std::map<std::string, int> fields{{"PRSS", 0}, {"HGTS", 5}, {"TEMP", 5}, {"UWND", 5}, {"VWND", 5},
                                            {"WWND", 11}};
    std::size_t k = 1;
    int placeholders = 0;
    for (int level = 0; level < 12; ++level) {
        for (int v = 0; v < counts[static_cast<std::size_t>(level)]; ++v, ++k) {
            const pkdtest::Label& l = labels[k];
            SCOPED_TRACE(l.text);
            EXPECT_EQ(l.level, level);
            EXPECT_EQ(l.grid, "99");
            const auto field = fields.find(l.id);
            if (field != fields.end() && field->second == level) {
                EXPECT_EQ(l.forecast_hour, 6);
                continue;
            }
            ++placeholders;
            EXPECT_EQ(l.id, "NULL");
            EXPECT_EQ(l.forecast_hour, -1);
            EXPECT_EQ(l.year, 4);
            EXPECT_EQ(l.day, 23);
            EXPECT_EQ(l.hour, 18);
        }
    }
    EXPECT_EQ(placeholders, 63 - 6);
    const auto before = records_by_label(dir.file("DATA.NCR"));

    // Its messages on another grid are wanted fields left out: status 1.
    const auto second = gtest_global::run_in("harvine", {fixture("ncr_select.grib1"), "45", "-100"}, dir);
    ASSERT_EQ(second.exit_status, 1) << second.out;
    EXPECT_FALSE(contains(second.out, "Initialized output data set")) << second.out;
    EXPECT_TRUE(contains(second.out, "Wind components rotated to grid alignment\n")) << second.out;
    const auto after = records_by_label(dir.file("DATA.NCR"));
    for (const char* key : {"HGTS 5", "TEMP 5", "UWND 5", "VWND 5", "NULL 1", "NULL 3"}) {
        ASSERT_TRUE(before.count(key) && after.count(key)) << key;
        EXPECT_EQ(after.at(key), before.at(key)) << key << " changed";
    }
    for (const char* key : {"TEMP 3", "RELH 7", "UWND 1", "VWND 1", "WWND 11", "PRSS 0"}) {
        EXPECT_TRUE(after.count(key)) << key;
    }
    EXPECT_NE(after.at("PRSS 0"), before.at("PRSS 0"));
    EXPECT_EQ(labels_of(dir.file("DATA.NCR")).size(), 64u);
}

// One message per rule after a first message that sets the grid up: the
// lines of those skipped, a later message of another size skipped, a
// bit-mapped pressure filled from its valid points, the winds turned.
TEST(ExtractRun, SelectionAndLaterGridsEndToEnd) {
    TempDir dir;
    const auto r = gtest_global::run_in("harvine", {fixture("ncr_select.grib1")}, dir);
    // The messages on another grid are wanted fields not converted.
    ASSERT_EQ(r.exit_status, 1) << r.out;
    const std::vector<std::string> skips = gtest_global::skip_lines(r.out);
    const std::vector<std::string> messages = messages_of("ncr_select.grib1");
    const std::size_t fourth = messages[0].size() + messages[1].size() + messages[2].size();  // TEMP 700
    const std::vector<std::string> want{
        "skip record - Variable not in CFG_NCR at its level: RELH 250",
        "skip record - Grid is not the 144 by 73 input grid: file " + fixture("ncr_select.grib1") + " byte offset " +
            std::to_string(fourth) + " TEMP at level 5: points along a row 145 (input grid 144), last longitude 0 (input grid "
            "357500)",
        "skip record - No grid description: TEMP level 400",
    };
    EXPECT_EQ(skips, want);
    EXPECT_TRUE(contains(r.out, "*WARNING* bit map: PRSS at level 1: 5256 of 10512 input points missing, "
                                "interpolated from the valid ones; "))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Wind components rotated to grid alignment\n")) << r.out;

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NCR"));
    for (const std::string& problem : file.problems) {
        EXPECT_TRUE(contains(problem, "identifier \"NULL\" where the header has")) << problem;
    }
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    struct Written {
        std::string id;
        int level;
        float value;
    };
    for (const Written& w : std::vector<Written>{{"TEMP", 3, 270.0f}, {"RELH", 7, 35.0f}, {"WWND", 11, 0.01f}}) {
        SCOPED_TRACE(w.id);
        const pkdtest::Record* rec = pkdtest::find(period, w.id, w.level);
        ASSERT_NE(rec, nullptr);
        for (float v : pkdtest::unpack(*rec, 100, 100)) ASSERT_TRUE(gtest_global::packed_near(*rec, v, w.value, 1e-6));
    }
    // The pressure's valid points hold 950 hPa plus a hundredth per column;
    // no point shows anything of the missing value.
    const pkdtest::Record* prss = pkdtest::find(period, "PRSS", 0);
    ASSERT_NE(prss, nullptr);
    for (float v : pkdtest::unpack(*prss, 100, 100)) {
        ASSERT_GE(v, 950.0f - prss->label.precision);
        ASSERT_LE(v, 951.43f + prss->label.precision);
    }
    // The valid field's own step from 951.43 back to 950 at 0 E needs no
    // more; a blended -999 would need 10.
    EXPECT_LE(prss->label.exponent, 1);
    const auto u = gtest_global::field_of(period, "UWND", 1, 100, 100);
    const auto v = gtest_global::field_of(period, "VWND", 1, 100, 100);
    for (std::size_t k = 0; k < u.size(); ++k) ASSERT_NEAR(std::hypot(u[k], v[k]), 10.0, 0.1);
    // Mercator at the equator: the grid's axes are east and north.
    EXPECT_NEAR(u[5050], 10.0f, 0.1);
}

// A first message larger than the arrays ends the run before any file is
// written.
TEST(ExtractRun, AnOversizedFirstMessageIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    pkdtest::write_file(dir.file("wide.grib1"), messages_of("ncr_select.grib1")[3]);  // TEMP 700, 145 by 73
    const auto r = gtest_global::run_in("harvine", {"wide.grib1", "45", "-100"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Input array size:  73 145\nExceeds dimension: 73 144\n")) << r.out;
    expect_only(dir, {"wide.grib1"});
}

// Input that covers part of the globe (the northern 49 rows, or the
// eastern half's 72 columns, of the 2.5-degree grid): an output grid inside
// it gets exactly the values the whole globe gives; one that reaches beyond
// it is refused before anything is written, naming the first point outside,
// instead of taking wrapped columns or held rows.
TEST(ExtractRun, InputThatCoversPartOfTheGlobe) {
    struct Case {
        std::string input;
        std::string lat, lon;
        std::string outside;  // the refusal's first line; empty: converted
    };
    const std::vector<Case> cases{
        {"ncr_north.grib1", "45", "100", ""},
        {"ncr_east.grib1", "20", "90", ""},
        {"ncr_north.grib1", "0", "100",
         "Output grid reaches beyond the input grid: point 1 1 at latitude -40.61275 longitude 55.484985\n"
         "Input grid covers latitudes -30 to 90 and longitudes 0 to 357.5\n"},
        {"ncr_east.grib1", "20", "-160",
         "Output grid reaches beyond the input grid: point 28 1 at latitude -26.010523 longitude 178.46732\n"
         "Input grid covers latitudes -90 to 90 and longitudes 0 to 177.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.lat + " " + c.lon);
        TempDir dir;
        const auto r = gtest_global::run_in("harvine", {fixture(c.input), c.lat, c.lon}, dir);
        if (!c.outside.empty()) {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_TRUE(contains(r.out, c.outside)) << r.out;
            expect_only(dir, {});
            continue;
        }
        ASSERT_EQ(r.exit_status, 0) << r.out;
        // The same latitude field on the whole globe (HGTS at 500 hPa).
        TempDir globe;
        ASSERT_EQ(gtest_global::run_in("harvine", {fixture("gfs_fields.grib1"), c.lat, c.lon}, globe).exit_status, 0);
        const pkdtest::PackedFile part = pkdtest::read_packed_file(dir.file("DATA.NCR"));
        const pkdtest::PackedFile whole = pkdtest::read_packed_file(globe.file("DATA.NCR"));
        ASSERT_EQ(part.periods.size(), 1u);
        ASSERT_EQ(whole.periods.size(), 1u);
        const pkdtest::Record* temp = pkdtest::find(part.periods[0], "TEMP", 3);
        const pkdtest::Record* hgts = pkdtest::find(whole.periods[0], "HGTS", 5);
        ASSERT_NE(temp, nullptr);
        ASSERT_NE(hgts, nullptr);
        EXPECT_EQ(temp->data, hgts->data);
        EXPECT_EQ(temp->label.exponent, hgts->label.exponent);
    }
}

// Nothing converted: the line, status 1, no wind pass, no output; the
// outputs of an earlier run stay as they were.
TEST(ExtractRun, ARunThatConvertsNothing) {
    TempDir dir;
    pkdtest::write_file(dir.file("other.grib1"), messages_of("ncr_select.grib1")[6]);  // MSLP: no row
    auto r = gtest_global::run_in("harvine", {"other.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: other.grib1\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Wind components rotated")) << r.out;
    expect_only(dir, {"other.grib1"});

    ASSERT_EQ(gtest_global::run_in("harvine", {fixture("gfs_fields.grib1")}, dir).exit_status, 0);
    std::vector<std::string> before;
    for (const char* name : {"CFG_NCR", "NCRTIME", "DATA.NCR"}) before.push_back(pkdtest::read_file(dir.file(name)));
    r = gtest_global::run_in("harvine", {"other.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    std::size_t k = 0;
    for (const char* name : {"CFG_NCR", "NCRTIME", "DATA.NCR"}) {
        EXPECT_EQ(pkdtest::read_file(dir.file(name)), before[k++]);
    }
}

// istroma on the 2.5-degree file and harvine on the one-degree file: a grid
// within their size, from their first point, but not of their steps. Every
// message taken is skipped and nothing is converted; one line, once, says
// the steps the program takes, how many messages were skipped, where the
// first one is, its field and what differs (its steps; the size is not
// among that, any size up to the program's is taken), before the line of
// the empty run.
TEST(ExtractRun, AnotherStepIsSaidOnceWithTheCount) {
    struct Case {
        std::string program, input, line;
    };
    const std::vector<Case> cases{
        {"istroma", "gfs_fields.grib1",
         "skip record - Grid is not a latitude-longitude grid of 1 degree steps from 90 N 0 E, rows running south: "
         "11 messages, the first file " + fixture("gfs_fields.grib1") + " byte offset 0 HGTS at level 12: i "
         "increment 2500 (input grid 1000), j increment 2500 (input grid 1000)"},
        {"harvine", "gfs1_fields.grib1",
         "skip record - Grid is not a latitude-longitude grid of 2.5 degree steps from 90 N 0 E, rows running "
         "south: 6 messages, the first file " + fixture("gfs1_fields.grib1") + " byte offset 0 HGTS at level 6: i "
         "increment 1000 (input grid 2500), j increment 1000 (input grid 2500)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const auto r = gtest_global::run_in(c.program, {fixture(c.input), "45", "10"}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(gtest_global::skip_lines(r.out), std::vector<std::string>{c.line}) << r.out;
        EXPECT_TRUE(contains(r.out, c.line + "\nNo wanted GRIB message was converted from the input files: " +
                                        fixture(c.input) + "\nThe input files hold: centre 7; "))
            << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// The conversion in-process: its stops reach the caller.
TEST(ExtractRun, InProcess) {
    TempDir dir;
    pkdtest::WorkingDirectory cwd(dir.path());
    common::start_run();
    pkdtest::write_file("wide.grib1", messages_of("ncr_select.grib1")[3]);
    testing::internal::CaptureStdout();
    const auto stop = pkdtest::stop_of([] { global::convert(global::harvine, {"wide.grib1"}); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), (std::vector<std::string>{"Input array size:  73 145", "Exceeds dimension: 73 144",
                                                        "At GRIB message: file wide.grib1 byte offset 0"}));
    common::start_run();
    testing::internal::CaptureStdout();
    const int status = global::convert(global::istroma, {fixture("gfs1_fields.grib1")});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    common::start_run();
    EXPECT_EQ(pkdtest::read_file("AVNTIME"), "0407231206\n");
}

}  // namespace
