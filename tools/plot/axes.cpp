/*
 * Turns data ranges into tick values and page positions and draws them as a framed plot area. A
 * range goes through axis_ticks or axis_log_ticks, whose lo and hi become the ends of the scales
 * that plot_frame builds; draw_axes then places grid, marks and labels through those scales. The
 * tick functions widen an empty range, because AxisScale divides by its length. The 1e-9 terms
 * absorb rounding in quotients and logarithms, which would otherwise push floor or ceil to the
 * next integer.
 */
#include "axes.h"

#include <algorithm>
#include <cmath>

double axis_nice_step(double span, int intervals)
{
    // Written as a negation so that NaN is caught as well as zero and negative spans.
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    if (intervals < 1) intervals = 1;
    // For a span of 37 and 5 intervals, raw is 7.4, power 1 and fraction 7.4; that is above
    // sqrt(50), about 7.07, so the step is 10.
    const double raw = span / intervals;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;  // 1 <= fraction < 10
    // Nearest in ratio: the boundaries are the geometric means of 1, 2, 5, 10.
    double nice;
    if (fraction < std::sqrt(2.0))
        nice = 1.0;
    else if (fraction < std::sqrt(10.0))
        nice = 2.0;
    else if (fraction < std::sqrt(50.0))
        nice = 5.0;
    else
        nice = 10.0;
    return nice * power;
}

AxisTicks axis_ticks(double lo, double hi, int intervals)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0.0, hi = 1.0;
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) {
        if (lo == 0.0) {
            hi = 1.0;
        } else {
            // The absolute value keeps lo below hi for negative numbers: -4 becomes -6 to -2.
            const double half = std::fabs(lo) * 0.5;
            lo -= half;
            hi += half;
        }
    }
    AxisTicks t;
    t.step = axis_nice_step(hi - lo, intervals);
    // A small relative slack keeps a bound that is already a multiple of the
    // step (up to rounding) from adding a whole empty step.
    const double slack = 1e-9;
    // With 3 to 40 and a step of 10, the bounds become 0 and 40 and the ticks 0, 10, 20, 30, 40.
    t.lo = std::floor(lo / t.step + slack) * t.step;
    t.hi = std::ceil(hi / t.step - slack) * t.step;
    if (t.hi <= t.lo) t.hi = t.lo + t.step;
    // Each tick is computed from its index rather than by repeated addition, so rounding errors do
    // not add up along the axis.
    const int n = static_cast<int>(std::lround((t.hi - t.lo) / t.step));
    for (int i = 0; i <= n; ++i) {
        double v = t.lo + i * t.step;
        if (std::fabs(v) < t.step * 1e-9) v = 0.0;
        t.values.push_back(v);
    }
    // A step of 0.5 has a logarithm of about -0.3, floored to -1, hence one decimal; steps of 1
    // and more get none.
    t.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(t.step) + 1e-9)));
    return t;
}

AxisTicks axis_log_ticks(double lo, double hi, int max_decades)
{
    if (!(hi > 0) || !std::isfinite(hi)) hi = 1.0;
    // A lower bound without a usable logarithm, such as zero, falls back to hi, so the axis then
    // covers just the decade around hi.
    if (!(lo > 0) || !std::isfinite(lo) || lo > hi) lo = hi;
    int top = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
    int bottom = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
    if (top <= bottom) top = bottom + 1;
    // Values below the raised lower end are not lost: AxisScale maps them to r0.
    if (top - bottom > max_decades) bottom = top - std::max(1, max_decades);
    AxisTicks t;
    t.log = true;
    t.lo = std::pow(10.0, bottom);
    t.hi = std::pow(10.0, top);
    // The top at 2 or 5 times the power below when hi is not above it.
    for (double f : {0.2, 0.5})
        if (hi <= f * t.hi * (1 + 1e-9) && f * t.hi > t.lo * 1.5) {
            t.hi = f * t.hi;
            break;
        }
    t.step = 0;
    t.decimals = std::max(0, -bottom);
    // Counted in whole decades, before the cut of t.hi above. For 0.03 to 4, bottom is -2, top is
    // 1 and t.hi drops from 10 to 5; the ticks run 0.01, 0.02, 0.05 and so on to 5, and the bound
    // in the loop leaves out 10.
    const bool fine = top - bottom <= 3;
    for (int d = bottom; d <= top; ++d) {
        const double power = std::pow(10.0, d);
        for (double f : {1.0, 2.0, 5.0})
            if ((f == 1.0 || fine) && f * power <= t.hi * (1 + 1e-9)) t.values.push_back(f * power);
    }
    return t;
}

