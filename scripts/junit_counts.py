#!/usr/bin/env python3
"""Counts the results in a JUnit XML file as ctest (--output-junit) and
pytest (--junitxml) write it, for the summary of scripts/test.sh:

  junit_counts.py FILE   prints "PASSED FAILED SKIPPED"; exits 1 (and
                         prints nothing on standard output) when FILE is
                         missing or no JUnit XML

A test case with a failure or an error failed. A skipped one was skipped,
except for what ctest marks "not run" for any other reason than a skip
the test asked for (a missing executable, a failed fixture): ctest itself
counts those as failed. pytest reports an expected failure as skipped."""

import sys
import xml.etree.ElementTree as ElementTree


def outcome(case):
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    if case.get("status") == "disabled":
        return "skipped"
    skipped = case.find("skipped")
    if skipped is not None:
        if case.get("status") == "notrun" and not skipped.get("message", "").startswith("SKIP_"):
            return "failed"
        return "skipped"
    if case.get("status") not in (None, "run"):
        return "failed"
    return "passed"


def counts(path):
    root = ElementTree.parse(path).getroot()
    if root.tag not in ("testsuites", "testsuite"):
        raise ValueError("%s: no JUnit XML (root element %s)" % (path, root.tag))
    tally = {"passed": 0, "failed": 0, "skipped": 0}
    for case in root.iter("testcase"):
        tally[outcome(case)] += 1
    return tally["passed"], tally["failed"], tally["skipped"]


def main(argv):
    if len(argv) != 2:
        print("usage: junit_counts.py FILE", file=sys.stderr)
        return 2
    try:
        passed, failed, skipped = counts(argv[1])
    except (OSError, ElementTree.ParseError, ValueError) as error:
        print("%s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    print(passed, failed, skipped)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
