// Command-line options of the non-GRIB programs: an option is "-" and a
// letter in either case, its value the rest of the argument, used whole.
// Arguments that name no option of a program are ignored.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace nongrib {

// The value of option `letter` (lower case): its first occurrence on the
// command line wins, as when the arguments are scanned from the last to the
// first and each occurrence overwrites the one before.
inline std::optional<std::string> option_value(const std::vector<std::string>& args, char letter) {
    for (const std::string& arg : args) {
        if (arg.size() >= 2 && arg[0] == '-' && std::tolower(static_cast<unsigned char>(arg[1])) == letter)
            return arg.substr(2);
    }
    return std::nullopt;
}

}  // namespace nongrib
