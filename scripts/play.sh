#!/usr/bin/env bash
# Starts a local game of pentad in this terminal, as a BBS would start the
# door for a caller at the console: in the play folder play/ with the art
# copied in and a DOOR.SYS for the current user (60 minutes, no socket).
# scores.dat stays in play/ between plays (PENTAD_PLAY_DIR names another
# folder). The art is code page 437: in a UTF-8 terminal, or one whose
# character set is not known, the game runs under luit, which shows those
# characters.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
binary=${PENTAD_BINARY:-$top/build/native/pentad}
if [ ! -x "$binary" ]; then
  echo "No program at $binary: run make play, which builds it first."
  exit 1
fi

play=${PENTAD_PLAY_DIR:-$top/play}
mkdir -p "$play"
cp art/menu.ans art/pentad.ans "$play/"

user=$(id -un 2>/dev/null || true)
user=${user:-${USER:-Player}}

# write_door_sys FILE: the 52 lines of a DOOR.SYS for a local call, CR LF
# ended as a DOS BBS writes them. Line 4 is the node, 10 the caller's name,
# 18 the seconds left, 35 the sysop and 36 the caller's alias.
write_door_sys() {
  local today
  today=$(date +%m/%d/%y)
  local lines=(
    "COM0:" "0" "8" "1" "0" "Y" "Y" "Y" "Y"
    "$user" "Local console" "000-000-0000" "000-000-0000" ""
    "100" "1" "$today" "3600" "60" "GR" "24" "N" "1" "0" "12/31/99" "1" "Z"
    "0" "0" "0" "9999" "01/01/70" "C:\\BBS\\" "C:\\BBS\\"
    "Sysop" "$user"
    "00:00" "Y" "N" "Y" "7" "0" "$today" "00:00" "00:00" "9999" "0" "0" "0"
    "" "0" "0"
  )
  printf '%s\r\n' "${lines[@]}" >"$1"
}
write_door_sys "$play/DOOR.SYS"

cols=$(tput cols 2>/dev/null || echo 80)
rows=$(tput lines 2>/dev/null || echo 24)
if [ "$cols" -lt 80 ] || [ "$rows" -lt 24 ]; then
  echo "pentad draws an 80 x 24 screen; this terminal is $cols x $rows. Starting anyway in 2 seconds."
  sleep 2
fi

# terminal_charset: UTF-8, unknown (no locale, C or POSIX, or one that is
# not installed, which all leave plain ASCII), or the locale's 8-bit set.
terminal_charset() {
  local name=${LC_ALL:-${LC_CTYPE:-${LANG:-}}} charmap
  case "$name" in "" | C | POSIX) echo unknown; return ;; esac
  charmap=$(locale charmap 2>/dev/null || true)
  case "$charmap" in
    UTF-8 | utf8) echo UTF-8 ;;
    "" | ANSI_X3.4-1968) echo unknown ;;
    *) echo "$charmap" ;;
  esac
}

cd "$play"
status=0
charset=$(terminal_charset)
if ! command -v luit >/dev/null 2>&1; then
  "$binary" DOOR.SYS || status=$?
elif [ "$charset" = UTF-8 ]; then
  luit -encoding CP437 -- "$binary" DOOR.SYS || status=$?
elif [ "$charset" = unknown ]; then
  # Today's terminals are UTF-8 unless told otherwise; luit takes the
  # terminal's character set from the locale, so it is given one.
  LC_ALL=C.UTF-8 luit -encoding CP437 -- "$binary" DOOR.SYS || status=$?
else
  "$binary" DOOR.SYS || status=$?
fi
# The door ends without a word and leaves the cursor where it last wrote,
# in the middle of the screen; the shell's prompt goes below the screen.
printf '\033[0m\033[%d;1H\n' "$rows"
exit "$status"
