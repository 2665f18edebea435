/* pow for processors without fused multiply-add. */
#define pow __varnholt_pow_sse2
#include "pow.c"
