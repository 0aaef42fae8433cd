// The saved analysis "CFG_GRIB": 29 records, each framed by its byte length
// (4-byte little-endian) before and after it. Integers and reals are 4-byte
// little-endian, identifiers 4 characters, the logical value -1 for true
// and 0 for false (read as true when its lowest bit is 1); arrays whole,
// first index fastest.
//
// The layout is written down once (`layout`) and walked by the writer and
// by the reader, which checks every size and count before it is used.
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "message_log.h"
#include "platform/byte_order.h"
#include "platform/units.h"

namespace multicentre {

namespace {

using platform::Stop;

// Upper bound of the hybrid half levels. It also fixes the hybrid A and B records at 4 * 100 = 400
// bytes each.
constexpr int kNhlevMax = 100;
// The largest 32-bit signed value, the bound for the grid sizes before the point-count check.
constexpr int kMaxSize = 0x7FFFFFFF;

// The records in order. Each names itself, gives its length in bytes and
// its fields; check() states what the reader requires of the values read
// so far (the writer has nothing to check).
template <class Io>
void layout(Io& io, Analysis& a) {
    // Four bytes for each slot in the per-slot records.
    constexpr std::size_t surface = kSurfaceSlots * 4, upper = kUpperSlots * 4;
    io.record("buffer size", 4, [&] { io.integer(a.buffer_size, kFirstBufferSize, kMaxMessageLength); });
    io.record("number of levels", 4, [&] { io.integer(a.nlvl, 0, kMaxLevels); });
    io.record("model", 4, [&] { io.id(a.model); });
    io.record("surface parameters", surface, [&] { for (auto& s : a.surface) io.integer(s.parameter); });
    io.record("surface level types", surface, [&] { for (auto& s : a.surface) io.integer(s.level_type); });
    io.record("other surface level types", surface, [&] { for (auto& s : a.surface) io.integer(s.other_level_type); });
    io.record("surface level values", surface, [&] { for (auto& s : a.surface) io.integer(s.level_value); });
    io.record("surface identifiers", surface, [&] { for (auto& s : a.surface) io.id(s.id); });
    io.record("surface factors", surface, [&] { for (auto& s : a.surface) io.real(s.factor); });
    io.record("surface presence", surface, [&] { for (auto& s : a.surface) io.integer(s.exists, 0, 1); });
    io.record("upper parameters", upper, [&] { for (auto& u : a.upper) io.integer(u.parameter); });
    io.record("upper identifiers", upper, [&] { for (auto& u : a.upper) io.id(u.id); });
    io.record("upper factors", upper, [&] { for (auto& u : a.upper) io.real(u.factor); });
    // Levels run outer and slot columns inner, so within the record the slot index varies fastest.
    io.record("upper presence", upper * kMaxLevels, [&] {
        for (std::size_t l = 0; l < kMaxLevels; ++l) {
            for (auto& column : a.exist1) io.integer(column[l], 0, 1);
        }
    });
    // The count is read within 1..kMaxLevelValues and sigl is resized to it. This is why the next
    // record's length, 4 * sigl.size(), is already checked when it is used.
    io.record("number of level values", 4, [&] { io.size(a.sigl, 1, kMaxLevelValues); });
    io.check(a.nlvl <= static_cast<int>(a.sigl.size()),
             [&] { return "announces more levels (" + std::to_string(a.nlvl) + ") than level values"; });
    io.record("level values", 4 * a.sigl.size(), [&] { for (float& v : a.sigl) io.real(v); });
    io.record("vertical coordinate", 4, [&] { io.integer(a.kvc, 0, 4); });
    io.record("product definition", 100, [&] { for (int& v : a.kpds) io.integer(v); });
    io.record("grid description", 100, [&] { for (int& v : a.kgds) io.integer(v); });
    io.record("section lengths", 100, [&] { for (int& v : a.kptr) io.integer(v); });
    // The shape, then the size: the same two numbers.
    int shape_lon = a.grid.nlon, shape_lat = a.grid.nlat;
    io.record("grid shape", 8, [&] {
        io.integer(shape_lon, 1, kMaxSize);
        io.integer(shape_lat, 1, kMaxSize);
    });
    io.record("grid size", 8, [&] {
        io.integer(a.grid.nlon, 1, kMaxSize);
        io.integer(a.grid.nlat, 1, kMaxSize);
    });
    io.check(a.grid.nlon == shape_lon && a.grid.nlat == shape_lat, [] { return std::string("differs from the grid shape"); });
    // Checked before any input array is sized from these dimensions.
    io.check(a.grid.points() <= kMaxInputPoints, [&] {
        return "gives " + std::to_string(a.grid.points()) + " points, more than " + std::to_string(kMaxInputPoints);
    });
    io.record("output window", 8, [&] {
        io.integer(a.ilon1);
        io.integer(a.jlat1);
    });
    io.record("first latitude and longitude", 8, [&] {
        io.real(a.grid.clat1);
        io.real(a.grid.clon1);
    });
    io.record("spacings", 8, [&] {
        io.real(a.grid.dlon);
        io.real(a.grid.dlat);
    });
    // dlat may be negative, for rows stored north to south, but it may not be 0.
    io.check(a.grid.dlon > 0.0f && a.grid.dlat != 0.0f, [] { return std::string("holds a spacing of 0 or below"); });
    io.record("hybrid half levels", 4, [&] { io.integer(a.vcoord.nhlev, 0, kNhlevMax); });
    io.record("hybrid A", 4 * kNhlevMax, [&] { for (float& v : a.vcoord.a) io.real(v); });
    io.record("hybrid B", 4 * kNhlevMax, [&] { for (float& v : a.vcoord.b) io.real(v); });
    io.record("time order", 4, [&] { io.logical(a.rtime); });
}

// Ignores record names, lengths and bounds. Each record call serialises its fields into bytes_ and
// writes them as one framed record.
class Writer {
public:
    explicit Writer(platform::SequentialFile& file) : file_(file) {}

