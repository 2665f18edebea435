// varnholt correct itp|fit|sct: corrects a stream of measured poses with a model
// built from a calibration file, calling the library directly.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "calib_file.h"
#include "double_quaternion.h"
#if defined(VARNHOLT_RECORDINGS)
#include "table_options.h"
#endif
#include "file_system.h"
#include "model_handle.h"
#include "model_kind.h"
#include "options.h"
#include "orient/degrees.h"
#include "number_text.h"
#include "record_block.h"
#include "record_line.h"
#include "text_file.h"
#include "output_format.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

struct CorrectOptions {
    std::string calibration;
    int units = 0;
    int pose_units = 0;  // 0: as units
    int kind = 0;        // VARNHOLT_MODEL_...
    int parameter = 0;   // the kind's (weights, order)
    bool inside = false;
    double resolution = -1;  // sct: the thinning's cube side, below 0 the library's default
    std::string frame;       // --orientation-frame; "" as given by the model
    int threads = 1;
    int text_threads = 0;  // reading and writing the text, 0: one per hardware thread
    std::string input;
    std::string output;
    Format format = Format::text;
    std::string orientation = "angles";  // --output-format: angles, quaternion or matrix
    std::string input_format = "records";
#if defined(VARNHOLT_RECORDINGS)
    TableOptions table;  // of --input-format table
#endif
};

// How the corrected orientation is written: the three angles, or the
// quaternion (w x y z, w >= 0) or rotation matrix (row by row) of the
// angles in the system's convention, each number computed in double from the
// corrected float angles (radians) and rounded to float.
enum class Orientation {
    angles,
    quaternion,
    matrix
};

// The 4 or 9 numbers of the orientation of angles a (radians).
int orientation_numbers(Orientation form, const float a[3], float out[9])
{
    DoubleQuaternion q = from_euler(a[0], a[1], a[2]);
    if (q.w < 0)
        q = {-q.w, -q.x, -q.y, -q.z};
    if (form == Orientation::quaternion) {
        const double v[4] = {q.w, q.x, q.y, q.z};
        for (int i = 0; i < 4; ++i)
            out[i] = (float)v[i];
        return 4;
    }
    double m[9];
    to_matrix(q, m);
    for (int i = 0; i < 9; ++i)
        out[i] = (float)m[i];
    return 9;
}

void write_line(std::string_view line, std::FILE *out)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

// The output in the chosen format. Text: every line, a pose line with its
// six corrected values in front of the rest of the line, others unchanged.
// JSON: one object {"poses": [...], "warnings": [...], "findings": [...]},
// a record per pose line ({"line", "pose", "inside" with --inside, "rest"})
// and per malformed line ({"line", "error", "text"}), written as they come;
// the findings as findings_json gives them. CSV: a header,
// then a row per pose line (line, the six values, inside, the rest).
// Blank and comment lines appear only in the text.
class RecordWriter {
public:
    RecordWriter(std::FILE *out, Format format, bool inside_column,
                 Orientation orientation = Orientation::angles)
        : out_(out), format_(format), inside_column_(inside_column), orientation_(orientation)
    {
        if (format_ == Format::json)
            std::fputs("{\"poses\": [", out_);
        if (format_ == Format::csv)
            std::fprintf(out_, "line,x,y,z,%s%s,rest\n",
                         orientation_ == Orientation::quaternion ? "qw,qx,qy,qz"
                         : orientation_ == Orientation::matrix   ? "r11,r12,r13,r21,r22,r23,r31,r32,r33"
                                                                 : "az,el,rl",
                         inside_column_ ? ",inside" : "");
    }

    Orientation orientation() const { return orientation_; }
    bool is_text() const { return format_ == Format::text; }
    std::FILE *stream() const { return out_; }

    // Room for the numbers and flag of a text line.
    static constexpr std::size_t kPoseRoom = 12 * (kG9Room + 1) + 2;

