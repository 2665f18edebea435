// Asking the memory early for what a loop will read (or write) a little
// later, so that the loads of several cache misses overlap. A hint only: it
// changes no value, and a compiler without the builtin ignores it.
#pragma once

namespace varnholt {

inline void prefetch(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

inline void prefetch_for_write(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

}  // namespace varnholt
