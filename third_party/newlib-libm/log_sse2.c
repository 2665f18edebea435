/* log for processors without fused multiply-add. */
#define log __varnholt_log_sse2
#include "log.c"
