// varnholt pair: a reference instrument's stream and a tracker's stream made
// into one calibration run, with the clock offset between them found from
// their motions.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "options.h"
#include "recorded_stream.h"
#include "run_file.h"
#include "stream_pairing.h"
#include "table_options.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt.h"
#include "warnings.h"

namespace tool {
namespace {

// Turns two recorded pose streams into one calibration run and reports how their clocks were
// matched. run_pair reads both tables, searches for the clock offset or takes the given one, fills
// in tolerances the user left out from the tracker's noise, pairs the samples, writes the run and
// then reports. The order is fixed by what each step needs: pairing uses the clock and the limits,
// and writing waits until at least one pair exists. add_pair_command fills the options that all of
// this reads.
struct PairOptions {
    std::string reference, tracker, output;
    int units = 0;
    TableOptions reference_table, tracker_table;
    // Not-a-number means no offset was given. Zero could not serve for that, since it is a valid
    // offset.
    double offset = NAN;
    // Zero means the search is not narrowed; the option itself accepts positive values alone, so
    // the two cannot be confused.
    double max_offset = 0;
    // The command line writes the gap and the position tolerance straight into this. Its angle
    // tolerance is in radians and is set in run_pair.
    recordings::PairingLimits limits;
    // Kept apart from limits because of its unit; zero means that the tracker's noise decides.
    double angle_tolerance = 0;  // degrees
    std::string format = "text";
    std::string reference_sensor, tracker_sensor;
};

// Multiplying turns degrees into radians and dividing turns them back: 2 degrees are about 0.0349.
constexpr double kRadiansPerDegree = 3.141592653589793 / 180;

// Gives six significant digits, so 0.0123456789 becomes 0.0123457. The report uses it for lengths,
// angles and rates too. Callers pass its c_str() within the same print call, for as long as the
// returned string lives.
std::string seconds(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

int run_pair(const PairOptions &o)
{
    const std::string &ru = o.reference_table.length_unit, &tu = o.tracker_table.length_unit;
    // Refuses one unit without the other: converting a single table would leave the two streams in
    // units that cannot be compared.
    if (ru.empty() != tu.empty())
        throw UsageError("--reference-length-unit and --tracker-length-unit go together: the "
                         "reference is written in the tracker's unit");
    // Both checks on the output come before the tables are read, so a bad name is refused before
    // any work is done.
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.reference, o.tracker});
    Warnings warnings;  // through it, --strict stops at the first
    const auto warning = [&](const std::string &text) { warnings.add(text); };
    // The tracker's unit goes to both reads as the target, so positions of the two streams can be
    // compared from here on.
    const RecordedStream reference =
        read_stream(o.reference, o.reference_table, tu, o.reference_sensor);
    const RecordedStream tracker = read_stream(o.tracker, o.tracker_table, tu, o.tracker_sensor);
    // Goes over pointers so that the streams, which may be long, are not copied.
    for (const RecordedStream *s : {&reference, &tracker}) {
        if (s->repeated)
            warning(s->name + ": " + std::to_string(s->repeated) +
                    " rows at the same time as the row before left out");
        if (s->irregular)
            warning(s->name + ": " + std::to_string(s->irregular) +
                    " quaternions or matrices more than 1e-3 from unit length or "
                    "orthogonality, normalised");
    }

    // With a given offset just that one field is set below, so the report asks searched before it
    // shows any figure of the search.
    recordings::ClockOffset offset;
    if (std::isnan(o.offset)) {
        double low, high;
        // Sets the widest range worth searching, which the user's limit can narrow but not widen.
        recordings::overlapping_offsets(reference.poses, tracker.poses, low, high);
        if (o.max_offset > 0) {
            // Takes the common part of both ranges. An overlap of -40 to 10 with a limit of 5
            // becomes -5 to 5; an overlap of 8 to 20 becomes 8 to 5, which is empty and fails
            // below.
            low = std::max(low, -o.max_offset);
            high = std::min(high, o.max_offset);
        }
        // Written as a negation so that a bound that is not a number fails here too, where low >
        // high would let it pass.
        if (!(low <= high))
            throw Failure(reference.name + " and " + tracker.name +
                          ": no offset in the range searched lets the streams overlap by half "
                          "the shorter one");
        offset = recordings::estimate_clock(reference.poses, tracker.poses, low, high);
    } else
        offset.offset = o.offset;

