// Helpers of brivant's tests (see native_helpers.h).
#include "native_helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "grib_files.h"

namespace nattest {

std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/native/" + name; }

void copy_fixtures(const pkdtest::TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) pkdtest::write_file(dir.file(name), pkdtest::read_file(fixture(name)));
}

pkdtest::RunResult brivant(const std::vector<std::string>& args, const pkdtest::TempDir& dir) {
    return pkdtest::run_program(pkdtest::program_path("brivant"), args, dir.str());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> messages(const std::string& fixture_name) {
    return pkdtest::grib_messages(pkdtest::read_file(fixture(fixture_name)));
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

namespace {

std::string with_octet(std::string message, std::size_t index, int value) {
    if (index >= message.size()) throw std::out_of_range("octet beyond the message");
    message[index] = static_cast<char>(value);
    return message;
}

}  // namespace

std::string with_pds_octet(std::string message, int n, int value) {
    return with_octet(std::move(message), static_cast<std::size_t>(8 + n - 1), value);
}

std::string with_gds_octet(std::string message, int n, int value) {
    const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(message.at(k)); };
    const std::size_t pds_length = octet(8) * 65536u + octet(9) * 256u + octet(10);
    return with_octet(std::move(message), 8 + pds_length + static_cast<std::size_t>(n - 1), value);
}

std::string with_level(std::string message, int level) {
    return with_pds_octet(with_pds_octet(std::move(message), 11, level >> 8), 12, level & 255);
}

std::vector<std::vector<float>> decoded_values(const std::string& fixture_name) {
    auto fields = pkdtest::read_values_file(fixture(fixture_name) + ".values");
    if (fields.empty()) throw std::runtime_error("no values file for " + fixture_name);
    return fields;
}

Reference read_reference(const std::string& name) {
    std::ifstream in(fixture(name));
    if (!in) throw std::runtime_error("no reference file " + name);
    Reference ref;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "grid") {
            words >> ref.nxp >> ref.nyp >> ref.clat >> ref.clon >> ref.res;
        } else if (kind == "point") {
            ReferencePoint p;
            words >> p.i >> p.j >> p.mass_i >> p.mass_j >> p.wind_i >> p.wind_j;
            if (p.wind_i > 0) {
                for (double& w : p.winds) words >> w;
            }
            ref.points.push_back(p);
        }
        if (!kind.empty() && kind[0] != '#' && !words) throw std::runtime_error("bad line in " + name + ": " + line);
    }
    return ref;
}

pkdtest::PackedFile read_data(const std::string& path) {
    pkdtest::PackedFile file = pkdtest::read_packed_file(path);
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    return file;
}

std::vector<float> unpacked(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny) {
    const pkdtest::Record* r = pkdtest::find(period, id, level_index);
    if (r == nullptr) {
        ADD_FAILURE() << "no record " << id << " at level index " << level_index;
        return {};
    }
    EXPECT_FALSE(pkdtest::is_placeholder(*r)) << id << " at level index " << level_index;
    return pkdtest::unpack(*r, nx, ny);
}

std::vector<std::string> log_lines(const pkdtest::TempDir& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : pkdtest::read_lines(dir.file("MESSAGE"))) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

std::vector<float> state_file(const std::string& path) {
    const std::string bytes = pkdtest::read_file(path);
    if (bytes.size() < 8) return {};
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b) v |= std::uint32_t{static_cast<unsigned char>(bytes[at + b])} << (8 * b);
        return v;
    };
    const std::uint32_t length = word(0);
    if (length % 4 != 0 || bytes.size() != std::size_t{length} + 8 || word(4 + length) != length) return {};
    std::vector<float> values(length / 4);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::bit_cast<float>(word(4 + 4 * k));
    return values;
}

}  // namespace nattest
