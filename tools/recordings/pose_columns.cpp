/*
 * Turns the column names of a recorded table into column numbers for the parts of a pose, then
 * turns table rows into poses. recognise_columns looks each normalised name up in the map from
 * component_names, if need be after taking off a role word, and fills a ColumnLayout in which -1
 * means no column. A PoseReader copies one role's columns from that layout, lets
 * PoseColumns::check settle on a single orientation kind, and read then converts row after row by
 * that kind. The layout must come from the same table as the rows, since its numbers index their
 * cells directly.
 */
#include "pose_columns.h"

#include <cmath>
#include <map>
#include <utility>

#include "tool_failure.h"

namespace recordings {
namespace {

// Largest departure from unit length, or from a rotation as nearest_rotation measures it, that is
// not counted as irregular: a quaternion of norm 1.0005 is not counted, one of norm 1.002 is.
constexpr double kUnitTolerance = 1e-3;

// Keeps digits and ASCII letters, made lower case, so "Pos.X" gives "posx". A name without either,
// such as "-", gives an empty string, which recognise_columns skips.
std::string normalised(const std::string &name)
{
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            out += (char)(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out;
}

// A component: the array of PoseColumns it belongs in (by offset) and its
// slot; time and sensor have no array.
enum Part {
    kTime,
    kSensor,
    kPosition,
    kQuaternion,
    kMatrix,
    kHomogeneous,
    kRotationVector,
    kEuler,
    kSystem
};

// The slot is an index into the array that slots() returns for the part; for time and sensor it
// stays 0 and is not used.
struct Component {
    Part part;
    int slot;
};

// The flags set the first digit used in matrix names, because a name such as r12 is ambiguous on
// its own: counted from one it is row 0, column 1, slot 1; counted from zero it is row 1, column
// 2, slot 5.
std::map<std::string, Component> component_names(bool matrix_from_zero, bool homogeneous_from_zero)
{
    std::map<std::string, Component> names;
    for (const char *t : {"t", "time", "timestamp", "seconds"})
        names[t] = {kTime, 0};
    for (const char *t : {"sensor", "sensorid", "sensornumber"})
        names[t] = {kSensor, 0};
    const char *axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
        // The empty prefix gives the bare names x, y and z.
        for (const char *prefix : {"", "p", "pos", "position", "t"})
            names[std::string(prefix) + axes[a]] = {kPosition, a};
        for (const char *prefix : {"r", "rv", "rotvec", "rotationvector"})
            names[std::string(prefix) + axes[a]] = {kRotationVector, a};
        // Quaternion slots run w x y z, so x, y and z take 1 to 3 and w, added after this loop,
        // takes 0.
        for (const char *prefix : {"q", "quat", "quaternion", "orientation"})
            names[std::string(prefix) + axes[a]] = {kQuaternion, a + 1};
        names[std::string("e") + (char)('1' + a)] = {kEuler, a};
        names[std::string("euler") + (char)('1' + a)] = {kEuler, a};
    }
    for (const char *prefix : {"q", "quat", "quaternion", "orientation"})
        names[std::string(prefix) + "w"] = {kQuaternion, 0};
    const char *system[3][2] = {{"az", "azimuth"}, {"el", "elevation"}, {"rl", "roll"}};
    for (int a = 0; a < 3; ++a)
        for (const char *name : system[a])
            names[name] = {kSystem, a};
    const int m0 = matrix_from_zero ? 0 : 1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            names[std::string("r") + (char)('0' + m0 + r) + (char)('0' + m0 + c)] = {kMatrix,
                                                                                     3 * r + c};
    const int h0 = homogeneous_from_zero ? 0 : 1;
    // Only three rows are entered. With one-based names m34 lands in slot 4 * 2 + 3 = 11, while
    // m41 to m44 have no entry and end up among the layout's unknown names.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            names[std::string("m") + (char)('0' + h0 + r) + (char)('0' + h0 + c)] = {
                kHomogeneous, 4 * r + c};
    return names;
}

// The pointer leads into p itself, so the caller can write a column number through it. It is null
// for time and sensor, which recognise_columns sorts out before calling.
int *slots(PoseColumns &p, Part part)
{
    switch (part) {
    case kPosition: return p.position;
    case kQuaternion: return p.quaternion;
    case kMatrix: return p.matrix;
    case kHomogeneous: return p.homogeneous;
    case kRotationVector: return p.rotation_vector;
    case kEuler: return p.euler;
    case kSystem: return p.system;
    default: return nullptr;
    }
}

// Indexed by Role; plain has no words. A null ends a shorter row, while the full last row is ended
// by the w < 4 test in recognise_columns.
const char *const kRoleWords[3][4] = {{nullptr},
                                      {"true", "reference", "ref", nullptr},
                                      {"measured", "meas", "tracker", "tracked"}};

// The trailing space lets a message put the result straight before a noun; plain adds nothing.
const char *role_name(Role role)
{
    return role == Role::truth ? "true " : role == Role::measured ? "measured "
                                                                  : "";
}

// Column 0 is a real column and -1 an unset one, hence the comparison with >= 0.
int count_set(const int *columns, int n)
{
    int set = 0;
    for (int i = 0; i < n; ++i)
        set += columns[i] >= 0;
    return set;
}

// Zero-based matrix names (r00 ... r22, m00 ... m33) when any name holds
// letter followed by "00".
bool has_zero_based(const std::vector<std::string> &names, char letter)
{
    // The search covers the whole name, so a role word does not hide the match: "true_r00" becomes
    // "truer00". One such name switches the numbering for the whole table.
    for (const std::string &raw : names)
        if (normalised(raw).find(std::string(1, letter) + "00") != std::string::npos)
            return true;
    return false;
}

}  // namespace

