// When the cells come from the lattice frame instead of the coordinate axes.
#include <algorithm>
#include <cmath>

#include "itp/lattice_frame.h"

namespace varnholt {

bool itp_proper_cell(const std::vector<int> &corners, std::size_t i)
{
    int c[8];
    std::copy(corners.begin() + 8 * i, corners.begin() + 8 * i + 8, c);
    if (std::count(c, c + 8, -1) > 0) return false;
    std::sort(c, c + 8);
    return std::adjacent_find(c, c + 8) == c + 8;
}

void itp_turned_corners(const CalibData *grid, std::vector<int> &corners, const CornerSearch &search,
                        const FrameEstimate &estimate)
{
    const std::size_t n = grid->count > 0 ? static_cast<std::size_t>(grid->count) : 0;
    // Only when most points are the corner of no proper cell.
    std::vector<char> used(n, 0);
    std::size_t proper = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!itp_proper_cell(corners, i)) continue;
        ++proper;
        for (int k = 0; k < 8; ++k) used[static_cast<std::size_t>(corners[8 * i + k])] = 1;
    }
    std::size_t finite = 0, unused = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(grid->Xt[i]) || !std::isfinite(grid->Yt[i]) || !std::isfinite(grid->Zt[i])) continue;
        ++finite;
        unused += !used[i];
    }
    if (!(2 * unused > finite)) return;
    ItpLatticeFrame frame;
    if (!estimate(grid, frame) || !frame.turned) return;
    std::vector<float> xyz;
    itp_frame_coordinates(grid, frame, xyz);
    CalibData turned = *grid;
    turned.Xt = xyz.data();
    turned.Yt = xyz.data() + n;
    turned.Zt = xyz.data() + 2 * n;
    std::vector<int> found;
    search(&turned, frame.steps, found);
    // Positions far beyond the lattice's steps round to one float in the
    // frame, and their corners to the origin itself: such cells are dropped.
    std::size_t cells = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (itp_proper_cell(found, i))
            ++cells;
        else
            std::fill(found.begin() + 8 * i, found.begin() + 8 * i + 8, -1);
    }
    if (cells > proper) corners.swap(found);
}

}  // namespace varnholt
