// ulmerak and vestrop end to end: their record selections on one file, the
// precipitation pair written as total and convective precipitation in
// either order, the freezing point added to the lifted index, their
// configuration files, usage texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "grib_files.h"
#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::contains;
using regtest::decoded_values;
using regtest::expect_record;
using regtest::fixture;
using regtest::scaled;

constexpr int kNx = 20, kNy = 16;

const std::vector<int> kPressures{1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700,
                                  650,  600, 550, 500, 450, 400, 350, 300, 250, 200, 150, 100};

int level_index_of(int pressure) { return regtest::level_index(kPressures, pressure); }

// Precipitation in metres with negative amounts set to zero.
std::vector<float> precipitation(const std::vector<float>& kg_per_m2) {
    std::vector<float> out = scaled(kg_per_m2, 0.001f);
    for (float& v : out) v = std::max(v, 0.0f);
    return out;
}

std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
    return out;
}

std::vector<float> plus_freezing_point(const std::vector<float>& values) {
    std::vector<float> out(values);
    for (float& v : out) v += 273.15f;
    return out;
}

std::vector<std::string> expected_config(const std::string& tag) {
    std::vector<std::string> lines{std::string(20, ' ') + tag, "                      21", "                       2",
                                   "                       90.0000", "                        0.0000",
                                   "                       25.0000", "                      -95.0000",
                                   "                       20.3180", "                        0.0000",
                                   "                       25.0000", "                        1.0000",
                                   "                        1.0000", "                       12.1900",
                                   "                     -133.4590", "                        0.0000",
                                   "                      20",       "                      16",
                                   "                      26",
                                   "                       0.0 21 PRSS MSLP SHGT U10M V10M T02M TPP1 CPP1 RH2M DP2M "
                                   "WESD SNWD CRAI CFZR CICE CSNO CAPE CINH LISD MXHT VSBY"};
    for (int p : kPressures) {
        const std::string value = std::to_string(p) + ".0";
        lines.push_back(std::string(26 - value.size(), ' ') + value + "  6 HGTS TEMP UWND VWND WWND RELH");
    }
    return lines;
}

pkdtest::PackedFile read_period(const std::string& path) {
    pkdtest::PackedFile file = regtest::read_one_period(path);
    EXPECT_EQ(file.nx, kNx);
    EXPECT_EQ(file.ny, kNy);
    return file;
}

// The fields both programs take alike from rap_main.grib1 (0-based message numbers).
void expect_common_fields(const pkdtest::Period& period, const std::vector<std::vector<float>>& m) {
    expect_record(period, "PRSS", 0, scaled(m[0], 0.01f), kNx, kNy);
    expect_record(period, "CPP1", 0, precipitation(m[4]), kNx, kNy);  // the first of two in the file
    expect_record(period, "SNWD", 0, m[10], kNx, kNy);                 // parameter 66
    expect_record(period, "MSLP", 0, scaled(m[13], 0.01f), kNx, kNy);
    expect_record(period, "T02M", 0, m[14], kNx, kNy);
    expect_record(period, "TEMP", level_index_of(500), m[15], kNx, kNy);
    expect_record(period, "WWND", level_index_of(700), scaled(m[16], 0.01f), kNx, kNy);
    EXPECT_EQ(regtest::written_records(period), 11);  // these, TPP1, LISD, WESD and CRAI
}

