// Helpers of brivant's tests (see native_helpers.h).
#include "native_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "grib_files.h"
#include "reference_table_lines.h"

namespace nattest {

std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/native/" + name; }

void copy_fixtures(const pkdtest::TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) pkdtest::write_file(dir.file(name), pkdtest::read_file(fixture(name)));
}

pkdtest::RunResult brivant(const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path("brivant"), args, dir.str());
}

pkdtest::RunResult run(const std::string& program, const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path(program), args, dir.str());
}

pkdtest::RunResult colmera(const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return run("colmera", args, dir);
}

pkdtest::RunResult elvorin(const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return run("elvorin", args, dir);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> messages(const std::string& fixture_name) {
    return pkdtest::grib_messages(pkdtest::read_file(fixture(fixture_name)));
}

std::string write_grib(const pkdtest::TempDir& dir, const std::string& name, const std::vector<std::string>& parts) {
    pkdtest::write_file(dir.file(name), join(parts));
    return name;
}

std::vector<std::string> each(const std::vector<std::string>& messages,
                              const std::function<std::string(std::string)>& change) {
    std::vector<std::string> out;
    for (const std::string& m : messages) out.push_back(change(m));
    return out;
}

// Reads the grid description's length from the three big-endian octets at 36 to 38, which is where
// that section starts when the product definition is 28 octets long. It then sets the data
// section's octet 11, its bits per packed value, to 40.
std::string undecodable(std::string message) {
    const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(message.at(k)); };
    const std::size_t gds_length = octet(36) * 65536u + octet(37) * 256u + octet(38);
    message.at(36 + gds_length + 10) = 40;  // 40 bits per value
    return message;
}

// Takes n as the 1-based octet of the data section, with the same fixed offset as undecodable. For
// example, n = 11 with a grid description of 42 octets writes index 36 + 42 + 10 = 88.
std::string with_bds_octet(std::string message, int n, int value) {
    const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(message.at(k)); };
    const std::size_t gds_length = octet(36) * 65536u + octet(37) * 256u + octet(38);
    message.at(36 + gds_length + static_cast<std::size_t>(n - 1)) = static_cast<char>(value);
    return message;
}

std::string join(const std::vector<std::string>& parts) { return pkdtest::joined(parts); }

std::size_t offset_of(const std::vector<std::string>& parts, std::size_t n) { return pkdtest::offset_of(parts, n); }

namespace {

// Throws out_of_range on an index past the end, so a mistaken octet number fails the test instead
// of growing or corrupting the message.
std::string with_octet(std::string message, std::size_t index, int value) {
    if (index >= message.size()) throw std::out_of_range("octet beyond the message");
    message[index] = static_cast<char>(value);
    return message;
}

}  // namespace

// Takes n as the 1-based octet of the product definition, which follows the 8-octet indicator; n =
// 19 writes index 26.
std::string with_pds_octet(std::string message, int n, int value) {
    return with_octet(std::move(message), static_cast<std::size_t>(8 + n - 1), value);
}

// The product definition's length is read from its first three octets (indices 8 to 10,
// big-endian), and the grid description starts right after it. With a length of 28, n = 21 writes
// index 56.
std::string with_gds_octet(std::string message, int n, int value) {
    const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(message.at(k)); };
    const std::size_t pds_length = octet(8) * 65536u + octet(9) * 256u + octet(10);
    return with_octet(std::move(message), 8 + pds_length + static_cast<std::size_t>(n - 1), value);
}

// Flips only bit 0x08 of the grid description's octet 17 and keeps its other bits, so applying it
// twice gives back the original message.
std::string with_other_component_flag(std::string message) {
    const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(message.at(k)); };
    const std::size_t pds_length = octet(8) * 65536u + octet(9) * 256u + octet(10);
    return with_gds_octet(std::move(message), 17, octet(8 + pds_length + 16) ^ 0x08);
}

// Writes the level big-endian into product octets 11 and 12; 500 becomes 1 and 244. Only the low
// 16 bits of the level survive.
std::string with_level(std::string message, int level) {
    return with_pds_octet(with_pds_octet(std::move(message), 11, level >> 8), 12, level & 255);
}

// Writes a 16-bit value big-endian into octets n and n+1. With n = 24 and value 26, octet 24 gets
// 0 and octet 25 gets 26.
std::string with_gds_number(std::string message, int n, int value) {
    return with_gds_octet(with_gds_octet(std::move(message), n, value >> 8), n + 1, value & 255);
}

