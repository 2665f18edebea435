"""varnholt --format json|csv: the machine-readable output, read back with
Python's json and csv modules and held against the text output.

Run by CTest with the environment variables VARNHOLT (the tool) and
VARNHOLT_SOURCE (the source tree)."""

import csv
import io
import json
import os
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("VARNHOLT", "build/bin/varnholt")
SOURCE = os.environ.get("VARNHOLT_SOURCE", ".")
GRID = os.path.join(SOURCE, "tests", "data", "tools", "grid-deg.calib")
TEST = os.path.join(SOURCE, "tests", "data", "tools", "test-deg.calib")
EXAMPLE_GRID = os.path.join(SOURCE, "examples", "grid.calib")
EXAMPLE_TEST = os.path.join(SOURCE, "examples", "test.calib")


def run(*args, stdin=None):
    result = subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def warnings_of(stderr):
    prefix = "varnholt: warning: "
    return [line[len(prefix):] for line in stderr.splitlines() if line.startswith(prefix)]


def findings_as_warnings(document):
    """The warnings the findings of a document print as, in order."""
    return ["%s%s: %s" % (f["file"], ":%d" % f["line"] if f["line"] else "", f["message"])
            for f in document["findings"]]


def text_table(out):
    """Rows of compare's text table: name -> the figures after it."""
    rows = {}
    for line in out.splitlines():
        name, rest = line[:28].rstrip(), line[28:].split()
        if name and len(rest) >= 2 and rest[0] != "mean" and not name.endswith(":"):
            rows[name] = rest
    return rows


class CompareFormats(unittest.TestCase):
    def setUp(self):
        args = ("compare", GRID, TEST, "--units", "degrees", "--folds", "4")
        self.text = run(*args)
        self.json = run(*args, "--format", "json")
        self.csv = run(*args, "--format", "csv")

    def test_json_carries_every_figure_of_the_text_and_the_warnings(self):
        status, out, err = self.json
        self.assertEqual(status, 0, err)
        document = json.loads(out)
        self.assertEqual(document["warnings"], warnings_of(err))
        self.assertEqual(warnings_of(err), warnings_of(self.text[2]))
        self.assertEqual(document["test_poses"], 20)
        self.assertEqual(document["folds"], 4)
        self.assertEqual(document["chosen_on"], "cross-validation")
        table = text_table(self.text[1])
        names = [row["configuration"] for row in document["configurations"]]
        self.assertEqual(names[0], "uncorrected")
        self.assertEqual(len(names), 11)
        self.assertEqual(names[-1], "SCT")
        for row in document["configurations"]:
            figures = table[row["configuration"]]
            test = row["test"]
            expected = [test["position"]["mean"], test["position"]["max"],
                        test["orientation_deg"]["mean"], test["orientation_deg"]["max"],
                        test["rotation_deg"]["mean"], test["rotation_deg"]["max"]]
            if row["cross_validated"] is not None:
                cv = row["cross_validated"]
                expected += [cv["position"]["mean"], cv["rotation_deg"]["mean"]]
            else:
                self.assertEqual(figures[6:8], ["-", "-"], row["configuration"])
            for value, shown in zip(expected, figures):
                self.assertEqual("%.3f" % value, shown, row["configuration"])
            self.assertEqual(row["chosen"], "<- chosen" in self.text[1].split(row["configuration"])[1].split("\n")[0])
        self.assertEqual(sum(row["chosen"] for row in document["configurations"]), 1)
        chosen = [row for row in document["configurations"] if row["chosen"]][0]
        self.assertEqual(chosen["kind"], "fit")
        self.assertEqual(document["chosen"], chosen["configuration"])
        # The library's findings among the warnings, with their codes: the
        # orders above the 3-plane grid in one finding.
        printed = findings_as_warnings(document)
        self.assertEqual(printed, [w for w in document["warnings"] if w in printed])
        self.assertIn(31, [f["code"] for f in document["findings"]])
        self.assertTrue(all(f["severity"] in ("note", "warning", "error") for f in document["findings"]))

    def test_csv_has_a_header_and_the_json_figures(self):
        status, out, err = self.csv
        self.assertEqual(status, 0, err)
        rows = list(csv.DictReader(io.StringIO(out)))
        document = json.loads(self.json[1])
        self.assertEqual(len(rows), len(document["configurations"]))
        for row, item in zip(rows, document["configurations"]):
            self.assertEqual(row["configuration"], item["configuration"])
            # CSV numbers have nine significant digits.
            for field, value in (("test_position_mean", item["test"]["position"]["mean"]),
                                 ("test_rotation_deg_max", item["test"]["rotation_deg"]["max"])):
                self.assertEqual(row[field], "%.9g" % value, item["configuration"])
            self.assertEqual(row["order_above_grid"] == "1", item["order_above_grid"])
            self.assertEqual(row["chosen"] == "1", item["chosen"])
            if item["cross_validated"] is None:
                self.assertEqual(row["cv_position_mean"], "")

    def test_without_folds_the_choice_is_on_the_test_set(self):
        status, out, err = run("compare", GRID, TEST, "--units", "degrees", "--format", "json")
        self.assertEqual(status, 0, err)
        document = json.loads(out)
        self.assertEqual(document["chosen_on"], "test set")
        self.assertTrue(all(row["cross_validated"] is None for row in document["configurations"]))
        chosen = [row for row in document["configurations"] if row["chosen"]]
        self.assertEqual(len(chosen), 1)
        self.assertTrue(chosen[0]["best_on_test"])