TEST(Ulmerak, ConvertsAFile) {
    TempDir dir;
    const RunResult r = regtest::run("ulmerak", {fixture("rap_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Initialized"));
    EXPECT_FALSE(contains(r.out, "WARNING"));
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_RAP")), expected_config(" RAP"));
    EXPECT_EQ(pkdtest::read_lines(dir.file("RAPTIME")), std::vector<std::string>{" 9 1 119 1"});

    const auto m = decoded_values("rap_main.grib1");
    ASSERT_EQ(m.size(), 18u);
    const pkdtest::PackedFile file = read_period(dir.file("DATA.RAP"));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    EXPECT_EQ(period.header.model, " RAP");
    EXPECT_EQ(period.header.nz, 26);

    // Large-scale 0-1 h (not 0-0 h, not 0-3 h) plus convective 0-1 h.
    const std::vector<float> total = sum(precipitation(m[3]), precipitation(m[4]));
    expect_record(period, "TPP1", 0, total, kNx, kNy);
    // At the first three points large-scale -0.2, 1.0, 3.0 and convective
    // 0.5, -0.1, 2.0 kg/m2.
    EXPECT_FLOAT_EQ(total[0], 0.0005f);
    EXPECT_FLOAT_EQ(total[1], 0.001f);
    EXPECT_FLOAT_EQ(total[2], 0.005f);
    const std::vector<float> convective = precipitation(m[4]);
    EXPECT_FLOAT_EQ(convective[0], 0.0005f);
    EXPECT_EQ(convective[1], 0.0f);
    EXPECT_FLOAT_EQ(convective[2], 0.002f);

    // The layer 50-100 lifted index, the freezing point added: -3 is 270.15.
    const std::vector<float> lifted = plus_freezing_point(m[6]);
    expect_record(period, "LISD", 0, lifted, kNx, kNy);
    const auto at = std::find(m[6].begin(), m[6].end(), -3.0f) - m[6].begin();
    ASSERT_LT(at, static_cast<long>(m[6].size()));
    EXPECT_EQ(lifted[static_cast<std::size_t>(at)], 270.15f);

    expect_record(period, "WESD", 0, m[8], kNx, kNy);   // parameter 65 over a period, not the one at P2 0
    expect_record(period, "CRAI", 0, m[11], kNx, kNy);  // at P1 1, not the one at P1 0
    expect_common_fields(period, m);
}

TEST(Vestrop, ConvertsAFile) {
    TempDir dir;
    const RunResult r = regtest::run("vestrop", {fixture("rap_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Initialized"));
    EXPECT_EQ(pkdtest::read_lines(dir.file("CFG_RUC")), expected_config(" RUC"));
    EXPECT_EQ(pkdtest::read_lines(dir.file("RUCTIME")), std::vector<std::string>{" 9 1 119 1"});

    const auto m = decoded_values("rap_main.grib1");
    const pkdtest::PackedFile file = read_period(dir.file("DATA.RUC"));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    EXPECT_EQ(period.header.model, " RUC");
    // The first large-scale message of an interval up to one hour: 0-0 h.
    expect_record(period, "TPP1", 0, sum(precipitation(m[1]), precipitation(m[4])), kNx, kNy);
    expect_record(period, "LISD", 0, plus_freezing_point(m[7]), kNx, kNy);  // the surface one
    expect_record(period, "WESD", 0, m[9], kNx, kNy);                      // every one taken, the last stays
    expect_record(period, "CRAI", 0, m[12], kNx, kNy);
    expect_common_fields(period, m);
}

// Time-range indicator 10 carries one period, P1, in octets 27-28, and no
// P2: the same fields at hour 6 coded with indicator 0 (P1 in octet 27, P2
// 0) and with indicator 10 (octets 27-28 = 0, 6) give the same files, byte
// for byte. The snow water equivalent (65), taken only over a period (P2
// not 0), is left out either way; the categorical rain (140), taken from a
// forecast (P1 not 0), is written either way; the valid time and forecast
// hour are those of hour 6.
TEST(Ulmerak, TimeRangeIndicatorTenGivesTheFilesOfIndicatorZero) {
    const std::vector<std::string> messages = pkdtest::grib_messages(pkdtest::read_file(fixture("rap_main.grib1")));
    ASSERT_EQ(messages.size(), 18u);
    // Pressure, snow water equivalent, categorical rain, 2 m temperature.
    const std::vector<std::size_t> chosen{0, 9, 11, 14};
    struct Coding {
        std::string name;
        int octet27, octet28, time_range;
    };
    std::vector<std::vector<std::string>> outputs;
    for (const Coding& c : {Coding{"indicator 0", 6, 0, 0}, Coding{"indicator 10", 0, 6, 10}}) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (const std::size_t k : chosen) {
            std::string m = messages[k];
            m[26] = static_cast<char>(c.octet27);
            m[27] = static_cast<char>(c.octet28);
            m[28] = static_cast<char>(c.time_range);
            bytes += m;
        }
        TempDir dir;
        pkdtest::write_file(dir.file("hour6.grib1"), bytes);
        const RunResult r = regtest::run("ulmerak", {dir.file("hour6.grib1")}, dir);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        const pkdtest::PackedFile file = read_period(dir.file("DATA.RAP"));
        ASSERT_EQ(file.periods.size(), 1u);
        const pkdtest::Period& period = file.periods[0];
        regtest::expect_placeholder(period, "WESD", 0);
        const pkdtest::Record* rain = pkdtest::find(period, "CRAI", 0);
        ASSERT_NE(rain, nullptr);
        EXPECT_FALSE(pkdtest::is_placeholder(*rain));
        const pkdtest::Record* t02m = pkdtest::find(period, "T02M", 0);
        ASSERT_NE(t02m, nullptr);
        EXPECT_EQ(t02m->label.forecast_hour, 6);
        EXPECT_EQ(t02m->label.hour, 0);  // 18 UTC of 1 January plus 6 hours
        EXPECT_EQ(t02m->label.day, 2);
        EXPECT_EQ(regtest::written_records(period), 3);
        outputs.push_back({pkdtest::read_file(dir.file("DATA.RAP")), pkdtest::read_file(dir.file("RAPTIME")),
                           pkdtest::read_file(dir.file("CFG_RAP"))});
    }
    ASSERT_EQ(outputs.size(), 2u);
    const std::vector<std::string> names{"DATA.RAP", "RAPTIME", "CFG_RAP"};
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_TRUE(outputs[0][k] == outputs[1][k]) << names[k];
}

class BothPrograms : public ::testing::TestWithParam<std::string> {
protected:
    std::string data_file() const { return GetParam() == "ulmerak" ? "DATA.RAP" : "DATA.RUC"; }
};

TEST_P(BothPrograms, ConvectiveBeforeLargeScaleStillWritesTheTotal) {
    TempDir dir;
    const RunResult r = regtest::run(GetParam(), {fixture("rap_reversed.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "WARNING"));
    const auto m = decoded_values("rap_reversed.grib1");
    ASSERT_EQ(m.size(), 3u);
    const pkdtest::PackedFile file = read_period(dir.file(data_file()));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    expect_record(period, "TPP1", 0, sum(precipitation(m[2]), precipitation(m[0])), kNx, kNy);
    expect_record(period, "CPP1", 0, precipitation(m[0]), kNx, kNy);
    expect_record(period, "TEMP", level_index_of(500), m[1], kNx, kNy);
    EXPECT_EQ(regtest::written_records(period), 3);
}

TEST_P(BothPrograms, HalfAPairInEachFileWritesNeitherHalf) {
    TempDir dir;
    // The large-scale field of one file is never added to the convective
    // field of another.
    const RunResult r =
        regtest::run(GetParam(), {fixture("rap_convective_only.grib1"), fixture("rap_large_only.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "*WARNING* pcpsum: no convective precipitation (parameter 63) in this file: TPP1 "
                                "and CPP1 not written"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "*WARNING* pcpsum: no large-scale precipitation (parameter 62) in this file: TPP1 "
                                "and CPP1 not written"))
        << r.out;
    const pkdtest::PackedFile file = read_period(dir.file(data_file()));
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    regtest::expect_placeholder(period, "TPP1", 0);
    regtest::expect_placeholder(period, "CPP1", 0);
    expect_record(period, "PRSS", 0, scaled(decoded_values("rap_large_only.grib1")[1], 0.01f), kNx, kNy);
    EXPECT_EQ(regtest::written_records(period), 1);
}

TEST_P(BothPrograms, EachFileWritesItsOwnPair) {
    TempDir dir;
    // rap_main is read first, rap_reversed second: its pair wins.
    const RunResult r = regtest::run(GetParam(), {fixture("rap_reversed.grib1"), fixture("rap_main.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const auto m = decoded_values("rap_reversed.grib1");
    const pkdtest::PackedFile file = read_period(dir.file(data_file()));
    ASSERT_EQ(file.periods.size(), 1u);
    expect_record(file.periods[0], "TPP1", 0, sum(precipitation(m[2]), precipitation(m[0])), kNx, kNy);
    expect_record(file.periods[0], "CPP1", 0, precipitation(m[0]), kNx, kNy);
}

INSTANTIATE_TEST_SUITE_P(Programs, BothPrograms, ::testing::Values("ulmerak", "vestrop"));

TEST(RapidUpdate, UsageAndStatusWithoutArguments) {
    for (const auto& [program, text] :
         {std::pair<std::string, std::string>{"ulmerak", "Usage: ulmerak [file_1] [file_2] [...]\nConvert 20 km "
                                                         "pressure RAP grib file to pkd format\n"},
          {"vestrop", "Usage: vestrop [file_1] [file_2] [...]\nConvert 20 km pressure ruc grib file to pkd format\n"}}) {
        regtest::expect_usage(program, text);
    }
}

TEST(RapidUpdate, PolarGridIsRefused) {
    TempDir dir;
    const RunResult r = regtest::run("ulmerak", {fixture("nurtell_north.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Undefined projection:  5\n"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
