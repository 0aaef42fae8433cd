// What the global programs make of input they cannot convert whole and of
// outputs an earlier run left: a message that does not decode, one whose
// length is damaged, or a field the packed writer refuses in the middle of
// a file (the rest converted, one line
// naming the file and the message's byte offset, a failed status, a data
// file that reads whole), a message whose grid differs from the first only
// in its resolution and component flags, a wind component without its
// partner, a second run of another variable list or grid in the same
// folder, and one while another run holds the data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "global_helpers.h"
#include "grib_files.h"
#include "platform/units.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;
using gtest_global::lines_of;
using pkdtest::TempDir;

std::vector<std::string> messages_of(const std::string& name) {
    return pkdtest::grib_messages(pkdtest::read_file(fixture(name)));
}

// Octets of a GRIB edition 1 message: a three-octet length at `at`.
std::size_t length_at(const std::string& m, std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(m[at])) << 16 |
           static_cast<std::size_t>(static_cast<unsigned char>(m[at + 1])) << 8 |
           static_cast<std::size_t>(static_cast<unsigned char>(m[at + 2]));
}
// Where the grid description and the binary data section start (the
// fixtures' messages carry a grid description).
std::size_t grid_description_of(const std::string& m) { return 8 + length_at(m, 8); }
std::size_t binary_data_of(const std::string& m) {
    const std::size_t gds = grid_description_of(m);
    return gds + length_at(m, gds);
}

// A file of the messages and the byte offset of each.
struct File {
    std::string bytes;
    std::vector<std::size_t> offsets;
};
File file_of(const std::vector<std::string>& messages) {
    File f;
    for (const std::string& m : messages) {
        f.offsets.push_back(f.bytes.size());
        f.bytes += m;
    }
    return f;
}

int data_fields(const pkdtest::Period& period) {
    int fields = 0;
    for (const pkdtest::Record& r : period.data_records) fields += !pkdtest::is_placeholder(r);
    return fields;
}

struct DamagedCase {
    std::string program;
    std::vector<std::string> args;  // before the input file
    bool option_style;              // -i<file>, else the file first
    std::string data_file;
    std::string name;  // of TEMP at 500 hPa in the loop's lines
    int fields;        // written from the other eleven messages
};

// The second message of gfs_fields.grib1 (TEMP at 500 hPa) packed with 32
// bits a value, which the decoder refuses: the decoder's line, the line that
// names the file and the offset, the eleven other messages converted and
// the winds turned, the period closed with its index records, status 1.
TEST(DamagedInput, AMessageThatDoesNotDecodeInTheMiddleOfTheFile) {
    const std::vector<DamagedCase> cases{
        {"fendrak", {"-n15"}, true, "DATA.GFS", "TEMP at level 14", 11},
        {"harvine", {}, false, "DATA.NCR", "TEMP at level 6", 5},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> messages = messages_of("gfs_fields.grib1");
        messages[1][binary_data_of(messages[1]) + 10] = static_cast<char>(32);  // bits per value
        const File input = file_of(messages);
        TempDir dir;
        pkdtest::write_file(dir.file("bad.grib1"), input.bytes);
        std::vector<std::string> args = c.args;
        if (c.option_style) {
            args.push_back("-ibad.grib1");
        } else {
            args.insert(args.begin(), "bad.grib1");
        }
        const auto r = gtest_global::run_in(c.program, args, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "ERROR grblib: unsupported bits per value: 32\nError GRBDEC:  ")) << r.out;
        EXPECT_TRUE(contains(r.out, "Record skipped: file bad.grib1 byte offset " + std::to_string(input.offsets[1]) +
                                        " " + c.name + "\n"))
            << r.out;
        EXPECT_TRUE(contains(r.out, "Wind components rotated to grid alignment\n")) << r.out;
        const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file(c.data_file));
        for (const std::string& problem : file.problems) {
            // harvine pre-writes its placeholders as "NULL".
            EXPECT_TRUE(contains(problem, "identifier \"NULL\" where the header has")) << problem;
        }
        ASSERT_EQ(file.periods.size(), 1u);
        EXPECT_EQ(data_fields(file.periods[0]), c.fields);
        const pkdtest::Record* temp = pkdtest::find(file.periods[0], "TEMP", c.program == "fendrak" ? 13 : 5);
        EXPECT_TRUE(temp == nullptr || pkdtest::is_placeholder(*temp));
    }
}

