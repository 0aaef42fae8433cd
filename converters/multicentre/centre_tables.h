// The variable tables of the forecast centres dastrin reads: which GRIB
// parameters (and for surface fields which level types and level) become
// which variable identifiers, with their unit factors.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "metdata.h"

namespace multicentre {

struct SurfaceRow {
    int parameter = 0;
    int level_type = 0;
    int other_level_type = 0;
    int level_value = 0;
    std::string_view id;
    float factor = 0.0f;
};

struct UpperRow {
    int parameter = 0;
    std::string_view id;
    float factor = 0.0f;
};

struct CentreTables {
    int centre = 0;          // GRIB originating centre
    std::string_view model;  // centre tag, 4 characters
    // Logged when the first message is not on pressure levels (empty: none).
    std::string_view no_sigma_note;
    std::array<SurfaceRow, kSurfaceSlots> surface;
    std::array<UpperRow, kUpperSlots> upper;
};

// The tables of a GRIB centre (98, 74, 7, 42, 58); nullopt for any other.
std::optional<CentreTables> centre_tables(int centre);

// Whether a message of this centre reads by the tables the run set up
// (model, their centre tag): ECMWF's are its own, UKMO and the centres 7, 42
// and 58 share theirs; a centre without tables here shares none.
bool shares_tables(const Id& model, int centre);
// The tables the run set up, as the line of a message of another centre's
// tables says them: "ECMWF's tables, centre 98".
std::string_view tables_read(const Id& model);

// Precipitation identifier of surface slot 5 for an accumulation of hours
// (-r); nullopt keeps the centre's own.
std::optional<std::string_view> precipitation_id(int hours);

// Puts a centre's tables into the analysis (presence flags cleared).
void load_tables(const CentreTables& tables, Analysis& analysis);

}  // namespace multicentre
