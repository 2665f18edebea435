/* The entry points of the math functions that the library uses, where
   newlib reaches them through wrappers not taken here. Errors are not
   reported through errno: the callers never look at it. */
#include <cpuid.h>
#include <float.h>

/* The table-driven code relies on double_t being double (SSE2 arithmetic). */
typedef char varnholt_double_t_is_double[(FLT_EVAL_METHOD == 0) ? 1 : -1];

double __ieee754_asin(double);
double __ieee754_acos(double);
double __varnholt_pow_sse2(double, double);
double __varnholt_pow_fma(double, double);
double __varnholt_log_sse2(double);
double __varnholt_log_fma(double);

/* With SSE2 the square root instruction is correctly rounded. */
double __ieee754_sqrt(double x) { return __builtin_sqrt(x); }

double asin(double x) { return __ieee754_asin(x); }
double acos(double x) { return __ieee754_acos(x); }

/* GCC merges sin(x) and cos(x) of one argument into sincos; without this
   definition the call would reach the runtime's x87 version. */
double sin(double);
double cos(double);
void sincos(double x, double *s, double *c)
{
    *s = sin(x);
    *c = cos(x);
}

/* pow and log come in two variants, as in the C library of the 64-bit
   build, which picks its FMA variant on processors with FMA and AVX2 that
   the system has enabled. Picking the same way gives the same bits. The
   answer is found on the first call (not at load time) and kept: 1 without,
   2 with FMA. */
static int fma_state;

static int find_fma(void)
{
    unsigned a, b, c, d, xcr0_lo, xcr0_hi;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 1;
    const unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
    if ((c & (fma | osxsave | avx)) != (fma | osxsave | avx)) return 1;
    /* xgetbv: the system saves the SSE and AVX registers. */
    __asm__(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    (void)xcr0_hi;
    if ((xcr0_lo & 6) != 6) return 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 1;
    return (b & (1u << 5)) ? 2 : 1; /* AVX2 */
}

static int use_fma(void)
{
    int state = __atomic_load_n(&fma_state, __ATOMIC_RELAXED);
    if (state == 0) {
        state = find_fma();
        __atomic_store_n(&fma_state, state, __ATOMIC_RELAXED);
    }
    return state == 2;
}

double pow(double x, double y)
{
    return use_fma() ? __varnholt_pow_fma(x, y) : __varnholt_pow_sse2(x, y);
}

double log(double x)
{
    return use_fma() ? __varnholt_log_fma(x) : __varnholt_log_sse2(x);
}
