"""varnholt pair and register on generated recordings (recording_fixture)
of a known frame transform, clock offset, rate ratio, marker offset and
noise, and register on the bundled example turned out of the tracker's
frame."""

import json

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

from recording_fixture import Recording
from tool import example, ok, read_calibration, run

CONFIGURATIONS = {
    # Reference faster than the tracker, a gap where the marker was hidden.
    "default": dict(seed=1, occluded=range(3000, 3100)),
    # Reference slower than the tracker, a negative offset, another frame and marker.
    "slow_reference": dict(seed=2, tracker_rate=60.0, reference_rate=50.0, clock_offset=-1.234,
                           frame_rotation=(-30.0, 15.0, 100.0), frame_translation=(50.0, -20.0, 10.0),
                           marker_rotation=(-45.0, 10.0, 170.0), marker_translation=(-2.0, 3.0, 0.5)),
    # A reference clock 60 ppm fast: 7 ms over the run, a third of a sample.
    "drifting_clock": dict(seed=7, clock_drift=60e-6, clock_offset=2.25),
    # Clocks seconds apart, rates 100 and 240, more noise.
    "far_clocks": dict(seed=3, tracker_rate=100.0, reference_rate=240.0, clock_offset=7.5031, duration=90.0,
                       noise_position=0.05, noise_angle=0.1, marker_rotation=(0.0, 0.0, 0.0),
                       marker_translation=(0.0, 0.0, 3.0)),
}


def angle_between(a, b):
    return np.degrees((a.inv() * b).magnitude())


def transform(report, what):
    q = report[what]["quaternion"]
    return Rotation.from_quat([q[1], q[2], q[3], q[0]]), np.array(report[what]["translation"])


@pytest.fixture(scope="module", params=sorted(CONFIGURATIONS))
def recorded(request, tmp_path_factory):
    settings = dict(CONFIGURATIONS[request.param])
    occluded = settings.pop("occluded", ())
    recording = Recording(**settings)
    folder = tmp_path_factory.mktemp(request.param)
    reference, tracker = recording.write(str(folder), occluded=occluded)
    out, _ = ok("pair", reference, tracker, "--reference-length-unit", "m", "--tracker-length-unit", "cm",
                "--tracker-angle-unit", "degrees", "--units", "degrees", "--output", folder / "run.calib",
                "--format", "json")
    paired = json.loads(out)
    out, _ = ok("register", folder / "run.calib", "--units", "degrees", "--output", folder / "registered.calib",
                "--format", "json")
    return recording, paired, json.loads(out), folder, bool(occluded)


def test_pair_finds_the_clock_offset_within_a_tenth_of_a_sample(recorded):
    recording, paired, _, _, _ = recorded
    period = 1 / recording.tracker_rate
    assert abs(paired["offset"] - recording.clock_offset) < 0.1 * period
    # The clocks' rate: found where it drifts, left alone where it does not;
    # either way the times agree within a tenth of a sample over the run.
    assert abs(paired["drift_measured"] - recording.clock_drift) < 3 * paired["drift_uncertainty"] + 1e-9
    assert (paired["drift"] != 0) == (recording.clock_drift != 0)
    for t in (0, recording.duration):
        assert abs(paired["offset"] + paired["drift"] * t - recording.clock_offset - recording.clock_drift * t) \
            < 0.1 * period
    # The uncertainty it states is of the size of the error it makes.
    assert 0 < paired["offset_uncertainty"] < 0.1 * period
    assert abs(paired["offset"] - recording.clock_offset) < 10 * paired["offset_uncertainty"]


def test_pair_counts_every_tracker_sample(recorded):
    _, paired, _, _, occluded = recorded
    dropped = paired["dropped"]
    assert paired["paired"] + sum(dropped.values()) == paired["tracker_samples"]
    assert paired["paired"] > 0.9 * paired["tracker_samples"]
    if occluded:
        assert paired["blank_rows"]["reference"] == 100
        assert dropped["gaps"] > 0


def test_register_gives_back_the_frame_and_the_marker_offset(recorded):
    recording, _, report, _, _ = recorded
    rotation, translation = transform(report, "frame")
    assert angle_between(rotation, recording.frame[0]) < 0.05
    assert np.linalg.norm(translation - recording.frame[1]) < 0.05
    rotation, translation = transform(report, "marker")
    assert angle_between(rotation, recording.marker[0]) < 0.1
    assert np.linalg.norm(translation - recording.marker[1]) < 0.05
    assert report["marker"]["translation_estimated"]


def test_registered_run_holds_the_sensor_in_the_tracker_frame(recorded):
    """Every true pose written is the sensor's true pose at the tracker's
    time (the measured pose is the tracker's own sample, with its noise)."""
    recording, paired, _, folder, _ = recorded
    entries = np.array(read_calibration(folder / "registered.calib"))
    # The tracker's sample of each entry, found by its measured position.
    times, _, measured = recording.samples
    index = {tuple(np.float32(p)): j for j, p in enumerate(measured)}
    js = [index[tuple(np.float32(e[6:9]))] for e in entries]
    rotation, position = recording.sensor(times[js])
    assert np.max(np.linalg.norm(entries[:, 0:3] - position, axis=1)) < 0.1
    errors = angle_between(Rotation.from_euler("xyz", entries[:, 3:6], degrees=True), rotation)
    assert np.max(errors) < 0.1


