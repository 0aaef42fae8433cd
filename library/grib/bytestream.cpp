// Byte-stream access to input files through 2048-byte records.
//
// Each unit keeps a position (record to read next and byte within it) and one
// record buffer. A record is fetched only when one of its bytes is needed, so
// a forward scan costs one record read per 2048 bytes and re-reading bytes of
// the held record costs none. A read succeeds only when every byte it asks for
// exists in the file.
#include "grib/bytestream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <memory>

#include "platform/process.h"
#include "platform/units.h"

namespace grib {
namespace {

constexpr int first_unit = 11;
constexpr int last_unit = 90;
constexpr std::size_t record_length = 2048;

// An input file opened by fcopen: the file read in 2048-byte records, the
// position of the next read (record from 1, byte within it from 0) and the
// one record held.
class ByteStream final : public platform::UnitFile {
public:
    static std::unique_ptr<ByteStream> open(const std::string& path) {
        auto file = platform::DirectFile::open(path, record_length, platform::DirectFile::Access::Read);
        if (!file) return nullptr;
        auto stream = std::unique_ptr<ByteStream>(new ByteStream());
        stream->file_ = std::move(file);
        stream->path_ = path;
        return stream;
    }

    void position(std::int64_t offset) {
        record_ = offset / static_cast<std::int64_t>(record_length) + 1;
        next_byte_ = static_cast<std::size_t>(offset % static_cast<std::int64_t>(record_length));
    }

    // Copies count bytes from the position into out and moves past them;
    // false (position unchanged, no record held) when any of them lies
    // beyond the end of the file. Bytes within one record come from the
    // record held (fetched when needed); a read that crosses records, a
    // whole message say, is one positioned read straight into out.
    bool read(std::uint8_t* out, std::size_t count) {
        if (count == 0) return true;  // nothing asked, wherever the position is
        const std::int64_t offset = (record_ - 1) * static_cast<std::int64_t>(record_length) +
                                    static_cast<std::int64_t>(next_byte_);
        if (next_byte_ + count <= record_length) {
            if (held_ != record_) {
                const auto got = file_->read_record(record_, bytes_);
                if (!got) {
                    forget_record();
                    return false;
                }
                held_ = record_;
                valid_ = *got;
            }
            if (next_byte_ + count > valid_) {
                // The read runs past the end of the file.
                forget_record();
                return false;
            }
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_byte_), count, out);
        } else {
            const auto got = file_->read_at(offset, std::span<std::uint8_t>(out, count));
            if (!got || *got != count) {
                forget_record();
                return false;
            }
        }
        position(offset + static_cast<std::int64_t>(count));
        return true;
    }

    bool close() override {
        forget_record();
        return file_ ? file_->close() : true;
    }

private:
    ByteStream() = default;
    void forget_record() {
        held_ = 0;
        valid_ = 0;
    }

    std::unique_ptr<platform::DirectFile> file_;
    std::int64_t record_ = 1;    // record to read next, from 1
    std::size_t next_byte_ = 0;  // next byte within it, from 0
    std::array<std::uint8_t, record_length> bytes_{};
    std::int64_t held_ = 0;  // record held in bytes_, 0 for none
    std::size_t valid_ = 0;  // bytes of it that exist in the file
};

ByteStream* stream_file(const char* routine, int unit) {
    if (unit < first_unit || unit > last_unit) {
        platform::say(std::string("ERROR ") + routine + ": unit out of range (11-90) -", unit);
        return nullptr;
    }
    ByteStream* stream = platform::units().get<ByteStream>(unit);
    if (stream == nullptr) platform::say(std::string("ERROR ") + routine + ": unit not open -", unit);
    return stream;
}

bool position(const char* routine, int unit, std::int64_t offset) {
    ByteStream* stream = stream_file(routine, unit);
    if (stream == nullptr) return true;
    if (offset < 0) {
        // Reported as record offset/2048 + 1 (the division truncating), as
        // for any position; -2047 to -1 would give record 1, so they are
        // reported as record 0. Nothing changes.
        const std::int64_t record = std::min<std::int64_t>(offset / static_cast<std::int64_t>(record_length) + 1, 0);
        platform::say(std::string("ERROR ") + routine + ": position to record -", record);
        return true;
    }
    stream->position(offset);
    return false;
}

}  // namespace

int fcopen(const std::string& file_name, std::string_view mode) {
    const int unit = platform::units().first_free(first_unit, last_unit);
    if (unit < 0) {
        platform::say("ERROR fcopen: too many files have been opened -", last_unit + 1);
        return -1;
    }
    // Every mode reads: the byte stream has no write routine, so a "w" or
    // "rw" open must not create or alter the file.
    if (mode.empty() || std::string_view("rRwW").find(mode.front()) == std::string_view::npos) {
        platform::say("ERROR fcopen: invalid mode selection -", mode);
        return -1;
    }
    auto stream = ByteStream::open(file_name);
    if (!stream) {
        platform::say("ERROR fcopen: unable to open file -", file_name);
        return -1;
    }
    platform::units().attach(unit, std::move(stream));
    return unit;
}

bool fcptps(int unit, std::int32_t offset) { return position("fcptps", unit, offset); }

bool fcptpd(int unit, std::int64_t offset) { return position("fcptpd", unit, offset); }

bool fcread(int unit, std::span<std::uint8_t> buffer, int item_size, int item_count) {
    ByteStream* stream = stream_file("fcread", unit);
    if (stream == nullptr) return true;
    const std::int64_t width = std::abs(std::int64_t{item_size});
    if (item_count < 0) {
        platform::say("ERROR fcread: item count below zero -", item_count);
        return true;
    }
    const std::int64_t total = width * item_count;
    if (static_cast<std::uint64_t>(total) > buffer.size()) {
        platform::say("ERROR fcread: buffer too small - bytes requested, buffer length:", total, buffer.size());
        return true;
    }
    const auto count = static_cast<std::size_t>(total);
    if (!stream->read(buffer.data(), count)) return true;

    if (item_size < 0) {
        for (std::size_t start = 0; start < count; start += static_cast<std::size_t>(width)) {
            std::reverse(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                         buffer.begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(width)));
        }
    }
    return false;
}

bool fcclos(int unit) {
    if (stream_file("fcclos", unit) == nullptr) return true;
    return !platform::units().close(unit);
}

}  // namespace grib