// One named column is enough here; whether the parts are complete is left to check.
bool PoseColumns::any() const
{
    return count_set(position, 3) + count_set(quaternion, 4) + count_set(matrix, 9) +
               count_set(homogeneous, 12) + count_set(rotation_vector, 3) + count_set(euler, 3) +
               count_set(system, 3) >
           0;
}

const char *orientation_name(OrientationKind kind)
{
    switch (kind) {
    case OrientationKind::quaternion: return "a quaternion";
    case OrientationKind::matrix: return "a rotation matrix";
    case OrientationKind::homogeneous: return "a 4 x 4 matrix";
    case OrientationKind::rotation_vector: return "a rotation vector";
    case OrientationKind::euler: return "Euler angles e1 e2 e3";
    case OrientationKind::system: return "angles az el rl";
    default: return "no orientation";
    }
}

// Counts the named columns of each kind: none skips the kind, all make it the orientation, and
// anything between is an error. With qw, qx and qy but no qz the count is 3 of 4, and the message
// says so.
OrientationKind PoseColumns::check(const std::string &table, const std::string &role) const
{
    struct Kind {
        const int *columns;
        int n;
        OrientationKind kind;
        const char *names;
    };
    const Kind kinds[] = {
        {quaternion, 4, OrientationKind::quaternion, "qw qx qy qz"},
        {matrix, 9, OrientationKind::matrix, "r11 ... r33"},
        {homogeneous, 12, OrientationKind::homogeneous, "m11 ... m34"},
        {rotation_vector, 3, OrientationKind::rotation_vector, "rx ry rz"},
        {euler, 3, OrientationKind::euler, "e1 e2 e3"},
        {system, 3, OrientationKind::system, "az el rl"},
    };
    OrientationKind found = OrientationKind::none;
    for (const Kind &k : kinds) {
        const int set = count_set(k.columns, k.n);
        if (set == 0)
            continue;
        if (set != k.n)
            throw tool::Failure(table + ": the " + role + "orientation as " +
                                orientation_name(k.kind) + " needs the columns " + k.names +
                                "; only " + std::to_string(set) + " of them are there");
        // Two complete kinds could contradict each other, so neither is preferred and the user has
        // to drop one.
        if (found != OrientationKind::none)
            throw tool::Failure(table + ": the " + role + "orientation is given twice, as " +
                                orientation_name(found) + " and as " + orientation_name(k.kind) +
                                "; leave one out with --columns ('-' for a column)");
        found = k.kind;
    }
    const int set = count_set(position, 3);
    // A position may be missing altogether here, since a 4 x 4 matrix brings its own; the
    // PoseReader constructor decides whether one is needed.
    if (set != 0 && set != 3)
        throw tool::Failure(table + ": the " + role + "position needs the columns x y z; only " +
                            std::to_string(set) + " of them are there");
    if (set == 3 && found == OrientationKind::homogeneous)
        throw tool::Failure(table + ": the " + role +
                            "position is given twice, as x y z and in a 4 x 4 matrix");
    return found;
}