// A bits-per-value of zero in the data section means, in GRIB1, that every point takes the
// reference value.
std::string constant_field(std::string message) { return with_bds_octet(std::move(message), 11, 0); }

// An empty result throws rather than returning, so a test cannot pass by comparing against no
// fields.
std::vector<std::vector<float>> decoded_values(const std::string& fixture_name) {
    auto fields = pkdtest::read_values_file(fixture(fixture_name) + ".values");
    if (fields.empty()) throw std::runtime_error("no values file for " + fixture_name);
    return fields;
}

// Only "grid" and "point" lines fill the reference. The callback returns whether every word it
// asked for was read.
Reference read_reference(const std::string& name) {
    Reference ref;
    pkdtest::read_table_lines(fixture(name), [&](const std::string& kind, std::istringstream& words) {
        if (kind == "grid") {
            words >> ref.nxp >> ref.nyp >> ref.clat >> ref.clon >> ref.res >> ref.outside;
        } else if (kind == "point") {
            ReferencePoint p;
            words >> p.i >> p.j >> p.mass_i >> p.mass_j >> p.wind_i >> p.wind_j;
            // Wind values follow only on points that have a wind input point; the others keep the
            // default winds.
            if (p.wind_i > 0) {
                for (double& w : p.winds) words >> w;
            }
            ref.points.push_back(p);
        }
        return static_cast<bool>(words);
    });
    return ref;
}

// Same layout as read_reference, with a single input cell per point and winds only where cell_i is
// positive.
CellReference read_cells(const std::string& name) {
    CellReference ref;
    pkdtest::read_table_lines(fixture(name), [&](const std::string& kind, std::istringstream& words) {
        if (kind == "grid") {
            words >> ref.nxp >> ref.nyp >> ref.clat >> ref.clon >> ref.res >> ref.outside;
        } else if (kind == "point") {
            CellPoint p;
            words >> p.i >> p.j >> p.cell_i >> p.cell_j;
            if (p.cell_i > 0) {
                for (double& w : p.winds) words >> w;
            }
            ref.points.push_back(p);
        }
        return static_cast<bool>(words);
    });
    return ref;
}

// The grid line ends with the inset rather than the outside count, and point lines carry no winds.
ChoiceReference read_choices(const std::string& name) {
    ChoiceReference ref;
    pkdtest::read_table_lines(fixture(name), [&](const std::string& kind, std::istringstream& words) {
        if (kind == "grid") {
            words >> ref.nxp >> ref.nyp >> ref.clat >> ref.clon >> ref.res >> ref.inset;
        } else if (kind == "point") {
            Choice c;
            words >> c.i >> c.j >> c.wind >> c.igp >> c.jgp;
            ref.points.push_back(c);
        }
        return static_cast<bool>(words);
    });
    return ref;
}

// Uses a non-fatal check so the caller still gets the file. gtest builds the streamed message only
// on failure, when problems is non-empty, so front() is valid there.
pkdtest::PackedFile read_data(const std::string& path) {
    pkdtest::PackedFile file = pkdtest::read_packed_file(path);
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    return file;
}

// A missing record adds a failure and yields an empty vector. A placeholder record adds a failure
// but is still unpacked, so later checks report their own errors.
std::vector<float> unpacked(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny) {
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    if (r == nullptr) {
        ADD_FAILURE() << "no record " << id << " at level index " << level_index;
        return {};
    }
    EXPECT_FALSE(pkdtest::is_placeholder(*r)) << id << " at level index " << level_index;
    return pkdtest::unpack(*r, nx, ny);
}

// rfind with position 0 only matches at the start, so this keeps the log lines that begin with the
// prefix.
std::vector<std::string> log_lines(const pkdtest::TempDir& dir, const std::string& prefix, const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& line : pkdtest::read_lines(dir.file(log))) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// Each expected warning is located by its byte offset, which is the sum of the sizes of the
// messages before it. It must appear in the program's output and exactly once in the log, and the
// log must hold no other such warnings.
void expect_left_out(const pkdtest::RunResult& r, const pkdtest::TempDir& dir, const std::string& file,
                     const std::vector<std::string>& messages, const std::vector<LeftOut>& left_out) {
    const std::string warning = "*WARNING* wind component without its partner, left out: ";
    EXPECT_EQ(log_lines(dir, warning).size(), left_out.size());
    for (const LeftOut& lone : left_out) {
        std::size_t offset = 0;
        for (std::size_t k = 0; k < lone.index; ++k) offset += messages[k].size();
        const std::string line = warning + lone.id + " level " + std::to_string(lone.level) + " file " + file +
                                 " byte offset " + std::to_string(offset);
        EXPECT_TRUE(contains(r.out, line + "\n")) << line << "\n" << r.out;
        EXPECT_EQ(log_lines(dir, line).size(), 1u) << line;
    }
}