    // By default the timing error may move or turn a pose by as much as the
    // tracker's own noise.
    recordings::PairingLimits limits = o.limits;
    double noise_position, noise_angle;
    // Measured on the tracker alone, and done even when both tolerances were given.
    recordings::stream_noise(tracker.poses, noise_position, noise_angle);
    // Zero means not given, as the option accepts positive values alone.
    if (limits.position_tolerance == 0)
        limits.position_tolerance = noise_position;
    // The user's value is in degrees and the noise already in radians, so one branch converts: 0.5
    // degrees become about 0.00873.
    limits.angle_tolerance =
        o.angle_tolerance > 0 ? o.angle_tolerance * kRadiansPerDegree : noise_angle;
    // Two parallel lists: the poses at one index belong to the same tracker sample, and the writer
    // takes them as the true and the measured side.
    std::vector<recordings::RecordedPose> truth, measured;
    // Gets the whole clock result and not just the offset, because the drift maps the times and
    // the uncertainty decides which samples are left out.
    const recordings::PairingCounts counts =
        recordings::pair_streams(reference.poses, tracker.poses, offset, limits, truth,
                                 measured);
    // Thrown before the output object exists, so a failed pairing does not get as far as writing.
    if (truth.empty())
        throw Failure(reference.name + " and " + tracker.name +
                      ": no tracker sample could be paired, nothing written");
    OutputText out(o.output);
    // The last argument asks for degrees; any other unit setting is passed as false.
    recordings::write_calibration(out.stream(), truth, measured, o.units == ANGLES_DEGREES);
    // Completes the output before the report, which states that the run was written.
    out.finish();

