#!/usr/bin/env python3
"""Every test that ctest runs has a time limit, so a test that hangs fails
within its limit instead of holding the whole run.

Usage: timeouts_test.py CTEST BUILD-DIRECTORY LIMIT
Fails when a test has no TIMEOUT property, or one above LIMIT seconds."""

import json
import subprocess
import sys


def main(ctest, build, limit):
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, check=True, text=True)
    tests = json.loads(listing.stdout)["tests"]
    if not tests:
        print("ctest lists no tests")
        return 1
    bad = []
    for test in tests:
        timeouts = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
        if not timeouts or not 0 < float(timeouts[0]) <= limit:
            bad.append("%s: %s" % (test["name"], timeouts[0] if timeouts else "no TIMEOUT"))
    for line in bad:
        print(line)
    print("%d of %d tests without a time limit of at most %g s" % (len(bad), len(tests), limit))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], float(sys.argv[3])))
