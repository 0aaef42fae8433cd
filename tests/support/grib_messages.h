// The GRIB edition 1 messages of a file's bytes, each whole, by the length
// in octets 5 to 7 (for tests that cut, patch or reorder messages).
#pragma once

#include <string>
#include <vector>

namespace pkdtest {

inline std::vector<std::string> grib_messages(const std::string& bytes) {
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto octet = [&](std::size_t k) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + k])); };
        const std::size_t length = octet(4) << 16 | octet(5) << 8 | octet(6);
        if (length == 0) break;
        messages.push_back(bytes.substr(at, length));
        at += length;
    }
    return messages;
}

}  // namespace pkdtest