    // The text of a pose line before its rest: the corrected position and
    // orientation (f, or f's position and o's 4 or 9 numbers), one blank
    // apart, then the inside flag when asked for. Returns the end.
    char *pose_fields(char *p, const float f[6], int inside, const float *o) const
    {
        if (orientation_ == Orientation::angles) {
            p = format_g9_fields(p, f, 6);
        } else {
            p = format_g9_fields(p, f, 3);
            *p++ = ' ';
            p = format_g9_fields(p, o, orientation_ == Orientation::quaternion ? 4 : 9);
        }
        if (inside_column_) {
            *p++ = ' ';
            *p++ = inside ? '1' : '0';
        }
        return p;
    }

    void text(std::string_view line)
    {
        if (format_ == Format::text)
            write_line(line, out_);
    }

    // f: the corrected pose; o: the orientation's 4 or 9 numbers when the
    // orientation is not written as angles.
    void pose(long number, const float f[6], int inside, std::string_view rest, const float *o = nullptr)
    {
        const int on = orientation_ == Orientation::quaternion ? 4 : orientation_ == Orientation::matrix ? 9
                                                                                                         : 0;
        if (format_ == Format::text) {
            // "%.9g %.9g %.9g %.9g %.9g %.9g", the flag, the rest: one write.
            line_.resize(kPoseRoom + rest.size() + 1);
            char *p = pose_fields(line_.data(), f, inside, o);
            if (!rest.empty())
                std::memcpy(p, rest.data(), rest.size());
            p += rest.size();
            *p++ = '\n';
            std::fwrite(line_.data(), 1, static_cast<std::size_t>(p - line_.data()), out_);
        } else if (format_ == Format::json) {
            nlohmann::ordered_json record;
            record["line"] = number;
            record["pose"] = {f[0], f[1], f[2], f[3], f[4], f[5]};
            if (on > 0)
                record[on == 4 ? "quaternion" : "matrix"] = std::vector<float>(o, o + on);
            if (inside_column_)
                record["inside"] = inside != 0;
            record["rest"] = std::string(rest);
            json_record(record);
        } else {
            std::fprintf(out_, "%ld", number);
            for (int i = 0; i < 3 + (on ? on : 3); ++i)
                std::fprintf(out_, ",%s", float_text(on && i >= 3 ? o[i - 3] : f[i]).c_str());
            if (inside_column_)
                std::fprintf(out_, ",%d", inside ? 1 : 0);
            std::fprintf(out_, ",%s\n", csv_field(std::string(rest)).c_str());
        }
    }

    // A line that is no pose; text gets it unchanged.
    void malformed(long number, std::string_view line, const std::string &error)
    {
        if (format_ == Format::text)
            write_line(line, out_);
        else if (format_ == Format::json)
            json_record({{"line", number}, {"error", error}, {"text", std::string(line)}});
    }

    // A line longer than the limit: text copies it whole.
    void too_long(long number, std::string_view start, LineReader &lines)
    {
        if (format_ == Format::text) {
            std::fwrite(start.data(), 1, start.size(), out_);
            lines.pass_rest(out_);
            std::fputc('\n', out_);
            return;
        }
        lines.pass_rest(nullptr);
        if (format_ == Format::json)
            json_record({{"line", number}, {"error", "longer than " + std::to_string(kLineLimit) + " bytes"}});
    }

    void finish(const Warnings &warnings)
    {
        if (format_ == Format::json) {
            const nlohmann::ordered_json w = warnings.all();
            std::fprintf(out_, "%s], \"warnings\": %s, \"findings\": %s}\n", records_ ? "\n" : "", json_text(w).c_str(),
                         json_text(findings_json(warnings)).c_str());
        }
    }

private:
    void json_record(const nlohmann::ordered_json &record)
    {
        std::fprintf(out_, "%s\n  %s", records_++ ? "," : "", json_text(record).c_str());
    }

    std::FILE *out_;
    Format format_;
    bool inside_column_;
    Orientation orientation_;
    long records_ = 0;
    std::string line_;
};

