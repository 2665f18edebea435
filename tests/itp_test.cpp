// The grid model: spacing, corners and cells of the build, cell location,
// and the weighted correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "itp/itp.h"
#include "itp/weighting_code.h"
#include "orient/quaternion.h"
#include "reference/reference.h"
#include "owned_data.h"
#include "owned_model.h"
#include "varnholt.h"

using namespace varnholt;

using testing_support::OwnedData;

namespace {

// A calibration point, true position first and then the measured one. The angles default to 0, so
// a point given by six numbers has equal true and measured angles and thus no rotation to correct.
struct Point {
    float xt, yt, zt, xm, ym, zm;
    float azt = 0, elt = 0, rlt = 0, azm = 0, elm = 0, rlm = 0;
};

// The points as a data set.
OwnedData data_set(const std::vector<Point> &points)
{
    OwnedData d;
    for (const Point &p : points) {
        d.add({.Xt = p.xt, .Yt = p.yt, .Zt = p.zt, .AZt = p.azt, .ELt = p.elt, .RLt = p.rlt, .Xm = p.xm, .Ym = p.ym, .Zm = p.zm, .AZm = p.azm, .ELm = p.elm, .RLm = p.rlm});
    }
    return d;
}

using Model = testing_support::OwnedItpModel;

// Points of an undistorted nx x ny x nz grid of step s (measured = true).
std::vector<Point> regular(int nx, int ny, int nz, float s = 10.0f)
{
    // Z varies fastest, then Y, then X, so point (i, j, k) has index (i * ny + j) * nz + k. Tests
    // that pick a point by its index rely on this: in a 3 x 3 x 3 grid, p[5] is (0, 10, 20).
    std::vector<Point> p;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                Point q{i * s, j * s, k * s, i * s, j * s, k * s};
                p.push_back(q);
            }
    return p;
}

// Takes the points by value, so the caller's list keeps its order. The fixed seed makes a failing
// order come back on the next run.
std::vector<Point> shuffled(std::vector<Point> p, unsigned seed)
{
    std::mt19937 rng(seed);
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

// The outcome of one evaluation: the corrected pose, and in inside the return value of
// itp_evaluate.
struct Pose {
    float x, y, z, az, el, rl;
    int inside;
};

Pose evaluate(const ItpModel &m, int weighting, float x, float y, float z, float az = 0, float el = 0, float rl = 0)
{
    Pose r{};
    r.inside = itp_evaluate(&m, weighting, x, y, z, az, el, rl, &r.x, &r.y, &r.z, &r.az, &r.el, &r.rl);
    return r;
}

}  // namespace

TEST(ItpBuild, CompleteGridInShuffledOrder)
{
    struct Case {
        int nx, ny, nz;
    };
    // The three sizes differ within each case, so axes mixed up in the build would show. A 3 x 4 x
    // 5 grid, for example, must give 2 * 3 * 4 = 24 cells whatever the order of its points.
    for (Case c : {Case{2, 2, 2}, Case{3, 4, 5}, Case{5, 2, 3}}) {
        for (unsigned seed : {1u, 2u}) {
            OwnedData g = data_set(shuffled(regular(c.nx, c.ny, c.nz), seed));
            Model m;
            ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
            EXPECT_EQ(m.m.count, g.size());
            EXPECT_EQ(m.m.cell_count, (c.nx - 1) * (c.ny - 1) * (c.nz - 1));
        }
    }
}

TEST(ItpBuild, CellsFollowTheirOriginPointsAndCornerNumbering)
{
    OwnedData g = data_set(shuffled(regular(3, 3, 3), 5));
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    // Cells in index order of their origin points: origins' true positions
    // come back as corner 0 (measured = true here).
    std::vector<int> origins;
    for (int i = 0; i < g.size(); ++i) {
        // A point is the origin of a cell if it has a neighbour one step up on each axis, here if
        // all its coordinates are below 20: 8 of the 27 points. Scanning by rising index gives the
        // order in which the cells must come.
        if (g.Xt[i] < 20 && g.Yt[i] < 20 && g.Zt[i] < 20) origins.push_back(i);
    }
    ASSERT_EQ(m.m.cell_count, static_cast<int>(origins.size()));
    for (int c = 0; c < m.m.cell_count; ++c) {
        const GridCell &cell = m.m.cells[c];
        EXPECT_EQ(cell.mx[0], g.Xt[origins[c]]);
        EXPECT_EQ(cell.my[0], g.Yt[origins[c]]);
        EXPECT_EQ(cell.mz[0], g.Zt[origins[c]]);
        for (int k = 0; k < 8; ++k) {
            // Exact comparison is sound because small multiples of 10 have no rounding error in
            // float.
            EXPECT_EQ(cell.mx[k], cell.mx[0] + 10.0f * kCornerOffsets[k][0]);
            EXPECT_EQ(cell.my[k], cell.my[0] + 10.0f * kCornerOffsets[k][1]);
            EXPECT_EQ(cell.mz[k], cell.mz[0] + 10.0f * kCornerOffsets[k][2]);
        }
    }
}

