"""Model configurations side by side, as tables: on a test set (compare) and
by cross-validation on the calibration set alone (cross_validate). Each row
holds a configuration's mean and largest position error (length units) and
rotation error (degrees: the angle of the rotation from the true to the
corrected orientation), the uncorrected poses first. A table is a pandas
DataFrame where pandas is installed, else a list of dicts.
"""

from __future__ import annotations

import warnings
from typing import Any, Iterable, Optional, Sequence, Tuple

import numpy as np

from . import _frames
from .calibration import Calibration
from .model import build_model

Configuration = Tuple[str, int]

# What the varnholt tool's compare builds: ITP with each weighting, FIT
# orders 2 to 7, SCT.
DEFAULT_CONFIGURATIONS: Tuple[Configuration, ...] = (
    (("itp", 1), ("itp", 2), ("itp", 3)) + tuple(("fit", order) for order in range(2, 8)) + (("sct", 1),))


def _quaternions(angles: np.ndarray) -> np.ndarray:
    """(n, 4) w x y z of the angles (az about x, el about y, rl about z):
    q(rl) q(el) q(az), in double."""
    half = np.asarray(angles, dtype=np.float64) / 2
    c, s = np.cos(half), np.sin(half)
    # q(el) q(az), then q(rl) times that.
    w = c[:, 1] * c[:, 0]
    x = c[:, 1] * s[:, 0]
    y = s[:, 1] * c[:, 0]
    z = -s[:, 1] * s[:, 0]
    return np.stack([c[:, 2] * w - s[:, 2] * z, c[:, 2] * x - s[:, 2] * y,
                     c[:, 2] * y + s[:, 2] * x, c[:, 2] * z + s[:, 2] * w], axis=1)


def pose_errors(true_positions: np.ndarray, true_angles: np.ndarray, poses: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """Per pose the position error (distance, in double) and the rotation
    error in degrees of corrected poses (n, 6) against the truth."""
    poses = np.asarray(poses, dtype=np.float64)
    position = np.sqrt(((poses[:, :3] - np.asarray(true_positions, dtype=np.float64)) ** 2).sum(axis=1))
    t, r = _quaternions(true_angles), _quaternions(poses[:, 3:])
    # conjugate(t) * r: only its vector part's length and |w| are needed.
    w = t[:, 0] * r[:, 0] + t[:, 1] * r[:, 1] + t[:, 2] * r[:, 2] + t[:, 3] * r[:, 3]
    vx = t[:, 0] * r[:, 1] - t[:, 1] * r[:, 0] - t[:, 2] * r[:, 3] + t[:, 3] * r[:, 2]
    vy = t[:, 0] * r[:, 2] + t[:, 1] * r[:, 3] - t[:, 2] * r[:, 0] - t[:, 3] * r[:, 1]
    vz = t[:, 0] * r[:, 3] - t[:, 1] * r[:, 2] + t[:, 2] * r[:, 1] - t[:, 3] * r[:, 0]
    rotation = np.degrees(2 * np.arctan2(np.sqrt(vx * vx + vy * vy + vz * vz), np.abs(w)))
    return position, rotation


def _row(name: str, position: np.ndarray, rotation: np.ndarray, **extra: Any) -> dict:
    row = {"configuration": name,
           "mean_position": float(position.mean()) if position.size else float("nan"),
           "max_position": float(position.max()) if position.size else float("nan"),
           "mean_rotation_deg": float(rotation.mean()) if rotation.size else float("nan"),
           "max_rotation_deg": float(rotation.max()) if rotation.size else float("nan")}
    row.update(extra)
    return row


def _name(kind: str, parameter: int) -> str:
    kind = kind.upper()
    return {"ITP": "ITP weights %d", "FIT": "FIT order %d"}.get(kind, kind + " %d") % parameter if kind != "SCT" \
        else "SCT"


def _measured(calibration: Calibration) -> np.ndarray:
    return np.concatenate([calibration.measured_positions, calibration.measured_angles], axis=1)


def _build(calibration: Calibration, kind: str, parameter: int, orientation_frame: str = "sensor"):
    options = {"itp": {"weights": parameter}, "fit": {"order": parameter}}.get(kind, {})
    return build_model(calibration, kind, orientation_frame=orientation_frame, **options)


def compare(calibration: Calibration, test: Calibration,
            configurations: Iterable[Configuration] = DEFAULT_CONFIGURATIONS,
            orientation_frame: str = "sensor") -> Any:
    """Every configuration (kind, parameter) built from calibration once and
    measured on the test set's poses; the first row is the uncorrected one.
    Every model is built with the orientation frame given ("sensor" or
    "world", as build_model takes it). The library's checks of each model
    come as warnings, as build_model gives them; a row's "uncorrected" lists
    the components its model leaves alone."""
    poses = _measured(test)
    rows = [_row("uncorrected", *pose_errors(test.true_positions, test.true_angles, poses), uncorrected="")]
    for kind, parameter in configurations:
        with _build(calibration, kind, parameter, orientation_frame) as model:
            corrected, _ = model.correct(poses)
            rows.append(_row(_name(kind, parameter), *pose_errors(test.true_positions, test.true_angles, corrected),
                             uncorrected=" ".join(model.info["uncorrected"])))
    return _frames.table(rows)


def assign_folds(count: int, folds: int, seed: int = 1) -> np.ndarray:
    """The fold of each entry: a permutation by numpy's default generator
    with this seed, dealt into the folds in turn (not the varnholt tool's
    generator, so its folds differ from these)."""
    if not 2 <= folds <= count:
        raise ValueError("folds must be 2 to the %d entries, not %r" % (count, folds))
    order = np.random.default_rng(seed).permutation(count)
    fold = np.empty(count, dtype=np.int64)
    fold[order] = np.arange(count) % folds
    return fold


def cross_validate(calibration: Calibration, folds: int = 5, seed: int = 1,
                   configurations: Optional[Sequence[Configuration]] = None,
                   orientation_frame: str = "sensor") -> Any:
    """K-fold cross-validation on the calibration set alone: each
    configuration is built on K - 1 folds (in the orientation frame given,
    "sensor" or "world") and measured on the one held out, every entry held
    out once; the figures are over all entries. The default configurations
    are those of compare without ITP (a fold of a grid has no complete
    cells). Warnings of the fold models are left out."""
    if configurations is None:
        configurations = [c for c in DEFAULT_CONFIGURATIONS if c[0] != "itp"]
    fold = assign_folds(calibration.count, folds, seed)
    poses = _measured(calibration)
    rows = [_row("uncorrected", *pose_errors(calibration.true_positions, calibration.true_angles, poses))]
    for kind, parameter in configurations:
        corrected = np.empty_like(poses, dtype=np.float32)
        for k in range(folds):
            held, kept = fold == k, fold != k
            part = Calibration(calibration.true_positions[kept], calibration.true_angles[kept],
                               calibration.measured_positions[kept], calibration.measured_angles[kept])
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                model = _build(part, kind, parameter, orientation_frame)
            with model:
                corrected[held] = model.correct(np.ascontiguousarray(poses[held]))[0]
        rows.append(_row(_name(kind, parameter),
                         *pose_errors(calibration.true_positions, calibration.true_angles, corrected)))
    return _frames.table(rows)
