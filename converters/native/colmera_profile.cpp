// colmera's vertical profile: the layers each vertical resolution writes,
// their level values (built in or from "nmmprofile.txt") and the echo of a
// profile read from the file.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <span>

#include "colmera.h"
#include "platform/fixed_format.h"
#include "platform/units.h"

namespace native::colmera {

namespace {

using platform::Stop;

// Level values of the layers from the top: pressure offset (hPa) plus
// sigma coefficient.
constexpr LayerValues kBuiltin = {
    7.0f,       19.0f,      32.0f,      44.0f,      56.0f,      69.0f,      81.0f,      94.0f,
    107.0f,     121.0f,     135.0f,     149.0f,     164.0f,     180.0f,     198.0f,     217.0f,
    238.0f,     261.0f,     287.0f,     315.00073f, 341.00583f, 357.02017f, 364.0452f,  361.07892f,
    352.11874f, 339.16272f, 324.20935f, 307.25754f, 288.30655f, 269.35596f, 250.40527f, 231.45401f,
    211.50194f, 192.5484f,  174.59247f, 157.63353f, 141.67122f, 127.7055f,  114.73615f, 103.76331f,
    92.78738f,  83.80839f,  76.82683f,  69.84277f,  63.85654f,  58.86892f,  53.88034f,  48.8912f,
    44.90158f,  39.91147f,  35.92096f,  31.93012f,  27.93897f,  24.94757f,  20.95602f,  16.96431f,
    13.97243f,  10.9804f,   6.98827f,   3.9961f};

// The layers each vertical resolution writes, as runs first..last by step.
struct LayerRun {
    int first, last, step;
};
constexpr LayerRun kAllLayers[] = {{1, 60, 1}};
constexpr LayerRun kLowerLayers[] = {{33, 60, 1}};
constexpr LayerRun kFullLayers[] = {{3, 36, 3}, {38, 52, 2}, {53, 60, 1}};
constexpr LayerRun kFullPlusLayers[] = {{3, 41, 2}, {42, 60, 1}};
constexpr std::span<const LayerRun> kLayerMasks[] = {kAllLayers, kLowerLayers, kFullLayers, kFullPlusLayers};

// The surface pressure (hPa) at which the level table gives each layer's pressure.
constexpr float kTablePressure = 1012.0f;

// Pressure offsets in the profile file: a fraction of this range (Pa) above
// the model top's offset.
constexpr float kOffsetRange = 30000.0f;
constexpr float kTopOffset = 100.0f;

std::array<bool, kLayers + 1> layer_mask(int vres) {
    std::array<bool, kLayers + 1> mask{};
    for (const LayerRun& run : kLayerMasks[static_cast<std::size_t>(std::clamp(vres, 1, 4) - 1)]) {
        for (int k = run.first; k <= run.last; k += run.step) mask[static_cast<std::size_t>(k)] = true;
    }
    return mask;
}

// Values of a free-form text: numbers separated by blanks, tabs or commas.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

bool read_integer(std::string word, int& value) {
    if (!word.empty() && word[0] == '+') word.erase(0, 1);
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

bool read_real(std::string word, float& value) {
    if (!word.empty() && word[0] == '+') word.erase(0, 1);
    // An exponent may be written with D, as for a double-precision value.
    std::replace_if(word.begin(), word.end(), [](char c) { return c == 'd' || c == 'D'; }, 'e');
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && !word.empty() && std::isfinite(value);
}

}  // namespace

const LayerValues& builtin_layer_values() { return kBuiltin; }

LayerValues layer_values(const std::array<float, kInterfaces>& offsets, const std::array<float, kInterfaces>& sigmas) {
    LayerValues values{};
    for (std::size_t k = 0; k < kLayers; ++k) {
        const float mean_offset = (offsets[k] + offsets[k + 1]) / 2.0f;
        const float hpa = static_cast<float>(nint(std::max(100.0f, mean_offset) / 100.0f));
        values[k] = hpa + (sigmas[k] + sigmas[k + 1]) / 2.0f;
    }
    return values;
}

std::optional<LayerValues> read_profile(const std::string& path) {
    if (!platform::file_exists(path)) return std::nullopt;
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Read);
    if (!file) throw Stop::plain(1).line("Unable to open the profile file: ", path);
    std::array<float, kInterfaces> offsets{}, sigmas{};
    int line_number = 0;
    for (int record = 1; record <= kInterfaces; ++record) {
        // Each record starts on a new line and goes on over the next lines
        // until it has its three values; what follows them on the line is
        // not read.
        std::vector<std::string> values;
        while (values.size() < 3) {
            const std::optional<std::string> line = file->read_line();
            if (!line) {
                throw Stop::plain(1)
                    .line("Profile file ends before its 61 interfaces: ", path)
                    .line("Interfaces read: ", record - 1);
            }
            ++line_number;
            for (std::string& word : words(*line)) values.push_back(std::move(word));
        }
        int number = 0;
        float a = 0.0f, b = 0.0f;
        if (!read_integer(values[0], number) || !read_real(values[1], a) || !read_real(values[2], b)) {
            throw Stop::plain(1)
                .line("Profile file does not read: ", path)
                .line("Interface record, line: ", record, line_number)
                .line("Values: ", values[0], values[1], values[2]);
        }
        const std::size_t at = static_cast<std::size_t>(kInterfaces - record);
        offsets[at] = a * kOffsetRange + kTopOffset;
        sigmas[at] = b;
    }
    return layer_values(offsets, sigmas);
}

std::vector<std::string> profile_lines(const LayerValues& values) {
    std::vector<std::string> lines;
    for (int k = 1; k <= kLayers; ++k) {
        lines.push_back(
            platform::fmt::Line().I(k, 2).F(values[static_cast<std::size_t>(k - 1)], 10, 5).A(",").str());
    }
    return lines;
}

OutputLevels output_levels(int vres, const LayerValues& values) {
    const auto mask = layer_mask(vres);
    OutputLevels levels;
    // Output levels count upward from the lowest layer written.
    for (int k = kLayers; k >= 1; --k) {
        if (mask[static_cast<std::size_t>(k)]) levels.smask[static_cast<std::size_t>(k)] = ++levels.count;
    }
    levels.values.resize(static_cast<std::size_t>(levels.count));
    for (int k = 1; k <= kLayers; ++k) {
        const int level = levels.smask[static_cast<std::size_t>(k)];
        if (level > 0) levels.values[static_cast<std::size_t>(level - 1)] = values[static_cast<std::size_t>(k - 1)];
    }
    return levels;
}

std::vector<std::string> level_table(const OutputLevels& levels, const LayerValues& values) {
    std::vector<std::string> lines{" NMMB-level  KSTN-level  KSTN-sigma      Pressure"};
    for (int k = 1; k <= kLayers; ++k) {
        const int level = levels.smask[static_cast<std::size_t>(k)];
        const float value = values[static_cast<std::size_t>(k - 1)];
        if (level == 0) {
            lines.push_back(platform::message_line(k, 0, value, "   skipped "));
            continue;
        }
        const float offset = std::trunc(value);
        lines.push_back(platform::message_line(k, level, value, offset + (value - offset) * kTablePressure));
    }
    return lines;
}

}  // namespace native::colmera
