#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real scan in a real terminal (tmux, 80 x 25): every find on a line of
# its own, the German summary, no progress line left behind, and /PAUSE
# waiting for the Enter key before scan ends with status 1; in a locale
# whose character set is ASCII the umlauts spelt out (ae, oe, ue); then /MANY
# scanning again on Enter until N is answered; then /MANY on a clamd of the
# test's own that goes away between two rounds: the second round's files
# shown as not scanned, none as clean.
#
# Usage: scan_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/scan
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=scan
tmux_lib_start scan-app
[ -x "$scan" ] || fail "no program at $scan"

prefix=$work/prefix
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/PROBE/UNTER"
ln -s ../drive_c "$prefix/dosdevices/c:"
printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$prefix/drive_c/PROBE/UNTER/EICAR.COM"
printf '\264\114\315\041' >"$prefix/drive_c/PROBE/ENDE.COM"
status_file=$work/status

# shellcheck disable=SC2016 # expanded by the inner shell
keep_pane='"$@"; echo "$?" >"$STATUS.new" && mv "$STATUS.new" "$STATUS"; exec sleep 600'
start_scan() {  # switches...; the locale is $scan_locale
  tmux_restart
  rm -f "$status_file"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
    env TERM=tmux-256color LC_ALL="${scan_locale:-C.UTF-8}" KORAX_PREFIX="$prefix" STATUS="$status_file" \
    sh -c "$keep_pane" sh "$scan" 'C:\PROBE' /DATABASE "$build/database" "$@"
}
ended() { [ -s "$status_file" ]; }

start_scan /SUB /NOMEM /PAUSE

wait_for 'C:\PROBE\UNTER\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - nicht verändert'
wait_for 'Eine infizierte Datei gefunden!'
wait_for 'Weiter mit der Eingabetaste ...'
# A letter typed now is echoed after the question; by then a scan that did
# not wait would have ended.
tmux_ send-keys -t "$pane" -l x
wait_for 'Weiter mit der Eingabetaste ...x'
ended && fail "scan ended without waiting for the key"
lacks 'Dateien, ' || fail "the progress line is still there"
screen | grep -q '^  Geprüfte Dateien: *2 (0,0 MB)$' || fail "the summary does not count two files"

tmux_ send-keys -t "$pane" Enter
poll ended || fail "scan does not end after Enter"
[ "$(cat "$status_file")" = 1 ] || fail "scan ended with status $(cat "$status_file"), not 1"

scan_locale=C start_scan /SUB /NOMEM
wait_for 'C:\PROBE\UNTER\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - nicht veraendert'
poll ended || fail "scan does not end in the C locale"
screen | grep -q '^  Gepruefte Dateien: *2 (0,0 MB)$' || fail "the summary's umlaut is not spelt out"
lacks 'ä' || fail "UTF-8 on the screen of an ASCII locale"

start_scan /SUB /NOMEM /MANY
wait_for 'Nächste Diskette einlegen; Eingabetaste prüft sie, N beendet:'
tmux_ send-keys -t "$pane" Enter
found_twice() { [ "$(screen | grep -c 'UNTER.EICAR.COM: KORAX')" = 2 ]; }
poll found_twice || fail "/MANY does not scan again"
wait_for 'Nächste Diskette einlegen'
tmux_ send-keys -t "$pane" n Enter
poll ended || fail "scan does not end after N"
screen | grep -q '^  Infizierte Dateien: *2$' || fail "the summary does not count both rounds"
[ "$(cat "$status_file")" = 1 ] || fail "scan ended with status $(cat "$status_file"), not 1"
# On a clamd, where the machine has one.
clamd=/usr/sbin/clamd
if [ -x "$clamd" ]; then
  mkdir -p "$work/clamd/database" "$work/clamd/tmp"
  cp "$build/database/"* "$work/clamd/database/"
  printf '%s\n' "LocalSocket $work/clamd/clamd.sock" "DatabaseDirectory $work/clamd/database" \
    "TemporaryDirectory $work/clamd/tmp" "LogFile $work/clamd/clamd.log" "Foreground yes" >"$work/clamd/clamd.conf"
  "$clamd" -c "$work/clamd/clamd.conf" >"$work/clamd/output" 2>&1 &
  clamd_pid=$!
  trap 'kill "$clamd_pid" 2>/dev/null || true; tmux_lib_cleanup' EXIT
  listening() { [ -S "$work/clamd/clamd.sock" ]; }
  poll_seconds=30 poll listening || fail "clamd does not start: $(cat "$work/clamd/output")"
  start_scan /SUB /NOMEM /MANY /SERVER "$work/clamd/clamd.sock"
  wait_for "Server $work/clamd/clamd.sock: ClamAV"
  wait_for 'C:\PROBE\UNTER\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - nicht verändert'
  wait_for 'Nächste Diskette einlegen'
  kill "$clamd_pid"
  wait "$clamd_pid" || true
  tmux_ send-keys -t "$pane" Enter
  wait_for "Server $work/clamd/clamd.sock fällt aus"
  wait_for 'C:\PROBE\ENDE.COM: nicht geprüft (kein Server erreichbar)'
  wait_for 'C:\PROBE\UNTER\EICAR.COM: nicht geprüft (kein Server erreichbar)'
  wait_for 'Nächste Diskette einlegen'
  tmux_ send-keys -t "$pane" n Enter
  poll ended || fail "scan does not end after N"
  screen | grep -q '^  Nicht geprüft: *2$' || fail "the summary does not count the files not scanned"
  [ "$(cat "$status_file")" = 1 ] || fail "scan ended with status $(cat "$status_file"), not 1"
fi
echo "scan in tmux: ok"
