/*
 * varnholt.h - the calibration library Varnholt.
 *
 * Turns a calibration run of a six-degree-of-freedom tracker (true poses
 * beside measured poses) into a correction model and corrects measured poses
 * with it. Three kinds of model:
 *   ITP  grid interpolation over the cube cells of a regular calibration grid;
 *   FIT  least-squares polynomials in the measured position;
 *   SCT  barycentric interpolation over a Delaunay tetrahedralization of
 *        calibration points that need not lie on a grid.
 *
 * Conventions for every function below:
 *   - Records are plain structs provided by the caller; the library fills them
 *     and allocates the arrays they point to (zero-filled, from the heap).
 *   - Positions are in the length unit of the calibration file and are never
 *     converted. Angles are radians everywhere inside the library: azimuth is
 *     a rotation about x, elevation about y, roll about z.
 *   - An angle triple (az, el, rl), of a file, a record or a result, is the
 *     turn Rz(rl) * Ry(el) * Rx(az): first az about the x axis, then el about
 *     the fixed y axis, then rl about the fixed z axis (the quaternion
 *     qRL * qEL * qAZ); in scientific Python Rotation.from_euler('xyz',
 *     [az, el, rl]). fit_evaluate composes its correction through matrices of
 *     its own, but reads and gives triples in this sense.
 *   - Integer results: 1 success, 0 failure, or a count. Nothing is printed,
 *     except the accuracy report's out-of-memory line on stderr.
 *   - No global state: independent records may be used from any thread; a
 *     built model is only read by evaluation and may be shared by threads.
 *   - Tolerances meet the data at a power-of-two scale. Let E be the largest
 *     magnitude of a finite position coordinate (true or measured) of the
 *     data set, and s = 2^m with m >= 0 the least integer for which
 *     E * s >= 8 (s = 1 when E >= 8, when E is 0 or no coordinate is finite;
 *     m at most 64). Every decision that an absolute tolerance takes is taken
 *     as for a copy of the data set whose positions are multiplied by s
 *     (exact in float): the grid's spacing and corner matching
 *     (itp_initialize), the scattered model's repeat test (sct_initialize)
 *     and the fit's solve (fit_initialize), whose coefficients are then
 *     brought back exactly (times s^(degree - 1) for X, Y, Z, times s^degree
 *     for the angles; degree = Xexp + Yexp + Zexp of the term). The models
 *     hold the data set's own values. With E >= 8 nothing changes, to the
 *     bit; data in metres behaves as the same data given in 1/s metres.
 *
 * This header compiles as C (C89 or later) and as C++.
 */
#ifndef VARNHOLT_H
#define VARNHOLT_H

#include <stdio.h>

#if defined(_WIN32)
#if defined(VARNHOLT_BUILD)
#define VARNHOLT_API __declspec(dllexport)
#else
#define VARNHOLT_API
#endif
#else
#define VARNHOLT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Angle units of a calibration data file (readcalibfile). Only 1 converts. */
enum {
    ANGLES_DEGREES = 1,
    ANGLES_RADIANS = 2
};

/* Weighting codes of itp_evaluate. */
enum {
    ITP_WEIGHTS_LINEAR = 1001,     /* w = 1 - d/R,         d < R  */
    ITP_WEIGHTS_QUADRATIC = 1002,  /* w = 1 - d^2/R^2,     d^2 < R^2 */
    ITP_WEIGHTS_LOGARITHMIC = 1003 /* w = -ln(d/R), d = 0 taken as 1e-6 */
};

/* Procedure codes of the filter plug-in ("FIT", "ITP", "SCT"). */
enum {
    FILTER_METHOD_FIT = 1011,
    FILTER_METHOD_ITP = 1012,
    FILTER_METHOD_SCT = 1013
};

/* Model kinds of the accuracy report: a grid or a polynomial model. */
enum {
    REPORT_ITP = 2345,
    REPORT_FIT = 2346
};

/*
 * A calibration data set: entry i is element i of all twelve arrays.
 * The arrays are allocated by readcalibfile with room for the count declared
 * in the file (which may exceed count) and released only by deletecalibdata.
 */
typedef struct CalibData {
    int count;              /* number of valid entries */
    float *Xt, *Yt, *Zt;    /* true position */
    float *Xm, *Ym, *Zm;    /* measured position */
    float *AZt, *ELt, *RLt; /* true angles, radians */
    float *AZm, *ELm, *RLm; /* measured angles, radians */
} CalibData;

/* A quaternion, scalar part first. An orientation is a unit quaternion. */
typedef struct Quaternion {
    float w, x, y, z;
} Quaternion;

/*
 * One cube cell of the grid model: slot k of every field holds the values of
 * the calibration point at corner k. Corner k lies at these grid steps
 * (X, Y, Z) from corner 0:
 *   0 (0,0,0)  1 (0,0,1)  2 (1,0,1)  3 (1,0,0)
 *   4 (0,1,0)  5 (0,1,1)  6 (1,1,1)  7 (1,1,0)
 */
typedef struct GridCell {
    float mx[8], my[8], mz[8]; /* measured position of each corner */
    Quaternion q[8];           /* orientation correction: inverse(true) * measured */
    float dx[8], dy[8], dz[8]; /* position offset: measured minus true */
} GridCell;

/* The grid interpolation model built by itp_initialize. */
typedef struct ItpModel {
    int count;           /* calibration points */
    float *mx, *my, *mz; /* count measured positions */
    Quaternion *q;       /* count orientation corrections */
    float *dx, *dy, *dz; /* count position offsets (measured minus true) */
    int cell_count;      /* valid cells, 0 to count */
    GridCell *cells;     /* capacity count */
} ItpModel;

/*
 * The polynomial model built by fit_initialize. Term t is the monomial
 * X^Xexp[t] * Y^Yexp[t] * Z^Zexp[t] of the measured position; the correction
 * of a component is the sum over t < terms of its coefficient t times term t.
 * The position corrections are added to the measured position; the three
 * angle coefficients describe the correction turn, the rotation that
 * fit_evaluate composes with the measured orientation (the angles of
 * inverse(q(measured)) * q(true) that fit_initialize fits), not differences
 * of angles.
 * Each array has N(order) = (order+1)(order+2)(order+3)/6 elements; terms is
 * N(order), or the data set's count if that is smaller.
 */
typedef struct FitModel {
    int terms;
    int *Xexp, *Yexp, *Zexp;
    double *Xcoef, *Ycoef, *Zcoef;    /* position corrections, length units */
    double *AZcoef, *ELcoef, *RLcoef; /* angles of the correction turn, radians */
} FitModel;

/* ---- Calibration data ------------------------------------------------- */

/*
 * Reads a calibration data file into *data.
 *   path   file name, passed unchanged to fopen(path, "r").
 *   data   the caller's record; its twelve pointers are overwritten (not
 *          released) first, so release a filled record before reusing it.
 *   units  ANGLES_DEGREES converts every angle with the float 0.01745328;
 *          any other value stores the angles as read.
 * File: an entry count (C "%i" syntax: sign, 0x hex, leading-0 octal), then up
 * to count entries of twelve numbers separated by white space:
 *   Xt Yt Zt AZt ELt RLt Xm Ym Zm AZm ELm RLm
 * Reading stops at the first incomplete entry and count is cut to the number
 * of complete ones. Numbers use the decimal point whatever the locale. A
 * number beyond the float range is decided by its magnitude, as the C
 * library's conversion does: too large gives an infinity, too small a zero
 * (or the nearest denormal), each with the number's sign.
 * Returns the number of entries read (== data->count), 0 on failure:
 *   - data is NULL: nothing is touched, no file opened;
 *   - the file cannot be opened (path NULL included) or the count not read:
 *     pointers null, count unchanged;
 *   - an array cannot be allocated (e.g. a negative count): pointers null,
 *     count holds the declared value;
 *   - no complete entry: arrays allocated; release them with deletecalibdata.
 */
VARNHOLT_API int readcalibfile(const char *path, CalibData *data, int units);

