// The insertion order: biased randomized insertion (rounds of doubling size)
// with each round along a Hilbert curve, so that consecutive insertions lie
// close together and the walk from the last one is short, while the rounds
// keep the growth of the tetrahedralization near that of a random order.
// Integer arithmetic and a fixed generator: the same order on every build.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "sct/sct_mesh.h"

namespace varnholt {

namespace {

// Hilbert cells per axis, 2^bits: the least power of two that gives 2^4
// cells to each of the cbrt(n) points along an axis of a cube of n points,
// from 2^6 to 2^16. Points that share a cell follow their numbers; finer
// cells only cost time.
int hilbert_bits(std::size_t n)
{
    int bits = 4;
    while (bits < 16 && (std::size_t(1) << (3 * (bits - 4))) < n) ++bits;
    return bits < 6 ? 6 : bits;
}

std::uint64_t splitmix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The bits of x (below 2^21) each moved to three times its place.
std::uint64_t spread(std::uint32_t x)
{
    std::uint64_t v = x & 0x1FFFFFu;
    v = (v | v << 32) & 0x1F00000000FFFFull;
    v = (v | v << 16) & 0x1F0000FF0000FFull;
    v = (v | v << 8) & 0x100F00F00F00F00Full;
    v = (v | v << 4) & 0x10C30C30C30C30C3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

// The position along the Hilbert curve of cell (x, y, z), by the transpose
// of the axes (J. Skilling, "Programming the Hilbert curve", 2004).
std::uint64_t hilbert_key(std::uint32_t x, std::uint32_t y, std::uint32_t z, int bits)
{
    std::uint32_t X[3] = {x, y, z};
    const std::uint32_t top = 1u << (bits - 1);
    for (std::uint32_t q = top; q > 1; q >>= 1) {
        const std::uint32_t p = q - 1;
        for (int i = 0; i < 3; ++i) {
            if (X[i] & q) {
                X[0] ^= p;
            } else {
                const std::uint32_t t = (X[0] ^ X[i]) & p;
                X[0] ^= t;
                X[i] ^= t;
            }
        }
    }
    for (int i = 1; i < 3; ++i) X[i] ^= X[i - 1];
    std::uint32_t t = 0;
    for (std::uint32_t q = top; q > 1; q >>= 1)
        if (X[2] & q) t ^= q - 1;
    for (int i = 0; i < 3; ++i) X[i] ^= t;
    // Bit b of axis i at bit 3 b + 2 - i of the key.
    return (spread(X[0]) << 2) | (spread(X[1]) << 1) | spread(X[2]);
}

}  // namespace

std::vector<int> sct_insertion_order(const SctMesh &mesh)
{
    const std::size_t n = mesh.points();
    std::vector<int> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    if (n == 0) return order;
    std::uint64_t state = 0x5EEDull + n;
    for (std::size_t i = n - 1; i > 0; --i) std::swap(order[i], order[splitmix(state) % (i + 1)]);

    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = mesh.xyz[static_cast<std::size_t>(a)];
    for (std::size_t i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.xyz[3 * i + a]);
            hi[a] = std::max(hi[a], mesh.xyz[3 * i + a]);
        }
    const int bits = hilbert_bits(n);
    const double cells = static_cast<double>(1u << bits);
    // Each point's key beside its number, in the shuffled order: the rounds
    // sort them by key, then number.
    std::vector<std::pair<std::uint64_t, int>> keyed(n);
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t i = static_cast<std::size_t>(order[r]);
        std::uint32_t c[3];
        for (int a = 0; a < 3; ++a) {
            const double span = hi[a] - lo[a];
            double f = span > 0 ? (mesh.xyz[3 * i + a] - lo[a]) / span * cells : 0.0;
            f = std::min(std::max(f, 0.0), cells - 1);
            c[a] = static_cast<std::uint32_t>(f);
        }
        keyed[r] = {hilbert_key(c[0], c[1], c[2], bits), order[r]};
    }
    // Rounds: [0, r0), then each following round as large as all before it.
    std::size_t begin = 0, end = std::min<std::size_t>(n, 64);
    while (begin < n) {
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(begin), keyed.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
        end = std::min(n, 2 * end);
    }
    for (std::size_t r = 0; r < n; ++r) order[r] = keyed[r].second;
    return order;
}

}  // namespace varnholt
