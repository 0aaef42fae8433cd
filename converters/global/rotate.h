// The wind rotation pass of the global converters. Winds interpolated from
// a latitude-longitude grid are east and north components; on a conformal
// output grid its users expect components along the grid's axes. Every field
// is packed as it comes; after the last one, before the index records, the
// pass reads each U/V record pair of the period back, turns it point by
// point to grid orientation and packs it again into the same records.
#pragma once

#include <vector>

#include "projection/projection.h"

namespace global {

// Turns the U/V pairs of the open period (from record 1, `written.size()`
// records) of the packed data file on unit (an nx by ny grid set up with
// pakset, the period not yet closed). A pair is a record whose identifier
// begins with "U" and the next one, whose identifier must begin with "V".
// Only pairs whose two records this run wrote (written[record - 1]) are
// turned; a pair with a record the run did not write, or a placeholder, is
// left byte for byte as it is. Each record is turned once.
//
// Ends the run (plain stop, status 1) with "Error ROTATE: reading input
// data" when a record the run wrote cannot be read back, and with "Error
// ROTATE: record pair not U,V" when a U record is followed by a record the
// run wrote that is not a V record.
void rotate(int unit, int nx, int ny, const projection::Parmap& parmap, const std::vector<bool>& written);

}  // namespace global