/*
 * readcalibfile from an open stream or from text in memory: the same format,
 * the same results and the same record afterwards in every case, with
 * readcalibfile's failures (a stream or text cannot fail to open).
 *   stream  read from where it stands up to the last number of the last
 *           entry taken (or the first character that ends the reading),
 *           which is left unread in the stream; neither closed nor rewound.
 *   text    length bytes (no NUL needed; a NUL byte is a character that is
 *           no number); NULL is taken as empty when length is 0.
 * On failure (0) varnholt_last_error names the place: "(stream):LINE: ..."
 * or "(buffer):LINE: ..." (readcalibfile: "PATH:LINE: ..."), LINE counted
 * from 1 at each newline, with the entry and how many of its 12 numbers
 * were read when no entry is complete.
 */
VARNHOLT_API int readcalibstream(FILE *stream, CalibData *data, int units);
VARNHOLT_API int readcalibbuffer(const char *text, size_t length, CalibData *data, int units);

/*
 * Releases the twelve arrays of *data and sets their pointers to null; count
 * is left as it was. Null pointers are skipped, so it may be called twice or
 * after a failed read. data must not be NULL.
 */
VARNHOLT_API void deletecalibdata(CalibData *data);

/* ---- Grid interpolation (ITP) ----------------------------------------- */

/*
 * Builds a grid model from the data set: per-point corrections, the grid
 * spacing per axis (the smallest non-zero difference of true coordinates),
 * and a cell for every point that is the lowest corner of a complete cube of
 * eight grid points (corners matched within 0.01 position units at the
 * tolerance scale above, the lowest-indexed point winning). The record is filled from scratch; arrays it
 * pointed to before are not released.
 * A grid turned against the coordinate axes (a jig placed at an angle) is
 * searched in its own frame. All of this is at the tolerance scale, in
 * double unless float is said; a cell is proper when its eight corners are
 * eight different points. The search along the axes above runs first, and
 * its cells stand unless all of 1 to 5 hold:
 *   1. More than half of the points with finite true positions are the
 *      corner of no proper cell.
 *   2. Frame. P is the set of distinct finite true positions (-0 as 0),
 *      ranked in lexicographic order of (x, y, z); at least 8. A point's
 *      neighbours are its 32 nearest other points of P (squared distance
 *      dx*dx + dy*dy + dz*dz of the double differences, equal ones by rank),
 *      nearest first; a neighbour q with (q - p).(q - p) < 0.0004 (nearer
 *      than 0.02) is passed over.
 *      Three times, for each p of P in rank order, the first neighbour q
 *      whose difference v = q - p passes a test gives v:
 *        (a) any v;  (b) (v.u1)^2 <= v.v / 2;  (c) (v.e3)^2 >= v.v / 2.
 *      Each round's vectors make a line: in order, each joins the first of
 *      the lines so far whose first vector w is within 10 degrees of it
 *      ((v.w)^2 >= c (v.v) (w.w), multiplied left to right, c = cos^2(10
 *      deg) = 0.96984631039295421), else opens a new line (at
 *      most 16; past them it joins none); the line of most vectors (the
 *      first of equals) gives m, the sum of its vectors each turned to the
 *      side of its first (negated when v.w < 0), normalised; the line's
 *      vectors are then all of the round within 10 degrees of m, and its
 *      direction their sum turned to m's side, normalised. Round (a) gives
 *      u1, round (b) u2; e1 = u1, e2 = u2 - (u2.e1) e1 normalised,
 *      e3 = e1 x e2; round (c)'s direction must lie within 10 degrees of
 *      e3. The step of each axis is the lower median of |v.ei| over its
 *      line's vectors, rounded to float; each must be at least 0.02.
 *      Of the 24 right-handed ways to give the axes (+-e1, +-e2, +-e3, in
 *      some order) the places of X, Y, Z, the one with the largest trace
 *      F00 + F11 + F22 (summed in that order) is the frame F, rows the axes
 *      in the places of X, Y, Z with their steps; equal traces keep the
 *      first: permutations of (e1, e2, e3) in lexicographic order, within
 *      one the signs of X, Y, Z as +++, ++-, +-+, ..., --- (Z's fastest).
 *   3. The frame is turned: T, the largest |Fab| with a != b, times the
 *      widest extent of P along X, Y or Z (largest minus smallest
 *      coordinate) is at least 0.01, and T is at least 4 U, U the largest
 *      over the three axes of the root of the sum over the axis's line's
 *      vectors of |v x ei|^2 / (v.v) (in order), divided by their number:
 *      a turn within the noise of the directions is none.
 *   4. The corner search above runs on every point's frame coordinates,
 *      (float)(Fa0 x + Fa1 y + Fa2 z) for a = X, Y, Z (products summed left
 *      to right; all three not a number for a point with a coordinate that
 *      is not finite), with the frame's steps as the spacing, keeping only
 *      proper cells.
 *   5. It finds more cells than the search along the axes found proper
 *      cells. Its cells then replace those, in index order of their origins.
 * So the cells' corners keep the order of the table above with the frame's
 * rows as X, Y and Z; nothing depends on the order of the points but the
 * lowest-index rule. On a lattice exactly along the axes every difference
 * lies along an axis, F is the identity, 3 fails and nothing changes, to
 * the bit; so it does wherever 1 or 3 fails (most points in proper cells, a
 * lattice jittered, or turned by too little to move a point by 0.01).
 * Measured positions and corrections are as always; only which points form
 * a cell changes. Cost: a k-d tree and hashes, about n log n in the
 * points (about 7 times the search along the axes alone on a turned grid).
 * Returns 1 when built (also with no cell at all), 0 when data or model is
 * NULL or an allocation failed, the working storage of the spacing and
 * corner searches included (then nothing is left allocated).
 */
VARNHOLT_API int itp_initialize(const CalibData *data, ItpModel *model);

/*
 * Corrects one measured pose with a built grid model.
 *   weighting  ITP_WEIGHTS_LINEAR, _QUADRATIC or _LOGARITHMIC; any other code
 *              blends nothing and gives back the measured pose.
 * The cell radius R is sqrt(M / 4), M the largest of the 56 squared distances
 * between the measured positions of two distinct corners that are numbers (a
 * not-a-number distance never becomes the maximum; M is 0 when none is a
 * number). The first contributing corner (the lowest corner number) enters
 * the blend as stored; every later contributing corner whose correction has
 * a double dot product with the first one's (w0*wk + x0*xk + y0*yk + z0*zk,
 * each product in double, summed left to right) below 0 enters negated in
 * all four components (q and -q are one rotation), so that corrections near
 * a half turn do not cancel; the model keeps the corrections as built.
 *   x, y, z    measured position; az, el, rl measured angles in radians.
 *   xc ... rlc receive the corrected pose (angles in radians); all six are
 *              written on every call and must be valid pointers.
 * Returns 1 when a cell contains the measured position, 0 when the nearest
 * cell (by face centre) was used instead or the model has no cell (then the
 * measured pose is given back). A NULL model is a model without cells.
 * Cost: this call tests every cell, so it grows with the model (on a current
 * PC about 10 us a pose at 10^3 calibration points, 0.3 ms at 30^3, 1 ms at
 * 50^3). To correct more than a few poses, make the search index once
 * (itp_prepare) and use itp_evaluate_prepared, itp_evaluate_batch or
 * itp_evaluate_batch_threads: the same results to the bit, at about 1 us a
 * pose whatever the size of the model.
 */
VARNHOLT_API int itp_evaluate(const ItpModel *model, int weighting,
                              float x, float y, float z,
                              float az, float el, float rl,
                              float *xc, float *yc, float *zc,
                              float *azc, float *elc, float *rlc);

/*
 * The prepared form of a built grid model, for corrections that do not test
 * every cell. Opaque: made by itp_prepare, used by itp_evaluate_prepared and
 * the batch calls, released by itp_release.
 */
typedef struct ItpIndex ItpIndex;

/*
 * Prepares a built grid model for corrections. The index holds what the
 * corrections read, compactly: every calibration point once (measured
 * position and correction, 40 bytes), every cell as the numbers of its eight
 * corner points with its radius R^2 and R (as itp_evaluate computes them)
 * and a box bounding the points its tetrahedra can accept, every distinct
 * face centre once (4 bytes: its cell and face, its coordinates computed
 * again from the corners when searched, with the same arithmetic, so the
 * same bits), and search tables over the boxes and the face centres (about
 * 140 bytes per point in all on a large grid, against 360 for the model). Cells and points are stored
 * in a spatial order; the cell numbers decide every lowest-index rule, as
 * in itp_evaluate. A corner whose values are no point's (a record filled by
 * hand) is kept as a point of its own. The index does not read the model
 * again: the model may be changed or released while the index is used.
 * Making it reads every cell once and sorts them (about 0.2 s for the
 * 117,649 cells of a 50^3 grid on a current PC).
 * Returns NULL when model is NULL, memory runs out or the model's points
 * and eight corners per cell together exceed 4294967294; itp_evaluate still
 * works on the model then.
 */
