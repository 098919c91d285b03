#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The scan dialog and the other scan options in a real terminal (tmux,
# 80 x 25): SCAN, a drive change to the floppy without a disk (the notice
# and the way back), the option boxes, "Sonstiges" with the extra switches
# and the preset path, the switch help paged to its end, back to the
# dialog in its preset-path layout, and the exit.  The settings file then
# holds the fifteen lines, hidden and system, and a second start shows
# every setting again.
#
# Usage: scan_dialog_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
dosattrib=$build/tests/dosattrib
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=
tmux_lib_start korax-scan-dialog
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
settings=$prefix/drive_c/KORAX3.CFG

# Each start gets a session of its own; the one before is ended after the
# new one stands, so that the server never stops in between.
starts=0
start_korax() {
  local previous=$pane
  starts=$((starts + 1))
  pane=korax$starts
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
    env TERM=tmux-256color KORAX_PREFIX="$prefix" sh -c '"$1"; exec sleep 600' sh "$korax"
  if ((starts > 1)); then tmux_ kill-session -t "=$previous"; fi
  wait_for "BEENDEN"
}
# A line of the screen matching the extended regular expression.
shows_line() { screen | grep -qE -- "$1"; }
wait_line() { poll shows_line "$1" || fail "no line matches \"$1\""; }

"$here/../../demo/make-demo-prefix.sh" "$prefix"
# An installation of our own: the program directory C:\KORAX with the
# switch definition file.
printf 'C:\\SCANNER\r\nC:\\KORAX\r\n' >"$settings"
printf '%s\r\n' "KORAX3,1" "Alle Files,/ALL,-" "Kein Speichertest,/NOMEM,-" "&EMS nicht benutzen,/NOEMS,-" \
  "LZEXE und &PKLITE nicht,/NOCOMP,-,-" "/BOOT,-,/SUB,-,/ADL,-,/ADN,-,-" "/CLEAN,-,/DEL,-,/MOVE" \
  >"$prefix/drive_c/KORAX/KORAX3.PRG"

echo "SCAN opens the scan dialog"
start_korax
keys M-s
wait_for "S C A N N E N"
wait_for "Laufwerk: c"
wait_gone "BEENDEN"
lacks "KORAX3.PRG wurde nicht gefunden" || fail "the switch file is there, but the notice shows"
# The drive list has the focus: its drive is red.
foreground() { row_looks "$1" | sed -n "$2p" | cut -d' ' -f1; }
drive_red() { [ "$(foreground 7 11)" = 31 ]; }
poll drive_red || fail "the focused drive list's drive does not look red (it looks $(foreground 7 11))"

echo "drive change to the floppy without a disk: the notice, then back on c:"
keys Up
wait_for "Laufwerk nicht bereit !!"
keys Tab  # typed while the notice shows: handled after it
wait_gone "Laufwerk nicht bereit !!"
wait_line " c: +↓"
shows "Laufwerk: c" || fail "the drive button no longer names c:"
# The directory list has the focus now: its entries are red, the drive no
# longer.
list_red() { [ "$(foreground 7 34)" = 31 ]; }
poll list_red || fail "the directory list does not have the focus (its text looks $(foreground 7 34))"
[ "$(foreground 7 11)" = 30 ] || fail "the drive list still looks focused ($(foreground 7 11))"
keys BTab

echo "the option boxes and their interlock"
keys Tab Tab Tab Tab Tab Tab Tab Space  # Nur BOOT-Area
wait_line '\[X\] Nur BOOT-Area'
wait_line '\[▒\] Mit Subdir'
keys Space
wait_line '\[ \] Nur BOOT-Area'
keys Tab Space Tab Tab Space  # Mit Subdir, Kein Speichertest
wait_line '\[▒\] Nur BOOT-Area'
wait_line '\[X\] Mit Subdir'
wait_line '\[X\] Kein Speichertest'
wait_line '\[ \] Alle Files'

echo "Sonstiges: extra switches and the preset path"
keys M-s
wait_for "SCANNEN - Sonstiges"
keys Tab Tab Space Tab " /EXCLUDE a,b" Tab Space
wait_for "/MANY /PAUSE /EXCLUDE a,b"
wait_line '\[X\] +/MANY /PAUSE /EXCLUDE a,b'
wait_line '\[X\] +C:\\TEMP'

echo "the switch help, paged to its end"
keys M-h
wait_for "/AD(x) - Durchsucht alle LW (l=lokal, n=Netzwerk)"
wait_gone "Alle LW Lokal"
for _ in 1 2 3 4 5 6 7 8; do keys Enter; done
wait_for "Dn = Dateiname     NW = Netzwerk"
wait_for "/VIRLIST - Virenliste von SCAN anzeigen"

echo "OK: back to the scan dialog in its preset-path layout"
keys M-o
wait_for "Voreingestellter Pfad:"
wait_for "C:\\TEMP"
wait_line "Start"
wait_line "Sonstiges +│☼"
lacks "Verzeichnis" || fail "the directory button shows in the preset-path layout"

echo "Beenden, then BEENDEN writes the settings"
keys M-b
wait_for "BEENDEN"
keys Escape
wait_for "Programm beendet."
poll test -s "$settings" || fail "no settings file"
expected=$(printf '%s\r\n' 'C:\SCANNER' 'C:\KORAX' ' 0 ' '-1 ' ' 0 ' ' 1 ' ' 1 ' ' 0 ' ' 0 ' \
  '"/MANY /PAUSE /EXCLUDE a,b"' 'C:\TEMP' ' 2 ' ' 1 ' ' 1 ' ' 0 ')
[ "$(cat "$settings")" = "$expected" ] || fail "the settings file reads: $(od -c "$settings" | head -20)"
attributes_kept=0
attributes=$("$dosattrib" "$settings") || attributes_kept=$?
if [ "$attributes_kept" != 3 ]; then  # 3: no extended attributes on this file system
  [ "$attributes" = "0x6" ] || fail "the settings file has the attributes \"$attributes\", not hidden and system"
fi

echo "second start: every setting is back"
start_korax
keys M-s
wait_for "Voreingestellter Pfad:"
wait_line "Sonstiges +│☼"
wait_line '\[▒\] Nur BOOT-Area'
wait_line '\[X\] Mit Subdir'
wait_line '\[X\] Kein Speichertest'
keys M-s
wait_for "SCANNEN - Sonstiges"
wait_line '\[X\] +/MANY /PAUSE /EXCLUDE a,b'
wait_line '\[X\] +C:\\TEMP'
wait_line '\(•\) Alle LW Lokal'
keys M-o M-b
wait_for "BEENDEN"
keys Escape
wait_for "Programm beendet."

echo "PASS"
