// Every row of the variable tables of ulmerak, vestrop, lumbrec, nurtell
// (both modes), obrenta and quorlin, one run each: a message carrying
// exactly the row's parameter, level type and level value fills that row's
// record, under its identifier and on its level line, with the field scaled
// by its factor (the lifted index: the freezing point added), and nothing
// else. A single wrong number in a table drops a field or files it under
// another name; this shows it. The surface rules are checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::fixture;
using regtest::run;

constexpr int kNx = 20, kNy = 16;  // the grids of both base messages

struct RowCase {
    std::string program;
    std::string id;  // empty: no record may be written
    int parameter, level_type, level_value;
    float factor = 1.0f;
    int level_index = 0;  // in the labels, 0 = surface line
    int row = 0;          // within its table (checked where the program prints it)
    int p1 = 1, p2 = 2, time_range = 0;
    bool adds = false;    // the factor is added, not multiplied
    bool pressure_option = false;  // nurtell -p
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.program << (c.pressure_option ? " -p " : " ") << (c.id.empty() ? "none" : c.id) << " from "
        << c.parameter << "/" << c.level_type << "/" << c.level_value << " P1 " << c.p1 << " P2 " << c.p2 << " TRI "
        << c.time_range;
}

bool is_rsm(const std::string& program) { return program == "obrenta" || program == "quorlin"; }

// The first message of a fixture on the program's kind of grid: Lambert, or
// polar stereographic for the regional spectral model programs.
std::string base_fixture(const std::string& program) { return is_rsm(program) ? "rsm_pressure.grib1" : "nam_main.grib1"; }

std::string data_file_of(const std::string& program) {
    if (program == "ulmerak") return "DATA.RAP";
    if (program == "vestrop") return "DATA.RUC";
    if (program == "lumbrec") return "DATA.ETA";
    if (program == "nurtell") return "DATA.PKD";
    return "DATA.RSM";
}

// The base message with the octets the selection looks at set to the case's.
std::string patched_message(const RowCase& c) {
    return regtest::patched_first_message(base_fixture(c.program),
                                          {c.parameter, c.level_type, c.level_value, c.p1, c.p2, c.time_range});
}

// The records of a data file that hold a field: not index records, not placeholders.
std::vector<regtest::RawRecord> written_records(const std::string& path) {
    std::vector<regtest::RawRecord> written;
    for (regtest::RawRecord& r : regtest::read_records(path, kNx * kNy)) {
        if (r.label.id != "INDX" && !regtest::is_blank_placeholder(r)) written.push_back(std::move(r));
    }
    return written;
}

std::vector<std::uint8_t> packed(const std::vector<float>& field) { return regtest::pack(field, kNx, kNy).bytes; }

class ProgramTableRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ProgramTableRow, MessageFillsExactlyItsRecord) {
    const RowCase& c = GetParam();
    TempDir dir;
    pkdtest::write_file(dir.file("row.grib1"), patched_message(c));
    std::vector<std::string> args;
    if (c.pressure_option) args.push_back("-p");
    args.push_back(dir.file("row.grib1"));
    const RunResult r = run(c.program, args, dir);
    if (c.id.empty()) {
        regtest::expect_nothing_wanted(r, dir.file(data_file_of(c.program)));
        return;
    }
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

    const std::vector<regtest::RawRecord> written = written_records(dir.file(data_file_of(c.program)));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].label.id, c.id);
    EXPECT_EQ(written[0].label.level, c.level_index);

    // The field with the factor applied in single precision gives the same bytes.
    std::vector<float> field = regtest::decoded_values(base_fixture(c.program)).at(0);
    ASSERT_EQ(field.size(), static_cast<std::size_t>(kNx * kNy));
    if (c.factor != 1.0f) {
        for (float& v : field) v = c.adds ? v + c.factor : v * c.factor;
    }
    EXPECT_EQ(written[0].data, packed(field));

    if (c.program == "obrenta") regtest::expect_one_record_line(r.out, c.row, c.level_index + 1, c.level_type, c.id);
}

struct Surface {
    const char* id;
    int parameter, level_type, level_value;
    float factor;
};
struct Upper {
    const char* id;
    int parameter;
    float factor;
};

