// GRIB files as the tests take them apart (see grib_files.h).
#include "grib_files.h"

#include <cstdlib>
#include <fstream>

namespace pkdtest {

std::vector<std::string> grib_messages(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::size_t length = (static_cast<unsigned char>(bytes[at + 4]) << 16) |
                                   (static_cast<unsigned char>(bytes[at + 5]) << 8) |
                                   static_cast<unsigned char>(bytes[at + 6]);
        if (length == 0) break;
        out.push_back(bytes.substr(at, length));
        at += length;
    }
    return out;
}

namespace {

std::size_t length3(const std::string& m, std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(m[at])) << 16 |
           static_cast<std::size_t>(static_cast<unsigned char>(m[at + 1])) << 8 |
           static_cast<unsigned char>(m[at + 2]);
}

}  // namespace

std::size_t data_section(const std::string& m) {
    std::size_t at = 8 + length3(m, 8);
    const auto flags = static_cast<unsigned char>(m[15]);
    if (flags & 128) at += length3(m, at);
    if (flags & 64) at += length3(m, at);
    return at;
}

std::string with_grid_size_changed(std::string m, int di, int dj) {
    const std::size_t gds = 8 + length3(m, 8);
    const auto change = [&](std::size_t at, int by) {
        const int value = (static_cast<unsigned char>(m[at]) << 8 | static_cast<unsigned char>(m[at + 1])) + by;
        m[at] = static_cast<char>(value >> 8 & 0xFF);
        m[at + 1] = static_cast<char>(value & 0xFF);
    };
    change(gds + 6, di);
    change(gds + 8, dj);
    return m;
}

std::string grown_message(const std::string& message, std::size_t length) {
    std::string m = message.substr(0, message.size() - 4);  // without "7777"
    const std::size_t bds = data_section(m);
    m.resize(length - 4, '\0');
    m += "7777";
    const auto put3 = [&](std::size_t at, std::size_t value) {
        m[at] = static_cast<char>(value >> 16 & 0xFF);
        m[at + 1] = static_cast<char>(value >> 8 & 0xFF);
        m[at + 2] = static_cast<char>(value & 0xFF);
    };
    put3(4, length);
    put3(bds, length - 4 - bds);
    return m;
}

std::vector<std::vector<float>> read_values_file(const std::string& path) {
    std::ifstream in(path);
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

}  // namespace pkdtest
