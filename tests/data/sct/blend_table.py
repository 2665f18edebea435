#!/usr/bin/env python3
"""Expected corrections of the scattered-data model on four calibration
points (one tetrahedron), computed from the rules of the library's header
with every float rounding spelled out: Python's floats are IEEE doubles, and
f32() rounds a double to the nearest float. Prints the two tables of the test
SctModel.BlendTableToTheBit in tests/sct_test.cpp as C hex floats: the
calibration points, then each pose with its six corrected values and its
inside flag.

    /usr/bin/python3 tests/data/sct/blend_table.py
"""

import math
import struct
from fractions import Fraction


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def literal(v):
    """A float as a C hex-float literal."""
    if v == 0.0:
        return "-0.0f" if math.copysign(1.0, v) < 0 else "0.0f"
    mantissa, exponent = v.hex().split("p")
    mantissa = mantissa.rstrip("0").rstrip(".")
    return "%sp%sf" % (mantissa, exponent)


# ---- quaternions, each component rounded to float once ----------------------

def q_mul(p, q):
    pw, px, py, pz = p
    qw, qx, qy, qz = q
    return (f32(pw * qw - px * qx - py * qy - pz * qz),
            f32(pw * qx + qw * px + py * qz - pz * qy),
            f32(pw * qy + qw * py + pz * qx - px * qz),
            f32(pw * qz + qw * pz + px * qy - py * qx))


def q_from_euler(az, el, rl):
    ha, he, hr = f32(az / 2), f32(el / 2), f32(rl / 2)
    qaz = (f32(math.cos(ha)), f32(math.sin(ha)), 0.0, 0.0)
    qel = (f32(math.cos(he)), 0.0, f32(math.sin(he)), 0.0)
    qrl = (f32(math.cos(hr)), 0.0, 0.0, f32(math.sin(hr)))
    return q_mul(q_mul(qrl, qel), qaz)


def clamp(v):
    return 1.0 if v > 1.0 else -1.0 if v < -1.0 else v


def q_to_euler(q):
    w, x, y, z = q
    x2, y2, z2 = f32(x + x), f32(y + y), f32(z + z)
    xx, xy, xz = f32(x * x2), f32(x * y2), f32(x * z2)
    yy, yz, zz = f32(y * y2), f32(y * z2), f32(z * z2)
    wx, wy, wz = f32(w * x2), f32(w * y2), f32(w * z2)
    m00 = f32(1.0 - yy - zz)
    m10 = f32(xy + wz)
    m20 = f32(xz - wy)
    m21 = f32(yz + wx)
    m22 = f32(1.0 - xx - yy)
    return f32(math.atan2(m21, m22)), f32(-math.asin(clamp(m20))), f32(math.atan2(m10, m00))


def q_norm2(q):
    w, x, y, z = q
    return w * w + x * x + y * y + z * z


def q_scale(q, s):
    return tuple(f32(s * c) for c in q)


def q_inverse(q):
    n = f32(q_norm2(q))
    r = f32(1.0 / n)
    return q_scale((q[0], -q[1], -q[2], -q[3]), r)


def q_normalize(q):
    n = f32(math.sqrt(q_norm2(q)))
    r = f32(1.0 / n)
    return q_scale(q, r)


# ---- the calibration points -------------------------------------------------
# true x y z az el rl, measured x y z az el rl (radians); every value a float.

RAW = [
    (0.3, -1.7, 2.2, 0.11, -0.05, 0.31, 0.41, -1.52, 2.07, 0.12, -0.04, 0.29),
    (10.1, 0.4, 1.9, -2.9, 0.21, 1.3, 10.37, 0.23, 2.16, -2.87, 0.2, 1.33),
    (1.2, 9.8, 3.1, 3.05, -0.6, -2.2, 1.05, 10.11, 2.88, -3.12, -0.57, -2.17),
    (2.5, 1.1, 11.7, 0.7, 1.1, -0.4, 2.77, 0.86, 11.93, 0.74, 1.08, -0.36),
]
POINTS = [tuple(f32(v) for v in row) for row in RAW]


def correction(p):
    qt = q_from_euler(p[3], p[4], p[5])
    qm = q_from_euler(p[9], p[10], p[11])
    q = q_mul(q_inverse(qt), qm)
    d = (f32(p[6] - p[0]), f32(p[7] - p[1]), f32(p[8] - p[2]))
    return q, d


CORNERS = [(p[6:9], *correction(p)) for p in POINTS]  # measured position, q, d


def volume(a, b, c, e):
    ux, uy, uz = a[0] - e[0], a[1] - e[1], a[2] - e[2]
    vx, vy, vz = b[0] - e[0], b[1] - e[1], b[2] - e[2]
    wx, wy, wz = c[0] - e[0], c[1] - e[1], c[2] - e[2]
    return ux * (vy * wz - vz * wy) + uy * (vz * wx - vx * wz) + uz * (vx * wy - vy * wx)


def orientation_sign(p0, p1, p2, p3):
    """The exact sign of det[p1 - p0, p2 - p0, p3 - p0]."""
    a = [[Fraction(p[i]) - Fraction(p0[i]) for i in range(3)] for p in (p1, p2, p3)]
    det = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
           - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
           + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    return 1 if det > 0 else -1 if det < 0 else 0


M = [c[0] for c in CORNERS]
SIGN = orientation_sign(*M)


def inside(p):
    """Closed tetrahedron by exact predicates: each orientation with the point
    in place of a corner is zero or that of the tetrahedron."""
    for k in range(4):
        q = list(M)
        q[k] = p
        o = orientation_sign(*q)
        if o != 0 and o != SIGN:
            return False
    return True


