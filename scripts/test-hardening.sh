#!/usr/bin/env bash
# The native program under the sanitizers, and the fuzz targets for a few
# seconds each: the part of make test that looks for faults no assertion
# names (a read past a buffer, an overflow, a parser that loops).
#
#   test-hardening.sh LOGDIR   builds, runs, and leaves one log per suite in
#                              LOGDIR (NAME.log and NAME.log.rc) and its
#                              results as JUnit XML (NAME.xml), for
#                              scripts/test.sh to show and count
#
# Suites:
#   asan-unit     the unit tests built with AddressSanitizer and
#                 UndefinedBehaviorSanitizer
#   asan-e2e      the end-to-end tests against that program
#   ubsan-clock   the clock-faking end-to-end tests against a build with
#                 UndefinedBehaviorSanitizer alone: libfaketime and
#                 AddressSanitizer deadlock together at start-up
#   fuzz          every fuzz target for a few seconds (scripts/fuzz.sh)
set -u
cd "$(dirname "$0")/.."
top=$PWD
logs=${1:?usage: test-hardening.sh LOGDIR}
jobs=8
mkdir -p "$logs" build
logs=$(cd "$logs" && pwd)  # ctest reads a relative --output-junit inside its build

# The first report ends the run with a failure; a test that then expects
# exit status 0 fails, and the end-to-end harness also reads every report
# off the program's standard error.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

sanitized_build() {  # sanitized_build DIR SANITIZERS [CMAKE-BUILD-ARGS...]
  local dir=$1 sanitizers=$2
  local flags="-fsanitize=$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer"
  shift 2
  mkdir -p "$dir"
  { cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" >/dev/null &&
    cmake --build "$dir" -j "$jobs" "$@"; } >"$dir.log" 2>&1
}

run_suite() {  # run_suite NAME COMMAND...: the output to LOGDIR/NAME.log, the status to .rc
  local log=$logs/$1.log
  shift
  "$@" >"$log" 2>&1
  echo $? >"$log.rc"
}

junit() { echo "$logs/$1.xml"; }  # junit NAME: where the suite NAME writes its JUnit XML

build_failed() {  # build_failed NAME BUILD-LOG: a suite that could not run
  { echo "build failed:"; cat "$2"; } >"$logs/$1.log"
  echo 1 >"$logs/$1.log.rc"
}

e2e() {  # e2e BUILD SANITIZERS PYTEST-ARGS...
  local build=$1 sanitizers=$2
  shift 2
  PENTAD_BINARY=$top/$build/pentad PENTAD_TARGET=linux-x86_64 PENTAD_SANITIZERS=$sanitizers \
    /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider -n 4 "$@"
}

asan_suites() {
  if sanitized_build build/asan address,undefined; then
    run_suite asan-unit ctest --test-dir build/asan -j "$jobs" --output-on-failure \
      --output-junit "$(junit asan-unit)"
    run_suite asan-e2e e2e build/asan address,undefined --basetemp "$top/build/pytest-asan" \
      --junitxml "$(junit asan-e2e)" "$top/tests/e2e"
  else
    build_failed asan-unit build/asan.log
  fi
}

ubsan_suites() {
  if sanitized_build build/ubsan undefined --target pentad; then
    run_suite ubsan-clock e2e build/ubsan undefined --basetemp "$top/build/pytest-ubsan" \
      --junitxml "$(junit ubsan-clock)" -m clock "$top/tests/e2e"
  else
    build_failed ubsan-clock build/ubsan.log
  fi
}

fuzz_suite() {
  if bash scripts/fuzz.sh build >build/fuzz.log 2>&1; then
    run_suite fuzz bash scripts/fuzz.sh short "$(junit fuzz)"
  else
    build_failed fuzz build/fuzz.log
  fi
}

# The two sanitized builds and the fuzz build side by side, each followed
# by its suites.
asan_suites &
ubsan_suites &
fuzz_suite &
wait
