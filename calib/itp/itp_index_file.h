// The prepared index of a grid model in a model file (itp_kind.cpp).
#pragma once

#include "itp/itp_index.h"

namespace varnholt {

class ModelWriter;
class ModelReader;

// Writes every table of the index, in the order of ItpIndex's fields.
void itp_write_index(const ItpIndex &index, ModelWriter &out);

// Reads what itp_write_index wrote, as the index of model (its cells read
// already); throws ModelError when the tables cannot index those cells.
ItpIndex *itp_read_index(ModelReader &in, const ItpModel *model);

}  // namespace varnholt