def test_pair_drops_the_samples_the_offset_uncertainty_moves_too_far(tmp_path):
    recording = Recording(seed=4, duration=40.0)
    reference, tracker = recording.write(str(tmp_path))
    args = ["pair", reference, tracker, "--reference-length-unit", "m", "--tracker-length-unit", "cm",
            "--tracker-angle-unit", "degrees", "--units", "degrees", "--output", tmp_path / "run.calib",
            "--format", "json", "--angle-tolerance", "180"]
    sd = json.loads(ok(*args)[0])["offset_uncertainty"]
    # A tolerance of the median speed times the uncertainty: about half move
    # farther.
    times, _, positions = recording.samples
    speed = np.linalg.norm(np.diff(positions, axis=0), axis=1) / np.diff(times)
    tolerance = float(np.median(speed)) * sd
    report = json.loads(ok(*args, "--position-tolerance", tolerance)[0])
    assert 0.3 * len(times) < report["dropped"]["fast"] < 0.7 * len(times)
    assert report["paired"] == len(read_calibration(tmp_path / "run.calib"))


def test_given_offset_is_used_as_given(tmp_path):
    recording = Recording(seed=5, duration=30.0)
    reference, tracker = recording.write(str(tmp_path))
    out, _ = ok("pair", reference, tracker, "--reference-length-unit", "m", "--tracker-length-unit", "cm",
                "--tracker-angle-unit", "degrees", "--units", "degrees", "--output", tmp_path / "run.calib",
                "--format", "json", "--offset", "0.5")
    report = json.loads(out)
    assert report["offset"] == 0.5 and not report["offset_searched"]
    status, _, err = run("pair", reference, tracker, "--reference-length-unit", "m", "--tracker-angle-unit",
                         "degrees", "--units", "degrees", "--output", tmp_path / "x.calib")
    assert status == 2 and "go together" in err


def test_pair_takes_the_chosen_sensor_of_a_table_of_two(tmp_path):
    recording = Recording(seed=6, duration=30.0)
    reference, tracker = recording.write(str(tmp_path), second_sensor=True)
    args = ["pair", reference, tracker, "--reference-length-unit", "m", "--tracker-length-unit", "cm",
            "--tracker-angle-unit", "degrees", "--units", "degrees", "--output", tmp_path / "run.calib",
            "--format", "json"]
    status, _, err = run(*args)
    assert status == 1 and "tracker.tsv:3: sensor 2 after sensor 1 (line 2): choose the sensor" in err
    report = json.loads(ok(*args, "--tracker-sensor", "1")[0])
    assert abs(report["offset"] - recording.clock_offset) < 0.1 / recording.tracker_rate
    assert report["tracker_samples"] == len(recording.samples[0])


def test_register_refuses_a_run_with_a_value_that_is_no_number(tmp_path):
    lines = open(example("grid.calib")).read().splitlines()
    words = lines[5].split()
    words[1] = "nan"
    lines[5] = " ".join(words)
    (tmp_path / "run.calib").write_text("\n".join(lines) + "\n")
    status, _, err = run("register", tmp_path / "run.calib", "--units", "degrees", "--output", tmp_path / "out.calib")
    assert status == 1 and "run.calib:6: entry 5 holds a value that is infinite or not a number" in err
    assert not (tmp_path / "out.calib").exists()


# The example turned out of the tracker's frame: the frame the reference would
# report it in.
TURN = Rotation.from_rotvec(np.radians(10) * np.array([1.0, 2.0, 3.0]) / np.sqrt(14))
SHIFT = np.array([5.0, -3.0, 2.0])


def turned(source, target):
    with open(source) as f:
        lines = f.read().split("\n")
    out = [lines[0]]
    for line in lines[1:]:
        v = line.split()
        if len(v) < 12:
            continue
        p = np.array([float(x) for x in v[:3]])
        g = TURN.inv().apply(p - SHIFT)
        a = (TURN.inv() * Rotation.from_euler("xyz", [float(x) for x in v[3:6]], degrees=True)).as_euler(
            "xyz", degrees=True)
        out.append(" ".join(repr(float(x)) for x in (*g, *a)) + " " + " ".join(v[6:]))
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


def compared(grid, test):
    out, _ = ok("compare", grid, test, "--units", "degrees", "--format", "json")
    return {c["configuration"]: c["test"] for c in json.loads(out)["configurations"]}


def test_turned_example_after_register_compares_as_the_aligned_one(tmp_path):
    turned(example("grid.calib"), tmp_path / "grid.calib")
    turned(example("test.calib"), tmp_path / "test.calib")
    # Turned, every model learns the turn as distortion.
    before = compared(tmp_path / "grid.calib", tmp_path / "test.calib")
    assert before["FIT order 3"]["rotation_deg"]["mean"] > 2
    out, _ = ok("register", tmp_path / "grid.calib", "--units", "degrees", "--marker-offset", "off",
                "--format", "json", "--output", tmp_path / "grid-registered.calib")
    (tmp_path / "frame.json").write_text(out)
    ok("register", tmp_path / "test.calib", "--units", "degrees", "--transform", tmp_path / "frame.json",
       "--output", tmp_path / "test-registered.calib")
    # The grid model needs its lattice along the axes: snapped after register.
    ok("snap", tmp_path / "grid-registered.calib", "--units", "degrees", "--output", tmp_path / "grid-snapped.calib")
    aligned = compared(example("grid.calib"), example("test.calib"))
    registered = compared(tmp_path / "grid-registered.calib", tmp_path / "test-registered.calib")
    snapped = compared(tmp_path / "grid-snapped.calib", tmp_path / "test-registered.calib")
    for name, figures in aligned.items():
        if name == "uncorrected":
            continue
        after = (snapped if name.startswith("ITP") else registered)[name]
        for measure in ("position", "rotation_deg"):
            assert after[measure]["mean"] <= 1.10 * figures[measure]["mean"], (name, measure, after, figures)
            # The grid model finds its cells on the lattice that register
            # leaves a little turned, without snap.
            assert registered[name][measure]["mean"] <= 1.10 * figures[measure]["mean"], (name, measure)
