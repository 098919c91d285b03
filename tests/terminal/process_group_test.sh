#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real korax in a real terminal (tmux, 80 x 25) with a scanner that
# starts a child of its own: the scanner's process group holds the
# terminal's foreground while it runs; Ctrl+C ends it there, SIGTERM to
# korax ends it with its child even where both ignore SIGTERM, so does a
# terminal closed meanwhile, where both ignore SIGHUP, and Ctrl+Z from a
# shell with job control stops korax with it until fg.  A crash of korax
# meanwhile gives the terminal back to the shell.  After each no
# process of the scanner's group lives, and the terminal's foreground group
# is korax's again.
#
# Usage: process_group_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
tmux_lib_start korax-group
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
behaviour=$work/behaviour
"$here/../../demo/make-demo-prefix.sh" "$prefix"
rm -f "$prefix/drive_c/SCANNER/scan"  # never write through a link to a real scanner
cp "$here/scanner/family" "$prefix/drive_c/SCANNER/scan"
# A failing check leaves no scanner behind: the last one, its child and its
# group are killed.
leave_no_scanner() {
  local pid
  if [ -s "$behaviour.pids" ]; then
    for pid in $(cat "$behaviour.pids"); do kill -KILL -- "-$pid" "$pid" 2>/dev/null || true; done
  fi
  tmux_lib_cleanup
}
trap leave_no_scanner EXIT

# Runs korax and keeps the pane; its exit status goes to $WORK/status.
cat >"$work/wrapper" <<'EOF_WRAPPER'
#!/bin/sh
trap : INT  # Ctrl+C is for the scanner; a login shell would not get it either
"$@"
echo $? >"$WORK/status"
exec sleep 600
EOF_WRAPPER
chmod +x "$work/wrapper"

# Field N of /proc/PID/stat as proc(5) counts them (3 the state, 5 the
# process group, 8 the terminal's foreground group); nothing for a process
# that is gone.
stat_field() {  # PID N
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -ra fields <<<"${stat##*) }"
  echo "${fields[$(($2 - 3))]}"
}
# No process of the group lives; a zombie has ended, whether or not the
# container's first process reaps it.
group_gone() {  # GROUP
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    if [ "$(stat_field "$pid" 5)" = "$1" ] && [ "$(stat_field "$pid" 3)" != Z ]; then return 1; fi
  done
}
foreground_is() {  # PID GROUP: the terminal of PID has GROUP in its foreground
  [ "$(stat_field "$1" 8)" = "$2" ]
}
stopped() { [ "$(stat_field "$1" 3)" = T ]; }
korax_gone() { ! kill -0 "$korax_pid" 2>/dev/null || [ "$(stat_field "$korax_pid" 3)" = Z ]; }
running() { ! stopped "$1"; }

start_korax() {  # PANE
  pane=$1
  rm -f "$work/status"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
    env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_BEHAVIOUR="$behaviour" WORK="$work" "$work/wrapper" "$korax"
  wait_for "BEENDEN"
  korax_pid=$(pgrep -P "$(pane_format '#{pane_pid}')" -x korax)
  [ -n "$korax_pid" ] || fail "no korax in the pane"
}
# Starts a drive scan with the scanner behaving as told; once it runs, its
# process id and its child's are in `scanner` and `child`, and its group
# holds the terminal.
scan_with() {  # BEHAVIOUR
  echo "$1" >"$behaviour"
  rm -f "$behaviour.running" "$behaviour.pids"
  keys M-s
  wait_for "S C A N N E N"
  keys M-l
  poll test -e "$behaviour.running" || fail "the scanner does not start"
  { read -r scanner && read -r child; } <"$behaviour.pids"
  [ "$(stat_field "$scanner" 5)" = "$scanner" ] || fail "the scanner leads no group of its own"
  [ "$(stat_field "$child" 5)" = "$scanner" ] || fail "the scanner's child is not in its group"
  [ "$(stat_field "$korax_pid" 5)" != "$scanner" ] || fail "korax is in the scanner's group"
  foreground_is "$scanner" "$scanner" || fail "the scanner's group does not hold the terminal"
}
# After the scanner: nothing of its group is left, the terminal is korax's,
# the viewer tells of the missing report and Esc leads back to the menu.
answers_again() {
  poll group_gone "$scanner" || fail "a process of the scanner's group still runs"
  foreground_is "$korax_pid" "$(stat_field "$korax_pid" 5)" || fail "korax's group does not hold the terminal"
  wait_for ">>>>>>>  REPORT - DATEI  fehlt  <<<<<<<"
  keys Escape
  wait_for "S C A N N E N"
  keys M-b
  wait_for "BEENDEN"
}

