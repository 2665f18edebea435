// Which columns of a recorded table hold which part of a pose, found from
// the column names, and the poses read from them.
//
// Names are compared in lower case with everything but letters and digits
// left out ("Position X", "position_x" and "pos.x" are one name). A name is a
// component, alone or with a role before or after it ("true_x", "x_ref",
// "measured.qw"):
//   roles       true, ref, reference (the reference instrument's truth);
//               measured, meas, tracker, tracked (the tracker's report)
//   time        t, time, timestamp, seconds
//   sensor      sensor, sensor_id, sensor_number: which sensor a row is of
//   position    x y z; px py pz; posx ...; positionx ...; tx ty tz
//   quaternion  qw qx qy qz; quatw ...; quaternionw ...; orientationw ...
//               (the order of the columns does not matter)
//   matrix      r11 ... r33 (one-based), or r00 ... r22 when a name r00 ... is
//               there: a 3 x 3 rotation matrix, row by row
//   4 x 4       m11 ... m44, or m00 ... m33: rotation and translation (the
//               fourth column, which gives the position when there is no x y z)
//   rotation    rx ry rz; rvx ...; rotvecx ...: axis times angle
//   vector
//   Euler       e1 e2 e3, euler1 ...: the angles of the --euler sequence in its
//               order; az el rl (azimuth elevation roll): the system's triple,
//               the same as e1 e2 e3 of the sequence xyz
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "rotation_convention.h"
#include "table.h"

namespace recordings {

enum class Role {
    plain,
    truth,
    measured
};

enum class OrientationKind {
    none,
    quaternion,
    matrix,
    homogeneous,
    rotation_vector,
    euler,
    system
};

struct PoseColumns {
    int position[3] = {-1, -1, -1};
    int quaternion[4] = {-1, -1, -1, -1};  // w x y z
    int matrix[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int homogeneous[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // rows 1 to 3
    int rotation_vector[3] = {-1, -1, -1};
    int euler[3] = {-1, -1, -1};
    int system[3] = {-1, -1, -1};
    // Whether any column of the pose is named.
    bool any() const;
    // The one complete orientation (none when absent); throws tool::Failure
    // (naming table) for a part named without the rest, two complete kinds,
    // or a position without all of x y z.
    OrientationKind check(const std::string &table, const std::string &role) const;
};

struct ColumnLayout {
    int time = -1;
    int sensor = -1;                   // the sensor's number, where one table holds several
    PoseColumns pose[3];               // by Role
    std::vector<std::string> unknown;  // names that are no pose component
};

// Throws tool::Failure naming the table when two columns name one
// component of one role.
ColumnLayout recognise_columns(const Table &table);

// "orientation as a quaternion", ... for messages.
const char *orientation_name(OrientationKind kind);

struct TableUnits {
    double length = 1;    // written length units per table length unit
    double angle = 0;     // radians per table angle unit; 0: not given
    double time = 1;      // seconds per table time unit
    EulerSequence euler;  // of columns e1 e2 e3 (and az el rl are always xyz)
};

struct RecordedPose {
    double time = 0;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    long line = 0;
};

// Reads the pose of one role, row by row. Throws tool::Failure naming the
// file and line for a cell that is not a number, a quaternion of length 0
// and a matrix that is a reflection; counts rows with a blank cell, and
// quaternions and matrices far from unit length or orthogonality (by more
// than 1e-3; they are normalised or replaced by the nearest rotation).
class PoseReader {
public:
    // Throws tool::Failure when the role has no complete pose, or its angles
    // need an angle unit that was not given.
    PoseReader(const Table &table, const ColumnLayout &layout, Role role, const TableUnits &units,
               bool with_time);
    // False when a cell the pose needs is blank.
    bool read(size_t row, RecordedPose &pose);
    OrientationKind kind() const { return kind_; }
    long irregular() const { return irregular_; }
    long first_irregular_line() const { return first_irregular_; }

private:
    double cell(size_t row, int column, bool &blank) const;

    const Table &table_;
    PoseColumns columns_;
    int time_;
    TableUnits units_;
    OrientationKind kind_;
    long irregular_ = 0;
    long first_irregular_ = 0;
};

// Rows left out for a blank cell: how many and the first one's line.
struct SkippedRows {
    long count = 0;
    long first_line = 0;
    void add(long line)
    {
        if (count++ == 0)
            first_line = line;
    }
    // "" or "N rows with a blank cell left out (the first: line L)".
    std::string describe() const;
};

}  // namespace recordings
