/* A libvarnholt.so that offers only the data-set functions: a plug-in beside
 * it must be refused at load time, even by a host that asks for lazy binding. */
#include <stddef.h>

#if defined(__GNUC__)
#define EXPORT __attribute__((visibility("default")))
#else
#define EXPORT
#endif

EXPORT int readcalibfile(const char *path, void *data, int units)
{
    (void)path;
    (void)data;
    (void)units;
    return 0;
}

EXPORT void deletecalibdata(void *data) { (void)data; }
