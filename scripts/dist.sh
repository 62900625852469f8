#!/usr/bin/env bash
# Builds the release archives, one per target, in dist/:
#   pentad-linux-x86_64.tar.gz  pentad-linux-arm.tar.gz  pentad-windows-x86.zip
# Each unpacks into one folder, pentad/, that is the door's folder as it
# goes onto a BBS: the program (static, stripped), menu.ans and pentad.ans,
# the sysop's guide as plain text (SYSOP.txt), a README.txt that says what
# the folder is and which version it holds, the LICENSE (LICENSE.txt in the
# Windows archive, for Explorer), samples/ with one dropfile of each kind, and in
# the Linux archives the door host doorhost.py (tools/doorhost.py), to try
# the door from a telnet client. The Windows texts are CR LF ended, and the
# two in UTF-8 start with its byte-order mark. The programs are built for the archives alone (build/dist-*):
# Release, static, without the tests.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

bash scripts/install-deps.sh || exit 1

# target  program  strip  objdump  toolchain  line-end  byte-order-mark
targets=(
  "linux-x86_64 pentad     strip                     objdump                     -                           lf   -"
  "linux-arm    pentad     arm-linux-gnueabihf-strip arm-linux-gnueabihf-objdump cmake/toolchain-arm.cmake   lf   -"
  "windows-x86  pentad.exe i686-w64-mingw32-strip    i686-w64-mingw32-objdump    cmake/toolchain-mingw.cmake crlf --bom"
)
commit=$(git describe --always --dirty 2>/dev/null || echo unknown)
# The one version, project(pentad VERSION ...) in CMakeLists.txt.
version=$(sed -n 's/^project(pentad VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "dist.sh: no version in CMakeLists.txt" >&2; exit 1; }

rm -rf dist build/dist-stage
mkdir -p dist
for entry in "${targets[@]}"; do
  read -r target program strip objdump toolchain ends bom <<<"$entry"
  text=(--line-end "$ends")
  [ "$bom" != - ] && text+=("$bom")
  echo "=== $target"
  dir=build/dist-$target
  args=(-DCMAKE_BUILD_TYPE=Release -DPENTAD_STATIC=ON -DPENTAD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  [ "$toolchain" != - ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$top/$toolchain")
  cmake -S . -B "$dir" "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target pentad >/dev/null

  stage=build/dist-stage/$target/pentad
  mkdir -p "$stage/samples"
  cp "$dir/$program" "$stage/$program"
  "$strip" "$stage/$program"
  # Nothing beyond the system: no shared library at all on Linux, only
  # Windows' own DLLs on Windows.
  /usr/bin/python3 tests/release/standalone_test.py "$objdump" "$stage/$program"
  cp art/menu.ans art/pentad.ans "$stage/"
  cp samples/DOOR.SYS samples/DORINFO1.DEF samples/DOOR32.SYS "$stage/samples/"
  /usr/bin/python3 scripts/guide_text.py "${text[@]}" --version "$version" docs/SYSOP.md >"$stage/SYSOP.txt"
  /usr/bin/python3 scripts/guide_text.py "${text[@]}" --about "$target" --version "$version" --commit "$commit" \
    >"$stage/README.txt"
  if [ "$ends" = crlf ]; then sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"; else cp LICENSE "$stage/LICENSE"; fi
  chmod 755 "$stage" "$stage/samples" "$stage/$program"
  chmod 644 "$stage"/*.ans "$stage"/*.txt "$stage"/LICENSE* "$stage"/samples/*
  if [ "$target" != windows-x86 ]; then
    cp tools/doorhost.py "$stage/doorhost.py"
    chmod 755 "$stage/doorhost.py"
  fi

  if [ "$target" = windows-x86 ]; then
    (cd "build/dist-stage/$target" && /usr/bin/python3 -m zipfile -c "$top/dist/pentad-$target.zip" pentad)
  else
    tar -C "build/dist-stage/$target" --owner=0 --group=0 --numeric-owner --sort=name \
        -czf "dist/pentad-$target.tar.gz" pentad
  fi
done
rm -rf build/dist-stage
ls -l dist