VARNHOLT_API ItpIndex *itp_prepare(const ItpModel *model);

/*
 * itp_evaluate on the prepared model: the same arguments after the index, the
 * same six results and return value, to the bit (an index of a model without
 * cells gives back the measured pose, as itp_evaluate does). index must come
 * from itp_prepare (not NULL). Cost: the cells whose boxes hold the position
 * (usually one or two) are tested, whatever the size of the model; a
 * position in no cell compares the face centres in the buckets of a grid
 * around it (a position beside the grid those in the layer on the grid's
 * face), whatever the size of the model too.
 */
VARNHOLT_API int itp_evaluate_prepared(const ItpIndex *index, int weighting,
                                       float x, float y, float z,
                                       float az, float el, float rl,
                                       float *xc, float *yc, float *zc,
                                       float *azc, float *elc, float *rlc);

/* Releases an index made by itp_prepare; NULL is ignored. The model stays. */
VARNHOLT_API void itp_release(ItpIndex *index);

/*
 * Corrects n poses with a prepared grid model in one call.
 *   poses      6 n floats: pose i is poses[6i .. 6i+5] = x y z az el rl,
 *              angles in radians.
 *   corrected  6 n floats, receives the corrected poses in the same layout;
 *              it may be the same array as poses (corrected in place), but
 *              must not overlap it otherwise.
 *   inside     n ints receiving each pose's inside flag, or NULL.
 * Pose i gives exactly the six results and the flag of itp_evaluate_prepared
 * on it, to the bit. n == 0 does nothing. Returns the number of poses whose
 * measured position lies in a cell. A NULL index corrects as a model without
 * cells (itp_evaluate with a NULL model); a NULL poses or corrected writes
 * nothing and returns 0.
 * Cost: the index stores its cells and points in a spatial order, cell by
 * cell of a bucket grid. A batch of 256 poses or more on an index of 4096
 * cells or more is taken by region of the index: a region is a run of 2^k
 * consecutive buckets (numbered x major, z minor, as the cells are stored)
 * of the bucket grid that holds the most cells, k the smallest that leaves
 * no more regions than a quarter of the poses; a position outside the grid
 * takes the bucket its coordinates clamp to, one with a coordinate that is
 * not a number a region after all others. The poses are sorted by region
 * (a counting sort, in the batch's order within a region) and corrected in
 * that order, so that random order reads the index nearly in storage order
 * (at 50^3 on a current PC 1.3 to 1.5 times the cost of a moving sensor's
 * stream, against 2.5 times in the batch's order). A batch that is a stream
 * already (of 256 pairs of neighbouring poses i, i + 1, i = s (n - 1) / 256
 * for s = 0 .. 255, 128 or more in one region), a smaller batch or index,
 * or a batch for whose sort memory runs out is taken in its order, each
 * pose asking the memory for what the search will read for the next few.
 * Each pose's results depend on that pose alone: the order changes no
 * result, and correcting in place stays correct.
 */
VARNHOLT_API size_t itp_evaluate_batch(const ItpIndex *index, int weighting, size_t n,
                                       const float *poses, float *corrected, int *inside);

/*
 * itp_evaluate_batch on several threads. A batch that itp_evaluate_batch
 * takes by region is sorted once: the threads form the poses' regions in
 * the blocks below, then count and place them in as many contiguous parts
 * of the batch (no more than the poses per region); the sorted order (or
 * the batch's own order) is then split into contiguous blocks of equal
 * size, as many as hold 4096 poses each (at least one a thread), and when
 * there are at least twice as many blocks as threads, each of the last
 * blocks, one per thread, is cut into four (equal to a pose). The threads
 * take the blocks in turn, so that a thread the system keeps waiting holds
 * back little of the batch and the threads end close together, while each
 * block keeps its region's data in the cache. The threads are started once
 * for all of these steps. They only read the model and index, so every
 * result and flag, and the count returned, are those of itp_evaluate_batch
 * to the bit, whatever the number of threads (a NULL poses or corrected
 * writes nothing, as there).
 *   threads  the most threads to use, the calling thread among them; 0 means
 *            one per hardware thread of the machine, a negative count the
 *            calling thread alone. A thread is used per
 *            4096 poses at most, so a small batch stays on the calling
 *            thread. The threads are started by the call and have ended when
 *            it returns; one that cannot be started leaves its blocks to the
 *            others.
 * The same rules of threads and blocks hold for fit_evaluate_batch_threads,
 * whose blocks of the batch's own order each go through fit_evaluate_batch,
 * and for sct_evaluate_batch_threads, which takes the poses in the order
 * of sct_evaluate_batch (by region), that order made by the threads as the
 * grid model's is (the regions found in the blocks, then counted and
 * placed in parts), and the blocks of that one order corrected where the
 * one-thread call corrects it in a single run (blocks of the batch's own
 * order where the one-thread call takes it in its own order, or when
 * memory for the order runs out).
 */
VARNHOLT_API size_t itp_evaluate_batch_threads(const ItpIndex *index, int weighting, size_t n,
                                               const float *poses, float *corrected, int *inside,
                                               int threads);

/*
 * Releases the eight arrays that itp_initialize allocated and sets their
 * pointers to null. Safe to call twice, and on a record whose pointers are
 * null. model must not be NULL.
 */
VARNHOLT_API void deleteitpmodel(ItpModel *model);

/* ---- Polynomial fit (FIT) --------------------------------------------- */

/*
 * Fits six least-squares polynomials of the given total degree (order) in the
 * measured position, one per pose component. The targets of point r: for X,
 * Y, Z true minus measured, formed in double; for AZ, EL, RL the three angles
 * of the correction turn
 *   quat_to_euler(quat_multiply(quat_inverse(qm), qt)),
 * qm = quat_from_euler(AZm, ELm, RLm), qt = quat_from_euler(AZt, ELt, RLt),
 * each quaternion operation in float as the grid model's, each angle widened
 * to double and then taken within pi of the same angle a0 of the first point
 * whose angle is a number, by whole turns in double:
 *   while (a - a0 > M_PI) a -= 2 * M_PI;  while (a - a0 < -M_PI) a += 2 * M_PI;
 * fit_evaluate composes the angle polynomials with the measured orientation
 * as q(measured) * q(correction), so a perfect fit gives back the true
 * orientation at any orientation. The solve runs at the tolerance scale
 * (above). A component whose normal equations are singular or inconsistent,
 * or whose coefficients come out not all finite, keeps zero coefficients (no
 * correction). The
 * record's pointers are overwritten, not released. A negative order or an
 * empty data set gives a model of 0 terms. The working storage follows terms,
 * not N(order), and not the number of points: the normal equations of the
 * six components are summed in one pass over the points in increasing order,
 * in about 8 (terms^2 + 8 terms) bytes (0.1 MB at order 7, whatever the
 * number of points).
 * Returns 1 when built, 0 when data or model is NULL (then nothing is
 * touched) or an allocation failed (then all nine pointers are null and
 * nothing is left allocated).
 */
VARNHOLT_API int fit_initialize(const CalibData *data, int order, FitModel *model);

/*
 * Corrects one measured pose with a built polynomial model: the position
 * polynomials are added to the measured position, the angle corrections are
 * composed with the measured angles as rotations. Angles in radians; results
 * in the principal ranges (AZ, RL in [-pi, pi], EL in [-pi/2, pi/2]).
 * All six result pointers must be valid. A NULL model corrects as a model
 * of 0 terms (the measured pose, its angles in the principal ranges).
 */
VARNHOLT_API void fit_evaluate(const FitModel *model,
                               float x, float y, float z,
                               float az, float el, float rl,
                               float *xc, float *yc, float *zc,
                               float *azc, float *elc, float *rlc);

