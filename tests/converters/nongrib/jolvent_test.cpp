// End-to-end tests of jolvent and jolvent2: the real programs on a navy
// mesoscale model run in each flat-file layout (tests/fixtures/jolvent),
// copied into a fresh folder per test so a test can take files away or
// damage them; the packed output is read back with the test-side reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "folder_files.h"
#include "packed_reader.h"
#include "printed_lines.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using pkdtest::PackedFile;
using pkdtest::Period;
using pkdtest::RunResult;
using pkdtest::TempDir;
using nongribtest::has_line;
using nongribtest::split_lines;

const std::string kFixtures = std::string(PKD_FIXTURES_DIR) + "/jolvent/";
const std::string kBase = "2004072312";
const std::string kBlank20(20, ' ');
constexpr int kNx = 4, kNy = 30, kNz = 3;
// The least-squares fit of the winds in single precision stays within this
// of the exact midpoint on the fixture's 30-point columns.
constexpr float kFitRounding = 2e-3f;

// ---- The fixture run (see tests/fixtures/jolvent/make_fixtures.py) ----

// One layout: its program, fixture folder, hours, and how it names files.
struct LayoutCase {
    std::string program;
    std::string folder;
    int first_hour, last_hour;  // the hours the fixture holds
    std::string header;
    std::string sync_lon;  // the Sync Lon line of the configuration
    std::function<std::string(const std::string& field, int hour)> file;
};

std::string current_file(const std::string& field, int hour) {
    const std::string run = "2a0004x0030_" + kBase + "_";
    char time[16];
    std::snprintf(time, sizeof time, "%04d0000", hour);
    std::string t = time;
    if (field == "terrht") t = "00000000";
    if (field == "ttlpcp") t = "00120000";
    const bool upper = field == "ttlprs" || field == "uuwind" || field == "vvwind" || field == "wwwind" ||
                       field == "pottmp" || field == "wvapor";
    if (!upper) return field + "_sfc_000000_000000_" + run + t + "_fcstfld";
    const std::string levels = field == "wwwind" ? "_sig_004000_000000_" : "_sig_003000_000050_";
    return field + levels + run + t + "_fcstfld";
}

std::string previous_file(const std::string& field, int hour) {
    static const std::vector<std::pair<std::string, std::string>> names{
        {"trpres", "tepr"}, {"ttlpcp", "prcp"}, {"wstres", "strs"}, {"sehflx", "hfls"},
        {"terrht", "topo"}, {"ttlprs", "pppp"}, {"uuwind", "uuuu"}, {"vvwind", "vvvv"},
        {"wwwind", "wwww"}, {"pottmp", "pott"}, {"wvapor", "wvap"}};
    std::string name;
    for (const auto& [current, previous] : names)
        if (current == field) name = previous;
    char time[16];
    std::snprintf(time, sizeof time, "%03d0000", hour);
    std::string t = time;
    if (field == "terrht") t = "0000000";
    if (field == "ttlpcp") t = "0120000";
    const bool upper = name == "pppp" || name == "uuuu" || name == "vvvv" || name == "wwww" || name == "pott" ||
                       name == "wvap";
    if (!upper) return name + "a2" + kBase + t + "0000000000sfl";
    return name + "a2" + kBase + t + (name == "wwww" ? "0400000000" : "0300000050") + "sgl";
}

// Parameterised tests print a layout by its program.
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << layout.program; }

const LayoutCase kCurrent{"jolvent", "current", 10, 11,
                          "datahd_sfc_000000_000000_1a2000x0001_" + kBase + "_00000000_infofld", "    201.08",
                          current_file};
const LayoutCase kPrevious{"jolvent2", "previous", 11, 12, "dataa1" + kBase + "00000000000000000sfl", "    230.25",
                           previous_file};

// Values the fixture script writes (double, then stored as 4-byte reals).
float surface_value(const std::string& field, int i, int j, int hour) {
    double v = 0.0;
    if (field == "trpres") v = 1000 + 0.5 * i + 0.25 * j + 0.1 * hour;
    if (field == "ttlpcp") v = 12 + i + 0.5 * j;
    if (field == "wstres") v = 0.1 * (i + 1) + 0.01 * j + 0.001 * hour;
    if (field == "sehflx") v = 50 + i + j + hour;
    if (field == "terrht") v = 10 * i + 5 * j;
    return static_cast<float>(v);
}

float upper_value(const std::string& field, int i, int j, int k, int hour) {
    double v = 0.0;
    if (field == "ttlprs") v = 300 + 250 * (k - 1) + 0.5 * i + 0.25 * j + 0.1 * hour;
    if (field == "uuwind") v = i * i + 0.5 * j + k + 0.1 * hour;
    if (field == "vvwind") v = 0.01 * j * j + i + k + 0.1 * hour;
    if (field == "wwwind") v = 0.01 * k + 0.001 * i + 0.0001 * j + 0.001 * hour;
    if (field == "pottmp") v = 320 - 10 * (k - 1) + 0.1 * i + 0.05 * j;
    if (field == "wvapor") v = 0.001 * k + 0.0001 * i + 0.00001 * j;
    return static_cast<float>(v);
}

