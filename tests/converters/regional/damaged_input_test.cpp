// Damaged and partial input through the real programs: a message cut short
// or a length past the end of the file, runs that convert nothing, dates
// that are not dates, and fields with a bit map.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "grib_files.h"
#include "packed_reader.h"
#include "regional_helpers.h"
#include "run_program.h"

namespace {

using pkdtest::RunResult;
using pkdtest::TempDir;
using regtest::fixture;

std::string damaged_fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/damaged/" + name; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The messages of nam_main.grib1, each whole.
std::vector<std::string> nam_messages() { return pkdtest::grib_messages(pkdtest::read_file(fixture("nam_main.grib1"))); }

std::string join(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) out += parts[k];
    return out;
}

TEST(DamagedInput, ALastMessageCutShortKeepsTheFieldsBeforeItAndFails) {
    const auto msgs = nam_messages();
    ASSERT_GE(msgs.size(), 5u);
    TempDir whole_dir;
    // The whole file's first four messages give the fields to expect.
    pkdtest::write_file(whole_dir.file("four.grib1"), join(msgs, 4));
    ASSERT_EQ(regtest::run("tovarne", {whole_dir.file("four.grib1")}, whole_dir).exit_status, 0);

    // Cut inside the fifth message, or right after the fourth with only the
    // first octets of the fifth's "GRIB" left.
    struct Cut {
        std::string tail, line;
    };
    const std::string at = ", byte offset " + std::to_string(join(msgs, 4).size());
    for (const Cut& c : {Cut{msgs[4].substr(0, msgs[4].size() / 2),
                             at + ", declared length " + std::to_string(msgs[4].size()) + ", bytes present " +
                                 std::to_string(msgs[4].size() / 2)},
                         Cut{"GR", at + ", no length, bytes present 2"}}) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        pkdtest::write_file(dir.file("cut.grib1"), join(msgs, 4) + c.tail);
        const RunResult r = regtest::run("tovarne", {dir.file("cut.grib1")}, dir);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "GRIB message cut short: file " + dir.file("cut.grib1") + c.line + "\n")) << r.out;
        const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
        EXPECT_TRUE(file.problems.empty());
        ASSERT_EQ(file.periods.size(), 1u);
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAM")), pkdtest::read_file(whole_dir.file("DATA.NAM")));
    }
}

