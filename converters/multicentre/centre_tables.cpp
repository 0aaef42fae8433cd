// The centre tables as data.
#include "centre_tables.h"

#include <algorithm>

namespace multicentre {

namespace {

// Slots 1 and 2 terrain height, 3 and 4 surface pressure, 5 precipitation.
constexpr CentreTables kEcmwf{
    98,
    "ECM ",
    "",
    {{
        {129, 109, 109, 1, "SHGT", 0.102f},
        {129, 109, 1, 0, "SHGT", 0.102f},
        {999, 1, 1, 0, "PRSS", -0.01f},
        {134, 1, 1, 0, "PRSS", 0.01f},
        {228, 1, 1, 0, "TPPT", 1.0f},
        {165, 1, 109, 0, "U10M", 1.0f},
        {166, 1, 109, 0, "V10M", 1.0f},
        {167, 1, 109, 0, "T02M", 1.0f},
        {9180, 1, 1, 0, "UMOF", 1.0f},
        {9181, 1, 1, 0, "VMOF", 1.0f},
        {146, 1, 1, 0, "SHTF", 1.0f},
        {164, 1, 1, 0, "TCLD", 100.0f},
        {159, 1, 1, 0, "PBLH", 1.0f},
        {168, 1, 1, 0, "DP2M", 1.0f},
        {59, 1, 1, 0, "CAPE", 1.0f},
        {147, 1, 1, 0, "LTHF", 1.0f},
        {169, 1, 1, 0, "DSWF", 1.0f},
    }},
    {{
        {129, "HGTS", 0.102f},
        {130, "TEMP", 1.0f},
        {131, "UWND", 1.0f},
        {132, "VWND", 1.0f},
        {135, "WWND", 0.01f},
        {133, "SPHU", 1.0f},
        {157, "RELH", 1.0f},
    }},
};

// This upper table is used by UKMO and by centres 7, 42 and 58. Its rows follow ECMWF's order
// (height, temperature, winds, vertical motion, specific then relative humidity), so each slot
// index names the same variable for every centre.
constexpr std::array<UpperRow, kUpperSlots> kUkmoUpper{{
    {7, "HGTS", 1.0f},
    {11, "TEMP", 1.0f},
    {33, "UWND", 1.0f},
    {34, "VWND", 1.0f},
    {39, "WWND", 0.01f},
    {51, "SPHU", 1.0f},
    {52, "RELH", 1.0f},
}};

// The four non-ECMWF centres differ only in slot 4, the pressure row. Slots 1 and 3 are empty {}
// rows, and any slots past the thirteen listed are value-initialised the same way.
constexpr std::array<SurfaceRow, kSurfaceSlots> ukmo_surface(SurfaceRow pressure) {
    return {{
        {},
        {7, 1, 1, 0, "SHGT", 1.0f},
        {},
        pressure,
        {61, 1, 1, 0, "TPP6", 0.001f},
        {33, 105, 105, 10, "U10M", 1.0f},
        {34, 105, 105, 10, "V10M", 1.0f},
        {11, 105, 105, 2, "T02M", 1.0f},
        {124, 1, 1, 0, "UMOF", 1.0f},
        {125, 1, 1, 0, "VMOF", 1.0f},
        {122, 1, 1, 0, "SHTF", 1.0f},
        {67, 1, 1, 0, "MXHT", 1.0f},
        {221, 1, 1, 0, "PBLH", 1.0f},
    }};
}

// UKMO's pressure is parameter 2 at level type 0, while centres 7, 42 and 58 use parameter 1 at
// level type 1.
constexpr SurfaceRow kUkmoPressure{2, 0, 0, 0, "PRSS", 0.01f};
constexpr SurfaceRow kOtherPressure{1, 1, 1, 0, "PRSS", 0.01f};

// The lookups scan this array in order and take the first entry with a matching centre number or
// tag.
constexpr std::array<CentreTables, 5> kCentres{{
    kEcmwf,
    {74, "UKMO", "UKMet sigma not supported", ukmo_surface(kUkmoPressure), kUkmoUpper},
    {7, "GFS ", "ZOBA sigma not supported", ukmo_surface(kOtherPressure), kUkmoUpper},
    {42, "ARM ", "ZOBA sigma not supported", ukmo_surface(kOtherPressure), kUkmoUpper},
    {58, "NGP ", "ZOBA sigma not supported", ukmo_surface(kOtherPressure), kUkmoUpper},
}};

}  // namespace

// The copy stops at the id's size. Longer text is cut off, and shorter text keeps kBlankId's
// remaining characters.
Id make_id(std::string_view text) {
    Id id = kBlankId;
    std::copy_n(text.begin(), std::min(text.size(), id.size()), id.begin());
    return id;
}

std::optional<CentreTables> centre_tables(int centre) {
    for (const CentreTables& tables : kCentres) {
        if (tables.centre == centre) return tables;
    }
    return std::nullopt;
}

namespace {

// The tables of the run's centre tag; nullptr for a tag not among them.
const CentreTables* tables_of(const Id& model) {
    for (const CentreTables& tables : kCentres) {
        // The run's tag is compared as a padded Id, so a table's model text matches it only once
        // it is padded in the same way.
        if (make_id(tables.model) == model) return &tables;
    }
    return nullptr;
}

bool is_ecmwf(const CentreTables& tables) { return tables.centre == kEcmwf.centre; }

}  // namespace

bool shares_tables(const Id& model, int centre) {
    const CentreTables* run = tables_of(model);
    // A run tag that is in no table counts as sharing, so the message is still analysed.
    if (!run) return true;
    const std::optional<CentreTables> message = centre_tables(centre);
    // Only ECMWF versus non-ECMWF matters. With a GFS run, centre 74 gives true, centre 98 gives
    // false, and an unknown centre gives false.
    return message && is_ecmwf(*message) == is_ecmwf(*run);
}

std::string_view tables_read(const Id& model) {
    const CentreTables* run = tables_of(model);
    if (run && is_ecmwf(*run)) return "ECMWF's tables, centre 98";
    // Any tag that is not ECMWF's, unknown tags included, gets this text.
    return "the tables of UKMO and the centres 7, 42 and 58";
}

std::optional<std::string_view> precipitation_id(int hours) {
    // This is checked before the switch, so every period above 24 hours, 48 for example, gives
    // TPPA. Periods such as 2 give nullopt, and the table's own precipitation id stays.
    if (hours > 24) return "TPPA";
    switch (hours) {
        case 1: return "TPP1";
        case 3: return "TPP3";
        case 6: return "TPP6";
        case 12: return "TPPT";
        case 24: return "TPPD";
        default: return std::nullopt;
    }
}

// Every surface and upper slot is overwritten, with each surface slot's exists flag set to 0, and
// all upper presence is cleared. Loading tables therefore discards any earlier matches.
void load_tables(const CentreTables& tables, Analysis& a) {
    a.model = make_id(tables.model);
    for (std::size_t k = 0; k < a.surface.size(); ++k) {
        const SurfaceRow& row = tables.surface[k];
        a.surface[k] = {row.parameter, row.level_type, row.other_level_type, row.level_value, make_id(row.id),
                        row.factor, 0};
    }
    for (std::size_t k = 0; k < a.upper.size(); ++k) {
        const UpperRow& row = tables.upper[k];
        a.upper[k] = {row.parameter, make_id(row.id), row.factor};
    }
    for (auto& column : a.exist1) column.fill(0);
}

}  // namespace multicentre
