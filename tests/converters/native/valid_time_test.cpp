// brivant, colmera and elvorin take one valid time per run. Input that goes
// on with another valid time (two forecast hours of one run concatenated
// into one file, or a second file of another hour) is read up to the first
// message of that time: the message is named with its file, byte offset and
// valid time, the rest of that file is not read, and the run ends with
// status 1 after writing what it converted, which is exactly what a run over
// the first hour alone writes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grib_files.h"
#include "native_helpers.h"

namespace {

using namespace nattest;
using pkdtest::RunResult;
using pkdtest::TempDir;

// elvorin's fixture with every message three hours later (P1 9 instead of
// 6; the precipitation's P2 6 stays below it).
std::vector<std::string> egrid8_fh09() {
    return each(messages(egrid8::kFh06), [](std::string m) { return with_pds_octet(std::move(m), 19, 9); });
}

struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> first, later;  // the run's hour, another hour (messages)
    bool concatenated = true;               // one file of both hours; otherwise a second file
    std::vector<std::string> options;
    std::string logs;                        // the run's log
    std::string other_time;                  // the valid times on the naming line
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The command line of a run over the files (in the order they are
// converted).
std::vector<std::string> arguments(const Case& c, const std::vector<std::string>& files) {
    std::vector<std::string> args;
    if (c.program == "elvorin") {
        args.assign(files.rbegin(), files.rend());
    } else {
        for (std::size_t k = 0; k < files.size(); ++k) args.push_back((k == 0 ? "-i" : "-s") + files[k]);
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    return args;
}

// The files a run wrote: every file of the folder but its inputs and log.
std::map<std::string, std::string> outputs(const TempDir& dir, const Case& c) {
    std::map<std::string, std::string> files = files_of(dir);
    for (const char* name : {"first.grib1", "later.grib1", "both.grib1"}) files.erase(name);
    files.erase(c.logs);
    return files;
}

// Messages coded with another century or minute than the fixture's: of
// another whole valid time with the same year of the century, day and hour.
std::vector<std::string> changed(const std::vector<std::string>& messages, const pkdtest::PdsTime& time) {
    return each(messages, [&](std::string m) { return pkdtest::with_time(std::move(m), time); });
}

class OtherValidTime : public ::testing::TestWithParam<Case> {};

TEST_P(OtherValidTime, NamedTheRestNotReadStatusOne) {
    const Case& c = GetParam();
    TempDir alone;
    write_grib(alone, "first.grib1", c.first);
    const RunResult lone = run(c.program, arguments(c, {"first.grib1"}), alone);
    ASSERT_EQ(lone.exit_status, 0) << lone.out;

    TempDir dir;
    std::vector<std::string> files;
    std::vector<std::string> both = c.first;
    both.insert(both.end(), c.later.begin(), c.later.end());
    std::size_t offset = 0;
    if (c.concatenated) {
        files = {write_grib(dir, "both.grib1", both)};
        offset = join(c.first).size();
    } else {
        files = {write_grib(dir, "first.grib1", c.first), write_grib(dir, "later.grib1", c.later)};
    }
    const RunResult r = run(c.program, arguments(c, files), dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string named = "Message of another valid time, the rest of the file is not read: file " +
                              files.back() + " byte offset " + std::to_string(offset) + " " + c.other_time;
    EXPECT_TRUE(contains(r.out, "Error from XTRACT:  1\n" + named + "\n")) << r.out;
    EXPECT_EQ(log_lines(dir, named, c.logs).size(), 1u);
    // What was converted is what the first hour alone gives.
    EXPECT_EQ(outputs(dir, c), outputs(alone, c));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, OtherValidTime,
    ::testing::Values(
        Case{"BrivantOneFile", "brivant", messages("egrid_fh03.grib1"), messages("egrid_fh06.grib1"), true,
             {"-g0,0,0,0"}, "MESSAGE", "valid time 6 3 16 18 forecast hour 6 (the run's valid time 6 3 16 15)"},
        Case{"BrivantSecondFile", "brivant", messages("egrid_fh03.grib1"), messages("egrid_fh06.grib1"), false,
             {"-g0,0,0,0"}, "MESSAGE", "valid time 6 3 16 18 forecast hour 6 (the run's valid time 6 3 16 15)"},
        Case{"ColmeraOneFile", "colmera", messages(bgrid::kFh03), messages("bgrid_fh06.grib1"), true,
             {bgrid::kSquare}, "MESSAGE", "valid time 6 3 16 18 forecast hour 6 (the run's valid time 6 3 16 15)"},
        Case{"ColmeraSecondFile", "colmera", messages(bgrid::kFh03), messages("bgrid_fh06.grib1"), false,
             {bgrid::kSquare}, "MESSAGE", "valid time 6 3 16 18 forecast hour 6 (the run's valid time 6 3 16 15)"},
        Case{"ElvorinOneFile", "elvorin", messages(egrid8::kFh06), egrid8_fh09(), true, {}, "elvorin.msg",
             "valid time 6 3 16 21 forecast hour 9 (the run's valid time 6 3 16 18)"},
        Case{"ElvorinSecondFile", "elvorin", messages(egrid8::kFh06), egrid8_fh09(), false, {}, "elvorin.msg",
             "valid time 6 3 16 21 forecast hour 9 (the run's valid time 6 3 16 18)"},
        // The whole valid time: a century or a minute apart, the same year
        // of the century, day and hour.
        Case{"BrivantACenturyLater", "brivant", messages("egrid_fh03.grib1"),
             changed(messages("egrid_fh03.grib1"), {.century = 22}), true, {"-g0,0,0,0"}, "MESSAGE",
             "valid time 2106-03-16 15:00 forecast hour 3 (the run's valid time 2006-03-16 15:00)"},
        Case{"ColmeraAMinuteLater", "colmera", messages(bgrid::kFh03), changed(messages(bgrid::kFh03), {.minute = 30}),
             false, {bgrid::kSquare}, "MESSAGE",
             "valid time 2006-03-16 15:30 forecast hour 3 (the run's valid time 2006-03-16 15:00)"},
        Case{"ElvorinAMinuteEarlier", "elvorin", changed(messages(egrid8::kFh06), {.minute = 30}),
             messages(egrid8::kFh06), true, {}, "elvorin.msg",
             "valid time 2006-03-16 18:00 forecast hour 6 (the run's valid time 2006-03-16 18:30)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
