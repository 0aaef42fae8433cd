// The analysis of the input files.
#include "analysis.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "calendar/calendar.h"
#include "centre_tables.h"
#include "input_grid.h"
#include "message_log.h"
#include "selection.h"
#include "platform/fixed_format.h"

namespace multicentre {

namespace {

namespace fmt = platform::fmt;
using platform::Stop;

constexpr int kPressureLevel = 100;
constexpr int kHybridLevel = 109;

}  // namespace

std::size_t message_limit() { return static_cast<std::size_t>(kMaxMessageLength); }

void grow_message_buffer(grib::GribScanner& scan, int& buffer_size) {
    const std::int64_t length = scan.length();
    if (length <= buffer_size) return;
    try {
        scan.reserve(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(107).line("GRIB Buffer allocation error: ", 1, length);
    }
    buffer_size = static_cast<int>(length);
    log("Input buffer allocation: ", length);
}

void allocate_input_arrays(Metdata& md) {
    const InputGrid& g = md.analysis.grid;
    grib::GribField field(static_cast<std::size_t>(g.points()));
    field.kpds = md.field.kpds;
    field.kgds = md.field.kgds;
    field.kptr = md.field.kptr;
    field.vcoord = md.field.vcoord;
    md.field = std::move(field);
    log("Input data array allocation (nlon,nlat): ", g.nlon, g.nlat);
}

FileAnalysis::FileAnalysis(Metdata& md, const Options& options, common::RunStatus& status, common::RunLog* log)
    : md_(md), a_(md.analysis), options_(options), loop_(*this, status, log) {}

void FileAnalysis::analyze(grib::GribScanner& scan, const common::InputFile& file, int file_type,
                           std::optional<std::int64_t> end_time, bool in_time_order) {
    log("SUBROUTINE analyze ...");
    scan.seek(0);
    scan_ = &scan;
    file_type_ = file_type;
    end_time_ = file_type == kPrimary ? end_time : std::nullopt;
    in_time_order_ = in_time_order;
    dated_ = false;
    first_time_ = latest_time_ = 0;
    loop_.scan(scan, file);
    scan_ = nullptr;
    // Levels and upper variables come from the first file that has them;
    // later files only add surface variables.
    if (a_.nlvl >= 1) setlvl_ = set3dv_ = true;
    log_text(" ");
}

void FileAnalysis::finish() { final_decisions(); }

void FileAnalysis::reading(const common::Message&) { grow_message_buffer(*scan_, a_.buffer_size); }

// The header is analysed in the run's decoder arrays, where the analysis
// keeps the header of the last message it took.
common::Take FileAnalysis::header(const common::Message&, const grib::GribField& header) {
    grib::GribField& f = md_.field;
    f.kpds = header.kpds;
    f.kgds = header.kgds;
    f.kptr = header.kptr;
    f.vcoord = header.vcoord;
    if (message(file_type_)) return common::Take::skip;
    // Past the analysed times: a file in time order ends here; in any other
    // the messages of the analysed times may still follow.
    return in_time_order_ ? common::Take::later : common::Take::skip;
}

bool FileAnalysis::message(int file_type) {
    grib::Kpds& kpds = md_.field.kpds;
    // Dated by the whole initial time, before the year is reduced to its
    // two digits.
    if (file_type == kPrimary || file_type == kSupplemental) {
        if (!date_message()) return false;
    }
    kpds(8) = kpds(8) % 100;
    ++messages_;
    if (!setmdl_) {
        set_tables();
    } else if (!shares_tables(a_.model, kpds(1))) {
        // A later message of a centre whose tables are not the run's tells
        // nothing of the run's variables and levels; the extraction names it.
        return true;
    }
    if (a_.sigl.empty()) allocate_levels();
    if (!setlvl_) discover_levels();
    if (!set2dv_) match_surface();
    if (!set3dv_ && (kpds(6) == kPressureLevel || kpds(6) == kHybridLevel)) match_upper();
    if (!setgrd_) set_grid();
    return true;
}

// The valid time of the message against the times of this file so far.
// False for a message of a primary file valid at or after the end of the
// analysed times (analysis_end): the same messages are analysed whatever
// their order in the file.
bool FileAnalysis::date_message() {
    const MessageDate date = multicentre::date_message(md_.field.kpds);
    const int year = date.time.year, month = date.time.month, day = date.time.day, hour = date.time.hour;
    const std::int64_t t = date.minutes;
    if (end_time_ && t >= *end_time_) {
        // In a file in time order this message ends the scan.
        if (in_time_order_ && dated_ && t > latest_time_) log("New time period found: ", year, month, day, hour);
        return false;
    }
    if (!dated_) {
        log("First time period found: ", year, month, day, hour);
        dated_ = true;
        first_time_ = latest_time_ = t;
    } else if (t > latest_time_) {
        log("New time period found: ", year, month, day, hour);
        latest_time_ = t;
    } else if (t < latest_time_) {
        log("Data not time ordered: ", year, month, day, hour);
        a_.rtime = false;
    }
    return true;
}

void FileAnalysis::set_tables() {
    const grib::Kpds& kpds = md_.field.kpds;
    const std::optional<CentreTables> tables = centre_tables(kpds(1));
    if (!tables) throw Stop::numbered(110).line("Unsupported meteorological center: ", kpds(1));
    load_tables(*tables, a_);
    if (!tables->no_sigma_note.empty() && kpds(6) != kPressureLevel) log_text(std::string(tables->no_sigma_note));
    if (const auto id = precipitation_id(options_.rain)) a_.surface[4].id = make_id(*id);
    log("GRIB code tables set for data center: ", kpds(1), id_text(a_.model));
    setmdl_ = true;
}

void FileAnalysis::allocate_levels() {
    grib::Kgds& kgds = md_.field.kgds;
    const int nhlev = md_.field.vcoord.nhlev;
    log("Vertical levels in kgds(19): ", kgds(19));
    log("Vertical levels from levels: ", nhlev);
    if (kgds(19) == 0) kgds(19) = 100;
    a_.sigl.assign(static_cast<std::size_t>(std::max(kgds(19), nhlev)), 0.0f);
    log("Vertical level allocation: ", a_.sigl.size());
    a_.nlvl = 0;
}

// The upper levels: all of them at once from the hybrid coefficients, or one
// pressure level at a time.
void FileAnalysis::discover_levels() {
    const grib::Kpds& kpds = md_.field.kpds;
    if (kpds(6) == kHybridLevel) {
        a_.kvc = 4;
        const grib::Vcoord& vc = md_.field.vcoord;
        const int nhlev = vc.nhlev;
        if (nhlev < 2) {
            throw Stop::plain(1)
                .line("Hybrid levels need at least 2 half levels; vertical parameters give: ", nhlev);
        }
        if (nhlev - 1 > kMaxLevels) {
            throw Stop::plain(1).line("Hybrid levels: ", nhlev - 1).line("Exceedes dimensions: ", kMaxLevels);
        }
        if (static_cast<int>(a_.sigl.size()) < nhlev - 1) a_.sigl.resize(static_cast<std::size_t>(nhlev - 1), 0.0f);
        log("ECMWF input sigma levels: ", nhlev);
        log_text(" Grib  PKD    Offset     Sigma");
        // Level n - 1 of the output lies between half levels n and n - 1,
        // counted from the ground: output level 1 is the lowest full level.
        for (int n = nhlev; n >= 2; --n) {
            const auto k = static_cast<std::size_t>(n - 1);
            const int offset = static_cast<int>((vc.a[k] + vc.a[k - 1]) / 2.0f);
            const float sigma = (vc.b[k] + vc.b[k - 1]) / 2.0f;
            log_text(fmt::Line().I(n, 5).I(nhlev - n + 1, 5).I(offset, 10).F(sigma, 10, 4).str());
            a_.sigl[static_cast<std::size_t>(nhlev - n)] = static_cast<float>(offset) + sigma;
        }
        a_.nlvl = nhlev - 1;
        setlvl_ = true;
        return;
    }
    if (kpds(6) != kPressureLevel) return;
    a_.kvc = 2;
    const float level = static_cast<float>(kpds(7));
    const auto known = a_.sigl.begin() + a_.nlvl;
    if (std::find(a_.sigl.begin(), known, level) != known) return;
    if (a_.nlvl == kMaxLevels) {
        throw Stop::plain(1)
            .line("Pressure levels: more than ", kMaxLevels, "; next level: ", kpds(7))
            .line("Exceedes dimensions: ", kMaxLevels);
    }
    if (static_cast<int>(a_.sigl.size()) <= a_.nlvl) a_.sigl.resize(static_cast<std::size_t>(kMaxLevels), 0.0f);
    a_.sigl[static_cast<std::size_t>(a_.nlvl)] = level;
    ++a_.nlvl;
    log("New level found: ", a_.nlvl, level);
    if (a_.nlvl == md_.field.kgds(19)) setlvl_ = true;
}

void FileAnalysis::match_surface() {
    if (std::all_of(a_.surface.begin(), a_.surface.end(), [](const SurfaceSlot& s) { return s.exists == 1; })) {
        set2dv_ = true;
        return;
    }
    const grib::Kpds& kpds = md_.field.kpds;
    for (SurfaceSlot& s : a_.surface) {
        // An empty slot names no variable: nothing matches it.
        if (s.empty() || s.exists != 0) continue;
        if (kpds(5) != s.parameter || (kpds(6) != s.level_type && kpds(6) != s.other_level_type) ||
            kpds(7) != s.level_value) {
            continue;
        }
        s.exists = 1;
        log(kpds(5));
        log(kpds(6), s.level_type, s.other_level_type);
        log(kpds(7), s.level_value);
        log("Surface variable match: ", id_text(s.id));
    }
}

// An upper variable on pressure levels is present on each level where the
// input has it, whatever the order of the messages; on hybrid levels, once
// met, on every level.
void FileAnalysis::match_upper() {
    const grib::Kpds& kpds = md_.field.kpds;
    if (a_.nlvl < 1) return;
    const bool hybrid = a_.kvc == 4;
    std::size_t level = static_cast<std::size_t>(a_.nlvl - 1);
    if (!hybrid) {
        if (kpds(6) != kPressureLevel) return;
        const auto known = a_.sigl.begin() + a_.nlvl;
        const auto at = std::find(a_.sigl.begin(), known, static_cast<float>(kpds(7)));
        // A level met after the level list was complete has no line.
        if (at == known) return;
        level = static_cast<std::size_t>(at - a_.sigl.begin());
    }
    for (std::size_t k = 0; k < a_.upper.size(); ++k) {
        const UpperSlot& u = a_.upper[k];
        if (u.empty() || kpds(5) != u.parameter || a_.exist1[k][level] != 0) continue;
        log(kpds(5), kpds(6), kpds(7));
        log("Upper level variable match: ", id_text(u.id));
        if (hybrid) {
            a_.exist1[k].fill(1);
            log("Variable applied to all levels!");
        } else {
            a_.exist1[k][level] = 1;
            log("Variable applied to level: ", static_cast<int>(level) + 1, "  Max=", options_.levels);
        }
    }
}

void FileAnalysis::set_grid() {
    GridReading reading = read_input_grid(md_.field.kgds);
    if (!reading.usable()) {
        Stop stop = Stop::plain(1);
        for (const std::string& line : reading.refusal) stop.line(line);
        throw stop;
    }
    InputGrid& g = a_.grid;
    g = reading.grid;
    if (g.points() > kMaxInputPoints) {
        throw Stop::plain(1).line("Input grid points: ", g.points()).line("Exceedes dimensions: ", kMaxInputPoints);
    }
    if (g.dlat < 0.0f) log("Input data array from North to South");
    log_text(fmt::Line()
                 .X(1)
                 .A("Input data corner and spacing: ")
                 .F(g.clat1, 10, 3)
                 .F(g.clon1, 10, 3)
                 .F(g.dlat, 10, 3)
                 .F(g.dlon, 10, 3)
                 .str());
    allocate_input_arrays(md_);
    log_text(fmt::Line().X(1).A("Bit map array allocation: ").I(g.points(), 8).str());
    grid_kgds_ = md_.field.kgds;
    setgrd_ = true;
}

void FileAnalysis::final_decisions() {
    if (messages_ == 0 || !setgrd_) {
        throw Stop::plain(1).line("No GRIB message found in the input files");
    }
    // Pressure levels from the highest pressure up; the presence columns
    // move with their levels, equal values keep their order.
    if (a_.kvc == 2) {
        std::vector<int> order(static_cast<std::size_t>(a_.nlvl));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            return a_.sigl[static_cast<std::size_t>(x)] > a_.sigl[static_cast<std::size_t>(y)];
        });
        const std::vector<float> sigl = a_.sigl;
        const auto exist1 = a_.exist1;
        for (std::size_t l = 0; l < order.size(); ++l) {
            const auto from = static_cast<std::size_t>(order[l]);
            a_.sigl[l] = sigl[from];
            for (std::size_t k = 0; k < a_.exist1.size(); ++k) a_.exist1[k][l] = exist1[k][from];
        }
    }
    // No height on hybrid levels.
    if (a_.kvc == 4) a_.exist1[0].fill(0);

