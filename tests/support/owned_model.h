// A model built by a test, released when the test is done with it.
#pragma once

#include <memory>

#include "varnholt.h"

namespace testing_support {

inline void release_model(ItpModel &m) { deleteitpmodel(&m); }
inline void release_model(FitModel &m) { deletefitmodel(&m); }

// m starts zeroed, as the builds expect, and is released on destruction.
template <typename Model>
struct OwnedModel {
    Model m{};
    OwnedModel() = default;
    ~OwnedModel() { release_model(m); }
    OwnedModel(const OwnedModel &) = delete;
    OwnedModel &operator=(const OwnedModel &) = delete;
};

using OwnedItpModel = OwnedModel<ItpModel>;
using OwnedFitModel = OwnedModel<FitModel>;

// A model of the library's handle, released on destruction.
struct ReleaseHandle {
    void operator()(VarnholtModel *m) const { varnholt_model_release(m); }
};
using OwnedHandle = std::unique_ptr<VarnholtModel, ReleaseHandle>;

}  // namespace testing_support
