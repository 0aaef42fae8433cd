// dastrin run as a program on the same messages in another order or given
// twice: the configuration, the time file and every record are those of the
// messages in their order, given once. A primary file whose messages are
// swapped or reversed gives the same level lines (no variable lost from
// one); a message met twice (the primary file given again as a
// supplemental file, a field repeated in its file) changes nothing but the
// "last one kept" lines, the accumulated fluxes included.
#include <algorithm>

#include "dastrin_test.h"
#include "grib_files.h"

namespace {

using dastrintest::ProgramOutput;

bool last_one_kept(const std::string& line) { return line.ends_with("in one period; the last one kept"); }

class DastrinMessageOrder : public dastrintest::DastrinProgramTest {};

void expect_same_output(const ProgramOutput& got, const ProgramOutput& want) {
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.configuration, want.configuration);
    EXPECT_EQ(got.times, want.times);
    EXPECT_FALSE(want.data.empty());
    EXPECT_TRUE(got.data == want.data) << "DATA.PKD differs";
}

struct Reordering {
    std::string name, fixture;
    std::function<void(std::vector<std::string>&)> rearrange;
    int status;  // of either order
};

void PrintTo(const Reordering& c, std::ostream* os) { *os << c.name; }

class DastrinReordered : public DastrinMessageOrder, public ::testing::WithParamInterface<Reordering> {};

// Standard output without the lines that name a message, and those lines
// without the file and byte offset.
std::pair<std::vector<std::string>, std::vector<std::string>> split_named(const std::vector<std::string>& out) {
    std::vector<std::string> rest, named;
    for (const std::string& line : out) {
        const std::size_t at = line.find(" byte offset ");
        if (at == std::string::npos) {
            rest.push_back(line);
        } else {
            named.push_back(line.substr(0, line.rfind(" file ", at)));
        }
    }
    return {rest, named};
}

// The same configuration, times and records as the file in order, and the
// same lines on standard output; a message named is named in either order
// (with its own byte offset).
TEST_P(DastrinReordered, SameConfigurationAndRecordsAsInOrder) {
    const Reordering& c = GetParam();
    copy(c.fixture);
    write("reordered.grib1", c.fixture, c.rearrange);
    const ProgramOutput ordered = dastrin({"-i" + c.fixture});
    ASSERT_EQ(ordered.status, c.status);
    const ProgramOutput reordered = dastrin({"-ireordered.grib1"});
    expect_same_output(reordered, ordered);
    EXPECT_EQ(split_named(reordered.out), split_named(ordered.out));
    EXPECT_EQ(split_named(ordered.out).second.size(), c.status == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DastrinReordered,
    ::testing::Values(
        // The first message (height at 1000 hPa, 00 h) and the fiftieth
        // (height at 500 hPa, 18 h) exchanged: the file begins with a later
        // time and a temperature is first met on 1000 hPa.
        Reordering{"FirstAndFiftiethSwapped", "periods_primary.grib1",
                   [](std::vector<std::string>& m) { std::swap(m.at(0), m.at(49)); }, 0},
        Reordering{"Reversed", "periods_primary.grib1",
                   [](std::vector<std::string>& m) { std::reverse(m.begin(), m.end()); }, 0},
        // Heights on 700 hPa only at 18 h, after the analysed times: named
        // in either order, status 1.
        Reordering{"LevelLinesReversed", "level_lines.grib1",
                   [](std::vector<std::string>& m) { std::reverse(m.begin(), m.end()); }, 1}),
    [](const auto& info) { return info.param.name; });

struct Repeat {
    std::string name;
    std::vector<std::string> arguments;  // the run with the repeated messages; the first names the fixture
    std::vector<std::string> grid;       // the output grid's options of both runs
    int shtf_lines;                      // "last one kept" lines for the heat flux
};

void PrintTo(const Repeat& c, std::ostream* os) { *os << c.name; }

class DastrinRepeated : public DastrinMessageOrder, public ::testing::WithParamInterface<Repeat> {};

// Every value of the one-copy run; standard output holds its lines and the
// "last one kept" lines.
TEST_P(DastrinRepeated, EveryValueOfOneCopy) {
    const Repeat& c = GetParam();
    copy("periods_primary.grib1");
    // Every heat flux message (6- and 12-hour accumulations) twice in a row.
    write("flux_twice.grib1", "periods_primary.grib1", [](std::vector<std::string>& messages) {
        const std::vector<dastrintest::Listed> listed = dastrintest::listing("periods_primary.grib1");
        std::vector<std::string> doubled;
        for (std::size_t k = 0; k < messages.size(); ++k) {
            doubled.push_back(messages[k]);
            if (listed.at(k).parameter == 146) doubled.push_back(messages[k]);
        }
        messages = doubled;
    });
    std::vector<std::string> once{"-iperiods_primary.grib1"}, twice = c.arguments;
    once.insert(once.end(), c.grid.begin(), c.grid.end());
    twice.insert(twice.end(), c.grid.begin(), c.grid.end());
    const ProgramOutput one = dastrin(once);
    ASSERT_EQ(one.status, 0);
    const ProgramOutput repeated = dastrin(twice);
    expect_same_output(repeated, one);
    std::vector<std::string> rest;
    std::copy_if(repeated.out.begin(), repeated.out.end(), std::back_inserter(rest),
                 [](const std::string& line) { return !last_one_kept(line); });
    EXPECT_EQ(rest, one.out);
    EXPECT_EQ(std::count(repeated.out.begin(), repeated.out.end(),
                         "2 fields for SHTF at level 1 in one period; the last one kept"),
              c.shtf_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DastrinRepeated,
    ::testing::Values(
        Repeat{"PrimaryAgainAsSupplemental", {"-iperiods_primary.grib1", "-speriods_primary.grib1"}, {}, 4},
        Repeat{"PrimaryAgainOnAConformalGrid",
               {"-iperiods_primary.grib1", "-speriods_primary.grib1"},
               {"-g0", "-y45", "-x10", "-d300", "-n20:15"},
               4},
        Repeat{"FluxesTwiceInTheirFile", {"-iflux_twice.grib1"}, {}, 4}),
    [](const auto& info) { return info.param.name; });

}  // namespace