TEST(ItpBuild, MissingPointLosesOnlyItsCells)
{
    std::vector<Point> p = regular(4, 4, 4);
    // Remove the point at (10, 10, 10): an interior point, corner of 8 cells.
    p.erase(std::remove_if(p.begin(), p.end(), [](const Point &q) { return q.xt == 10 && q.yt == 10 && q.zt == 10; }),
            p.end());
    OwnedData g = data_set(shuffled(p, 9));
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    // The full grid has 3 * 3 * 3 = 27 cells, so 19 must remain: the gap is neither filled from
    // other points nor allowed to cost cells that do not touch it.
    EXPECT_EQ(m.m.cell_count, 27 - 8);
}

TEST(ItpBuild, SingleLayerAndEmptySetGiveNoCell)
{
    OwnedData layer = data_set(regular(3, 3, 1));
    Model m;
    // A set without cells is a success, not a failed build; callers learn of it from cell_count.
    ASSERT_EQ(itp_initialize(layer.get(), &m.m), 1);
    EXPECT_EQ(m.m.cell_count, 0);
    float s[3];
    itp_grid_spacing(layer.get(), s);
    // All Z values are equal, so there is no difference to take as a spacing, and the axis gets
    // the marker value instead of 0.
    EXPECT_EQ(s[2], kNoSpacing);

    OwnedData empty = data_set({});
    Model e;
    ASSERT_EQ(itp_initialize(empty.get(), &e.m), 1);
    EXPECT_EQ(e.m.cell_count, 0);
    EXPECT_EQ(e.m.count, 0);
}

TEST(ItpBuild, NullArgumentsFail)
{
    OwnedData g = data_set(regular(2, 2, 2));
    ItpModel m{};
    EXPECT_EQ(itp_initialize(nullptr, &m), 0);
    EXPECT_EQ(itp_initialize(g.get(), nullptr), 0);
    // The model began zeroed, and neither refused call may leave an allocation in it.
    EXPECT_EQ(m.mx, nullptr);
}

TEST(ItpBuild, DuplicatePointResolvesToTheLowerIndex)
{
    std::vector<Point> p = regular(2, 2, 2);
    // The copy becomes index 8, at the same true position as index 0. Both find the same
    // neighbours and so each starts a cell.
    Point dup = p[0];
    dup.xm = 99.0f;  // the later copy's measured values never enter a corner
    p.push_back(dup);
    OwnedData g = data_set(p);
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    ASSERT_EQ(m.m.cell_count, 2);  // the duplicate is an origin too
    for (int k = 0; k < 8; ++k) {
        // This includes corner 0: even the duplicate's own cell takes its origin's values from
        // index 0, because corners are looked up by true position and the lower index wins.
        EXPECT_EQ(m.m.cells[1].mx[k], m.m.cells[0].mx[k]);
        EXPECT_NE(m.m.cells[0].mx[k], 99.0f);
    }
}

TEST(ItpBuild, UnevenGridLinesAgainstTheTolerance)
{
    struct Case {
        float third;
        int cells;
    };
    // The first two grid lines set a spacing of 10, so the third is expected at 20. At 20.005 it
    // is 0.005 off and still matches, giving two cells; at 20.02 it is 0.02 off and the second
    // cell is lost. The tolerance must lie between the two.
    for (Case c : {Case{20.005f, 2}, Case{20.02f, 1}}) {
        std::vector<Point> p;
        for (float x : {0.0f, 10.0f, c.third})
            for (float y : {0.0f, 10.0f})
                for (float z : {0.0f, 10.0f}) p.push_back(Point{x, y, z, x, y, z});
        OwnedData g = data_set(p);
        Model m;
        ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
        EXPECT_EQ(m.m.cell_count, c.cells) << c.third;
        float s[3];
        itp_grid_spacing(g.get(), s);
        // The gaps are 10 and 10.005 or 10.02: the spacing is the smaller one, not their mean.
        EXPECT_EQ(s[0], 10.0f);
    }
}

TEST(ItpBuild, StrayDifferenceBecomesTheSpacing)
{
    std::vector<Point> p = regular(3, 3, 3);
    // Guards the assumption about the order of regular(): p[5] must lie on the grid line x = 0 for
    // the shift below to make a tiny gap.
    ASSERT_EQ(p[5].xt, 0.0f);
    p[5].xt = 0.004f;
    OwnedData g = data_set(p);
    float s[3];
    itp_grid_spacing(g.get(), s);
    // The X values are now 0, 0.004, 10 and 20. The smallest gap wins although a single point
    // causes it, so the spacing drops from 10 to 0.004, while the Y axis is untouched.
    EXPECT_EQ(s[0], 0.004f);
    EXPECT_EQ(s[1], 10.0f);
}

