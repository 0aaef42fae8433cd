// The three-hour precipitation that brivant and colmera carry between runs,
// run as operations do: one run per output time in one folder, in order,
// an hour again, with a gap, out of order, first in a fresh folder, hourly,
// after a state of another grid, of another forecast or one an earlier
// version wrote. Each run's TPP3 is checked against the accumulations the
// input holds at the points the output takes (named by the surface height),
// with the lines it says and its status, and the hour "RAIN.SUM" holds after
// it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "native_helpers.h"

namespace {

using namespace nattest;
using pkdtest::TempDir;

const std::string kWhole = "-g0,0,0,0";

// What a run writes as TPP3.
enum class Tpp3 {
    bucket,       // the accumulation of its message, as it comes
    difference,   // its accumulation less that of run `of`
    again,        // run `of`'s TPP3 again
    not_written,  // the slot keeps the placeholder of the new data file
};

struct Step {
    Step(int source, int hour, Tpp3 tpp3, int of, std::string line, int status, int sum_hour,
         std::string option = "", int initial_hour = 12, bool earlier_version = false)
        : source(source),
          hour(hour),
          tpp3(tpp3),
          of(of),
          line(std::move(line)),
          status(status),
          sum_hour(sum_hour),
          option(std::move(option)),
          initial_hour(initial_hour),
          earlier_version(earlier_version) {}

    int source;  // the fixture whose surface height and precipitation are taken: hours 3, 6, 9
    int hour;    // the forecast hour they are given (P1 of the height, P2 of the precipitation)
    Tpp3 tpp3;
    int of;  // the run (from 0) a difference or a field again refers to
    // The one line about TPP3 on standard output (and in the log), up to
    // ": file F byte offset N" that names the precipitation message; empty:
    // none.
    std::string line;
    int status;
    int sum_hour;            // the hour the label of "RAIN.SUM" says after the run; -1: no such file
    std::string option;      // an option more: "area" (another output grid), "-pp"
    int initial_hour;        // of the forecast
    bool earlier_version;    // the state files cut to their field's record before the run
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

std::string warning(int hours) {
    return "*WARNING* TPP3 written from an accumulation of " + std::to_string(hours) + (hours == 1 ? " hour" : " hours") +
           ", not 3";
}

const std::vector<Sequence>& sequences() {
    static const std::vector<Sequence> table = {
        {"in order",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3},
          {1, 6, Tpp3::difference, 0, "", 0, 6},
          {2, 9, Tpp3::difference, 1, "", 0, 9}}},
        {"an hour again",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3},
          {1, 6, Tpp3::difference, 0, "", 0, 6},
          {1, 6, Tpp3::again, 1, "", 0, 6}}},
        {"an hour missing",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3}, {2, 9, Tpp3::difference, 0, warning(6), 0, 9}}},
        {"out of order",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3},
          {2, 9, Tpp3::difference, 0, warning(6), 0, 9},
          {1, 6, Tpp3::not_written, -1,
           "TPP3 not written: RAIN.SUM holds forecast hour 9 of this forecast, later than this record's 6", 1, 9},
          {2, 9, Tpp3::again, 1, warning(6), 0, 9}}},
        {"a fresh folder", {{2, 9, Tpp3::bucket, -1, warning(9), 0, 9}}},
        {"hourly",
         {{0, 1, Tpp3::bucket, -1, warning(1), 0, -1},
          {1, 2, Tpp3::bucket, -1, warning(2), 0, -1},
          {2, 3, Tpp3::bucket, -1, "", 0, 3},
          {0, 4, Tpp3::difference, 2, warning(1), 0, 3},
          {1, 5, Tpp3::difference, 2, warning(2), 0, 3}}},
        {"a state of another grid",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3, "area"},
          {1, 6, Tpp3::not_written, -1, "TPP3 not written: RAIN.SUM holds the field of another output grid", 1, 6},
          {2, 9, Tpp3::difference, 1, "", 0, 9}}},
        {"a state of another forecast",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3}, {1, 6, Tpp3::bucket, -1, warning(6), 0, 6, "", 18}}},
        {"a state an earlier version wrote",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3},
          {1, 6, Tpp3::difference, 0,
           "*WARNING* RAIN.SUM does not say the forecast hour of its field (an earlier version wrote it); TPP3 "
           "taken as the difference to it",
           0, 6, "", 12, true}}},
        {"the previous field, then the hour again",
         {{0, 3, Tpp3::bucket, -1, "", 0, 3},
          {1, 6, Tpp3::again, 0, "", 0, 6, "-pp"},
          {1, 6, Tpp3::not_written, -1,
           "TPP3 not written: RAIN.SUM already holds this forecast hour 6 and RAIN.3HR does not hold the TPP3 "
           "written for it",
           1, 6}}},
    };
    return table;
}

// A program of the family and its fixtures.
struct Program {
    std::string name;
    std::array<std::string, 3> fixtures;  // hours 3, 6, 9
    std::size_t first_height = 0;         // of the surface height and precipitation in the fixture of hour 3
    std::size_t first_precipitation = 0;
    std::string area;  // an output grid other than the whole domain's
    int columns = 0;   // of the input grid
    int named_columns = 0;  // a surface height names input point (h % named_columns, h / named_columns)
};

const Program kBrivant{"brivant", {"egrid_fh03.grib1", "egrid_fh06.grib1", "egrid_fh09.grib1"},
                       egrid::kShgt, egrid::kTpp3, "-g33,-108,47,-92", kNxe, 25};