    auto& s = a_.surface;
    if (s[0].exists + s[1].exists + s[2].exists + s[3].exists == 0) {
        throw Stop::numbered(113).line("ERROR: neither terrain height nor surface pressure found");
    }
    if (s[2].exists + s[3].exists != 0) {
        if (options_.surface == 1) {
            s[0].exists = s[1].exists = 0;
        } else {
            s[2].exists = s[3].exists = 0;
        }
    }
    // The moisture choice, the warnings, the height check and the count
    // take an upper variable as present when any level holds it: each is
    // present on the levels where the input has it, and a variable missing
    // on the lowest level only is still there.
    const bool specific = a_.exists_anywhere(kSpecificHumiditySlot);
    const bool relative = a_.exists_anywhere(kRelativeHumiditySlot);
    if (specific && relative) {
        a_.exist1[kSpecificHumiditySlot].fill(0);
    } else if (!specific && !relative) {
        log("WARNING: moisture fields missing (SPHU or RELH)");
    }
    if (!a_.exists_anywhere(kVerticalMotionSlot)) log("WARNING: vertical motion field missing (WWND)");
    if (a_.kvc == 2 && !a_.exists_anywhere(kHeightSlot)) {
        throw Stop::numbered(1131).line("ERROR: height field required with pressure levels");
    }
    int surface = 0, upper = 0;
    for (const SurfaceSlot& slot : s) surface += slot.exists;
    for (std::size_t k = 0; k < a_.exist1.size(); ++k) upper += a_.exists_anywhere(k) ? 1 : 0;
    log("Number of 2d & 3d variables: ", surface, upper);
    log_rule(57);
    a_.kpds = md_.field.kpds;
    a_.kgds = md_.field.kgds;
    a_.kptr = md_.field.kptr;
    a_.vcoord = md_.field.vcoord;
}

}  // namespace multicentre
