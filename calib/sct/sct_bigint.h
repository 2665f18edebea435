// A signed integer of up to kLimbs 32-bit limbs, for the exact predicates: a
// float is an integer times a power of two, so the coordinates of a few
// floats, scaled by the smallest of their powers of two, are integers of at
// most 277 bits, and the in-sphere determinant of five such points needs at
// most 1398. Magnitude and sign; only the limbs in use are touched.
#pragma once

#include <cstdint>

namespace varnholt {

class SctBigInt {
public:
    static constexpr int kLimbs = 48;

    SctBigInt() = default;

    // m * 2^shift, m of at most 63 bits in magnitude, shift >= 0.
    static SctBigInt shifted(std::int64_t m, int shift)
    {
        SctBigInt r;
        if (m == 0) return r;
        r.negative_ = m < 0;
        std::uint64_t u = m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
        const int whole = shift / 32, bits = shift % 32;
        for (int i = 0; i < whole; ++i) r.limb_[i] = 0;
        int n = whole;
        // u << bits spans at most three limbs.
        std::uint64_t lo = u << bits;
        const std::uint64_t hi = bits ? u >> (64 - bits) : 0;
        r.limb_[n++] = static_cast<std::uint32_t>(lo);
        r.limb_[n++] = static_cast<std::uint32_t>(lo >> 32);
        r.limb_[n++] = static_cast<std::uint32_t>(hi);
        r.size_ = n;
        r.trim();
        return r;
    }

    int sign() const { return size_ == 0 ? 0 : (negative_ ? -1 : 1); }

    friend SctBigInt operator+(const SctBigInt &a, const SctBigInt &b) { return add(a, b, false); }
    friend SctBigInt operator-(const SctBigInt &a, const SctBigInt &b) { return add(a, b, true); }

    friend SctBigInt operator*(const SctBigInt &a, const SctBigInt &b)
    {
        SctBigInt r;
        if (a.size_ == 0 || b.size_ == 0) return r;
        r.size_ = a.size_ + b.size_;
        for (int i = 0; i < r.size_; ++i) r.limb_[i] = 0;
        for (int i = 0; i < a.size_; ++i) {
            std::uint64_t carry = 0;
            const std::uint64_t ai = a.limb_[i];
            for (int j = 0; j < b.size_; ++j) {
                const std::uint64_t t = ai * b.limb_[j] + r.limb_[i + j] + carry;
                r.limb_[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            r.limb_[i + b.size_] = static_cast<std::uint32_t>(carry);
        }
        r.negative_ = a.negative_ != b.negative_;
        r.trim();
        return r;
    }

private:
    std::uint32_t limb_[kLimbs];
    int size_ = 0;
    bool negative_ = false;

    void trim()
    {
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
        if (size_ == 0) negative_ = false;
    }

    // Compares magnitudes: -1, 0, 1.
    static int compare(const SctBigInt &a, const SctBigInt &b)
    {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int i = a.size_ - 1; i >= 0; --i)
            if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
        return 0;
    }

    static SctBigInt add(const SctBigInt &a, const SctBigInt &b, bool subtract)
    {
        const bool bneg = subtract ? !b.negative_ : b.negative_;
        SctBigInt r;
        if (b.size_ == 0) return a;
        if (a.size_ == 0) {
            r = b;
            r.negative_ = bneg;
            return r;
        }
        if (a.negative_ == bneg) {
            const SctBigInt &l = a.size_ >= b.size_ ? a : b, &s = a.size_ >= b.size_ ? b : a;
            std::uint64_t carry = 0;
            for (int i = 0; i < l.size_; ++i) {
                const std::uint64_t t = static_cast<std::uint64_t>(l.limb_[i]) + (i < s.size_ ? s.limb_[i] : 0) + carry;
                r.limb_[i] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            r.size_ = l.size_;
            if (carry) r.limb_[r.size_++] = static_cast<std::uint32_t>(carry);
            r.negative_ = a.negative_;
            return r;
        }
        const int c = compare(a, b);
        if (c == 0) return r;
        const SctBigInt &l = c > 0 ? a : b, &s = c > 0 ? b : a;
        std::int64_t borrow = 0;
        for (int i = 0; i < l.size_; ++i) {
            std::int64_t t = static_cast<std::int64_t>(l.limb_[i]) - (i < s.size_ ? s.limb_[i] : 0) - borrow;
            borrow = t < 0;
            if (t < 0) t += std::int64_t(1) << 32;
            r.limb_[i] = static_cast<std::uint32_t>(t);
        }
        r.size_ = l.size_;
        r.negative_ = c > 0 ? a.negative_ : bneg;
        r.trim();
        return r;
    }
};

}  // namespace varnholt