// Lines read but not yet written, in input order: the poses among them wait
// for one batch call of the model. Before a message goes to the standard
// error everything read so far is written out, so that the two streams keep
// their order.
class PendingLines {
public:
    // correct(n, in, out, inside) corrects n poses; inside may be null.
    using Correct = std::function<void(std::size_t, const float *, float *, int *)>;
    // The text of the lines is written on the worker threads.
    PendingLines(RecordWriter &out, bool degrees, bool inside_column, Correct correct, WorkerThreads &workers)
        : out_(out), degrees_(degrees), inside_column_(inside_column), correct_(std::move(correct)),
          workers_(workers)
    {
    }

    void add_text(std::string_view line)
    {
        if (lines_.empty()) {
            out_.text(line);
            return;
        }
        lines_.push_back({held(line), line.size(), 0, false, 0, 0});
    }

    void add_pose(std::string_view line, const float pose[6], std::size_t rest, long number)
    {
        lines_.push_back({held(line), line.size(), rest, true, number, poses()});
        for (int i = 0; i < 6; ++i) {
            const bool angle = i >= 3;
            poses_.push_back(degrees_ && angle ? varnholt::degrees_to_radians(pose[i]) : pose[i]);
        }
    }

    std::size_t poses() const { return poses_.size() / 6; }

    void flush()
    {
        const std::size_t n = poses_.size() / 6;
        fixed_.resize(poses_.size());
        inside_.resize(n);
        if (n > 0) correct_(n, poses_.data(), fixed_.data(), inside_column_ ? inside_.data() : nullptr);
        if (out_.is_text()) {
            write_text();
        } else {
            for (const Line &l : lines_) {
                const std::string_view line(text_.data() + l.start, l.length);
                if (!l.pose) {
                    out_.text(line);
                    continue;
                }
                float o[9];
                float *f = finished(l, o);
                out_.pose(l.number, f, inside_[l.index], line.substr(l.rest), o);
            }
        }
        lines_.clear();
        poses_.clear();
        text_.clear();
    }

private:
    struct Line {
        std::size_t start, length;  // the line's bytes in text_
        std::size_t rest;           // where the text after the six numbers starts
        bool pose;
        long number;
        std::size_t index;  // of a pose line: its pose among poses_
    };

    // The corrected pose of pose line l as written: its angles in the
    // output's units, and in o the numbers of its orientation when that is
    // not written as angles.
    float *finished(const Line &l, float o[9])
    {
        float *f = &fixed_[6 * l.index];
        if (out_.orientation() != Orientation::angles)
            orientation_numbers(out_.orientation(), f + 3, o);
        if (degrees_)
            for (int i = 3; i < 6; ++i)
                f[i] = varnholt::radians_to_degrees(f[i]);
        return f;
    }

    // The text of the lines held, made in pieces on the worker threads and
    // written in order.
    void write_text()
    {
        pieces_.reset(workers_.pieces(lines_.size(), kLinesPerPiece));
        workers_.split(lines_.size(), kLinesPerPiece, [&](std::size_t piece, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const Line &l = lines_[k];
                const std::string_view line(text_.data() + l.start, l.length);
                if (!l.pose) {
                    pieces_.line(piece, line);
                    continue;
                }
                float o[9];
                const float *f = finished(l, o);
                const std::string_view rest = line.substr(l.rest);
                char *p = pieces_.room(piece, RecordWriter::kPoseRoom + rest.size() + 1);
                p = out_.pose_fields(p, f, inside_[l.index], o);
                if (!rest.empty())
                    std::memcpy(p, rest.data(), rest.size());
                p += rest.size();
                *p++ = '\n';
                pieces_.commit(piece, p);
            }
        });
        pieces_.write(out_.stream());
    }

    std::size_t held(std::string_view line)
    {
        const std::size_t start = text_.size();
        text_.append(line.data(), line.size());
        return start;
    }
    RecordWriter &out_;
    bool degrees_, inside_column_;
    Correct correct_;
    WorkerThreads &workers_;
    TextPieces pieces_;
    std::vector<Line> lines_;
    std::string text_;  // the held lines, one after another
    std::vector<float> poses_, fixed_;
    std::vector<int> inside_;
};

