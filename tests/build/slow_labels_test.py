#!/usr/bin/env python3
"""The tests named slow carry ctest's label slow, so that make check, which
leaves that label out, really leaves them out; a test renamed without its
entry in the list would quietly come back into the quick loop.

Usage: slow_labels_test.py CTEST BUILD-DIRECTORY NAME...
Fails when a NAME is not a test ctest lists, or is one without the label."""

import json
import subprocess
import sys


def main(ctest, build, names):
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, check=True, text=True)
    labels = {}
    for test in json.loads(listing.stdout)["tests"]:
        found = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        labels[test["name"]] = found[0] if found else []
    bad = []
    for name in names:
        if name not in labels:
            bad.append("%s: no such test" % name)
        elif "slow" not in labels[name]:
            bad.append("%s: not labelled slow" % name)
    for line in bad:
        print(line)
    print("%d of %d slow tests not labelled slow" % (len(bad), len(names)))
    return 1 if bad or not names else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