/*
 * Corrects n poses with a built polynomial model in one call; poses and
 * corrected are laid out as for itp_evaluate_batch (6 n floats, in place
 * allowed, no other overlap). Pose i gives exactly the results of
 * fit_evaluate on it, to the bit (a NULL model too). n == 0, or a NULL poses
 * or corrected, does nothing.
 */
VARNHOLT_API void fit_evaluate_batch(const FitModel *model, size_t n,
                                     const float *poses, float *corrected);

/* fit_evaluate_batch on several threads, as itp_evaluate_batch_threads. */
VARNHOLT_API void fit_evaluate_batch_threads(const FitModel *model, size_t n,
                                             const float *poses, float *corrected, int threads);

/*
 * Releases the nine arrays that fit_initialize allocated and sets their
 * pointers to null. Safe to call twice and after a failed build. model must
 * not be NULL.
 */
VARNHOLT_API void deletefitmodel(FitModel *model);

/* ---- Scattered-data interpolation (SCT) ------------------------------- */

/*
 * The scattered-data model: the calibration points' corrections interpolated
 * over the tetrahedra of a Delaunay tetrahedralization of their measured
 * positions. Opaque: made by sct_initialize, released by sct_release. Built,
 * it is only read, so any number of threads may evaluate one model at once.
 *
 * Arithmetic: stored values are floats; every expression below is evaluated
 * in double from its float operands and rounded to float only where it says
 * "rounded"; sums are taken in the order written.
 *
 * Build, in this order:
 *   1. Kept points. For i = 0 .. count-1 in data set order, point i is left
 *      out when Xm, Ym or Zm is not finite, when a component of its
 *      correction or offset (below) is not finite, or when an earlier kept
 *      point lies within the grid build's corner tolerance of it: for each of
 *      X, Y, Z, |kept - this| of the measured coordinates at the tolerance
 *      scale (above), rounded to float, is below 0.01 (compared as a double). The first of a group is kept, with
 *      its own values.
 *   2. Per kept point, as itp_initialize computes them: the correction
 *      q = inverse(quat_from_euler(AZt, ELt, RLt)) * quat_from_euler(AZm,
 *      ELm, RLm), and the offset d = measured - true per axis, rounded.
 *   2b. Thinning at a resolution h (h = 0: none). Each kept point lies in
 *      the cube (floor(x / h), floor(y / h), floor(z / h)) of its measured
 *      position, each quotient taken in double. The points of one cube are
 *      merged into one, which takes the place of the cube's first point in
 *      kept order (and that point's data set index); a cube of one point
 *      keeps it as it is. For k > 1 points, w = 1/k rounded, and each of
 *      the measured position, the offset and the correction's components
 *      is the sum over the cube's points in kept order of w times the
 *      point's value, the running sum rounded after each term; the
 *      corrections are first turned onto the side of the cube's first
 *      (negated when their dot product with it, in double, is below 0), and
 *      the summed correction is normalised (quat_normalize; the first
 *      point's when the sum is exactly zero). sct_initialize takes the
 *      default h: with N kept points (N >= 4) in a bounding box of volume V
 *      (the product of the three extents, in double) above 0, the side
 *      d = cbrt(V / N); when fewer than N / 8 cubes of side d hold a kept
 *      point (the data are dense: a path sampled far more finely than its
 *      spread, e.g. a sensor moved along a curve), h is the first of
 *      d / sqrt(8), d / 2, d / sqrt(2) and d (each quotient in double,
 *      sqrt(8) and sqrt(2) the doubles nearest them) whose build stays
 *      within the bound (2c); beyond it at d the build is refused.
 *      Otherwise h = 0: data that fill their box (grids, scattered points)
 *      are not thinned.
 *      A point with a quotient that is not finite (h far below its
 *      coordinates) is a cube of its own.
 *   2c. A bound: a tetrahedralization that would hold more than 100 cells
 *      per kept point while it is built (tetrahedra and hull faces
 *      together; 3-D data hold about 7) is refused: NULL, with the reason in
 *      varnholt_last_error.
 *   3. The Delaunay tetrahedralization of the kept measured positions, with
 *      exact predicates (orientation and in-sphere signs computed exactly
 *      from the float coordinates). Degenerate cases are resolved by a
 *      symbolic perturbation that depends on the point set alone, not on the
 *      order of the points, so that the tetrahedralization is unique. Points
 *      are ranked in lexicographic order of (x, y, z). When the corners
 *      a, b, c, d of a tetrahedron and a point q lie exactly on one sphere,
 *      the five points are taken from the highest rank (the last in that
 *      order) down, and the first that decides settles whether q is inside
 *      the sphere: q itself means outside; a corner means inside when the
 *      orientation of the tetrahedron with that corner replaced by q has
 *      the sign of the tetrahedron's own, outside when the opposite sign,
 *      and the next point decides when it is zero. On the convex hull the
 *      sphere is the half-space beyond a hull face: a point in the face's
 *      plane is inside when inside the face's circumcircle, and on that
 *      circle the same rule decides among the face's three corners and the
 *      point (with the orientation within the plane). Kept points are
 *      numbered 0, 1, ... in data set order. A tetrahedron lists its
 *      corners in ascending point number, P0 < P1 < P2 < P3; tetrahedra are
 *      numbered in the lexicographic order of these lists. Hull faces (the
 *      triangles of the convex hull) list their corners A < B < C and are
 *      numbered the same way. Each tetrahedron keeps the sign s (+1 or -1)
 *      of the exact orientation of P0, P1, P2, P3.
 *   Fewer than four kept points, or kept points that all lie in one plane,
 *   give a model without tetrahedra: it gives back every measured pose
 *   (sct_describe says so).
 *
 * Evaluation of a measured pose (x, y, z, az, el, rl):
 *   1. Location. The tetrahedron is the lowest-numbered one whose closed
 *      volume contains (x, y, z) by exact predicates (a point on a shared
 *      face, edge or vertex belongs to every tetrahedron around it). Inside
 *      flag 1.
 *   2. Weights in a tetrahedron: V(a, b, c, e) = ux*(vy*wz - vz*wy)
 *      + uy*(vz*wx - vx*wz) + uz*(vx*wy - vy*wx), with u = a - e, v = b - e,
 *      w = c - e, every difference of two floats. Vk = -s * V of the four
 *      corners in order with the point in place of Pk; ek = Vk when Vk > 0,
 *      else 0; S = e0 + e1 + e2 + e3; weight nk = ek / S rounded, or 0.25 for
 *      each corner when S is not above 0.
 *   3. Outside the hull (no tetrahedron contains the point): the nearest hull
 *      face, lowest number on equal squared distance, inside flag 0. A face's
 *      closest point to p is found by its Voronoi regions (in double):
 *      ab = B-A, ac = C-A, d1 = ab.(p-A), d2 = ac.(p-A), d3 = ab.(p-B),
 *      d4 = ac.(p-B), d5 = ab.(p-C), d6 = ac.(p-C) (u.v = ux*vx + uy*vy +
 *      uz*vz in that order), vc = d1*d4 - d3*d2, vb = d5*d2 - d1*d6,
 *      va = d3*d6 - d5*d4; the first rule that holds gives the barycentric
 *      coordinates (bA, bB, bC):
 *        d1 <= 0 and d2 <= 0                 (1, 0, 0)
 *        d3 >= 0 and d4 <= d3                (0, 1, 0)
 *        vc <= 0, d1 >= 0, d3 <= 0           v = d1/(d1-d3): (1-v, v, 0)
 *        d6 >= 0 and d5 <= d6                (0, 0, 1)
 *        vb <= 0, d2 >= 0, d6 <= 0           w = d2/(d2-d6): (1-w, 0, w)
 *        va <= 0, d4-d3 >= 0, d5-d6 >= 0     w = (d4-d3)/((d4-d3)+(d5-d6)):
 *                                            (0, 1-w, w)
 *        D = va+vb+vc > 0                    v = vb/D, w = vc/D: (1-v-w, v, w)
 *        otherwise                           (1, 0, 0)
 *      The squared distance is the sum over X, Y, Z of (p - q)^2 with
 *      q = bA*A + bB*B + bC*C. The weights of A, B, C are bA, bB, bC each
 *      rounded, a negative one taken as 0: the correction of the closest
 *      point of the face, never extrapolated.
 *   4. Blend, corners in ascending point number (four, or three on a face):
 *      each correction qk is first negated when its dot product with the
 *      first corner's correction q0 (wk*w0 + xk*x0 + yk*y0 + zk*z0, in
 *      double) is below 0; then, from zero, Q += nk * qk per component and
 *      O += nk * dk per axis, each sum rounded.
 *   5. Application, exactly as itp_evaluate applies its blend: position
 *      x - O per axis, rounded; orientation quat_to_euler(qm *
 *      inverse(quat_normalize(Q))) with qm = quat_from_euler(az, el, rl); a Q
 *      of exactly zero gives quat_to_euler(qm).
 * A model without tetrahedra, or a measured position with a coordinate that
 * is not finite, blends nothing: the position as given, quat_to_euler(qm),
 * inside flag 0. For finite input no result is a not-a-number.
 */
