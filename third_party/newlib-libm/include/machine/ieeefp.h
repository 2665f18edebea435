/* Stand-in for newlib's machine header: the only target is little-endian
   x86 with IEEE doubles, and the table-driven exp/log/pow code is wanted. */
#ifndef VARNHOLT_LIBM_IEEEFP_H
#define VARNHOLT_LIBM_IEEEFP_H
#include <stdint.h>
typedef int32_t __int32_t;
typedef uint32_t __uint32_t;
#define __IEEE_LITTLE_ENDIAN 1
#define __OBSOLETE_MATH 0
#endif