// Each row of a program's tables as a case, the upper rows at one level of
// the given level type and value, which is on the given level line.
std::vector<RowCase> row_cases(const std::string& program, const std::vector<Surface>& surface,
                               const std::vector<Upper>& upper, int level_type, int level_value, int level_index,
                               RowCase pattern = {}) {
    std::vector<RowCase> cases;
    for (std::size_t j = 0; j < surface.size(); ++j) {
        const Surface& s = surface[j];
        RowCase c = pattern;
        c.program = program;
        c.id = s.id;
        c.parameter = s.parameter;
        c.level_type = s.level_type;
        c.level_value = s.level_value;
        c.factor = s.factor;
        c.adds = s.factor == 273.15f;
        c.level_index = 0;
        c.row = static_cast<int>(j) + 1;
        cases.push_back(c);
    }
    for (std::size_t j = 0; j < upper.size(); ++j) {
        const Upper& u = upper[j];
        RowCase c = pattern;
        c.program = program;
        c.id = u.id;
        c.parameter = u.parameter;
        c.level_type = level_type;
        c.level_value = level_value;
        c.factor = u.factor;
        c.level_index = level_index;
        c.row = static_cast<int>(j) + 1;
        cases.push_back(c);
    }
    return cases;
}

// The rapid-update surface rows but the precipitation pair, which is
// written only as a pair (below); the lifted index row is the program's.
std::vector<Surface> rapid_surface(Surface lifted_index) {
    return {
        {"PRSS", 1, 1, 0, 0.01f},    {"MSLP", 129, 102, 0, 0.01f}, {"SHGT", 7, 1, 0, 1.0f},
        {"U10M", 33, 105, 10, 1.0f}, {"V10M", 34, 105, 10, 1.0f},  {"T02M", 11, 105, 2, 1.0f},
        {"RH2M", 52, 105, 2, 1.0f},  {"DP2M", 17, 105, 2, 1.0f},   {"WESD", 65, 1, 0, 1.0f},
        {"SNWD", 66, 1, 0, 1.0f},    {"CRAI", 140, 1, 0, 1.0f},    {"CFZR", 141, 1, 0, 1.0f},
        {"CICE", 142, 1, 0, 1.0f},   {"CSNO", 143, 1, 0, 1.0f},    {"CAPE", 157, 1, 0, 1.0f},
        {"CINH", 156, 1, 0, 1.0f},   lifted_index,                 {"MXHT", 221, 1, 0, 1.0f},
        {"VSBY", 20, 1, 0, 1.0f},
    };
}
const std::vector<Upper> kRapidUpper{{"HGTS", 7, 1.0f},  {"TEMP", 11, 1.0f},  {"UWND", 33, 1.0f},
                                     {"VWND", 34, 1.0f}, {"WWND", 39, 0.01f}, {"RELH", 52, 1.0f}};

const std::vector<Surface> kLumbrecSurface{
    {"SHGT", 7, 1, 0, 1.0f},      {"MSLP", 2, 102, 0, 0.01f},   {"TPP1", 61, 1, 0, 0.001f},
    {"CPP1", 63, 1, 0, 0.001f},   {"T02M", 11, 105, 2, 1.0f},   {"RH2M", 52, 105, 2, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},  {"V10M", 34, 105, 10, 1.0f},  {"PRSS", 1, 1, 0, 0.01f},
    {"LHTF", 121, 1, 0, 1.0f},    {"SHTF", 122, 1, 0, 1.0f},    {"USTR", 253, 1, 0, 1.0f},
    {"RGHS", 83, 1, 0, 1.0f},     {"DSWF", 204, 1, 0, 1.0f},
};
const std::vector<Upper> kLumbrecUpper{{"UWND", 33, 1.0f}, {"VWND", 34, 1.0f},  {"HGTS", 7, 1.0f},
                                       {"TEMP", 11, 1.0f}, {"WWND", 39, 0.01f}, {"RELH", 52, 1.0f},
                                       {"TKEN", 158, 1.0f}};

const std::vector<Surface> kNurtellSurface{
    {"TPP3", 61, 1, 0, 0.001f},  {"T02M", 11, 105, 2, 1.0f},  {"RH2M", 52, 105, 2, 1.0f},
    {"U10M", 33, 105, 10, 1.0f}, {"V10M", 34, 105, 10, 1.0f}, {"PRSS", 1, 1, 0, 0.01f},
};
std::vector<Upper> nurtell_upper(Upper vertical_velocity) {
    return {{"UWND", 33, 1.0f}, {"VWND", 34, 1.0f}, {"HGTS", 7, 1.0f},
            {"TEMP", 11, 1.0f}, vertical_velocity,  {"RELH", 52, 1.0f}};
}

