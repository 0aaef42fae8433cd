// Numbered units and the files they hold.
#include "platform/units.h"

#include "platform/byte_order.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <limits>

namespace platform {

// record_offset needs a 64-bit off_t to reach records far into large files.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

namespace {

// The pointer is cleared even when fclose fails, so a second close does nothing and returns true.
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
    // This compares against max / length so the multiplication below cannot overflow. With length
    // 1000, record 1 is at 0 and record 3 at 2000.
    if (static_cast<std::uint64_t>(n - 1) > max / length) return -1;
    return static_cast<off_t>(static_cast<std::uint64_t>(n - 1) * length);
}

}  // namespace

// ---------------------------------------------------------------- DirectFile

// A direct-access file is read and written with positioned calls on its
// descriptor: one system call per record read or written, no buffer of the
// C library between the record and the file.

std::unique_ptr<DirectFile> DirectFile::open(const std::string& path, std::size_t record_length,
                                             Access access) {
    // A zero length is refused here, which also keeps record_offset from dividing by zero.
    if (record_length == 0) return nullptr;
    // ReadWrite: created when absent, contents kept when present.
    const int fd = access == Access::ReadWrite ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // A directory opens read-only without error, so fstat rejects it; the descriptor is closed on
    // every failed path.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<DirectFile> direct(new DirectFile());
    direct->path_ = path;
    direct->fd_ = fd;
    direct->record_length_ = record_length;
    direct->writable_ = access == Access::ReadWrite;
    return direct;
}

DirectFile::~DirectFile() { close(); }

bool DirectFile::write_record(std::int64_t n, std::span<const std::uint8_t> data) {
    return write_record(n, {}, data);
}

