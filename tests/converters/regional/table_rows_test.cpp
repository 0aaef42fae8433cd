// Every row of the variable tables of sendrix, tovarne, pelvara, tamblor and
// rastolm, one run each: a message carrying exactly the row's parameter,
// level type and level value must fill that row's record, under its
// identifier, scaled by its factor, and nothing else. A single wrong number
// in a table drops the field or files it under another name; this shows it.
// The surface rules are checked the same way, one message per case.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "regional_helpers.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::fixture;
using regtest::run;

constexpr int kNx = 20, kNy = 16;  // the grid of the fixture message

struct RowCase {
    std::string program;
    std::string id;  // empty: no record may be written
    int parameter, level_type, level_value;
    float factor;
    int level_index;  // in the labels, 0 = surface line
    int row;          // within its table (checked where the program prints it)
    int p1 = 0, p2 = 0, time_range = 0;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.program << " " << (c.id.empty() ? "none" : c.id) << " from " << c.parameter << "/" << c.level_type
        << "/" << c.level_value << " P1 " << c.p1 << " P2 " << c.p2 << " TRI " << c.time_range;
}

bool is_mm5(const std::string& program) { return program == "pelvara" || program == "tamblor" || program == "rastolm"; }

// A fixture on the program's Lambert grid (tangent at 25 N for the eta and
// nam programs, secant at 30 and 60 N for the MM5 ones), 20 by 16 points,
// whose first message is an MSLP field.
std::string base_fixture(const std::string& program) { return is_mm5(program) ? "mm5_main.grib1" : "nam_main.grib1"; }

// The first message of the base fixture with the octets the selection looks
// at set to the case's.
std::string patched_message(const RowCase& c) {
    return regtest::patched_first_message(base_fixture(c.program),
                                          {c.parameter, c.level_type, c.level_value, c.p1, c.p2, c.time_range});
}

std::string data_file_of(const std::string& program) {
    if (program == "sendrix") return "DATA.ETA";
    if (program == "tovarne") return "DATA.NAM";
    return "DATA.MM5";
}

class TableRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(TableRow, MessageFillsExactlyItsRecord) {
    const RowCase& c = GetParam();
    TempDir dir;
    pkdtest::write_file(dir.file("row.grib1"), patched_message(c));
    const RunResult r = run(c.program, {dir.file("row.grib1")}, dir);
    if (is_mm5(c.program) && c.parameter == 61 && c.level_type == 1 && c.level_value == 0) {
        // Every precipitation candidate shows its interval and periods, taken or not.
        EXPECT_EQ(regtest::lines_starting_with(r.out, "ktimd,ktim1,ktim2"),
                  std::vector<std::string>{"ktimd,ktim1,ktim2 " + std::to_string(c.p2 - c.p1) + " " +
                                           std::to_string(c.p1) + " " + std::to_string(c.p2)});
    }
    if (c.id.empty()) {
        regtest::expect_nothing_wanted(r, dir.file(data_file_of(c.program)));
        return;
    }
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file(data_file_of(c.program)));
    // The MM5 programs pre-write the upper records as "NULL", which the
    // reader remarks on; every other problem counts.
    for (const std::string& problem : file.problems) {
        EXPECT_TRUE(is_mm5(c.program) && problem.find("identifier \"NULL\" where the header has") != std::string::npos)
            << problem;
    }
    ASSERT_EQ(file.periods.size(), 1u);
    std::vector<const pkdtest::Record*> written;
    for (const pkdtest::Record& record : file.periods[0].data_records) {
        if (!pkdtest::is_placeholder(record)) written.push_back(&record);
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]->label.id, c.id);
    EXPECT_EQ(written[0]->label.level, c.level_index);

    // The field times the factor in single precision gives the same bytes.
    const std::vector<float> field = regtest::decoded_values(base_fixture(c.program)).at(0);
    regtest::expect_bytes(*written[0], regtest::scaled(field, c.factor), kNx, kNy);

    if (is_mm5(c.program)) regtest::expect_one_record_line(r.out, c.row, c.level_index + 1, c.level_type, c.id);
}

struct SurfaceRow {
    const char* id;
    int parameter, level_type, level_value;
    float factor;
};
struct UpperRow {
    const char* id;
    int parameter;
    float factor;
};