def tetrahedron_weights(p):
    e = []
    for k in range(4):
        q = list(M)
        q[k] = p
        s = -SIGN * volume(*q)
        e.append(s if s > 0 else 0.0)
    total = e[0] + e[1] + e[2] + e[3]
    return [0, 1, 2, 3], [f32(v / total) if total > 0 else f32(0.25) for v in e]


def dot(u, v):
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]


def sub(u, v):
    return (u[0] - v[0], u[1] - v[1], u[2] - v[2])


def closest(a, b, c, p):
    ab, ac = sub(b, a), sub(c, a)
    d1, d2 = dot(ab, sub(p, a)), dot(ac, sub(p, a))
    d3, d4 = dot(ab, sub(p, b)), dot(ac, sub(p, b))
    d5, d6 = dot(ab, sub(p, c)), dot(ac, sub(p, c))
    vc = d1 * d4 - d3 * d2
    vb = d5 * d2 - d1 * d6
    va = d3 * d6 - d5 * d4
    if d1 <= 0 and d2 <= 0:
        bary = (1.0, 0.0, 0.0)
    elif d3 >= 0 and d4 <= d3:
        bary = (0.0, 1.0, 0.0)
    elif vc <= 0 and d1 >= 0 and d3 <= 0:
        v = d1 / (d1 - d3)
        bary = (1 - v, v, 0.0)
    elif d6 >= 0 and d5 <= d6:
        bary = (0.0, 0.0, 1.0)
    elif vb <= 0 and d2 >= 0 and d6 <= 0:
        w = d2 / (d2 - d6)
        bary = (1 - w, 0.0, w)
    elif va <= 0 and d4 - d3 >= 0 and d5 - d6 >= 0:
        w = (d4 - d3) / ((d4 - d3) + (d5 - d6))
        bary = (0.0, 1 - w, w)
    elif va + vb + vc > 0:
        D = va + vb + vc
        v, w = vb / D, vc / D
        bary = (1 - v - w, v, w)
    else:
        bary = (1.0, 0.0, 0.0)
    q = [bary[0] * a[i] + bary[1] * b[i] + bary[2] * c[i] for i in range(3)]
    d2sum = 0.0
    for i in range(3):
        d2sum += (p[i] - q[i]) ** 2
    return bary, d2sum


FACES = [(0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3)]


def face_weights(p):
    best, best_d2, best_bary = -1, None, None
    for f, (a, b, c) in enumerate(FACES):
        bary, d2 = closest(M[a], M[b], M[c], p)
        if best < 0 or d2 < best_d2:
            best, best_d2, best_bary = f, d2, bary
    weights = [max(f32(v), 0.0) for v in best_bary]
    return list(FACES[best]), weights


def correct(pose):
    x, y, z, az, el, rl = pose
    p = (x, y, z)
    qm = q_from_euler(az, el, rl)
    if inside(p):
        corners, weights = tetrahedron_weights(p)
        flag = 1
    else:
        corners, weights = face_weights(p)
        flag = 0
    first = CORNERS[corners[0]][1]
    Q = [0.0, 0.0, 0.0, 0.0]
    O = [0.0, 0.0, 0.0]
    for k, n in zip(corners, weights):
        c = CORNERS[k][1]
        if c[0] * first[0] + c[1] * first[1] + c[2] * first[2] + c[3] * first[3] < 0:
            c = tuple(-v for v in c)
        for i in range(4):
            Q[i] = f32(Q[i] + n * c[i])
        for i in range(3):
            O[i] = f32(O[i] + n * CORNERS[k][2][i])
    out = [f32(p[i] - O[i]) for i in range(3)]
    if Q == [0.0, 0.0, 0.0, 0.0]:
        out += list(q_to_euler(qm))
    else:
        out += list(q_to_euler(q_mul(qm, q_inverse(q_normalize(tuple(Q))))))
    return out, flag


def poses():
    """Poses inside (barycentric mixtures of the measured corners, rounded to
    float) and a few outside the hull."""
    mixtures = [
        (0.25, 0.25, 0.25, 0.25), (0.7, 0.1, 0.1, 0.1), (0.05, 0.6, 0.3, 0.05),
        (0.13, 0.29, 0.41, 0.17), (0.31, 0.07, 0.19, 0.43), (0.02, 0.03, 0.05, 0.9),
        (0.45, 0.45, 0.05, 0.05), (0.2, 0.3, 0.1, 0.4), (0.37, 0.21, 0.33, 0.09),
        (0.11, 0.52, 0.08, 0.29), (0.6, 0.02, 0.35, 0.03), (0.09, 0.17, 0.68, 0.06),
    ]
    angles = [(0.3, -0.2, 0.1), (-2.8, 0.4, 2.9), (1.9, -1.2, -0.7), (3.1, 0.05, -3.1)]
    out = []
    for i, m in enumerate(mixtures):
        p = [f32(sum(m[k] * M[k][a] for k in range(4))) for a in range(3)]
        out.append(p + [f32(v) for v in angles[i % len(angles)]])
    for p in [(-3.0, -4.0, 1.0), (12.5, 6.0, 2.0), (4.0, 4.0, 12.0), (5.0, -3.0, 6.0)]:
        out.append([f32(v) for v in p] + [f32(0.2), f32(-0.1), f32(0.4)])
    return out


def main():
    print("  calibration points (true x y z az el rl, measured x y z az el rl):")
    for p in POINTS:
        print("    {%s}," % ", ".join(literal(v) for v in p))
    print("  poses, corrected poses, inside flags:")
    for pose in poses():
        out, flag = correct(pose)
        print("    {{%s}, {%s}, %d}," % (", ".join(literal(v) for v in pose), ", ".join(literal(v) for v in out), flag))


if __name__ == "__main__":
    main()
