#!/usr/bin/python3
"""scripts/test_report.py on a table of ctest results, as ctest --output-junit writes them: GoogleTest
skips, a script's exit 77 with its reason in either case, a skip with no reason, a failure, and a run
that names GoogleTest's XML of a suite of its own (the Wine run)."""

import contextlib
import io
import os
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import test_report  # noqa: E402

GTEST_SKIP_OUTPUT = """Note: Google Test filter = Cli.X87ControlWord
[==========] Running 1 test from 1 test suite.
[ RUN      ] Cli.X87ControlWord
/src/tests/cli_test.cpp:127: Skipped
the native host sets no x87 control word

[  SKIPPED ] Cli.X87ControlWord (0 ms)
"""

# (what, status, output, the report's status, the reason it gives)
CASES = [
    ("a passing test", "run", "ok\n", "passed", None),
    ("GoogleTest's skip", "notrun", GTEST_SKIP_OUTPUT, "skipped", "the native host sets no x87 control word"),
    ("a script's exit 77, upper case", "notrun", "SKIPPED: FlightGear is not installed (apt-get install flightgear)\n",
     "skipped", "FlightGear is not installed (apt-get install flightgear)"),
    ("a script's exit 77, lower case", "notrun", "starting\nskipped: the browser tests need chromium\n", "skipped",
     "the browser tests need chromium"),
    ("a skip that gives no reason", "notrun", "nothing to say\n", "failed", None),
    ("a skip line with nothing after it", "notrun", "SKIPPED:\n", "failed", None),
    ("a failure", "fail", "boom\n", "failed", None),
]


def junit(cases):
    """ctest's JUnit for (name, status, output)."""
    rows = []
    for name, status, out in cases:
        inner = {"notrun": '<skipped message="SKIP_RETURN_CODE=77"/>', "fail": '<failure message=""/>'}.get(status, "")
        rows.append(f'<testcase name="{escape(name)}" classname="{escape(name)}" time="0.1" status="{status}">'
                    f"{inner}<system-out>{escape(out)}</system-out></testcase>")
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="x" tests="{len(cases)}">' + "".join(rows) + "</testsuite>"


GTEST_XML = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="1" disabled="0" errors="0" name="AllTests">
  <testsuite name="Engine" tests="3" failures="1" disabled="0" skipped="1" errors="0">
    <testcase name="Runs" file="a.cpp" line="1" status="run" result="completed" time="0." classname="Engine" />
    <testcase name="Sse" file="a.cpp" line="9" status="run" result="skipped" time="0." classname="Engine">
      <skipped message="a.cpp:12&#x0A;a module built for SSE2 only"><![CDATA[a.cpp:12
a module built for SSE2 only]]></skipped>
    </testcase>
    <testcase name="Breaks" file="a.cpp" line="20" status="run" result="completed" time="0." classname="Engine">
      <failure message="a.cpp:22&#x0A;Expected equality" type=""><![CDATA[a.cpp:22
Expected equality]]></failure>
    </testcase>
  </testsuite>
</testsuites>
"""


class Report(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_report(self, *args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = test_report.total(*args) if args[0] != "step" else test_report.step(args[1])
        return code, out.getvalue()

    def test_each_kind_of_result(self):
        for what, status, out, want, reason in CASES:
            with self.subTest(what):
                path = self.write("one.xml", junit([(what, status, out)]))
                code, text = self.run_report([path], 0, 0)
                expected = {"passed": "1 passed, 0 failed, 0 skipped", "skipped": "0 passed, 0 failed, 1 skipped",
                            "failed": "0 passed, 1 failed, 0 skipped"}[want]
                self.assertEqual(text.splitlines()[-1], expected, text)
                self.assertEqual(code, 1 if want == "failed" else 0)
                if reason:
                    self.assertIn(f"skipped (one) {what}: {reason}", text)
                if want == "failed" and status == "notrun":
                    self.assertIn("skipped without saying why", text)

    def test_a_whole_table_in_one_run_and_its_step_line(self):
        path = self.write("tests.xml", junit([(c[0], c[1], c[2]) for c in CASES]))
        code, text = self.run_report([path], 4, 1)
        self.assertEqual(text.splitlines()[-1], "5 passed, 4 failed, 3 skipped")
        self.assertEqual(code, 1)
        code, text = self.run_report("step", path)
        self.assertEqual(text.splitlines()[0], "1 passed, 3 failed, 3 skipped")
        self.assertIn("---- a failure failed; the end of its output ----", text)
        self.assertEqual(code, 1)

    def test_a_suite_of_its_own_is_counted_test_by_test(self):
        self.write("wine.xml", GTEST_XML)
        path = self.write("tests.xml", junit([("windows.host_tests", "run", "[==========] 3 tests\nresults: wine.xml\n")]))
        code, text = self.run_report([path], 0, 0)
        self.assertEqual(text.splitlines()[-1], "1 passed, 1 failed, 1 skipped")
        self.assertIn("skipped (tests) windows.host_tests/Engine.Sse: a module built for SSE2 only", text)
        self.assertIn("failed (tests) windows.host_tests/Engine.Breaks", text)
        self.assertEqual(code, 1)

    def test_a_suite_whose_results_are_missing_fails(self):
        path = self.write("tests.xml", junit([("windows.host_tests", "run", "results: gone.xml\n")]))
        code, text = self.run_report([path], 0, 0)
        self.assertEqual(text.splitlines()[-1], "0 passed, 1 failed, 0 skipped")
        self.assertEqual(code, 1)

    def test_a_run_that_did_not_finish_is_a_failure(self):
        code, text = self.run_report([os.path.join(self.dir.name, "missing.xml")], 0, 0)
        self.assertIn("did not run to the end", text)
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