// Counts only records with data; placeholders reserve a slot but are not counted.
int fields(const pkdtest::Period& period) {
    int n = 0;
    for (const pkdtest::Record& r : period.data_records) n += pkdtest::is_placeholder(r) ? 0 : 1;
    return n;
}

// A record that is absent is neither a placeholder nor written, so these two helpers can both be
// false.
bool placeholder(const pkdtest::Period& period, const std::string& id, int level) {
    const pkdtest::Record* r = pkdtest::find(period, id, level);
    return r != nullptr && pkdtest::is_placeholder(*r);
}

bool written(const pkdtest::Period& period, const std::string& id, int level) {
    const pkdtest::Record* r = pkdtest::find(period, id, level);
    return r != nullptr && !pkdtest::is_placeholder(*r);
}

// A run with no arguments must exit 0, print only the usage on stdout, write nothing to stderr and
// leave the folder empty.
void expect_usage(const std::string& program, const std::string& text) {
    pkdtest::TempDir dir;
    const auto r = run(program, {}, dir);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Runs the program on three files in one folder, so RAIN.SUM and RAIN.3HR carry over from run to
// run. bucket(run, height) gives each point's accumulation, keyed by its terrain height rounded to
// an integer.
void expect_precipitation_over_three_runs(const std::string& program, const std::array<std::string, 3>& files,
                                          const std::function<float(int run, long named)>& bucket) {
    pkdtest::TempDir dir;
    copy_fixtures(dir, {files[0], files[1], files[2]});
    std::vector<float> previous_sum;
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(files[static_cast<std::size_t>(r)]);
        // A fresh data file each time: a reused one keeps the slots of the
        // earlier run that this one does not write.
        std::filesystem::remove(dir.file("DATA.NAMS"));
        const auto result = run(program, {"-i" + files[static_cast<std::size_t>(r)], "-g0,0,0,0"}, dir);
        ASSERT_EQ(result.exit_status, 0) << result.out;
        const auto file = read_data(dir.file("DATA.NAMS"));
        ASSERT_EQ(file.periods.size(), 1u);
        const auto tpp3 = unpacked(file.periods[0], "TPP3", 0, file.nx, file.ny);
        const auto shgt = unpacked(file.periods[0], "SHGT", 0, file.nx, file.ny);
        const double precision = pkdtest::find(file.periods[0], "TPP3", 0)->label.precision;

        const std::vector<float> sum = state_file(dir.file("RAIN.SUM"));
        const std::vector<float> three_hours = state_file(dir.file("RAIN.3HR"));
        ASSERT_EQ(sum.size(), shgt.size());
        ASSERT_EQ(three_hours.size(), shgt.size());
        for (std::size_t k = 0; k < sum.size(); ++k) {
            // RAIN.SUM holds a thousandth of the bucket value. The three-hour value is the whole
            // sum on the first run and the rise over the previous sum after that.
            const float accumulated = bucket(r, std::lround(shgt[k]));
            EXPECT_NEAR(sum[k], accumulated * 0.001f, 1e-6 * sum[k]) << k;
            const float expected = r == 0 ? sum[k] : sum[k] - previous_sum[k];
            EXPECT_EQ(three_hours[k], expected) << k;
            EXPECT_NEAR(tpp3[k], expected, precision) << k;
        }
        // The runs are expected at forecast hours 3, 6 and 9.
        const std::string hour = std::to_string(3 * (r + 1));
        EXPECT_EQ(log_lines(dir, "Updated RAIN.SUM at forecast hour:  " + hour).size(), 1u);
        EXPECT_EQ(log_lines(dir, "Updated RAIN.3HR at forecast hour:  " + hour).size(), 1u);
        EXPECT_EQ(log_lines(dir, r == 0 ? "Using difference precip -- no diff -- new bucket 0 3"
                                        : "Using difference precip - accumulating bucket 0 " + hour)
                      .size(),
                  1u);
        previous_sum = sum;
    }
}

// Maps each regular file's name to its contents; folders are skipped.
std::map<std::string, std::string> files_of(const pkdtest::TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = pkdtest::read_file(entry.path().string());
    }
    return files;
}

