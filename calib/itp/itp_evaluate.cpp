// Correcting a pose with the grid model: the distance-weighted blend of the
// corner corrections of the located cell.
#include <cmath>

#include "itp/itp.h"
#include "orient/quaternion.h"

namespace varnholt {

namespace {

// Corrects a measured pose by removing a blend of the corrections stored at the eight corners of
// one grid cell. The entry points locate a cell, derive a radius from its corners, weight each
// corner closer than that radius, and hand the averaged rotation and offset to a last step that
// takes them off the pose. Without a model or cells the measured pose comes back with flag 0. Sums
// and products are formed in double and rounded to float at each step, so changing where a
// rounding happens can change result bits.
float f(double v) { return static_cast<float>(v); }

// A corner exactly at the measured position has its distance replaced by
// this under logarithmic weighting, so that its weight is finite.
constexpr float kLogZeroDistance = 1e-6f;

float squared_distance(float ax, float ay, float az, float bx, float by, float bz)
{
    const double dx = static_cast<double>(ax) - bx, dy = static_cast<double>(ay) - by, dz = static_cast<double>(az) - bz;
    return f(dx * dx + dy * dy + dz * dz);
}

// The angles come from the quaternion, not from the caller's input, so they may be another Euler
// triple for the same rotation.
void give_back_measured(float x, float y, float z, Quaternion qm,
                        float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    const EulerAngles a = quat_to_euler(qm);
    *xc = x;
    *yc = y;
    *zc = z;
    *azc = a.az;
    *elc = a.el;
    *rlc = a.rl;
}

}  // namespace

// The result is a squared distance; itp_cell_radius takes the root.
float itp_largest_corner_distance(const GridCell &cell)
{
    // Squared distances are never negative, so starting from 0 gives the
    // largest of them, and a not-a-number one never wins a comparison.
    float m = 0.0f;
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 8; ++b) {
            if (a == b) continue;
            const float s = squared_distance(cell.mx[a], cell.my[a], cell.mz[a], cell.mx[b], cell.my[b], cell.mz[b]);
            if (s > m) m = s;
        }
    }
    return m;
}

// The radius is half the largest corner distance, hence the division of the square by 4. A unit
// cube has m = 3, so r2 = 0.75 and r is about 0.866.
void itp_cell_radius(const GridCell &cell, float *r2, float *r)
{
    const float m = itp_largest_corner_distance(cell);
    *r2 = f(static_cast<double>(m) / 4);
    *r = f(std::sqrt(static_cast<double>(m) / 4));
}

void itp_blend(const GridCell &cell, int weighting,
               float x, float y, float z, float az, float el, float rl,
               float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    float r2, r;
    itp_cell_radius(cell, &r2, &r);
    itp_blend_radius(cell, r2, r, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
}

// Takes the radius from the caller, so one computed earlier can be reused; r2 must be the square
// of r, since the quadratic weighting reads r2 and the others r.
void itp_blend_radius(const GridCell &cell, float r2, float r, int weighting,
                      float x, float y, float z, float az, float el, float rl,
                      float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc, int frame)
{
    const Quaternion qm = quat_from_euler({az, el, rl});

    float weight[8];
    bool contributes[8];
    // Linear example, unit cube, point 0.25 along an edge: the edge's ends are at 0.25 and 0.75
    // and weigh 0.711 and 0.134; the other six corners lie beyond 0.866 and drop out. The shares
    // are then about 0.84 and 0.16.
    for (int k = 0; k < 8; ++k) {
        const float d2 = squared_distance(x, y, z, cell.mx[k], cell.my[k], cell.mz[k]);
        float d = f(std::sqrt(static_cast<double>(d2)));
        switch (weighting) {
        case ITP_WEIGHTS_LINEAR:
            // Strict, so a corner at exactly r is left out, as is one whose distance is not a
            // number. With r = 0 no corner contributes, and the undefined weight is never read.
            contributes[k] = d < r;
            weight[k] = f(1.0 - static_cast<double>(d) / r);
            break;
        case ITP_WEIGHTS_QUADRATIC:
            contributes[k] = d2 < r2;
            weight[k] = f(1.0 - static_cast<double>(d2) / r2);
            break;
        case ITP_WEIGHTS_LOGARITHMIC:
            contributes[k] = d < r;
            // Comes after the contribution test, which must see the true distance. With r = 0.866
            // the weight becomes about 13.7.
            if (d == 0.0f) d = kLogZeroDistance;
            weight[k] = f(-std::log(static_cast<double>(d) / r));
            break;
        // An unknown weighting selects no corner, so the pose keeps its measured position and
        // rotation.
        default:
            contributes[k] = false;
            weight[k] = 0.0f;
        }
    }

    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) {
        if (contributes[k]) sum = f(static_cast<double>(sum) + weight[k]);
    }
    // q and -q are one rotation; each correction is turned onto the side of
    // the first contributing corner's, so that corrections near a half turn
    // (a sensor mounted reversed) add up instead of cancelling.
    float qw = 0.0f, qx = 0.0f, qy = 0.0f, qz = 0.0f, ox = 0.0f, oy = 0.0f, oz = 0.0f;
    int first = -1;
    for (int k = 0; k < 8; ++k) {
        if (!contributes[k]) continue;
        if (first < 0) first = k;
        // Dividing by the sum makes the shares add up to about 1. With no contributing corner this
        // is never reached, so a zero sum is never divided by.
        const double n = f(static_cast<double>(weight[k]) / sum);
        const Quaternion c = itp_aligned_correction(cell.q[first], cell.q[k]);
        qw = f(qw + n * c.w);
        qx = f(qx + n * c.x);
        qy = f(qy + n * c.y);
        qz = f(qz + n * c.z);
        ox = f(ox + n * cell.dx[k]);
        oy = f(oy + n * cell.dy[k]);
        oz = f(oz + n * cell.dz[k]);
    }

    const Quaternion blend = {qw, qx, qy, qz};
    const float offset[3] = {ox, oy, oz};
    itp_apply_blend(qm, blend, offset, x, y, z, xc, yc, zc, azc, elc, rlc, frame);
}