// A damaged length field never swallows or hides a message: shorter than
// its sections, running into the next message or past the end of the file,
// the message is taken by its sections and the next one converted; the
// line names the file, the offset and both lengths; status 1.
TEST(DamagedInput, ADamagedLengthFieldHidesNoMessage) {
    const auto msgs = nam_messages();
    TempDir whole_dir;
    pkdtest::write_file(whole_dir.file("whole.grib1"), join(msgs, msgs.size()));
    ASSERT_EQ(regtest::run("tovarne", {whole_dir.file("whole.grib1")}, whole_dir).exit_status, 0);
    for (const std::size_t declared : {msgs[1].size() - 60, msgs[1].size() + msgs[2].size(), std::size_t{0x7f0000}}) {
        SCOPED_TRACE(declared);
        std::vector<std::string> damaged = msgs;
        damaged[1][4] = static_cast<char>(declared >> 16);
        damaged[1][5] = static_cast<char>(declared >> 8 & 0xFF);
        damaged[1][6] = static_cast<char>(declared & 0xFF);
        TempDir dir;
        pkdtest::write_file(dir.file("bad.grib1"), join(damaged, damaged.size()));
        const RunResult r = regtest::run("tovarne", {dir.file("bad.grib1")}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(contains(r.out, "GRIB message length does not match its sections, taken by its sections: file " +
                                        dir.file("bad.grib1") + ", byte offset " + std::to_string(msgs[0].size()) +
                                        ", declared length " + std::to_string(declared) +
                                        ", length the sections give " + std::to_string(msgs[1].size()) + "\n"))
            << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAM")), pkdtest::read_file(whole_dir.file("DATA.NAM")));
    }
}

// The end marker of every message is checked, wanted or not: an unwanted
// message that lost bytes from its middle (its length and sections still
// agree, so a skip by its length would land inside the next message), or
// the start of a "GRIB" left between two messages ("GRI77": two messages
// cut away), is named by file and byte offset; every other message is
// converted as from the whole file; status 1.
TEST(DamagedInput, AnUnwantedMessageWithoutItsEndMarkerOrAGriBetweenMessagesIsNamed) {
    const auto msgs = nam_messages();
    TempDir whole_dir;
    pkdtest::write_file(whole_dir.file("whole.grib1"), join(msgs, msgs.size()));
    ASSERT_EQ(regtest::run("tovarne", {whole_dir.file("whole.grib1")}, whole_dir).exit_status, 0);
    // The third message (0-6 h mean surface temperature) is not wanted.
    std::string cut = msgs[2];
    cut.erase(cut.size() / 2, 40);
    struct Case {
        std::string name;
        std::vector<std::string> parts;  // the file, part by part
        std::string line;                // its place: the byte offset of the third part
    };
    const std::string at = ", byte offset " + std::to_string(msgs[0].size() + msgs[1].size());
    const std::vector<Case> cases{
        {"an unwanted message cut in its middle",
         {msgs[0], msgs[1], cut, msgs[3]},
         "GRIB message damaged, passed over: file %" + at + ", declared length 734, length the sections give 734, "
                                                            "no end marker where they end"},
        {"GRI77 between two messages",
         {msgs[0], msgs[1], "GRI77", msgs[3]},
         "Damaged GRIB message passed over (the start of a \"GRIB\" without its message): file %" + at + ", length 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> parts = c.parts;
        parts.insert(parts.end(), msgs.begin() + 4, msgs.end());
        TempDir dir;
        const std::string name = dir.file("damaged.grib1");
        pkdtest::write_file(name, join(parts, parts.size()));
        const RunResult r = regtest::run("tovarne", {name}, dir);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        std::string line = c.line;
        line.replace(line.find('%'), 1, name);
        EXPECT_TRUE(contains(r.out, line + "\n")) << r.out;
        EXPECT_EQ(pkdtest::read_file(dir.file("DATA.NAM")), pkdtest::read_file(whole_dir.file("DATA.NAM")));
    }
}

// A grid description a row or a column short of its data (its data section
// holds more values than the grid has points) is damage, not a smaller grid:
// the decoder's line says what does not add up, the message is named with
// its file and byte offset and left out, the rest is converted and the run
// ends with status 1. A damaged first message does not set the output up
// (no intact message after it is "on another grid"); alone in its file it
// leaves nothing converted.
TEST(DamagedInput, AGridDescriptionShortOfItsDataIsDamage) {
    struct Case {
        std::string name, program, fixture;
        std::size_t damaged;  // message index
        int di, dj;
        bool alone;             // the damaged message is the whole file
        std::string what;       // what does not add up
        std::string field;      // as the skipped line names it once the output is set up
        std::string id;         // of its record
    };
    const std::vector<Case> cases{
        {"the first message a row short", "obrenta", "rsm_pressure.grib1", 0, 0, -1, false,
         "data section holds 320 values, the grid 300 points", "", "PRSS"},
        {"a middle message a column short", "quorlin", "rsm_sigma.grib1", 5, -1, 0, false,
         "data section holds 320 values, the grid 304 points", " SPHU at level 2", "SPHU"},
        {"a file of that message alone", "quorlin", "rsm_sigma.grib1", 5, -1, 0, true,
         "data section holds 320 values, the grid 304 points", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> msgs = pkdtest::grib_messages(pkdtest::read_file(fixture(c.fixture)));
        const std::size_t offset = c.alone ? 0 : join(msgs, c.damaged).size();
        msgs[c.damaged] = pkdtest::with_grid_size_changed(msgs[c.damaged], c.di, c.dj);
        TempDir dir;
        const std::string name = dir.file("damaged.grib1");
        pkdtest::write_file(name, c.alone ? msgs[c.damaged] : join(msgs, msgs.size()));
        const RunResult r = regtest::run(c.program, {name}, dir);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "ERROR grblib: damaged or truncated message: " + c.what +
                                        "\nError GRBDEC:  12\nRecord skipped: file " + name + " byte offset " +
                                        std::to_string(offset) + (offset == 0 ? "" : c.field) + "\n"))
            << r.out;
        EXPECT_FALSE(contains(r.out, "grid differs")) << r.out;
        if (c.alone) {
            EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: " + name + "\n"))
                << r.out;
            EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.RSM")));
            continue;
        }
        // Every record as the intact file gives it but the damaged field's,
        // left a placeholder.
        TempDir intact;
        ASSERT_EQ(regtest::run(c.program, {fixture(c.fixture)}, intact).exit_status, 0);
        const pkdtest::PackedFile got = pkdtest::read_packed_file(dir.file("DATA.RSM"));
        const pkdtest::PackedFile want = pkdtest::read_packed_file(intact.file("DATA.RSM"));
        const auto differing = pkdtest::differing_records(got, want);
        ASSERT_EQ(differing.size(), 1u);
        EXPECT_TRUE(pkdtest::is_placeholder(*differing[0].first));
        ASSERT_TRUE(differing[0].second);
        EXPECT_EQ(differing[0].second->label.id, c.id);
    }
}

TEST(DamagedInput, NothingConvertedSaysSoAndLeavesNoFile) {
    const auto msgs = nam_messages();
    TempDir dir;
    // Only unwanted messages: 0-6 h mean surface temperature (third message).
    pkdtest::write_file(dir.file("unwanted.grib1"), msgs[2] + msgs[2]);
    // Only a message cut short.
    pkdtest::write_file(dir.file("cut.grib1"), msgs[0].substr(0, 100));
    for (const std::string name : {"unwanted.grib1", "cut.grib1"}) {
        SCOPED_TRACE(name);
        const RunResult r = regtest::run("tovarne", {dir.file(name)}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "No wanted GRIB message was converted from the input files: " + dir.file(name) +
                                        "\n"))
            << r.out;
        for (const char* output : {"CFG_NAM", "NAMTIME", "DATA.NAM"}) {
            EXPECT_FALSE(std::filesystem::exists(dir.file(output))) << output;
        }
    }
}

