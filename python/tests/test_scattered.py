"""The scattered-data model through the package: the library's batch call
as it is, sets below three dimensions given back, models released once."""

import numpy as np
import pytest

import varnholt


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


def linear_set(positions):
    """A calibration set whose offsets are linear in the measured position
    and whose orientations vary: barycentric blending reproduces the offsets
    inside the hull."""
    measured = np.asarray(positions, dtype=np.float32)
    offsets = (measured @ np.array([[0.01, 0, 0.02], [0, -0.03, 0], [0.005, 0, 0.01]], dtype=np.float32)
               + np.float32(0.2))
    rng = np.random.default_rng(3)
    angles = rng.uniform(-3, 3, size=measured.shape).astype(np.float32)
    angles[:, 1] /= 2
    return varnholt.Calibration(measured - offsets, angles, measured, angles), offsets


@pytest.fixture(scope="module")
def scattered():
    rng = np.random.default_rng(7)
    calibration, _ = linear_set(rng.uniform(0, 50, size=(400, 3)))
    return calibration


def test_linear_offsets_are_reproduced_inside(scattered):
    rng = np.random.default_rng(8)
    points = rng.uniform(10, 40, size=(200, 3)).astype(np.float32)
    _, offsets = linear_set(points)
    poses = np.hstack([points, np.zeros((200, 3), dtype=np.float32)])
    with varnholt.ScatteredModel(scattered) as model:
        assert model.corrects and model.point_count == 400 and model.tetrahedron_count > 400
        corrected, inside = model.correct(poses)
    assert inside.all()
    np.testing.assert_allclose(corrected[:, :3], points - offsets, atol=1e-4)


def test_a_single_pose_and_a_batch_agree(scattered, calibration, test_set):
    poses = np.hstack([test_set.measured_positions, test_set.measured_angles])
    poses = np.vstack([poses, [[1e6, 0, 0, 0, 0, 0], [-30, 20, 5, 3.1, -1.5, 3.1]]]).astype(np.float32)
    for cal in (scattered, calibration):
        with varnholt.ScatteredModel(cal) as model:
            corrected, inside = model.correct(poses)
            assert inside.dtype == bool and inside.any() and not inside.all()
            assert not np.isnan(corrected).any()
            in_place = poses.copy()
            model.correct(in_place, out=in_place)
            np.testing.assert_array_equal(bits(in_place), bits(corrected))
            for i in (0, 5, len(poses) - 2, len(poses) - 1):
                one, flag = model.correct(poses[i])
                np.testing.assert_array_equal(bits(one), bits(corrected[i]))
                assert flag == inside[i]


def test_points_in_one_plane_give_back_the_measured_poses():
    rng = np.random.default_rng(9)
    flat = rng.uniform(0, 10, size=(50, 3)).astype(np.float32)
    flat[:, 2] = 5
    calibration, _ = linear_set(flat)
    poses = np.array([[3, 4, 5, 0.5, 0.25, -1]], dtype=np.float32)
    with varnholt.ScatteredModel(calibration) as model:
        assert not model.corrects
        corrected, inside = model.correct(poses)
    assert not inside[0]
    np.testing.assert_array_equal(corrected[:, :3], poses[:, :3])
    np.testing.assert_allclose(corrected[:, 3:], poses[:, 3:], atol=1e-6)


def test_a_closed_model_refuses_to_correct(scattered):
    model = varnholt.ScatteredModel(scattered)
    assert "tetrahedra" in repr(model)
    model.close()
    model.close()
    assert model.closed and repr(model) == "ScatteredModel(closed)"
    with pytest.raises(ValueError):
        model.correct(np.zeros((1, 6), dtype=np.float32))


def test_corrections_equal_the_tool(calibration, test_set, tmp_path):
    import os
    from conftest import EXAMPLES, parse_floats, run_tool
    poses = np.hstack([test_set.measured_positions, test_set.measured_angles])
    path = tmp_path / "poses.txt"
    path.write_text("".join("%.9g %.9g %.9g %.9g %.9g %.9g\n" % tuple(p) for p in poses))
    with varnholt.ScatteredModel(calibration) as model:
        corrected, inside = model.correct(poses)
    out = run_tool("correct", "sct", os.path.join(EXAMPLES, "grid.calib"), "--units", "degrees",
                   "--pose-units", "radians", "--inside", "--input", str(path))
    expected = parse_floats(out, 7)
    np.testing.assert_array_equal(bits(corrected), bits(expected[:, :6]))
    np.testing.assert_array_equal(inside, expected[:, 6] == 1)


@pytest.mark.parametrize("resolution, merged", [(None, 0), (0, 0), (10, 16), (25.0, 295)])
def test_resolution_thins_as_the_tool_does(calibration, test_set, tmp_path, resolution, merged):
    import os
    from conftest import EXAMPLES, parse_floats, run_tool
    poses = np.hstack([test_set.measured_positions, test_set.measured_angles])
    path = tmp_path / "poses.txt"
    path.write_text("".join("%.9g %.9g %.9g %.9g %.9g %.9g\n" % tuple(p) for p in poses))
    option = [] if resolution is None else ["--resolution", str(resolution)]
    out = run_tool("correct", "sct", os.path.join(EXAMPLES, "grid.calib"), "--units", "degrees",
                   "--pose-units", "radians", "--inside", "--input", str(path), *option)
    expected = parse_floats(out, 7)
    with varnholt.ScatteredModel(calibration, resolution=resolution) as model:
        corrected, inside = model.correct(poses)
        h, thinned = model.thinning
        assert model.point_count == calibration.count - merged
    assert thinned == merged
    assert h == (float(resolution) if resolution else 0.0)
    np.testing.assert_array_equal(bits(corrected), bits(expected[:, :6]))
    np.testing.assert_array_equal(inside, expected[:, 6] == 1)
    built = varnholt.build_model(calibration, "sct", resolution=resolution)
    np.testing.assert_array_equal(bits(built.correct(poses)[0]), bits(corrected))
    # The description names the thinning only when it merged points.
    note = "(%d more merged by the thinning into cubes of side %g)" % (merged, h)
    assert (note in built.describe()) == (merged > 0), built.describe()
    assert ("merged" in built.describe()) == (merged > 0)


def test_resolution_refusals(calibration):
    for make in (lambda r: varnholt.ScatteredModel(calibration, resolution=r),
                 lambda r: varnholt.build_model(calibration, "sct", resolution=r)):
        with pytest.raises(ValueError, match="resolution is a cube side >= 0"):
            make(-1.0)
        with pytest.raises(TypeError):
            make(True)
    with pytest.raises(varnholt.VarnholtError, match="the resolution is not a finite number"):
        varnholt.ScatteredModel(calibration, resolution=float("inf"))
