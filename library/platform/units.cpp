// Numbered units and the files they hold.
#include "platform/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

namespace platform {

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

namespace {

bool close_stream(std::FILE*& file) {
    if (!file) return true;
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    return ok;
}

// Byte offset of record n, or -1 when n is not a record number or the
// offset would not fit in 64 bits.
off_t record_offset(std::int64_t n, std::size_t length) {
    if (n < 1 || length == 0) return -1;
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (static_cast<std::uint64_t>(n - 1) > max / length) return -1;
    return static_cast<off_t>(static_cast<std::uint64_t>(n - 1) * length);
}

}  // namespace

// ---------------------------------------------------------------- DirectFile

std::unique_ptr<DirectFile> DirectFile::open(const std::string& path, std::size_t record_length,
                                             Access access) {
    if (record_length == 0) return nullptr;
    std::FILE* file = nullptr;
    if (access == Access::ReadWrite) {
        // Created when absent, contents kept when present.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0) return nullptr;
        file = ::fdopen(fd, "r+b");
        if (!file) {
            ::close(fd);
            return nullptr;
        }
    } else {
        file = std::fopen(path.c_str(), "rb");
        if (!file) return nullptr;
    }
    std::unique_ptr<DirectFile> direct(new DirectFile());
    direct->path_ = path;
    direct->file_ = file;
    direct->record_length_ = record_length;
    direct->writable_ = access == Access::ReadWrite;
    return direct;
}

DirectFile::~DirectFile() { close_stream(file_); }

bool DirectFile::write_record(std::int64_t n, std::span<const std::uint8_t> data) {
    if (!file_ || !writable_ || data.size() > record_length_) return false;
    const off_t offset = record_offset(n, record_length_);
    if (offset < 0 || ::fseeko(file_, offset, SEEK_SET) != 0) return false;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size()) return false;
    // A short record is completed with zero bytes.
    static constexpr std::array<std::uint8_t, 4096> zeros{};
    for (std::size_t left = record_length_ - data.size(); left > 0;) {
        const std::size_t chunk = std::min(left, zeros.size());
        if (std::fwrite(zeros.data(), 1, chunk, file_) != chunk) return false;
        left -= chunk;
    }
    return true;
}

std::optional<std::size_t> DirectFile::read_record(std::int64_t n, std::span<std::uint8_t> out) {
    if (!file_ || out.size() > record_length_) return std::nullopt;
    const off_t offset = record_offset(n, record_length_);
    if (offset < 0 || offset >= size_bytes()) return std::nullopt;
    if (::fseeko(file_, offset, SEEK_SET) != 0) return std::nullopt;
    const std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file_);
    if (std::ferror(file_)) {
        std::clearerr(file_);
        return std::nullopt;
    }
    std::clearerr(file_);
    std::fill(out.begin() + got, out.end(), 0);
    return got;
}

std::int64_t DirectFile::size_bytes() const {
    if (!file_) return -1;
    std::fflush(file_);
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0) return -1;
    return info.st_size;
}

bool DirectFile::truncate_records(std::int64_t n) {
    if (!file_ || !writable_ || n < 0) return false;
    const off_t end = n == 0 ? 0 : record_offset(n + 1, record_length_);
    if (end < 0 || std::fflush(file_) != 0) return false;
    return ::ftruncate(::fileno(file_), end) == 0;
}

bool DirectFile::flush() { return file_ && std::fflush(file_) == 0; }

bool DirectFile::close() { return close_stream(file_); }

// ------------------------------------------------------------------ TextFile

std::unique_ptr<TextFile> TextFile::open(const std::string& path, Mode mode) {
    const char* how = mode == Mode::Read ? "r" : mode == Mode::Write ? "w" : "a";
    std::FILE* file = std::fopen(path.c_str(), how);
    if (!file) return nullptr;
    std::unique_ptr<TextFile> text(new TextFile());
    text->path_ = path;
    text->file_ = file;
    return text;
}

TextFile::~TextFile() { close_stream(file_); }

std::optional<std::string> TextFile::read_line() {
    if (!file_) return std::nullopt;
    std::string line;
    bool any = false;
    int c;
    while ((c = std::getc(file_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool TextFile::write_line(const std::string& line) {
    if (!file_) return false;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    return !std::ferror(file_);
}

bool TextFile::close() { return close_stream(file_); }

// ------------------------------------------------------------ SequentialFile

namespace {

void put_length(std::array<std::uint8_t, 4>& bytes, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
}

std::uint32_t get_length(const std::array<std::uint8_t, 4>& bytes) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | bytes[i];
    return n;
}

}  // namespace

std::unique_ptr<SequentialFile> SequentialFile::open(const std::string& path, Mode mode) {
    std::FILE* file = std::fopen(path.c_str(), mode == Mode::Read ? "rb" : "wb");
    if (!file) return nullptr;
    std::unique_ptr<SequentialFile> sequential(new SequentialFile());
    sequential->path_ = path;
    sequential->file_ = file;
    return sequential;
}

SequentialFile::~SequentialFile() { close_stream(file_); }

bool SequentialFile::write_record(std::span<const std::uint8_t> data) {
    if (!file_ || data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    std::array<std::uint8_t, 4> frame;
    put_length(frame, static_cast<std::uint32_t>(data.size()));
    return std::fwrite(frame.data(), 1, 4, file_) == 4 &&
           (data.empty() || std::fwrite(data.data(), 1, data.size(), file_) == data.size()) &&
           std::fwrite(frame.data(), 1, 4, file_) == 4;
}

std::optional<std::vector<std::uint8_t>> SequentialFile::read_record() {
    if (!file_) return std::nullopt;
    std::array<std::uint8_t, 4> head, tail;
    if (std::fread(head.data(), 1, 4, file_) != 4) return std::nullopt;
    const std::uint32_t length = get_length(head);
    // The length comes from the file: check it against what is left before
    // sizing anything by it.
    struct stat info {};
    const off_t here = ::ftello(file_);
    if (::fstat(::fileno(file_), &info) != 0 || here < 0 ||
        static_cast<std::uint64_t>(info.st_size - here) < std::uint64_t{length} + 4) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(length);
    if (length > 0 && std::fread(data.data(), 1, length, file_) != length) return std::nullopt;
    if (std::fread(tail.data(), 1, 4, file_) != 4 || get_length(tail) != length) return std::nullopt;
    return data;
}

bool SequentialFile::close() { return close_stream(file_); }

// --------------------------------------------------------------------- Units

Units& Units::instance() {
    static Units table;
    return table;
}

UnitFile* Units::find(int unit) const {
    for (const auto& [number, file] : table_) {
        if (number == unit) return file.get();
    }
    return nullptr;
}

bool Units::is_open(int unit) const { return find(unit) != nullptr; }

int Units::first_free(int first, int last) const {
    for (int unit = first; unit <= last; ++unit) {
        if (!is_open(unit)) return unit;
    }
    return -1;
}

void Units::attach(int unit, std::unique_ptr<UnitFile> file) {
    close(unit);
    if (file) table_.emplace_back(unit, std::move(file));
}

bool Units::close(int unit) {
    const auto it = std::find_if(table_.begin(), table_.end(), [unit](const auto& e) { return e.first == unit; });
    if (it == table_.end()) return false;
    const bool ok = it->second->close();
    table_.erase(it);
    return ok;
}

void Units::close_all() {
    for (auto& [number, file] : table_) file->close();
    table_.clear();
}

}  // namespace platform