typedef struct SctModel SctModel;

/*
 * Builds a scattered-data model from the data set (only read; it may be
 * released afterwards), thinned at the default resolution (2b above).
 * Returns NULL, with the reason in varnholt_last_error, when data is NULL,
 * memory runs out or the bound (2c) refuses the build.
 * The parts of the build that do not depend on each other run on up to
 * eight threads (one per 4096 points, no more than the machine's
 * hardware threads), the calling thread among them; they are started by
 * the call and have ended when it returns. The model is the same for every
 * number of threads.
 */
VARNHOLT_API SctModel *sct_initialize(const CalibData *data);

/*
 * sct_initialize with the resolution h of the thinning (2b): h > 0 merges
 * the points of each cube of side h, h = 0 thins nothing, h < 0 takes the
 * default. A resolution that is not a finite number is refused (NULL).
 */
VARNHOLT_API SctModel *sct_initialize_resolution(const CalibData *data, double resolution);

/*
 * The thinning of a built model: the resolution h it was built with (the
 * default's value for sct_initialize, 0 when none) and the number of kept
 * points merged away, each written when its pointer is not NULL. Returns 1
 * when points were merged, 0 when none were or model is NULL.
 */
VARNHOLT_API int sct_describe_thinning(const SctModel *model, double *resolution, int *merged);

/*
 * Describes a built model: the number of kept points, tetrahedra and hull
 * faces, each written when its pointer is not NULL. Returns 1 when the model
 * corrects (it has tetrahedra), 0 when it gives back measured poses or model
 * is NULL.
 */
VARNHOLT_API int sct_describe(const SctModel *model, int *points, int *tetrahedra, int *hull_faces);

/*
 * Corrects one measured pose (angles in radians) with a built model, not
 * NULL; all six result pointers are written and must be valid. Returns the
 * inside flag: 1 when a tetrahedron contains the measured position, 0
 * outside the hull or when nothing is blended.
 */
VARNHOLT_API int sct_evaluate(const SctModel *model,
                              float x, float y, float z,
                              float az, float el, float rl,
                              float *xc, float *yc, float *zc,
                              float *azc, float *elc, float *rlc);

/*
 * Corrects n poses in one call; poses, corrected and inside are laid out as
 * for itp_evaluate_batch (6 n floats, in place allowed, no other overlap; n
 * ints or NULL). Pose i gives exactly the results and flag of sct_evaluate
 * on it, to the bit. Returns the number of poses inside. A NULL model blends
 * nothing, as a model without tetrahedra; a NULL poses or corrected writes
 * nothing and returns 0.
 * Cost: the location walks over the tetrahedralization, which the model
 * stores in a spatial order; the batch takes its poses by region (from 256
 * poses) and locates them a group at a time, several walks under way at
 * once so that the memory of one walk's next tetrahedron is fetched while
 * the others step; a walk starts from the tetrahedron the walk before it
 * ended in when both lie in one region, so a moving sensor's stream walks a
 * step or two a pose.
 * Neither the storage order nor the start of a walk changes a result: the
 * tetrahedron located is the one that rule 1 of the evaluation names.
 */
VARNHOLT_API size_t sct_evaluate_batch(const SctModel *model, size_t n,
                                       const float *poses, float *corrected, int *inside);

/* sct_evaluate_batch on several threads, as itp_evaluate_batch_threads. */
VARNHOLT_API size_t sct_evaluate_batch_threads(const SctModel *model, size_t n, const float *poses,
                                               float *corrected, int *inside, int threads);

/* Releases a model made by sct_initialize; NULL is ignored. */
VARNHOLT_API void sct_release(SctModel *model);

/* ---- Accuracy report --------------------------------------------------- */

/*
 * Builds a grid model from calibration, corrects every pose of test with the
 * given weighting code and writes the accuracy report to stream (which is
 * neither flushed nor closed). The data sets are only read; they may be the
 * same record. Returns 1 when the report was written; 0 for a NULL stream or
 * data set (then nothing is touched), a failed build, a test set without
 * poses, or when memory runs out (then
 * "Unable to allocate memory for internal data" goes to stderr and nothing to
 * the stream).
 */
VARNHOLT_API int itp_statistics(const CalibData *calibration, const CalibData *test,
                                int weighting, FILE *stream);

/* The same with a polynomial model of the given order. */
VARNHOLT_API int fit_statistics(const CalibData *calibration, const CalibData *test,
                                int order, FILE *stream);

/* ---- Errors and the build ----------------------------------------------- */

/*
 * The reason of the latest failure of a library function in the calling
 * thread: one line of text without a trailing newline, at most 511 bytes (a
 * longer reason is cut). Functions set it only when they fail, so read it
 * right after a call that failed; "" when no function has failed in this
 * thread. The text stays valid until the thread's next failing call. Set by
 * every varnholt_ function below that can fail, and by readcalibfile (0),
 * itp_initialize (0), itp_prepare (NULL), fit_initialize (0) and
 * sct_initialize (NULL), whose results are unchanged by it. Never NULL.
 */
VARNHOLT_API const char *varnholt_last_error(void);

/* The version of the library as loaded, "MAJOR.MINOR.PATCH" (it may differ
 * from the VARNHOLT_VERSION_STRING a program was compiled with). Never NULL. */
VARNHOLT_API const char *varnholt_version(void);

/* ---- Models of every kind ---------------------------------------------- */

/*
 * Model kinds of the model handle below; the values are those of the
 * plug-in's procedure codes.
 */
enum {
    VARNHOLT_MODEL_FIT = 1011, /* parameter: the polynomial order, 0 to 30 */
    VARNHOLT_MODEL_ITP = 1012, /* parameter: the weights type, 1 linear, 2
                                  quadratic, 3 logarithmic */
    VARNHOLT_MODEL_SCT = 1013  /* parameter: the weighting, 1 barycentric */
};

/*
 * Writes the kinds this build can make, in ascending code, to kinds[0 ..
 * capacity-1] (kinds may be NULL when capacity is 0) and returns how many
 * there are, which may exceed capacity. A kind whose code is known but that
 * a build leaves out is not listed (today every build carries all three).
 */
VARNHOLT_API int varnholt_model_kinds(int *kinds, int capacity);

/* The word of a kind code, "FIT", "ITP" or "SCT"; NULL for another code. */
VARNHOLT_API const char *varnholt_model_kind_name(int kind);

/* The kind code of a word, upper or lower case ("itp", "ITP"); 0 for NULL
 * or another word. */
VARNHOLT_API int varnholt_model_kind_code(const char *name);

/*
 * What to build: a kind, its parameter and the frame of the orientation
 * correction (below; 0, the sensor frame, as the kinds' own calls have it).
 * The other reserved fields must be zero;
 * later versions give them meanings whose zero is today's behaviour, and a
 * library that does not know a non-zero one refuses the description.
 */
typedef struct VarnholtModelSpec {
    int kind;      /* VARNHOLT_MODEL_FIT, _ITP or _SCT */
    int parameter; /* as listed with the kind */
    /* reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] (reserved[0]) is the
     * orientation frame, VARNHOLT_FRAME_SENSOR (0) or _WORLD; the slot keeps
     * its array so that initializers written for the layout stay valid. */
    int reserved[6];
    /* SCT only (0 for the other kinds): the thinning's cube side h (2b of
     * the scattered-data model). 0 the default, as sct_initialize; above 0
     * h, as sct_initialize_resolution(data, h); below 0 no thinning, as
     * sct_initialize_resolution(data, 0). Not a finite number: refused. */
    double resolution;
    double reserved_values[3];
} VarnholtModelSpec;