const std::vector<SurfaceRow> kSendrixSurface{
    {"SHGT", 7, 1, 0, 1.0f},     {"MSLP", 2, 102, 0, 0.01f},   {"TPPT", 61, 1, 0, 0.001f},
    {"CPPT", 63, 1, 0, 0.001f},  {"T02M", 11, 105, 2, 1.0f},   {"RH2M", 52, 105, 2, 1.0f},
    {"U10M", 33, 105, 10, 1.0f}, {"V10M", 34, 105, 10, 1.0f},  {"PRSS", 1, 1, 0, 0.01f},
    {"LHTF", 121, 1, 0, 1.0f},   {"SHTF", 122, 1, 0, 1.0f},    {"USTR", 253, 1, 0, 1.0f},
    {"RGHS", 83, 1, 0, 1.0f},    {"DSWF", 204, 1, 0, 1.0f},
};

const std::vector<SurfaceRow> kTovarneSurface{
    {"MSLP", 2, 102, 0, 0.01f},  {"TMPS", 11, 1, 0, 1.0f},     {"TPP3", 61, 1, 0, 0.001f},
    {"CPP3", 63, 1, 0, 0.001f},  {"SOLT", 85, 112, 10, 1.0f},  {"SOLW", 86, 112, 200, 1.0f},
    {"T02M", 11, 105, 2, 1.0f},  {"RH2M", 52, 105, 2, 1.0f},   {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f}, {"P10M", 13, 105, 10, 1.0f},  {"PRSS", 1, 1, 0, 0.01f},
    {"WESD", 65, 1, 0, 1.0f},    {"CSNO", 143, 1, 0, 1.0f},    {"CICE", 142, 1, 0, 1.0f},
    {"CFZR", 141, 1, 0, 1.0f},   {"CRAI", 140, 1, 0, 1.0f},    {"LHTF", 121, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},   {"USTR", 253, 1, 0, 1.0f},    {"VSBY", 20, 1, 0, 1.0f},
    {"RGHS", 83, 1, 0, 1.0f},    {"LCLD", 73, 214, 0, 1.0f},   {"MCLD", 74, 224, 0, 1.0f},
    {"HCLD", 75, 234, 0, 1.0f},  {"TCLD", 71, 200, 0, 1.0f},   {"DSWF", 204, 1, 0, 1.0f},
    {"WTMP", 80, 1, 0, 1.0f},    {"CAPE", 157, 1, 0, 1.0f},    {"CINH", 156, 1, 0, 1.0f},
    {"LISD", 131, 101, 12900, 1.0f}, {"LIB4", 132, 116, 46080, 1.0f},
};

std::vector<SurfaceRow> mm5_surface(const char* precipitation) {
    return {
        {"MSLP", 2, 102, 0, 0.01f},  {"T02M", 11, 105, 2, 1.0f},   {precipitation, 61, 1, 0, 0.001f},
        {"RH2M", 52, 105, 2, 1.0f},  {"U10M", 33, 105, 10, 1.0f},  {"V10M", 34, 105, 10, 1.0f},
        {"PRSS", 1, 1, 0, 0.01f},    {"CSNO", 170, 1, 0, 1.0f},    {"CICE", 171, 1, 0, 1.0f},
        {"CFZR", 173, 1, 0, 1.0f},   {"CRAI", 167, 1, 0, 1.0f},    {"VSBY", 20, 105, 2, 1.0f},
        {"PTYP", 244, 1, 0, 1.0f},   {"TCLD", 71, 200, 0, 1.0f},   {"SHGT", 233, 1, 0, 1.0f},
        {"PBLH", 137, 1, 0, 1.0f},   {"SHTF", 122, 1, 0, 1.0f},
    };
}

const std::vector<UpperRow> kEtaUpper{{"UWND", 33, 1.0f}, {"VWND", 34, 1.0f}, {"HGTS", 7, 1.0f},
                                      {"TEMP", 11, 1.0f}, {"WWND", 39, 0.01f}, {"RELH", 52, 1.0f},
                                      {"TKEN", 158, 1.0f}};
const std::vector<UpperRow> kMm5Upper{{"UWND", 33, 1.0f}, {"VWND", 34, 1.0f}, {"HGTS", 7, 1.0f},
                                      {"TEMP", 11, 1.0f}, {"WWND", 39, 0.01f}, {"RELH", 52, 1.0f}};

