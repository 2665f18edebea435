/* The entry points that newlib provides through wrappers not taken here.
   Errors are not reported through errno: the callers never look at it. */
double __ieee754_asin(double);
double __ieee754_acos(double);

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
