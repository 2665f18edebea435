"""varnholt compare --input-format table: calibration and test sets given as
recorded tables give the figures of the files 'varnholt import' writes from
them, and the tables' own rows are named in what is said about them."""

import json

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

from tool import example, ok, read_calibration, run


def write_table(path, entries, sep=",", header=True, blank_after=None):
    """The entries (12 numbers, degrees) as a table: positions, then
    scalar-last quaternions, true pose then measured pose."""
    names = [role + n for role in ("true_", "measured_") for n in ("x", "y", "z", "qx", "qy", "qz", "qw")]
    with open(path, "w") as f:
        if header:
            f.write(sep.join(names) + "\n")
        for i, e in enumerate(entries):
            cells = []
            for part in (e[:6], e[6:]):
                q = Rotation.from_euler("xyz", part[3:6], degrees=True).as_quat()
                cells += [repr(float(v)) for v in (*part[:3], *q)]
            f.write(sep.join(cells) + "\n")
            if i == blank_after:
                f.write(sep.join(cells[:7] + [""] * 7) + "\n")
    return names


@pytest.fixture(scope="module")
def tables(tmp_path_factory):
    folder = tmp_path_factory.mktemp("compare-table")
    grid = folder / "grid.csv"
    test = folder / "test.tsv"
    write_table(grid, read_calibration(example("grid.calib")), blank_after=5)
    names = write_table(test, read_calibration(example("test.calib"))[:60], sep="\t", header=False)
    imported = []
    for table, extra in ((grid, []), (test, ["--columns", ",".join(names)])):
        target = folder / (table.stem + ".calib")
        ok("import", table, "--units", "degrees", "--output", target, *extra)
        imported.append(target)
    return folder, grid, test, names, imported


@pytest.mark.parametrize("extra", [[], ["--folds", "4"]])
def test_the_figures_are_those_of_the_imported_files(tables, extra):
    folder, grid, test, names, (grid_file, test_file) = tables
    files, _ = ok("compare", grid_file, test_file, "--units", "degrees", "--format", "json", *extra)
    direct, err = ok("compare", grid, test, "--units", "degrees", "--format", "json", "--input-format", "table",
                     "--input-columns", ",".join(names), "--input-delimiter", "auto", *extra)
    a, b = json.loads(files), json.loads(direct)
    assert a["configurations"] == b["configurations"]
    assert a["warnings"] == [w.replace(str(grid), str(grid_file)).replace(str(test), str(test_file))
                             for w in b["warnings"] if "blank cell" not in w]
    assert b["calibration"] == str(grid)
    assert len(a["configurations"]) == 11


def test_rows_left_out_are_counted_with_the_tables_line(tables, tmp_path):
    folder, grid, test, names, _ = tables
    # The header names grid.csv's columns; the blank cells are on line 8.
    status, out, err = run("compare", grid, "--units", "degrees", "--folds", "3", "--input-format", "table")
    assert status == 0, err
    assert f"{grid}: 1 row with a blank cell left out (the first: line 8)" in err, err


def test_a_length_unit_is_refused_and_a_table_without_roles_too(tables, tmp_path):
    folder, grid, test, names, _ = tables
    status, _, err = run("compare", grid, test, "--units", "degrees", "--input-format", "table",
                         "--input-length-unit", "m")
    assert status == 2 and "varnholt import" in err, err
    plain = tmp_path / "plain.csv"
    plain.write_text("x,y,z,qx,qy,qz,qw\n1,2,3,0,0,0,1\n")
    status, _, err = run("compare", plain, "--units", "degrees", "--folds", "2", "--input-format", "table")
    assert status != 0 and "no column names a role" in err, err