// ---- Running ----

// A working folder with a copy of the layout's fixture run in "data/".
struct Workspace {
    const LayoutCase& layout;
    TempDir dir;
    explicit Workspace(const LayoutCase& l, const std::string& data = "data") : layout(l), data_name(data) {
        fs::copy(kFixtures + l.folder, dir.path() / data);
    }
    std::string data_name;
    std::string data_dir() const { return dir.str() + "/" + data_name + "/"; }
    void remove(const std::string& field, int hour) const {
        ASSERT_TRUE(fs::remove(data_dir() + layout.file(field, hour))) << layout.file(field, hour);
    }
    RunResult run(const std::string& grid = "2", int first_hour = -1) const {
        return run_args({data_dir(), kBase, grid, std::to_string(first_hour < 0 ? layout.first_hour : first_hour)});
    }
    RunResult run_args(const std::vector<std::string>& args) const {
        return pkdtest::run_program(pkdtest::program_path(layout.program), args, dir.str());
    }
    std::string output(const std::string& name) const { return dir.file(name); }
    PackedFile packed() const { return pkdtest::read_packed_file(dir.file("PKD2_" + kBase)); }
    bool wrote_anything() const {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename() != data_name) return true;
        return false;
    }
};

// Level line of model level k (top first): the lowest on line 2, index 1.
int level_index(int k) { return kNz - k + 1; }

// Checks a packed field against expected(i, j) (columns and rows from 0).
// The tolerance is the packing's precision, a relative slack for rounding
// and an absolute one for the single-precision fit of the winds.
void expect_field(const Period& p, const std::string& id, int level_index,
                  const std::function<float(int, int)>& expected, float slack = 1e-5f, float fit = 0.0f) {
    SCOPED_TRACE(id + " at level index " + std::to_string(level_index));
    const pkdtest::Record* rec = pkdtest::find(p, id, level_index);
    ASSERT_NE(rec, nullptr);
    ASSERT_FALSE(pkdtest::is_placeholder(*rec));
    const auto values = pkdtest::unpack(*rec, kNx, kNy);
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i) {
            const float want = expected(i, j);
            ASSERT_NEAR(values[static_cast<std::size_t>(j * kNx + i)], want,
                        rec->label.precision + slack * std::fabs(want) + fit + 1e-6f)
                << "at column " << i << " row " << j;
        }
}

// Whether the slot of id at a level index still holds its placeholder.
void expect_placeholder(const Period& p, const std::string& id, int level_index) {
    const pkdtest::Record* rec = pkdtest::find(p, id, level_index);
    ASSERT_NE(rec, nullptr) << id;
    EXPECT_TRUE(pkdtest::is_placeholder(*rec)) << id << " at level index " << level_index;
}

// The staggered-to-centre value of a line of n values u(0..n-1) at point m:
// the ends from their neighbours, the inside from the cubic through four.
double centred(const std::function<double(int)>& u, int n, int m) {
    if (m == 0) return u(0);
    if (m == 1) return (u(0) + u(1)) / 2;
    if (m == n - 1) return u(n - 2);
    if (m == n - 2) return (u(n - 3) + u(n - 2)) / 2;
    return (9 * (u(m - 1) + u(m)) - (u(m - 2) + u(m + 1))) / 16;
}

