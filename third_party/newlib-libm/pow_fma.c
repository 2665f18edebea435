/* pow for processors with FMA and AVX2, compiled as the C library of the
   64-bit build compiles its own variant for them: fused multiply-adds where
   the code asks for them and wherever the compiler contracts. */
#define HAVE_FAST_FMA 1
#define pow __varnholt_pow_fma
#include "pow.c"
