// The one list of model kinds. A new kind is a folder of its own with its
// ModelKind entry, named here.
#include "model/model_kind.h"

namespace varnholt {

namespace {

// Ascending code.
const ModelKind *const kKinds[] = {&kFitModelKind, &kItpModelKind, &kSctModelKind};

}  // namespace

const ModelKind *const *model_kinds(std::size_t &count)
{
    count = sizeof kKinds / sizeof kKinds[0];
    return kKinds;
}

const ModelKind *model_kind(int code)
{
    for (const ModelKind *kind : kKinds)
        if (kind->code == code) return kind;
    return nullptr;
}

}  // namespace varnholt