// Every field of a forecast hour as the conversion must give it.
void expect_hour(const Period& p, int hour) {
    const float f = static_cast<float>(hour) / 12.0f;
    expect_field(p, "PRSS", 0, [&](int i, int j) { return surface_value("trpres", i, j, hour); });
    expect_field(p, "TPPT", 0, [&](int i, int j) { return surface_value("ttlpcp", i, j, hour) * f; });
    for (const char* id : {"UMOF", "VMOF"})
        expect_field(p, id, 0, [&](int i, int j) { return surface_value("wstres", i, j, hour) * 0.7071068f; });
    expect_field(p, "SHTF", 0, [&](int i, int j) { return surface_value("sehflx", i, j, hour); });
    expect_field(p, "SHGT", 0, [&](int i, int j) { return surface_value("terrht", i, j, hour); });
    for (int k = 1; k <= kNz; ++k) {
        const int l = level_index(k);
        expect_field(p, "PRES", l, [&](int i, int j) { return upper_value("ttlprs", i, j, k, hour); });
        // A row of 4 values: [a, (a+b)/2, (b+c)/2, c], no fitted point.
        expect_field(p, "UWND", l, [&](int i, int j) {
            const auto u = [&](int n) { return upper_value("uuwind", n, j, k, hour); };
            switch (i) {
                case 0: return u(0);
                case 1: return (u(0) + u(1)) / 2.0f;
                case 2: return (u(1) + u(2)) / 2.0f;
                default: return u(2);
            }
        });
        expect_field(p, "VWND", l, [&](int i, int j) {
            return static_cast<float>(centred([&](int n) { return double(upper_value("vvwind", i, n, k, hour)); }, kNy, j));
        }, 1e-5f, kFitRounding);
        expect_field(p, "WWND", l, [&](int i, int j) {
            return (upper_value("wwwind", i, j, k, hour) + upper_value("wwwind", i, j, k + 1, hour)) / 2.0f;
        });
        expect_field(p, "TEMP", l, [&](int i, int j) {
            return upper_value("pottmp", i, j, k, hour) *
                   std::pow(upper_value("ttlprs", i, j, k, hour) / 1000.0f, 0.286f);
        });
        expect_field(p, "SPHU", l, [&](int i, int j) { return upper_value("wvapor", i, j, k, hour); });
    }
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

std::string layout_name(const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.program; }

INSTANTIATE_TEST_SUITE_P(BothLayouts, Layouts, ::testing::Values(kCurrent, kPrevious), layout_name);

TEST_P(Layouts, TwoHoursEndToEnd) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const RunResult r = run.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has_line(r, "Started processing: " + layout.header));
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;

    const std::vector<std::string> ids_surface = {"PRSS TPPT UMOF VMOF SHTF SHGT"};
    std::vector<std::string> expected_config{
        "CMP2", "  99", "   3",
        // Lambert: the cone of true latitudes 30 and 60 (45.689674), Ref Lat
        // the second true latitude, Ref Lon the standard longitude, 27 km.
        "     45.69", "   -100.00", "     60.00", "   -100.00", "     27.00", "      0.00", "     45.69",
        "      1.00", "      1.00", "     35.50", layout.sync_lon, "      0.00", "   4", "  30", "   4",
        "    0.  6 PRSS TPPT UMOF VMOF SHTF SHGT",
        "   50.  6 PRES UWND VWND WWND TEMP SPHU",
        " 1000.  6 PRES UWND VWND WWND TEMP SPHU",
        " 3000.  6 PRES UWND VWND WWND TEMP SPHU"};
    for (auto& line : expected_config) line = kBlank20 + line;
    EXPECT_EQ(pkdtest::read_lines(run.output("CFG2_COAMP")), expected_config);

    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 2u);
    EXPECT_EQ(pf.nx, kNx);
    EXPECT_EQ(pf.ny, kNy);
    for (std::size_t n = 0; n < 2; ++n) {
        const Period& p = pf.periods[n];
        const int hour = layout.first_hour + static_cast<int>(n);
        SCOPED_TRACE("hour " + std::to_string(hour));
        EXPECT_EQ(p.header.model, "CMP2");
        EXPECT_EQ(p.header.forecast_hour, hour);
        EXPECT_EQ(p.header.vertical_coordinate, 3);
        EXPECT_EQ(p.header.nz, 4);
        // 2004-07-23 12Z plus the hour; the year in two digits.
        const int valid = 12 + hour;
        for (const auto& rec : p.data_records) {
            EXPECT_EQ(rec.label.year, 4);
            EXPECT_EQ(rec.label.month, 7);
            EXPECT_EQ(rec.label.day, valid >= 24 ? 24 : 23);
            EXPECT_EQ(rec.label.hour, valid % 24);
            EXPECT_EQ(rec.label.forecast_hour, hour);
            EXPECT_EQ(rec.label.grid, "99");
            EXPECT_FALSE(pkdtest::is_placeholder(rec)) << rec.label.id << " " << rec.label.level;
        }
        for (const auto& level : p.header.levels)
            for (const auto& [id, checksum] : level.vars) EXPECT_NE(checksum, 0) << id;
        expect_hour(p, hour);
    }
}

TEST_P(Layouts, HoursWithoutTheirFilesKeepTheFixedOnes) {
    // From hour 9 the run has periods up to the layout's last hour; the hours
    // before the fixture's hold only the fixed terrain and precipitation.
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const RunResult r = run.run("2", 9);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(static_cast<int>(pf.periods.size()), layout.last_hour - 9 + 1);
    const Period& first = pf.periods.front();
    EXPECT_EQ(first.header.forecast_hour, 9);
    expect_field(first, "SHGT", 0, [](int i, int j) { return surface_value("terrht", i, j, 0); });
    expect_field(first, "TPPT", 0, [](int i, int j) { return surface_value("ttlpcp", i, j, 0) * (9.0f / 12.0f); });
    expect_placeholder(first, "PRES", 1);
    EXPECT_TRUE(has_line(r, "WARNING: fmtpkd - file not found: " + layout.file("sehflx", 9)));
    // The missing surface pressure is derived, so it is never warned about.
    EXPECT_FALSE(has_line(r, "WARNING: fmtpkd - file not found: " + layout.file("trpres", 9)));
}

