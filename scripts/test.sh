#!/usr/bin/env bash
# Builds every target and runs every test suite, then prints one summary:
# a line per suite and a closing "N passed, N failed".
set -u
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh || exit 1

summary=()
total_passed=0
total_failed=0
status=0

# record NAME LOG: reads the counts from a ctest or pytest log.
record() {
  local name=$1 log=$2 passed=0 failed=0 skipped=0 line
  if line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1); [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$(( $(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line") - failed ))
  elif line=$(grep -E '[0-9]+ (passed|failed|skipped|errors?).* in [0-9.]+s' "$log" | tail -1); [ -n "$line" ]; then
    passed=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    failed=$(( $(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0) + $(grep -oE '[0-9]+ errors?' <<<"$line" | grep -oE '[0-9]+' || echo 0) ))
    skipped=$(grep -oE '[0-9]+ skipped' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  fi
  summary+=("$(printf '%-22s %4d passed, %d failed, %d skipped' "$name:" "$passed" "$failed" "$skipped")")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# suite NAME COMMAND...: runs one suite, shows its output, records its counts.
suite() {
  local name=$1 log
  shift
  log=$(mktemp)
  echo "=== $name"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  record "$name" "$log"
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -qE 'passed|failed' "$log" || { summary+=("$name: did not run (exit $rc)"); total_failed=$((total_failed + 1)); }
  fi
  rm -f "$log"
}

build() {  # build DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

pytest_suite() {  # runs the end-to-end tests against one build; no tests collected is a failure
  /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider "$top/tests/e2e" "$@"
}

if build build/native; then
  suite "linux-x86_64 unit" ctest --test-dir build/native -j "$jobs" --output-on-failure
  PENTAD_BINARY=$top/build/native/pentad suite "linux-x86_64 e2e" pytest_suite
else
  summary+=("linux-x86_64: build failed"); status=1; total_failed=$((total_failed + 1))
fi

echo
echo "=== Summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ] || status=1
exit $status
