#!/usr/bin/env bash
# Installs the Debian packages that building and testing pentad needs.
# As root it runs apt-get itself, saying what it installs and showing apt's
# progress; otherwise it prints the one line to run.
#   install-deps.sh build   what building and playing the Linux program needs
#   install-deps.sh check   that and the native tests' packages (make check)
#   install-deps.sh         everything make test needs, the cross builds included
# Off Debian (no dpkg-query) it names the packages by purpose, for the
# system's own package manager, and lets the build go on.
set -eu

# What each purpose needs, and what to call it. luit is for make play: it
# shows the code page 437 art in a UTF-8 terminal; python3 runs the door
# host of make serve; strace and valgrind count the system calls and the
# instructions of make bench; man-db
# checks the manual page; clang-format-14 checks the sources' layout; the
# fuzz targets need clang with libFuzzer and the sanitizers' runtime.
declare -A needs heading
needs[build]="cmake g++ make libncurses-dev luit python3"
heading[build]="building and playing"
needs[native]="googletest python3-pytest python3-pytest-xdist python3-pyte faketime inetutils-telnet strace valgrind man-db clang-format-14"
heading[native]="the native tests"
needs[fuzz]="clang-14 libclang-rt-14-dev"
heading[fuzz]="the fuzz targets"
needs[arm]="g++-arm-linux-gnueabihf libncurses-dev:armhf qemu-user"
heading[arm]="the ARM build and its tests"
needs[windows]="g++-mingw-w64-i686 wine wine32:i386"
heading[windows]="the Windows build and its tests"
case "${1:-all}" in
  build) purpose="building and playing pentad"; groups="build" ;;
  check) purpose="building pentad and running its native tests"; groups="build native" ;;
  *) purpose="building and testing every target"; groups="build native fuzz arm windows" ;;
esac
packages=""
for g in $groups; do packages="$packages ${needs[$g]}"; done

if ! command -v dpkg-query >/dev/null; then
  echo "No dpkg-query here, so no package is checked or installed. The Debian packages for $purpose,"
  echo "by purpose (install your system's own for each):"
  for g in $groups; do printf '  %-32s %s\n' "${heading[$g]}:" "${needs[$g]}"; done
  exit 0
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

# Only the foreign architectures of the packages still missing: playing
# needs none, the ARM and Windows test builds one each.
architectures=""
case "$missing" in *:armhf*) architectures="$architectures armhf" ;; esac
case "$missing" in *:i386*) architectures="$architectures i386" ;; esac
add_architectures=""
for a in $architectures; do add_architectures="${add_architectures}dpkg --add-architecture $a && "; done

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages for $purpose:$missing"
  echo "Run as root:"
  echo "  ${add_architectures}apt-get update && apt-get install -y --no-install-recommends$missing"
  exit 1
fi

echo "Installing Debian packages for $purpose:$missing"
for a in $architectures; do dpkg --add-architecture "$a"; done
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, say) holds the lock for a while:
# wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
apt-get "${lock[@]}" update
# shellcheck disable=SC2086
apt-get "${lock[@]}" install -y --no-install-recommends $missing