TEST_P(Layouts, MissingSurfacePressureComesFromTheLowestLevel) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const int hour = layout.first_hour;
    run.remove("trpres", hour);
    const RunResult r = run.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find(layout.file("trpres", hour)), std::string::npos);
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    const Period& p = pf.periods.at(0);
    // Lowest level's pressure plus its height (50 m) divided by 10.
    const auto lowest = [&](int i, int j) { return upper_value("ttlprs", i, j, kNz, hour) + 5.0f; };
    expect_field(p, "PRSS", 0, lowest);
    expect_field(p, "PRES", 1, [&](int i, int j) { return upper_value("ttlprs", i, j, kNz, hour); });
    // The lowest level's pressure is not changed by the sum: every
    // temperature is the one of the run with the file, byte for byte, in
    // this hour and in the next (which has its own file).
    Workspace with_file(layout);
    ASSERT_EQ(with_file.run().exit_status, 0);
    const PackedFile reference = with_file.packed();
    ASSERT_EQ(reference.periods.size(), pf.periods.size());
    for (std::size_t n = 0; n < pf.periods.size(); ++n) {
        for (int l = 1; l <= kNz; ++l) {
            SCOPED_TRACE("period " + std::to_string(n) + " TEMP at level index " + std::to_string(l));
            const pkdtest::Record* temp = pkdtest::find(pf.periods[n], "TEMP", l);
            const pkdtest::Record* want = pkdtest::find(reference.periods[n], "TEMP", l);
            ASSERT_TRUE(temp && want);
            EXPECT_EQ(temp->label.text, want->label.text);
            EXPECT_EQ(temp->data, want->data);
        }
    }
    expect_field(p, "TEMP", 1, [&](int i, int j) {
        return upper_value("pottmp", i, j, kNz, hour) * std::pow(upper_value("ttlprs", i, j, kNz, hour) / 1000.0f, 0.286f);
    });
    expect_field(pf.periods.at(1), "PRSS", 0, [&](int i, int j) { return surface_value("trpres", i, j, hour + 1); });
}

TEST_P(Layouts, AFieldThatIsMissingLeavesItsPlaceholderInNewAndReusedFiles) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    ASSERT_EQ(run.run().exit_status, 0);
    // Again into the same data file, without one field: its slot must not
    // keep the first run's field.
    run.remove("sehflx", layout.first_hour);
    const RunResult second = run.run();
    ASSERT_EQ(second.exit_status, 0) << second.out;
    EXPECT_TRUE(has_line(second, "WARNING: fmtpkd - file not found: " + layout.file("sehflx", layout.first_hour)));
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 2u);
    expect_placeholder(pf.periods[0], "SHTF", 0);
    EXPECT_EQ(pf.periods[0].header.levels[0].vars[4], (std::pair<std::string, int>{"SHTF", 0}));

    // A new file: the slot is a placeholder, not zero bytes.
    Workspace fresh(layout);
    fresh.remove("sehflx", layout.first_hour);
    ASSERT_EQ(fresh.run().exit_status, 0);
    const PackedFile pf2 = fresh.packed();
    ASSERT_TRUE(pf2.problems.empty()) << pf2.problems.front();
    expect_placeholder(pf2.periods.at(0), "SHTF", 0);
}

TEST_P(Layouts, AnHourWithoutAnyFieldIsReportedAndAddsNoPeriod) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const int last = layout.last_hour;
    for (const char* field : {"terrht", "ttlpcp"}) run.remove(field, 0);
    for (const char* field : {"trpres", "wstres", "sehflx", "ttlprs", "uuwind", "vvwind", "wwwind", "pottmp", "wvapor"})
        run.remove(field, last);
    const RunResult r = run.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has_line(r, "WARNING: " + layout.program + " - no field written for forecast hour " + std::to_string(last)));
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    // One period: the first hour's, its index not written again.
    ASSERT_EQ(pf.periods.size(), 1u);
    EXPECT_EQ(pf.periods[0].header.forecast_hour, layout.first_hour);
    const auto& upper = pf.periods[0].header.levels[1].vars;
    EXPECT_NE(upper[0].second, 0);
}

TEST_P(Layouts, TemperatureWaitsForAPressureField) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const int hour = layout.first_hour;
    run.remove("ttlprs", hour);
    run.remove("trpres", hour);
    const RunResult r = run.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has_line(r, "WARNING: fmtpkd - no pressure field read yet, temperature skipped: " +
                                layout.file("pottmp", hour)));
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    for (int l = 1; l <= kNz; ++l) expect_placeholder(pf.periods.at(0), "TEMP", l);
    expect_hour(pf.periods.at(1), hour + 1);
}

TEST_P(Layouts, TemperatureOfAnHourWithoutPressureUsesTheLastOne) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const int hour = layout.first_hour + 1;
    run.remove("ttlprs", hour);
    const RunResult r = run.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has_line(r, "WARNING: fmtpkd - temperature uses the pressure of hour: " + std::to_string(hour - 1)));
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    expect_field(pf.periods.at(1), "TEMP", 2, [&](int i, int j) {
        return upper_value("pottmp", i, j, 2, hour) * std::pow(upper_value("ttlprs", i, j, 2, hour - 1) / 1000.0f, 0.286f);
    });
}

// A field file whose length is not that of one record of the header's grid
// is named with what it holds and what the header implies, and left out.
struct LengthDamage {
    std::string name;
    std::function<std::string(const std::string& bytes, const LayoutCase& layout)> edit;
    std::string holds_current, holds_previous;  // the "The file holds:" line's text
};

// A sequential record: its bytes framed by their length before and after.
std::string framed(const std::string& data) {
    std::string frame(4, '\0');
    for (std::size_t b = 0; b < 4; ++b) frame[b] = static_cast<char>((data.size() >> (8 * b)) & 0xff);
    return frame + data + frame;
}

