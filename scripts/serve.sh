#!/usr/bin/env bash
# Serves pentad to telnet clients on 127.0.0.1 (make serve; the Makefile has
# built build/native first). Every caller plays in the play folder, beside
# make play's game, so both share its art and scores.dat; node N's dropfile is
# play/nodeN/DOOR32.SYS. Options go to the door host, e.g. --port 2424 or
# --alias NAME; PORT=2424 on the make line does the same for the port.
set -eu
cd "$(dirname "$0")/.."
command -v python3 >/dev/null || { echo "make serve needs python3: run  bash scripts/install-deps.sh build"; exit 1; }

mkdir -p play
for art in art/*.ans; do
  [ -e "$art" ] && cp -u "$art" play/
done

port=()
[ -n "${PORT:-}" ] && port=(--port "$PORT")
echo "Connect a telnet client to the port below, e.g.  telnet 127.0.0.1 ${PORT:-2323}   (Ctrl-C stops the host)"
exec python3 tools/doorhost.py --dir play --binary build/native/pentad "${port[@]}" "$@"