    void record(const char*, std::size_t, const std::function<void()>& fields) {
        bytes_.clear();
        fields();
        // The write comes first, so every later record is still written after a failure, but ok_
        // stays false.
        ok_ = file_.write_record(bytes_) && ok_;
    }
    // The bounds are ignored, and the value is written as its 32-bit two's-complement pattern.
    void integer(int v, int = 0, std::int64_t = 0) {
        platform::put_le32(bytes_, static_cast<std::uint32_t>(v));
    }
    // A real is stored as its IEEE bit pattern, passed through integer.
    void real(float v) { integer(static_cast<int>(std::bit_cast<std::uint32_t>(v))); }
    void id(const Id& v) {
        for (char c : v) bytes_.push_back(static_cast<std::uint8_t>(c));
    }
    // True is written as -1, and the reader takes any odd value as true.
    void logical(bool v) { integer(v ? -1 : 0); }
    // Writes the vector's length, which becomes the count the reader checks.
    void size(const std::vector<float>& v, int, int) { integer(static_cast<int>(v.size())); }
    template <class Why>
    void check(bool, Why&&) {}
    bool ok() const { return ok_; }

private:
    platform::SequentialFile& file_;
    std::vector<std::uint8_t> bytes_;
    bool ok_ = true;
};

// Reads the records one after another; every fault names the file and the
// record, and nothing is sized by a value before it has been checked.
class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {
        file_ = platform::SequentialFile::open(path, platform::SequentialFile::Mode::Read);
        if (!file_) refuse("cannot be opened");
    }

