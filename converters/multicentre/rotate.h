// The post-run wind rotation: on a conformal output grid the wind
// components must be relative to the grid's axes. The components this run
// wrote relative to east and north (all of them when the extraction never
// paired winds) are read back from "DATA.PKD" after the last period, pair
// by pair (a record whose identifier begins with U and the record after
// it, whose identifier must begin with V), turned to the grid's axes point
// by point, packed again and written in place; each period's index records
// then get the new checksums, and every label keeps its layout.
#pragma once

#include <vector>

#include "extraction.h"
#include "projection/projection.h"

namespace multicentre {

// rotate, over the records of the packed data file on unit (an nx by ny
// grid set up with pakset) that this run wrote: records[r - 1] says how
// record r stands. Only pairs whose two records are components this run
// wrote relative to east and north are turned; a U component whose V
// record this run did not write (a placeholder, or a record of an earlier
// run) is left as it is with a line in the log.
//
// Stops: numbered stop 105 ("Error ROTATE: record pair not U,V" in the log)
// when such a U record is not followed by a V slot, before any record is
// changed; a plain stop (status 1) when a record cannot be read back.
void rotate(int unit, const projection::Parmap& parmap, const std::vector<RecordState>& records);

// Whether records holds a component that the post-run pass turns.
bool needs_rotation(const std::vector<RecordState>& records);

}  // namespace multicentre
