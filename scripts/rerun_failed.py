#!/usr/bin/env python3
"""The failed tests of a pytest JUnit XML file, for running them once more,
and the file as it stands once they have been:

  rerun_failed.py ids XML                 prints the node id of each failed test, a line each
  rerun_failed.py merge FIRST AGAIN OUT   writes OUT: FIRST, each failed test in it
                                          replaced by its result in AGAIN where AGAIN has one;
                                          prints the node id of each that passed in AGAIN
  rerun_failed.py ctest-again LOG         prints the name of each test that a ctest log
                                          (--repeat until-pass) shows failing, then passing

A test that failed the first time and is missing from AGAIN stays failed."""

import re
import sys
import xml.etree.ElementTree as ElementTree

from junit_counts import outcome


def node_id(case):
    # pytest writes tests/e2e/test_x.py::test_y as classname "tests.e2e.test_x"
    # and name "test_y[...]".
    return "%s.py::%s" % (case.get("classname").replace(".", "/"), case.get("name"))


def failed_cases(root):
    return [case for case in root.iter("testcase") if outcome(case) == "failed" and case.get("classname")]


def merge(first, again, out):
    """Writes the merged file; returns the node ids that passed in again."""
    tree = ElementTree.parse(first)
    second = {node_id(case): case for case in ElementTree.parse(again).getroot().iter("testcase") if case.get("classname")}
    passed = []
    for suite in tree.getroot().iter("testsuite"):
        for index, case in enumerate(list(suite)):
            if case.tag == "testcase" and outcome(case) == "failed" and node_id(case) in second:
                suite.remove(case)
                suite.insert(index, second[node_id(case)])
                if outcome(second[node_id(case)]) == "passed":
                    passed.append(node_id(case))
    tree.write(out, encoding="utf-8", xml_declaration=True)
    return passed


# ctest's line for each try of a test: "1/9 Test #1: Name ....***Failed  0.1 sec",
# a repeated try without the count in front.
CTEST_RESULT = re.compile(r"Test +#\d+: (\S+) \.*( +Passed|\*\*\*\w+| +\w+)")


def ctest_passed_again(log):
    failed, again = set(), []
    for match in CTEST_RESULT.finditer(log):
        name, passed = match.group(1), match.group(2).strip() == "Passed"
        if not passed:
            failed.add(name)
        elif name in failed and name not in again:
            again.append(name)
    return again


def main(argv):
    if len(argv) == 3 and argv[1] == "ids":
        for case in failed_cases(ElementTree.parse(argv[2]).getroot()):
            print(node_id(case))
        return 0
    if len(argv) == 5 and argv[1] == "merge":
        for name in merge(argv[2], argv[3], argv[4]):
            print(name)
        return 0
    if len(argv) == 3 and argv[1] == "ctest-again":
        with open(argv[2], encoding="utf-8", errors="replace") as log:
            for name in ctest_passed_again(log.read()):
                print(name)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
