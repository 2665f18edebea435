// varnholt compare: every model configuration on one calibration and test
// set, side by side. The errors are the accuracy report's own measures
// (position distance and orientation angle of the library), so each mean
// printed here is the mean the report of that configuration prints.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calib_file.h"
#include "models.h"
#include "options.h"
#include "stats/stats.h"
#include "tool.h"

namespace tool {
namespace {

struct CompareOptions {
    std::string calibration;
    std::string test;
    int units = 0;
};

struct Row {
    std::string name;
    bool built;
    float mean_position, max_position, mean_angle, max_angle;
};

// The figures of the test set corrected by correct(in, out).
template <typename Correct>
Row measure_row(const std::string &name, const CalibData &t, Correct correct)
{
    std::vector<float> distance(t.count), angle(t.count);
    for (int i = 0; i < t.count; ++i) {
        const float in[6] = {t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i]};
        float out[6];
        correct(in, out);
        distance[i] = varnholt::position_distance(t.Xt[i], t.Yt[i], t.Zt[i], out[0], out[1], out[2]);
        angle[i] = varnholt::orientation_angle(t.AZt[i], t.ELt[i], t.RLt[i], out[3], out[4], out[5]);
    }
    return {name, true, varnholt::stats_mean(distance.data(), t.count), varnholt::stats_max(distance.data(), t.count),
            varnholt::stats_mean(angle.data(), t.count), varnholt::stats_max(angle.data(), t.count)};
}

// Mean errors relative to the uncorrected ones, both quantities counting alike.
double score(const Row &row, const Row &base)
{
    const double p = base.mean_position > 0 ? row.mean_position / base.mean_position : row.mean_position;
    const double a = base.mean_angle > 0 ? row.mean_angle / base.mean_angle : row.mean_angle;
    return p + a;
}

double percent_change(float after, float before)
{
    return before != 0 ? 100.0 * ((double)after - before) / before : 0.0;
}

int run_compare(const CompareOptions &o)
{
    const CalibSet calibration(o.calibration, o.units);
    const CalibSet test(o.test, o.units);
    const CalibData &t = test.data();

    std::vector<Row> rows;
    rows.push_back(measure_row("uncorrected", t, [](const float in[6], float out[6]) {
        for (int k = 0; k < 6; ++k)
            out[k] = in[k];
    }));
    std::optional<GridModel> grid;
    std::string grid_problem;
    try {
        grid.emplace(calibration);
    } catch (const Failure &failure) {
        grid_problem = failure.what();
    }
    for (int weights = 1; weights <= 3; ++weights) {
        if (!grid) {
            rows.push_back({itp_name(weights), false, 0, 0, 0, 0});
            continue;
        }
        rows.push_back(measure_row(itp_name(weights), t, [&](const float in[6], float out[6]) {
            grid->correct(weights, in, out);
        }));
    }
    for (int order = 2; order <= 7; ++order) {
        const PolyModel poly(calibration, order);
        rows.push_back(measure_row(fit_name(order), t, [&](const float in[6], float out[6]) {
            poly.correct(in, out);
        }));
    }

    // The best configuration has the lowest sum of its two mean errors, each
    // relative to the uncorrected one; the earliest wins a tie.
    size_t best = 0;
    for (size_t r = 1; r < rows.size(); ++r)
        if (rows[r].built && (best == 0 || score(rows[r], rows[0]) < score(rows[best], rows[0])))
            best = r;

    std::printf("%d test poses of %s corrected with models of %s\n", t.count,
                test.path().c_str(), calibration.path().c_str());
    std::printf("%-28s %21s %21s\n", "", "position error", "orientation error");
    std::printf("%-28s %10s %10s %10s %10s\n", "configuration", "mean", "max", "mean deg",
                "max deg");
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        if (!row.built) {
            std::printf("%-28s %10s %10s %10s %10s   no grid cell\n", row.name.c_str(), "-", "-",
                        "-", "-");
            continue;
        }
        std::printf("%-28s %10.3f %10.3f %10.3f %10.3f%s\n", row.name.c_str(),
                    row.mean_position, row.max_position, row.mean_angle, row.max_angle,
                    r == best && best != 0 ? "   <- best" : "");
    }
    if (best != 0) {
        const Row &b = rows[best], &u = rows[0];
        std::printf("best: %s, mean position error %.3f -> %.3f (%+.1f%%), mean orientation "
                    "error %.3f -> %.3f deg (%+.1f%%)\n",
                    b.name.c_str(), u.mean_position, b.mean_position,
                    percent_change(b.mean_position, u.mean_position), u.mean_angle,
                    b.mean_angle, percent_change(b.mean_angle, u.mean_angle));
    }
    std::fflush(stdout);
    if (!grid)
        warn(grid_problem);
    return EXIT_OK;
}

}  // namespace

void add_compare_command(CLI::App &program, std::vector<Command> &commands)
{
    auto o = std::make_shared<CompareOptions>();
    CLI::App *app = program.add_subcommand(
        "compare", "Compare every model configuration on a test set");
    app->footer(
        "Builds every configuration from CALIB (ITP with weights 1, 2, 3; FIT with\n"
        "orders 2 to 7), corrects the test set TEST with each and prints one table:\n"
        "mean and maximum position error and orientation angle error (degrees), the\n"
        "uncorrected errors first. The figures are those of the accuracy report\n"
        "(distance and angle between true and corrected pose). The best\n"
        "configuration, marked, has the lowest sum of its mean position and mean\n"
        "orientation error, each relative to the uncorrected one.\n"
        "\nExample:\n"
        "  varnholt compare examples/grid.calib examples/test.calib --units degrees");
    app->add_option("CALIB", o->calibration, "calibration file the models are built from")
        ->required();
    app->add_option("TEST", o->test, "test set")->required();
    add_units_option(*app, o->units, "both files");
    commands.push_back({app, [o] { return run_compare(*o); }});
}

}  // namespace tool
