/* A plug-in that lacks calib_evaluate: filter-host must name what is missing. */
#if defined(__GNUC__)
#define EXPORT __attribute__((visibility("default")))
#else
#define EXPORT
#endif

EXPORT void *calib_init(char **arguments, int argument_count)
{
    (void)arguments;
    (void)argument_count;
    return 0;
}

EXPORT void calib_exit(void *filter) { (void)filter; }