    const double period = recordings::median_period(tracker.poses);
    const double reference_period = recordings::median_period(reference.poses);
    // When the run itself goes to standard output, the report moves to standard error so that it
    // does not end up inside the calibration data.
    std::FILE *f = is_standard_stream(o.output) ? stderr : stdout;
    if (o.format == "json") {
        nlohmann::ordered_json j;
        j["output"] = is_standard_stream(o.output) ? "-" : o.output;
        j["offset"] = offset.offset;
        j["offset_uncertainty"] = offset.uncertainty;
        j["offset_searched"] = offset.searched;
        // These keys are missing when the offset was given, so a reader has to look at
        // offset_searched first.
        if (offset.searched) {
            j["search_range"] = {offset.low, offset.high};
            j["speeds_compared"] = offset.speeds;
            j["speed_baseline"] = offset.baseline;
            j["samples_compared"] = offset.compared;
            // The rate that was applied, zero when the measured one was too small to trust;
            // drift_measured keeps the estimate in either case.
            j["drift"] = offset.drift;
            j["drift_measured"] = offset.drift_measured;
            j["drift_uncertainty"] = offset.drift_uncertainty;
        }
        j["tracker_period"] = period;
        j["reference_period"] = reference_period;
        j["tracker_samples"] = tracker.poses.size();
        j["reference_samples"] = reference.poses.size();
        j["position_tolerance"] = limits.position_tolerance;
        // Converted back, since the limit is held in radians while the key and the option speak of
        // degrees.
        j["angle_tolerance_degrees"] = limits.angle_tolerance / kRadiansPerDegree;
        j["paired"] = counts.paired;
        j["dropped"] = {{"outside", counts.outside},
                        {"ends", counts.ends},
                        {"gaps", counts.gaps},
                        {"fast", counts.fast}};
        j["blank_rows"] = {{"reference", reference.blank.count},
                           {"tracker", tracker.blank.count}};
        j["warnings"] = warnings.all();
        std::fprintf(f, "%s\n", j.dump(2).c_str());
        return kExitOk;
    }
    // An exact comparison with zero is right here because zero stands for a rate that was not
    // applied. A drift of 2e-5 with an offset of 1.25 prints as tracker time * (1 + 2e-05) + 1.25
    // s.
    if (offset.drift != 0)
        std::fprintf(f, "clock offset        reference time = tracker time * (1 + %s) + %s s",
                     seconds(offset.drift).c_str(), seconds(offset.offset).c_str());
    else
        std::fprintf(f, "clock offset        reference time = tracker time + %s s",
                     seconds(offset.offset).c_str());
    // Continues the line begun above, which has no line break yet. The uncertainty is also given
    // in tracker periods, 0.001 s at a period of 0.01 s being 0.1, and a period of zero is kept
    // out of the division.
    if (offset.searched)
        std::fprintf(f,
                     " (+- %s s, %s tracker periods; searched %s to %s s on %s over %s s, %ld "
                     "samples)\n",
                     seconds(offset.uncertainty).c_str(),
                     seconds(period > 0 ? offset.uncertainty / period : 0).c_str(),
                     seconds(offset.low).c_str(), seconds(offset.high).c_str(),
                     offset.speeds == 2 ? "angular and linear speed" : "one speed",
                     seconds(offset.baseline).c_str(), offset.compared);
    else
        std::fprintf(f, " (given)\n");
    // The sign follows from the mapping: a positive drift makes reference time grow faster than
    // tracker time, so 1.5e-5 reads as 15 ppm faster. The string built for it lives until the
    // print call ends.
    if (offset.searched)
        std::fprintf(f, "clock rate          the reference's %s the tracker's (+- %s ppm)%s\n",
                     offset.drift_measured == 0
                         ? "as"
                         : (seconds(std::fabs(offset.drift_measured) * 1e6) + " ppm " +
                            (offset.drift_measured > 0 ? "faster than" : "slower than"))
                               .c_str(),
                     seconds(offset.drift_uncertainty * 1e6).c_str(),
                     offset.drift != 0 ? "; applied" : "; not applied, within 3 uncertainties");
    // The sizes are cast to match %lu, since size_t is not the same type on every platform.
    std::fprintf(f, "reference           %lu samples, period %s s%s%s\n",
                 (unsigned long)reference.poses.size(), seconds(reference_period).c_str(),
                 reference.blank.count ? "; " : "", reference.blank.describe().c_str());
    std::fprintf(f, "tracker             %lu samples, period %s s%s%s\n",
                 (unsigned long)tracker.poses.size(), seconds(period).c_str(),
                 tracker.blank.count ? "; " : "", tracker.blank.describe().c_str());
    // Shows the tolerances in force, so values taken from the tracker's noise appear here even
    // though the user never gave them.
    std::fprintf(f,
                 "paired              %ld; left out: %ld outside the reference's time, %ld near "
                 "its ends, %ld in its gaps, %ld moving too fast for the offset's uncertainty "
                 "(beyond %s length units or %s degrees)\n",
                 counts.paired, counts.outside, counts.ends, counts.gaps, counts.fast,
                 seconds(limits.position_tolerance).c_str(),
                 seconds(limits.angle_tolerance / kRadiansPerDegree).c_str());
    std::fprintf(f, "written             %s (true: the reference, measured: the tracker)\n",
                 is_standard_stream(o.output) ? "standard output" : o.output.c_str());
    return kExitOk;
}

}  // namespace

