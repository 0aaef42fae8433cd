// GRIB files as the tests take them apart: the messages of a file, and the
// values ecCodes decoded from a fixture (the .values file written beside it
// by the fixture kit).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pkdtest {

// The messages of a GRIB file's bytes, each whole, by the length in their
// octets 5-7, from the first byte on.
std::vector<std::string> grib_messages(const std::string& bytes);

// The messages back to back, as a file holds them; the byte offset of
// message n (from 0) there; the messages but those numbered (from 0).
std::string joined(const std::vector<std::string>& messages);
std::size_t offset_of(const std::vector<std::string>& messages, std::size_t n);
std::vector<std::string> without(std::vector<std::string> messages, std::vector<std::size_t> numbers);

// The byte offset within a GRIB edition 1 message of its binary data
// section (after the product definition, grid description and bit map its
// flags announce).
std::size_t data_section(const std::string& message);

// The message with the size of its grid changed by di points along a row
// (grid description octets 7-8) and dj rows (octets 9-10): a grid
// description that no longer describes its data (a column or a row short).
std::string with_grid_size_changed(std::string message, int di, int dj);

// The message grown to `length` octets: its binary data section padded with
// zero octets before the end marker, its declared length and the section's
// own length set to agree (a message that is really that long).
std::string grown_message(const std::string& message, std::size_t length);

// The time octets of a GRIB edition 1 message's product definition, each
// set where given: the minute of the initial time (octet 17), the time
// unit (18), P1 and P2 (19, 20; with time-range indicator 10 the 16-bit P1
// of octets 19-20), the time-range indicator (21) and the century (25).
struct PdsTime {
    std::optional<int> minute{}, unit{}, p1{}, p2{}, time_range{}, century{};
};
std::string with_time(std::string message, const PdsTime& time);

// A message coded in hours (time unit 1) with its periods coded in another
// unit of units_per_hour steps an hour (60 minutes, 4 quarter hours, 3600
// seconds), the same time: an instantaneous value (indicator 0 or 10) whose
// P1 does not fit one octet in the new unit goes to indicator 10; an
// interval whose periods do not fit one octet stays in hours.
std::string recoded(const std::string& message, int unit, int units_per_hour);

// The values of a .values file, one list per message: each message's block
// starts with grib_get_data's "Latitude" heading line, then one value a line
// in message order; a point left out by the bit map ("MISSING") is -999.
std::vector<std::vector<float>> read_values_file(const std::string& path);

}  // namespace pkdtest