const std::vector<LengthDamage> kLengthDamages{
    {"cut short", [](const std::string& b, const LayoutCase&) { return b.substr(0, b.size() - 10); }, "1430 bytes",
     "1438 bytes, no complete record"},
    {"bytes after the record", [](const std::string& b, const LayoutCase&) { return b + std::string(12, '\1'); },
     "1452 bytes", "one record of 1440 bytes (360 values), then 12 bytes that are no complete record"},
    // The values in two records (the current layout: the frames read as values).
    {"two records",
     [](const std::string& b, const LayoutCase& l) {
         const std::string data = l.program == "jolvent" ? b : b.substr(4, b.size() - 8);
         return framed(data.substr(0, 480)) + framed(data.substr(480));
     },
     "1456 bytes", "2 records of 480 and 960 bytes"},
    // The right length, the closing frame another.
    {"frames that disagree",
     [](std::string b, const LayoutCase&) {
         b[b.size() - 4] = '\2';
         return b;
     },
     "1440 bytes", "1448 bytes, no complete record"},
};

TEST_P(Layouts, AFieldFileOfAnotherLengthIsNamedAndTheRestConverted) {
    const LayoutCase& layout = GetParam();
    const bool current = layout.program == "jolvent";
    for (const LengthDamage& c : kLengthDamages) {
        SCOPED_TRACE(c.name);
        if (current && c.name == "frames that disagree") continue;  // no frames in the current layout
        Workspace run(layout);
        const std::string name = layout.file("uuwind", layout.first_hour);
        pkdtest::write_file(run.data_dir() + name, c.edit(pkdtest::read_file(run.data_dir() + name), layout));
        const RunResult r = run.run();
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_TRUE(has_line(r, "ERROR: fmtpkd - file length does not match the header's grid, file left out: " + name))
            << r.out;
        EXPECT_TRUE(has_line(r, "  The file holds: " + (current ? c.holds_current : c.holds_previous))) << r.out;
        EXPECT_TRUE(has_line(r, std::string("  The header implies: ") + (current ? "" : "one record of ") +
                                    "1440 bytes (360 values: 3 levels of 4 by 30 points)"))
            << r.out;
        EXPECT_TRUE(has_line(r, "ERROR: " + layout.program + " - field files that could not be read were left out"));
        const PackedFile pf = run.packed();
        ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
        ASSERT_EQ(pf.periods.size(), 2u);
        for (int l = 1; l <= kNz; ++l) expect_placeholder(pf.periods[0], "UWND", l);
        expect_field(pf.periods[0], "VWND", 1, [&](int i, int j) {
            return static_cast<float>(
                centred([&](int n) { return double(upper_value("vvwind", i, n, kNz, layout.first_hour)); }, kNy, j));
        }, 1e-5f, kFitRounding);
        expect_hour(pf.periods[1], layout.first_hour + 1);
    }
}

TEST_P(Layouts, AFieldWithAValueThatIsNoNumberIsLeftOut) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const std::string name = layout.file("sehflx", layout.first_hour);
    std::string bytes = pkdtest::read_file(run.data_dir() + name);
    // A quiet NaN as the first value: big-endian in the current layout,
    // little-endian after the record's length in the previous one.
    if (layout.program == "jolvent")
        bytes.replace(0, 4, std::string("\x7f\xc0\x00\x00", 4));
    else
        bytes.replace(4, 4, std::string("\x00\x00\xc0\x7f", 4));
    pkdtest::write_file(run.data_dir() + name, bytes);
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(has_line(r, "ERROR: fmtpkd - values that are not numbers, field left out: SHTF from " + name));
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 2u);
    expect_placeholder(pf.periods[0], "SHTF", 0);
    expect_hour(pf.periods[1], layout.first_hour + 1);
}

// The run's only field file is cut short: nothing is converted, so the run
// leaves nothing of its own (no configuration, header copy or empty data
// file) and the files of an earlier run in the folder as they were.
TEST_P(Layouts, ARunThatConvertsNothingLeavesNothing) {
    const LayoutCase& layout = GetParam();
    const auto only_a_cut_terrain_file = [&](const Workspace& w) {
        const std::string terrain = layout.file("terrht", 0);
        for (const auto& entry : fs::directory_iterator(w.data_dir())) {
            const std::string name = entry.path().filename().string();
            if (name != layout.header && name != terrain) fs::remove(entry.path());
        }
        const std::string bytes = pkdtest::read_file(w.data_dir() + terrain);
        pkdtest::write_file(w.data_dir() + terrain, bytes.substr(0, bytes.size() / 2));
    };
    for (const bool earlier_run : {false, true}) {
        SCOPED_TRACE(earlier_run ? "after an earlier run" : "in an empty folder");
        Workspace run(layout);
        if (earlier_run) {
            ASSERT_EQ(run.run().exit_status, 0);
        }
        const auto before = nongribtest::folder_files(run.dir.path());
        // The configuration and the data file, and the header copy of the current layout.
        ASSERT_EQ(before.size(), !earlier_run ? 0u : layout.program == "jolvent" ? 3u : 2u);
        only_a_cut_terrain_file(run);
        const RunResult r = run.run();
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(layout.file("terrht", 0)), std::string::npos) << r.out;
        EXPECT_TRUE(has_line(r, "ERROR: " + layout.program + " - no field was converted")) << r.out;
        nongribtest::expect_same_files(nongribtest::folder_files(run.dir.path()), before);
    }
}