    // number_ and what_ are set before reading, so every fault names this record. The length must
    // equal the layout's figure exactly, because the field readers index record_ without bounds
    // checks of their own.
    void record(const char* what, std::size_t bytes, const std::function<void()>& fields) {
        ++number_;
        what_ = what;
        std::optional<std::vector<std::uint8_t>> record = file_->read_record();
        if (!record) refuse("ends early or is badly framed");
        if (record->size() != bytes) {
            refuse("holds " + std::to_string(record->size()) + " bytes, not " + std::to_string(bytes));
        }
        record_ = std::move(*record);
        at_ = 0;
        fields();
    }
    void integer(int& v) {
        v = static_cast<int>(platform::le32(record_, at_));
        at_ += 4;
    }
    // An integer that must lie within lo..hi.
    void integer(int& v, int lo, std::int64_t hi) {
        integer(v);
        if (v < lo || v > hi) {
            refuse("holds " + std::to_string(v) + " outside " + std::to_string(lo) + " to " + std::to_string(hi));
        }
    }
    // NaN and infinities are refused, so no later arithmetic meets them.
    void real(float& v) {
        int bits = 0;
        integer(bits);
        v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (!std::isfinite(v)) refuse("holds a value that is not a number");
    }
    // Each character must be printable ASCII, from space to tilde.
    void id(Id& v) {
        for (char& c : v) {
            c = static_cast<char>(record_[at_++]);
            if (c < ' ' || c > '~') refuse("holds an identifier that is not text");
        }
    }
    // Only the lowest bit counts: -1 and 1 read as true, 0 and 2 as false.
    void logical(bool& v) {
        int bits = 0;
        integer(bits);
        v = (bits & 1) != 0;
    }
    void size(std::vector<float>& v, int lo, int hi) {
        int n = 0;
        integer(n, lo, hi);
        v.assign(static_cast<std::size_t>(n), 0.0f);
    }
    // The message is built only when the check fails.
    template <class Why>
    void check(bool sound, Why&& why) {
        if (!sound) refuse(why());
    }

    // Any record after the 29th refuses the file.
    void expect_end() {
        if (file_->read_record()) refuse("is followed by further records");
    }

    // A short level-values record for four values, for example, gives "Saved analysis refused: "
    // with the path, then " record 16 (level values) holds 12 bytes, not 16". Before the first
    // record, the fault names "the file".
    [[noreturn]] void refuse(const std::string& why) {
        const std::string where =
            number_ == 0 ? "the file" : "record " + std::to_string(number_) + " (" + what_ + ")";
        throw Stop::plain(1).line("Saved analysis refused: ", path_).line(" " + where + " " + why);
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

// layout takes a modifiable Analysis, so the writer walks a copy.
void save_analysis(const Analysis& analysis, const std::string& path) {
    auto file = platform::SequentialFile::open(path, platform::SequentialFile::Mode::Write);
    bool ok = file != nullptr;
    if (ok) {
        Analysis a = analysis;
        Writer out(*file);
        layout(out, a);
        // Close is tried only when every record was written. Any failure to open, write or close
        // throws a plain output failure with status 1.
        ok = out.ok() && file->close();
    }
    if (!ok) throw platform::OutputFailure::plain(1).line("Unable to write the saved analysis: ", path);
}

// The whole file is read and checked, and trailing records are refused, before md is touched.
void setprog(Metdata& md, const std::string& path) {
    log("SUBROUTINE setprog ...");
    Reader in(path);
    Analysis a;
    layout(in, a);
    in.expect_end();
    log("Buffer allocation: ", a.buffer_size);
    log("Vertical array allocation: ", a.sigl.size());

    // The last row and column follow from the first, the spacing and the size.
    a.grid.clat2 = a.grid.clat1 + static_cast<float>(a.grid.nlat - 1) * a.grid.dlat;
    // For example, clon1 0, dlon 1.5 and nlon 240 give clon2 = 358.5.
    a.grid.clon2 = a.grid.clon1 + static_cast<float>(a.grid.nlon - 1) * a.grid.dlon;

    // After the move, the field's section arrays and vertical coordinate are copied from
    // md.analysis, then the input arrays are allocated.
    md.analysis = std::move(a);
    md.field.kpds = md.analysis.kpds;
    md.field.kgds = md.analysis.kgds;
    md.field.kptr = md.analysis.kptr;
    md.field.vcoord = md.analysis.vcoord;
    allocate_input_arrays(md);
    log_rule(57);
}

}  // namespace multicentre