class InfoFormats(unittest.TestCase):
    def test_json_and_csv_hold_the_text_figures(self):
        text = run("info", GRID, "--units", "radians")
        status, out, err = run("info", GRID, "--units", "radians", "--format", "json")
        self.assertEqual(status, 0, err)
        document = json.loads(out)
        self.assertEqual(document["entries"], 36)
        self.assertEqual(document["grid_cells"], 12)
        self.assertEqual(document["grid"]["points"], [4, 3, 3])
        self.assertEqual(document["true_box"]["X"], [-30, 30])
        self.assertEqual(document["grid_spacing"], {"X": 20, "Y": 20, "Z": 20})
        self.assertEqual(document["lattice"]["Y"]["planes"], 3)
        self.assertEqual(document["highest_supported_order"], 2)
        # The units hint, on standard error and in the document alike.
        self.assertEqual(document["warnings"], warnings_of(err))
        self.assertEqual(len(document["warnings"]), 1)
        self.assertIn("probably holds degrees", document["warnings"][0])
        for warning in document["warnings"]:
            self.assertIn("  " + warning, text[1])
        # The same as a finding of the library, with its code.
        self.assertEqual(document["findings"], [{
            "file": GRID, "line": None, "entry": None, "code": 10, "severity": "warning",
            "message": document["warnings"][0][len(GRID) + 2:]}])

        status, out, err = run("info", GRID, "--units", "radians", "--format", "csv")
        self.assertEqual(status, 0, err)
        rows = list(csv.reader(io.StringIO(out)))
        self.assertEqual(rows[0], ["field", "value"])
        fields = {}
        for field, value in rows[1:]:
            fields.setdefault(field, []).append(value)
        self.assertEqual(fields["entries"], ["36"])
        self.assertEqual(fields["grid_cells"], ["12"])
        self.assertEqual(fields["true_box.X"], ["[-30.0,30.0]"])
        self.assertEqual(fields["warnings"], document["warnings"])

    def test_lists_repeated_and_missing_points(self):
        status, out, err = run("info", os.path.join(SOURCE, "tests", "data", "tools",
                                                     "grid-repeat-deg.calib"),
                               "--units", "degrees", "--format", "json")
        self.assertEqual(status, 0, err)
        repeated = json.loads(out)["repeated_positions"]
        self.assertEqual(repeated, [{"entry": 37, "line": 38, "position": [-30, 0, 20],
                                     "repeats_entry": 5, "repeats_line": 6}])
        status, out, err = run("info", os.path.join(SOURCE, "tests", "data", "tools",
                                                     "grid-missing-deg.calib"),
                               "--units", "degrees", "--format", "json")
        self.assertEqual(json.loads(out)["missing_points"], [[10, 0, 20]])