// Checks the refusal twice, in an empty folder and after a whole-domain run. Either way it must
// exit 1 and leave every file but MESSAGE as it was.
void expect_area_refused(const std::string& program, const std::vector<std::string>& setup_files,
                         const std::vector<std::string>& whole_domain_args, const std::vector<std::string>& args,
                         const std::string& count_line, const std::array<float, 4>& area, float degrees) {
    for (const bool earlier_run : {false, true}) {
        SCOPED_TRACE(earlier_run ? "after a run over the whole domain" : "in a folder without outputs");
        pkdtest::TempDir dir;
        copy_fixtures(dir, setup_files);
        if (earlier_run) {
            ASSERT_EQ(run(program, whole_domain_args, dir).exit_status, 0);
        }
        auto before = files_of(dir);
        before.erase("MESSAGE");
        const pkdtest::RunResult r = run(program, args, dir);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_EQ(r.err, "");
        const std::string corners = "Output grid corners (lat,lon): ";
        // The corners line must follow the count line directly; the four numbers after it are
        // compared to area within the given degrees.
        const std::size_t at = r.out.find(count_line + "\n" + corners);
        ASSERT_NE(at, std::string::npos) << r.out;
        std::istringstream values(r.out.substr(at + count_line.size() + 1 + corners.size()));
        for (const float expected : area) {
            float value = 0;
            ASSERT_TRUE(values >> value) << r.out;
            EXPECT_NEAR(value, expected, degrees);
        }
        EXPECT_EQ(log_lines(dir, count_line).size(), 1u);
        auto after = files_of(dir);
        after.erase("MESSAGE");
        EXPECT_TRUE(after == before) << "files changed";
    }
}

// Opens or creates the file and takes an exclusive, non-blocking flock. It throws if another
// descriptor already holds the lock. Closing the descriptor in the destructor releases the lock.
HeldLock::HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + path);
}

HeldLock::~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// The length-framed records of a state file; empty when a frame is broken.
std::vector<std::string> state_records(const std::string& path) {
    // Each record is framed by the same 4-byte little-endian length before and after it; a record
    // of 16 bytes takes 24.
    const std::string bytes = pkdtest::read_file(path);
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Fewer than 8 remaining bytes cannot hold both length words, so the file counts as
        // broken.
        if (bytes.size() - at < 8) return {};
        const std::uint32_t length = little_word(bytes, at);
        // Subtracting from the size, rather than adding to at, keeps a huge length from wrapping
        // around. A trailing length that differs from the leading one also marks the frame as
        // broken.
        if (bytes.size() - at - 8 < length || little_word(bytes, at + 4 + length) != length) return {};
        records.push_back(bytes.substr(at + 4, length));
        at += std::size_t{length} + 8;
    }
    return records;
}

}  // namespace

// Assembles four bytes least-significant first without a bounds check; callers make sure four
// bytes remain.
std::uint32_t little_word(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v |= std::uint32_t{static_cast<unsigned char>(bytes[at + b])} << (8 * b);
    return v;
}

// Only the first record is decoded, as little-endian floats. A file with more than two records, or
// whose first record is not a whole number of floats, gives an empty vector.
std::vector<float> state_file(const std::string& path) {
    const std::vector<std::string> records = state_records(path);
    if (records.empty() || records.size() > 2 || records[0].size() % 4 != 0) return {};
    std::vector<float> values(records[0].size() / 4);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::bit_cast<float>(little_word(records[0], 4 * k));
    return values;
}

// The label is the second record: 92 bytes starting with "PKDRAIN1", then nine integers at offsets
// 8 to 40, then floats from offset 44 for each slot of grids.
std::optional<StateLabel> state_label(const std::string& path) {
    const std::vector<std::string> records = state_records(path);
    if (records.size() != 2 || records[1].size() != 92 || records[1].substr(0, 8) != "PKDRAIN1") return std::nullopt;
    const auto integer = [&](std::size_t n) { return static_cast<int>(little_word(records[1], 8 + 4 * n)); };
    StateLabel label{integer(0), integer(1), {integer(2), integer(3), integer(4), integer(5), integer(6)},
                     integer(7), integer(8), {}};
    for (std::size_t k = 0; k < label.grids.size(); ++k) {
        label.grids[k] = std::bit_cast<float>(little_word(records[1], 8 + 4 * (9 + k)));
    }
    return label;
}

// Returns the raw bytes of the first frame, including both of its length words, or an empty string
// when the framing is broken.
std::string first_record_only(const std::string& path) {
    const std::vector<std::string> records = state_records(path);
    if (records.empty()) return {};
    const std::string bytes = pkdtest::read_file(path);
    return bytes.substr(0, records[0].size() + 8);
}

}  // namespace nattest
