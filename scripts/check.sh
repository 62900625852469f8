#!/usr/bin/env bash
# make check, the quick loop between an edit and the next: builds the native
# program with its tests (in build/native, as make test does), then runs its
# unit tests but those labelled slow, and its end-to-end tests but those
# marked slow. make test adds the slow tests, the ARM and Windows targets,
# the sanitizers, the fuzz targets, the release archives and the benchmark
# harness.
set -u
cd "$(dirname "$0")/.." || exit 1
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh check || exit 1
echo "=== building build/native"
mkdir -p build
# The flags of make test's native build, so the two share the folder.
if ! { cmake -S . -B build/native -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPENTAD_TESTS=ON >/dev/null &&
       cmake --build build/native -j "$jobs"; } >build/native.log 2>&1; then
  cat build/native.log
  echo "make check: the build failed"
  exit 1
fi

status=0
echo "=== unit tests (not those labelled slow)"
ctest --test-dir build/native -j "$jobs" --output-on-failure -LE slow || status=1
echo "=== end-to-end tests (not those marked slow)"
# Up to eight at a time: make test runs four per target, three targets at
# once; here one target has the machine. The five slowest are listed, so
# that a new test that waits long shows at once.
workers=$((jobs < 8 ? jobs : 8))
PENTAD_BINARY=$top/build/native/pentad PENTAD_RUNNER="" PENTAD_TARGET=linux-x86_64 \
  /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider -n "$workers" --basetemp "$top/build/pytest-check" \
  -m "not slow" --durations=5 "$top/tests/e2e" || status=1
[ "$status" -eq 0 ] && echo "make check: passed" || echo "make check: FAILED"
exit $status
