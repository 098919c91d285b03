#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop of the real korax in a real terminal (tmux, 80 x 25) on a
# fresh demo installation: the first start, without controlp.ini, shows the
# random wallpaper; " &OPTION ", " &DeskTop " opens the control panel, where
# "Ziegelsteine" and the blue button text (a click and the arrow keys in the
# swatch grid) are chosen and kept with "&OK";
# after " &BEENDEN " the next start shows the bricks and the blue texts again.
#
# Usage: desktop_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8  # row_looks counts characters, not bytes
pane=korax
tmux_lib_start korax-desktop
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
status_file=$work/status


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

# The bottom row, which no form covers, and the look of its first cell.
bottom_is() { [ "$(screen_row 24)" = "$1" ]; }
wait_bottom() {  # TEXT LOOK WHAT
  poll bottom_is "$1" || fail "the bottom row does not show $3"
  local look
  look=$(row_looks 24 | sed -n 1p)
  [ "$look" = "$2" ] || fail "$3 looks \"$look\", not \"$2\""
}
random_bottom="┘└└└┌┬┐┬┌┬┤┬┐└┤┐┬┴┴├┐└┤└┤┘┌┤┐┬┌┴┘┴├┴└┬┘├┐└┐┘┘┌┌┤┐├├├┤┌└┬┴└┬┤├┬┘┴┴┌┬┌┤┤└┤┴┌┬┐┐┤┌┬"
brick_bottom=$(printf '──┴───┬─%.0s' {1..10})
# The look of the C of " SCAN " on the menu (the S is the access key).
scan_text_look() { row_looks 10 | sed -n 38p; }

"$here/../../demo/make-demo-prefix.sh" "$prefix"

echo "first start: the random wallpaper (light blue on blue)"
start_korax
wait_bottom "$random_bottom" "94 44 -" "the random wallpaper"
[ "$(scan_text_look)" = "31 47 -" ] || fail "SCAN is not red on light grey but \"$(scan_text_look)\""
[ -z "$(find "$prefix" -iname controlp.ini)" ] || fail "controlp.ini is there before OK"

echo "options, DeskTop"
keys M-o
wait_for "Allgemeine Optionen"
keys M-d
wait_for "Systemsteuerung"
wait_for "Bildschirmelement:"
wait_gone "Allgemeine Optionen"

echo "Desktop, then Ziegelsteine from the wallpaper list"
keys Down Down
wait_for "Hintergrundbild:"
keys M-i Up
wait_bottom "$brick_bottom" "30 41 -" "the bricks"
wait_for "Systemsteuerung"

echo "button text blue: Befehlsschaltfläche and the second swatch"
keys M-b Up
wait_for "Vordergrund"
click 10 37
panel_ok_look() { row_looks 10 | sed -n 63p; }  # the K of "OK"
ok_is_blue() { [ "$(panel_ok_look)" = "34 47 -" ]; }
poll ok_is_blue || fail "the panel's OK is not blue but \"$(panel_ok_look)\""

echo "the arrow keys in the grid: Right to green, Left back to blue"
ok_is_green() { [ "$(panel_ok_look)" = "32 47 -" ]; }
keys Right
poll ok_is_green || fail "Right does not make OK green but \"$(panel_ok_look)\""
keys Left
poll ok_is_blue || fail "Left does not make OK blue again but \"$(panel_ok_look)\""

echo "letters on a swatch are its own: f and a press nothing"
keys f a Right
poll ok_is_green || fail "Right after the letters does not make OK green but \"$(panel_ok_look)\""
shows "Systemsteuerung" || fail "a letter on the swatch closed the panel"
shows "[X] Fensterschattierung" || fail "a letter on the swatch cleared the shadows"
keys Left
poll ok_is_blue || fail "Left does not make OK blue again but \"$(panel_ok_look)\""

echo "OK, back to the options, the menu, and the exit"
keys Enter
wait_for "Allgemeine Optionen"
wait_gone "Systemsteuerung"
keys Escape
wait_for "BEENDEN"
keys Escape
poll ended || fail "korax does not end"
[ "$(cat "$status_file")" = 0 ] || fail "korax ended with status $(cat "$status_file")"
ini=$(find "$prefix" -iname controlp.ini)
[ -n "$ini" ] || fail "no controlp.ini written"
[ "$(wc -l <"$ini")" = 19 ] || fail "controlp.ini has $(wc -l <"$ini") lines"
[ "$(sed -n 5p "$ini")" = $' 1 \r' ] || fail "line 5 of controlp.ini is \"$(sed -n 5p "$ini")\""
[ "$(sed -n 19p "$ini")" = $' 1 \r' ] || fail "line 19 of controlp.ini is \"$(sed -n 19p "$ini")\""

echo "next start: the bricks and the blue button texts are back"
start_korax
wait_bottom "$brick_bottom" "30 41 -" "the bricks"
[ "$(scan_text_look)" = "34 47 -" ] || fail "SCAN is not blue but \"$(scan_text_look)\""
keys Escape
poll ended || fail "korax does not end"

echo "PASS"
