# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# Helpers for the scripts that drive a program in a real terminal: a tmux
# server of their own, polling the screen with a time limit, the pane's modes,
# raw input bytes and the colours of the cells.  Source it from bash, then
# call tmux_lib_start NAME once.  Most helpers act on the pane named by the
# variable `pane`; tmux_lib_start sets `work`, a fresh directory removed at
# exit together with the server.

tmux_lib_start() {  # NAME: part of the socket's name; without tmux the test is skipped
  if ! command -v tmux >/dev/null; then
    echo "SKIP: tmux is not installed"
    exit 77
  fi
  tmux_socket_base="$1-$$"
  tmux_servers=0
  tmux_socket=$tmux_socket_base
  work=$(mktemp -d)
  trap tmux_lib_cleanup EXIT
}

tmux_lib_cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}

tmux_() { tmux -L "$tmux_socket" -f /dev/null "$@"; }

# Ends the server; the next session gets a server of its own on a new
# socket, so that it never meets the old one while that is going away.
tmux_restart() {
  tmux_ kill-server 2>/dev/null || true
  tmux_servers=$((tmux_servers + 1))
  tmux_socket=$tmux_socket_base-$tmux_servers
}

# The screen of the pane as text; further arguments go to capture-pane
# (-e for colours).
screen() { tmux_ capture-pane -p -t "$pane" "$@"; }
# One row (0-based) as text.
screen_row() { screen -S "$1" -E "$1"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen of $pane ---" >&2
  screen >&2 || true
  exit 1
}

# Runs the command until it holds, for up to poll_seconds (10) seconds.
poll() {
  local deadline=$((SECONDS + ${poll_seconds:-10}))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

shows() { screen | grep -qF -- "$1"; }
lacks() { ! shows "$1"; }
wait_for() { poll shows "$1" || fail "\"$1\" does not show"; }
wait_gone() { poll lacks "$1" || fail "\"$1\" does not go away"; }
shows_either() { shows "$1" || shows "$2"; }

# That input had no effect can only be seen once later input has had its
# own: KEYS (tmux key names) follow it, and once their EFFECT or the
# UNWANTED text shows, UNWANTED must not.
expect_no_effect() {  # UNWANTED MESSAGE EFFECT KEYS...
  local unwanted=$1 message=$2 effect=$3
  shift 3
  keys "$@"
  poll shows_either "$effect" "$unwanted" || fail "\"$effect\" does not show after the keys $*"
  lacks "$unwanted" || fail "$message"
}

# A tmux format of the pane, such as '#{alternate_on}' or '#{cursor_x}'.
pane_format() { tmux_ display-message -p -t "$pane" "$1"; }
format_is() { [ "$(pane_format "$1")" = "$2" ]; }
wait_format() {  # FORMAT VALUE
  poll format_is "$1" "$2" || fail "$1 is $(pane_format "$1"), not $2"
}

# Sends the bytes of STRING as they are, as a terminal would send them.
send_bytes() {
  local hex
  hex=$(printf '%s' "$1" | od -An -v -tx1)
  # shellcheck disable=SC2086  # one argument per byte
  tmux_ send-keys -t "$pane" -H $hex
}

# Keys to the pane, as tmux send-keys names them.
keys() { tmux_ send-keys -t "$pane" "$@"; }

# The mouse as xterm reports it in SGR form: press (M) and release (m) of the
# left button, a move with the button held (32), columns and rows from 1.
mouse() {  # ACTION ROW COLUMN (0-based), ACTION press, drag or release
  local code=0 final=M
  case $1 in drag) code=32 ;; release) final=m ;; esac
  send_bytes $'\e'"[<$code;$(($3 + 1));$(($2 + 1))$final"
}
# A left click on a cell, 0-based row and column: press and release there.
click() {
  mouse press "$1" "$2"
  mouse release "$1" "$2"
}

