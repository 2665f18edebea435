/*
 * A program of another project that uses the installed library: it reads a
 * calibration file (angles in degrees), builds a grid or a polynomial model
 * and corrects the poses "x y z az el rl" (angles in radians) of standard
 * input, one corrected pose a line, as `varnholt correct` writes them.
 *   correct_poses CALIB itp WEIGHTS | fit ORDER
 *   correct_poses --version
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <varnholt.h>
#include <varnholt_version.h>

int main(int argc, char **argv)
{
    CalibData data;
    ItpModel grid;
    FitModel poly;
    float p[6], c[6];
    int is_grid, parameter;

    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s %d\n", VARNHOLT_VERSION_STRING, VARNHOLT_VERSION_NUMBER);
        return 0;
    }
    if (argc != 4) {
        fprintf(stderr, "usage: correct_poses CALIB itp WEIGHTS | fit ORDER\n");
        return 2;
    }
    is_grid = strcmp(argv[2], "itp") == 0;
    parameter = atoi(argv[3]);
    memset(&data, 0, sizeof data);
    if (readcalibfile(argv[1], &data, ANGLES_DEGREES) == 0) {
        fprintf(stderr, "correct_poses: cannot read %s\n", argv[1]);
        return 1;
    }
    if (is_grid ? !itp_initialize(&data, &grid) : !fit_initialize(&data, parameter, &poly)) {
        fprintf(stderr, "correct_poses: no model\n");
        return 1;
    }
    deletecalibdata(&data);
    while (scanf("%f %f %f %f %f %f", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) == 6) {
        if (is_grid)
            itp_evaluate(&grid, 1000 + parameter, p[0], p[1], p[2], p[3], p[4], p[5],
                         &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
        else
            fit_evaluate(&poly, p[0], p[1], p[2], p[3], p[4], p[5],
                         &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
        printf("%.9g %.9g %.9g %.9g %.9g %.9g\n", c[0], c[1], c[2], c[3], c[4], c[5]);
    }
    if (is_grid)
        deleteitpmodel(&grid);
    else
        deletefitmodel(&poly);
    return 0;
}
