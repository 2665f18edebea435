// Whether a cell of the grid model spans a volume. A cell whose corners one
// step apart along an axis are the same point within twice the corner
// tolerance has none: positions off any lattice make such a cell at nearly
// every point, and it corrects nothing.
#pragma once

#include "varnholt.h"

namespace tool {

bool cell_has_volume(const GridCell &cell);

}  // namespace tool
