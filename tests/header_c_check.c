/* Compiled as C89: proves the public header is C-clean and links. */
#include "varnholt.h"

int main(void)
{
    CalibData data;
    int (*read)(const char *, CalibData *, int) = readcalibfile;
    data.count = ANGLES_DEGREES + ANGLES_RADIANS + ITP_WEIGHTS_LINEAR + REPORT_FIT;
    return read == 0 || data.count == 0;
}