TEST(DamagedInput, ABitMappedFieldWithoutValidPointsIsSkipped) {
    TempDir other;
    const RunResult m = regtest::run("tovarne", {damaged_fixture("nam_all_missing.grib1")}, other);
    EXPECT_EQ(m.exit_status, 0);
    EXPECT_TRUE(contains(m.out, "*WARNING* bit map: MSLP at level 1: no valid point, field skipped\n")) << m.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(other.file("DATA.NAM"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "MSLP", 0)));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "T02M", 0)));
}

// Reference-time octets that cannot be a date are a decode failure of
// that message, never a calendar stop.
TEST(DamagedInput, DatesThatAreNoDatesAreDecodeFailures) {
    struct Case {
        const char* name;
        std::size_t octet;  // message octet, from 1
        char value;
    };
    for (const Case c : {Case{"month 13", 22, 13}, Case{"hour 24", 24, 24}, Case{"day 32", 23, 32},
                         Case{"minute 60", 25, 60}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = pkdtest::read_file(fixture("nam_main.grib1"));
        bytes[c.octet - 1] = c.value;
        TempDir dir;
        pkdtest::write_file(dir.file("date.grib1"), bytes);
        const RunResult r = regtest::run("tovarne", {dir.file("date.grib1")}, dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "ERROR grblib: product definition date is not a date")) << r.out;
        EXPECT_TRUE(contains(r.out, "Error GRBDEC:  15\n")) << r.out;
        EXPECT_FALSE(contains(r.out, "out of valid range"));
    }
}

// A bit-mapped field: the missing third takes the nearest valid values, so
// the packing keeps the precision the valid points need.
TEST(DamagedInput, BitMappedFieldKeepsThePrecisionOfItsValidPoints) {
    TempDir dir;
    const RunResult r = regtest::run("tovarne", {damaged_fixture("nam_bitmap.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "*WARNING* bit map: TEMP at level 18: 112 of 320 points missing, filled from the "
                                "nearest valid point\n"))
        << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.NAM"));
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Record* masked = pkdtest::find(file.periods[0], "TEMP", 17);   // 500 hPa
    const pkdtest::Record* whole = pkdtest::find(file.periods[0], "TEMP", 13);    // 700 hPa, same values
    ASSERT_TRUE(masked && whole);
    EXPECT_LE(std::abs(masked->label.exponent - whole->label.exponent), 1);
    const std::vector<float> values = pkdtest::unpack(*masked, 20, 16);
    for (int j = 1; j <= 16; ++j) {
        for (int i = 1; i <= 20; ++i) {
            const float v = values[static_cast<std::size_t>((j - 1) * 20 + (i - 1))];
            EXPECT_GT(v, 200.0f) << i << " " << j;  // no -999 anywhere
            if (i >= 14) continue;
            const float want = 250.0f + 0.5f * static_cast<float>(i) + 0.25f * static_cast<float>(j);
            EXPECT_LE(std::abs(v - want), whole->label.precision / 2 + 1e-4f) << i << " " << j;
        }
    }
}

}  // namespace
