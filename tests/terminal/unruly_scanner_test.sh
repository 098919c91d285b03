#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real korax in a real terminal (tmux, 80 x 25) with scanners that
# misbehave: one that prints a megabyte, one that runs until Ctrl+C, one that
# leaves the terminal in raw mode with mouse reports on and the alternate
# screen off, one killed by a signal; a terminal made too small at the
# menu, while a scanner runs and from the start; and signals that end korax
# while a scanner runs, also one that ignores them.  After each the program
# answers again (the viewer's missing-report notice, the scan dialog), the
# user's files are as they were, and at the end the terminal is given back
# as it was found.
#
# Usage: unruly_scanner_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=korax
tmux_lib_start korax-unruly
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
behaviour=$work/behaviour
"$here/../../demo/make-demo-prefix.sh" "$prefix"
rm -f "$prefix/drive_c/SCANNER/scan"  # never write through a link to a real scanner
cp "$here/scanner/unruly" "$prefix/drive_c/SCANNER/scan"

# What the user keeps on drive C: but the settings file, which the exit
# writes: every file's bytes and every entry's name and kind.
user_files() {
  (cd "$prefix/drive_c" && find . ! -name KORAX3.CFG -printf '%y %p\n' | LC_ALL=C sort &&
    find . -type f ! -name KORAX3.CFG -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}
user_files >"$work/files-before"

# Runs korax with the terminal's line modes noted before and after.
cat >"$work/wrapper" <<'EOF'
#!/bin/sh
trap : INT  # Ctrl+C is for the scanner; a login shell would not get it either
stty -a >"$WORK/before"
"$@"
echo $? >"$WORK/status"
stty -a >"$WORK/after"
exec sleep 600
EOF
chmod +x "$work/wrapper"
tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
  env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_BEHAVIOUR="$behaviour" WORK="$work" "$work/wrapper" "$korax"
wait_for "BEENDEN"

# The line modes after korax as before it; the size may have changed.
modes_given_back() {
  diff <(sed 1d "$work/before") <(sed 1d "$work/after") >&2 || fail "stty -a differs after the end"
}
notice=">>>>>>>  REPORT - DATEI  fehlt  <<<<<<<"
scanner_gone() { ! kill -0 "$1" 2>/dev/null; }

# korax's own modes: the alternate screen and mouse reports.
korax_modes_back() {
  wait_format '#{alternate_on}' 1
  wait_format '#{mouse_button_flag},#{mouse_sgr_flag}' 1,1
}
# Starts a drive scan with the scanner behaving as told.
scan_with() {  # BEHAVIOUR
  echo "$1" >"$behaviour"
  rm -f "$behaviour.running"
  keys M-s
  wait_for "S C A N N E N"
  keys M-l
}
# After the scanner: the viewer tells of the missing report, Esc leads back
# to the dialog.
answers_again() {
  wait_for "$notice"
  korax_modes_back
  keys Escape
  wait_gone "$notice"
  wait_for "S C A N N E N"
  keys M-b
  wait_for "BEENDEN"
}

echo "a scanner that prints a megabyte"
scan_with loud
answers_again

echo "a scanner that runs until Ctrl+C"
scan_with endless
poll test -e "$behaviour.running" || fail "the endless scanner does not start"
keys C-c
answers_again

echo "a scanner that changes the terminal's modes and ends"
scan_with modes
answers_again
keys M-o  # keys reach the menu in korax's own modes
wait_for "Allgemeine Optionen"
keys Escape
wait_for "BEENDEN"

echo "a scanner killed by a signal"
scan_with killed
answers_again

echo "a terminal too small at the menu, then back"
tmux_ resize-window -t "$pane" -x 50 -y 15
wait_for "Terminal zu klein"
tmux_ resize-window -t "$pane" -x 80 -y 25
wait_gone "Terminal zu klein"
wait_for "BEENDEN"

echo "a terminal made smaller and back while a scanner runs"
scan_with endless
poll test -e "$behaviour.running" || fail "the endless scanner does not start"
tmux_ resize-window -t "$pane" -x 40 -y 10
# The resize reaches the scanner's terminal, not korax.
terminal_is_small() { [ "$(stty -F "$(pane_format '#{pane_tty}')" size)" = "10 40" ]; }
poll terminal_is_small || fail "the terminal is not made smaller"
keys C-c
wait_for "Terminal zu klein"
tmux_ resize-window -t "$pane" -x 80 -y 25
answers_again

echo "the exit gives the terminal back as it was"
keys Escape
wait_for "Programm beendet."
poll test -s "$work/after" || fail "korax does not end"
[ "$(cat "$work/status")" = 0 ] || fail "korax ended with status $(cat "$work/status")"
wait_format '#{alternate_on}' 0
for mode in mouse_any_flag mouse_button_flag mouse_all_flag keypad_flag; do
  format_is "#{$mode}" 0 || fail "$mode is still on"
done
format_is '#{cursor_flag}' 1 || fail "the cursor stays hidden"
modes_given_back

echo "a start in a terminal too small, then made large enough"
pane=small
rm -f "$work/after" "$work/status"
tmux_ new-session -d -s "$pane" -x 60 -y 20 -c "$prefix/drive_c" \
  env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_BEHAVIOUR="$behaviour" WORK="$work" "$work/wrapper" "$korax"
wait_for "Terminal zu klein"
tmux_ resize-window -t "$pane" -x 80 -y 25
wait_for "BEENDEN"
keys Escape
wait_for "Programm beendet."
poll test -s "$work/after" || fail "korax does not end"
[ "$(cat "$work/status")" = 0 ] || fail "korax ended with status $(cat "$work/status")"
modes_given_back

# Signals that end korax while a scanner runs: the scanner gets them too,
# one that ignores them is killed after a few seconds, and korax ends by
# the signal with the terminal given back.
for case in "endless USR1" "endless TERM" "deaf TERM" "deaf HUP"; do
  read -r kind name <<<"$case"
  echo "SIG$name to korax while a scanner ($kind) runs"
  pane=signal-$kind-$name
  rm -f "$work/after" "$work/status" "$behaviour.pid"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
    env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_BEHAVIOUR="$behaviour" WORK="$work" "$work/wrapper" "$korax"
  wait_for "BEENDEN"
  scan_with "$kind"
  poll test -e "$behaviour.running" || fail "the $kind scanner does not start"
  scanner=$(cat "$behaviour.pid")
  korax_pid=$(pgrep -P "$(pane_format '#{pane_pid}')" -x korax)
  [ -n "$korax_pid" ] || fail "no korax in the pane"
  kill -s "$name" "$korax_pid"
  poll test -s "$work/after" || fail "korax does not end after SIG$name"
  status=$(cat "$work/status")
  [ "$status" = $((128 + $(kill -l "$name"))) ] || fail "SIG$name: korax ended with $status"
  poll scanner_gone "$scanner" || fail "SIG$name: the $kind scanner still runs"
  wait_format '#{alternate_on}' 0
  modes_given_back
  tmux_ kill-session -t "$pane"
done

user_files >"$work/files-after"
diff "$work/files-before" "$work/files-after" >&2 || fail "the files on drive C: changed"

echo "PASS"
