/*
 * Test helpers for the regional programs: they find fixtures, run a program inside a temporary
 * directory, search its output, patch GRIB edition 1 octets, and check the packed data files the
 * programs write. Expected records are built by scaling the eccodes-decoded values by a factor and
 * packing them with the library's own pakout, so the comparison is byte for byte. check_period
 * reads the data file as fixed-length raw records and walks them in layout order: index records
 * first, then each line's slots. Each slot is matched by identifier and level index against the
 * written fields, and expect_field, expect_packed_field and pack do the comparison.
 */
#include "regional_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "grib_files.h"
#include "packed/packed.h"

namespace regtest {

std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/regional/" + name; }

// The program runs with dir as its working directory, so its output files land there and tests can
// look them up with dir.file.
pkdtest::RunResult run(const std::string& program, const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path(program), args, dir.str());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits on '\n' and keeps lines that begin with prefix. A last line without a newline is still
// tested, and a trailing newline adds no empty line because the loop ends when at reaches the
// size: "a\nb\n" gives "a" and "b".
std::vector<std::string> lines_starting_with(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // rfind from position 0 only matches at the start, so this is a prefix test.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// With no arguments the program must end with status 0, print exactly text, and create nothing in
// its directory.
void expect_usage(const std::string& program, const std::string& text) {
    pkdtest::TempDir dir;
    const pkdtest::RunResult r = run(program, {}, dir);
    EXPECT_EQ(r.exit_status, 0) << program;
    EXPECT_EQ(r.out, text);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << program;
}

// Every line gets its own newline, the last one included: {"a", " "} becomes "a\n \n".
void expect_usage(const std::string& program, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    expect_usage(program, text);
}

void expect_nothing_wanted(const pkdtest::RunResult& r, const std::string& data_file) {
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("No wanted GRIB message was converted from the input files: "), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(data_file));
}

// The trailing space after id keeps one identifier from matching as the prefix of a longer one.
// Exactly one "Record:" line may appear.
void expect_one_record_line(const std::string& out, int row, int level_line, int level_type, const std::string& id) {
    // Record count, table row, level line, level type, identifier.
    const std::string start = "Record:  1 " + std::to_string(row) + " " + std::to_string(level_line) + " " +
                              std::to_string(level_type) + " " + id + " ";
    const auto lines = lines_starting_with(out, "Record:");
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
}

// EXPECT rather than ASSERT, so the file is still returned for further checks when the period
// count or problems are wrong.
pkdtest::PackedFile read_one_period(const std::string& path) {
    pkdtest::PackedFile file = pkdtest::read_packed_file(path);
    EXPECT_TRUE(file.problems.empty()) << (file.problems.empty() ? "" : file.problems.front());
    EXPECT_EQ(file.periods.size(), 1u);
    return file;
}

std::vector<std::vector<float>> decoded_values(const std::string& name) {
    return pkdtest::read_values_file(fixture(name) + ".values");
}

std::vector<float> scaled(const std::vector<float>& values, float factor) {
    std::vector<float> out(values);
    for (float& v : out) v *= factor;
    return out;
}

// Octets 5 to 7 of an edition 1 message hold its total length, most significant first: 0x00 0x02
// 0xDE gives 734. bytes.at throws if fewer than 7 bytes are present.
std::string first_message(const std::string& bytes) {
    const auto octet = [&](int n) { return static_cast<unsigned char>(bytes.at(static_cast<std::size_t>(n - 1))); };
    const std::size_t length = octet(5) * 65536u + octet(6) * 256u + octet(7);
    return bytes.substr(0, length);
}

// The first message is grown to length and the file's other messages follow it unchanged, so only
// the first message's claimed size differs.
std::string with_message_length(const pkdtest::TempDir& dir, const std::string& fixture_name, std::size_t length) {
    const std::string bytes = pkdtest::read_file(fixture(fixture_name));
    const std::string first = first_message(bytes);
    const std::string path = dir.file("long.grib1");
    pkdtest::write_file(path, pkdtest::grown_message(first, length) + bytes.substr(first.size()));
    return path;
}

std::string patched_first_message(const std::string& fixture_name, const PdsOctets& o) {
    return patched_message(first_message(pkdtest::read_file(fixture(fixture_name))), o);
}

// Octet n of the message is octet n-8 of the product definition section, which follows the 8-octet
// indicator section. Level value is split high then low: 850 becomes 3 and 82.
std::string patched_message(std::string message, const PdsOctets& o) {
    const auto set = [&](int n, int value) { message.at(static_cast<std::size_t>(n - 1)) = static_cast<char>(value); };
    set(17, o.parameter);
    set(18, o.level_type);
    set(19, o.level_value / 256);
    set(20, o.level_value % 256);
    set(27, o.p1);
    set(28, o.p2);
    set(29, o.time_range);
    return message;
}

// The first value and checksum that pakout returns are dropped; only the bytes, precision and
// exponent are kept for comparison.
Packing pack(const std::vector<float>& field, int nx, int ny) {
    Packing p;
    p.bytes.resize(field.size());
    float first = 0.0f;
    int checksum = 0;
    packed::pakout(field, p.bytes, nx, ny, nx * ny, p.precision, p.exponent, first, checksum);
    return p;
}

void expect_bytes(const pkdtest::Record& r, const std::vector<float>& field, int nx, int ny) {
    ASSERT_EQ(field.size(), static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    const Packing p = pack(field, nx, ny);
    EXPECT_EQ(r.data, p.bytes);
    EXPECT_EQ(r.label.exponent, p.exponent);
}

// Besides the exact bytes and exponent, the unpacked values must lie within half a packing step,
// 2^(exponent-8), plus one single-precision step of the value itself. With exponent 10 the half
// step is 4. The 1e-30 floor keeps ilogb away from zero.
void expect_packed_field(const pkdtest::Record& r, const std::vector<float>& field, int nx, int ny) {
    ASSERT_EQ(field.size(), static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    const Packing p = pack(field, nx, ny);
    EXPECT_EQ(r.data, p.bytes);
    EXPECT_EQ(r.label.exponent, p.exponent);

    const std::vector<float> back = pkdtest::unpack(r, nx, ny);
    const float half_step = std::ldexp(1.0f, p.exponent - 8);
    int far = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const float magnitude = std::max(std::fabs(field[i]), 1.0e-30f);
        float bound = half_step + std::ldexp(1.0f, std::ilogb(magnitude) - 23);
        // A zero read back anywhere but a row's first point is allowed one more precision step.
        if (back[i] == 0.0f && i % static_cast<std::size_t>(nx) != 0) bound += p.precision;
        // Points are counted rather than checked one by one, so a bad field gives one failure
        // instead of nx*ny.
        far += std::fabs(back[i] - field[i]) > bound;
    }
    EXPECT_EQ(far, 0);
}

void expect_record(const pkdtest::Period& period, const std::string& id, int level_index,
                   const std::vector<float>& field, int nx, int ny) {
    SCOPED_TRACE(id + " at level index " + std::to_string(level_index));
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(pkdtest::is_placeholder(*r));
    expect_bytes(*r, field, nx, ny);
}

void expect_placeholder(const pkdtest::Period& period, const std::string& id, int level_index) {
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    ASSERT_NE(r, nullptr) << id << " " << level_index;
    EXPECT_TRUE(pkdtest::is_placeholder(*r)) << id << " at level index " << level_index;
}

int written_records(const pkdtest::Period& period) {
    int n = 0;
    for (const pkdtest::Record& r : period.data_records) n += !pkdtest::is_placeholder(r);
    return n;
}

// Each record is a 50-character label followed by nxy data bytes: a 20 by 16 grid gives 370, as in
// the file size checks. Records are numbered from 1. A partial record at the end is ignored.
std::vector<RawRecord> read_records(const std::string& path, int nxy) {
    const std::string bytes = pkdtest::read_file(path);
    const std::size_t length = static_cast<std::size_t>(nxy) + 50;
    std::vector<RawRecord> records;
    for (std::size_t at = 0; at + length <= bytes.size(); at += length) {
        RawRecord r;
        r.number = static_cast<int>(records.size()) + 1;
        r.label = pkdtest::parse_label(bytes.substr(at, 50));
        r.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 50),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        records.push_back(std::move(r));
    }
    return records;
}

// A blank placeholder has data of spaces ending in a carriage return (13), forecast hour -1, and
// zero exponent, precision and first value.
bool is_blank_placeholder(const RawRecord& r) {
    if (r.data.empty() || r.data.back() != 13) return false;
    for (std::size_t i = 0; i + 1 < r.data.size(); ++i) {
        if (r.data[i] != ' ') return false;
    }
    return r.label.forecast_hour == -1 && r.label.exponent == 0 && r.label.precision == 0.0f &&
           r.label.first_value == 0.0f;
}

// The raw record is copied into a pkdtest::Record so the packing check can be reused. The expected
// values are scaled first, as the program scales them.
void expect_field(const RawRecord& r, const Written& w, int nx, int ny) {
    pkdtest::Record record;
    record.label = r.label;
    record.data = r.data;
    expect_packed_field(record, scaled(w.values, w.factor), nx, ny);
}

void check_period(const std::string& path, const Layout& layout, const std::vector<Written>& written) {
    const int nxy = layout.nx * layout.ny;
    const std::vector<RawRecord> records = read_records(path, nxy);
    int slots = 0;
    for (const auto& line : layout.ids) slots += static_cast<int>(line.size());
    // The file must hold exactly the index records plus one record per slot of every line, so
    // leftover records from a longer file fail here.
    ASSERT_EQ(static_cast<int>(records.size()), layout.index_records + slots) << "records in " << path;

    const auto& d = layout.date;
    auto expect_date = [&](const RawRecord& r) {
        EXPECT_EQ(r.label.year, d[0]);
        EXPECT_EQ(r.label.month, d[1]);
        EXPECT_EQ(r.label.day, d[2]);
        EXPECT_EQ(r.label.hour, d[3]);
        EXPECT_EQ(r.label.grid, layout.grid);
    };
    for (int i = 0; i < layout.index_records; ++i) {
        const RawRecord& r = records[static_cast<std::size_t>(i)];
        SCOPED_TRACE("index record " + std::to_string(r.number));
        expect_date(r);
        EXPECT_EQ(r.label.level, 0);
        // A closed period has INDX index records carrying the forecast hour. Otherwise they are
        // still blank NULL placeholders.
        if (layout.closed) {
            EXPECT_EQ(r.label.id, "INDX");
            EXPECT_EQ(r.label.forecast_hour, d[4]);
        } else {
            EXPECT_EQ(r.label.id, "NULL");
            EXPECT_TRUE(is_blank_placeholder(r));
        }
    }

    // Keyed by identifier and level index. A repeated pair keeps only the last entry, so found
    // then falls short of written.size() and the final count fails.
    std::map<std::pair<std::string, int>, const Written*> sent;
    for (const Written& w : written) sent[{w.id, w.level}] = &w;
    std::size_t at = static_cast<std::size_t>(layout.index_records);
    std::size_t found = 0;
    for (std::size_t l = 0; l < layout.ids.size(); ++l) {
        for (const std::string& id : layout.ids[l]) {
            const RawRecord& r = records[at++];
            SCOPED_TRACE("record " + std::to_string(r.number) + ", slot " + id + " at level index " +
                         std::to_string(l));
            expect_date(r);
            EXPECT_EQ(r.label.level, static_cast<int>(l));
            const auto s = sent.find({id, static_cast<int>(l)});
            if (s != sent.end()) {
                ++found;
                EXPECT_EQ(r.label.id, id);
                EXPECT_EQ(r.label.forecast_hour, d[4]);
                expect_field(r, *s->second, layout.nx, layout.ny);
            } else {
                // Unwritten slots carry NULL, except surface slots when the layout names them.
                EXPECT_EQ(r.label.id, layout.surface_named && l == 0 ? id : std::string("NULL"));
                EXPECT_TRUE(is_blank_placeholder(r));
            }
        }
    }
    EXPECT_EQ(found, written.size());

    // Only a closed period has an index the library's reader can follow. The only problems allowed
    // are NULL identifiers on placeholders where the header lists a name.
    if (layout.closed) {
        // The library's reader finds the period sound, except that the
        // unnamed placeholders do not carry their slot's identifier.
        const pkdtest::PackedFile file = pkdtest::read_packed_file(path);
        ASSERT_EQ(file.periods.size(), 1u);
        EXPECT_EQ(static_cast<int>(file.periods[0].index_records.size()), layout.index_records);
        for (const std::string& problem : file.problems) {
            EXPECT_TRUE(contains(problem, "identifier \"NULL\" where the header has")) << problem;
        }
    }
}

}  // namespace regtest