void itp_apply_blend(Quaternion qm, Quaternion blend, const float offset[3], float x, float y, float z,
                     float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc, int frame)
{
    *xc = f(static_cast<double>(x) - offset[0]);
    *yc = f(static_cast<double>(y) - offset[1]);
    *zc = f(static_cast<double>(z) - offset[2]);
    // Reached when no corner contributed; the offset is then zero too.
    if (blend.w == 0.0f && blend.x == 0.0f && blend.y == 0.0f && blend.z == 0.0f) {
        // A zero blend has no direction to normalise: take it as the identity.
        const EulerAngles a = quat_to_euler(qm);
        *azc = a.az;
        *elc = a.el;
        *rlc = a.rl;
        return;
    }
    // A weighted sum of unit quaternions is generally shorter than 1, so it is scaled back to a
    // rotation before being inverted.
    const Quaternion qn = quat_normalize(blend);
    // The inverse takes the correction off, as the subtraction does for the position. Quaternion
    // products do not commute: a world-frame correction is removed on the left of the measured
    // rotation, any other on the right.
    const EulerAngles a = quat_to_euler(frame == VARNHOLT_FRAME_WORLD ? quat_multiply(quat_inverse(qn), qm)
                                                                      : quat_multiply(qm, quat_inverse(qn)));
    *azc = a.az;
    *elc = a.el;
    *rlc = a.rl;
}

// The pose is passed on by value before any result is written, so out may be the same array as p.
int itp_evaluate_in(const ItpModel *model, int weighting, int frame, const float p[6], float out[6])
{
    // With nothing to correct by, the frame makes no difference and is not passed on.
    if (!model || model->cell_count <= 0)
        return itp_evaluate(model, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2],
                            &out[3], &out[4], &out[5]);
    int inside = 0;
    const int cell = locate_cell(model, p[0], p[1], p[2], &inside);
    float r2, r;
    itp_cell_radius(model->cells[cell], &r2, &r);
    itp_blend_radius(model->cells[cell], r2, r, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1],
                     &out[2], &out[3], &out[4], &out[5], frame);
    return inside;
}

}  // namespace varnholt

extern "C" int itp_evaluate(const ItpModel *model, int weighting,
                            float x, float y, float z,
                            float az, float el, float rl,
                            float *xc, float *yc, float *zc,
                            float *azc, float *elc, float *rlc)
{
    if (!model || model->cell_count <= 0) {
        varnholt::give_back_measured(x, y, z, varnholt::quat_from_euler({az, el, rl}), xc, yc, zc, azc, elc, rlc);
        return 0;
    }
    int inside = 0;
    // The returned cell is used even when inside stays 0, so a position outside the grid is still
    // corrected by whichever of that cell's corners lie within its radius.
    const int cell = varnholt::locate_cell(model, x, y, z, &inside);
    varnholt::itp_blend(model->cells[cell], weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    return inside;
}
