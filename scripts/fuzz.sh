#!/usr/bin/env bash
# The fuzz targets of fuzz/ (libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer), built with clang into build/fuzz.
#   fuzz.sh build            configures and builds them
#   fuzz.sh short [JUNIT]    runs each for a few seconds (part of make test);
#                            given JUNIT, writes there each target's result
#                            as JUnit XML, a test case per target
#   fuzz.sh long [SECONDS]   runs each for SECONDS, 60 by default (make fuzz)
#                            and prints the executions of each
# Every run starts from the seeds in fuzz/corpus/TARGET and what earlier
# runs found (build/fuzz/corpus/TARGET). An input that breaks a target's
# rule or crashes it is kept in build/fuzz/artifacts; rerun it with
#   build/fuzz/TARGET build/fuzz/artifacts/TARGET-crash-...
# and make it a unit test once understood.
set -u
cd "$(dirname "$0")/.."
top=$PWD
dir=$top/build/fuzz
mode=${1:-short}
parallel=4

if [ "$mode" = build ]; then
  bash scripts/install-deps.sh || exit 1
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake -S "$top" -B "$dir" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPENTAD_TESTS=OFF -DPENTAD_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null || exit 1
  cmake --build "$dir" -j 8 >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
  echo "fuzz targets built in $dir"
  exit 0
fi

case $mode in
  short) seconds=3 junit=${2:-} ;;
  long) seconds=${2:-60} junit= ;;
  *) echo "usage: fuzz.sh build | short [JUNIT] | long [SECONDS]" >&2; exit 2 ;;
esac
[ -d "$dir" ] || { echo "no fuzz build: run scripts/fuzz.sh build" >&2; exit 1; }

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
mkdir -p "$dir/logs" "$dir/artifacts"

run_target() {  # run_target NAME: one run; its output in build/fuzz/logs/NAME.log
  local name=$1 dict=()
  mkdir -p "$dir/corpus/$name"
  [ -f "fuzz/$name.dict" ] && dict=(-dict="$top/fuzz/$name.dict")
  "$dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" "${dict[@]}" \
    "$dir/corpus/$name" "$top/fuzz/corpus/$name" >"$dir/logs/$name.log" 2>&1
  echo $? >"$dir/logs/$name.rc"
}

write_junit() {  # write_junit FILE: every target's result, a failure naming its exit status
  local name rc
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"fuzz\" tests=\"${#targets[@]}\" failures=\"$failed\">"
    for name in "${targets[@]}"; do
      rc=$(cat "$dir/logs/$name.rc")
      if [ "$rc" = 0 ]; then
        echo "  <testcase classname=\"fuzz\" name=\"$name\"/>"
      else
        echo "  <testcase classname=\"fuzz\" name=\"$name\"><failure message=\"exit status $rc\"/></testcase>"
      fi
    done
    echo '</testsuite>'
  } >"$1"
}

start=$(date +%s)
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait -n; running=$((running - 1)); fi
done
wait

passed=0
failed=0
printf '%-20s %12s %12s %8s\n' target executions "per second" corpus
for name in "${targets[@]}"; do
  log=$dir/logs/$name.log
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  corpus=$(find "$dir/corpus/$name" -type f | wc -l)
  if [ "$(cat "$dir/logs/$name.rc")" = 0 ]; then
    passed=$((passed + 1))
    printf '%-20s %12d %12d %8d\n' "$name" "$runs" $((runs / seconds)) "$corpus"
  else
    failed=$((failed + 1))
    echo "$name FAILED:"
    grep -E 'rule broken|ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20
  fi
done
echo "fuzz targets: $passed passed, $failed failed in $(( $(date +%s) - start ))s"
[ -z "$junit" ] || write_junit "$junit"
[ "$failed" -eq 0 ]
