#!/bin/bash
# The real korax in a real terminal (tmux, 80 x 25) on a fresh demo
# installation: the menu and its running clock, the options form and back,
# the Info form and back, then the delete-at-exit box ticked, a report file
# in the program directory, and the exit: the banner stays on the screen and
# the report file is gone.
#
# Usage: korax_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
work=$(mktemp -d)
prefix=$work/prefix
socket=korax-app-$$

tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux_ capture-pane -p -t korax; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen >&2 || true
  exit 1
}
# Polls the screen until `test_command text` holds, for up to ten seconds.
poll() {
  local deadline=$((SECONDS + 10))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
shows() { screen | grep -qF -- "$1"; }
lacks() { ! shows "$1"; }
wait_for() { poll shows "$1" || fail "\"$1\" does not show"; }
wait_gone() { poll lacks "$1" || fail "\"$1\" does not go away"; }
clock() { screen | grep -oE '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' | head -n 1; }
pane_dead() { [ "$(tmux_ display-message -p -t korax '#{pane_dead}')" = 1 ]; }

[ -x "$korax" ] || fail "no program at $korax"
"$here/../../demo/make-demo-prefix.sh" "$prefix"

tmux_ new-session -d -s korax -x 80 -y 25 -c "$prefix/drive_c" \
  env TERM=tmux-256color KORAX_PREFIX="$prefix" "$korax"
# Keep the pane after the program ends, to read the banner it leaves.
tmux_ set-option -t korax remain-on-exit on

echo "menu"
for caption in "KORAX" "SCAN" "OPTION" "CLEAN" "BEENDEN"; do wait_for "$caption"; done

echo "clock"
poll test -n "$(clock)" || fail "no clock"
first=$(clock)
clock_moved() { [ "$(clock)" != "$first" ]; }
poll clock_moved || fail "the clock stands at $first"

echo "options and back with Esc"
tmux_ send-keys -t korax M-o
wait_for "Allgemeine Optionen"
wait_gone "BEENDEN"
tmux_ send-keys -t korax Escape
wait_gone "Allgemeine Optionen"
wait_for "BEENDEN"

echo "options with Enter on OPTION, which kept the focus"
tmux_ send-keys -t korax Enter
wait_for "Allgemeine Optionen"

echo "Info and back"
tmux_ send-keys -t korax M-i
wait_for "Info..."
wait_for "KORAX Virenschutz"
wait_gone "Allgemeine Optionen"
tmux_ send-keys -t korax Escape
wait_for "Allgemeine Optionen"
wait_gone "KORAX Virenschutz"

echo "delete the report at exit"
checked() { screen | grep -qE '\[[xX√■]\] *Datei beim Beenden löschen'; }
tmux_ send-keys -t korax M-l
poll checked || fail "the box \"Datei beim Beenden löschen\" is not ticked"
printf 'Bericht\r\n' >"$prefix/drive_c/koraxrep.dat"
tmux_ send-keys -t korax Escape
wait_for "BEENDEN"
tmux_ send-keys -t korax Escape

echo "exit banner"
poll pane_dead || fail "korax does not end"
status=$(tmux_ display-message -p -t korax '#{pane_dead_status}')
[ "$status" = 0 ] || fail "korax ended with status $status"
banner=$(screen | sed -n 2p)
[[ "$banner" == "      KORAX    Telko's  Kalidrom              Programm beendet."* ]] ||
  fail "banner row reads \"$banner\""
[ ! -e "$prefix/drive_c/koraxrep.dat" ] || fail "koraxrep.dat is still there"

echo "PASS"