// The most poses held for one batch call: enough that a batch's poses have
// neighbours among them, which the scattered-data model's batch call takes
// together (its time per random pose falls by a third from 4096 poses to
// 65536), and at least kThreadPoses for each thread.
constexpr std::size_t kBatchPoses = 65536, kThreadPoses = 4096;

// Bytes asked of the input at a time, and the most lines taken as a block:
// enough that the scanning of a block pays for the worker threads.
constexpr std::size_t kTextBlock = 1 << 23, kBlockLines = 1 << 17;

// Streams every line of the input through the model's batch correction; with
// inside_column the inside flag follows the six values. Returns the exit
// status.
// at_end runs once every pose is corrected, before the output is finished
// (it may add warnings, which JSON carries at its end).
int stream_poses(
    const CorrectOptions &o, bool inside_column, PendingLines::Correct correct,
    Warnings &warnings, const std::function<void()> &at_end = [] {})
{
#if defined(VARNHOLT_RECORDINGS)
    if (o.input_format == "table") {
        // A recorded table, read whole; its rows are corrected as records.
        const bool degrees = (o.pose_units ? o.pose_units : o.units) == ANGLES_DEGREES;
        recordings::SkippedRows skipped;
        const std::vector<TableRecord> records = table_records(o.input, o.table, degrees, skipped);
        if (skipped.count)
            warnings.add(input_name(o.input) + ": " + skipped.describe());
        OutputText out(o.output, OutputText::kBinary);
        const Orientation orientation = o.orientation == "quaternion" ? Orientation::quaternion
                                        : o.orientation == "matrix"   ? Orientation::matrix
                                                                      : Orientation::angles;
        RecordWriter writer(out.stream(), o.format, inside_column, orientation);
        WorkerThreads workers(o.text_threads);
        PendingLines pending(writer, degrees, inside_column, std::move(correct), workers);
        for (const TableRecord &r : records) {
            pending.add_pose(r.rest, r.pose, 0, r.line);
            if (pending.poses() >= kBatchPoses)
                pending.flush();
        }
        pending.flush();
        at_end();
        writer.finish(warnings);
        out.finish();
        return kExitOk;
    }
#endif
    InputText in(o.input);
    OutputText out(o.output, OutputText::kBinary);
    LineReader lines(in.stream(), in.name(), kLineLimit, kTextBlock);
    const bool degrees = (o.pose_units ? o.pose_units : o.units) == ANGLES_DEGREES;
    const Orientation orientation = o.orientation == "quaternion" ? Orientation::quaternion
                                    : o.orientation == "matrix"   ? Orientation::matrix
                                                                  : Orientation::angles;
    RecordWriter writer(out.stream(), o.format, inside_column, orientation);
    // The poses that have been read are corrected together, up to
    // kBatchPoses at a time. From a pipe or a terminal, whatever arrived is
    // corrected and written out (flushed) before the next read waits, so no
    // record is held back.
    const bool waits = !identify_stream(in.stream()).regular;
    const unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads) : std::thread::hardware_concurrency();
    const std::size_t batch = std::max<std::size_t>(kBatchPoses, kThreadPoses * threads);
    WorkerThreads workers(o.text_threads);
    PendingLines pending(writer, degrees, inside_column, std::move(correct), workers);
    // Everything read so far goes out before a message on the standard error.
    const auto before_message = [&] {
        pending.flush();
        std::fflush(out.stream());
    };
    // A stop ends the stream: what was read is corrected and written.
    stop_ends_input(in.stream());
    int status = kExitOk;
    // The lines that have arrived are scanned together on the worker
    // threads, then taken in order.
    std::vector<std::string_view> block;
    std::vector<ScannedLine> scanned;
    LineReader::Result got;
    while ((got = lines.next_lines(block, kBlockLines)) != LineReader::kEnd) {
        const std::size_t whole = block.size() - (got == LineReader::kTooLong ? 1 : 0);
        scan_lines(block, whole, scanned, workers);
        const long first = lines.number() - static_cast<long>(block.size()) + 1;
        for (std::size_t i = 0; i < block.size(); ++i) {
            out.check();
            const long number = first + static_cast<long>(i);
            const std::string_view line = block[i];
            if (i == whole) {
                before_message();
                std::fprintf(stderr, "varnholt: %s:%ld: longer than %zu bytes; written out unchanged\n",
                             in.name().c_str(), number, kLineLimit);
                writer.too_long(number, line, lines);
                status = kMalformedLinesStatus;
            } else if (scanned[i].kind == ScannedLine::kPassThrough) {
                pending.add_text(line);
            } else if (scanned[i].kind == ScannedLine::kMalformed) {
                before_message();
                std::fprintf(stderr,
                             "varnholt: %s:%ld: does not start with six numbers "
                             "(x y z az el rl); written out unchanged\n",
                             in.name().c_str(), number);
                writer.malformed(number, line, "does not start with six numbers");
                status = kMalformedLinesStatus;
            } else {
                pending.add_pose(line, scanned[i].values, scanned[i].rest, number);
            }
            if (pending.poses() >= batch)
                pending.flush();
        }
        if (waits && !lines.ready()) {
            pending.flush();
            std::fflush(out.stream());
        }
    }
    pending.flush();
    // A reader that has gone stops the run before the closing warnings.
    out.check();
    at_end();
    writer.finish(warnings);
    out.finish();
    if (const int stop = stop_signal())
        return stopped_status(stop);
    return status;
}