TEST_P(Layouts, TheWholeDirectoryArgumentIsUsed) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout, "model data");
    const RunResult r = run.run();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(run.packed().periods.size(), 2u);
}

// ---- Refusals: nothing is written ----

// Replaces header element i (from 1) of a header text (5E13.6 per line).
std::string with_header_value(std::string text, int i, double value) {
    std::vector<std::string> lines = split_lines(text);
    char field[32];
    std::snprintf(field, sizeof field, "%13.6E", value);
    std::string& line = lines.at(static_cast<std::size_t>((i - 1) / 5));
    line.resize(65, ' ');
    line.replace(static_cast<std::size_t>(13 * ((i - 1) % 5)), 13, field);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Header elements of grid 2's size in each layout.
int nx_element(const LayoutCase& l) { return l.program == "jolvent" ? 60 : 40; }

struct Refusal {
    std::string name;
    std::vector<std::pair<int, double>> header;  // header elements to change (nx and ny: -1, -2)
    std::vector<std::string> args;               // directory, base time, grid, hour (empty: the default run)
    std::vector<std::string> lines;              // lines standard output must hold
};

std::vector<Refusal> refusals(const LayoutCase& l) {
    const std::string hours = "first forecast hour must be 0 to " + std::to_string(l.last_hour) + ":";
    const std::string max = l.program == "jolvent" ? "90000" : "40000";
    return {
        {"grid 0", {}, {"", kBase, "0", "10"}, {"ERROR: " + l.program + " - grid number must be 1 to 4: 0"}},
        {"grid 5", {}, {"", kBase, "5", "10"}, {"ERROR: " + l.program + " - grid number must be 1 to 4: 5"}},
        {"grid 12", {}, {"", kBase, "12", "10"}, {"ERROR: " + l.program + " - grid number must be 1 to 4: 12"}},
        {"grid x", {}, {"", kBase, "x", "10"}, {"ERROR: " + l.program + " - grid number must be 1 to 4: x"}},
        {"hour beyond the last", {}, {"", kBase, "2", std::to_string(l.last_hour + 1)},
         {"ERROR: " + l.program + " - " + hours + " " + std::to_string(l.last_hour + 1)}},
        {"hour not a number", {}, {"", kBase, "2", "six"}, {"ERROR: " + l.program + " - " + hours + " six"}},
        {"month 13", {}, {"", "2004132312", "2", "10"},
         {"ERROR: " + l.program + " - base time is not a date yyyymmddhh: 2004132312"}},
        {"short base time", {}, {"", "20040723", "2", "10"},
         {"ERROR: " + l.program + " - base time is not a date yyyymmddhh: 20040723"}},
        {"projection 0", {{3, 0.0}}, {}, {"ERROR: header - map projection not supported", "  Projection type: 0"}},
        {"projection 4", {{3, 4.0}}, {}, {"ERROR: header - map projection not supported", "  Projection type: 4"}},
        {"two points per row", {{-1, 2.0}}, {}, {"ERROR: header - grid too small", "  X,Y points in file: 2 30"}},
        {"two rows", {{-2, 2.0}}, {}, {"ERROR: header - grid too small", "  X,Y points in file: 4 2"}},
        {"51 levels", {{2, 51.0}}, {},
         {"ERROR: header - exceeding max allowed levels", "  Dimensioned limit  : 50", "  Levels in data file: 51",
          "  Recompile program with larger MZP limits"}},
        {"no levels", {{2, 0.0}}, {}, {"ERROR: header - no model levels"}},
        {"too many points", {{-1, 300.0}, {-2, l.program == "jolvent" ? 301.0 : 134.0}}, {},
         {"ERROR: header - exceeding max grid points", "  Dimensioned limit : " + max,
          "  Recompile program with larger MXP,MYP limits"}},
    };
}

TEST_P(Layouts, RefusalsWriteNothing) {
    const LayoutCase& layout = GetParam();
    for (const Refusal& c : refusals(layout)) {
        SCOPED_TRACE(c.name);
        Workspace run(layout);
        if (!c.header.empty()) {
            std::string header = pkdtest::read_file(run.data_dir() + layout.header);
            for (auto [element, value] : c.header) {
                const int at = element == -1 ? nx_element(layout) : element == -2 ? nx_element(layout) + 1 : element;
                header = with_header_value(header, at, value);
            }
            pkdtest::write_file(run.data_dir() + layout.header, header);
        }
        std::vector<std::string> args = c.args;
        if (args.empty()) args = {"", kBase, "2", std::to_string(layout.first_hour)};
        args[0] = run.data_dir();
        const RunResult r = run.run_args(args);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_EQ(r.err, "");
        for (const auto& line : c.lines) EXPECT_TRUE(has_line(r, line)) << "missing: " << line << "\n" << r.out;
        EXPECT_FALSE(run.wrote_anything());
    }
}

TEST_P(Layouts, AGridTooSmallForItsHeaderWritesNothing) {
    // 4 by 26 points passes the program's own checks; the packed set-up
    // refuses it before the configuration file is written.
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    std::string header = pkdtest::read_file(run.data_dir() + layout.header);
    header = with_header_value(header, nx_element(layout) + 1, 26.0);
    pkdtest::write_file(run.data_dir() + layout.header, header);
    // The current layout's file names carry the grid's size.
    for (const auto& entry : fs::directory_iterator(run.data_dir())) {
        std::string name = entry.path().filename().string();
        if (const auto at = name.find("0004x0030"); at != std::string::npos) {
            fs::rename(entry.path(), run.data_dir() + name.replace(at, 9, "0004x0026"));
        }
    }
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 900 % 256) << r.out;
    EXPECT_EQ(r.err, "900\n");
    EXPECT_TRUE(has_line(r, " Available (nx*xy)     :  104")) << r.out;
    EXPECT_FALSE(run.wrote_anything());
}

