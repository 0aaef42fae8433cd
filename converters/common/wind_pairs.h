// The wind pairs of the packed format and the one rule by which the
// converters pair their components: a U component and its V partner of the
// same pair, on the same level (and in the same period). The in-memory
// pairing of the programs that turn winds as they convert them and the
// passes that turn the winds of written records both use it.
//
// A component without its partner cannot be turned. What becomes of it
// depends on the program alone (LoneComponents): where the program turns
// its winds to the axes of its output grid, it is left out, so that no
// record holds a component in other axes than the file's other winds; where
// the program writes its winds as it reads them, it is written as read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "projection/projection.h"

namespace common {

class OutputFile;
class RunLog;
class RunStatus;

struct WindPair {
    std::string_view u, v;
};
// Wind at the levels, wind at 10 m, momentum flux.
inline constexpr WindPair kWindPairs[] = {{"UWND", "VWND"}, {"U10M", "V10M"}, {"UMOF", "VMOF"}};

struct WindComponent {
    std::size_t pair = 0;  // into kWindPairs
    bool is_u = false;
};

// The pair an identifier belongs to; nullopt for anything else (USTR, the
// friction velocity, is no component).
std::optional<WindComponent> wind_component(std::string_view id);
inline bool is_wind(std::string_view id) { return wind_component(id).has_value(); }
// The partner of a component.
std::string_view partner(std::string_view id);

// Whether a program turns its wind components to the axes of its output
// grid (brivant, colmera; the global programs and dastrin on a conformal
// grid), or writes them in the axes it reads them in (the regional
// programs, elvorin, the latitude-longitude grids).
enum class Winds : std::uint8_t { turned, as_read };

// The rule for a wind component left without its partner, one line per
// component on standard output (and in the run's log), each named once
// (by identifier, level and, where the message is known, its file and
// byte offset):
//   - Winds::turned: the component is left out: its record keeps what the
//     period holds there as for any field not in the input (the placeholder
//     of a pre-written period, which readers take for a missing field) or,
//     when it was written before its pairing was known, takes the
//     placeholder back (turn_written_winds); the run ends with status 1
//     once the rest is converted: "*WARNING* wind component without its
//     partner, left out: ID level L [file F byte offset N]";
//   - Winds::as_read: the component is written as read and the run's
//     status is left as it is: "*WARNING* wind component without its
//     partner, written unrotated: ID level L [file F byte offset N]".
class LoneComponents {
public:
    // status: the run's, failed for a component left out.
    LoneComponents(Winds winds, RunStatus* status, RunLog* log = nullptr) : winds_(winds), status_(status), log_(log) {}

    // A component without its partner: named, and whether it is written as
    // read (false: it is left out). where: "file F byte offset N", or empty.
    bool write_as_read(std::string_view id, const std::string& level, const std::string& where = {});

    // Components named so far.
    std::size_t named() const { return named_.size(); }

private:
    Winds winds_;
    RunStatus* status_;
    RunLog* log_;
    std::set<std::tuple<std::string, std::string, std::string>> named_;
};

// Components waiting for their partner, by pair and level. A component
// whose partner waits completes the pair; one of the same kind already
// waiting is displaced: the same field again, which the later one replaces
// (OutputFile::superseded counts it for the line of repeated fields).
template <class Component>
class WindPairing {
public:
    struct Offer {
        std::optional<std::pair<Component, Component>> pair;  // U first, then V
        std::optional<Component> displaced;
    };

    Offer offer(const WindComponent& kind, int level, Component component) {
        Offer result;
        const auto key = std::make_pair(kind.pair, level);
        auto waiting = held_.find(key);
        if (waiting != held_.end() && waiting->second.is_u != kind.is_u) {
            Component other = std::move(waiting->second.component);
            held_.erase(waiting);
            result.pair = kind.is_u ? std::make_pair(std::move(component), std::move(other))
                                    : std::make_pair(std::move(other), std::move(component));
            return result;
        }
        if (waiting != held_.end()) {
            result.displaced = std::move(waiting->second.component);
            held_.erase(waiting);
        }
        held_.emplace(key, Held{kind.is_u, order_++, std::move(component)});
        return result;
    }

    bool empty() const { return held_.empty(); }

    // The components still waiting, in the order they came; forgotten.
    std::vector<Component> drain() {
        std::vector<std::pair<long, Component>> ordered;
        for (auto& [key, held] : held_) ordered.emplace_back(held.order, std::move(held.component));
        held_.clear();
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Component> out;
        for (auto& [order, component] : ordered) out.push_back(std::move(component));
        return out;
    }

private:
    struct Held {
        bool is_u;
        long order;
        Component component;
    };
    std::map<std::pair<std::size_t, int>, Held> held_;
    long order_ = 0;
};

// A pair of records turned by turn_written_winds.
struct TurnedPair {
    std::int64_t u = 0, v = 0;  // records
    int level = 0;              // level line, from 1
    std::string u_id, v_id;
};

// Turns to the grid's axes the wind records of the output written relative
// to east and north (OutputFile::earth_records): each U record with the V
// record of its pair on the same level line of the same period is read
// back, turned point by point, packed again in place, and the period's
// header takes the new checksums. A component without its partner is
// settled by lone: left out, its record takes back the placeholder of a
// pre-written period (checksum 0 in the header), or kept as written; named
// with the place of its message where the output knows it
// (OutputFile::earth_place). Placeholders are left alone. Returns the
// pairs turned, in record order. A record that cannot be read back ends the
// run ("Error ROTATE: unable to read back record", plain stop, status 1);
// whatever ends the pass, the headers first take the checksums of the
// records rewritten before it, and the records not settled stay among the
// output's earth_records (OutputFile::abandon puts them back to
// placeholders).
//
// beyond_pole, when given (one flag per grid point, row by row from point
// (1, 1)), marks the points of a conformal grid that lie beyond the pole,
// in no place on the earth: once the other points are turned, each of them
// takes the turned wind of the nearest other point (fill_missing), so that
// no wind there is turned by an angle of its own.
std::vector<TurnedPair> turn_written_winds(OutputFile& out, const projection::Parmap& parmap, LoneComponents& lone,
                                           std::span<const bool> beyond_pole = {});

}  // namespace common
