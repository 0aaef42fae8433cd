// How dastrin reads GRIB messages: one input file as a byte stream, each
// message read whole into a buffer that grows to the longest message met
// (logged), and the header or the whole message decoded into the run's
// decoder arrays. The analysis and the period extraction share it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "grib/record_scan.h"

namespace multicentre {

// An input file of the run.
class GribInput {
public:
    // Opens the file (fcopen); is_open() false when it cannot be opened.
    explicit GribInput(const std::string& path);

    bool is_open() const { return scan_.is_open(); }
    const std::string& path() const { return scan_.path(); }

    // Starts the next search for a message at offset (from 0).
    void seek(std::int64_t offset) { scan_.seek(offset); }

    // Finds the next message from the current offset and reads it whole.
    // A "GRIB" whose declared length cannot hold the sections its header
    // announces is no message start: the search goes on one byte further.
    // When the message is longer than buffer_size, the buffer grows to it
    // and buffer_size follows ("Input buffer allocation: " in the log;
    // "GRIB Buffer allocation error: " and numbered stop 107 when memory
    // runs out). False at the end of the file (a message cut short by the
    // end of the file is reported by the scan and ends it too).
    bool next_message(int& buffer_size);

    // The message read last, and its offset and length.
    std::span<const std::uint8_t> message() const { return scan_.message(); }
    std::int64_t offset() const { return scan_.offset(); }
    std::int64_t length() const { return scan_.length(); }

    // The next search starts after the message read last; seek(offset())
    // leaves that message to be read again by the next call.

    // True once a message of this file was found cut short.
    bool damaged() const { return scan_.damaged(); }

private:
    grib::GribScanner scan_;
};

// Whether the sections of a message (product definition, grid description
// and bit map when its flags announce them, binary data, "7777") fit within
// its declared length.
bool sections_fit(std::span<const std::uint8_t> message);

}  // namespace multicentre
