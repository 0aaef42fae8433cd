// colmera: output of the non-hydrostatic multiscale model on its rotated
// latitude-longitude Arakawa B-grid (GRIB grid type 205) with 60 hybrid
// layers, remapped to a Lambert conformal grid centred on the input domain
// (or on an area, or the largest square inside the domain) with the hybrid
// vertical coordinate kept: "CFG.NAMS", "DATA.NAMS", the log "MESSAGE",
// the precipitation state "RAIN.SUM" and "RAIN.3HR", and the profile echo
// "kestron_sigma.txt".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "native.h"

namespace native::colmera {

const NativeProgram& program();

// The model's layers, numbered from the top (1) to the lowest (60). A GRIB
// record on hybrid level L (1 the lowest) belongs to layer 61 - L.
inline constexpr int kLayers = 60;
// Interfaces of the layers in the profile file.
inline constexpr int kInterfaces = kLayers + 1;

// The level value of each layer (element k - 1 for layer k): the pressure
// offset in hPa as its integer part, the sigma coefficient as its fraction.
using LayerValues = std::array<float, kLayers>;

// The built-in profile.
const LayerValues& builtin_layer_values();

// The layer values of a profile file "nmmprofile.txt": 61 records, each an
// interface number (not used) and two reals a and b, read free-form. The
// file lists the interfaces from the ground up; record i is stored as
// interface 62 - i, so that interface 1 is the model top and layer k lies
// between interfaces k and k + 1. An interface's pressure offset is
// a * 30000 + 100 Pa and its sigma coefficient b; a layer's value is its
// mean pressure offset in whole hPa (at least 1, halves rounded away from
// zero) plus its mean sigma coefficient. nullopt when the file does not
// exist; a file that does not read (fewer than 61 records of three values,
// a value that is not a number): a message naming the file and the record,
// and a plain stop with status 1.
std::optional<LayerValues> read_profile(const std::string& path);

// The layer values of 61 interfaces (pressure offsets in Pa, sigma
// coefficients), interface 1 the model top.
LayerValues layer_values(const std::array<float, kInterfaces>& offsets, const std::array<float, kInterfaces>& sigmas);

// The 60 lines of "kestron_sigma.txt", (I2,F10.5,A1): layer number, value, ",".
std::vector<std::string> profile_lines(const LayerValues& values);

// The layers a vertical resolution (1 to 4) writes, numbered as output
// levels from the lowest written layer upward, with their level values.
struct OutputLevels {
    std::array<int, kLayers + 1> smask{};  // output level of layer k (element k), 0: not written
    int count = 0;
    std::vector<float> values;             // level value of output level n (element n - 1)
};
OutputLevels output_levels(int vres, const LayerValues& values);

// The lines the run logs for its levels: the heading, then one line per
// layer from the top with its output level, value and pressure at a surface
// pressure of 1012 hPa, or "skipped".
std::vector<std::string> level_table(const OutputLevels& levels, const LayerValues& values);

// The output point whose value the per-record log line shows, in a row or
// column of n points: n / 2, and 1 for a single point.
inline int log_point(int n) { return n / 2 > 1 ? n / 2 : 1; }

}  // namespace native::colmera