echo "Ctrl+C ends the scanner and its child, not korax"
start_korax interrupt
scan_with plain
keys C-c
answers_again
keys Escape
wait_for "Programm beendet."
poll test -s "$work/status" || fail "korax does not end"
[ "$(cat "$work/status")" = 0 ] || fail "korax ended with status $(cat "$work/status")"
tmux_ kill-session -t "$pane"

echo "SIGTERM to korax ends a scanner and its child that both ignore it"
start_korax deaf
scan_with deaf
wrapper_pid=$(pane_format '#{pane_pid}')
kill -TERM "$korax_pid"
poll test -s "$work/status" || fail "korax does not end after SIGTERM"
[ "$(cat "$work/status")" = 143 ] || fail "korax ended with status $(cat "$work/status")"
poll group_gone "$scanner" || fail "a process of the scanner's group still runs"
foreground_is "$wrapper_pid" "$(stat_field "$wrapper_pid" 5)" || fail "korax's group does not hold the terminal"
tmux_ kill-session -t "$pane"

echo "a terminal closed while a scanner and its child run, both deaf to SIGHUP, ends them and korax"
start_korax closed
scan_with deaf
tmux_ kill-session -t "$pane"
poll korax_gone || fail "korax still runs after its terminal is closed"
poll group_gone "$scanner" || fail "a process of the scanner's group still runs"

echo "Ctrl+Z in a shell stops korax with the scanner, fg goes on with both"
pane=job-control
tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" env PS1='bereit> ' sh -i
wait_for "bereit>"
keys -l "env TERM=tmux-256color KORAX_PREFIX='$prefix' SCAN_BEHAVIOUR='$behaviour' '$korax'"
keys Enter
wait_for "BEENDEN"
korax_pid=$(pgrep -P "$(pane_format '#{pane_pid}')" -x korax)
[ -n "$korax_pid" ] || fail "no korax under the shell"
scan_with plain
keys C-z
wait_for Stopped
poll stopped "$korax_pid" || fail "korax does not stop"
stopped "$scanner" || fail "the scanner does not stop"
shell_pid=$(pane_format '#{pane_pid}')
foreground_is "$shell_pid" "$shell_pid" || fail "the shell does not get the terminal"
keys -l fg
keys Enter
poll running "$scanner" || fail "the scanner stays stopped after fg"
running "$korax_pid" || fail "korax stays stopped after fg"
poll foreground_is "$scanner" "$scanner" || fail "the scanner's group does not get the terminal back"
keys C-c
answers_again
keys Escape
wait_for "Programm beendet."
wait_for "bereit>"

echo "a crash of korax while a scanner runs ends korax and gives the shell the terminal"
keys -l "ulimit -c 0; clear"
keys Enter
keys -l "env TERM=tmux-256color KORAX_PREFIX='$prefix' SCAN_BEHAVIOUR='$behaviour' '$korax'"
keys Enter
wait_for "BEENDEN"
korax_pid=$(pgrep -P "$shell_pid" -x korax)
[ -n "$korax_pid" ] || fail "no korax under the shell"
scan_with plain
kill -SEGV "$korax_pid"
poll korax_gone || fail "korax does not end after SIGSEGV (state $(stat_field "$korax_pid" 3))"
poll foreground_is "$shell_pid" "$shell_pid" || fail "the shell does not get the terminal"
kill -KILL -- "-$scanner"  # nobody is left to end the scanner's group
wait_for "bereit>"

echo "PASS"
