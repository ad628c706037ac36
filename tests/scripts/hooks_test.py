#!/usr/bin/python3
""".githooks/: commit-msg refuses a subject (or a body line with spaces) over 72 characters, on a table
of messages; pre-commit refuses a staged C++ file that clang-format would change, in a scratch
repository, and judges what is staged, not the working tree."""

import os
import shutil
import subprocess
import tempfile
import unittest

HOOKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".githooks")
STYLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".clang-format")

# (what, message, accepted)
MESSAGES = [
    ("a subject of 72", "x" * 72 + "\n\nWhy.\n", True),
    ("a subject of 73", "x" * 73 + "\n", False),
    ("the subject after blank lines and comments", "\n# note\n" + "y" * 80 + "\n", False),
    ("a long comment line", "Fix it\n\n# " + "z" * 100 + "\n", True),
    ("a body line of 73 with spaces", "Fix it\n\n" + "word " * 14 + "abc\n", False),
    ("a long link in the body", "Fix it\n\nhttps://example.org/" + "a" * 90 + "\n", True),
    ("below the scissors", "Fix it\n# ------------------------ >8 ------------------------\n" + "d i f f " * 20 + "\n", True),
]


class CommitMsg(unittest.TestCase):
    def test_table(self):
        with tempfile.TemporaryDirectory() as d:
            for what, text, accepted in MESSAGES:
                with self.subTest(what):
                    path = os.path.join(d, "MSG")
                    with open(path, "w") as f:
                        f.write(text)
                    run = subprocess.run([os.path.join(HOOKS, "commit-msg"), path], capture_output=True, text=True)
                    self.assertEqual(run.returncode == 0, accepted, run.stderr)
                    if not accepted:
                        self.assertIn("at most 72", run.stderr)


@unittest.skipUnless(shutil.which("clang-format") and shutil.which("git"), "needs clang-format and git")
class PreCommit(unittest.TestCase):
    def test_staged_files_are_checked(self):
        with tempfile.TemporaryDirectory() as d:
            git = lambda *a: subprocess.run(["git", "-C", d, *a], capture_output=True, text=True)
            git("init", "-q")
            shutil.copy(STYLE, os.path.join(d, ".clang-format"))
            hook = lambda: subprocess.run([os.path.join(HOOKS, "pre-commit")], cwd=d, capture_output=True, text=True)
            ugly, tidy = "int  f( ){return 1;}\n", "int f() { return 1; }\n"
            with open(os.path.join(d, "a.cpp"), "w") as f:
                f.write(ugly)
            git("add", "a.cpp")
            run = hook()
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("not formatted: a.cpp", run.stderr)
            # Formatted in the working tree but not staged: still refused.
            with open(os.path.join(d, "a.cpp"), "w") as f:
                f.write(tidy)
            self.assertNotEqual(hook().returncode, 0)
            git("add", "a.cpp")
            run = hook()
            self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
