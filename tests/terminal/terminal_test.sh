#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal backend in a real terminal (tmux, 80 x 25) through termcheck,
# for TERM=tmux-256color and TERM=xterm-256color: glyphs and all 16 colours,
# keys in both cursor modes, presses, drags and releases of the mouse in both
# report forms, the bell, only changed cells sent, resizing and the too-small
# notice, a child program with the terminal handed over, the last picture
# kept at the end, and the terminal given back as it was found after signals,
# a crash and exit(), and around Ctrl+Z.  Then every signal that ends the
# program, SIGPIPE and SIGXFSZ that end nothing, SIGTERM and SIGHUP while a
# child runs, a child that stops, and the fallbacks: eight colours (xterm,
# the Linux console), a locale without UTF-8 and a terminal that scrolls at
# its last cell (ansi).
#
# Usage: terminal_test.sh <build directory> [TERM]: only the checks of that
# terminal type, else those of every type in turn.  The build registers one
# test for each of these terminal types:
# terminal types: tmux-256color xterm-256color xterm linux ansi
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
termcheck=$build/tests/termcheck
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8  # row_looks counts characters, not bytes
tmux_lib_start korax-terminal
# A session that outlives the others: a server that exits with its last
# session may refuse the next one.
tmux_ new-session -d -s keep-server "exec sleep 100000"
[ -x "$termcheck" ] || fail "no program at $termcheck"

# Runs a program and keeps the pane afterwards; the terminal's modes before
# and after it and its exit status go to DIRECTORY.
cat >"$work/wrapper" <<'EOF'
#!/bin/sh
directory=$1
shift
trap : INT
ulimit -c 0  # the signals of a crash leave no core file behind
stty -a >"$directory/before"
"$@"
echo $? >"$directory/status"
stty -a >"$directory/after"
exec sleep 600
EOF
chmod +x "$work/wrapper"

# Starts termcheck in a new pane NAME with TERM and LC_ALL.
start() {  # NAME TERM LOCALE
  pane=$1
  directory=$work/$1
  log=$directory/log
  mkdir "$directory"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 \
    "$work/wrapper" "$directory" env TERM="$2" LC_ALL="$3" "$termcheck" "$log"
  poll logged shown || fail "termcheck does not start"
  pid=$(sed -n 's/^start //p' "$log")
  checked=2  # log lines seen so far
}
logged() { grep -qxF -- "$1" "$log" 2>/dev/null; }
log_longer_than() { [ "$(wc -l <"$log")" -gt "$1" ]; }
last_log_line_is() { [ "$(tail -n 1 "$log")" = "$1" ]; }
resized_after() { tail -n +$(($1 + 1)) "$log" | grep -qx resize; }  # LINE

# The next line of the log must be EXPECTED.
next_event_is() {
  poll log_longer_than "$checked" || fail "no event after log line $checked, expected \"$1\""
  checked=$((checked + 1))
  local got
  got=$(sed -n "${checked}p" "$log")
  [ "$got" = "$1" ] || fail "log line $checked is \"$got\", expected \"$1\""
}
expect_event() {  # BYTES EXPECTED
  send_bytes "$1"
  next_event_is "$2"
}
key() { echo "key $1 shift=${2:-0} ctrl=${3:-0} alt=${4:-0}"; }
# Processor time termcheck has used, in clock ticks (user and system).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

# After a resize: a key marks the end of the resize events, which may come
# more than once.
skip_resizes() {
  send_bytes z
  poll last_log_line_is "$(key "Character 122")" || fail "the marker key does not come"
  local lines
  lines=$(wc -l <"$log")
  if awk -v from=$((checked + 1)) -v to=$((lines - 1)) 'NR >= from && NR <= to' "$log" | grep -vqx resize; then
    fail "unexpected events: $(tail -n +$((checked + 1)) "$log" | tr '\n' '|')"
  fi
  checked=$lines
}

