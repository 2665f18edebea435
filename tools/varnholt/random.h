// A small random generator that gives the same numbers on every platform and
// compiler: xoshiro256** seeded through splitmix64, uniform doubles from the
// top 53 bits, normal deviates by the Box-Muller transform.
#pragma once

#include <cstdint>

namespace tool {

class Random {
public:
    explicit Random(std::uint64_t seed);

    std::uint64_t next();
    // Uniform in [0, 1).
    double uniform();
    // Uniform in [low, high).
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // An index in [0, n), n > 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // Standard normal deviate; each call uses two uniforms.
    double normal();
    // Moves on by draws numbers of next(), as if they had been drawn.
    void skip(std::uint64_t draws);

private:
    std::uint64_t s_[4];
};

}  // namespace tool
