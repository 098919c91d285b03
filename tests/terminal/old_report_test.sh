#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real korax with the real scan in a real terminal (tmux, 80 x 25): a
# report of an earlier run that korax may not remove (read-only) is
# replaced by scan's new one, which the viewer shows; one that the file
# system keeps (immutable, where it can be made so) stays as it was, and a
# message box says that no new report was written instead of showing it.
#
# Usage: old_report_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=korax
tmux_lib_start korax-old-report
[ -x "$korax" ] || fail "no program at $korax"
[ -x "$build/scan" ] || fail "no scanner at $build/scan"

prefix=$work/prefix  # made by korax: C:\SCANNER\scan is the real scan
c=$prefix/drive_c
report=$c/KORAX/KORAXREP.DAT
# The test's directory goes at the end, the immutable report too.
trap 'chattr -i "$report" 2>/dev/null || true; tmux_lib_cleanup' EXIT
eicar() { printf '%s%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

start_kept "$work" env TERM=tmux-256color KORAX_PREFIX="$prefix" "$korax"
wait_for "BEENDEN"
printf 'engine=local\r\n' >"$c/SCANNER/SCAN.INI"  # the test database, not the machine's clamd
keys M-s
wait_for "S C A N N E N"
wait_line() { poll screen_matches "$1" || fail "no line matches \"$1\""; }
screen_matches() { screen | grep -qE -- "$1"; }
wait_line ' z: +↓'  # the directory korax started in is on Z:
keys Up
wait_line ' c: +↓'

# Scans drive c: with one more test file in its root than before, named
# after the run: only a report of this run names it.
scan_drive_with() {  # NAME
  eicar >"$c/$1"
  keys M-l
}
report_names() { poll_seconds=60 wait_for "C:\\$1: KORAX.Test.EICAR"; }

echo "a first run writes its report"
scan_drive_with ERSTER.COM
report_names ERSTER.COM
keys Escape
wait_for "S C A N N E N"

echo "a read-only report of the earlier run: scan replaces it, the viewer shows the new one"
chmod a-w "$report"
scan_drive_with ZWEITER.COM
report_names ZWEITER.COM
keys Escape
wait_for "S C A N N E N"

echo "a report the file system keeps: no new report, and a message box says so"
chmod u+w "$report"
if ! chattr +i "$report" 2>/dev/null; then
  echo "SKIP: the file system here has no immutable files"
  echo "PASS"
  exit 0
fi
scan_drive_with DRITTER.COM
poll_seconds=60 wait_for "Es wurde kein neuer Bericht geschrieben: der alte ließ sich nicht löschen."
lacks "Bericht vom" || fail "the old report shows"
lacks "DRITTER.COM" || fail "a report of this run shows"
keys Enter
wait_gone "Es wurde kein neuer Bericht"
wait_for "S C A N N E N"
chattr -i "$report"

echo "PASS"