// Takes the columns from left to right. Names that match nothing are collected rather than
// refused, so a table may carry extra columns.
ColumnLayout recognise_columns(const Table &table)
{
    const std::map<std::string, Component> names =
        component_names(has_zero_based(table.columns, 'r'), has_zero_based(table.columns, 'm'));
    ColumnLayout layout;
    std::vector<std::string> owner[3][8][12];
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const std::string n = normalised(table.columns[c]);
        if (n.empty())
            continue;  // "-": left out
        Role role = Role::plain;
        // The whole name is tried before any role word is taken off, so a name that is a component
        // by itself stays plain.
        auto found = names.find(n);
        for (int r = 1; r <= 2 && found == names.end(); ++r)
            for (int w = 0; w < 4 && kRoleWords[r][w] && found == names.end(); ++w) {
                // For "x_ref", normalised to "xref", the word "ref" does not match at the front
                // but does at the end, which leaves "x": position slot 0 with the role truth. The
                // strict size comparison makes sure that something is left to look up.
                const std::string word = kRoleWords[r][w];
                if (n.size() > word.size() && n.compare(0, word.size(), word) == 0)
                    found = names.find(n.substr(word.size()));
                if (found == names.end() && n.size() > word.size() &&
                    n.compare(n.size() - word.size(), word.size(), word) == 0)
                    found = names.find(n.substr(0, n.size() - word.size()));
                // The role is set only once the remainder is a known component; found then also
                // ends both loops.
                if (found != names.end())
                    role = (Role)r;
            }
        if (found == names.end()) {
            layout.unknown.push_back(table.columns[c]);
            continue;
        }
        const Component component = found->second;
        // Time and sensor have one field for all roles, so "true_t" and "measured_t" in one table
        // count as the same component and raise the error below.
        int *target = component.part == kTime     ? &layout.time
                      : component.part == kSensor ? &layout.sensor
                                                  : slots(layout.pose[(int)role], component.part) +
                                                        component.slot;
        // A target already filled was claimed by an earlier column. The message counts columns
        // from one, hence the + 1.
        if (*target >= 0)
            throw tool::Failure(table.name + ": columns " + std::to_string(*target + 1) + " ('" +
                                table.columns[*target] + "') and " + std::to_string(c + 1) +
                                " ('" + table.columns[c] + "') name the same " +
                                role_name(role) + "value");
        *target = (int)c;
    }
    return layout;
}

std::string SkippedRows::describe() const
{
    if (count == 0)
        return "";
    return std::to_string(count) + (count == 1 ? " row" : " rows") +
           " with a blank cell left out (the first: line " + std::to_string(first_line) + ")";
}

// Keeps a reference to the table, which must outlive the reader, but its own copies of the columns
// and units. All checks on the layout are made here, so read only has to deal with the cells.
PoseReader::PoseReader(const Table &table, const ColumnLayout &layout, Role role,
                       const TableUnits &units, bool with_time)
    : table_(table), columns_(layout.pose[(int)role]), time_(layout.time), units_(units)
{
    const std::string who = role_name(role);
    kind_ = columns_.check(table.name, who);
    // After check the position columns are all there or all absent, so testing the first is
    // enough.
    const bool has_position = columns_.position[0] >= 0 || kind_ == OrientationKind::homogeneous;
    if (!has_position || kind_ == OrientationKind::none) {
        std::string known;
        for (const std::string &name : table.columns)
            known += (known.empty() ? "" : ", ") + ("'" + name + "'");
        throw tool::Failure(table.name + ": no " + who + (has_position ? "orientation" : "position") +
                            " among the columns " + known +
                            " (names such as x y z and qw qx qy qz" +
                            (role == Role::plain ? "" : std::string(", with a role such as true_ or measured_")) +
                            "; or name the columns with --columns)");
    }
    // Needed only when the caller asks for times; otherwise a missing time column makes read set
    // the time to 0.
    if (with_time && time_ < 0)
        throw tool::Failure(table.name + ": no time column (named t, time, timestamp or seconds)");
    // Quaternions and matrices have no angle unit; for the three angle kinds a guess between
    // degrees and radians could be silently wrong, so 0 (not given) is refused.
    const bool angles = kind_ == OrientationKind::rotation_vector ||
                        kind_ == OrientationKind::euler || kind_ == OrientationKind::system;
    if (angles && units_.angle == 0)
        throw tool::Failure(table.name + ": the " + who + "orientation is " +
                            orientation_name(kind_) +
                            ": say in which unit with --angle-unit degrees|radians");
}

