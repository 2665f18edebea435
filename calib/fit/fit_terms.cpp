/*
 * Counts and lists the exponent triples whose sum is at most the order; the count tells how large
 * the arrays for the listing must be.
 */
#include <climits>

#include "fit/fit.h"

namespace varnholt {

int fit_term_count(int order)
{
    if (order < 0) return 0;
    long long n = order;
    // (n+1)(n+2)(n+3)/6 overflows 64 bits past about two million.
    if (n > 2000000) return INT_MAX;
    long long count = (n + 1) * (n + 2) * (n + 3) / 6;
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

void fit_term_exponents(int order, int *Xexp, int *Yexp, int *Zexp)
{
    int t = 0;
    // Z runs fastest: order 1 gives 000, 001, 010, 100.
    for (int i = 0; i <= order; ++i) {
        for (int j = 0; j <= order; ++j) {
            for (int k = 0; i + j + k <= order; ++k) {
                Xexp[t] = i;
                Yexp[t] = j;
                Zexp[t] = k;
                ++t;
            }
        }
    }
}

}  // namespace varnholt
