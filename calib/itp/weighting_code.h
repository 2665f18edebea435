// The weights type of the plug-in and the tools (1, 2 or 3) as the weighting
// code of itp_evaluate.
#pragma once

#include "varnholt.h"

namespace varnholt {

// 1 gives ITP_WEIGHTS_LINEAR, 2 ITP_WEIGHTS_QUADRATIC, 3 ITP_WEIGHTS_LOGARITHMIC
// (1000 + type). Any other type gives 0, which is no weighting code:
// itp_evaluate then gives back the measured pose.
inline int itp_weighting_code(int weights)
{
    return weights >= 1 && weights <= 3 ? 1000 + weights : 0;
}

}  // namespace varnholt
