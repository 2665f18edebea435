#include "rotation_error.h"

#include <cmath>
#include <numbers>

namespace tool {

namespace {

struct DQuat {
    double w, x, y, z;
};

DQuat mul(const DQuat &p, const DQuat &q)
{
    return {p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
            p.w * q.x + q.w * p.x + p.y * q.z - p.z * q.y,
            p.w * q.y + q.w * p.y + p.z * q.x - p.x * q.z,
            p.w * q.z + q.w * p.z + p.x * q.y - p.y * q.x};
}

DQuat from_euler(float az, float el, float rl)
{
    const double ha = static_cast<double>(az) / 2.0, he = static_cast<double>(el) / 2.0,
                 hr = static_cast<double>(rl) / 2.0;
    const DQuat qaz = {std::cos(ha), std::sin(ha), 0.0, 0.0};
    const DQuat qel = {std::cos(he), 0.0, std::sin(he), 0.0};
    const DQuat qrl = {std::cos(hr), 0.0, 0.0, std::sin(hr)};
    return mul(mul(qrl, qel), qaz);
}

}  // namespace

double rotation_error_degrees(float az_true, float el_true, float rl_true, float az, float el,
                              float rl)
{
    const DQuat t = from_euler(az_true, el_true, rl_true);
    const DQuat r = mul({t.w, -t.x, -t.y, -t.z}, from_euler(az, el, rl));
    const double v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return 2.0 * std::atan2(v, std::fabs(r.w)) * (180.0 / std::numbers::pi);
}

}  // namespace tool
