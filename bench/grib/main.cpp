// Decoder throughput: decodes every message of a GRIB file over and over
// with grbdec for about the given time (or a given number of passes) and
// prints messages, grid points and megabytes (of message bytes) per second.
//
//   grib_bench [file.grib1] [seconds]
//   grib_bench file.grib1 --passes N     (the side-by-side harness's %n)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "grib/grib.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// The file's bytes, mapped whole (pages from the page cache, mapped in one
// call rather than copied and faulted in one by one), and its messages as
// views into them.
class GribFile {
public:
    // The mapping is read-only and private, with all pages populated up front. If the file cannot
    // be opened, is empty, or cannot be mapped, bytes_ stays null and size_ stays 0, so no
    // messages are found and main reports "no GRIB messages".
    explicit GribFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end > 0) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(end), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map != MAP_FAILED) {
                bytes_ = static_cast<const std::uint8_t*>(map);
                size_ = static_cast<std::size_t>(end);
            }
        }
        ::close(fd);
        // The mapping stays valid after the descriptor is closed, so split can still read it.
        split();
    }
    // Copying is deleted because the destructor unmaps the file; two copies would unmap the same
    // pages twice.
    GribFile(const GribFile&) = delete;
    GribFile& operator=(const GribFile&) = delete;
    ~GribFile() {
        // munmap takes a non-const pointer, so the constness added for reading is cast away here.
        if (bytes_) ::munmap(const_cast<std::uint8_t*>(bytes_), size_);
    }

    const std::vector<Bytes>& messages() const { return messages_; }

private:
    void split();

    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::vector<Bytes> messages_;
};

void GribFile::split() {
    const std::uint8_t* file = bytes_;
    // The loop condition keeps at..at+7 inside the file, so the four tag bytes and the three
    // length bytes are readable. Bytes that do not start "GRIB" are skipped one at a time.
    for (std::size_t at = 0; at + 8 <= size_;) {
        if (file[at] != 'G' || file[at + 1] != 'R' || file[at + 2] != 'I' || file[at + 3] != 'B') {
            ++at;
            continue;
        }
        // The total message length is the 24-bit big-endian number after the tag. For example,
        // bytes 0x00 0x1F 0x40 give 8000.
        const std::size_t length = std::size_t{file[at + 4]} << 16 | std::size_t{file[at + 5]} << 8 | file[at + 6];
        // A length below 8, or one that runs past the end of the file, ends the scan. Any messages
        // after that point are not listed.
        if (length < 8 || at + length > size_) break;
        messages_.emplace_back(file + at, length);
        at += length;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : PKD_DEFAULT_GRIB;
    const bool by_passes = argc > 3 && std::string(argv[2]) == "--passes";
    char* end = nullptr;
    // A pass count of 0 or less is raised to 1.
    const long pass_count = by_passes ? std::max(1L, std::strtol(argv[3], &end, 10)) : 0;
    const double seconds = !by_passes && argc > 2 ? std::strtod(argv[2], &end) : 2.0;
    // end is set only when a number was parsed. The usage error covers three cases: text left
    // after the number, no digits at all, and a time that is not positive (NaN included). With
    // only a path given, there is nothing to check.
    if (end != nullptr && (*end != '\0' || end == argv[by_passes ? 3 : 2] || !(seconds > 0.0))) {
        std::fprintf(stderr, "usage: grib_bench [file.grib1] [seconds] | file.grib1 --passes N\n");
        return 2;
    }
    const GribFile file(path);
    const std::vector<Bytes>& messages = file.messages();
    if (messages.empty()) {
        std::printf("no GRIB messages in %s\n", path.c_str());
        return 1;
    }

    // Grid sizes from the headers, so the arrays fit the largest grid.
    grib::Kpds kpds{};
    // The first pass reads headers only. It uses one-element flag and value spans, and counts
    // kgds(2) × kgds(3) points per message, with a negative size counted as 0.
    grib::Kgds kgds{};
    grib::Kptr kptr{};
    std::size_t capacity = 1, points_per_pass = 0, bytes_per_pass = 0;
    {
        float first = 0.0f;
        bool first_flag = false;
        for (const Bytes& m : messages) {
            int kstat = 0;
            grib::grbhdr(m, kpds, kgds, {&first_flag, 1}, {&first, 1}, kptr, kstat);
            const auto npts = static_cast<std::size_t>(std::max(0, kgds(2)) * std::max(0, kgds(3)));
            // capacity starts at 1, so the arrays are never empty.
            capacity = std::max(capacity, npts);
            points_per_pass += npts;
            bytes_per_pass += m.size();
        }
    }
    // The arrays are sized to the largest grid, so one pair serves every message.
    std::vector<float> values(capacity);
    std::unique_ptr<bool[]> kbms(new bool[capacity]);

    long passes = 0;
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    do {
        // The clock is read once per batch of up to 64 passes. A timed run can therefore overshoot
        // the given seconds by up to one batch. In pass mode, the batch is cut to what remains, so
        // exactly pass_count passes run.
        const int batch = by_passes ? static_cast<int>(std::min(64L, pass_count - passes)) : 64;
        for (int k = 0; k < batch; ++k, ++passes) {
            for (const Bytes& m : messages) {
                int kstat = 0;
                grib::grbdec(m, kpds, kgds, {kbms.get(), capacity}, values, kptr, kstat);
                // Each message that decodes with a nonzero kstat counts as a failure, and any
                // failure makes the exit status 1.
                failures += kstat != 0;
            }
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (by_passes ? passes < pass_count : elapsed < seconds);

    // All rates are totals over every pass, divided by the full elapsed time.
    const double n = static_cast<double>(passes);
    std::printf("file %s: %zu messages, %zu points, %zu bytes per pass\n", path.c_str(), messages.size(),
                points_per_pass, bytes_per_pass);
    std::printf("%ld passes in %.3f s%s\n", passes, elapsed, failures ? " (some messages failed to decode)" : "");
    std::printf("%.0f messages/s\n", n * static_cast<double>(messages.size()) / elapsed);
    std::printf("%.3e points/s\n", n * static_cast<double>(points_per_pass) / elapsed);
    std::printf("%.1f MB/s\n", n * static_cast<double>(bytes_per_pass) / elapsed / 1e6);
    return failures ? 1 : 0;
}
