/*
 * All numbers come from next(), which stirs the four words of s_. uniform() takes one draw and
 * normal() two, so a caller that counts its draws can use skip() to reach a known place in the
 * sequence.
 */
#include "random.h"

#include <cmath>

namespace tool {
namespace {

std::uint64_t splitmix64(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k)
{
    // k must lie in 1 to 63, as a shift by 64 is undefined.
    return (x << k) | (x >> (64 - k));
}

}  // namespace

Random::Random(std::uint64_t seed)
{
    for (std::uint64_t &word : s_)
        word = splitmix64(seed);
}

std::uint64_t Random::next()
{
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Random::uniform()
{
    // The 53 bits left fit a double exactly, so the largest result is 1 - 2^-53.
    return (double)(next() >> 11) * 0x1.0p-53;
}

void Random::skip(std::uint64_t draws)
{
    for (std::uint64_t n = 0; n < draws; ++n)
        next();
}

double Random::normal()
{
    const double u1 = 1.0 - uniform();  // (0, 1], so the logarithm is finite
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

}  // namespace tool
