#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The focus shows on the real korax in a real terminal (tmux, 80 x 25): on
# the options form the Default button " OK " carries pointers while the
# focus is in a text box or on the check box, and none while it has the
# focus itself; on the focused check box the cursor stands on its mark.  A
# mouse click on a button acts when the button is released over it: moving
# off before the release does nothing.
#
# Usage: focus_and_mouse_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=focus
tmux_lib_start korax-focus
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
"$here/../../demo/make-demo-prefix.sh" "$prefix"
tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
  env TERM=tmux-256color KORAX_PREFIX="$prefix" "$korax"
wait_for "BEENDEN"

marked='► OK ◄'
# The 0-based row and column (in characters) where TEXT begins on the screen.
where() {
  local line row=0
  while IFS= read -r line; do
    if [[ $line == *"$1"* ]]; then
      line=${line%%"$1"*}
      echo "$row ${#line}"
      return
    fi
    row=$((row + 1))
  done < <(screen)
}
cursor_on() {  # ROW COLUMN: the cursor shows there
  [ "$(pane_format '#{cursor_flag} #{cursor_y} #{cursor_x}')" = "1 $1 $2" ]
}

echo "the focus on the Default button: no pointers"
keys M-o
wait_for "Allgemeine Optionen"
wait_for " OK "
lacks "$marked" || fail "the focused Default button carries pointers"

echo "the focus in a text box: the Default button marked"
keys Tab
wait_for "$marked"

echo "back on the Default button"
keys BTab
wait_gone "$marked"

echo "the focus on the check box: the cursor on its mark, the Default button marked"
keys BTab BTab  # " &DeskTop ", then the check box
wait_for "$marked"
read -r row column < <(where "[ ] Datei beim Beenden")
[ -n "${row:-}" ] || fail "no check box \"Datei beim Beenden löschen\""
poll cursor_on "$row" $((column + 1)) ||
  fail "the cursor is at $(pane_format '#{cursor_flag} #{cursor_y} #{cursor_x}'), not on the mark at $row $((column + 1))"

echo "a button pressed and moved off before the release: nothing happens"
keys Escape
wait_for "BEENDEN"
read -r row column < <(where "OPTION")
mouse press "$row" "$column"
mouse drag "$row" $((column + 30))
mouse release "$row" $((column + 30))
# Alt+C opens the clean dialog from the menu, not from the options.
expect_no_effect "Allgemeine Optionen" "a release off the button opened the options" "Infizierte Dateien" M-c
keys Escape
wait_for "BEENDEN"

echo "a button pressed and released over it: it acts on the release"
mouse press "$row" "$column"
# Held, the button looks pushed in: its caption one column on.
pushed_in() { [ "$(where OPTION)" = "$row $((column + 1))" ] || shows "Allgemeine Optionen"; }
poll pushed_in || fail "the held button does not look pushed in"
lacks "Allgemeine Optionen" || fail "the press alone opened the options"
mouse release "$row" "$column"
wait_for "Allgemeine Optionen"

echo "PASS"
