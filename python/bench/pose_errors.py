"""Errors of corrected poses against the true ones, for the bench scripts."""

import numpy as np


def quaternions(angles):
    """The library's convention, q = qRL * qEL * qAZ, in double."""
    a = np.asarray(angles, dtype=np.float64) / 2
    ca, sa = np.cos(a[:, 0]), np.sin(a[:, 0])
    ce, se = np.cos(a[:, 1]), np.sin(a[:, 1])
    cr, sr = np.cos(a[:, 2]), np.sin(a[:, 2])
    return np.stack([ca * ce * cr + sa * se * sr, sa * ce * cr - ca * se * sr,
                     ca * se * cr + sa * ce * sr, ca * ce * sr - sa * se * cr], axis=1)


def rotation_errors(true_angles, angles):
    """The turn from the true orientation to the corrected one,
    2 atan2(|v|, |w|) of conjugate(q_true) * q, in degrees."""
    t, q = quaternions(true_angles), quaternions(angles)
    w = np.sum(t * q, axis=1)
    v = np.stack([t[:, 0] * q[:, 1] - q[:, 0] * t[:, 1] - (t[:, 2] * q[:, 3] - t[:, 3] * q[:, 2]),
                  t[:, 0] * q[:, 2] - q[:, 0] * t[:, 2] - (t[:, 3] * q[:, 1] - t[:, 1] * q[:, 3]),
                  t[:, 0] * q[:, 3] - q[:, 0] * t[:, 3] - (t[:, 1] * q[:, 2] - t[:, 2] * q[:, 1])], axis=1)
    return np.degrees(2 * np.arctan2(np.linalg.norm(v, axis=1), np.abs(w)))


def errors(test, corrected):
    """Per pose |corrected - true| and the turn of rotation_errors."""
    position = np.linalg.norm(corrected[:, :3].astype(np.float64) - test.true_positions, axis=1)
    return position, rotation_errors(test.true_angles, corrected[:, 3:])
