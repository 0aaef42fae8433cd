// Numbered units: the table from unit number to open file that the whole
// library and every program share, and the file kinds a unit can hold.
//
// File kinds:
//   DirectFile      fixed-length records numbered from 1, 64-bit offsets
//   TextFile        formatted sequential text, one line at a time
//   SequentialFile  binary records framed by a 4-byte little-endian length
//                   before and after each record
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

class UnitFile {
public:
    virtual ~UnitFile() = default;
    // Flushes and closes; false when the close reports an error.
    virtual bool close() = 0;
    const std::string& path() const { return path_; }

protected:
    std::string path_;
};

class DirectFile : public UnitFile {
public:
    enum class Access { Read, ReadWrite };
    // ReadWrite creates the file when absent and keeps its contents when
    // present; Read never creates. nullptr when the file cannot be opened.
    static std::unique_ptr<DirectFile> open(const std::string& path, std::size_t record_length, Access access);
    ~DirectFile() override;

    std::size_t record_length() const { return record_length_; }
    // Writes record n (from 1) at byte offset (n-1)*record_length, in one
    // system call. A shorter data span is completed with zero bytes; a
    // longer one is refused. false on failure.
    bool write_record(std::int64_t n, std::span<const std::uint8_t> data);
    // The same with the record given in two parts (a label, then the data),
    // written together without copying them into one buffer.
    bool write_record(std::int64_t n, std::span<const std::uint8_t> head, std::span<const std::uint8_t> data);
    // Reads record n into out (out.size() == record_length). Returns the
    // number of bytes that exist in the file (bytes beyond the end are set to
    // zero); nullopt when the record lies wholly beyond the end of the file
    // or the read fails.
    std::optional<std::size_t> read_record(std::int64_t n, std::span<std::uint8_t> out);
    // Reads out.size() bytes from a byte offset in one positioned read (more
    // only when the system returns fewer); the number of bytes that exist
    // there, nullopt when the read fails.
    std::optional<std::size_t> read_at(std::int64_t offset, std::span<std::uint8_t> out) const;
    // File size in bytes.
    std::int64_t size_bytes() const;
    // Takes an exclusive advisory lock on the file, held until it is
    // closed; false when another open file holds one (or the call fails).
    bool lock();
    // Cuts the file after record n (n = 0 empties it). false on failure.
    bool truncate_records(std::int64_t n);
    bool flush();
    bool close() override;

private:
    DirectFile() = default;
    std::int64_t file_size() const;
    int fd_ = -1;
    std::size_t record_length_ = 0;
    bool writable_ = false;
};

class TextFile : public UnitFile {
public:
    enum class Mode { Read, Write, Append };
    // Write creates or empties the file. nullptr when it cannot be opened.
    static std::unique_ptr<TextFile> open(const std::string& path, Mode mode);
    // Opens the file for writing from its start (created when absent) under
    // an exclusive advisory lock held until it is closed; a device such as
    // /dev/null is written as it is, without a lock (other runs may share
    // it). A file another open file holds locked is left as it is: nullptr
    // with busy true.
    static std::unique_ptr<TextFile> claim(const std::string& path, bool& busy);
    ~TextFile() override;
    // Next line without its line end (a trailing carriage return is dropped);
    // nullopt at end of file.
    std::optional<std::string> read_line();
    bool write_line(const std::string& line);
    bool close() override;

private:
    TextFile() = default;
    std::FILE* file_ = nullptr;
};

class SequentialFile : public UnitFile {
public:
    enum class Mode { Read, Write };
    static std::unique_ptr<SequentialFile> open(const std::string& path, Mode mode);
    ~SequentialFile() override;
    bool write_record(std::span<const std::uint8_t> data);
    // Reads the next record; nullopt at end of file or on a broken frame.
    std::optional<std::vector<std::uint8_t>> read_record();
    // Whether no byte of the file is left after what has been read (after
    // a record that did not read, the bytes of its frame are left).
    bool at_end() const;
    bool close() override;

private:
    SequentialFile() = default;
    std::FILE* file_ = nullptr;
};

// The unit table of the run.
class Units {
public:
    static Units& instance();

    bool is_open(int unit) const;
    // First unit in first..last that is not open; -1 when all are.
    int first_free(int first = 11, int last = 90) const;
    // Attaches an open file to a unit; a file already on that unit is closed first.
    void attach(int unit, std::unique_ptr<UnitFile> file);
    // The file on a unit when it is open and of that kind, else nullptr.
    template <class Kind>
    Kind* get(int unit) const { return dynamic_cast<Kind*>(find(unit)); }
    // Closes the unit; false when the close reported an error or the unit was not open.
    bool close(int unit);
    // Closes every unit (used by the stops).
    void close_all();

private:
    UnitFile* find(int unit) const;
    std::vector<std::pair<int, std::unique_ptr<UnitFile>>> table_;
};

inline Units& units() { return Units::instance(); }

}  // namespace platform