// CALIB names a model file: its model corrects, once its kind and
// parameter are the command's. A model file holds no calibration data, so
// nothing about the data is checked again.
int run_correct_file(const CorrectOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.calibration, o.input});
    const ModelHandle model = ModelHandle::load(o.calibration);
    const std::string wanted = std::string(varnholt_model_kind_name(o.kind)) + " " + std::to_string(o.parameter);
    if (model.kind() != o.kind || model.parameter() != o.parameter)
        throw Failure(o.calibration + ": the model file holds " + model.name() + ", not " + wanted);
    if (o.resolution >= 0)
        throw UsageError("--resolution is a build's: the model file holds the model as it was built");
    if (!o.frame.empty() && frame_code(o.frame) != model.frame())
        throw Failure(o.calibration + ": the model file corrects orientation in the " +
                      (model.frame() == VARNHOLT_FRAME_WORLD ? "world" : "sensor") + " frame, not the " + o.frame +
                      " frame");
    if (!model_kind_entry(o.kind).domain && o.inside)
        throw UsageError(std::string("--inside of a ") + model_kind_entry(o.kind).noun +
                         " model needs the calibration file (the box of its measured positions); a model file "
                         "does not hold it");
    Warnings warnings;
    return stream_poses(
        o, o.inside, [&](std::size_t n, const float *in, float *out, int *inside) {
            model.correct_batch(n, in, out, inside, o.threads);
        },
        warnings);
}

// The model is built once from CALIB, in the orientation frame asked for,
// and checked; a kind without a domain of its own (it extrapolates) flags
// and counts the poses outside the box of the measured calibration
// positions instead.
int run_correct(const CorrectOptions &o)
{
    if (is_model_file(o.calibration)) return run_correct_file(o);
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.calibration, o.input});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const ModelHandle model(calibration.data(), o.kind, o.parameter, calibration.path(), o.resolution,
                            frame_code(o.frame));
    require_elements(calibration, model);
    check_model(calibration, model, warnings);
    if (model_kind_entry(o.kind).domain)
        return stream_poses(
            o, o.inside, [&](std::size_t n, const float *in, float *out, int *inside) {
                model.correct_batch(n, in, out, inside, o.threads);
            },
            warnings);
    const Box box = measured_box(calibration.data());
    std::size_t poses = 0, outside = 0;
    return stream_poses(
        o, o.inside,
        [&](std::size_t n, const float *in, float *out, int *inside) {
            model.correct_batch(n, in, out, nullptr, o.threads);
            for (std::size_t i = 0; i < n; ++i) {
                const bool within = box.contains(in[6 * i], in[6 * i + 1], in[6 * i + 2]);
                if (inside) inside[i] = within;
                outside += !within;
            }
            poses += n;
        },
        warnings,
        [&] {
            check_outside(is_standard_stream(o.input) ? "standard input" : o.input, (int)outside, (int)poses,
                          calibration, warnings);
        });
}