# The looks of the cells of screen row ROW, one line per cell: foreground and
# background as the SGR numbers tmux reports (30-37 and 90-97, 40-47 and
# 100-107, 38:5:n and 48:5:n, "-" for the terminal's default) and the
# attributes (b bold, k blink, r reverse, "-" none).  Needs a UTF-8 locale.
row_looks() {
  local line rest params ch attributes i=0 k fg=- bg=- bold='' blink='' reverse=''
  local -a list
  line=$(screen -e -N -S "$1" -E "$1")  # -N: blanks at the end too
  while ((i < ${#line})); do
    ch=${line:i:1}
    if [ "$ch" = $'\e' ]; then
      rest=${line:i+1}
      if [ "${rest:0:1}" != "[" ]; then  # ESC ( 0 and the like: a character set, no look
        i=$((i + 3))
        continue
      fi
      params=${rest:1}
      params=${params%%m*}
      i=$((i + 3 + ${#params}))
      IFS=';' read -ra list <<<"${params:-0}"
      for ((k = 0; k < ${#list[@]}; k++)); do
        case ${list[k]} in
          0 | "") fg=- bg=- bold='' blink='' reverse='' ;;
          1) bold=b ;;
          5) blink=k ;;
          7) reverse=r ;;
          22) bold='' ;;
          25) blink='' ;;
          27) reverse='' ;;
          3[0-7] | 9[0-7]) fg=${list[k]} ;;
          4[0-7] | 10[0-7]) bg=${list[k]} ;;
          39) fg=- ;;
          49) bg=- ;;
          38) fg=38:5:${list[k + 2]:-}; k=$((k + 2)) ;;
          48) bg=48:5:${list[k + 2]:-}; k=$((k + 2)) ;;
        esac
      done
      continue
    fi
    if [ "$ch" != $'\016' ] && [ "$ch" != $'\017' ]; then  # not shift out and in
      attributes=$bold$blink$reverse
      echo "$fg $bg ${attributes:--}"
    fi
    i=$((i + 1))
  done
}

# Starts a program in a new session named `pane` (80 x 25) in directory DIR,
# under a shell that keeps the pane open after the program has ended without
# writing to it.  The terminal's line modes before and after the program go
# to $work/stty.before and $work/stty.after, its exit status to $work/status
# (each file whole, once written).  Any earlier session of the server ends.
start_kept() {  # DIR PROGRAM [ARGUMENT...]
  local directory=$1
  shift
  # shellcheck disable=SC2016 # expanded by the inner shell
  local keep_pane='w=$1; shift; stty -a >"$w/stty.before"; "$@"; s=$?; stty -a >"$w/stty.new"; mv "$w/stty.new" "$w/stty.after"; echo "$s" >"$w/status.new"; mv "$w/status.new" "$w/status"; exec sleep 600'
  tmux_restart
  rm -f "$work/status" "$work/stty.before" "$work/stty.after"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$directory" sh -c "$keep_pane" sh "$work" "$@"
}
kept_ended() { [ -s "$work/status" ]; }
# The process id of the program that start_kept runs (the pane's only child).
kept_pid() {
  local shell
  shell=$(pane_format '#{pane_pid}')
  local child=
  read -r child _ <"/proc/$shell/task/$shell/children" || true
  [ -n "$child" ] || fail "the program's process is not found under the pane's shell $shell"
  echo "$child"
}

# After start_kept's program has ended with status 0: the terminal is given
# back as it was found, on the normal screen with mouse and keypad modes
# off, the cursor shown and the line modes unchanged.
expect_given_back() {
  poll kept_ended || fail "the program does not end"
  [ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status")"
  wait_format '#{alternate_on}' 0
  local mode
  for mode in mouse_any_flag mouse_button_flag mouse_sgr_flag keypad_flag keypad_cursor_flag; do
    format_is "#{$mode}" 0 || fail "$mode is still on"
  done
  format_is '#{cursor_flag}' 1 || fail "the cursor stays hidden"
  diff "$work/stty.before" "$work/stty.after" >&2 || fail "stty -a differs after the end"
}
