#!/usr/bin/python3
"""scripts/steps.sh: a failed step's summary names the first error of its log, on a table of logs
(a compiler killed for lack of memory deep in the log, a compile error, CMake's, the linker's, ninja's
alone, none); and the number of jobs, from JETPANEL_JOBS or the machine."""

import os
import subprocess
import tempfile
import unittest

STEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "steps.sh")

NOISE = "".join(f"[{i}/400] Building CXX object host/part{i}.cpp.o\n" for i in range(1, 327))

# (what, log, the first error line's number, its text); None: no error line.
CASES = [
    ("a compiler killed deep in the log", NOISE + "FAILED: host/x.o\n/usr/bin/c++ -c x.cpp\n"
     "c++: fatal error: Killed signal terminated program cc1plus\ncompilation terminated.\n"
     "ninja: build stopped: subcommand failed.\n", 329, "c++: fatal error: Killed signal terminated program cc1plus"),
    ("a compile error", "[1/2] Building\nFAILED: a.o\na.cpp:3:5: error: 'x' was not declared in this scope\n", 3,
     "a.cpp:3:5: error: 'x' was not declared in this scope"),
    ("CMake's", "-- Configuring\nCMake Error at CMakeLists.txt:4 (message):\n  no VERSION\n", 2,
     "CMake Error at CMakeLists.txt:4 (message):"),
    ("the linker's", "[9/9] Linking\nld: a.o: undefined reference to `f'\n", 2, "ld: a.o: undefined reference to `f'"),
    ("ninja's alone", "[1/2] x\nninja: build stopped: interrupted by user.\n", 2,
     "ninja: build stopped: interrupted by user."),
    ("none", "[1/1] ok\n", None, None),
]


def bash(script, env=None):
    return subprocess.run(["bash", "-c", f"source {STEPS} >/dev/null; {script}"], capture_output=True, text=True,
                          env={**os.environ, "JETPANEL_LOGS": tempfile.gettempdir(), **(env or {})}, check=True)


class Steps(unittest.TestCase):
    def test_the_first_error_is_shown(self):
        with tempfile.TemporaryDirectory() as d:
            for what, log, number, text in CASES:
                with self.subTest(what):
                    path = os.path.join(d, "step.log")
                    with open(path, "w") as f:
                        f.write(log)
                    out = bash(f"step_failed demo {path}").stdout
                    if number is None:
                        self.assertNotIn("the first error", out)
                    else:
                        self.assertIn(f"---- the first error, line {number} of {path} ----\n  {text}\n", out)
                    self.assertIn(f"---- demo failed; the whole log: {path} ----", out)

    def test_jobs(self):
        self.assertEqual(bash("jetpanel_jobs", {"JETPANEL_JOBS": "3"}).stdout.strip(), "3")
        jobs = int(bash("jetpanel_jobs", {"JETPANEL_JOBS": ""}).stdout.strip())
        self.assertGreaterEqual(jobs, 1)
        self.assertLessEqual(jobs, os.cpu_count())


if __name__ == "__main__":
    unittest.main()