// A grid description a row short of its data (its data section holds more
// values than the grid has points) is damage, not another grid: the
// decoder's line says what does not add up, the message is named with its
// file and byte offset and left out, the rest is converted and the run ends
// with status 1. A damaged first message does not set the input grid up
// (harvine takes the size of its input grid from the first message taken:
// no intact message after it is skipped for its grid); alone in its file it
// leaves nothing converted.
TEST(DamagedInput, AGridDescriptionARowShortOfItsDataIsDamage) {
    struct Case {
        std::string name, program;
        std::vector<std::string> args;  // before the input file
        bool option_style;              // -i<file>, else the file first
        std::size_t damaged;            // message index
        bool alone;                     // the damaged message is the whole file
        std::string field;              // as the skipped line names it once the output is set up
        std::string data_file, id;      // the damaged field's record
    };
    const std::vector<Case> cases{
        {"a middle message", "fendrak", {"-n15"}, true, 1, false, " TEMP at level 14", "DATA.GFS", "TEMP"},
        {"the first message", "harvine", {}, false, 0, false, "", "DATA.NCR", "HGTS"},
        {"a file of that message alone", "fendrak", {"-n15"}, true, 0, true, "", "DATA.GFS", ""},
    };
    const std::vector<std::string> intact = messages_of("gfs_fields.grib1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> messages = intact;
        messages[c.damaged] = pkdtest::with_grid_size_changed(messages[c.damaged], 0, -1);
        const File input = c.alone ? file_of({messages[c.damaged]}) : file_of(messages);
        const auto run = [&](const TempDir& dir, const std::string& bytes) {
            pkdtest::write_file(dir.file("in.grib1"), bytes);
            std::vector<std::string> args = c.args;
            if (c.option_style) {
                args.push_back("-iin.grib1");
            } else {
                args.insert(args.begin(), "in.grib1");
            }
            return gtest_global::run_in(c.program, args, dir);
        };
        TempDir dir;
        const auto r = run(dir, input.bytes);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_EQ(r.err, "");
        const std::size_t offset = c.alone ? 0 : input.offsets[c.damaged];
        EXPECT_TRUE(contains(r.out, "ERROR grblib: damaged or truncated message: data section holds 10512 values, "
                                    "the grid 10368 points\nError GRBDEC:  12\nRecord skipped: file in.grib1 byte "
                                    "offset " + std::to_string(offset) + c.field + "\n"))
            << r.out;
        EXPECT_FALSE(contains(r.out, "skip record")) << r.out;
        if (c.alone) {
            EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: in.grib1\n"))
                << r.out;
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.data_file)));
            continue;
        }
        // Every record as the intact file gives it but the damaged field's,
        // left a placeholder.
        TempDir whole;
        ASSERT_EQ(run(whole, file_of(intact).bytes).exit_status, 0);
        const pkdtest::PackedFile got = pkdtest::read_packed_file(dir.file(c.data_file));
        const pkdtest::PackedFile want = pkdtest::read_packed_file(whole.file(c.data_file));
        const auto differing = pkdtest::differing_records(got, want);
        ASSERT_EQ(differing.size(), 1u);
        EXPECT_TRUE(pkdtest::is_placeholder(*differing[0].first));
        ASSERT_TRUE(differing[0].second);
        EXPECT_EQ(differing[0].second->label.id, c.id);
    }
}

