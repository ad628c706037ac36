#!/usr/bin/env python3
"""Counts and reasons from ctest's JUnit files (ctest --output-junit), for scripts/test.sh.

  test_report.py step JUNIT       one run: "N passed, N failed, N skipped"; then each failed test's
                                  output (its end); exit 1 when a test failed
  test_report.py total [--pass N] [--fail N] JUNIT...
                                  every skipped test with its reason, then the closing line
                                  "N passed, N failed, N skipped" (--pass/--fail add results that are
                                  not ctest's, such as the fuzzing); exit 1 when a test failed

A skipped test must say why: GoogleTest's GTEST_SKIP() << "why" (the line after "Skipped"), or a
script's line "skipped: why" (in any case: "SKIPPED: why" too). One that does not counts as failed.

A test that runs a whole suite of its own (the Wine run of the host tests) prints a line
"results: FILE" naming GoogleTest's XML of that run: its tests are counted one by one, as
"TEST/Suite.Name", in place of the one test, so that a skip or a failure inside it is seen.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

TAIL = 40
SKIP_LINE = re.compile(r"\s*skipped: *(.*)", re.IGNORECASE)
RESULTS_LINE = re.compile(r"^results: (.+\.xml)\s*$", re.MULTILINE)


def skip_reason(output):
    """The reason a skipped test's output gives, or None."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r": Skipped$", line):
            reason = []
            for after in lines[i + 1:]:
                if after.startswith("[  SKIPPED ]"):
                    break
                reason.append(after.strip())
            text = " ".join(r for r in reason if r)
            if text:
                return text
        m = SKIP_LINE.match(line)
        if m and m.group(1).strip():
            return m.group(1).strip()
    return None


def gtest_results(path, prefix):
    """(name, status, output) for each test of GoogleTest's XML; a skip's reason from its message."""
    tests = []
    for case in ET.parse(path).getroot().iter("testcase"):
        name = f"{prefix}/{case.get('classname')}.{case.get('name')}"
        failures = case.findall("failure")
        skipped = case.find("skipped")
        if failures:
            tests.append((name, "failed", "\n".join(f.get("message", "") for f in failures)))
        elif skipped is not None or case.get("result") == "skipped":
            message = skipped.get("message", "") if skipped is not None else ""
            # GoogleTest's message is "FILE:LINE\nwhy"; the file is not the reason.
            why = " ".join(line.strip() for line in message.splitlines()[1:] if line.strip())
            tests.append((name, "skipped", f"skipped: {why}" if why else ""))
        elif case.get("status") == "notrun":
            tests.append((name, "skipped", ""))
        else:
            tests.append((name, "passed", ""))
    return tests


def read(junit):
    """(name, status, output) for each test: status is passed, failed or skipped."""
    tests = []
    root = ET.parse(junit).getroot()
    for case in root.iter("testcase"):
        name = case.get("name")
        out = case.findtext("system-out") or ""
        if case.find("failure") is not None or case.get("status") == "fail":
            status = "failed"
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            status = "skipped"
        else:
            status = "passed"
        inner = RESULTS_LINE.search(out)
        if inner and status == "passed":
            path = inner.group(1).strip()
            if not os.path.isabs(path):
                path = os.path.join(os.path.dirname(junit), path)
            try:
                tests.extend(gtest_results(path, name))
                continue
            except (OSError, ET.ParseError) as e:
                status, out = "failed", f"{out}\nits results {path} cannot be read: {e}"
        tests.append((name, status, out))
    return tests


def run_name(junit):
    return os.path.splitext(os.path.basename(junit))[0]


def counts(passed, failed, skipped):
    return f"{passed} passed, {failed} failed, {skipped} skipped"


def step(junit):
    tests = read(junit)
    failed = [t for t in tests if t[1] == "failed"]
    unexplained = [t for t in tests if t[1] == "skipped" and skip_reason(t[2]) is None]
    skipped = sum(t[1] == "skipped" for t in tests) - len(unexplained)
    passed = sum(t[1] == "passed" for t in tests)
    print(counts(passed, len(failed) + len(unexplained), skipped))
    for name, _, out in failed:
        lines = out.rstrip().splitlines()
        print(f"---- {name} failed; the end of its output ----")
        for line in lines[-TAIL:]:
            print("  " + line)
    for name, _, _ in unexplained:
        print(f"---- {name} was skipped without saying why (GTEST_SKIP() << \"why\", or a line \"skipped: why\")")
    return 1 if failed or unexplained else 0


def total(junits, extra_pass, extra_fail):
    passed, failed, skipped = extra_pass, extra_fail, 0
    for junit in junits:
        if not os.path.exists(junit):
            failed += 1  # the run itself did not finish
            print(f"no results from {run_name(junit)}: it did not run to the end (counted as one failure)")
            continue
        for name, status, out in read(junit):
            if status == "passed":
                passed += 1
            elif status == "failed":
                failed += 1
                print(f"failed ({run_name(junit)}) {name}")
            else:
                reason = skip_reason(out)
                if reason is None:
                    failed += 1
                    print(f"failed ({run_name(junit)}) {name}: skipped without saying why")
                else:
                    skipped += 1
                    print(f"skipped ({run_name(junit)}) {name}: {reason}")
    print(counts(passed, failed, skipped))
    return 1 if failed else 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    s = sub.add_parser("step")
    s.add_argument("junit")
    t = sub.add_parser("total")
    t.add_argument("--pass", dest="extra_pass", type=int, default=0)
    t.add_argument("--fail", dest="extra_fail", type=int, default=0)
    t.add_argument("junits", nargs="*")
    a = p.parse_args()
    return step(a.junit) if a.what == "step" else total(a.junits, a.extra_pass, a.extra_fail)


if __name__ == "__main__":
    sys.exit(main())