glyphs_unicode="Zeichen: ╔═╗║╚╝┌─┐│└┘├┤┬┴┼░▒▓█▄▀☼♥►äöüÄÖÜßé°±²·"
# Without UTF-8: the terminal's line drawing (its own letters in tmux's
# picture) where it has it, else plain stand-ins; the last picture is plain.
# The umlauts are spelt out in the blanks after them; the title's, with no
# blank in its colours, keeps its one letter.
glyphs_line_drawing="Zeichen: lqkxmjlqkxmjtuwvnaaa###*v>aeoeueAeOeUessefg2~"
glyphs_plain="Zeichen: +=+|+++-+|+++++++######*v>aeoeueAeOeUesseo+2."

# The picture's bottom-right cell holds a Z, but on a terminal that would
# scroll once its last cell is written (am without xenl) it is left out.
corner=Z
check_picture() {  # TITLE GLYPHS
  [ "$(screen_row 0)" = "$1" ] || fail "title row reads \"$(screen_row 0)\""
  [ "$(screen_row 3)" = "$2" ] || fail "glyph row reads \"$(screen_row 3)\""
  local bottom
  bottom=$(printf '%79s%s' '' "$corner")
  bottom=${bottom%"${bottom##*[! ]}"}  # capture-pane drops blanks at the end
  [ "$(screen_row 24)" = "$bottom" ] || fail "the bottom row reads \"$(screen_row 24)\", not \"$bottom\""
}

# PC colour -> ANSI colour (the bright ones are 8 higher).
ansi=(0 4 2 6 1 5 3 7)
# The SGR number tmux shows for PC colour COLOUR; BASE 30 foreground, 40 background.
sgr_colour() {  # COLOUR BASE PALETTE
  local colour=$1 base=$2
  local number=$((base + ansi[colour & 7]))
  if [ "$3" = sixteen ] && ((colour >= 8)); then number=$((number + 60)); fi
  echo "$number"
}

# Row 1 holds background n at columns 5n to 5n+4, row 2 "Text " in
# foreground n at column 5n (on black, black on light grey).
check_colours() {  # PALETTE: sixteen, eight or linux
  local palette=$1 colour fg bg attributes bright expected_fg
  local -a row1 row2
  mapfile -t row1 < <(row_looks 1)
  mapfile -t row2 < <(row_looks 2)
  for colour in {0..15}; do
    bright=$((colour >= 8))
    read -r fg bg attributes <<<"${row1[colour * 5 + 1]:-}"
    [ "$bg" = "$(sgr_colour "$colour" 40 "$palette")" ] || fail "$palette: background $colour shows as $bg"
    if [ "$palette" = linux ]; then
      [ "$([[ $attributes == *k* ]] && echo 1 || echo 0)" = "$bright" ] ||
        fail "linux: background $colour blinks wrongly ($attributes)"
    fi
    read -r fg bg attributes <<<"${row2[colour * 5]:-}"
    expected_fg=$(sgr_colour "$colour" 30 "$palette")
    # Dark grey on black folds to black on black: it turns white.
    if [ "$palette" = eight ] && [ "$colour" = 8 ]; then expected_fg=37; fi
    [ "$fg" = "$expected_fg" ] || fail "$palette: foreground $colour shows as $fg"
    if [ "$palette" != sixteen ]; then
      [ "$([[ $attributes == *b* ]] && echo 1 || echo 0)" = "$bright" ] ||
        fail "$palette: foreground $colour bold wrongly ($attributes)"
    fi
  done
}

# What every end leaves: the normal screen, mouse and keypad modes off, the
# cursor shown, and the line modes as they were found.
check_given_back() {
  poll test -s "$directory/after" || fail "the program does not end"
  wait_format '#{alternate_on}' 0
  for mode in mouse_any_flag keypad_flag keypad_cursor_flag; do
    format_is "#{$mode}" 0 || fail "$mode is still on"
  done
  format_is '#{cursor_flag}' 1 || fail "the cursor stays hidden"
  diff "$directory/before" "$directory/after" >&2 || fail "stty -a differs after the end"
}

stty_shows() {  # FILE WORD: the mode WORD is on
  grep -qE "(^| )$2( |;|$)" "$1"
}
bell_in() { [ "$(tr -dc '\a' <"$1" | wc -c)" -gt 0 ]; }  # FILE

