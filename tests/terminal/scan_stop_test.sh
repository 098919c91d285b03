#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A stop of the real scan in a real terminal (tmux, 80 x 25) after its last
# file was judged, at the /MANY question for the next diskette: it left
# nothing undone, so neither the screen nor the report says "Abgebrochen",
# and scan ends with the status of what it found (0 for a clean diskette),
# not 2.  The stops that do cut work short are tests of scan_tests
# (stop_test.cpp).
#
# Usage: scan_stop_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/scan
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=scan
tmux_lib_start scan-stop
[ -x "$scan" ] || fail "no program at $scan"

prefix=$work/prefix
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/PROBE"
ln -s ../drive_c "$prefix/dosdevices/c:"
printf '\264\114\315\041' >"$prefix/drive_c/PROBE/ENDE.COM"
report=$prefix/drive_c/BERICHT.DAT

for signal in TERM INT HUP; do
  start_kept "$prefix/drive_c" env TERM=tmux-256color KORAX_PREFIX="$prefix" TMPDIR="$work" \
    XDG_CACHE_HOME="$work/cache" "$scan" 'C:\PROBE' /NOMEM /MANY /DATABASE "$build/database" /REPORT 'C:\BERICHT.DAT'
  wait_for 'Nächste Diskette einlegen; Eingabetaste prüft sie, N beendet:'
  kill "-$signal" "$(kept_pid)"
  poll kept_ended || fail "SIG$signal: scan does not end"
  [ "$(cat "$work/status")" = 0 ] || fail "SIG$signal: scan ended with status $(cat "$work/status"), not 0"
  wait_for 'Keine Viren gefunden.'
  grep -q 'Keine Viren gefunden\.' "$report" || fail "SIG$signal: the report does not say the diskette is clean"
  ! grep -q 'Abgebrochen' "$report" || fail "SIG$signal: the report says the run was stopped"
  lacks 'Abgebrochen' || fail "SIG$signal: the screen says the run was stopped"
done
echo "PASS"
