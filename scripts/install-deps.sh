#!/usr/bin/env bash
# Installs the Debian packages that building and testing pentad needs.
# As root it runs apt-get itself; otherwise it prints the one line to run.
#   install-deps.sh build   what building and playing the Linux program needs
#   install-deps.sh         everything make test needs, the cross builds included
set -eu

native="python3 python3-pytest python3-pytest-xdist python3-pyte
        faketime inetutils-telnet luit strace"
arm="g++-arm-linux-gnueabihf libncurses-dev:armhf qemu-user"
windows="g++-mingw-w64-i686 wine wine32:i386"
# luit is for make play: it shows the code page 437 art in a UTF-8 terminal;
# python3 runs the door host of make serve.
build="cmake g++ make googletest libncurses-dev luit python3"
if [ "${1:-all}" = build ]; then packages="$build"; else packages="$build $native $arm $windows"; fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:"
  echo "  dpkg --add-architecture armhf && dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends$missing"
  exit 1
fi

echo "Installing:$missing"
dpkg --add-architecture armhf
dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing >/dev/null