TEST(ItpBuild, OffsetsAreMeasuredMinusTrueAndEqualAnglesGiveIdentity)
{
    std::vector<Point> p = regular(2, 2, 2);
    for (Point &q : p) {
        // Shifting only the measured X fixes the sign: true minus measured would give -1 below.
        q.xm += 1.0f;
        q.azt = q.azm = 0.4f;
        q.elt = q.elm = -0.2f;
        q.rlt = q.rlm = 1.3f;
    }
    OwnedData g = data_set(p);
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    for (int i = 0; i < m.m.count; ++i) {
        EXPECT_EQ(m.m.dx[i], 1.0f);
        EXPECT_EQ(m.m.dy[i], 0.0f);
        // The angles are equal but not zero, so the identity must come out of multiplying a
        // rotation by its own inverse. That leaves rounding, hence the tolerance, where the
        // offsets above are exact.
        EXPECT_NEAR(m.m.q[i].w, 1.0f, 1e-6);
        EXPECT_NEAR(m.m.q[i].x, 0.0f, 1e-6);
        EXPECT_NEAR(m.m.q[i].y, 0.0f, 1e-6);
        EXPECT_NEAR(m.m.q[i].z, 0.0f, 1e-6);
    }
}

TEST(ItpBuild, ReleaseTwice)
{
    OwnedData g = data_set(regular(2, 2, 2));
    // A plain ItpModel, not the owning wrapper, so that the test alone decides when it is
    // released.
    ItpModel m{};
    ASSERT_EQ(itp_initialize(g.get(), &m), 1);
    deleteitpmodel(&m);
    EXPECT_EQ(m.cells, nullptr);
    EXPECT_EQ(m.q, nullptr);
    // The first release has set the pointers to null; the second must cope with a model in that
    // state and not free anything again.
    deleteitpmodel(&m);
}

TEST(Tetrahedron, ClosedAndDegenerate)
{
    // The corner of the unit cube at the origin: a point is inside if x, y and z are at least 0
    // and x + y + z is at most 1.
    const float px[4] = {0, 1, 0, 0}, py[4] = {0, 0, 1, 0}, pz[4] = {0, 0, 0, 1};
    struct Case {
        float x, y, z;
        int inside;
    };
    // The boundary counts as inside, so a vertex, an edge and the slanted face (0.25 + 0.25 + 0.5
    // = 1) are accepted. These values are exact in float, so rounding cannot tip them over. The
    // point (0.5, 0.5, 0.5) sums to 1.5 and is out.
    for (Case c : {Case{0.1f, 0.1f, 0.1f, 1}, Case{0, 0, 0, 1}, Case{1, 0, 0, 1}, Case{0.5f, 0.5f, 0, 1},
                   Case{0.25f, 0.25f, 0.5f, 1}, Case{0.5f, 0.5f, 0.5f, 0}, Case{-0.01f, 0.1f, 0.1f, 0}}) {
        EXPECT_EQ(point_in_tetrahedron(px, py, pz, c.x, c.y, c.z), c.inside) << c.x << " " << c.y << " " << c.z;
    }
    // Vertices in another order: the same answers away from the boundary.
    const float qx[4] = {0, 0, 1, 0}, qy[4] = {1, 0, 0, 0}, qz[4] = {0, 1, 0, 0};
    EXPECT_EQ(point_in_tetrahedron(qx, qy, qz, 0.1f, 0.1f, 0.1f), 1);
    EXPECT_EQ(point_in_tetrahedron(qx, qy, qz, 0.6f, 0.6f, 0.1f), 0);
    // Four vertices in one plane contain nothing, not even a vertex.
    const float fz[4] = {0, 0, 0, 0};
    // The corners of a unit square: the volume is zero, so no side of a face can be called the
    // inner one.
    const float fx[4] = {0, 1, 0, 1}, fy[4] = {0, 0, 1, 1};
    EXPECT_EQ(point_in_tetrahedron(fx, fy, fz, 0, 0, 0), 0);
}

