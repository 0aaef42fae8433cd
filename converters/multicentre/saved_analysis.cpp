// The saved analysis "CFG_GRIB": 29 records, each framed by its byte length
// (4-byte little-endian) before and after it. Integers and reals are 4-byte
// little-endian, identifiers 4 characters, the logical value -1 for true
// and 0 for false (read as true when its lowest bit is 1); arrays whole,
// first index fastest.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "message_log.h"
#include "platform/units.h"

namespace multicentre {

namespace {

using platform::Stop;

constexpr int kNhlevMax = 100;

// One record being assembled.
class RecordBytes {
public:
    RecordBytes& integer(int v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    RecordBytes& real(float v) { return integer(static_cast<int>(std::bit_cast<std::uint32_t>(v))); }
    RecordBytes& id(const Id& v) {
        for (char c : v) bytes_.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The records of the file read one after another; every fault names the
// file and the record.
class SavedRecords {
public:
    explicit SavedRecords(const std::string& path) : path_(path) {
        file_ = platform::SequentialFile::open(path, platform::SequentialFile::Mode::Read);
        if (!file_) refuse("cannot be opened");
    }

    // The next record, which must hold exactly bytes bytes.
    void next(std::size_t bytes, const char* what) {
        ++number_;
        what_ = what;
        std::optional<std::vector<std::uint8_t>> record = file_->read_record();
        if (!record) refuse("ends early or is badly framed");
        if (record->size() != bytes) {
            refuse("holds " + std::to_string(record->size()) + " bytes, not " + std::to_string(bytes));
        }
        record_ = std::move(*record);
        at_ = 0;
    }

    int integer() {
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i) u = (u << 8) | record_[at_ + static_cast<std::size_t>(i)];
        at_ += 4;
        return static_cast<int>(u);
    }
    float real() {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(integer()));
        if (!std::isfinite(v)) refuse("holds a value that is not a number");
        return v;
    }
    Id id() {
        Id v;
        for (char& c : v) {
            c = static_cast<char>(record_[at_++]);
            if (c < ' ' || c > '~') refuse("holds an identifier that is not text");
        }
        return v;
    }
    // An integer that must lie within lo..hi.
    int integer(int lo, int hi) {
        const int v = integer();
        if (v < lo || v > hi) {
            refuse("holds " + std::to_string(v) + " outside " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        return v;
    }

    void expect_end() {
        if (file_->read_record()) refuse("is followed by further records");
    }

    [[noreturn]] void refuse(const std::string& why) {
        const std::string where =
            number_ == 0 ? "the file" : "record " + std::to_string(number_) + " (" + what_ + ")";
        throw logged(Stop::plain(1).line("Saved analysis refused: ", path_).line(" " + where + " " + why));
    }

private:
    std::string path_;
    std::unique_ptr<platform::SequentialFile> file_;
    std::vector<std::uint8_t> record_;
    std::size_t at_ = 0;
    int number_ = 0;
    std::string what_;
};

}  // namespace

void save_analysis(const Analysis& a, const std::string& path) {
    std::vector<RecordBytes> r(29);
    r[0].integer(a.buffer_size);
    r[1].integer(a.nlvl);
    r[2].id(a.model);
    for (const SurfaceSlot& s : a.surface) {
        r[3].integer(s.parameter);
        r[4].integer(s.level_type);
        r[5].integer(s.other_level_type);
        r[6].integer(s.level_value);
        r[7].id(s.id);
        r[8].real(s.factor);
        r[9].integer(s.exists);
    }
    for (const UpperSlot& u : a.upper) {
        r[10].integer(u.parameter);
        r[11].id(u.id);
        r[12].real(u.factor);
    }
    for (int l = 0; l < kMaxLevels; ++l) {
        for (const auto& column : a.exist1) r[13].integer(column[static_cast<std::size_t>(l)]);
    }
    r[14].integer(static_cast<int>(a.sigl.size()));
    for (float v : a.sigl) r[15].real(v);
    r[16].integer(a.kvc);
    for (int e = 1; e <= 25; ++e) {
        r[17].integer(a.kpds(e));
        r[18].integer(a.kgds(e));
        r[19].integer(a.kptr(e));
    }
    r[20].integer(a.grid.nlon).integer(a.grid.nlat);
    r[21].integer(a.grid.nlon).integer(a.grid.nlat);
    r[22].integer(a.ilon1).integer(a.jlat1);
    r[23].real(a.grid.clat1).real(a.grid.clon1);
    r[24].real(a.grid.dlon).real(a.grid.dlat);
    r[25].integer(a.vcoord.nhlev);
    for (float v : a.vcoord.a) r[26].real(v);
    for (float v : a.vcoord.b) r[27].real(v);
    r[28].integer(a.rtime ? -1 : 0);

    auto file = platform::SequentialFile::open(path, platform::SequentialFile::Mode::Write);
    bool ok = file != nullptr;
    for (const RecordBytes& record : r) ok = ok && file->write_record(record.bytes());
    ok = ok && file->close();
    if (!ok) throw logged(Stop::plain(1).line("Unable to write the saved analysis: ", path));
}

void setprog(Metdata& md, const std::string& path) {
    log("SUBROUTINE setprog ...");
    SavedRecords in(path);
    Analysis a;
    in.next(4, "buffer size");
    a.buffer_size = in.integer(kFirstBufferSize, static_cast<int>(kMaxMessageLength));
    log("Buffer allocation: ", a.buffer_size);
    in.next(4, "number of levels");
    a.nlvl = in.integer(0, kMaxLevels);
    in.next(4, "model");
    a.model = in.id();

    constexpr std::size_t surface = kSurfaceSlots * 4, upper = kUpperSlots * 4;
    in.next(surface, "surface parameters");
    for (SurfaceSlot& s : a.surface) s.parameter = in.integer();
    in.next(surface, "surface level types");
    for (SurfaceSlot& s : a.surface) s.level_type = in.integer();
    in.next(surface, "other surface level types");
    for (SurfaceSlot& s : a.surface) s.other_level_type = in.integer();
    in.next(surface, "surface level values");
    for (SurfaceSlot& s : a.surface) s.level_value = in.integer();
    in.next(surface, "surface identifiers");
    for (SurfaceSlot& s : a.surface) s.id = in.id();
    in.next(surface, "surface factors");
    for (SurfaceSlot& s : a.surface) s.factor = in.real();
    in.next(surface, "surface presence");
    for (SurfaceSlot& s : a.surface) s.exists = in.integer(0, 1);
    in.next(upper, "upper parameters");
    for (UpperSlot& u : a.upper) u.parameter = in.integer();
    in.next(upper, "upper identifiers");
    for (UpperSlot& u : a.upper) u.id = in.id();
    in.next(upper, "upper factors");
    for (UpperSlot& u : a.upper) u.factor = in.real();
    in.next(upper * kMaxLevels, "upper presence");
    for (int l = 0; l < kMaxLevels; ++l) {
        for (auto& column : a.exist1) column[static_cast<std::size_t>(l)] = in.integer(0, 1);
    }

    in.next(4, "number of level values");
    const int n = in.integer(1, kMaxLevelValues);
    if (a.nlvl > n) in.refuse("announces more levels (" + std::to_string(a.nlvl) + ") than level values");
    log("Vertical array allocation: ", n);
    in.next(4 * static_cast<std::size_t>(n), "level values");
    a.sigl.resize(static_cast<std::size_t>(n));
    for (float& v : a.sigl) v = in.real();
    in.next(4, "vertical coordinate");
    a.kvc = in.integer(0, 4);
    in.next(100, "product definition");
    for (int e = 1; e <= 25; ++e) a.kpds(e) = in.integer();
    in.next(100, "grid description");
    for (int e = 1; e <= 25; ++e) a.kgds(e) = in.integer();
    in.next(100, "section lengths");
    for (int e = 1; e <= 25; ++e) a.kptr(e) = in.integer();
    in.next(8, "grid shape");
    const int shape_lon = in.integer(1, 0x7FFFFFFF), shape_lat = in.integer(1, 0x7FFFFFFF);
    in.next(8, "grid size");
    a.grid.nlon = in.integer(1, 0x7FFFFFFF);
    a.grid.nlat = in.integer(1, 0x7FFFFFFF);
    if (a.grid.nlon != shape_lon || a.grid.nlat != shape_lat) in.refuse("differs from the grid shape");
    if (a.grid.points() > kMaxInputPoints) {
        in.refuse("gives " + std::to_string(a.grid.points()) + " points, more than " + std::to_string(kMaxInputPoints));
    }
    in.next(8, "output window");
    a.ilon1 = in.integer();
    a.jlat1 = in.integer();
    in.next(8, "first latitude and longitude");
    a.grid.clat1 = in.real();
    a.grid.clon1 = in.real();
    in.next(8, "spacings");
    a.grid.dlon = in.real();
    a.grid.dlat = in.real();
    if (!(a.grid.dlon > 0.0f) || a.grid.dlat == 0.0f) in.refuse("holds a spacing of 0 or below");
    in.next(4, "hybrid half levels");
    a.vcoord.nhlev = in.integer(0, kNhlevMax);
    in.next(4 * kNhlevMax, "hybrid A");
    for (float& v : a.vcoord.a) v = in.real();
    in.next(4 * kNhlevMax, "hybrid B");
    for (float& v : a.vcoord.b) v = in.real();
    in.next(4, "time order");
    a.rtime = (in.integer() & 1) != 0;
    in.expect_end();

    // The last row and column follow from the first, the spacing and the size.
    a.grid.clat2 = a.grid.clat1 + static_cast<float>(a.grid.nlat - 1) * a.grid.dlat;
    a.grid.clon2 = a.grid.clon1 + static_cast<float>(a.grid.nlon - 1) * a.grid.dlon;

    md.analysis = std::move(a);
    md.field.kpds = md.analysis.kpds;
    md.field.kgds = md.analysis.kgds;
    md.field.kptr = md.analysis.kptr;
    grib::vcoord() = md.analysis.vcoord;
    allocate_input_arrays(md);
    log_rule(57);
}

}  // namespace multicentre
