#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real korax: output it cannot write (--version into a full disk) and
# terminals that cannot show the screen (TERM=dumb, no TERM) end it with
# status 1 and a message of its own.  Then in a real terminal (tmux,
# 80 x 25) on a fresh demo installation: the menu and its running clock, the options form and back,
# the Info form and back, then the delete-at-exit box ticked, a report file
# in the program directory, and the exit: the banner stays in the pane, in
# its colours, on a screen cleared in light grey on black, and the report
# file is gone.  A second run finds the box ticked again (the settings file
# keeps it); cleared, the exit leaves the report file alone.
#
# Usage: korax_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8  # row_looks counts characters, not bytes
pane=korax
tmux_lib_start korax-app
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
# In the program directory C:\KORAX that the installation's settings name.
report=$prefix/drive_c/KORAX/koraxrep.dat
status_file=$work/status

clock() { screen | grep -oE '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' | head -n 1 || true; }
has_clock() { [ -n "$(clock)" ]; }

# Starts korax in the demo installation's drive C:.  A shell around it
# keeps the pane open after korax has ended, without writing anything to
# it, so that the screen korax leaves can be read; korax's exit status goes
# into a file.
start_korax() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  local keep_pane='"$1"; echo "$?" >"$2.new" && mv "$2.new" "$2"; exec sleep 600'
  tmux_restart
  rm -f "$status_file"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
    env TERM=tmux-256color KORAX_PREFIX="$prefix" sh -c "$keep_pane" sh "$korax" "$status_file"
  wait_for "BEENDEN"
}
ended() { [ -s "$status_file" ]; }

# The looks of columns FIRST to LAST (1-based) of the banner row must all
# be LOOK ("97 40 -": white on black, no attributes).
banner_looks() {  # FIRST LAST LOOK WHAT
  local looks
  looks=$(row_looks 1 | sed -n "$1,$2p" | sort -u)
  [ "$looks" = "$3" ] || fail "$4 in columns $1 to $2 looks \"$looks\", not \"$3\""
}
# Waits for korax to end with status 0 and checks the banner it leaves.
expect_banner() {
  poll ended || fail "korax does not end"
  local status
  status=$(cat "$status_file")
  [ "$status" = 0 ] || fail "korax ended with status $status"
  [ "$(screen_row 1)" = "      KORAX    Telko's  Kalidrom              Programm beendet." ] ||
    fail "the banner row reads \"$(screen_row 1)\""
  banner_looks 7 11 "97 40 -" "KORAX"
  banner_looks 12 32 "91 40 -" "Telko's  Kalidrom"
  banner_looks 47 63 "37 40 -" "the closing line"
  [ "$(screen | grep -c .)" = 1 ] || fail "more than the banner row is left"
  # Cleared in light grey on black, as the program clears, not in the
  # terminal's own colours.
  local row looks
  for row in 0 2 24; do
    looks=$(row_looks "$row" | sort -u)
    [ "$looks" = "37 40 -" ] || fail "row $row after the end looks \"$looks\", not light grey on black"
  done
}

"$here/../../demo/make-demo-prefix.sh" "$prefix"

echo "output that cannot be written is no success"
for option in --version --help; do
  if "$korax" "$option" >/dev/full 2>"$work/stderr"; then fail "korax $option >/dev/full ends with status 0"; fi
  grep -q "korax: Ausgabe nicht geschrieben" "$work/stderr" || fail "korax $option >/dev/full says: $(cat "$work/stderr")"
done

echo "a terminal that cannot show the screen"
# An unknown type is drawn as xterm (any_terminal_test.sh); with no TERM at
# all nothing is known of the terminal.
for type in dumb ''; do
  tmux_restart
  rm -f "$status_file"
  # shellcheck disable=SC2016 # expanded by the inner shell
  tmux_ new-session -d -s "$pane" -x 200 -y 25 \
    env -u TERM ${type:+TERM="$type"} KORAX_PREFIX="$prefix" sh -c '"$1"; echo "$?" >"$2"; exec sleep 600' sh "$korax" "$status_file"
  poll ended || fail "korax does not end with TERM=$type"
  [ "$(cat "$status_file")" = 1 ] || fail "TERM=$type: status $(cat "$status_file")"
  wait_for "korax: Terminal"
  wait_for "TERM=xterm-256color setzen"
  lacks "basic_string" || fail "TERM=$type: a library's message"
done

echo "menu"
start_korax
for caption in "─=≡ KORAX ≡=─" "SCAN" "OPTION" "CLEAN" "BEENDEN"; do wait_for "$caption"; done

echo "clock"
poll has_clock || fail "no clock"
first=$(clock)
clock_moved() { [ "$(clock)" != "$first" ]; }
poll clock_moved || fail "the clock stands at $first"

echo "options and back with Esc"
keys M-o
wait_for "Allgemeine Optionen"
wait_gone "BEENDEN"
keys Escape
wait_gone "Allgemeine Optionen"
wait_for "BEENDEN"

echo "options with Enter on OPTION, which kept the focus"
keys Enter
wait_for "Allgemeine Optionen"

echo "Info and back"
keys M-i
wait_for "Info..."
wait_for "KORAX Virenschutz"
wait_gone "Allgemeine Optionen"
keys Escape
wait_for "Allgemeine Optionen"
wait_gone "KORAX Virenschutz"

echo "exit with the delete-at-exit box ticked"
checked() { screen | grep -qE '\[[xX√■]\] *Datei beim Beenden löschen'; }
keys M-l
poll checked || fail "the box \"Datei beim Beenden löschen\" is not ticked"
printf 'Bericht\r\n' >"$report"
keys Escape
wait_for "BEENDEN"
keys Escape
expect_banner
[ ! -e "$report" ] || fail "koraxrep.dat is still there"

echo "second start: the box comes back ticked from the settings file; cleared, the report stays"
printf 'Bericht\r\n' >"$report"
start_korax
keys M-o
wait_for "Allgemeine Optionen"
poll checked || fail "the box \"Datei beim Beenden löschen\" did not come back ticked"
keys M-l
unchecked() { ! checked; }
poll unchecked || fail "the box \"Datei beim Beenden löschen\" does not clear"
keys Escape
wait_for "BEENDEN"
keys Escape
expect_banner
[ -e "$report" ] || fail "koraxrep.dat was removed although the box is clear"

echo "PASS"
