#!/usr/bin/env bash
# Builds every target and runs every test suite. A line for each build and
# each suite as it ends; at the end the log of each suite that failed, and
# one summary: a line per suite, the tests that passed only on their second
# run, and a closing "N passed, N failed".
set -u
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh || exit 1

summary=()
total_passed=0
total_failed=0
status=0

# record NAME XML RC: the counts of a finished suite, from the JUnit XML
# its run wrote (scripts/junit_counts.py). A suite that wrote none failed;
# so did one that ended with a failing status although no test in it failed
# (pytest finding no tests, say), counted as one failure.
record() {
  local name=$1 xml=$2 rc=$3 counts passed failed skipped note=""
  if ! counts=$(/usr/bin/python3 "$top/scripts/junit_counts.py" "$xml"); then
    summary+=("$name: no results (exit $rc)")
    total_failed=$((total_failed + 1))
    return
  fi
  read -r passed failed skipped <<<"$counts"
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
    note=" (exit $rc)"
  fi
  summary+=("$(printf '%-22s %4d passed, %d failed, %d skipped%s' "$name:" "$passed" "$failed" "$skipped" "$note")")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# run_suite LOG COMMAND...: runs one suite, its output to LOG, its exit
# status to LOG.rc; COMMAND writes its JUnit XML to LOG's name with .xml
# for .log (junit LOG).
run_suite() {
  local log=$1
  shift
  "$@" >"$log" 2>&1
  echo $? >"$log.rc"
}

junit() { echo "$top/${1%.log}.xml"; }  # junit LOG: where the suite of LOG writes its JUnit XML

suite_rc() { cat "$1.rc" 2>/dev/null || echo 1; }  # suite_rc LOG: the exit status a suite left

# announce NAME LOG: the line of a suite that has just ended, printed at
# once (from the background job that ran it: the counts stay its own).
announce() {
  local summary=() total_passed=0 total_failed=0
  record "$1" "$(junit "$2")" "$(suite_rc "$2")"
  echo "${summary[0]}"
}

# show_suite NAME LOG: records a finished suite's counts; the log of one
# that failed is shown whole.
show_suite() {
  local name=$1 log=$2 rc
  rc=$(suite_rc "$log")
  if [ "$rc" -ne 0 ]; then
    status=1
    echo
    echo "=== $name failed: its log, $log"
    cat "$log" 2>/dev/null || echo "(no log)"
  fi
  record "$name" "$(junit "$log")" "$rc"
  [ -s "$log.again" ] && while read -r test; do again+=("$name: $test"); done <"$log.again"
}
again=()  # the tests that passed on their second run, as "SUITE: TEST"

build() {  # build DIR CMAKE-ARGS...: configures and builds; the output lands in DIR.log
  local dir=$1
  shift
  mkdir -p "$dir"
  { cmake -S "$top" -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPENTAD_TESTS=ON "$@" >/dev/null && cmake --build "$dir" -j "$jobs"; } >"$dir.log" 2>&1
}

pytest_suite() {  # runs the end-to-end tests against one build; no tests collected is a failure
  # Four at a time (pytest-xdist): the tests spend most of their time
  # waiting for the program, which under an emulator starts slowly.
  /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider -n 4 "$top/tests/e2e" "$@"
}

# unit_and_e2e TARGET DIR BINARY RUNNER: the two suites of one build, one
# after the other; each target's pair runs beside the others'.
unit_and_e2e() {
  local target=$1 dir=$2 binary=$3 runner=$4 repeat=()
  # Wine now and then crashes a process in its own teardown, after the test
  # in it has passed: a Windows unit test that fails is run once more.
  [ "$target" = windows-x86 ] && repeat=(--repeat until-pass:2)
  local unit=build/logs/$target-unit.log e2e=build/logs/$target-e2e.log
  run_suite "$unit" ctest --test-dir "$dir" -j "$jobs" --output-on-failure "${repeat[@]}" \
    --output-junit "$(junit "$unit")"
  [ "$target" = windows-x86 ] && /usr/bin/python3 "$top/scripts/rerun_failed.py" ctest-again "$unit" >"$unit.again"
  announce "$target unit" "$unit"
  PENTAD_BINARY=$top/$binary PENTAD_RUNNER=$runner PENTAD_TARGET=$target \
    run_suite "$e2e" pytest_suite --basetemp "$top/build/pytest-$target" --junitxml "$(junit "$e2e")"
  [ "$target" = windows-x86 ] && rerun_windows_failures "$binary" "$runner"
  announce "$target e2e" "$e2e"
  return 0
}

# Wine's own server now and then dies under the load of the whole suite (an
# assertion in its descriptor polling), and the tests running under it fail
# with it: the Windows end-to-end tests that failed are run once more, under
# a new server, and their second results count. One that fails again fails
# the suite; the log keeps both runs, and LOG.again names those that passed.
rerun_windows_failures() {
  local binary=$1 runner=$2 log=build/logs/windows-x86-e2e.log xml ids
  xml=$(junit "$log")
  [ "$(cat "$log.rc")" -ne 0 ] || return 0
  mapfile -t ids < <(/usr/bin/python3 "$top/scripts/rerun_failed.py" ids "$xml" 2>/dev/null)
  [ "${#ids[@]}" -gt 0 ] || return 0
  mv "$xml" "$xml.first"
  echo "=== the ${#ids[@]} failed test(s) once more, under a new Wine server" >>"$log"
  { wineserver -k && wineserver -p; } >/dev/null 2>&1
  PENTAD_BINARY=$top/$binary PENTAD_RUNNER=$runner PENTAD_TARGET=windows-x86 \
    /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider -n 2 --basetemp "$top/build/pytest-windows-x86-again" \
    --junitxml "$xml.again" "${ids[@]}" >>"$log" 2>&1
  echo $? >"$log.rc"
  /usr/bin/python3 "$top/scripts/rerun_failed.py" merge "$xml.first" "$xml.again" "$xml" >"$log.again"
}

# Wine: a fresh prefix for every run, made before anything runs under it
# (otherwise every Wine start whose output is a pipe stalls for seconds),
# with a server that stays up between the many short runs of the tests.
export WINEPREFIX=$top/build/wine-prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
start_wine() {
  stop_wine
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX" && wineserver -p && wineboot -i
}
mkdir -p build
start_wine >build/wine-prefix.log 2>&1 &
wine_pid=$!

# The sanitizer builds and the fuzz targets, beside everything else.
rm -rf build/logs-hardening
hardening_suites=(asan-e2e asan-unit fuzz ubsan-clock)
{
  bash scripts/test-hardening.sh build/logs-hardening >build/hardening.log 2>&1
  for suite in "${hardening_suites[@]}"; do announce "native $suite" "build/logs-hardening/$suite.log"; done
} &
hardening_pid=$!

# The three targets build side by side: each spends a while in one long
# compile (GoogleTest) that would leave the other cores idle.
declare -A built
targets=(native arm win)
declare -A toolchain=([native]="" [arm]="-DCMAKE_TOOLCHAIN_FILE=$top/cmake/toolchain-arm.cmake"
                      [win]="-DCMAKE_TOOLCHAIN_FILE=$top/cmake/toolchain-mingw.cmake")
declare -A build_pid
echo "building ${targets[*]}, the sanitizer builds and the fuzz targets; each suite's line comes as it ends"
for t in "${targets[@]}"; do
  # shellcheck disable=SC2086
  build "build/$t" ${toolchain[$t]} &
  build_pid[$t]=$!
done
for t in "${targets[@]}"; do
  if wait "${build_pid[$t]}"; then built[$t]=1; else built[$t]=0; fi
  if [ "${built[$t]}" = 1 ]; then echo "built $t"; else echo "=== build $t failed"; cat "build/$t.log"; fi
done
wait "$wine_pid" || { echo "=== Wine prefix"; cat build/wine-prefix.log; }

build_failed() { summary+=("$1: build failed"); status=1; total_failed=$((total_failed + 1)); }

# target build-dir program runner
suites=(
  "linux-x86_64 native build/native/pentad     -"
  "linux-arm    arm    build/arm/pentad        qemu-arm"
  "windows-x86  win    build/win/pentad.exe    wine"
)
rm -rf build/logs
mkdir -p build/logs
suite_pids=()
for entry in "${suites[@]}"; do
  read -r target dir binary runner <<<"$entry"
  [ "$runner" = - ] && runner=""
  if [ "${built[$dir]}" = 1 ]; then
    unit_and_e2e "$target" "build/$dir" "$binary" "$runner" &
    suite_pids+=($!)
  fi
done
# background_suite NAME LOG COMMAND...: one suite beside the others, its
# line printed when it ends.
background_suite() {
  local name=$1 log=$2
  shift 2
  { run_suite "$log" "$@"; announce "$name" "$log"; } &
  suite_pids+=($!)
}
# The benchmark harness's short run and its own tests, beside the others.
background_suite "bench harness" build/logs/bench.log \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$top/bench/test_bench.py" --junitxml "$(junit build/logs/bench.log)"
background_suite release build/logs/release.log \
  bash scripts/test-release.sh --junitxml "$(junit build/logs/release.log)"
# The counting of this summary, against what ctest, pytest and fuzz.sh write.
background_suite "test scripts" build/logs/scripts.log \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$top/tests/scripts" --junitxml "$(junit build/logs/scripts.log)"
wait "${suite_pids[@]}"
for entry in "${suites[@]}"; do
  read -r target dir _ <<<"$entry"
  if [ "${built[$dir]}" = 1 ]; then
    show_suite "$target unit" "build/logs/$target-unit.log"
    show_suite "$target e2e" "build/logs/$target-e2e.log"
  else
    build_failed "$target"
  fi
done
show_suite "release" build/logs/release.log
show_suite "bench harness" build/logs/bench.log
show_suite "test scripts" build/logs/scripts.log

wait "$hardening_pid"
# By name, so that a suite that left no log counts as failed too.
for suite in "${hardening_suites[@]}"; do
  show_suite "native $suite" "build/logs-hardening/$suite.log"
done

echo
echo "=== Summary"
printf '%s\n' "${summary[@]}"
if [ "${#again[@]}" -gt 0 ]; then
  echo "passed on their second run (${#again[@]}):"
  printf '  %s\n' "${again[@]}"
fi
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ] || status=1
exit $status