TEST_P(Layouts, AMissingHeaderIsNamed) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    fs::remove(run.data_dir() + layout.header);
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(split_lines(r.out), (std::vector<std::string>{"ERROR: header - File not found: ",
                                                            "  Directory: " + run.data_dir(),
                                                            "  File     : " + layout.header}));
    EXPECT_FALSE(run.wrote_anything());
}

TEST_P(Layouts, ATruncatedHeaderIsNamed) {
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const std::string header = pkdtest::read_file(run.data_dir() + layout.header);
    pkdtest::write_file(run.data_dir() + layout.header, header.substr(0, header.size() / 2));
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has_line(r, "ERROR: header - opening/reading header file: " + layout.header));
    EXPECT_FALSE(run.wrote_anything());
}

TEST_P(Layouts, AnotherGridOfTheRunHasNoFiles) {
    // Grid 1 of the header is a 10 by 12 grid whose files are not there.
    const LayoutCase& layout = GetParam();
    Workspace run(layout);
    const RunResult r = run.run("1");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("- no field files of grid 1 for hours"), std::string::npos) << r.out;
    EXPECT_FALSE(run.wrote_anything());
}

TEST_P(Layouts, ThreeArgumentsPrintTheUsage) {
    const LayoutCase& layout = GetParam();
    TempDir dir;
    const RunResult r = pkdtest::run_program(pkdtest::program_path(layout.program), {"a", "b", "c"}, dir.str());
    EXPECT_EQ(r.exit_status, 0);
    const std::string banner = layout.program == "jolvent" ? "Convert Navy COAMPS3 output files to PKD format"
                                                           : "Convert Navy COAMPS-2 output files to PKD format";
    EXPECT_EQ(split_lines(r.out), (std::vector<std::string>{
                                      banner, "", "Usage: " + layout.program + " [Arg-1] [Arg-2] [Arg-3] [Arg-4]",
                                      "  1-[Directory] : Data directory with coamps files",
                                      "  2-[yyyymmddhh]: Time of first file to series",
                                      "  3-[ngrid]     : Selected coamps grid number",
                                      "  4-[hour]      : Starting forecast hour"}));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- Projections ----

// The grid values of the configuration for a header with its projection
// elements changed.
std::vector<std::string> grid_lines(const LayoutCase& layout, const std::vector<std::pair<int, double>>& changes) {
    Workspace run(layout);
    std::string header = pkdtest::read_file(run.data_dir() + layout.header);
    for (auto [element, value] : changes) header = with_header_value(header, element, value);
    pkdtest::write_file(run.data_dir() + layout.header, header);
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 0) << r.out;
    auto lines = pkdtest::read_lines(run.output("CFG2_COAMP"));
    if (lines.size() < 15) return {};
    std::vector<std::string> grid(lines.begin() + 3, lines.begin() + 15);
    for (auto& g : grid) g = g.substr(20);
    return grid;
}

TEST_P(Layouts, PolarAndMercatorGridValues) {
    const LayoutCase& layout = GetParam();
    // Polar stereographic with a negative first true latitude: the south pole,
    // and the cone angle 90 in both hemispheres.
    EXPECT_EQ(grid_lines(layout, {{3, 3.0}, {4, -60.0}}),
              (std::vector<std::string>{"    -90.00", "      0.00", "    -60.00", "   -100.00", "     27.00",
                                        "      0.00", "     90.00", "      1.00", "      1.00", "     35.50",
                                        layout.sync_lon, "      0.00"}));
    EXPECT_EQ(grid_lines(layout, {{3, 3.0}, {4, 60.0}})[0], "     90.00");
    EXPECT_EQ(grid_lines(layout, {{3, 1.0}, {4, 22.5}}),
              (std::vector<std::string>{"     90.00", "      0.00", "     22.50", "   -100.00", "     27.00",
                                        "      0.00", "      0.00", "      1.00", "      1.00", "     35.50",
                                        layout.sync_lon, "      0.00"}));
}

