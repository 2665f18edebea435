// The recordings library below the commands: the table reader's cells and
// lines, and the registration's exact recovery and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rigid_registration.h"
#include "rotation_convention.h"
#include "table.h"
#include "test_support.h"
#include "tool_failure.h"

namespace {

using recordings::CellKind;

// The value is looked at only where the kind is number; the zeros of the other cases are fillers.
struct CellCase {
    const char *text;
    CellKind kind;
    double value;
};

TEST(RecordingsCell, ReadsNumbersBlanksAndNothingElse)
{
    // A NaN in either sign counts as blank, a missing value, while an infinity does not. 1e400 is
    // too large for a double and is refused, not turned into infinity, and "1,5" is refused whole,
    // not read as 1.
    const CellCase cases[] = {
        {" 12.5 ", CellKind::number, 12.5},
        {"-1e-3", CellKind::number, -1e-3},
        {"+.5", CellKind::number, 0.5},
        {"", CellKind::blank, 0},
        {"  ", CellKind::blank, 0},
        {"NaN", CellKind::blank, 0},
        {"-nan", CellKind::blank, 0},
        {"inf", CellKind::other, 0},
        {"-inf", CellKind::other, 0},
        {"1e400", CellKind::other, 0},
        {"1,5", CellKind::other, 0},
        {"12 mm", CellKind::other, 0},
        {"x", CellKind::other, 0},
    };
    for (const CellCase &c : cases) {
        double value = 0;
        EXPECT_EQ(recordings::read_cell(c.text, value), c.kind) << c.text;
        if (c.kind == CellKind::number) {
            // Exact equality is meant: the cell must give the same double as the compiler's
            // literal.
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// second_row and second_line describe the second data row. The line is counted from 1 in the file
// itself, with header, comments and blank lines included.
struct TableCase {
    const char *name;
    std::string text;
    std::vector<std::string> columns;
    std::vector<std::string> second_row;
    long second_line;
};

TEST(RecordingsTable, SplitsEveryLayout)
{
    const TableCase cases[] = {
        {"csv_quoted", "\"a, b\",\"say \"\"hi\"\"\",c\n1,2,3\n4,,6\n", {"a, b", "say \"hi\"", "c"}, {"4", "", "6"}, 3},
        {"crlf_and_comments", "# made by hand\r\nt;x\r\n\r\n1;2\r\n# gap\r\n3;4\r\n", {"t", "x"}, {"3", "4"}, 6},
        {"tabs", "t\tx\n1\t2\n3\t\n", {"t", "x"}, {"3", ""}, 3},
        {"white_space", "  t   x\n1 2\n 3\t4 \n", {"t", "x"}, {"3", "4"}, 3},
    };
    for (const TableCase &c : cases) {
        const std::string path = testing_support::write_temp_file(std::string("table-") + c.name, c.text);
        const recordings::Table t = recordings::read_table(path, recordings::Delimiter::automatic, {});
        EXPECT_TRUE(t.had_header) << c.name;
        EXPECT_EQ(t.columns, c.columns) << c.name;
        // An ASSERT, because the checks below index the second entry of rows and lines.
        ASSERT_EQ(t.rows.size(), 2u) << c.name;
        EXPECT_EQ(t.rows[1], c.second_row) << c.name;
        EXPECT_EQ(t.lines[1], c.second_line) << c.name;
    }
}

TEST(RecordingsTable, NamesGivenReplaceTheHeaderOrStandForIt)
{
    const std::string with = testing_support::write_temp_file("table-named", "a,b\n1,2\n");
    const std::string without = testing_support::write_temp_file("table-bare", "1,2\n3,4\n");
    // The file's own header gives way to the names, so one data row is left of two lines. An empty
    // name is allowed and keeps its place.
    const recordings::Table a = recordings::read_table(with, recordings::Delimiter::automatic, {"x", ""});
    EXPECT_EQ(a.columns, (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(a.rows.size(), 1u);
    const recordings::Table b = recordings::read_table(without, recordings::Delimiter::comma, {"x", "y"});
    EXPECT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.lines[0], 1);
    // Caught by hand and not with EXPECT_THROW, because the message is checked too, with the line
    // number and both counts.
    try {
        recordings::read_table(with, recordings::Delimiter::automatic, {"x"});
        FAIL() << "a header of two columns and one name";
    } catch (const tool::Failure &error) {
        EXPECT_NE(std::string(error.what()).find(":1: the header names 2 columns, --columns 1"),
                  std::string::npos);
    }
}

// A run without noise: true poses of a marker in a turned and shifted frame.
void exact_run(std::vector<recordings::RecordedPose> &truth, std::vector<recordings::RecordedPose> &measured,
               bool turning)
{
    const Eigen::Matrix3d frame = recordings::matrix_from_system_angles(0.3, -0.2, 1.1);
    const Eigen::Vector3d shift(5, -3, 2);
    const Eigen::Matrix3d marker = recordings::matrix_from_system_angles(-0.4, 0.1, 0.7);
    const Eigen::Vector3d arm(1.5, -0.5, 2.5);
    for (int i = 0; i < 64; ++i) {
        recordings::RecordedPose t;
        // A 4 by 4 by 4 grid with steps of 10, x running fastest: i = 27 gives (30, 20, 10).
        t.position = Eigen::Vector3d(10.0 * (i % 4), 10.0 * (i / 4 % 4), 10.0 * (i / 16));
        // The three angles swing at different rates, so the orientations do not all turn about one
        // axis, and the marker's shift can be told from the frame's.
        t.rotation = turning ? recordings::matrix_from_system_angles(0.5 * std::sin(i), 0.4 * std::cos(1.7 * i),
                                                                     0.6 * std::sin(2.3 * i))
                             : Eigen::Matrix3d::Identity();
        recordings::RecordedPose m = t;
        m.rotation = frame * t.rotation * marker;
        // The arm is turned by the true rotation before the frame and shift apply. This is the
        // relation the registration has to undo, so a change here changes what the tests below
        // expect.
        m.position = frame * (t.position + t.rotation * arm) + shift;
        truth.push_back(t);
        measured.push_back(m);
    }
}

TEST(RecordingsRegistration, GivesBackAnExactFrameAndMarker)
{
    std::vector<recordings::RecordedPose> truth, measured;
    exact_run(truth, measured, true);
    const recordings::Registration r =
        recordings::register_run(truth, measured, recordings::MarkerOffset::automatic);
    EXPECT_TRUE(r.hand_eye);
    EXPECT_TRUE(r.marker_translation);
    // The expected angles and vectors repeat those in exact_run and must change with them. The run
    // has no noise, so 1e-9 leaves room for rounding only.
    EXPECT_LT((r.frame.rotation - recordings::matrix_from_system_angles(0.3, -0.2, 1.1)).norm(), 1e-9);
    EXPECT_LT((r.frame.translation - Eigen::Vector3d(5, -3, 2)).norm(), 1e-9);
    EXPECT_LT((r.marker.rotation - recordings::matrix_from_system_angles(-0.4, 0.1, 0.7)).norm(), 1e-9);
    EXPECT_LT((r.marker.translation - Eigen::Vector3d(1.5, -0.5, 2.5)).norm(), 1e-9);
    for (size_t i = 0; i < truth.size(); ++i) {
        // Checks the way back as well: the registration applied to a true pose must give the
        // measured one, which ties sensor_pose to the formulas of exact_run.
        const recordings::RecordedPose s = recordings::sensor_pose(r, truth[i]);
        EXPECT_LT((s.position - measured[i].position).norm(), 1e-9);
        EXPECT_LT((s.rotation - measured[i].rotation).norm(), 1e-9);
    }
}

TEST(RecordingsRegistration, RefusesWhatTheRunCannotShow)
{
    std::vector<recordings::RecordedPose> truth, measured;
    // Without turning, the arm adds the same vector to every measured position, just as the
    // frame's shift does, so the two cannot be separated.
    exact_run(truth, measured, false);
    // One orientation: the marker's shift is not seen; auto leaves it at 0.
    const recordings::Registration r =
        recordings::register_run(truth, measured, recordings::MarkerOffset::automatic);
    EXPECT_FALSE(r.marker_translation);
    EXPECT_EQ(r.marker.translation, Eigen::Vector3d::Zero());
    // The same run that automatic accepts is refused once the marker's shift is demanded.
    EXPECT_THROW(recordings::register_run(truth, measured, recordings::MarkerOffset::on), tool::Failure);
    // Points on a line turn the frame about it freely.
    for (size_t i = 0; i < truth.size(); ++i)
        truth[i].position = Eigen::Vector3d(1.0 * (double)i, 0, 0);
    // Only the true positions were moved onto the line. The orientations are still all the same,
    // so they cannot settle the turn about it either.
    EXPECT_THROW(recordings::register_run(truth, measured, recordings::MarkerOffset::automatic), tool::Failure);
}

}  // namespace
