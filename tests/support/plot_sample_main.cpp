// Writes the plot of the reference case to a file, for the checks with the
// external XML and SVG tools (tests/support/plot_render_check.cmake).
// Usage: plot_sample CALIB TEST itp|fit PARAMETER OUTPUT.svg (PARAMETER: the
// weights type or the order)
#include <cstdio>
#include <cstdlib>

#include "plot.h"
#include "read_data.h"

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: plot_sample CALIB TEST itp|fit PARAMETER OUTPUT.svg\n");
        return 2;
    }
    const testing_support::ReadData calib(argv[1], ANGLES_DEGREES), test(argv[2], ANGLES_DEGREES);
    if (calib.entries <= 0 || test.entries <= 0) {
        std::fprintf(stderr, "plot_sample: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    PlotRequest request;
    request.model.kind = varnholt_model_kind_code(argv[3]);
    request.model.parameter = std::atoi(argv[4]);
    request.calibration_name = argv[1];
    request.test_name = argv[2];
    std::string svg, error;
    FILE *out = nullptr;
    int ok = plot_render(&calib.data, &test.data, request, &svg, &error);
    if (ok) {
        out = std::fopen(argv[5], "wb");
        if (!out) error = "cannot open the output";
        ok = out && std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
        if (out && std::fclose(out) != 0) ok = 0;
        if (out && !ok) error = "cannot write the output";
    }
    if (!ok) {
        std::fprintf(stderr, "plot_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