/*
 * The frame the orientation correction lives in (orientation_frame).
 *   VARNHOLT_FRAME_SENSOR  the correction turns the sensor in its own frame,
 *       as the kinds' own calls do: ITP and SCT store the correction
 *       q = inverse(qt) * qm of a point and correct qm * inverse(Q), Q the
 *       normalised blend; FIT fits the angles of inverse(qm) * qt and
 *       composes the correction on the right of the measured rotation.
 *       Every result is, to the bit, that of the kind's own call.
 *   VARNHOLT_FRAME_WORLD   the correction turns the sensor in the tracker's
 *       frame at the sensor's position (a distorted field turns every
 *       orientation alike there): ITP and SCT store q = qm * inverse(qt)
 *       (each product and inverse rounded as in the sensor frame) and
 *       correct inverse(Q) * qm; FIT fits the angles of qt * inverse(qm)
 *       (aligned within pi of the first point's, as in the sensor frame)
 *       and composes them with the measured orientation as
 *       q(correction) * q(measured): the product of fit_evaluate's two
 *       rotation matrices taken in the other order, the angles read from
 *       it as before. Everything else (corners, weights, blends, the
 *       order of every sum) is that of the sensor frame.
 * A model built in one frame corrects only in it; varnholt_model_describe
 * names a world-frame model's frame, and its model file records it.
 */
enum {
    VARNHOLT_FRAME_SENSOR = 0,
    VARNHOLT_FRAME_WORLD = 1
};

/* The index of the orientation frame in VarnholtModelSpec.reserved. */
enum {
    VARNHOLT_SPEC_ORIENTATION_FRAME = 0
};

/*
 * A built model of any kind, opaque: made by varnholt_model_build or
 * varnholt_model_load (or _decode), released by varnholt_model_release.
 * It holds its kind's record (the one itp_initialize, fit_initialize or
 * sct_initialize makes), except for ITP, where it holds only the index of
 * itp_prepare (every point and cell, about 140 bytes per calibration point
 * on a large grid) and makes the ItpModel record from it the first time
 * varnholt_model_itp or a check asks for it (then 360 bytes more per point,
 * kept until the model is released); it refers to no data set. Built, it is
 * only read: any number of threads may evaluate, describe or save one model
 * at once.
 */
typedef struct VarnholtModel VarnholtModel;

/*
 * Builds a model from the data set (only read; it may be released
 * afterwards): ITP by itp_initialize and itp_prepare, FIT by fit_initialize
 * with the order, SCT by sct_initialize_resolution with the description's
 * resolution (the SCT model's build refusals are refusals here too). Returns NULL, with the reason in
 * varnholt_last_error, when data or spec is NULL, the kind is unknown or
 * left out of this build, the parameter or a reserved field is not accepted,
 * or memory runs out. A model that corrects little or nothing is built all
 * the same (an ITP model without cells, an SCT model without tetrahedra, a
 * FIT model with components left uncorrected): varnholt_model_info and
 * varnholt_model_describe say so.
 */
VARNHOLT_API VarnholtModel *varnholt_model_build(const CalibData *data, const VarnholtModelSpec *spec);

/*
 * Corrects one measured pose: pose[0 .. 5] = x y z az el rl (angles in
 * radians) into corrected[0 .. 5] in the same layout; the two may be the same
 * array. The six results are exactly, to the bit, those of the kind's own
 * call: itp_evaluate_prepared with weighting code 1000 + the weights type
 * (itp_evaluate when the index could not be made: the same bits), fit_evaluate,
 * or sct_evaluate. Returns the inside flag: 1 when the measured position lies
 * in a cell (ITP) or a tetrahedron (SCT), and always 1 for FIT, which has no
 * domain; 0 outside. All three pointers must be valid.
 */
VARNHOLT_API int varnholt_model_evaluate(const VarnholtModel *model, const float *pose, float *corrected);

/*
 * Corrects n poses: poses and corrected hold 6 n floats laid out as
 * itp_evaluate_batch's (in place allowed, no other overlap); inside receives
 * n flags, or is NULL. Pose i gives exactly the results and flag of
 * varnholt_model_evaluate on it. Returns the number of flags that are 1.
 * n == 0 does nothing.
 */
VARNHOLT_API size_t varnholt_model_evaluate_batch(const VarnholtModel *model, size_t n, const float *poses,
                                                  float *corrected, int *inside);

/*
 * varnholt_model_evaluate_batch on several threads, by the rules of
 * itp_evaluate_batch_threads (for each kind as its own threaded call): the
 * same results, flags and count to the bit, whatever the number of threads
 * (0: one per hardware thread).
 */
VARNHOLT_API size_t varnholt_model_evaluate_batch_threads(const VarnholtModel *model, size_t n, const float *poses,
                                                          float *corrected, int *inside, int threads);

/*
 * varnholt_model_evaluate_batch_threads with the weights type weights in
 * place of an ITP model's own parameter: the results, flags and count are,
 * to the bit, those of the same call on the model built from the same data
 * with that weights type (a grid model's cells, index and corrections do
 * not depend on it), in either orientation frame. weights other than 1, 2
 * or 3 blend nothing, as itp_evaluate with another weighting code. A model
 * of another kind evaluates with its own parameter; weights is then not
 * read. n == 0 does nothing.
 */
VARNHOLT_API size_t varnholt_model_evaluate_batch_weights(const VarnholtModel *model, int weights, size_t n,
                                                          const float *poses, float *corrected, int *inside,
                                                          int threads);

/* Pose components, as bits of VarnholtModelInfo.corrected. */
enum {
    VARNHOLT_X = 1,
    VARNHOLT_Y = 2,
    VARNHOLT_Z = 4,
    VARNHOLT_AZ = 8,
    VARNHOLT_EL = 16,
    VARNHOLT_RL = 32
};

/*
 * The facts of a built model (varnholt_model_info).
 *   points      calibration points held: ITP the data set's count, SCT the
 *               kept points, FIT the data set's count it was fitted to.
 *   elements    ITP cells, FIT terms, SCT tetrahedra.
 *   hull_faces  SCT hull faces; 0 for the other kinds.
 *   corrected   the components the model can change, VARNHOLT_X ... bits:
 *               FIT a component with a non-zero coefficient; ITP and SCT
 *               with cells or tetrahedra, X, Y, Z each when some corner's
 *               (kept point's) offset on it is non-zero, and AZ, EL, RL
 *               together when some correction quaternion is not exactly
 *               (1, 0, 0, 0). A component without its bit is given back
 *               unchanged, up to the rounding of the angle conversions.
 */
typedef struct VarnholtModelInfo {
    int kind;
    int parameter;
    int points;
    int elements;
    int hull_faces;
    int corrected;
} VarnholtModelInfo;

/* Fills *info. Returns 1, or 0 when model or info is NULL. */
VARNHOLT_API int varnholt_model_info(const VarnholtModel *model, VarnholtModelInfo *info);

/* The frame of a model's orientation correction, VARNHOLT_FRAME_SENSOR or
 * _WORLD; VARNHOLT_FRAME_SENSOR for NULL. */
VARNHOLT_API int varnholt_model_orientation_frame(const VarnholtModel *model);

/*
 * A one-line account of the model in English, for people: kind, parameter,
 * sizes (for an SCT model whose thinning merged points, after the number of
 * calibration points " (M more merged by the thinning into cubes of side
 * H)", M the points merged away and H the resolution h as "%.6g", as
 * sct_describe_thinning gives them; a model file keeps both, so a loaded
 * model says the same), the components corrected and left uncorrected, and what a position
 * outside the model's domain gets. Writes at most size bytes to text (the
 * last a NUL; nothing when size is 0, and text may then be NULL) and returns
 * the length of the whole line without the NUL, as snprintf does; 0 when
 * model is NULL.
 */
VARNHOLT_API size_t varnholt_model_describe(const VarnholtModel *model, char *text, size_t size);

/*
 * The kind's record inside the model, for reading only and valid while the
 * model is: the ItpModel of an ITP model, the FitModel of a FIT model, the
 * SctModel of an SCT model; NULL for a model of another kind or NULL.
 */