const Program kColmera{"colmera", {bgrid::kFh03, "bgrid_fh06.grib1", "bgrid_fh09.grib1"},
                       bgrid::kShgt, bgrid::kTpp3, "-g46,-95.5,48.5,-92", 25, 32};

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

void run_sequences(const Program& p) {
    // The two messages of each fixture and the accumulations of the last.
    std::array<std::array<std::string, 2>, 3> parts;
    std::array<std::vector<float>, 3> accumulations;
    for (std::size_t s = 0; s < 3; ++s) {
        const auto m = messages(p.fixtures[s]);
        const std::size_t height = s == 0 ? p.first_height : 0;
        const std::size_t precipitation = s == 0 ? p.first_precipitation : 1;
        parts[s] = {m[height], m[precipitation]};
        accumulations[s] = decoded_values(p.fixtures[s])[precipitation];
    }

    for (const Sequence& sequence : sequences()) {
        SCOPED_TRACE(p.name + ", " + sequence.name);
        TempDir dir;
        std::vector<std::vector<float>> written_tpp3;     // by step
        std::vector<std::vector<float>> written_buckets;  // the accumulation each step took, on its output grid
        for (std::size_t n = 0; n < sequence.steps.size(); ++n) {
            const Step& step = sequence.steps[n];
            SCOPED_TRACE("run " + std::to_string(n + 1) + " at hour " + std::to_string(step.hour));
            const auto& source = parts[static_cast<std::size_t>(step.source)];
            auto relabel = [&](std::string m) { return with_pds_octet(m, 16, step.initial_hour); };
            const std::string height = with_pds_octet(relabel(source[0]), 19, step.hour);
            const std::string precipitation = with_pds_octet(relabel(source[1]), 20, step.hour);
            const std::string name = "hour" + std::to_string(n + 1) + ".grib1";
            write_grib(dir, name, {height, precipitation});
            if (step.earlier_version) {
                for (const char* state : {"RAIN.SUM", "RAIN.3HR"}) {
                    pkdtest::write_file(dir.file(state), first_record_only(dir.file(state)));
                }
            }
            // A fresh data file each time: a reused one keeps the slots of
            // an earlier run of the same date that this one does not write.
            std::filesystem::remove(dir.file("DATA.NAMS"));
            std::vector<std::string> args = {"-i" + name, step.option == "area" ? p.area : kWhole};
            if (!step.option.empty() && step.option != "area") args.push_back(step.option);
            const auto r = run(p.name, args, dir);
            EXPECT_EQ(r.exit_status, step.status) << r.out;

            const std::string place = "file " + name + " byte offset " + std::to_string(height.size());
            const std::vector<std::string> said = lines_with(r.out, "TPP3");
            if (step.line.empty()) {
                EXPECT_TRUE(said.empty()) << r.out;
            } else {
                ASSERT_EQ(said.size(), 1u) << r.out;
                EXPECT_EQ(said[0].substr(0, step.line.size()), step.line);
                EXPECT_EQ(said[0].substr(said[0].size() - place.size() - 2), ": " + place);
                EXPECT_EQ(log_lines(dir, said[0]).size(), 1u);
            }

            const auto file = read_data(dir.file("DATA.NAMS"));
            ASSERT_EQ(file.periods.size(), 1u);
            const auto shgt = unpacked(file.periods[0], "SHGT", 0, file.nx, file.ny);
            std::vector<float> bucket(shgt.size());
            for (std::size_t k = 0; k < shgt.size(); ++k) {
                const long named = std::lround(shgt[k]);
                const int i = static_cast<int>(named % p.named_columns), j = static_cast<int>(named / p.named_columns);
                bucket[k] = accumulations[static_cast<std::size_t>(step.source)]
                                        [static_cast<std::size_t>((j - 1) * p.columns + (i - 1))] *
                            0.001f;
            }
            written_buckets.push_back(bucket);
            std::vector<float> tpp3;
            if (step.tpp3 == Tpp3::not_written) {
                EXPECT_TRUE(placeholder(file.periods[0], "TPP3", 0));
            } else {
                tpp3 = unpacked(file.periods[0], "TPP3", 0, file.nx, file.ny);
                const double precision = pkdtest::find(file.periods[0], "TPP3", 0)->label.precision;
                const auto of = static_cast<std::size_t>(step.of);
                for (std::size_t k = 0; k < tpp3.size(); ++k) {
                    switch (step.tpp3) {
                        case Tpp3::bucket:
                            EXPECT_NEAR(tpp3[k], bucket[k], precision) << k;
                            break;
                        case Tpp3::difference:
                            EXPECT_NEAR(tpp3[k], bucket[k] - written_buckets[of][k], precision) << k;
                            break;
                        default:
                            EXPECT_EQ(tpp3[k], written_tpp3[of][k]) << k;
                            break;
                    }
                }
            }
            written_tpp3.push_back(tpp3);

            const std::optional<StateLabel> label = state_label(dir.file("RAIN.SUM"));
            EXPECT_EQ(label ? label->hour : -1, step.sum_hour);
            if (label) {
                EXPECT_EQ(label->nx, file.nx);
                EXPECT_EQ(label->ny, file.ny);
                EXPECT_EQ(state_file(dir.file("RAIN.SUM")).size(), shgt.size());
            }
        }
    }
}

TEST(PrecipitationState, BrivantRunSequences) { run_sequences(kBrivant); }

TEST(PrecipitationState, ColmeraRunSequences) { run_sequences(kColmera); }

}  // namespace
