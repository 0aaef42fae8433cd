// Helpers of the end-to-end tests of the regional programs: the committed
// fixtures and the values eccodes decoded from them, and the check that a
// record of a packed data file holds exactly a given field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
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

// The values eccodes decodes from each message of a fixture, in file order
// (message order of the points); a point left out by the bit map is -999.
inline std::vector<std::vector<float>> decoded_values(const std::string& name) {
    std::ifstream in(fixture(name) + ".values");
    std::vector<std::vector<float>> messages;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Latitude", 0) == 0) {
            messages.emplace_back();
        } else if (!messages.empty()) {
            messages.back().push_back(line == "MISSING" ? -999.0f : std::strtof(line.c_str(), nullptr));
        }
    }
    return messages;
}

// Each value times the factor, in single precision.
inline std::vector<float> scaled(const std::vector<float>& values, float factor) {
    std::vector<float> out(values);
    for (float& v : out) v *= factor;
    return out;
}

// The record of id at a level index (0 = surface line) holds the field: the
// bytes and label values that packing the field gives.
inline void expect_record(const pkdtest::Period& period, const std::string& id, int level_index,
                          const std::vector<float>& field, int nx, int ny) {
    SCOPED_TRACE(id + " at level index " + std::to_string(level_index));
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(pkdtest::is_placeholder(*r));
    ASSERT_EQ(field.size(), static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    std::vector<std::uint8_t> bytes(field.size());
    float precision = 0.0f, first = 0.0f;
    int exponent = 0, checksum = 0;
    pkd::pakout(field, bytes, nx, ny, nx * ny, precision, exponent, first, checksum);
    EXPECT_EQ(r->data, bytes);
    EXPECT_EQ(r->label.exponent, exponent);
}

inline void expect_placeholder(const pkdtest::Period& period, const std::string& id, int level_index) {
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    ASSERT_NE(r, nullptr) << id << " " << level_index;
    EXPECT_TRUE(pkdtest::is_placeholder(*r)) << id << " at level index " << level_index;
}

// Records of the period that hold a field (not placeholders).
inline int written_records(const pkdtest::Period& period) {
    int n = 0;
    for (const pkdtest::Record& r : period.data_records) n += !pkdtest::is_placeholder(r);
    return n;
}

}  // namespace regtest