void add_pair_command(CLI::App &program, std::vector<Command> &commands)
{
    // Shared between the parser, which writes the fields after this function returns, and the
    // command that reads them.
    auto o = std::make_shared<PairOptions>();
    CLI::App *app = program.add_subcommand(
        "pair", "Pair a reference instrument's stream with the tracker's into a calibration run");
    // The figures in this text, such as 2.5 periods and 3 uncertainties, are typed in by hand and
    // have to follow any change to the pairing code.
    app->footer(
        "REFERENCE and TRACKER are timestamped pose tables (read as 'varnholt import'\n"
        "reads them, each with its own --reference-* and --tracker-* options; the\n"
        "time column is t, time or timestamp). The clock offset between them\n"
        "(reference time = tracker time + offset) is searched where the streams\n"
        "overlap by half the shorter one, or within +-S (--max-offset), unless given\n"
        "(--offset): the offset that best matches the angular and linear speeds of\n"
        "the two motions, to a fraction of a tracker period, with its uncertainty\n"
        "(one standard deviation). The offsets of the two halves of the tracker's\n"
        "stream give the clocks' rate; a drift beyond three uncertainties is applied\n"
        "(reference time = tracker time * (1 + drift) + offset). The reference is\n"
        "then resampled at every tracker time so mapped (positions linearly,\n"
        "orientations by slerp) and the run\n"
        "written as a calibration file: the reference as true pose, the tracker as\n"
        "measured pose, in the reference's frame ('varnholt register' brings it into\n"
        "the tracker's). Left out, and counted: tracker samples outside the\n"
        "reference's time; within 3 uncertainties of its ends; near a gap in it\n"
        "(longer than --max-gap, default 2.5 reference periods); and where the\n"
        "reference moves so fast that the offset's uncertainty would move the pose\n"
        "by more than --position-tolerance (length units) or turn it by more than\n"
        "--angle-tolerance (degrees); by default the tracker's own noise, estimated\n"
        "from the third differences of its stream.\n"
        "\nExample:\n"
        "  varnholt pair optical.csv tracker.csv --reference-length-unit m "
        "--tracker-length-unit mm --units degrees --output run.calib");
    app->add_option("REFERENCE", o->reference, "the reference instrument's table")->required();
    app->add_option("TRACKER", o->tracker, "the tracker's table")->required();
    app->add_option("--output", o->output, "write the run to FILE ('-': standard output)")
        ->required()
        ->type_name("FILE");
    add_units_option(*app, o->units, "the run written");
    // The same set of table options is added twice, and the prefix keeps their names apart while
    // each set fills its own structure.
    add_table_options(*app, o->reference_table, "--reference-", "the reference's table", true);
    add_table_options(*app, o->tracker_table, "--tracker-", "the tracker's table", true);
    app->add_option("--reference-sensor", o->reference_sensor,
                    "pair the rows of this sensor of the reference's table (its sensor column)")
        ->type_name("N");
    app->add_option("--tracker-sensor", o->tracker_sensor,
                    "pair the rows of this sensor of the tracker's table (its sensor column)")
        ->type_name("N");
    // Has no check for positive values because the tracker's clock may be ahead of the reference's
    // as well as behind it.
    app->add_option("--offset", o->offset, "the clock offset in seconds, not searched")
        ->type_name("S");
    // Refusing zero matters, since run_pair reads zero as no limit.
    app->add_option("--max-offset", o->max_offset, "search the offset within +-S seconds")
        ->check(CLI::PositiveNumber)
        ->type_name("S");
    app->add_option("--max-gap", o->limits.max_gap,
                    "longest time between reference samples that is no gap (seconds)")
        ->check(CLI::PositiveNumber)
        ->type_name("S");
    app->add_option("--position-tolerance", o->limits.position_tolerance,
                    "largest move the offset's uncertainty may cause (length units)")
        ->check(CLI::PositiveNumber)
        ->type_name("D");
    // Goes to the field in degrees and not into limits, which expects radians.
    app->add_option("--angle-tolerance", o->angle_tolerance,
                    "largest turn the offset's uncertainty may cause (degrees)")
        ->check(CLI::PositiveNumber)
        ->type_name("DEG");
    app->add_option("--format", o->format, "report format: text (default) or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
    // Placed after both options are added, because get_option throws for a name it does not know.
    // A given offset leaves nothing to search, so a search range beside it is refused.
    app->get_option("--offset")->excludes(app->get_option("--max-offset"));
    // Copies the shared pointer into the command, which keeps the options alive until it runs.
    commands.push_back({app, [o] { return run_pair(*o); }});
}

}  // namespace tool