// Sets blank but does not clear it, so a caller can read several cells and test the flag once. The
// 0 returned for a blank cell is a placeholder and must not be used as a value.
double PoseReader::cell(size_t row, int column, bool &blank) const
{
    double value = 0;
    switch (read_cell(table_.rows[row][column], value)) {
    case CellKind::number: return value;
    case CellKind::blank: blank = true; return 0;
    default:
        throw tool::Failure(table_.name + ":" + std::to_string(table_.lines[row]) + ": column " +
                            std::to_string(column + 1) + " ('" + table_.columns[column] +
                            "'): '" + table_.rows[row][column] + "' is not a number");
    }
}

// When this returns false the pose may be partly overwritten, at least its line and time, so the
// caller must not use it.
bool PoseReader::read(size_t row, RecordedPose &pose)
{
    bool blank = false;
    const long line = table_.lines[row];
    const auto fail = [&](const std::string &what) {
        throw tool::Failure(table_.name + ":" + std::to_string(line) + ": " + what);
    };
    pose.line = line;
    // A blank time sets the same flag as a blank component, so the row is rejected by the first
    // test after the orientation cells.
    pose.time = time_ >= 0 ? cell(row, time_, blank) * units_.time : 0;
    // Twelve values hold the largest kind, the three rows of a 4 x 4 matrix.
    double v[12];
    // Reads all n cells before anyone looks at blank, so a cell that is not a number still throws
    // when an earlier one in the row is blank.
    const auto take = [&](const int *columns, int n, double factor) {
        for (int i = 0; i < n; ++i)
            v[i] = cell(row, columns[i], blank) * factor;
    };
    bool irregular = false;
    switch (kind_) {
    case OrientationKind::quaternion: {
        take(columns_.quaternion, 4, 1);
        if (blank)
            return false;
        Eigen::Quaterniond q(v[0], v[1], v[2], v[3]);
        const double norm = q.norm();
        // Written as a negation so that a norm that is NaN fails as well; normalising a zero
        // quaternion would give no direction.
        if (!(norm > 0))
            fail("a quaternion of length 0");
        irregular = std::fabs(norm - 1) > kUnitTolerance;
        pose.rotation = q.normalized().toRotationMatrix();
        break;
    }
    case OrientationKind::matrix:
    case OrientationKind::homogeneous: {
        const bool h = kind_ == OrientationKind::homogeneous;
        take(h ? columns_.homogeneous : columns_.matrix, h ? 12 : 9, 1);
        if (blank)
            return false;
        Eigen::Matrix3d m;
        // The row stride is 4 with the translation column and 3 without it: m(1, 2) comes from
        // v[6] or v[5].
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m(r, c) = v[h ? 4 * r + c : 3 * r + c];
        // Slots 3, 7 and 11 are the fourth column. Only these are lengths, so the unit is applied
        // here and not in take, which would scale the rotation part too.
        if (h)
            pose.position = Eigen::Vector3d(v[3], v[7], v[11]) * units_.length;
        double deviation;
        bool reflection;
        pose.rotation = nearest_rotation(m, deviation, reflection);
        // A reflection is an error and not an irregularity, since the nearest rotation would hide
        // swapped or mirrored axes.
        if (reflection)
            fail("the rotation matrix is a reflection (its determinant is negative)");
        irregular = deviation > kUnitTolerance;
        break;
    }
    case OrientationKind::rotation_vector:
        take(columns_.rotation_vector, 3, units_.angle);
        if (blank)
            return false;
        pose.rotation = matrix_from_rotation_vector(Eigen::Vector3d(v[0], v[1], v[2]));
        break;
    case OrientationKind::euler:
        take(columns_.euler, 3, units_.angle);
        if (blank)
            return false;
        pose.rotation = matrix_from_euler(units_.euler, v);
        break;
    case OrientationKind::system:
        take(columns_.system, 3, units_.angle);
        if (blank)
            return false;
        pose.rotation = matrix_from_system_angles(v[0], v[1], v[2]);
        break;
    default:
        // Not reached through the constructor, which refuses a layout without an orientation.
        return false;
    }
    // Reuses v, which is free now that the rotation has been computed from it. A 4 x 4 matrix has
    // already given the position.
    if (kind_ != OrientationKind::homogeneous) {
        take(columns_.position, 3, units_.length);
        pose.position = Eigen::Vector3d(v[0], v[1], v[2]);
    }
    if (blank)
        return false;
    // Comes after the last blank test, so only rows that are returned are counted; the line is
    // stored when the count was still 0.
    if (irregular && irregular_++ == 0)
        first_irregular_ = line;
    return true;
}

}  // namespace recordings