std::string axis_label(double value, const AxisTicks &ticks)
{
    if (ticks.log && value > 0)
        return svg_format(value, std::max(0, static_cast<int>(-std::floor(std::log10(value) + 1e-9))));
    return svg_format(value, ticks.decimals);
}

double AxisScale::operator()(double v) const
{
    // There is no clamping here: a value outside [d0, d1] lands outside [r0, r1].
    if (!log) return r0 + (v - d0) * (r1 - r0) / (d1 - d0);
    if (!(v > d0)) return r0;
    return r0 + (std::log10(v) - std::log10(d0)) * (r1 - r0) / (std::log10(d1) - std::log10(d0));
}

PlotFrame plot_frame(double left, double top, double width, double height,
                     const AxisTicks &xt, const AxisTicks &yt)
{
    PlotFrame f{left, top, width, height, xt, yt, {}, {}};
    f.x = AxisScale{xt.lo, xt.hi, left, left + width, xt.log};
    // The page's y grows downwards, so the low end of the data goes to the bottom edge.
    f.y = AxisScale{yt.lo, yt.hi, top + height, top, yt.log};
    return f;
}

PlotFrame plot_frame_equal(double left, double top, double width, double height,
                           double xlo, double xhi, double ylo, double yhi, int intervals)
{
    // One common step for both axes, so the ticks read alike.
    const double span = std::max(xhi - xlo, yhi - ylo);
    const double step = axis_nice_step(span, intervals);
    AxisTicks xt = axis_ticks(xlo, xhi, intervals);
    AxisTicks yt = axis_ticks(ylo, yhi, intervals);
    // Widens both axes to multiples of the common step, then passes the exact number of steps so
    // that axis_ticks arrives at that step again. For x 0 to 100 and y 0 to 30 with 5 intervals,
    // step is 20; y first gets steps of 5, then becomes 0 to 40 in two steps.
    for (AxisTicks *t : {&xt, &yt}) {
        const double lo = std::floor(t->lo / step + 1e-9) * step;
        const double hi = std::ceil(t->hi / step - 1e-9) * step;
        *t = axis_ticks(lo, hi, static_cast<int>(std::lround((hi - lo) / step)));
    }
    const double xspan = xt.hi - xt.lo, yspan = yt.hi - yt.lo;
    // Page length of one data unit; the smaller ratio is the one at which both axes fit the box.
    const double unit = std::min(width / xspan, height / yspan);
    const double w = xspan * unit, h = yspan * unit;
    return plot_frame(left + (width - w) / 2, top, w, h, xt, yt);
}

void draw_axes(SvgDocument &svg, const PlotFrame &f, const std::string &xtitle,
               const std::string &ytitle)
{
    svg.begin_group("", "axes");
    const SvgPaint grid{"#e4e4e4", nullptr, 1.0};
    for (double v : f.xt.values) svg.line(f.x(v), f.top, f.x(v), f.bottom(), grid, "grid");
    for (double v : f.yt.values) svg.line(f.left, f.y(v), f.right(), f.y(v), grid, "grid");
    svg.rect(f.left, f.top, f.width, f.height, SvgPaint{"#555555", nullptr, 1.0}, "frame");

    const SvgPaint tick{"#555555", nullptr, 1.0};
    SvgFont xf{11.5, SvgAnchor::middle};
    xf.fill = "#333333";
    for (double v : f.xt.values) {
        svg.line(f.x(v), f.bottom(), f.x(v), f.bottom() + 5, tick);
        svg.text(f.x(v), f.bottom() + 18, axis_label(v, f.xt), xf, "tick-label");
    }
    SvgFont yf{11.5, SvgAnchor::end};
    yf.fill = "#333333";
    double widest = 0;
    for (double v : f.yt.values) {
        svg.line(f.left - 5, f.y(v), f.left, f.y(v), tick);
        const std::string label = axis_label(v, f.yt);
        widest = std::max(widest, static_cast<double>(label.size()));
        svg.text(f.left - 8, f.y(v) + 4, label, yf, "tick-label");
    }
    SvgFont title{13.0, SvgAnchor::middle};
    svg.text(f.left + f.width / 2, f.bottom() + 38, xtitle, title, "axis-title");
    // Set only once the x title is drawn, since both titles share this font.
    title.rotate = -90.0;
    // Clear of the widest tick label (about 0.6 em per character).
    const double tx = f.left - 14 - widest * 7.0;
    svg.text(tx, f.top + f.height / 2, ytitle, title, "axis-title");
    svg.end_group();
}