TEST(CellLocation, ClosedCubeIsInsideAndNothingElse)
{
    OwnedData g = data_set(regular(2, 2, 2));
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    std::mt19937 rng(1);
    // The outer range starts at 10.001, not 10, to keep clear of the closed boundary, where
    // rounding could decide. In the last check below, -out + 10 runs from -5 to -0.001, which lies
    // under the face y = 0.
    std::uniform_real_distribution<float> in(0.0f, 10.0f), out(10.001f, 15.0f);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(cell_contains_point(&m.m, 0, in(rng), in(rng), in(rng)), 1);
        EXPECT_EQ(cell_contains_point(&m.m, 0, out(rng), in(rng), in(rng)), 0);
        EXPECT_EQ(cell_contains_point(&m.m, 0, in(rng), -out(rng) + 10, in(rng)), 0);
    }
    // Corners, edge midpoints and face centres belong to the cell.
    for (float x : {0.0f, 5.0f, 10.0f})
        for (float y : {0.0f, 5.0f, 10.0f})
            for (float z : {0.0f, 5.0f, 10.0f}) EXPECT_EQ(cell_contains_point(&m.m, 0, x, y, z), 1);
}

TEST(CellLocation, SharedFaceGoesToTheLowerIndex)
{
    OwnedData g = data_set(shuffled(regular(3, 2, 2), 4));
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    ASSERT_EQ(m.m.cell_count, 2);
    int inside = -1;
    // The point lies on the face x = 10 that both cells share. The last check shows that cell 1
    // would accept it too, so answering 0 is the result of searching in index order.
    int cell = locate_cell(&m.m, 10.0f, 5.0f, 5.0f, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(cell, 0);
    EXPECT_EQ(cell_contains_point(&m.m, 1, 10.0f, 5.0f, 5.0f), 1);
}

TEST(CellLocation, OutsideFallsBackToTheNearestFaceCentre)
{
    OwnedData g = data_set(regular(3, 2, 2));  // cells with origins x = 0 (cell 0) and x = 10 (cell 1)
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    int inside = -1;
    // The nearest face centre is (20, 5, 5) of cell 1, at distance 5; the closest one of cell 0 is
    // (10, 5, 5), at 15.
    EXPECT_EQ(locate_cell(&m.m, 25.0f, 5.0f, 5.0f, &inside), 1);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(locate_cell(&m.m, -3.0f, 5.0f, 5.0f, &inside), 0);
    EXPECT_EQ(inside, 0);
    // Equidistant from a face centre of each cell: the earlier cell wins.
    EXPECT_EQ(nearest_cell(&m.m, 10.0f, 5.0f, 30.0f), 0);
    // Beyond the search bound every cell is too far: cell 0.
    EXPECT_EQ(nearest_cell(&m.m, 5000.0f, 5.0f, 5.0f), 0);
}

TEST(CellLocation, FlatCellContainsNothingButIsStillNearest)
{
    std::vector<Point> p = regular(2, 2, 2);
    for (Point &q : p) q.zm = 3.0f;  // all measured corners in one plane
    OwnedData g = data_set(p);
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    // Cells are formed from the true positions, which are still a cube, so flat measured values do
    // not stop the cell from being built.
    ASSERT_EQ(m.m.cell_count, 1);
    EXPECT_EQ(cell_contains_point(&m.m, 0, 5.0f, 5.0f, 3.0f), 0);
    // The point is the centre of the flat square, at squared distance 50 from each corner. The
    // radius, half the diagonal, squares to 200 / 4 = 50 as well, so the corners sit right at the
    // limit and the blend must still give a number.
    Pose r = evaluate(m.m, ITP_WEIGHTS_LINEAR, 5.0f, 5.0f, 3.0f);
    EXPECT_EQ(r.inside, 0);
    EXPECT_FALSE(std::isnan(r.x));
}

namespace {

// One cell: the true grid of step 10, measured 1.5 times larger and shifted,
// so the measured cube is undistorted (side 15) while every corner carries
// its own offset, and a correction of a turn of 0.1 i about z.
std::vector<Point> labelled_cell()
{
    std::vector<Point> p = regular(2, 2, 2);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The measured X runs from 1 to 16, so the offset is 1 at true X = 0 and 6 at true X = 10.
        // Y and Z work alike with shifts of 2 and 3.
        p[i].xm = 1.5f * p[i].xt + 1.0f;
        p[i].ym = 1.5f * p[i].yt + 2.0f;
        p[i].zm = 1.5f * p[i].zt + 3.0f;
        p[i].rlm = 0.1f * i;
    }
    return p;
}

}  // namespace

// The parameter is the weighting code. The tests of this suite state results that do not depend on
// how the corners are weighted.
class ItpWeighting : public ::testing::TestWithParam<int> {};