VARNHOLT_API const ItpModel *varnholt_model_itp(const VarnholtModel *model);
VARNHOLT_API const FitModel *varnholt_model_fit(const VarnholtModel *model);
VARNHOLT_API const SctModel *varnholt_model_sct(const VarnholtModel *model);

/* Releases a model; NULL is ignored. */
VARNHOLT_API void varnholt_model_release(VarnholtModel *model);

/* ---- Model files -------------------------------------------------------- */

/*
 * A model file (.vmodel) holds a built model so that it need not be built
 * again: loaded, it evaluates to exactly the bits of the model that was
 * saved, on every machine. Layout, every number little-endian whatever the
 * machine, floats and doubles as their IEEE 754 bits:
 *   header, 32 bytes: the signature 89 56 4D 4F 44 0D 0A 1A ("\x89VMOD\r\n\x1a"),
 *     u32 byte order mark 0x0A0B0C0D, u32 format version (1), u32 kind code,
 *     i32 parameter, u32 number of sections, u32 CRC-32 of the 28 bytes
 *     before it;
 *   then the kind's sections, each: four ASCII letters, u64 payload length
 *     L, L bytes of payload, u32 CRC-32 of the 12 + L bytes before it;
 *   after the kind's sections, a model of the world orientation frame has
 *     the section "FRAM" holding u32 1; a sensor-frame model has none (a
 *     library that does not know the section refuses the file);
 *   nothing after the last section.
 * CRC-32 is zlib's (polynomial 0xEDB88320 reflected, initial and final
 * value 0xFFFFFFFF). Sections, i32 counts first:
 *   ITP "PNTS" the points: count, then per point mx my mz, q w x y z,
 *              dx dy dz (10 floats);
 *       "CELL" the cells: cell count, u32 layout, then per cell either
 *              (layout 0) the point numbers of its eight corners (i32) or
 *              (layout 1) the GridCell's 80 floats in field order;
 *       "INDX" u32 0: loading makes the index of itp_prepare from the
 *              cells; files of an earlier layout hold u32 1 and the tables
 *              of their index, which are checked against the cells and
 *              left (the index made instead gives the same bits); absent
 *              in the first files. Another value is refused.
 *   FIT "TERM" points fitted, terms, then per term its X Y Z exponents
 *              (i32), then per term the X Y Z AZ EL RL coefficients (doubles).
 *   SCT "PNTS" the kept points after the thinning: count, then per point
 *              its data set index (i32) and mx my mz, q w x y z, dx dy dz
 *              (10 floats);
 *       "THIN" f64 the resolution h it was thinned at (0: none), i32 the
 *              points merged away (sct_describe_thinning); absent in files
 *              written before it (then 0 and 0).
 *       "ANCH" when the thinning merged points: count, then per point
 *              before the thinning mx my mz (3 floats, finite), where the
 *              location's walks may start (they change no result, only the
 *              time a pose takes); absent in files written before it.
 * What is made again on loading (the scattered-data model's
 * tetrahedralization) depends on the stored values alone; a stored index is
 * checked against the cells it indexes.
 * A file that is truncated, damaged (a checksum fails, a count does not fit,
 * a value breaks what a build guarantees), of another format version or
 * byte order, or of a kind this build leaves out is refused with the reason;
 * no file makes the library read outside it.
 */

/* Writes the model file to path ("wb"; an existing file is replaced).
 * Returns 1, or 0 with the reason (NULL argument, the file cannot be created
 * or written, memory). A failed write may leave a partial file. */
VARNHOLT_API int varnholt_model_save(const VarnholtModel *model, const char *path);

/* 1 when path can be opened and begins with the model file's signature
 * (a model file, maybe damaged), else 0 (a calibration data file, say). */
VARNHOLT_API int varnholt_is_model_file(const char *path);

/* Reads a model file. Returns the model, or NULL with the reason. */
VARNHOLT_API VarnholtModel *varnholt_model_load(const char *path);

/*
 * The model file's bytes in memory: returns their number and writes them to
 * buffer when size is at least that (buffer may be NULL to ask for the
 * size); 0 with the reason when model is NULL or memory runs out.
 */
VARNHOLT_API size_t varnholt_model_encode(const VarnholtModel *model, void *buffer, size_t size);

/* varnholt_model_load from size bytes in memory (only read). */
VARNHOLT_API VarnholtModel *varnholt_model_decode(const void *buffer, size_t size);
/* ---- Checks of data and models -------------------------------------- */

/*
 * The checks look at a calibration file, its data set and the models built
 * from it, and say in plain words what looks wrong: data in the other unit,
 * a model that corrects nothing or leaves components uncorrected, one that
 * uses little of its data. Each finding goes into a list of the caller's;
 * nothing is printed. A finding's message is one line of text without the
 * name of the file it concerns: a front end puts "FILE:LINE: " before it
 * when its line is not 0 (a finding of the file's text, pointing at that
 * line), else "FILE: ". entry is the data set's entry the finding names
 * (from 0), else -1; the message names it too, with its line when the list
 * knows the lines (varnholt_check_text).
 *
 * The codes below are stable: a code keeps its meaning and its number, and
 * new ones are added with new numbers. Severities:
 *   VARNHOLT_NOTE     worth knowing, nothing is wrong with the result;
 *   VARNHOLT_WARNING  the data or the model is probably not what was meant;
 *   VARNHOLT_ERROR    the file cannot be used (the reader takes nothing).
 * A model "falls short" when its finding is one of
 *   VARNHOLT_CHECK_NO_CELL, VARNHOLT_CHECK_CELLS_UNUSED,
 *   VARNHOLT_CHECK_FLAT_MOST, VARNHOLT_CHECK_UNCORRECTED,
 *   VARNHOLT_CHECK_SCT_FLAT, VARNHOLT_CHECK_SCT_REPEATS
 * (varnholt_finding_falls_short): it corrects nothing, leaves components
 * uncorrected or loses most of its data.
 */
enum {
    VARNHOLT_NOTE = 1,
    VARNHOLT_WARNING = 2,
    VARNHOLT_ERROR = 3
};

enum {
    /* The file's text (varnholt_check_text, varnholt_check_file). */
    VARNHOLT_CHECK_UNREADABLE = 1,    /* error: no count, a count of no
                                       * entries, no complete entry, or
                                       * no memory for the declared count */
    VARNHOLT_CHECK_COUNT_WRITTEN = 2, /* the count is no plain decimal integer
                                       * ('343.0', octal '010', hex '0x3') */
    VARNHOLT_CHECK_DATA_AFTER = 3,    /* numbers or text after the declared
                                       * entries, which the reader ignores */
    VARNHOLT_CHECK_FEWER_ENTRIES = 4, /* fewer complete entries than declared */
    /* The data set (varnholt_check_data). */
    VARNHOLT_CHECK_LOOKS_DEGREES = 10,     /* read as radians, angles above 2 pi */
    VARNHOLT_CHECK_LOOKS_RADIANS = 11,     /* read as degrees, all within +-0.1 */
    VARNHOLT_CHECK_ANGLE_BEYOND_TURN = 12, /* |angle| above one turn */
    VARNHOLT_CHECK_NOT_FINITE = 13,        /* values that are infinite or NaN */
    /* A grid model (varnholt_check_itp). */
    VARNHOLT_CHECK_NO_CELL = 20,      /* no complete grid cell */
    VARNHOLT_CHECK_FLAT_CELLS = 21,   /* cells of no volume */
    VARNHOLT_CHECK_CELLS_UNUSED = 22, /* more than half the points in no cell */
    VARNHOLT_CHECK_FLAT_MOST = 23,    /* the text of VARNHOLT_CHECK_FLAT_CELLS,
                                       * when more than half of the cells
                                       * have no volume */
    /* A polynomial model (varnholt_check_fit, varnholt_check_fit_orders). */
    VARNHOLT_CHECK_UNCORRECTED = 30,      /* components not solved */
    VARNHOLT_CHECK_ORDER_ABOVE_GRID = 31, /* more powers than grid planes */
    /* A scattered-data model (varnholt_check_sct). */
    VARNHOLT_CHECK_SCT_LEFT_OUT = 40, /* points left out (repeats, not finite) */
    VARNHOLT_CHECK_SCT_REPEATS = 41,  /* the same text, when more than half
                                       * of the points are left out as repeats */
    VARNHOLT_CHECK_SCT_FLAT = 42,     /* kept points span less than 3-D */
    /* Poses against a calibration (varnholt_check_outside). */
    VARNHOLT_CHECK_OUTSIDE_BOX = 50 /* poses outside the measured box */
};

