#!/usr/bin/env bash
# Serves pentad to telnet clients on 127.0.0.1 (make serve; the Makefile has
# built build/native first). Every caller plays in the play folder, beside
# make play's game, so both share its art and scores.dat; while a call lasts,
# node N's dropfile is play/nodeN/DOOR32.SYS. Options go to the door host (bash scripts/serve.sh
# --help lists them); on the make line PORT=2424, MINUTES=5 and ALIAS=NAME
# give --port, --minutes and --alias. The host names the port it listens on.
# PENTAD_PLAY_DIR and PENTAD_BINARY name another play folder and program.
set -eu
cd "$(dirname "$0")/.."
play=${PENTAD_PLAY_DIR:-play}
binary=${PENTAD_BINARY:-build/native/pentad}
command -v python3 >/dev/null || { echo "make serve needs python3: run  bash scripts/install-deps.sh build"; exit 1; }

mkdir -p "$play"
for art in art/*.ans; do
  [ -e "$art" ] && cp -u "$art" "$play/"
done

options=()
[ -n "${PORT:-}" ] && options+=(--port "$PORT")
[ -n "${MINUTES:-}" ] && options+=(--minutes "$MINUTES")
[ -n "${ALIAS:-}" ] && options+=(--alias "$ALIAS")
exec python3 tools/doorhost.py --dir "$play" --binary "$binary" "${options[@]}" "$@"