TEST_P(ItpWeighting, CalibrationPointComesBackToItsTruePose)
{
    std::vector<Point> p = labelled_cell();
    for (Point &q : p) {
        q.azt = 0.3f;
        q.elt = -0.2f;
        q.rlt = 0.5f;
        q.azm = 0.35f;
        q.elm = -0.1f;
        // Keeps the turn of 0.1 i from labelled_cell, so each corner still has its own rotation
        // and a blend with a neighbour would be noticed.
        q.rlm = 0.45f + q.rlm;
    }
    OwnedData g = data_set(p);
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The point sits on a measured corner. The next corner is a side of 15 away, beyond the
        // radius of about 12.99, so only this point's own correction counts and must undo its
        // error completely.
        Pose r = evaluate(m.m, GetParam(), p[i].xm, p[i].ym, p[i].zm, p[i].azm, p[i].elm, p[i].rlm);
        EXPECT_EQ(r.inside, 1);
        EXPECT_NEAR(r.x, p[i].xt, 1e-5) << i;
        EXPECT_NEAR(r.y, p[i].yt, 1e-5) << i;
        EXPECT_NEAR(r.z, p[i].zt, 1e-5) << i;
        EXPECT_NEAR(r.az, 0.3f, 1e-5) << i;
        EXPECT_NEAR(r.el, -0.2f, 1e-5) << i;
        EXPECT_NEAR(r.rl, 0.5f, 1e-5) << i;
    }
}

TEST_P(ItpWeighting, CommonCorrectionIsAppliedEverywhere)
{
    std::vector<Point> p = regular(3, 3, 2);
    // The rotation every point carries: inverse(true) * measured, with the true angles at zero.
    // The angles in it must match those set in the loop below.
    const Quaternion c = quat_multiply(quat_inverse(quat_from_euler({0, 0, 0})), quat_from_euler({0.1f, 0.2f, -0.3f}));
    for (Point &q : p) {
        q.xt -= 0.5f;
        q.zt += 0.25f;
        q.azm = 0.1f;
        q.elm = 0.2f;
        q.rlm = -0.3f;
    }
    OwnedData g = data_set(p);
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    std::mt19937 rng(2);
    // The ranges stay half a unit inside the measured grid of 20 x 20 x 10, so every query falls
    // in some cell.
    std::uniform_real_distribution<float> u(0.5f, 19.5f), w(0.5f, 9.5f), a(-1.0f, 1.0f);
    for (int i = 0; i < 50; ++i) {
        float x = u(rng), y = u(rng), z = w(rng);
        EulerAngles in{a(rng), a(rng), a(rng)};
        Pose r = evaluate(m.m, GetParam(), x, y, z, in.az, in.el, in.rl);
        // A weighted mean of equal corrections is that correction, whatever the weights. It is
        // taken off by multiplying with its inverse on the right, just as the position offsets
        // (0.5, 0, -0.25) are subtracted.
        EulerAngles expect = quat_to_euler(quat_multiply(quat_from_euler(in), quat_inverse(c)));
        EXPECT_NEAR(r.x, x - 0.5f, 1e-5);
        EXPECT_NEAR(r.y, y, 1e-5);
        EXPECT_NEAR(r.z, z + 0.25f, 1e-5);
        EXPECT_NEAR(r.az, expect.az, 2e-5);
        EXPECT_NEAR(r.el, expect.el, 2e-5);
        EXPECT_NEAR(r.rl, expect.rl, 2e-5);
    }
}

TEST_P(ItpWeighting, FarOutsideLeavesTheMeasuredPose)
{
    OwnedData g = data_set(labelled_cell());
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    // Every corner is hundreds of units away, so none is within the radius and nothing is
    // corrected, although locating still yields a cell.
    Pose r = evaluate(m.m, GetParam(), 500.0f, -400.0f, 300.0f, 0.3f, 0.2f, 0.1f);
    EXPECT_EQ(r.inside, 0);
    EXPECT_EQ(r.x, 500.0f);
    EXPECT_EQ(r.y, -400.0f);
    EXPECT_EQ(r.z, 300.0f);
    // Angles pass through a quaternion and back even without a correction. The exact comparison is
    // therefore with that round trip, not with 0.3, 0.2 and 0.1.
    EulerAngles measured = quat_to_euler(quat_from_euler({0.3f, 0.2f, 0.1f}));
    EXPECT_EQ(r.az, measured.az);
    EXPECT_EQ(r.el, measured.el);
    EXPECT_EQ(r.rl, measured.rl);
}

INSTANTIATE_TEST_SUITE_P(Codes, ItpWeighting,
                         ::testing::Values(ITP_WEIGHTS_LINEAR, ITP_WEIGHTS_QUADRATIC, ITP_WEIGHTS_LOGARITHMIC));

TEST(ItpBlend, FaceCentreTakesAQuarterOfEachFaceCorner)
{
    // Linear weights at the centre of face 5 (y = 0): corners 0-3 at
    // s / sqrt(2) < R share the blend equally, 4-7 are too far.
    OwnedData g = data_set(labelled_cell());
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    // The measured cube spans 1 to 16, 2 to 17 and 3 to 18, so this is the middle of its face y =
    // 2.
    Pose r = evaluate(m.m, ITP_WEIGHTS_LINEAR, 8.5f, 2.0f, 10.5f);
    EXPECT_EQ(r.inside, 1);
    double ox = 0;
    // The four offsets are 1, 1, 6 and 6, with a mean of 3.5, so X comes back as 5, the middle of
    // the true edge.
    for (int k = 0; k < 4; ++k) ox += 0.25 * m.m.cells[0].dx[k];
    EXPECT_NEAR(r.x, 8.5 - ox, 1e-5);
    EXPECT_NE(r.x, 8.5f);
}