const std::vector<Surface> kObrentaSurface{
    {"PRSS", 1, 1, 0, 0.01f},    {"MSLP", 2, 102, 0, 0.01f},  {"TCLD", 71, 200, 0, 1.0f},
    {"U10M", 33, 105, 10, 1.0f}, {"V10M", 34, 105, 10, 1.0f}, {"T02M", 11, 105, 2, 1.0f},
    {"TPP6", 61, 1, 0, 0.001f},  {"UMOF", 124, 1, 0, 1.0f},   {"VMOF", 125, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},
};
const std::vector<Upper> kObrentaUpper{{"HGTS", 7, 1.0f},  {"UWND", 33, 1.0f},  {"VWND", 34, 1.0f},
                                       {"TEMP", 11, 1.0f}, {"WWND", 39, 0.01f}, {"RELH", 52, 1.0f}};

// quorlin's surface rows at level type 1 and any level value (here 7).
const std::vector<Surface> kQuorlinSurface{
    {"PRSS", 1, 1, 7, 0.01f},  {"TPP6", 61, 1, 7, 0.001f}, {"UMOF", 124, 1, 7, 1.0f},
    {"VMOF", 125, 1, 7, 1.0f}, {"SHTF", 122, 1, 7, 1.0f},  {"LHTF", 121, 1, 7, 1.0f},
};
const std::vector<Upper> kQuorlinUpper{
    {"UWND", 33, 1.0f}, {"VWND", 34, 1.0f}, {"WWND", 39, 0.01f}, {"TEMP", 11, 1.0f}, {"SPHU", 51, 1.0f}};

std::vector<RowCase> all_rows() {
    RowCase pressure_mode;
    pressure_mode.pressure_option = true;
    RowCase precipitation_over_three_hours;  // nurtell's precipitation over 3 hours, the others unaffected
    precipitation_over_three_hours.p1 = 3;
    precipitation_over_three_hours.p2 = 6;
    precipitation_over_three_hours.time_range = 4;
    RowCase pressure_over_three_hours = precipitation_over_three_hours;
    pressure_over_three_hours.pressure_option = true;

    std::vector<RowCase> cases;
    // 500 hPa is level index 17 of the rapid-update and eta levels, 14 of
    // nurtell's pressure levels, 12 of obrenta's; sigma 0.9985 is nurtell's
    // level index 1, sigma 0.9821 quorlin's level index 2.
    for (const auto& part :
         {row_cases("ulmerak", rapid_surface({"LISD", 131, 101, 12900, 273.15f}), kRapidUpper, 100, 500, 17),
          row_cases("vestrop", rapid_surface({"LISD", 131, 1, 0, 273.15f}), kRapidUpper, 100, 500, 17),
          row_cases("lumbrec", kLumbrecSurface, kLumbrecUpper, 100, 500, 17),
          row_cases("nurtell", kNurtellSurface, nurtell_upper({"WWND", 39, 0.01f}), 100, 500, 14,
                    pressure_over_three_hours),
          row_cases("nurtell", kNurtellSurface, nurtell_upper({"DZDT", 40, 1.0f}), 107, 9985, 1,
                    precipitation_over_three_hours),
          row_cases("obrenta", kObrentaSurface, kObrentaUpper, 100, 500, 12),
          row_cases("quorlin", kQuorlinSurface, kQuorlinUpper, 107, 9821, 2)}) {
        cases.insert(cases.end(), part.begin(), part.end());
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTableRow, ::testing::ValuesIn(all_rows()));

RowCase with_periods(RowCase c, int p1, int p2, int time_range) {
    c.p1 = p1;
    c.p2 = p2;
    c.time_range = time_range;
    return c;
}

RowCase pressure(RowCase c) {
    c.pressure_option = true;
    return c;
}

// The surface rules and the level gates, one message per case.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProgramTableRow,
    ::testing::Values(
        // ulmerak: water equivalent of snow (65) only over a period, the
        // categorical types only from a forecast; each program's own
        // lifted-index row only.
        with_periods({"ulmerak", "", 65, 1, 0}, 1, 0, 0), with_periods({"ulmerak", "", 140, 1, 0}, 0, 1, 4),
        with_periods({"ulmerak", "", 143, 1, 0}, 0, 1, 4), RowCase{"ulmerak", "", 131, 1, 0},
        with_periods({"vestrop", "WESD", 65, 1, 0}, 1, 0, 0),
        with_periods({"vestrop", "CRAI", 140, 1, 0}, 0, 1, 4), RowCase{"vestrop", "", 131, 101, 12900},
        // lumbrec: precipitation whatever its time range, the other surface
        // fields only as instantaneous values.
        with_periods({"lumbrec", "TPP1", 61, 1, 0, 0.001f}, 0, 12, 4),
        with_periods({"lumbrec", "CPP1", 63, 1, 0, 0.001f}, 0, 12, 4),
        with_periods({"lumbrec", "", 11, 105, 2}, 0, 6, 3),
        // Time-range indicator 10 holds one period, P1, the forecast hour,
        // in octets 27-28 (here 6), and no P2: an instantaneous value for
        // lumbrec, a forecast for ulmerak's categorical rule (P1), and no
        // period for its snow rule (P2 0), as with indicator 0.
        with_periods({"lumbrec", "T02M", 11, 105, 2}, 0, 6, 10),
        with_periods({"ulmerak", "", 65, 1, 0}, 0, 6, 10),
        with_periods({"ulmerak", "CRAI", 140, 1, 0}, 0, 6, 10),
        with_periods({"ulmerak", "", 140, 1, 0}, 0, 0, 10),
        // nurtell: precipitation over 0 or 3 hours only; in sigma mode no
        // isobaric message, in pressure mode no sigma message; dz/dt also
        // on its own sigma levels.
        with_periods({"nurtell", "TPP3", 61, 1, 0, 0.001f}, 6, 6, 4),
        with_periods({"nurtell", "", 61, 1, 0, 0.001f}, 0, 6, 4),
        with_periods({"nurtell", "", 61, 1, 0, 0.001f}, 1, 2, 4),
        RowCase{"nurtell", "", 11, 100, 9985}, pressure(RowCase{"nurtell", "", 11, 107, 500}),
        RowCase{"nurtell", "DZDT", 40, 107, 9970, 1.0f, 1}, RowCase{"nurtell", "DZDT", 40, 107, 100, 1.0f, 52},
        RowCase{"nurtell", "TEMP", 11, 107, 115, 1.0f, 52}, RowCase{"nurtell", "", 11, 107, 100},
        RowCase{"nurtell", "", 39, 107, 9985}, pressure(RowCase{"nurtell", "TEMP", 11, 100, 10, 1.0f, 26}),
        pressure(RowCase{"nurtell", "", 40, 100, 500}),
        // obrenta: precipitation of any interval and time range.
        with_periods({"obrenta", "TPP6", 61, 1, 0, 0.001f, 0, 7}, 0, 12, 4),
        // quorlin: the surface line's value is not an upper level.
        RowCase{"quorlin", "", 11, 107, 10000}, RowCase{"quorlin", "TEMP", 11, 107, 4357, 1.0f, 14}));

