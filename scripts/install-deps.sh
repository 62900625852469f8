#!/usr/bin/env bash
# Installs the Debian packages that building and testing pentad needs.
# As root it runs apt-get itself, saying what it installs and showing apt's
# progress; otherwise it prints the one line to run.
#   install-deps.sh build   what building and playing the Linux program needs
#   install-deps.sh         everything make test needs, the cross builds included
set -eu

# luit is for make play: it shows the code page 437 art in a UTF-8 terminal;
# python3 runs the door host of make serve; strace counts the system calls
# of make bench; man-db checks the manual page.
build="cmake g++ make libncurses-dev luit python3"
native="googletest python3-pytest python3-pytest-xdist python3-pyte
        faketime inetutils-telnet strace man-db"
arm="g++-arm-linux-gnueabihf libncurses-dev:armhf qemu-user"
# The fuzz targets: clang with libFuzzer and the sanitizers' runtime.
fuzz="clang-14 libclang-rt-14-dev"
windows="g++-mingw-w64-i686 wine wine32:i386"
if [ "${1:-all}" = build ]; then
  purpose="building and playing pentad"
  packages="$build"
else
  purpose="building and testing every target"
  packages="$build $native $fuzz $arm $windows"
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