TEST(ItpBlend, CornerAloneContributesUnderEachWeighting)
{
    OwnedData g = data_set(labelled_cell());
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    const GridCell &c = m.m.cells[0];
    for (int w : {1001, 1002, 1003}) {
        Pose r = evaluate(m.m, w, c.mx[6], c.my[6], c.mz[6]);
        // The expectation subtracts in double and rounds once to float, which is what lets it be
        // compared exactly.
        EXPECT_EQ(r.x, static_cast<float>(c.mx[6] - static_cast<double>(c.dx[6]))) << w;
        EXPECT_EQ(r.z, static_cast<float>(c.mz[6] - static_cast<double>(c.dz[6]))) << w;
    }
}

TEST(ItpBlend, UnknownWeightingGivesBackTheMeasuredPose)
{
    OwnedData g = data_set(labelled_cell());
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    // 1000 and 1004 lie just outside the codes 1001 to 1003 that the neighbouring tests use. Such
    // a code does not change the inside flag, only the correction is left out.
    for (int code : {0, 1000, 1004, 2000, -1}) {
        Pose r = evaluate(m.m, code, 4.0f, 5.0f, 6.0f, 0.3f, -0.2f, 0.1f);  // inside the measured cube
        EXPECT_EQ(r.inside, 1);
        EXPECT_EQ(r.x, 4.0f);
        EXPECT_EQ(r.y, 5.0f);
        EXPECT_EQ(r.z, 6.0f);
        EulerAngles measured = quat_to_euler(quat_from_euler({0.3f, -0.2f, 0.1f}));
        EXPECT_EQ(r.az, measured.az);
        EXPECT_EQ(r.rl, measured.rl);
    }
}

TEST(ItpWeightingCode, KnownTypesAndTheRest)
{
    EXPECT_EQ(itp_weighting_code(1), ITP_WEIGHTS_LINEAR);
    EXPECT_EQ(itp_weighting_code(2), ITP_WEIGHTS_QUADRATIC);
    EXPECT_EQ(itp_weighting_code(3), ITP_WEIGHTS_LOGARITHMIC);
    // No overflow at the ends of the range.
    for (int type : {0, 4, -1, 1001, INT_MAX, INT_MIN}) EXPECT_EQ(itp_weighting_code(type), 0) << type;
}