void add_stream_options(CLI::App &app, CorrectOptions &o)
{
    app.add_option("CALIB", o.calibration, "calibration file, or a model file from 'varnholt build'")->required();
    add_units_option(app, o.units, "the calibration file and the poses");
    add_units_option(app, o.pose_units, "the poses when they differ from --units", 0, "--pose-units");
    app.add_option("--input", o.input, "read poses from FILE (default or -: standard input)")
        ->type_name("FILE");
    app.add_option("--output", o.output, "write poses to FILE (default or -: standard output)")
        ->type_name("FILE");
    add_format_option(app, o.format);
    add_frame_option(app, o.frame);
    app.add_option("--output-format", o.orientation,
                   "write the corrected orientation as angles (default), a quaternion "
                   "(qw qx qy qz) or a rotation matrix (r11 ... r33, row by row)")
        ->check(CLI::IsMember({"angles", "quaternion", "matrix"}))
        ->type_name("FORM");
#if defined(VARNHOLT_RECORDINGS)
    app.add_option("--input-format", o.input_format,
                   "the input's layout: records (x y z az el rl, then the rest; the default) "
                   "or table (a recorded table read as 'varnholt import' reads it)")
        ->check(CLI::IsMember({"records", "table"}))
        ->type_name("FORM");
    add_table_options(app, o.table, "--input-", "the input table", false);
#endif
    app.add_option("--threads", o.threads,
                   "correct on up to N threads (0: one per hardware thread; default 1); "
                   "the results are the same")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--text-threads", o.text_threads,
                   "scan and write the text of the records on up to N threads (0: one per hardware "
                   "thread, the default; 1: the main thread only); the output is the same")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
}

const char kStreamHelp[] =
    "Input lines start with six numbers x y z az el rl (angles in the given units);\n"
    "each is written out as the six corrected values (%.9g) followed by the rest\n"
    "of the line. Degrees are converted as the plug-in converts them (the floats\n"
    "180 and 3.1416, both ways). Blank lines and lines starting with '#' pass\n"
    "through. A line without six leading numbers, or longer than 1 MiB, is\n"
    "reported with its line number and written out unchanged; the output is\n"
    "complete and the exit status 3.\n"
    "The lines are scanned and their text written on every hardware thread\n"
    "(--text-threads), in blocks of what has arrived, and go out in input order;\n"
    "the model corrects on --threads threads (default 1).\n"
    "Ctrl-C (SIGINT) or SIGTERM ends the input: the poses read are corrected and\n"
    "written, the output is put in place as after a complete run, and the exit\n"
    "status is 130 or 143; a second one stops at once and leaves an earlier\n"
    "output file as it was.\n"
    "--format json writes {\"poses\": [...], \"warnings\": [...], \"findings\": [...]}\n"
    "with a record per pose line (line number, corrected pose, inside flag, rest\n"
    "of the line) and per malformed line, and the library's findings among the\n"
    "warnings with their codes (calib/varnholt.h) as 'varnholt info' gives them;\n"
    "--format csv a header and a row per pose line. Blank and comment lines\n"
    "appear only in the text.\n"
    "--input-format table reads a recorded table instead, as 'varnholt import'\n"
    "reads one (--input-columns, --input-euler, --input-angle-unit, ...): each\n"
    "row's pose, then its other cells (time, sensor, ...) as the rest; a row with\n"
    "a blank cell is left out and counted in a warning.\n"
    "--output-format quaternion writes x y z qw qx qy qz in place of the six\n"
    "values (w >= 0), --output-format matrix x y z r11 ... r33 (row by row): the\n"
    "rotation of the corrected angles, a triple (az, el, rl) being the turn\n"
    "Rz(rl) Ry(el) Rx(az) (scientific Python's from_euler('xyz', [az, el, rl])).\n"
    "CALIB may be a model file written by 'varnholt build' (told apart by its\n"
    "first bytes): its model corrects, as built, when its kind and weights or\n"
    "order are the command's; --units then concerns the poses only.";

}  // namespace

