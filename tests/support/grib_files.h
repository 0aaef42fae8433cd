// GRIB files as the tests take them apart: the messages of a file, and the
// values ecCodes decoded from a fixture (the .values file written beside it
// by the fixture kit).
#pragma once

#include <string>
#include <vector>

namespace pkdtest {

// The messages of a GRIB file's bytes, each whole, by the length in their
// octets 5-7, from the first byte on.
std::vector<std::string> grib_messages(const std::string& bytes);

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

// The values of a .values file, one list per message: each message's block
// starts with grib_get_data's "Latitude" heading line, then one value a line
// in message order; a point left out by the bit map ("MISSING") is -999.
std::vector<std::vector<float>> read_values_file(const std::string& path);

}  // namespace pkdtest