TEST(ItpBlend, OppositeQuaternionsAreOneRotation)
{
    // Filled by hand and passed straight to itp_blend, so the test controls the sign of each
    // quaternion, which a build from Euler angles would not let it choose.
    GridCell cell{};
    for (int k = 0; k < 8; ++k) {
        cell.mx[k] = 10.0f * kCornerOffsets[k][0];
        cell.my[k] = 10.0f * kCornerOffsets[k][1];
        cell.mz[k] = 10.0f * kCornerOffsets[k][2];
        cell.q[k] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    // Corners 0 and 3 are at equal distance from (5, 0, 0) and alone within R.
    cell.q[0] = {0.8f, 0.6f, 0.0f, 0.0f};
    // The negated quaternion is the same rotation as corner 0's. With equal weights, adding the
    // two as they stand would give zero and no direction at all.
    cell.q[3] = {-0.8f, -0.6f, 0.0f, 0.0f};
    float r[6];
    itp_blend(cell, ITP_WEIGHTS_LINEAR, 5.0f, 0.0f, 0.0f, 0.2f, 0.1f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
    // Corner 3 enters as +q: the blend is corner 0's correction alone.
    const Quaternion qm = quat_from_euler({0.2f, 0.1f, 0.3f});
    const EulerAngles expected = quat_to_euler(quat_multiply(qm, quat_inverse(quat_normalize(cell.q[0]))));
    EXPECT_EQ(r[3], expected.az);
    EXPECT_EQ(r[4], expected.el);
    EXPECT_EQ(r[5], expected.rl);

    // Both negative: both enter as +q, the same bits.
    cell.q[0] = cell.q[3];
    float s[6];
    itp_blend(cell, ITP_WEIGHTS_LINEAR, 5.0f, 0.0f, 0.0f, 0.2f, 0.1f, 0.3f, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i], s[i]) << i;
}

// Corrections near a half turn lie on both sides of w = 0; each is turned
// onto the side of the first contributing corner's (not onto w >= 0, which
// would split them, and not onto corner 0's when corner 0 does not
// contribute), so the blend is the half turn they share.
TEST(ItpBlend, AlignedToTheFirstContributingCorner)
{
    struct Case {
        const char *name;
        float x, y, z;        // the point: two corners alone within R, equally weighted
        int a, b;             // those corners
        Quaternion qa, qb;    // their corrections
        Quaternion expected;  // the blended correction's direction
    };
    const float c = 0.1f, s = 0.99498743f;  // c^2 + s^2 = 1 to float rounding
    const float h = 0.70710678f;
    // In the first case both corrections agree in x, and their dot product is -0.01 + 0.99 = 0.98,
    // so neither is flipped and the sum points to (0, 1, 0, 0). Forcing w >= 0 would turn the
    // second into (c, -s, 0, 0) and leave the identity. In the last case corners 3 and 7 are 5
    // from the point and corner 0 is about 11.2 away, beyond the radius of 8.66; aligning to it
    // would again cancel the half turn.
    const Case cases[] = {
        {"straddling_w_zero", 5, 0, 0, 0, 3, {c, s, 0, 0}, {-c, s, 0, 0}, {0, 1, 0, 0}},
        {"straddling_first_negative", 5, 0, 0, 0, 3, {-c, s, 0, 0}, {c, s, 0, 0}, {0, 1, 0, 0}},
        {"opposite_signs", 5, 0, 0, 0, 3, {0.8f, 0.6f, 0, 0}, {-0.8f, -0.6f, 0, 0}, {0.8f, 0.6f, 0, 0}},
        {"one_hemisphere", 5, 0, 0, 0, 3, {0.6f, 0.8f, 0, 0}, {0.8f, 0.6f, 0, 0}, {h, h, 0, 0}},
        {"corner_0_not_contributing", 10, 5, 0, 3, 7, {c, 0, 0, s}, {-c, 0, 0, s}, {0, 0, 0, 1}},
    };
    for (const Case &k : cases) {
        GridCell cell{};
        for (int i = 0; i < 8; ++i) {
            cell.mx[i] = 10.0f * kCornerOffsets[i][0];
            cell.my[i] = 10.0f * kCornerOffsets[i][1];
            cell.mz[i] = 10.0f * kCornerOffsets[i][2];
            cell.q[i] = {1, 0, 0, 0};  // corner 0 identity: across w = 0 from every b above
        }
        cell.q[k.a] = k.qa;
        cell.q[k.b] = k.qb;
        for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_QUADRATIC}, int{ITP_WEIGHTS_LOGARITHMIC}}) {
            float r[6];
            itp_blend(cell, weighting, k.x, k.y, k.z, 0.2f, 0.1f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            // corrected = measured * inverse(correction): the correction is
            // inverse(corrected) * measured.
            const Quaternion got = quat_multiply(quat_inverse(quat_from_euler({r[3], r[4], r[5]})),
                                                 quat_from_euler({0.2f, 0.1f, 0.3f}));
            const double dot = static_cast<double>(got.w) * k.expected.w + static_cast<double>(got.x) * k.expected.x +
                               static_cast<double>(got.y) * k.expected.y + static_cast<double>(got.z) * k.expected.z;
            // The absolute value is needed because q and -q are one rotation, and the recovered
            // sign says nothing. Both have unit length, so a dot product near 1 means the same
            // direction.
            EXPECT_GT(std::fabs(dot), 1.0 - 1e-6) << k.name << " " << weighting;
        }
    }
}

// A cube of side 10 with a different correction at every corner.
static GridCell distinct_cell()
{
    GridCell cell{};
    for (int k = 0; k < 8; ++k) {
        cell.mx[k] = 10.0f * kCornerOffsets[k][0];
        cell.my[k] = 10.0f * kCornerOffsets[k][1];
        cell.mz[k] = 10.0f * kCornerOffsets[k][2];
        // Corner 0 gets the identity and the angles grow with k. The offsets below are exact in
        // float, so tests can compare positions without a tolerance.
        cell.q[k] = quat_from_euler({0.05f * k, -0.03f * k, 0.02f * k});
        cell.dx[k] = 0.5f + k;
        cell.dy[k] = -0.25f * k;
        cell.dz[k] = 0.125f;
    }
    return cell;
}

TEST(ItpBlend, RadiusIsTheLargestDistanceThatIsANumber)
{
    const float nan = std::nanf("");
    // The result is a squared distance: 10 * 10 * 3 = 300 for the diagonal of the cube.
    EXPECT_EQ(itp_largest_corner_distance(distinct_cell()), 300.0f);
    for (int k : {0, 1, 7}) {  // the first pair, the second, the last corner
        GridCell cell = distinct_cell();
        // One bad coordinate spoils only the distances to that corner; the other space diagonals
        // still give 300. Corner 0 matters most, because a maximum started from a NaN would never
        // be replaced, as every comparison with it is false.
        cell.my[k] = nan;
        EXPECT_EQ(itp_largest_corner_distance(cell), 300.0f) << "corner " << k;
    }
    GridCell none = distinct_cell();
    for (float &x : none.mx) x = nan;
    // With no usable distance the radius is 0, not NaN.
    EXPECT_EQ(itp_largest_corner_distance(none), 0.0f);
}

