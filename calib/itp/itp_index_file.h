// The prepared index of a grid model in a model file (itp_kind.cpp).
#pragma once

#include "itp/itp_index.h"

namespace varnholt {

class ModelWriter;
class ModelReader;

// Reads the tables of the first index layout (flag 1) as the index of model
// (its cells read already), and leaves them; throws ModelError when they
// cannot index those cells.
void itp_skip_index_v1(ModelReader &in, const ItpModel *model);

}  // namespace varnholt