// A length field too small for the message's sections (the second
// message's): the scan's line names the file and the offset, the search
// goes on and the messages after it are converted; status 1.
// Damaged length fields: shorter than the message's sections, or running
// past its end marker into the next message. The message is taken by its
// sections, the next one converted; the line names both lengths; status 1.
TEST(DamagedInput, ADamagedLengthHidesNoMessage) {
    const std::vector<std::string> messages = messages_of("gfs_fields.grib1");
    TempDir whole;
    pkdtest::write_file(whole.file("whole.grib1"), file_of(messages).bytes);
    ASSERT_EQ(gtest_global::run_fendrak({"-n15", "-iwhole.grib1"}, whole).exit_status, 0);
    for (const std::size_t declared : {std::size_t{100}, messages[1].size() + messages[2].size()}) {
        SCOPED_TRACE(declared);
        std::vector<std::string> damaged = messages;
        damaged[1][4] = static_cast<char>(declared >> 16);
        damaged[1][5] = static_cast<char>(declared >> 8 & 0xFF);
        damaged[1][6] = static_cast<char>(declared & 0xFF);
        const File input = file_of(damaged);
        TempDir dir;
        pkdtest::write_file(dir.file("length.grib1"), input.bytes);
        const auto r = gtest_global::run_fendrak({"-n15", "-ilength.grib1"}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(contains(r.out, "GRIB message length does not match its sections, taken by its sections: file "
                                    "length.grib1, byte offset " + std::to_string(input.offsets[1]) +
                                        ", declared length " + std::to_string(declared) +
                                        ", length the sections give " + std::to_string(messages[1].size()) + "\n"))
            << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.GFS")), pkdtest::read_file(whole.file("DATA.GFS")));
    }
}

// The end marker of every message is checked, wanted or not: an unwanted
// message (heights at 10 hPa, which has no level line) that lost bytes from
// its middle while its length and sections still agree, or the start of a
// "GRIB" left between two messages, is named by file and byte offset; the
// messages after it are converted as from the whole file; status 1.
TEST(DamagedInput, AnUnwantedMessageWithoutItsEndMarkerOrAGriBetweenMessagesIsNamed) {
    std::vector<std::string> messages = messages_of("gfs_fields.grib1");
    std::string unwanted = messages[0];  // HGTS 500 ...
    unwanted[18] = 0;                    // ... at 10 hPa (level, message octets 19-20)
    unwanted[19] = 10;
    messages.insert(messages.begin() + 2, unwanted);
    TempDir whole;
    pkdtest::write_file(whole.file("whole.grib1"), file_of(messages).bytes);
    ASSERT_EQ(gtest_global::run_fendrak({"-n15", "-iwhole.grib1"}, whole).exit_status, 0);

    std::string cut = unwanted;
    cut.erase(binary_data_of(cut) + 100, 40);
    const std::string place = "file damaged.grib1, byte offset " + std::to_string(messages[0].size() + messages[1].size());
    struct Case {
        std::string name, third, line;
    };
    const std::vector<Case> cases{
        {"an unwanted message cut in its data", cut,
         "GRIB message damaged, passed over: " + place + ", declared length " + std::to_string(unwanted.size()) +
             ", length the sections give " + std::to_string(unwanted.size()) + ", no end marker where they end"},
        {"GRI77 between two messages", "GRI77",
         "Damaged GRIB message passed over (the start of a \"GRIB\" without its message): " + place + ", length 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> damaged = messages;
        damaged[2] = c.third;
        TempDir dir;
        pkdtest::write_file(dir.file("damaged.grib1"), file_of(damaged).bytes);
        const auto r = gtest_global::run_fendrak({"-n15", "-idamaged.grib1"}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(contains(r.out, c.line + "\n")) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.GFS")), pkdtest::read_file(whole.file("DATA.GFS")));
    }
}

// A field of another date than the period's (the second message a day
// later): the writer's lines and the line naming the file and the offset;
// the rest converted, the file whole, the writer's numbered stop at the end.
TEST(DamagedInput, AFieldTheWriterRefusesIsLeftOut) {
    std::vector<std::string> messages = messages_of("gfs_fields.grib1");
    messages[1][8 + 14] = static_cast<char>(24);  // day of the month (product definition octet 15)
    const File input = file_of(messages);
    TempDir dir;
    pkdtest::write_file(dir.file("dates.grib1"), input.bytes);
    const auto r = gtest_global::run_fendrak({"-n15", "-idates.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 900 % 256);
    EXPECT_EQ(r.err, "900\n");
    EXPECT_TRUE(contains(r.out, "*ERROR* pakrec")) << r.out;
    EXPECT_TRUE(contains(r.out, "Record skipped: file dates.grib1 byte offset " + std::to_string(input.offsets[1]) +
                                    " TEMP at level 14\n"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_EQ(data_fields(file.periods[0]), 11);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TEMP", 13)));
}

// The grid check compares the geometry only: a later message whose grid
// description differs from the first in its resolution and component flags
// alone (octet 17) is converted, by every kind of build.
TEST(DamagedInput, AnotherResolutionFlagIsTheSameGrid) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string data_file;
    };
    const std::vector<Case> cases{
        {"fendrak", {"-n15", "-iflags.grib1"}, "DATA.GFS"},
        {"harvine", {"flags.grib1"}, "DATA.NCR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> messages = messages_of("gfs_fields.grib1");
        for (std::size_t k = 1; k < messages.size(); ++k) {
            messages[k][grid_description_of(messages[k]) + 16] = static_cast<char>(128 | 8);  // winds along the grid
        }
        TempDir dir;
        pkdtest::write_file(dir.file("flags.grib1"), file_of(messages).bytes);
        const auto r = gtest_global::run_in(c.program, c.args, dir);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        EXPECT_TRUE(gtest_global::skip_lines(r.out).empty()) << r.out;
        EXPECT_FALSE(contains(r.out, "Record skipped")) << r.out;

        TempDir plain;
        pkdtest::write_file(plain.file("flags.grib1"), pkdtest::read_file(fixture("gfs_fields.grib1")));
        ASSERT_EQ(gtest_global::run_in(c.program, c.args, plain).exit_status, 0);
        EXPECT_EQ(pkdtest::read_file(dir.file(c.data_file)), pkdtest::read_file(plain.file(c.data_file)));
    }
}

// UWND at 500 hPa without its VWND. On a conformal grid, where the pass
// turns the winds, it cannot be turned: it is left out, its record takes
// back the placeholder (pre-written or not, checksum 0 in the header), it
// is named with its message's place, the rest is converted and the run
// ends with status 1. On fendrak's global grid, whose winds stay east and
// north, it is written as read and the run succeeds.
TEST(DamagedInput, AWindComponentWithoutItsPartnerIsLeftOutWhereWindsAreTurned) {
    const std::vector<std::string> messages = messages_of("gfs_fields.grib1");  // HGTS, TEMP, UWND, VWND at 500
    const File lone = file_of({messages[0], messages[2], messages[1]});
    const std::string named =
        "*WARNING* wind component without its partner, left out: UWND level 500 file lone.grib1 byte offset " +
        std::to_string(lone.offsets[1]);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string data_file;
        int level;        // the level index of 500 hPa
        bool turned;      // winds turned to the output grid
        bool prewritten;  // the period pre-written with placeholders
    };
    const int l500 = gtest_global::level_index(500);
    const std::vector<Case> cases{
        {"harvine", {"lone.grib1", "45", "-100"}, "DATA.NCR", 5, true, true},
        {"fendrak", {"-ilone.grib1", "-g0", "-n15"}, "DATA.GFS", l500, true, true},
        {"fendrak", {"-ilone.grib1", "-g0", "-n15", "-z0"}, "DATA.GFS", l500, true, false},
        {"fendrak", {"-ilone.grib1", "-g3"}, "DATA.GFS", l500, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.args.back());
        TempDir dir;
        pkdtest::write_file(dir.file("lone.grib1"), lone.bytes);
        const auto r = gtest_global::run_in(c.program, c.args, dir);
        EXPECT_EQ(r.exit_status, c.turned ? 1 : 0) << r.out;
        int lines = 0;
        for (const std::string& line : lines_of(r.out)) lines += line == named;
        EXPECT_EQ(lines, c.turned ? 1 : 0) << r.out;
        EXPECT_EQ(contains(r.out, "without its partner"), c.turned) << r.out;
        const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file(c.data_file));
        ASSERT_EQ(file.periods.size(), 1u);
        const pkdtest::Period& period = file.periods[0];
        const pkdtest::Record* u = pkdtest::find(period, "UWND", c.level);
        ASSERT_NE(u, nullptr);
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "HGTS", c.level)));
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "TEMP", c.level)));
        if (c.turned) {
            EXPECT_TRUE(pkdtest::is_placeholder(*u));
            EXPECT_EQ(u->label.text.substr(0, 8), period.index_records[0].label.text.substr(0, 8));
            for (const std::string& problem : file.problems) {
                // harvine pre-writes its other placeholders as "NULL"; a
                // period not pre-written holds no record in the slots no
                // field reached.
                EXPECT_TRUE(!c.prewritten ||
                            (c.program == "harvine" && contains(problem, "identifier \"NULL\" where the header has")))
                    << problem;
            }
            // The header's checksum of the slot: 0, as a placeholder's.
            for (const pkdtest::HeaderLevel& level : period.header.levels) {
                for (const auto& [id, sum] : level.vars) {
                    if (id == "UWND") {
                        EXPECT_EQ(sum, 0);
                    }
                }
            }
        } else {
            EXPECT_TRUE(file.problems.empty()) << file.problems.front();
            // East and north as read: 10 toward the east everywhere.
            ASSERT_FALSE(pkdtest::is_placeholder(*u));
            EXPECT_EQ(u->label.first_value, 10.0f);
            EXPECT_EQ(u->data, std::vector<std::uint8_t>(144 * 73, 127));
        }
    }
}

