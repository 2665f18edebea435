#include "cell_volume.h"

#include <cmath>

#include "itp/itp.h"

namespace tool {

bool cell_has_volume(const GridCell &cell)
{
    // Corners one step from corner 0 along X, Y and Z (see corner_offsets);
    // the true position of a corner is its measured one less its offset.
    static const int kAlong[3] = {3, 4, 1};
    const float *m[3] = {cell.mx, cell.my, cell.mz};
    const float *o[3] = {cell.dx, cell.dy, cell.dz};
    for (int a = 0; a < 3; ++a) {
        const int k = kAlong[a];
        const double extent = ((double)m[a][k] - o[a][k]) - ((double)m[a][0] - o[a][0]);
        if (std::fabs(extent) < 2 * varnholt::kCornerTolerance)
            return false;
    }
    return true;
}

}  // namespace tool