run_child() {  # runs the child of termcheck and waits until it is under way
  rm -f "$log.stty"
  expect_event c "$(key "Character 99")"
  poll test -s "$log.stty" || fail "the child does not start"
  wait_for KIND-LAEUFT
}

suite() {  # TERM
  local term=$1
  start "$term" "$term" C.UTF-8

  echo "$term: picture, colours, cursor, modes"
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"
  check_colours sixteen
  format_is '#{cursor_x},#{cursor_y},#{cursor_flag}' 31,4,1 || fail "cursor at $(pane_format '#{cursor_x},#{cursor_y}')"
  format_is '#{alternate_on}' 1 || fail "not on the alternate screen"
  format_is '#{mouse_button_flag},#{mouse_sgr_flag}' 1,1 || fail "mouse reports are off"

  echo "$term: waiting for input sleeps"
  local ticks_before ticks_after
  ticks_before=$(cpu_ticks)
  sleep 0.5
  ticks_after=$(cpu_ticks)
  ((ticks_after - ticks_before < 10)) ||
    fail "termcheck used $((ticks_after - ticks_before)) ticks of processor time in half a second of waiting"

  echo "$term: keys as its description names them"
  while read -r -u 3 capability expected; do
    expect_event "$(tput -T "$term" "$capability")" "key $expected"
  done 3<<'EOF'
kcuu1 Up shift=0 ctrl=0 alt=0
kcud1 Down shift=0 ctrl=0 alt=0
kcub1 Left shift=0 ctrl=0 alt=0
kcuf1 Right shift=0 ctrl=0 alt=0
khome Home shift=0 ctrl=0 alt=0
kend End shift=0 ctrl=0 alt=0
kpp PageUp shift=0 ctrl=0 alt=0
knp PageDown shift=0 ctrl=0 alt=0
kich1 Insert shift=0 ctrl=0 alt=0
kdch1 Delete shift=0 ctrl=0 alt=0
kbs Backspace shift=0 ctrl=0 alt=0
kcbt Tab shift=1 ctrl=0 alt=0
kf1 F1 shift=0 ctrl=0 alt=0
kf12 F12 shift=0 ctrl=0 alt=0
kUP5 Up shift=0 ctrl=1 alt=0
kDC3 Delete shift=0 ctrl=0 alt=1
EOF

  echo "$term: characters, Alt and a lone Esc"
  expect_event $'\t' "$(key Tab)"
  expect_event $'\r' "$(key Enter)"
  expect_event " " "$(key "Character 32")"
  expect_event "ü" "$(key "Character 129")"
  expect_event "ß" "$(key "Character 225")"
  expect_event $'\x01' "$(key "Character 1" 0 1)"
  expect_event $'\ex' "$(key "Character 120" 0 0 1)"
  expect_event $'\eÄ' "$(key "Character 142" 0 0 1)"
  expect_event $'\e' "$(key Escape)"
  expect_event x "$(key "Character 120")"

  echo "$term: mouse, SGR and X10 reports"
  # Each report, then the events it gives, one a line, then an empty line.
  while read -r -u 3 report; do
    # shellcheck disable=SC2059  # the report is a format of escapes
    send_bytes "$(printf "$report")"
    while read -r -u 3 expected && [ -n "$expected" ]; do next_event_is "$expected"; done
  done 3<<'EOF'
\e[<0;21;11M\e[<32;22;11M\e[<0;23;12m
mouse press 1 10 20 shift=0 ctrl=0 alt=0
mouse drag 1 10 21 shift=0 ctrl=0 alt=0
mouse release 1 11 22 shift=0 ctrl=0 alt=0

\e[<2;80;25M\e[<2;80;25m
mouse press 2 24 79 shift=0 ctrl=0 alt=0
mouse release 2 24 79 shift=0 ctrl=0 alt=0

\e[<1;3;4M
mouse press 4 3 2 shift=0 ctrl=0 alt=0

\e[<20;1;1M
mouse press 1 0 0 shift=1 ctrl=1 alt=0

\e[<64;5;5M\e[<35;5;5M\e[<8;6;7M
mouse press 1 6 5 shift=0 ctrl=0 alt=1

\e[M\x20\x3f\x28\e[M\x40\x40\x28\e[M\x23\x3f\x28
mouse press 1 7 30 shift=0 ctrl=0 alt=0
mouse drag 1 7 31 shift=0 ctrl=0 alt=0
mouse release 1 7 30 shift=0 ctrl=0 alt=0

\e[M\x22\x21\x21\e[M\x23\x21\x21
mouse press 2 0 0 shift=0 ctrl=0 alt=0
mouse release 2 0 0 shift=0 ctrl=0 alt=0

\e[M\x34\x70\x39
mouse press 1 24 79 shift=1 ctrl=1 alt=0

\e[<0;81;5M\e[<0;5;26My
key Character 121 shift=0 ctrl=0 alt=0

EOF
  format_is '#{mouse_button_flag},#{mouse_sgr_flag}' 1,1 || fail "no reports of moves with a button held"

  echo "$term: cursor keys in both cursor modes, the Linux console's function keys"
  while read -r -u 3 bytes expected; do
    # shellcheck disable=SC2059  # the bytes are a format of escapes
    expect_event "$(printf "$bytes")" "key $expected"
  done 3<<'EOF'
\e[A Up shift=0 ctrl=0 alt=0
\eOA Up shift=0 ctrl=0 alt=0
\e[1;5C Right shift=0 ctrl=1 alt=0
\e[[A F1 shift=0 ctrl=0 alt=0
\e[Z Tab shift=1 ctrl=0 alt=0
EOF

  echo "$term: the bell, and only what changed is sent"
  local output=$directory/output
  tmux_ pipe-pane -t "$pane" "cat >>'$output'"
  expect_event b "$(key "Character 98")"
  poll bell_in "$output" || fail "no bell"
  wait_for "Ereignis: $(key "Character 98")"
  poll grep -qF 98 "$output" || fail "the new event row is not sent"
  local sent
  sent=$(wc -c <"$output")
  ((sent < 400)) || fail "$sent bytes sent for one changed row"
  tmux_ pipe-pane -t "$pane"

  echo "$term: resize, the too-small notice, a larger terminal"
  tmux_ resize-window -t "$pane" -x 60 -y 20
  wait_for "Terminal zu klein"
  wait_gone "KORAX"
  format_is '#{cursor_flag}' 0 || fail "the cursor shows with the notice"
  skip_resizes
  tmux_ resize-window -t "$pane" -x 100 -y 30
  wait_gone "Terminal zu klein"
  wait_for "KORAX Terminalprüfung"
  skip_resizes
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"
  expect_event $'\e[<0;91;6M\e[<0;10;6M' "mouse press 1 5 9 shift=0 ctrl=0 alt=0"
  tmux_ resize-window -t "$pane" -x 80 -y 25
  poll resized_after "$checked" || fail "no resize to 80 x 25"
  skip_resizes
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"

  echo "$term: a child with the terminal handed over, and back"
  run_child
  wait_gone "KORAX Terminalprüfung"
  format_is '#{alternate_on},#{mouse_any_flag},#{keypad_cursor_flag},#{cursor_flag}' 0,0,0,1 ||
    fail "the child gets no plain terminal"
  if ! { stty_shows "$log.stty" icanon && stty_shows "$log.stty" echo; }; then
    fail "the child's terminal: $(cat "$log.stty")"
  fi
  tmux_ send-keys -t "$pane" -l hallo
  wait_for hallo  # echoed by the terminal itself
  send_bytes $'\r'
  next_event_is "child 3"
  wait_for "Ereignis: Kind fertig 3"
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"
  format_is '#{alternate_on},#{mouse_sgr_flag}' 1,1 || fail "the screen's modes are not back"
  expect_event $'\ex' "$(key "Character 120" 0 0 1)"

  echo "$term: Ctrl+C reaches the child only"
  run_child
  lacks hallo || fail "the screen is not cleared for the child"
  tmux_ send-keys -t "$pane" C-c
  next_event_is "child 130"
  wait_for "Ereignis: Kind fertig 130"
  expect_event x "$(key "Character 120")"

  echo "$term: after a child the whole screen is drawn anew"
  expect_event l "$(key "Character 108")"
  next_event_is "child 0"
  wait_for "Ereignis: Kind fertig 0"
  lacks SPAET-AUSGABE || fail "what was written after the child stays on the screen"
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"

  echo "$term: the end leaves the last picture"
  expect_event q "$(key "Character 113")"
  next_event_is end
  check_given_back
  [ "$(cat "$directory/status")" = 0 ] || fail "termcheck ended with $(cat "$directory/status")"
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"
  check_colours sixteen
  [ "$(screen_row 22)" = ENDE-BANNER ] || fail "no banner"
  format_is '#{cursor_x},#{cursor_y}' 0,23 || fail "cursor at $(pane_format '#{cursor_x},#{cursor_y}') after the end"
  tmux_ kill-session -t "$pane"

  echo "$term: the terminal given back after signals, a crash and exit()"
  while read -r -u 3 name action status; do
    start "$term-$name" "$term" C.UTF-8
    case $action in
      TERM | HUP) kill -s "$action" "$pid" ;;
      C-c) tmux_ send-keys -t "$pane" C-c ;;
      *) send_bytes "$action" ;;
    esac
    check_given_back
    [ "$(cat "$directory/status")" = "$status" ] || fail "$name: status $(cat "$directory/status"), not $status"
    tmux_ kill-session -t "$pane"
  done 3<<'EOF'
sigterm TERM 143
sighup HUP 129
ctrl-c C-c 130
abort a 134
exit e 4
EOF

  echo "$term: Ctrl+Z in a shell, then fg"
  pane=$term-stop
  directory=$work/$pane
  log=$directory/log
  mkdir "$directory"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 env PS1='bereit> ' sh -i
  wait_for "bereit>"
  tmux_ send-keys -t "$pane" -l "env TERM=$term LC_ALL=C.UTF-8 $termcheck $log"
  tmux_ send-keys -t "$pane" Enter
  poll logged shown || fail "termcheck does not start"
  checked=2
  tmux_ send-keys -t "$pane" C-z
  wait_for Stopped
  format_is '#{alternate_on},#{mouse_any_flag},#{keypad_cursor_flag},#{cursor_flag}' 0,0,0,1 ||
    fail "the shell gets no plain terminal"
  tmux_ send-keys -t "$pane" -l "stty -a >$directory/stopped"
  tmux_ send-keys -t "$pane" Enter
  poll test -s "$directory/stopped" || fail "stty does not run"
  if ! { stty_shows "$directory/stopped" icanon && stty_shows "$directory/stopped" echo; }; then
    fail "the shell's terminal: $(cat "$directory/stopped")"
  fi
  tmux_ send-keys -t "$pane" -l fg
  tmux_ send-keys -t "$pane" Enter
  wait_format '#{alternate_on}' 1
  wait_for "KORAX Terminalprüfung"
  check_picture "KORAX Terminalprüfung" "$glyphs_unicode"
  format_is '#{mouse_sgr_flag}' 1 || fail "mouse reports are off after fg"
  expect_event x "$(key "Character 120")"
  expect_event q "$(key "Character 113")"
  next_event_is end
  tmux_ kill-session -t "$pane"
}

# Every signal whose default ends the program gives the terminal back and
# ends it as that signal does; SIGPIPE and SIGXFSZ end nothing.  Then the
# signals that come while a child runs, and a child that stops.
signals() {  # TERM
  local term=$1 name number=0 status child
  echo "$term: every signal that ends the program gives the terminal back"
  for name in INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM TERM STKFLT XCPU VTALRM PROF IO PWR SYS RTMIN RTMIN+5 RTMAX; do
    number=$((number + 1))
    start "$term-signal$number" "$term" C.UTF-8
    kill -s "$name" "$pid"
    check_given_back
    status=$(cat "$directory/status")
    [ "$status" = $((128 + $(kill -l "$name"))) ] || fail "SIG$name: status $status"
    tmux_ kill-session -t "$pane"
  done

  echo "$term: SIGPIPE and SIGXFSZ end nothing"
  start "$term-pipe" "$term" C.UTF-8
  kill -s PIPE "$pid"
  kill -s XFSZ "$pid"
  expect_event x "$(key "Character 120")"
  expect_event q "$(key "Character 113")"
  next_event_is end
  check_given_back
  [ "$(cat "$directory/status")" = 0 ] || fail "status $(cat "$directory/status") after SIGPIPE and SIGXFSZ"
  tmux_ kill-session -t "$pane"

  echo "$term: SIGTERM, SIGHUP and SIGUSR1 while a child runs reach the child, then the end"
  for name in TERM HUP USR1; do
    start "$term-child-$name" "$term" C.UTF-8
    run_child
    child=$(pgrep -P "$pid")
    [ -n "$child" ] || fail "no child of termcheck"
    kill -s "$name" "$pid"
    check_given_back
    status=$(cat "$directory/status")
    [ "$status" = $((128 + $(kill -l "$name"))) ] || fail "SIG$name with a child: status $status"
    poll gone "$child" || fail "SIG$name: the child still runs"
    tmux_ kill-session -t "$pane"
  done

  echo "$term: a child that ignores SIGTERM is killed after a few seconds, then the end"
  start "$term-child-deaf" "$term" C.UTF-8
  expect_event i "$(key "Character 105")"
  wait_for KIND-LAEUFT
  child=$(pgrep -P "$pid")
  [ -n "$child" ] || fail "no child of termcheck"
  kill -s TERM "$pid"
  check_given_back
  status=$(cat "$directory/status")
  [ "$status" = 143 ] || fail "SIGTERM with a child that ignores it: status $status"
  poll gone "$child" || fail "the child that ignores SIGTERM still runs"
  tmux_ kill-session -t "$pane"

  echo "$term: a child that stops is continued"
  start "$term-child-stop" "$term" C.UTF-8
  run_child
  child=$(pgrep -P "$pid")
  [ -n "$child" ] || fail "no child of termcheck"
  kill -s STOP "$child"
  tmux_ send-keys -t "$pane" -l hallo
  send_bytes $'\r'
  next_event_is "child 3"
  expect_event q "$(key "Character 113")"
  next_event_is end
  check_given_back
  tmux_ kill-session -t "$pane"
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# A short look at a terminal type and locale: picture and colours while
# running and after the end.
fallback() {  # NAME TERM LOCALE PALETTE TITLE GLYPHS GLYPHS_AFTER_END
  echo "$1: $2 in $3"
  start "$1" "$2" "$3"
  check_picture "$5" "$6"
  check_colours "$4"
  expect_event q "$(key "Character 113")"
  next_event_is end
  check_given_back
  check_picture "$5" "$7"
  check_colours "$4"
  tmux_ kill-session -t "$pane"
}

checks_of() {  # TERM
  case $1 in
    tmux-256color)
      suite tmux-256color
      signals tmux-256color
      ;;
    xterm-256color) suite xterm-256color ;;
    xterm)
      fallback eight xterm C.UTF-8 eight "KORAX Terminalprüfung" "$glyphs_unicode" "$glyphs_unicode"
      fallback plain xterm C eight "KORAX Terminalprufung" "$glyphs_line_drawing" "$glyphs_plain"
      ;;
    linux) fallback console linux C.UTF-8 linux "KORAX Terminalprüfung" "$glyphs_unicode" "$glyphs_unicode" ;;
    ansi)
      corner=' '
      fallback scrolling ansi C.UTF-8 eight "KORAX Terminalprüfung" "$glyphs_unicode" "$glyphs_unicode"
      corner=Z
      ;;
    *)
      echo "FAIL: no checks for the terminal type $1" >&2
      exit 1
      ;;
  esac
}

if [ -n "${2:-}" ]; then
  checks_of "$2"
else
  for term in $(sed -n 's/^# terminal types: //p' "$0"); do checks_of "$term"; done
fi
echo "PASS"
