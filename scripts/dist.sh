#!/usr/bin/env bash
# Builds the release archives, one per target, in dist/:
#   pentad-linux-x86_64.tar.gz  pentad-linux-arm.tar.gz  pentad-windows-x86.zip
# each holding the program (stripped), both art files, the README and
# sample dropfiles. Reuses the build directories of make test.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh || exit 1

# target  build-dir  program  strip  objdump  toolchain
targets=(
  "linux-x86_64 build/native pentad     strip                     objdump                   "
  "linux-arm    build/arm    pentad     arm-linux-gnueabihf-strip arm-linux-gnueabihf-objdump cmake/toolchain-arm.cmake"
  "windows-x86  build/win    pentad.exe i686-w64-mingw32-strip    i686-w64-mingw32-objdump  cmake/toolchain-mingw.cmake"
)

rm -rf dist
mkdir -p dist
for entry in "${targets[@]}"; do
  read -r target dir program strip objdump toolchain <<<"$entry"
  echo "=== $target"
  args=()
  [ -n "${toolchain:-}" ] && args=(-DCMAKE_TOOLCHAIN_FILE="$top/$toolchain")
  cmake -S . -B "$dir" "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target pentad >/dev/null

  stage=dist/pentad-$target
  mkdir -p "$stage/samples"
  cp "$dir/$program" "$stage/$program"
  "$strip" "$stage/$program"
  cp art/menu.ans art/pentad.ans README.md "$stage/"
  cp samples/DOOR.SYS samples/DORINFO1.DEF samples/DOOR32.SYS "$stage/samples/"
  # The cross builds must run on a bare system: nothing beyond Windows' own
  # DLLs, no shared library at all on ARM.
  if [ "$target" != linux-x86_64 ]; then
    /usr/bin/python3 tests/release/standalone_test.py "$objdump" "$stage/$program"
  fi

  if [ "$target" = windows-x86 ]; then
    (cd dist && /usr/bin/python3 -m zipfile -c "pentad-$target.zip" "pentad-$target")
  else
    tar -C dist -czf "dist/pentad-$target.tar.gz" "pentad-$target"
  fi
  rm -rf "$stage"
done
ls -l dist