class CorrectFormats(unittest.TestCase):
    POSES = "0 0 30 1 2 3 first, \"quoted\"\n# comment\n\n500 500 500 0 0 0\nnot a pose\n10 -5 40 0 0 0\n"

    def correct(self, *extra):
        return run("correct", "fit", EXAMPLE_GRID, "--order", "3", "--units", "degrees",
                   "--inside", *extra, stdin=self.POSES)

    def test_json_and_csv_hold_the_corrected_poses_of_the_text(self):
        text = self.correct()
        self.assertEqual(text[0], 3, text[2])  # the malformed line, copied through
        pose_lines = [line.split() for line in text[1].splitlines()
                      if line and line[0] not in "#n"]
        self.assertEqual(len(pose_lines), 3)

        status, out, err = self.correct("--format", "json")
        self.assertEqual(status, 3, err)
        document = json.loads(out)
        poses = [r for r in document["poses"] if "pose" in r]
        self.assertEqual([r["line"] for r in poses], [1, 4, 6])
        self.assertEqual([r["inside"] for r in poses], [True, False, True])
        self.assertEqual(poses[0]["rest"], ' first, "quoted"')
        for record, words in zip(poses, pose_lines):
            self.assertEqual(["%.9g" % v for v in record["pose"]], words[:6])
            self.assertEqual(words[6], "1" if record["inside"] else "0")
        errors = [r for r in document["poses"] if "error" in r]
        self.assertEqual(errors, [{"line": 5, "error": "does not start with six numbers",
                                   "text": "not a pose"}])
        self.assertEqual(document["warnings"], warnings_of(err))
        self.assertTrue(any("1 of 3 poses lie outside the box" in w for w in document["warnings"]))
        outside = [f for f in document["findings"] if f["code"] == 50]
        self.assertEqual(len(outside), 1)
        self.assertEqual(outside[0]["file"], "standard input")
        self.assertEqual(findings_as_warnings(document), [w for w in document["warnings"]
                                                          if w in findings_as_warnings(document)])

        status, out, err = self.correct("--format", "csv")
        self.assertEqual(status, 3, err)
        rows = list(csv.DictReader(io.StringIO(out)))
        self.assertEqual([r["line"] for r in rows], ["1", "4", "6"])
        self.assertEqual(rows[0]["rest"], ' first, "quoted"')
        for row, words in zip(rows, pose_lines):
            self.assertEqual([row[k] for k in ("x", "y", "z", "az", "el", "rl")], words[:6])
            self.assertEqual(row["inside"], words[6])

    def test_an_empty_input_is_an_empty_document(self):
        status, out, err = run("correct", "itp", EXAMPLE_GRID, "--weights", "2", "--units",
                               "degrees", "--format", "json", stdin="")
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out), {"poses": [], "warnings": [], "findings": []})



class FileNamesThatAreNotUtf8(unittest.TestCase):
    """A file name is bytes: those that are not UTF-8 come out as U+FFFD, so
    that the document is still JSON."""

    def test_every_json_document_holds_the_name(self):
        with tempfile.TemporaryDirectory() as folder:
            name = os.path.join(folder, os.fsdecode(b"grid-\xff\xfe.calib"))
            with open(GRID, "rb") as source, open(name, "wb") as copy:
                copy.write(source.read())
            commands = {
                "info": ["info", name, "--units", "degrees"],
                "compare": ["compare", name, TEST, "--units", "degrees"],
                "correct": ["correct", "fit", name, "--order", "3", "--units", "degrees"],
            }
            for command, args in commands.items():
                with self.subTest(command=command):
                    # The messages name the file as it is; the document must
                    # decode as UTF-8.
                    result = subprocess.run([TOOL, *args, "--format", "json"], input=b"1 2 3 4 5 6\n",
                                            capture_output=True)
                    err = result.stderr.decode(errors="replace")
                    self.assertEqual(result.returncode, 0, err)
                    document = json.loads(result.stdout.decode("utf-8"))
                    self.assertIn("grid-\ufffd\ufffd.calib", json.dumps(document, ensure_ascii=False))

if __name__ == "__main__":
    unittest.main()
