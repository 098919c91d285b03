#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs of the scanner in a real terminal (tmux, 80 x 25) with a stand-in
# scanner that records its command line: each launch button of the scan
# dialog (" St&art " in the preset-path layout) and the clean dialog, the forms hidden while the scanner runs and
# while its report shows, back afterwards, the report viewer paged with the arrows and Page Down and
# closed with Esc, and the missing-report notice when there is no scanner.
#
# Usage: launch_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=korax
tmux_lib_start korax-launch
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
log=$work/runs
go=$work/go
report=$prefix/drive_c/KORAX/KORAXREP.DAT

last_run() { tail -n 1 "$log" 2>/dev/null || true; }
runs() { [ -s "$log" ] && wc -l <"$log" || echo 0; }

# Lets the stand-in scanner, which waits for it, go on; checks first that
# it runs on the plain text screen with the forms hidden.
let_scanner_finish() {  # EXPECTED-COMMAND-LINE
  wait_for "Test-Scanner läuft"
  lacks "S C A N N E N" || fail "the scan dialog shows while the scanner runs"
  lacks "Clean" || fail "the clean dialog shows while the scanner runs"
  [ "$(last_run)" = "$1" ] || fail "the scanner got \"$(last_run)\", not \"$1\""
  touch "$go"
}
# The report viewer shows the report's first page, alone on the text
# screen: left of it, where the dialogs' grey ground would be, the screen
# keeps the scanner's black.
wait_viewer() {
  wait_for "SCAN-Bericht"
  wait_for "Zeile 17"
  local ground
  ground=$(row_looks 10 | sed -n 9p | cut -d' ' -f2)
  [ "$ground" != 47 ] || fail "a dialog shows beside the report viewer"
}

"$here/../../demo/make-demo-prefix.sh" "$prefix"
printf 'C:\\SCANNER\r\nC:\\KORAX\r\n' >"$prefix/drive_c/KORAX3.CFG"
printf '%s\r\n' "KORAX3,1" "Alle Files,/ALL,-" "Kein Speichertest,/NOMEM,-" "&EMS nicht benutzen,/NOEMS,-" \
  "LZEXE und &PKLITE nicht,/NOCOMP,-,-" "/BOOT,-,/SUB,-,/ADL,-,/ADN,-,-" "/CLEAN,-,/DEL,-,/MOVE" \
  >"$prefix/drive_c/KORAX/KORAX3.PRG"
mkdir -p "$prefix/drive_c/SCANNER"
rm -f "$prefix/drive_c/SCANNER/scan"  # never write through a link to a real scanner
cp "$here/scanner/scan" "$prefix/drive_c/SCANNER/scan"

tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
  env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_LOG="$log" SCAN_GO="$go" sh -c '"$1"; exec sleep 600' sh "$korax"
wait_for "BEENDEN"

echo "drive scan"
keys M-s
wait_for "S C A N N E N"
keys M-l
let_scanner_finish 'C:\SCANNER\scan c: /REPORT C:\KORAX\KORAXREP.DAT'
wait_viewer
lacks "Zeile 18" || fail "the viewer shows more than 17 rows"

echo "the viewer paged with the arrows and Page Down, closed with Esc"
keys Down
wait_for "Zeile 18"
wait_gone "SCAN-Bericht"
keys PageDown  # lines 17 to 30
wait_for "Zeile 30"
wait_gone "Zeile 16"
keys Up
wait_for "Zeile 16"
keys Escape
wait_gone "Zeile 16"
wait_for "S C A N N E N"

echo "directory scan"
keys Tab
keys M-v
let_scanner_finish 'C:\SCANNER\scan C:\ /REPORT C:\KORAX\KORAXREP.DAT'
wait_viewer
lacks "S C A N N E N" || fail "the scan dialog shows with the report of a directory scan"
keys Escape
wait_for "S C A N N E N"

echo "all drives"
keys M-a
let_scanner_finish 'C:\SCANNER\scan  /ADL /REPORT C:\KORAX\KORAXREP.DAT'
wait_viewer
keys Escape
wait_for "S C A N N E N"

echo "the preset path with Start"
keys M-s
wait_for "SCANNEN - Sonstiges"
keys Tab Tab Tab Tab Space M-o  # the preset path's box, then OK
wait_for "Voreingestellter Pfad:"
keys M-a
let_scanner_finish 'C:\SCANNER\scan C:\TEMP  /REPORT C:\KORAX\KORAXREP.DAT'
wait_viewer
keys Escape
wait_for "Voreingestellter Pfad:"

echo "the clean dialog"
keys M-b
wait_for "BEENDEN"
keys M-c
wait_for "Verzeichnis für infizierte Dateien:"
keys Tab 'C:\' M-o
let_scanner_finish 'C:\SCANNER\SCAN C:\ /DEL /REPORT C:\KORAX\KORAXREP.DAT'
wait_viewer
keys Escape
wait_for "Verzeichnis für infizierte Dateien:"
wait_line() { poll screen_has_line "$1" || fail "no line matches \"$1\""; }
screen_has_line() { screen | grep -qE -- "$1"; }
wait_line '│ *C:\\ +│'
keys M-a
wait_for "BEENDEN"

echo "no scanner: the viewer's missing-report notice"
rm -f "$prefix/drive_c/SCANNER/scan" "$report"
before=$(runs)
keys M-s
wait_for "S C A N N E N"
keys M-a  # " St&art "
wait_for ">>>>>>>  REPORT - DATEI  fehlt  <<<<<<<"
wait_for "Virenscanner wurde vermutlich nicht gestartet."
[ "$(runs)" = "$before" ] || fail "a scanner ran although there is none"
keys Escape
wait_for "S C A N N E N"
keys M-b
wait_for "BEENDEN"
keys Escape
wait_for "Programm beendet."

echo "PASS"