TEST(ItpBlend, NotANumberCornerLeavesTheOthersContributing)
{
    for (int bad : {0, 1, 7}) {
        GridCell cell = distinct_cell();
        cell.mx[bad] = std::nanf("");
        // On corner 6: it alone is within R of the point.
        for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_QUADRATIC}, int{ITP_WEIGHTS_LOGARITHMIC}}) {
            float r[6];
            itp_blend(cell, weighting, 10.0f, 10.0f, 10.0f, 0.2f, 0.1f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            // The offset of corner 6 is 6.5 in X and -1.5 in Y, so the result is 3.5 and 11.5. A
            // NaN from the bad corner entering any sum would spoil both.
            EXPECT_EQ(r[0], 10.0f - cell.dx[6]) << bad << " " << weighting;
            EXPECT_EQ(r[1], 10.0f - cell.dy[6]) << bad << " " << weighting;
            const Quaternion qm = quat_from_euler({0.2f, 0.1f, 0.3f});
            const EulerAngles a = quat_to_euler(quat_multiply(qm, quat_inverse(quat_normalize(cell.q[6]))));
            EXPECT_EQ(r[3], a.az) << bad << " " << weighting;
            EXPECT_EQ(r[5], a.rl) << bad << " " << weighting;
        }
    }
}

TEST(ItpBlend, LogarithmicWeightAtACornerIsFinite)
{
    OwnedData g = data_set(labelled_cell());
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    const GridCell &c = m.m.cells[0];
    // Exactly on corner 0: its zero distance is taken as 1e-6, a finite
    // weight. Every other corner lies at least a side (15) away, beyond the
    // radius (half the diagonal), so corner 0's correction is all there is.
    Pose on = evaluate(m.m, ITP_WEIGHTS_LOGARITHMIC, c.mx[0], c.my[0], c.mz[0]);
    EXPECT_FALSE(std::isnan(on.x));
    EXPECT_EQ(on.x, static_cast<float>(c.mx[0] - static_cast<double>(c.dx[0])));
}

TEST(ItpEvaluate, ModelWithoutCellsGivesBackTheMeasuredPose)
{
    // A single layer has no cells, so there is no nearest cell to fall back on either and the pose
    // must come back uncorrected.
    OwnedData g = data_set(regular(3, 3, 1));
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    ASSERT_EQ(m.m.cell_count, 0);
    Pose r = evaluate(m.m, ITP_WEIGHTS_QUADRATIC, 1.0f, 2.0f, 3.0f, 0.5f, 0.25f, -0.5f);
    EXPECT_EQ(r.inside, 0);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.z, 3.0f);
    EXPECT_NEAR(r.az, 0.5f, 1e-6);
    EXPECT_NEAR(r.rl, -0.5f, 1e-6);
}

TEST(ItpEvaluate, NoNotANumberForFiniteInput)
{
    std::vector<Point> p = shuffled(regular(4, 3, 3), 3);
    std::mt19937 rng(8);
    std::normal_distribution<float> noise(0.0f, 0.8f);
    // The angles reach a little past pi, and the halved elevations a little past pi / 2, so
    // conversions near the wrap and the pole are covered. Positions run well beyond the 30 x 20 x
    // 20 grid on all sides, to try both located cells and the fallback.
    std::uniform_real_distribution<float> ang(-3.2f, 3.2f), pos(-40.0f, 70.0f);
    for (Point &q : p) {
        // Noise on a step of 10 bends the cells, so their faces are no longer flat and cells
        // differ in size and radius.
        q.xm += noise(rng);
        q.ym += noise(rng);
        q.zm += noise(rng);
        q.azm = ang(rng);
        q.elm = ang(rng) / 2;
        q.rlm = ang(rng);
    }
    OwnedData g = data_set(p);
    Model m;
    ASSERT_EQ(itp_initialize(g.get(), &m.m), 1);
    for (int i = 0; i < 2000; ++i) {
        for (int w : {1001, 1002, 1003}) {
            Pose r = evaluate(m.m, w, pos(rng), pos(rng), pos(rng), ang(rng), ang(rng), ang(rng));
            // ASSERT ends the test at the first bad value, where EXPECT could report thousands
            // from the 6000 poses.
            for (float v : {r.x, r.y, r.z, r.az, r.el, r.rl}) ASSERT_FALSE(std::isnan(v));
        }
    }
}
