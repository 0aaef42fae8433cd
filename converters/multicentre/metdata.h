// The state dastrin keeps for the whole run: what the analysis of the input
// files found (or a saved analysis restored), the output grid fixed by the
// set-up, and the decoder's arrays. One object, passed to every step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grib/grib.h"
#include "grib/record_scan.h"
#include "projection/conformal_grid.h"

namespace multicentre {

inline constexpr int kSurfaceSlots = 20;
inline constexpr int kUpperSlots = 10;
// Level columns of the presence table: at most this many upper levels.
inline constexpr int kMaxLevels = 65;
// Level values a saved analysis may hold (the announced vertical parameter
// count is one octet).
inline constexpr int kMaxLevelValues = 255;
// Points of the input grid the decoder arrays may hold.
inline constexpr std::int64_t kMaxInputPoints = std::int64_t{1} << 26;
// Longest GRIB edition 1 message: its length has three octets.
inline constexpr std::int64_t kMaxMessageLength = 0xFFFFFF;
// The message buffer before the first message is read.
inline constexpr int kFirstBufferSize = 8;
// Largest output grid side: NX and NY are I4 fields of the grid configuration.
inline constexpr int kMaxOutputSide = 9999;

// Slots of the centre tables (from 0) that the analysis's final decisions
// name: surface slots 0 to 3 hold the surface reference field (terrain
// height twice, surface pressure twice), of which -p keeps one; upper slots
// the height, the vertical motion and the two moisture variables.
inline constexpr std::size_t kSurfaceReferenceSlots = 4;
inline constexpr std::size_t kHeightSlot = 0;
inline constexpr std::size_t kVerticalMotionSlot = 4;
inline constexpr std::size_t kSpecificHumiditySlot = 5;
inline constexpr std::size_t kRelativeHumiditySlot = 6;

// A 4-character identifier as the files hold it; blank when unused.
using Id = std::array<char, 4>;
inline constexpr Id kBlankId{' ', ' ', ' ', ' '};
Id make_id(std::string_view text);
inline std::string_view id_text(const Id& id) { return {id.data(), id.size()}; }

// A surface variable slot: the message matches by parameter, one of two
// level types and the level value. factor: multiply by it when positive and
// not 1; a negative factor f means |f| times exp(value).
struct SurfaceSlot {
    int parameter = 0;
    int level_type = 0;
    int other_level_type = 0;
    int level_value = 0;
    Id id = kBlankId;
    float factor = 0.0f;
    int exists = 0;  // 1 when found in the input
    bool empty() const { return parameter == 0 && id == kBlankId; }
};

// An upper variable slot: the message matches by parameter on a pressure or
// hybrid level.
struct UpperSlot {
    int parameter = 0;
    Id id = kBlankId;
    float factor = 0.0f;
    bool empty() const { return parameter == 0 && id == kBlankId; }
};

// The input latitude-longitude grid (degrees), its rows in their stored
// order and its columns from the west (read_input_grid). dlat < 0 marks an
// input whose first row is the northernmost; clon1, the westernmost
// column's longitude, lies in 0..360.
struct InputGrid {
    int nlon = 0, nlat = 0;
    float clat1 = 0.0f, clon1 = 0.0f, clat2 = 0.0f, clon2 = 0.0f;
    float dlat = 0.0f, dlon = 0.0f;

    std::int64_t points() const { return std::int64_t{nlon} * nlat; }
    // Whether the columns go round the earth (the increment is a rounded
    // millidegree count, so it may fall short of 360/nlon by half a
    // millidegree).
    bool global_longitudes() const { return static_cast<float>(nlon) * (dlon + 0.0005f) >= 360.0f; }
};

// What the analysis finds and the saved analysis "CFG_GRIB" holds.
struct Analysis {
    int buffer_size = kFirstBufferSize;  // longest message seen
    Id model = kBlankId;                 // "ECM ", "UKMO", "GFS ", "ARM ", "NGP "
    std::array<SurfaceSlot, kSurfaceSlots> surface{};
    std::array<UpperSlot, kUpperSlots> upper{};
    // exist1[k][l]: upper variable k present on level l (both from 0).
    std::array<std::array<int, kMaxLevels>, kUpperSlots> exist1{};
    std::vector<float> sigl;  // level values; its size is the allocated size
    int nlvl = 0;             // upper levels (the output's, once -k has cut them)
    int levels_found = 0;     // upper levels the analysis found, before -k cut them
    int kvc = 0;              // vertical coordinate: 2 pressure, 4 hybrid
    grib::Kpds kpds{};        // header of the last message analysed
    grib::Kgds kgds{};
    grib::Kptr kptr{};
    InputGrid grid;
    int ilon1 = 0, jlat1 = 0;  // input column and row of output point (1,1), lat-lon output
    grib::Vcoord vcoord;       // hybrid coefficients
    bool rtime = true;         // input times in non-decreasing order (said in the log and saved; no message is dated by it)

    bool exists(int k, int level) const { return exist1[static_cast<std::size_t>(k)][static_cast<std::size_t>(level)] != 0; }
    // Whether upper variable k is present on any level.
    bool exists_anywhere(std::size_t k) const {
        for (const int present : exist1[k]) {
            if (present != 0) return true;
        }
        return false;
    }
};

// The output grid of the run.
struct OutputGrid {
    int option = 3;             // -g: 0 conformal extract, 1 north polar, 2 south polar, 3 input grid, 4 lat-lon extract
    int nx = 0, ny = 0, nz = 0;
    std::string gtype;          // model type of the grid configuration
    projection::ConformalGrid setup{};  // GRIDS, and PARMAP for the conformal grids
    std::vector<float> tlat, tlon;  // positions of the conformal grid's points, row by row from the south

    bool conformal() const { return option <= 2; }
};

struct Metdata {
    Analysis analysis;
    OutputGrid output;
    // The decoder's arrays and the header of the last message decoded: one
    // value and one bit-map flag until the input grid is known, then one per
    // input point.
    grib::GribField field{1};
};

// Sizes the decoder's arrays for the input grid (log lines "Input data array
// allocation (nlon,nlat): " and "Bit map array allocation: "); the header
// arrays are kept.
void allocate_input_arrays(Metdata& md);

}  // namespace multicentre