bool DirectFile::write_record(std::int64_t n, std::span<const std::uint8_t> head, std::span<const std::uint8_t> data) {
    // A closed or read-only file is refused, as is a head plus data longer than the record.
    if (fd_ < 0 || !writable_ || head.size() + data.size() > record_length_) return false;
    const off_t offset = record_offset(n, record_length_);
    if (offset < 0) return false;
    // The record as one gathered write: head, data, then zero bytes up to
    // the record length.
    static constexpr std::array<std::uint8_t, 65536> zeros{};
    // Sixteen pieces: head and data when they are not empty, then 64 KiB zero chunks for the rest.
    // Padding that is left over stays in pad for the loop further down.
    std::array<iovec, 16> parts{};
    int count = 0;
    std::size_t total = 0;
    auto add = [&](const std::uint8_t* bytes, std::size_t size) {
        if (size == 0) return;
        // iovec's base pointer is not const; pwritev only reads through it.
        parts[static_cast<std::size_t>(count)] = {const_cast<std::uint8_t*>(bytes), size};
        ++count;
        total += size;
    };
    add(head.data(), head.size());
    add(data.data(), data.size());
    std::size_t pad = record_length_ - head.size() - data.size();
    while (pad > 0 && count < static_cast<int>(parts.size())) {
        const std::size_t chunk = std::min(pad, zeros.size());
        add(zeros.data(), chunk);
        pad -= chunk;
    }
    std::size_t done = 0;
    while (done < total) {
        // Skip what earlier (partial) writes covered.
        std::array<iovec, 16> rest{};
        int rest_count = 0;
        // For example, with parts of 10 and 20 bytes and done = 15, the first part is dropped and
        // the second resumes at its byte 5 with 15 bytes.
        std::size_t skip = done;
        for (int k = 0; k < count; ++k) {
            const iovec& part = parts[static_cast<std::size_t>(k)];
            if (skip >= part.iov_len) {
                skip -= part.iov_len;
                continue;
            }
            rest[static_cast<std::size_t>(rest_count++)] = {static_cast<std::uint8_t*>(part.iov_base) + skip,
                                                            part.iov_len - skip};
            skip = 0;
        }
        const ssize_t wrote = ::pwritev(fd_, rest.data(), rest_count, offset + static_cast<off_t>(done));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (wrote == 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    // Padding beyond what one gathered write holds (index records of very
    // large grids): the remaining zero bytes.
    off_t at = offset + static_cast<off_t>(total);
    while (pad > 0) {
        const ssize_t wrote = ::pwrite(fd_, zeros.data(), std::min(pad, zeros.size()), at);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (wrote == 0) return false;
        pad -= static_cast<std::size_t>(wrote);
        at += static_cast<off_t>(wrote);
    }
    return true;
}

std::optional<std::size_t> DirectFile::read_at(std::int64_t offset, std::span<std::uint8_t> out) const {
    if (fd_ < 0 || offset < 0) return std::nullopt;
    // pread may return fewer bytes than asked, so this loops. A short count means the end of the
    // file was reached.
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;  // end of the file
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::optional<std::size_t> DirectFile::read_record(std::int64_t n, std::span<std::uint8_t> out) {
    // An out buffer shorter than the record reads only the record's first bytes; a longer one is
    // refused.
    if (fd_ < 0 || out.size() > record_length_) return std::nullopt;
    const off_t offset = record_offset(n, record_length_);
    if (offset < 0) return std::nullopt;
    const std::optional<std::size_t> got = read_at(offset, out);
    // A record wholly beyond the end of the file does not exist.
    if (!got || (*got == 0 && !out.empty())) return std::nullopt;
    // An empty buffer reads nothing, so existence is judged from the file size instead; a failed
    // fstat gives -1, which also gives nullopt.
    if (out.empty() && offset >= file_size()) return std::nullopt;
    // A record cut off by the end of the file has its missing tail zero-filled, and the count of
    // bytes actually read is returned.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(*got), out.end(), 0);
    return got;
}

std::int64_t DirectFile::file_size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

std::int64_t DirectFile::size_bytes() const { return file_size(); }

bool DirectFile::lock() {
    if (fd_ < 0) return false;
    for (;;) {
        // With LOCK_NB the call fails at once when another process holds the lock; only EINTR is
        // retried. The lock lasts while the descriptor stays open.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool DirectFile::truncate_records(std::int64_t n) {
    if (fd_ < 0 || !writable_ || n < 0) return false;
    // Records 1..n are kept: the file ends where record n+1 would start. With length 100 and n = 3
    // that is 300 bytes; n = 0 empties the file.
    const off_t end = n == 0 ? 0 : record_offset(n + 1, record_length_);
    if (end < 0) return false;
    return ::ftruncate(fd_, end) == 0;
}

// Writes go straight to the descriptor, so nothing is pending; the result only reports whether the
// file is open.
bool DirectFile::flush() { return fd_ >= 0; }

bool DirectFile::close() {
    if (fd_ < 0) return true;
    // fd_ is cleared even when close fails, so the destructor does not close again.
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
}

// ------------------------------------------------------------------ TextFile

std::unique_ptr<TextFile> TextFile::claim(const std::string& path, bool& busy) {
    // busy becomes true only when another process holds the lock; every other failure leaves it
    // false.
    busy = false;
    // Opened without emptying it: a file another run holds stays as it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // A device or a pipe (a log sent to /dev/null) is neither locked nor
    // emptied: it is no file of this folder, and runs in other folders
    // may write to it at the same time.
    struct stat status {};
    // When fstat fails, the file is treated as regular and is locked and emptied.
    const bool device = ::fstat(fd, &status) == 0 && !S_ISREG(status.st_mode);
    while (!device) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        busy = errno == EWOULDBLOCK;
        ::close(fd);
        return nullptr;
    }
    // Truncation comes only after the lock is won. fdopen takes over the descriptor, and with it
    // the lock, until the stream is closed; on failure the descriptor is closed here.
    std::FILE* file = device || ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<TextFile> text(new TextFile());
    text->path_ = path;
    text->file_ = file;
    return text;
}

std::unique_ptr<TextFile> TextFile::open(const std::string& path, Mode mode) {
    // Write empties an existing file and Append keeps it. Unlike claim, no lock is taken.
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
    // This is the same reading as read_stdin_line: an empty line differs from the end of input,
    // and a trailing carriage return is dropped.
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
    // The stream's error indicator stays set after any failed write, so this also reports failures
    // of earlier lines.
    return !std::ferror(file_);
}

bool TextFile::close() { return close_stream(file_); }

// ------------------------------------------------------------ SequentialFile

std::unique_ptr<SequentialFile> SequentialFile::open(const std::string& path, Mode mode) {
    // In write mode an existing file is emptied.
    std::FILE* file = std::fopen(path.c_str(), mode == Mode::Read ? "rb" : "wb");
    if (!file) return nullptr;
    std::unique_ptr<SequentialFile> sequential(new SequentialFile());
    sequential->path_ = path;
    sequential->file_ = file;
    return sequential;
}

SequentialFile::~SequentialFile() { close_stream(file_); }

bool SequentialFile::write_record(std::span<const std::uint8_t> data) {
    // The length frame must hold the size as a signed 32-bit value, so larger records are refused.
    if (!file_ || data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    std::vector<std::uint8_t> frame;
    // A 3-byte record becomes 11 bytes: 03 00 00 00, the data, then 03 00 00 00 again.
    put_le32(frame, static_cast<std::uint32_t>(data.size()));
    return std::fwrite(frame.data(), 1, 4, file_) == 4 &&
           (data.empty() || std::fwrite(data.data(), 1, data.size(), file_) == data.size()) &&
           std::fwrite(frame.data(), 1, 4, file_) == 4;
}

std::optional<std::vector<std::uint8_t>> SequentialFile::read_record() {
    if (!file_) return std::nullopt;
    std::array<std::uint8_t, 4> head, tail;
    // A clean end of file and a short head both give nullopt; at_end tells them apart.
    if (std::fread(head.data(), 1, 4, file_) != 4) return std::nullopt;
    const std::uint32_t length = le32(head);
    // The length comes from the file: check it against what is left before
    // sizing anything by it.
    struct stat info {};
    const off_t here = ::ftello(file_);
    // The remaining bytes must hold the data and the 4-byte tail. Otherwise a damaged length could
    // size a huge vector.
    if (::fstat(::fileno(file_), &info) != 0 || here < 0 ||
        static_cast<std::uint64_t>(info.st_size - here) < std::uint64_t{length} + 4) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(length);
    if (length > 0 && std::fread(data.data(), 1, length, file_) != length) return std::nullopt;
    // The tail length must equal the head length.
    if (std::fread(tail.data(), 1, 4, file_) != 4 || le32(tail) != length) return std::nullopt;
    return data;
}

bool SequentialFile::at_end() const {
    struct stat info {};
    const off_t here = file_ ? ::ftello(file_) : -1;
    // True only when the position equals the file size; false for a closed file or when either
    // call fails.
    return here >= 0 && ::fstat(::fileno(file_), &info) == 0 && here == info.st_size;
}

bool SequentialFile::close() { return close_stream(file_); }

// --------------------------------------------------------------------- Units

Units& Units::instance() {
    // A function-local static: one table per process, created on first use.
    static Units table;
    return table;
}

UnitFile* Units::find(int unit) const {
    // A linear search returning the first match; attach closes any old entry first, so each unit
    // number has at most one.
    for (const auto& [number, file] : table_) {
        if (number == unit) return file.get();
    }
    return nullptr;
}

bool Units::is_open(int unit) const { return find(unit) != nullptr; }

// The lowest unit in first..last that is not open, or -1 when all are open or last < first.
int Units::first_free(int first, int last) const {
    for (int unit = first; unit <= last; ++unit) {
        if (!is_open(unit)) return unit;
    }
    return -1;
}

void Units::attach(int unit, std::unique_ptr<UnitFile> file) {
    // Any file already on this unit is closed first, and its result is ignored. A null file just
    // frees the unit.
    close(unit);
    if (file) table_.emplace_back(unit, std::move(file));
}

bool Units::close(int unit) {
    const auto it = std::find_if(table_.begin(), table_.end(), [unit](const auto& e) { return e.first == unit; });
    if (it == table_.end()) return false;
    // The entry is removed whether or not its close succeeded; the result reports only that close.
    const bool ok = it->second->close();
    table_.erase(it);
    return ok;
}

void Units::close_all() {
    // Close results are ignored, and the table is emptied, which destroys each file.
    for (auto& [number, file] : table_) file->close();
    table_.clear();
}

}  // namespace platform