// Each table row as a case; the upper rows at 500 hPa, level index 17 in
// the eta and nam labels (26 upper lines), 15 in the MM5 ones (24).
std::vector<RowCase> row_cases(const std::string& program, const std::vector<SurfaceRow>& surface,
                               const std::vector<UpperRow>& upper, int level_index_500) {
    std::vector<RowCase> cases;
    for (std::size_t j = 0; j < surface.size(); ++j) {
        const SurfaceRow& s = surface[j];
        cases.push_back({program, s.id, s.parameter, s.level_type, s.level_value, s.factor, 0,
                         static_cast<int>(j) + 1});
    }
    for (std::size_t j = 0; j < upper.size(); ++j) {
        const UpperRow& u = upper[j];
        cases.push_back({program, u.id, u.parameter, 100, 500, u.factor, level_index_500,
                         static_cast<int>(j) + 1});
    }
    return cases;
}

std::vector<RowCase> all_rows() {
    std::vector<RowCase> cases;
    for (const auto& part : {row_cases("sendrix", kSendrixSurface, kEtaUpper, 17),
                             row_cases("tovarne", kTovarneSurface, kEtaUpper, 17),
                             row_cases("pelvara", mm5_surface("TPP1"), kMm5Upper, 15),
                             row_cases("tamblor", mm5_surface("TPP3"), kMm5Upper, 15),
                             row_cases("rastolm", mm5_surface("TPP3"), kMm5Upper, 15)}) {
        cases.insert(cases.end(), part.begin(), part.end());
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, TableRow, ::testing::ValuesIn(all_rows()));

// The surface rules: time-range indicator and precipitation interval.
INSTANTIATE_TEST_SUITE_P(
    SurfaceRules, TableRow,
    ::testing::Values(
        // tovarne: precipitation over 0 or 3 hours, whatever the time range.
        RowCase{"tovarne", "TPP3", 61, 1, 0, 0.001f, 0, 3, 9, 12, 4},
        RowCase{"tovarne", "", 61, 1, 0, 0.001f, 0, 3, 0, 12, 4},
        RowCase{"tovarne", "CPP3", 63, 1, 0, 0.001f, 0, 4, 6, 6, 4},
        // Any other surface field only as an instantaneous value; the upper
        // search then finds no pressure line of value 0 or 10.
        RowCase{"tovarne", "", 11, 1, 0, 1.0f, 0, 2, 0, 6, 3},
        RowCase{"tovarne", "", 33, 105, 10, 1.0f, 0, 9, 0, 6, 3},
        // An upper parameter at another level type on a pressure value.
        RowCase{"tovarne", "UWND", 33, 105, 850, 1.0f, 7, 1},
        // sendrix: precipitation over any interval and time range.
        RowCase{"sendrix", "TPPT", 61, 1, 0, 0.001f, 0, 3, 0, 12, 4},
        RowCase{"sendrix", "", 1, 1, 0, 0.01f, 0, 9, 0, 6, 3},
        // MM5: one hour (pelvara) or three hours (tamblor, rastolm).
        RowCase{"pelvara", "TPP1", 61, 1, 0, 0.001f, 0, 3, 2, 3, 4},
        RowCase{"pelvara", "", 61, 1, 0, 0.001f, 0, 3, 0, 3, 4},
        RowCase{"tamblor", "TPP3", 61, 1, 0, 0.001f, 0, 3, 0, 3, 4},
        RowCase{"tamblor", "", 61, 1, 0, 0.001f, 0, 3, 0, 6, 4},
        RowCase{"rastolm", "", 61, 1, 0, 0.001f, 0, 3, 2, 3, 4},
        RowCase{"rastolm", "", 2, 102, 0, 0.01f, 0, 1, 0, 0, 3},
        // Time-range indicator 10 (P1 in octets 27-28: 6 hours, or 260) is
        // as instantaneous as 0 wherever a rule asks for an instantaneous value.
        RowCase{"tovarne", "U10M", 33, 105, 10, 1.0f, 0, 9, 0, 6, 10},
        RowCase{"tovarne", "TMPS", 11, 1, 0, 1.0f, 0, 2, 1, 4, 10},
        RowCase{"sendrix", "PRSS", 1, 1, 0, 0.01f, 0, 9, 0, 6, 10},
        RowCase{"pelvara", "V10M", 34, 105, 10, 1.0f, 0, 6, 0, 6, 10},
        RowCase{"tamblor", "MSLP", 2, 102, 0, 0.01f, 0, 1, 0, 6, 10},
        RowCase{"rastolm", "T02M", 11, 105, 2, 1.0f, 0, 2, 0, 6, 10}));

}  // namespace
