// The kept calibration points of the scattered-data model and their
// corrections, computed as the grid build computes a corner's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "data/position_scale.h"
#include "itp/itp.h"
#include "orient/quaternion.h"
#include "parallel/parts.h"
#include "sct/sct.h"

namespace varnholt {

namespace {

bool finite(float v) { return std::isfinite(v); }

// Buckets of twice the tolerance: a point within the tolerance of another on
// every axis lies in the same or a neighbouring bucket. Bucket numbers are
// clamped, which only makes far buckets share, never misses a neighbour.
constexpr double kBucket = 2 * kCornerTolerance;
constexpr double kBucketLimit = 1e15;

std::int64_t bucket_of(float v)
{
    double b = std::floor(static_cast<double>(v) / kBucket);
    if (b > kBucketLimit) b = kBucketLimit;
    if (b < -kBucketLimit) b = -kBucketLimit;
    return static_cast<std::int64_t>(b);
}

// The buckets from .. to that a point within the tolerance of v can lie
// in: v's own, and its lower or upper neighbour only when v lies in that
// half of its bucket. Within the tolerance means |w - v| below 0.01 (the
// double) times 1 + 2^-24 (the rounding of the difference to float), so
// the quotients by the bucket's width differ by less than 0.5 + 2^-25 in
// exact arithmetic; below 2^40 each computed quotient is within 2^-13 of
// its exact value, and a margin of 10^-3 of a bucket around v's half
// covers both. Beyond 2^40 (and where the buckets are clamped) both
// neighbours are taken.
void buckets_near(float v, std::int64_t &from, std::int64_t &to)
{
    const std::int64_t b = bucket_of(v);
    const double q = static_cast<double>(v) / kBucket;
    if (!(std::fabs(q) < 1099511627776.0)) {  // 2^40
        from = b - 1;
        to = b + 1;
        return;
    }
    const double f = q - std::floor(q);
    from = f < 0.5 + 1e-3 ? b - 1 : b;
    to = f > 0.5 - 1e-3 ? b + 1 : b;
}

std::uint64_t bucket_key(std::int64_t bx, std::int64_t by, std::int64_t bz)
{
    std::uint64_t h = static_cast<std::uint64_t>(bx) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(by) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(bz) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
}

// The kept points of each bucket: open addressing over the buckets' keys,
// each slot the bucket's last kept point, each kept point the one before it
// in its bucket. Keys that collide in the hash only put unrelated points in
// one list; each candidate is still tested with the tolerance itself.
class BucketTable {
public:
    explicit BucketTable(std::size_t points)
    {
        std::size_t size = 16;
        while (size < 2 * points) size *= 2;
        key_.resize(size);
        last_.assign(size, -1);
        mask_ = size - 1;
        previous_.reserve(points);
    }

    int first(std::uint64_t key) const
    {
        for (std::size_t h = slot(key);; h = (h + 1) & mask_) {
            if (last_[h] < 0) return -1;
            if (key_[h] == key) return last_[h];
        }
    }

    int next(int point) const { return previous_[static_cast<std::size_t>(point)]; }

    // Point numbers are added in rising order, from 0.
    void add(std::uint64_t key, int point)
    {
        std::size_t h = slot(key);
        while (last_[h] >= 0 && key_[h] != key) h = (h + 1) & mask_;
        previous_.push_back(last_[h]);
        key_[h] = key;
        last_[h] = point;
    }

private:
    std::vector<std::uint64_t> key_;
    std::vector<int> last_, previous_;
    std::size_t mask_ = 0;

    std::size_t slot(std::uint64_t key) const
    {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
};

}  // namespace

bool sct_correction(const CalibData *data, int i, Quaternion &q, float d[3], int frame)
{
    if (!finite(data->Xm[i]) || !finite(data->Ym[i]) || !finite(data->Zm[i])) return false;
    itp_point_correction(data, i, q, d, frame);
    return finite(q.w) && finite(q.x) && finite(q.y) && finite(q.z) && finite(d[0]) && finite(d[1]) &&
           finite(d[2]);
}

bool sct_repeats(const SctPoints &points, int k, const CalibData *scaled, int i)
{
    const int j = points.source[static_cast<std::size_t>(k)];
    return itp_within_tolerance(scaled->Xm[j], scaled->Xm[i]) && itp_within_tolerance(scaled->Ym[j], scaled->Ym[i]) &&
           itp_within_tolerance(scaled->Zm[j], scaled->Zm[i]);
}

void sct_keep_point(const CalibData *data, int i, const Quaternion &q, const float d[3], SctPoints &points)
{
    points.source.push_back(i);
    points.mx.push_back(data->Xm[i]);
    points.my.push_back(data->Ym[i]);
    points.mz.push_back(data->Zm[i]);
    points.q.push_back(q);
    points.dx.push_back(d[0]);
    points.dy.push_back(d[1]);
    points.dz.push_back(d[2]);
}

void sct_keep_points(const CalibData *data, SctPoints &points, int frame)
{
    const ScaledPositions view(data);
    const CalibData *scaled = view.get();
    const std::size_t count = static_cast<std::size_t>(data->count > 0 ? data->count : 0);
    for (auto *v : {&points.mx, &points.my, &points.mz, &points.dx, &points.dy, &points.dz}) v->reserve(count);
    points.source.reserve(count);
    points.q.reserve(count);
    BucketTable buckets(count);
    // The points' corrections do not depend on each other: they are
    // computed first, in parts on several threads.
    struct Corrected {
        Quaternion q;
        float d[3];
        bool usable;
    };
    std::vector<Corrected> corrected(count);
    const unsigned threads = sct_build_threads(count);
    run_parts(threads, threads, [&](std::size_t k) {
        for (std::size_t i = part_begin(count, threads, k), end = part_begin(count, threads, k + 1); i < end; ++i) {
            Corrected &c = corrected[i];
            c.usable = sct_correction(data, static_cast<int>(i), c.q, c.d, frame);
        }
    });
    for (int i = 0; i < data->count; ++i) {
        const Corrected &c = corrected[static_cast<std::size_t>(i)];
        if (!c.usable) continue;
        const Quaternion &q = c.q;
        const float *d = c.d;
        std::int64_t lo[3], hi[3];
        buckets_near(scaled->Xm[i], lo[0], hi[0]);
        buckets_near(scaled->Ym[i], lo[1], hi[1]);
        buckets_near(scaled->Zm[i], lo[2], hi[2]);
        bool repeated = false;
        for (std::int64_t bx = lo[0]; bx <= hi[0] && !repeated; ++bx)
            for (std::int64_t by = lo[1]; by <= hi[1] && !repeated; ++by)
                for (std::int64_t bz = lo[2]; bz <= hi[2] && !repeated; ++bz)
                    for (int k = buckets.first(bucket_key(bx, by, bz)); k >= 0; k = buckets.next(k))
                        if (sct_repeats(points, k, scaled, i)) {
                            repeated = true;
                            break;
                        }
        if (repeated) continue;
        buckets.add(bucket_key(bucket_of(scaled->Xm[i]), bucket_of(scaled->Ym[i]), bucket_of(scaled->Zm[i])),
                    static_cast<int>(points.size()));
        sct_keep_point(data, i, q, d, points);
    }
}

}  // namespace varnholt