TEST(Jolvent2, GridOneUsesTheOuterSpacingAndItsOwnBlock) {
    // The previous layout's header of grid 1 names the same header file; the
    // fixture has no grid-1 fields, so give the run grid 1's block the shape
    // of grid 2 and only check the grid values.
    Workspace run(kPrevious);
    std::string header = pkdtest::read_file(run.data_dir() + kPrevious.header);
    header = with_header_value(header, 30, 4.0);
    header = with_header_value(header, 31, 30.0);
    pkdtest::write_file(run.data_dir() + kPrevious.header, header);
    for (const char* field : {"terrht", "ttlpcp"}) {
        const std::string name2 = previous_file(field, 0);
        std::string name1 = name2;
        name1[5] = '1';
        fs::copy(run.data_dir() + name2, run.data_dir() + name1);
    }
    const RunResult r = run.run("1");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto lines = pkdtest::read_lines(run.output("CFG1_COAMP"));
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[0], kBlank20 + "CMP1");
    EXPECT_EQ(lines[7], kBlank20 + "     81.00");   // the header's spacing, not divided
    EXPECT_EQ(lines[12], kBlank20 + "     30.00");  // grid 1's first latitude
    EXPECT_EQ(lines[13], kBlank20 + "    200.00");  // and longitude
}

// A header of two levels (the second at the files' lowest height, so the
// file names stay those of the run's files) for files of three: every
// three-dimensional file is named and left out; the surface is converted.
TEST_P(Layouts, AHeaderOfFewerLevelsThanTheFilesLeavesThemOut) {
    const LayoutCase& layout = GetParam();
    const bool current = layout.program == "jolvent";
    const int dsigma_at = current ? 500 : 100, sigma_at = current ? 800 : 200;
    Workspace run(layout);
    std::string header = pkdtest::read_file(run.data_dir() + layout.header);
    for (auto [element, value] : {std::pair{2, 2.0}, {sigma_at + 2, 50.0}, {dsigma_at + 2, 100.0}})
        header = with_header_value(header, element, value);
    pkdtest::write_file(run.data_dir() + layout.header, header);
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 1) << r.out;
    for (const auto& [field, holds, implies] :
         {std::tuple{"ttlprs", "1440 bytes", "960 bytes (240 values: 2 levels of 4 by 30 points)"},
          std::tuple{"wwwind", "1920 bytes", "1440 bytes (360 values: 3 levels of 4 by 30 points)"}}) {
        const std::string name = layout.file(field, layout.first_hour);
        EXPECT_TRUE(has_line(r, "ERROR: fmtpkd - file length does not match the header's grid, file left out: " + name))
            << r.out;
        EXPECT_TRUE(has_line(r, std::string("  The file holds: ") + (current ? "" : "one record of ") + holds +
                                    (current ? "" : " (" + std::to_string(std::stoi(holds) / 4) + " values)")))
            << r.out;
        EXPECT_TRUE(has_line(r, std::string("  The header implies: ") + (current ? "" : "one record of ") + implies))
            << r.out;
    }
    const PackedFile pf = run.packed();
    ASSERT_TRUE(pf.problems.empty()) << pf.problems.front();
    ASSERT_EQ(pf.periods.size(), 2u);
    EXPECT_EQ(pf.periods[0].header.nz, 3);
    expect_field(pf.periods[0], "SHTF", 0, [&](int i, int j) { return surface_value("sehflx", i, j, layout.first_hour); });
    for (const char* id : {"PRES", "UWND", "VWND", "WWND", "TEMP", "SPHU"})
        for (int l = 1; l <= 2; ++l) expect_placeholder(pf.periods[0], id, l);
}

// The previous layout's names do not carry the grid's size: a header of 29
// rows for files of 30 names every file and converts nothing.
TEST(Jolvent2, AHeaderOfAnotherRowCountConvertsNothing) {
    Workspace run(kPrevious);
    std::string header = pkdtest::read_file(run.data_dir() + kPrevious.header);
    pkdtest::write_file(run.data_dir() + kPrevious.header, with_header_value(header, nx_element(kPrevious) + 1, 29.0));
    const RunResult r = run.run();
    EXPECT_EQ(r.exit_status, 1) << r.out;
    for (const auto& entry : fs::directory_iterator(run.data_dir())) {
        const std::string name = entry.path().filename().string();
        if (name == kPrevious.header) continue;
        EXPECT_TRUE(has_line(r, "ERROR: fmtpkd - file length does not match the header's grid, file left out: " + name))
            << name;
    }
    EXPECT_TRUE(has_line(r, "  The header implies: one record of 464 bytes (116 values: 4 by 29 points)")) << r.out;
    EXPECT_TRUE(has_line(r, "  The header implies: one record of 1392 bytes (348 values: 3 levels of 4 by 29 points)"));
    EXPECT_TRUE(has_line(r, "ERROR: jolvent2 - no field was converted")) << r.out;
    EXPECT_FALSE(run.wrote_anything());
}

TEST(Jolvent, TheHeaderValuesAreCopied) {
    Workspace run(kCurrent);
    ASSERT_EQ(run.run().exit_status, 0);
    const auto copy = pkdtest::read_lines(run.output("HDR2_" + kBase));
    const auto original = pkdtest::read_lines(run.data_dir() + kCurrent.header);
    EXPECT_EQ(copy, original);
}

}  // namespace