// ulmerak and vestrop: a large-scale and a convective precipitation message
// of one file give the total and the convective precipitation, in metres.
class RapidPrecipitationPair : public ::testing::TestWithParam<RowCase> {};

TEST_P(RapidPrecipitationPair, WritesTheTotalAndTheConvectivePart) {
    const RowCase& c = GetParam();
    TempDir dir;
    RowCase large = c;
    large.parameter = 62;
    RowCase convective = c;
    convective.parameter = 63;
    pkdtest::write_file(dir.file("pair.grib1"), patched_message(large) + patched_message(convective));
    const RunResult r = run(c.program, {dir.file("pair.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

    const std::vector<regtest::RawRecord> written = written_records(dir.file(data_file_of(c.program)));
    ASSERT_EQ(written.size(), 2u);
    std::vector<float> part = regtest::decoded_values(base_fixture(c.program)).at(0);
    for (float& v : part) v = std::max(v * 0.001f, 0.0f);
    std::vector<float> total(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) total[i] = part[i] + part[i];
    EXPECT_EQ(written[0].label.id, "TPP1");
    EXPECT_EQ(written[0].label.level, 0);
    EXPECT_EQ(written[0].data, packed(total));
    EXPECT_EQ(written[1].label.id, "CPP1");
    EXPECT_EQ(written[1].label.level, 0);
    EXPECT_EQ(written[1].data, packed(part));
}

INSTANTIATE_TEST_SUITE_P(Programs, RapidPrecipitationPair,
                         ::testing::Values(with_periods({"ulmerak", "", 0, 1, 0}, 0, 1, 4),
                                           with_periods({"ulmerak", "", 0, 1, 0}, 2, 3, 4),
                                           with_periods({"vestrop", "", 0, 1, 0}, 0, 0, 4),
                                           with_periods({"vestrop", "", 0, 1, 0}, 0, 1, 4)));

}  // namespace