typedef struct VarnholtFinding {
    int code;            /* VARNHOLT_CHECK_... */
    int severity;        /* VARNHOLT_NOTE, _WARNING or _ERROR */
    long entry;          /* entry concerned, from 0, or -1 */
    long line;           /* line of the file's text, from 1, or 0 */
    const char *message; /* NUL-terminated, owned by the list */
} VarnholtFinding;

/* A list of findings. Opaque: made by varnholt_findings_new, filled by the
 * checks below, read by varnholt_findings_count and _get, released by
 * varnholt_findings_release. A list is one caller's: it is not shared by
 * threads while a check adds to it. */
typedef struct VarnholtFindings VarnholtFindings;

/* A new empty list, or NULL when memory runs out. */
VARNHOLT_API VarnholtFindings *varnholt_findings_new(void);

/* Releases a list and every message of it; NULL is ignored. */
VARNHOLT_API void varnholt_findings_release(VarnholtFindings *findings);

/* The number of findings in the list, in the order the checks added them;
 * 0 for NULL. */
VARNHOLT_API size_t varnholt_findings_count(const VarnholtFindings *findings);

/*
 * Copies finding index (from 0) into *finding. Its message stays valid
 * until the list is released. Returns 1, or 0 when findings or finding is
 * NULL or index is not below the count (then *finding is not touched).
 */
VARNHOLT_API int varnholt_findings_get(const VarnholtFindings *findings, size_t index,
                                       VarnholtFinding *finding);

/* 1 when code is one by which a model falls short (see above), else 0. */
VARNHOLT_API int varnholt_finding_falls_short(int code);

/*
 * The checks. Each appends its findings (none when all is well) and returns
 * 1, or 0 when a required argument is NULL or memory runs out (then the list
 * holds what was added before). The data sets and models are only read.
 *
 * varnholt_check_text: the text of a calibration file, length bytes (no NUL
 * needed), walked as readcalibfile reads it. read is the record
 * readcalibfile filled from this text, or NULL: with it a failed read is
 * explained by what the reader did (a count it could not allocate), and the
 * entries it took are the ones counted. The list keeps the line on which
 * each entry starts, and the later checks of the same list name the line
 * beside the entry ("entry 5, line 6").
 * varnholt_check_file: the same for the file at path (read in binary, the
 * way fopen(path, "rb") gives it); a file that cannot be opened or read is a
 * VARNHOLT_CHECK_UNREADABLE finding, and the function still returns 1.
 */
VARNHOLT_API int varnholt_check_text(const char *text, size_t length, const CalibData *read,
                                     VarnholtFindings *findings);
VARNHOLT_API int varnholt_check_file(const char *path, VarnholtFindings *findings);

/*
 * The data set read with the given units (as for readcalibfile). Let L be
 * the largest magnitude in the six angle columns as stored
 * (not-a-number values left out, infinities in), and T = 6.2831855 (2 pi
 * rounded up to a float: a stored 360 degrees lies within it). In order:
 *   VARNHOLT_CHECK_LOOKS_DEGREES   units is not ANGLES_DEGREES and L > T;
 *   VARNHOLT_CHECK_LOOKS_RADIANS   units is ANGLES_DEGREES and
 *                                  0 < L <= (float)(0.1f * 0.01745328f);
 *   VARNHOLT_CHECK_ANGLE_BEYOND_TURN  no LOOKS_DEGREES, and an entry has a
 *                                  finite angle of magnitude above T: the
 *                                  entries counted, the first named with
 *                                  its angle in the file's unit (degrees:
 *                                  the stored value / 0.01745328f);
 *   VARNHOLT_CHECK_NOT_FINITE      an entry has a value that is infinite or
 *                                  not a number: counted, the first named.
 */
VARNHOLT_API int varnholt_check_data(const CalibData *data, int units, VarnholtFindings *findings);

/*
 * A grid model built by itp_initialize from data. A cell has no volume when
 * along X, Y or Z (corner 3, 4 or 1 against corner 0) the difference of the
 * two corners' true positions (measured minus offset, in double), times the
 * data set's tolerance scale s (above), has a magnitude below 0.02, twice
 * the corner tolerance. With F such cells of C:
 *   VARNHOLT_CHECK_NO_CELL      C == 0;
 *   VARNHOLT_CHECK_FLAT_MOST    2 F > C;
 *   VARNHOLT_CHECK_FLAT_CELLS   0 < F, 2 F <= C;
 * each message saying what the lattice nearest to the true positions tells
 * of the cause (off a lattice, near a lattice turned against the axes in
 * the frame itp_initialize finds, or no grid at all) and naming the entry
 * farthest from it; then
 *   VARNHOLT_CHECK_CELLS_UNUSED C > 0 and more than half of the points are
 *                               the corner of no cell (a corner is the
 *                               lowest-indexed point whose measured position
 *                               and offset the cell holds, bit for bit).
 */
VARNHOLT_API int varnholt_check_itp(const CalibData *data, const ItpModel *model,
                                    VarnholtFindings *findings);

/*
 * A polynomial model of the given order built by fit_initialize from data:
 * VARNHOLT_CHECK_UNCORRECTED names the components (X Y Z AZ EL RL) all of
 * whose coefficients are 0 while some entry's true and measured value of the
 * component differ (compared as floats), for a model of at least one term;
 * its entry is the first entry with a value that is not finite, if any (one
 * such value makes the fit's sums not numbers). Then
 * varnholt_check_fit_orders for the one order.
 */
VARNHOLT_API int varnholt_check_fit(const CalibData *data, const FitModel *model, int order,
                                    VarnholtFindings *findings);

/*
 * VARNHOLT_CHECK_ORDER_ABOVE_GRID: one finding naming the orders of the
 * list above what the grid of the true positions supports. The true
 * coordinates of each axis are grouped into planes (the lattice nearest to
 * them); n planes fix powers up to n - 1, so an order above the least n - 1
 * of the three axes is above the grid. Only when every true position lies
 * within a quarter step of its plane and the lattice holds at most 4 count
 * + 64 points (the positions look like a grid). orders holds count orders in
 * ascending order.
 */
VARNHOLT_API int varnholt_check_fit_orders(const CalibData *data, const int *orders, int count,
                                           VarnholtFindings *findings);

/*
 * A scattered-data model built by sct_initialize from data. With K points
 * kept of N entries, and R = N - K less the entries with a value that is
 * not finite (the points left out as repeats):
 *   VARNHOLT_CHECK_SCT_REPEATS  K < N and 2 R > N;
 *   VARNHOLT_CHECK_SCT_LEFT_OUT K < N otherwise (the same message);
 *   VARNHOLT_CHECK_SCT_FLAT     the model has no tetrahedra (sct_describe
 *                               returns 0): it corrects nothing.
 */
VARNHOLT_API int varnholt_check_sct(const CalibData *data, const SctModel *model,
                                    VarnholtFindings *findings);

/*
 * Poses whose measured position lies outside the box of the measured
 * positions of calibration (bounds included; coordinates that are not finite
 * take no part in the box), where a polynomial model extrapolates. The
 * finding concerns the poses; calibration_name names the calibration in the
 * message (NULL: "the calibration data").
 */
VARNHOLT_API int varnholt_check_outside(const CalibData *calibration, const char *calibration_name,
                                        const CalibData *poses, VarnholtFindings *findings);

/*
 * The checks of a model's kind (varnholt_check_itp, varnholt_check_fit with
 * the model's order, varnholt_check_sct) on a model built by
 * varnholt_model_build from data, or loaded from a file made from it: data
 * must be that data set, as read. Returns what the check returns; 0 with the
 * reason also when an argument is NULL.
 */
VARNHOLT_API int varnholt_model_check(const VarnholtModel *model, const CalibData *data,
                                      VarnholtFindings *findings);

#ifdef __cplusplus
}
#endif

#endif /* VARNHOLT_H */
