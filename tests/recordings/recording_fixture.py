"""Synthetic recordings of a calibration run, made independently of the
tool's own generator: a sensor moved along a smooth path in the tracker's
frame, seen by the tracker at its rate and by a reference instrument that
tracks a marker fixed to the sensor, in its own frame, on its own clock, at
its own rate, in metres.

Conventions: a frame transform (R, t) maps a point p of the inner frame to
R p + t of the outer one. The reference frame F sits in the tracker frame W
as (frame_rotation, frame_translation); the sensor sits in the marker's frame
as (marker_rotation, marker_translation), so that the sensor's pose in W is
frame * marker_pose_in_F * marker_offset. Reference time = tracker time *
(1 + clock_drift) + clock_offset."""

import numpy as np
from scipy.spatial.transform import Rotation


class Recording:
    def __init__(self, seed=1, frame_rotation=(10.0, -4.0, 25.0), frame_translation=(5.0, -3.0, 2.0),
                 clock_offset=0.3137, tracker_rate=40.0, reference_rate=120.0,
                 marker_rotation=(20.0, 5.0, -30.0), marker_translation=(1.5, -0.8, 2.0),
                 noise_position=0.02, noise_angle=0.05, reference_noise_position=0.005,
                 reference_noise_angle=0.01, duration=120.0, distortion=0.0, clock_drift=0.0):
        """Angles in degrees (Rotation.from_euler('xyz', ...)), lengths in the
        tracker's unit (centimetres; the reference writes metres)."""
        self.rng = np.random.default_rng(seed)
        self.frame = (Rotation.from_euler("xyz", frame_rotation, degrees=True),
                      np.array(frame_translation, float))
        self.marker = (Rotation.from_euler("xyz", marker_rotation, degrees=True),
                       np.array(marker_translation, float))
        self.clock_offset = clock_offset
        self.clock_drift = clock_drift
        self.tracker_rate = tracker_rate
        self.reference_rate = reference_rate
        self.noise = (noise_position, noise_angle, reference_noise_position, reference_noise_angle)
        self.duration = duration
        self.distortion = distortion

    def sensor(self, t):
        """The sensor's true pose in W at tracker times t (array)."""
        t = np.asarray(t, float)
        w = 2 * np.pi
        p = np.stack([20 * np.sin(w * 0.031 * t) + 6 * np.sin(w * 0.17 * t + 0.3),
                      18 * np.sin(w * 0.023 * t + 1.0) + 5 * np.sin(w * 0.13 * t),
                      40 + 15 * np.sin(w * 0.019 * t + 2.0) + 4 * np.sin(w * 0.11 * t + 1.3)],
                     axis=1)
        angles = np.stack([35 * np.sin(w * 0.05 * t) + 10 * np.sin(w * 0.21 * t),
                           25 * np.sin(w * 0.037 * t + 0.7) + 8 * np.sin(w * 0.19 * t + 0.2),
                           60 * np.sin(w * 0.029 * t + 1.9) + 12 * np.sin(w * 0.23 * t + 0.5)],
                          axis=1)
        return Rotation.from_euler("xyz", angles, degrees=True), p

    def distorted(self, rotation, position):
        """The tracker's systematic error: zero at the origin, growing with the
        distance, in position and orientation."""
        if self.distortion == 0:
            return rotation, position
        r = np.linalg.norm(position, axis=1, keepdims=True)
        shift = self.distortion * (r / 60.0) ** 3 * np.stack(
            [np.sin(position[:, 1] / 17), np.cos(position[:, 2] / 23), np.sin(position[:, 0] / 19)], axis=1)
        turn = Rotation.from_rotvec(np.radians(self.distortion) * (r / 60.0) ** 3 *
                                    np.stack([np.cos(position[:, 0] / 21), np.sin(position[:, 2] / 29),
                                              np.cos(position[:, 1] / 13)], axis=1))
        return rotation * turn, position + shift

    def tracker(self):
        """Tracker samples: times, rotations, positions (noisy, distorted)."""
        t = np.arange(0, self.duration, 1 / self.tracker_rate)
        rotation, position = self.distorted(*self.sensor(t))
        n = len(t)
        position = position + self.noise[0] * self.rng.standard_normal((n, 3))
        rotation = rotation * Rotation.from_rotvec(
            np.radians(self.noise[1]) * self.rng.standard_normal((n, 3)))
        return t, rotation, position

    def reference(self):
        """Reference samples on its own clock: times, marker rotations and
        positions in F (noisy), in the tracker's unit."""
        s = np.arange(-5, self.duration + 5, 1 / self.reference_rate) + 0.0021
        rotation, position = self.sensor((s - self.clock_offset) / (1 + self.clock_drift))
        fr, ft = self.frame
        mr, mt = self.marker
        # marker pose in W = sensor * inverse(marker offset); in F: inverse(frame) * that.
        marker_rotation_w = rotation * mr.inv()
        marker_position_w = position - marker_rotation_w.apply(mt)
        rotation_f = fr.inv() * marker_rotation_w
        position_f = fr.inv().apply(marker_position_w - ft)
        n = len(s)
        position_f = position_f + self.noise[2] * self.rng.standard_normal((n, 3))
        rotation_f = rotation_f * Rotation.from_rotvec(
            np.radians(self.noise[3]) * self.rng.standard_normal((n, 3)))
        return s, rotation_f, position_f

    def write(self, folder, occluded=(), second_sensor=False):
        """reference.csv (metres, scalar-last quaternions, a header) and
        tracker.tsv (centimetres, the system's angles in degrees); rows of the
        reference at the given indices get blank cells; with second_sensor
        the tracker's table has a sensor column and, after each row of sensor
        1, a row of a sensor 2 elsewhere. Returns both paths; the tracker's
        samples are kept in self.samples."""
        s, rf, pf = self.reference()
        reference = f"{folder}/reference.csv"
        with open(reference, "w") as out:
            out.write("time,x,y,z,qx,qy,qz,qw\n")
            q = rf.as_quat()
            blank = set(occluded)
            for k in range(len(s)):
                if k in blank:
                    out.write(f"{s[k]!r},,,,,,,\n")
                else:
                    out.write(",".join(repr(float(v)) for v in (s[k], *(pf[k] / 100), *q[k])) + "\n")
        t, rt, pt = self.samples = self.tracker()
        tracker = f"{folder}/tracker.tsv"
        with open(tracker, "w") as out:
            out.write("t\tx\ty\tz\taz\tel\trl" + ("\tsensor" if second_sensor else "") + "\n")
            e = rt.as_euler("xyz", degrees=True)
            for j in range(len(t)):
                cells = [repr(float(v)) for v in (t[j], *pt[j], *e[j])]
                if not second_sensor:
                    out.write("\t".join(cells) + "\n")
                    continue
                out.write("\t".join(cells + ["1"]) + "\n")
                other = [repr(float(v)) for v in (t[j], *(pt[j] + 10), *(e[j] / 2))]
                out.write("\t".join(other + ["2"]) + "\n")
        return reference, tracker
