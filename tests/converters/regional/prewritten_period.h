// Test helpers for the regional programs that pre-write their period
// themselves: running a program on a committed fixture, the values eccodes
// decoded from it, and a record-by-record check of a data file against the
// layout the program's tables give.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "packed/packed.h"
#include "packed_reader.h"
#include "run_program.h"

namespace regtest {

inline std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/regional/" + name; }

inline pkdtest::RunResult run(const std::string& program, const std::vector<std::string>& args,
                              const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path(program), args, dir.str());
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a program's output that start with prefix, in order.
inline std::vector<std::string> lines_starting_with(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The values eccodes decodes from each message of a fixture, in file order.
inline std::vector<std::vector<float>> decoded_values(const std::string& name) {
    std::ifstream in(fixture(name) + ".values");
    std::vector<std::vector<float>> messages;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Latitude", 0) == 0) {
            messages.emplace_back();
        } else if (!messages.empty()) {
            messages.back().push_back(std::strtof(line.c_str(), nullptr));
        }
    }
    return messages;
}

// A 50-character label and the data part of one record.
struct RawRecord {
    int number = 0;
    pkdtest::Label label;
    std::vector<std::uint8_t> data;
};

inline std::vector<RawRecord> read_records(const std::string& path, int nxy) {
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

// A placeholder: blanks ending in a carriage return, forecast hour -1 and no
// packing values.
inline bool is_blank_placeholder(const RawRecord& r) {
    if (r.data.empty() || r.data.back() != 13) return false;
    for (std::size_t i = 0; i + 1 < r.data.size(); ++i) {
        if (r.data[i] != ' ') return false;
    }
    return r.label.forecast_hour == -1 && r.label.exponent == 0 && r.label.precision == 0.0f &&
           r.label.first_value == 0.0f;
}

// One field the run must have written.
struct Written {
    std::string id;
    int level = 0;  // level index of the label, 0 = surface line
    std::vector<float> values;  // as eccodes decodes them
    float factor = 1.0f;
};

// What a period of a program must look like.
struct Layout {
    int nx = 0, ny = 0;
    int index_records = 1;
    std::vector<std::vector<std::string>> ids;  // per level line, surface line first
    bool surface_named = false;  // placeholders of the surface line carry the surface identifiers
    bool closed = true;          // the index records have been written
    std::array<int, 5> date{};   // year, month, day, hour and forecast hour of the period
    std::string grid;            // grid number as the labels carry it
};

// Checks the field of a written record: the same bytes as the field packed
// here, and every value back within half a packing step (plus rounding) of
// the decoded value times the factor.
inline void expect_field(const RawRecord& r, const Written& w, int nx, int ny) {
    ASSERT_EQ(w.values.size(), static_cast<std::size_t>(nx * ny));
    std::vector<float> field(w.values.size());
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = w.factor == 1.0f ? w.values[i] : w.values[i] * w.factor;
    std::vector<std::uint8_t> bytes(field.size());
    float precision = 0.0f, first = 0.0f;
    int exponent = 0, checksum = 0;
    pkd::pakout(field, bytes, nx, ny, nx * ny, precision, exponent, first, checksum);
    EXPECT_EQ(r.data, bytes);
    EXPECT_EQ(r.label.exponent, exponent);

    pkdtest::Record record;
    record.label = r.label;
    record.data = r.data;
    const std::vector<float> back = pkdtest::unpack(record, nx, ny);
    const float half_step = std::ldexp(1.0f, exponent - 8);
    int far = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const float magnitude = std::max(std::fabs(field[i]), 1.0e-30f);
        float bound = half_step + std::ldexp(1.0f, std::ilogb(magnitude) - 23);
        if (back[i] == 0.0f && i % static_cast<std::size_t>(nx) != 0) bound += precision;
        far += std::fabs(back[i] - field[i]) > bound;
    }
    EXPECT_EQ(far, 0);
}

// Checks every record of a data file that holds one period: the file holds
// exactly the index records and one record per variable and level line;
// each written field sits in its own slot with its values; every other slot
// is a placeholder labelled for that slot.
inline void check_period(const std::string& path, const Layout& layout, const std::vector<Written>& written) {
    const int nxy = layout.nx * layout.ny;
    const std::vector<RawRecord> records = read_records(path, nxy);
    int slots = 0;
    for (const auto& line : layout.ids) slots += static_cast<int>(line.size());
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
        if (layout.closed) {
            EXPECT_EQ(r.label.id, "INDX");
            EXPECT_EQ(r.label.forecast_hour, d[4]);
        } else {
            EXPECT_EQ(r.label.id, "NULL");
            EXPECT_TRUE(is_blank_placeholder(r));
        }
    }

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
                EXPECT_EQ(r.label.id, layout.surface_named && l == 0 ? id : std::string("NULL"));
                EXPECT_TRUE(is_blank_placeholder(r));
            }
        }
    }
    EXPECT_EQ(found, written.size());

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