void add_correct_command(CLI::App &program, std::vector<Command> &commands)
{
    CLI::App *correct = program.add_subcommand(
        "correct", "Correct measured poses with a grid (itp), polynomial (fit) or scattered-data (sct) model.");
    correct->require_subcommand(1);
    correct->footer("Run 'varnholt correct MODEL --help' for the options of a model. Examples:\n"
                    "  varnholt correct itp examples/grid.calib --weights 2 --units degrees --input examples/records.txt\n"
                    "  varnholt correct fit examples/grid.calib --order 3 --units degrees --input examples/records.txt\n"
                    "  varnholt correct sct examples/grid.calib --units degrees --input examples/records.txt");

    auto itp = std::make_shared<CorrectOptions>();
    itp->kind = VARNHOLT_MODEL_ITP;
    CLI::App *itp_app = correct->add_subcommand("itp", "Correct poses with a grid model built from CALIB");
    itp_app->footer(std::string(kStreamHelp) +
                    "\nWith --inside a seventh column says whether the pose lay in a grid\n"
                    "cell (1) or was corrected from the nearest cell (0).\n"
                    "\nExample:\n"
                    "  varnholt correct itp examples/grid.calib --weights 2 --units degrees "
                    "--input examples/records.txt --output corrected.txt");
    add_stream_options(*itp_app, *itp);
    add_weights_option(*itp_app, itp->parameter);
    itp_app->add_flag("--inside", itp->inside, "add the inside flag as a seventh column");
    commands.push_back({itp_app, [itp] { return run_correct(*itp); }});

    auto fit = std::make_shared<CorrectOptions>();
    fit->kind = VARNHOLT_MODEL_FIT;
    CLI::App *fit_app =
        correct->add_subcommand("fit", "Correct poses with a polynomial model built from CALIB");
    fit_app->footer(std::string(kStreamHelp) +
                    "\nWith --inside a seventh column says whether the measured position lay\n"
                    "in the box of the measured calibration positions (1), where the\n"
                    "polynomial interpolates, or outside it (0), where it extrapolates.\n"
                    "The poses outside the box are counted in a warning either way.\n"
                    "\nExample:\n"
                    "  varnholt correct fit examples/grid.calib --order 3 --units degrees "
                    "--input examples/records.txt --output corrected.txt");
    add_stream_options(*fit_app, *fit);
    add_order_option(*fit_app, fit->parameter, 0);
    fit_app->add_flag("--inside", fit->inside, "add the inside-the-box flag as a seventh column");
    commands.push_back({fit_app, [fit] { return run_correct(*fit); }});

    auto sct = std::make_shared<CorrectOptions>();
    sct->kind = VARNHOLT_MODEL_SCT;
    sct->parameter = model_kind_entry(VARNHOLT_MODEL_SCT).fixed;
    CLI::App *sct_app =
        correct->add_subcommand("sct", "Correct poses with a scattered-data model built from CALIB");
    sct_app->footer(std::string(kStreamHelp) +
                    "\nThe model interpolates the calibration points' corrections over the\n"
                    "tetrahedra of their measured positions (any points, no grid needed); a\n"
                    "pose outside their hull takes the correction of the nearest hull face.\n"
                    "With --inside a seventh column says whether the pose lay in the hull (1)\n"
                    "or not (0).\n"
                    "\nExample:\n"
                    "  varnholt correct sct examples/grid.calib --units degrees "
                    "--input examples/records.txt --output corrected.txt");
    add_stream_options(*sct_app, *sct);
    sct_app->add_flag("--inside", sct->inside, "add the inside-the-hull flag as a seventh column");
    add_resolution_option(*sct_app, sct->resolution);
    commands.push_back({sct_app, [sct] { return run_correct(*sct); }});
}

}  // namespace tool
