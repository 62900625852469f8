#!/usr/bin/env bash
# The release as a packager and a sysop meet it (a suite of make test):
# builds the archives (scripts/dist.sh), then checks what they unpack into,
# and builds, installs and checks each target as a packager does, from a
# plain Release configuration. Run from scripts/test.sh; alone it needs the
# packages of make test. Arguments go to pytest (e.g. --junitxml FILE).
set -u
cd "$(dirname "$0")/.."
mkdir -p build
echo "=== make dist"
bash scripts/dist.sh >build/dist.log 2>&1 || { cat build/dist.log; echo "make dist failed"; }
tail -4 build/dist.log
# Three packager builds side by side, and the archives beside them.
exec /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider -n 4 tests/release "$@"