// A second run in the same folder onto the same data file with another
// variable list (fendrak1 writes TPP6 where fendrak writes TPPT) or another
// grid of the same size (a polar grid, then a Lambert one), without
// pre-writing its period: the data file is rewritten for it, byte for byte
// the file the run writes in an empty folder, with nothing of the first
// run's records left.
TEST(DamagedInput, ASecondRunOfAnotherLayoutRewritesTheDataFile) {
    struct Case {
        std::string name;
        std::vector<std::string> first, second;
        int second_status;  // 1: its U10M, without V10M, is left out
    };
    const std::vector<Case> cases{
        {"variables",
         {"fendrak", "-n15", "-y45", "-igfs_fields.grib1"},
         {"fendrak1", "-n15", "-y45", "-z0", "-igfs1_fields.grib1"},
         0},
        {"grid", {"fendrak", "-g1", "-igfs_fields.grib1"}, {"fendrak", "-n129", "-y45", "-z0", "-igfs_winds.grib1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [](const std::vector<std::string>& command, const TempDir& dir) {
            return gtest_global::run_in(command.front(), {command.begin() + 1, command.end()}, dir);
        };
        TempDir dir, fresh;
        for (const TempDir* d : {&dir, &fresh}) {
            for (const char* name : {"gfs_fields.grib1", "gfs1_fields.grib1", "gfs_winds.grib1"}) {
                pkdtest::write_file(d->file(name), pkdtest::read_file(fixture(name)));
            }
        }
        ASSERT_EQ(run(c.first, dir).exit_status, 0);
        const auto r = run(c.second, dir);
        ASSERT_EQ(r.exit_status, c.second_status) << r.out;
        EXPECT_TRUE(contains(r.out, "Existing data file has another grid, rewritten:  DATA.GFS\n")) << r.out;
        ASSERT_EQ(run(c.second, fresh).exit_status, c.second_status);
        for (const char* name : {"DATA.GFS", "CFG_GFS", "GFSTIME"}) {
            EXPECT_TRUE(pkdtest::read_file(dir.file(name)) == pkdtest::read_file(fresh.file(name))) << name;
        }
    }
}

// A data file another run is writing (it holds the file's lock): the run
// refuses at once with status 1 and leaves every file as it was.
TEST(DamagedInput, ARunWhileAnotherWritesTheDataFileRefuses) {
    TempDir dir;
    ASSERT_EQ(gtest_global::run_fendrak({"-n15", "-i" + fixture("gfs_fields.grib1")}, dir).exit_status, 0);
    std::vector<std::string> before;
    for (const char* name : {"CFG_GFS", "GFSTIME", "DATA.GFS"}) before.push_back(pkdtest::read_file(dir.file(name)));
    auto held = platform::DirectFile::open(dir.file("DATA.GFS"), 15 * 15 + 50, platform::DirectFile::Access::ReadWrite);
    ASSERT_TRUE(held && held->lock());
    const auto r = gtest_global::run_fendrak({"-n20", "-i" + fixture("gfs_winds.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "Another run is writing DATA.GFS in this folder\n")) << r.out;
    held.reset();
    std::size_t k = 0;
    for (const char* name : {"CFG_GFS", "GFSTIME", "DATA.GFS"}) {
        EXPECT_TRUE(pkdtest::read_file(dir.file(name)) == before[k++]) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(".DATA.GFS.pending")));
}

// The grid description of a latitude-longitude message, read as the family
// reads it: increments flagged as not given are no part of what is
// compared (the grid's first and last points and size fix them), so such a
// file converts as the plain one; points stored from the east would be put
// in the wrong places and are refused with the line that names the grid.
TEST(GridDescriptions, IncrementsNotGivenConvertAndWestwardColumnsAreRefused) {
    const std::vector<std::string> plain = messages_of("gfs_fields.grib1");
    TempDir whole;
    pkdtest::write_file(whole.file("plain.grib1"), file_of(plain).bytes);
    ASSERT_EQ(gtest_global::run_fendrak({"-n15", "-iplain.grib1"}, whole).exit_status, 0);

    std::vector<std::string> unflagged = plain, westward = plain;
    for (std::string& m : unflagged) {
        const std::size_t gds = 8 + 28;
        m[gds + 16] = static_cast<char>(static_cast<unsigned char>(m[gds + 16]) & ~128u);
        for (std::size_t k = 23; k < 27; ++k) m[gds + k] = static_cast<char>(0xFF);
    }
    for (std::string& m : westward) m[8 + 28 + 27] = static_cast<char>(128);

    TempDir dir;
    pkdtest::write_file(dir.file("unflagged.grib1"), file_of(unflagged).bytes);
    const auto r = gtest_global::run_fendrak({"-n15", "-iunflagged.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(pkdtest::read_file(dir.file("DATA.GFS")), pkdtest::read_file(whole.file("DATA.GFS")));

    TempDir west;
    pkdtest::write_file(west.file("westward.grib1"), file_of(westward).bytes);
    const auto w = gtest_global::run_fendrak({"-n15", "-iwestward.grib1"}, west);
    EXPECT_EQ(w.exit_status, 1);
    EXPECT_TRUE(contains(w.out, "skip record - Grid is not the 144 by 73 input grid:")) << w.out;
    EXPECT_TRUE(contains(w.out, "scanning mode 128")) << w.out;
    EXPECT_FALSE(std::filesystem::exists(west.file("DATA.GFS")));
}

}  // namespace
