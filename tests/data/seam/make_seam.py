#!/usr/bin/env python3
"""Writes the seam fixtures: a 4 x 4 x 4 calibration grid (spacing 10) and a
test set whose azimuths lie around 180 degrees and rolls around -180 degrees,
true and measured alike, so that their values wrap.

  grid-deg.calib            angles as a tracker writes them, in (-180, 180]
  grid-unwrapped-deg.calib  the same entries with the angles left unwrapped
                            (180.3 instead of -179.7), exactly 360 apart
  test-deg.calib            poses inside the grid, angles in (-180, 180]

The distortion is mostly in azimuth. Run from this folder; the output does not
depend on the platform (decimal arithmetic only).
"""
from decimal import Decimal, ROUND_HALF_EVEN

SIX = Decimal("0.000001")


def d(v):
    return Decimal(v).quantize(SIX, rounding=ROUND_HALF_EVEN)


def wrap(a):
    while a > 180:
        a -= 360
    while a <= -180:
        a += 360
    return a


def true_angles(x, y, z):
    # Grid steps as decimals: u = x / 10 and so on.
    u, v, w = x / 10, y / 10, z / 10
    return (Decimal("179.75") + Decimal("0.1") * (u + v - w),
            Decimal("4") + Decimal("0.5") * v,
            Decimal("-179.8") - Decimal("0.1") * (u - v + w))


def angle_error(x, y, z):
    u, v, w = x / 10, y / 10, z / 10
    return (Decimal("0.5") + Decimal("0.05") * u + Decimal("0.03") * w,
            Decimal("0.02") + Decimal("0.01") * v,
            Decimal("-0.08") - Decimal("0.01") * u)


def position_error(x, y, z):
    return (Decimal("0.15") + Decimal("0.004") * y + Decimal("0.0002") * x * z,
            Decimal("-0.1") + Decimal("0.003") * z + Decimal("0.0002") * x * y,
            Decimal("0.05") + Decimal("0.002") * x + Decimal("0.0001") * y * z)


def entry(x, y, z, wrapped):
    t = [d(a) for a in true_angles(x, y, z)]
    m = [d(a + e) for a, e in zip(t, angle_error(x, y, z))]
    if wrapped:
        t = [wrap(a) for a in t]
        m = [wrap(a) for a in m]
    p = [d(c + e) for c, e in zip((x, y, z), position_error(x, y, z))]
    fields = [d(x), d(y), d(z)] + t + p + m
    return " ".join(f"{f:.6f}" for f in fields)


def write(name, positions, wrapped):
    with open(name, "w", newline="\n") as f:
        f.write(f"{len(positions)}\n")
        for x, y, z in positions:
            f.write(entry(x, y, z, wrapped) + "\n")


grid = [(Decimal(10 * i), Decimal(10 * j), Decimal(10 * k))
        for i in range(4) for j in range(4) for k in range(4)]
# Inside the grid, off the grid points, faces and cell centres.
fractions = ["0.37", "1.52", "2.81", "0.93", "1.18", "2.46", "0.62", "2.07", "1.74", "2.33", "0.21", "1.95"]
tests = [(Decimal(fractions[n]) * 10, Decimal(fractions[(n + 4) % 12]) * 10, Decimal(fractions[(n + 7) % 12]) * 10)
         for n in range(12)]

write("grid-deg.calib", grid, True)
write("grid-unwrapped-deg.calib", grid, False)
write("test-deg.calib", tests, True)
