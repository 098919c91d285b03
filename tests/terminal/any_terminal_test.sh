#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real korax in terminals it was not made for (tmux, 80 x 25): a TERM
# the machine has no description for (kitty, foot and the like over ssh) is
# drawn as xterm-256color, in colour, with a line at the end that says so,
# and the scanner it runs gets the user's own TERM; its report viewer moves
# sideways over a find with a long path (Right to its end, Left, Home back,
# Down still pages).  NO_COLOR draws without any colour, the focus and the
# marks still seen; NO_COLOR empty draws in colour.  A locale whose
# character set is ASCII spells the umlauts out (ae, oe, ue).
#
# Usage: any_terminal_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8  # row_looks counts characters, not bytes
pane=korax
tmux_lib_start korax-any-terminal
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
"$here/../../demo/make-demo-prefix.sh" "$prefix"
printf 'C:\\SCANNER\r\nC:\\KORAX\r\n' >"$prefix/drive_c/KORAX3.CFG"
mkdir -p "$prefix/drive_c/SCANNER"
rm -f "$prefix/drive_c/SCANNER/scan"  # never write through a link to a real scanner
cp "$here/scanner/scan-long-find" "$prefix/drive_c/SCANNER/scan"

# Starts korax with the environment given (NAME=VALUE ...) in drive C:;
# standard error and the exit status are kept, the pane stays open.
start_korax() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  local keep_pane='"$1" 2>"$2.stderr"; echo "$?" >"$2.new" && mv "$2.new" "$2"; cat "$2.stderr"; exec sleep 600'
  tmux_restart
  rm -f "$work/status" "$work/status.stderr" "$work/term"
  tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
    env KORAX_PREFIX="$prefix" SCAN_TERM="$work/term" "$@" sh -c "$keep_pane" sh "$korax" "$work/status"
  wait_for "BEENDEN"
}
ended() { [ -s "$work/status" ]; }
# Esc on the menu ends korax; it must end with status 0.
quit_korax() {
  keys Escape
  wait_for "Programm beendet."
  poll ended || fail "korax does not end"
  [ "$(cat "$work/status")" = 0 ] || fail "korax ended with status $(cat "$work/status"): $(cat "$work/status.stderr")"
}
# The looks of every cell of the screen, one a line, into $work/looks.
all_looks() { for row in $(seq 0 24); do row_looks "$row"; done >"$work/looks"; }
coloured() { all_looks && grep -qvE '^- - ' "$work/looks"; }

echo "an unknown terminal type: drawn as xterm-256color, in colour"
start_korax TERM=xterm-kitty
coloured || fail "the menu shows no colours"
row_looks 0 >"$work/looks"
grep -qE ' (4[0-7]|10[0-7]) ' "$work/looks" || fail "the wallpaper has no background colour"

echo "the scanner gets the user's TERM; the viewer moves sideways over a long find"
keys M-s
wait_for "S C A N N E N"
keys M-l
wait_for "SCAN-Bericht"
[ "$(cat "$work/term")" = xterm-kitty ] || fail "the scanner got TERM=$(cat "$work/term")"
wait_for '│C:\ORDNER01\ORDNER02\ORDNER03\ORDNER04\ORDNER05\ORDNER06\ORD│'
keys Right
wait_for '│\ORDNER03\ORDNER04\ORDNER05\ORDNER06\ORDNER07\ORDNER08\ORDNE│'
wait_gone "SCAN-Bericht"  # the short lines are left of the window now
keys Right Right Right
wait_for '│R09\ORDNER10\EICAR.COM: KORAX.Test.EICAR - gelöscht '
# The end of the longest line is in sight: Right goes no further, so Left
# comes back to the window before.
keys Right Left
wait_for '│NER07\ORDNER08\ORDNER09\ORDNER10\EICAR.COM: KORAX.Test.EICAR│'
keys Home
wait_for "SCAN-Bericht"
wait_for 'C:\ORDNER01\'
wait_for "Zeile 17"
keys Down
wait_for "Zeile 18"
wait_gone "SCAN-Bericht"
keys Escape
wait_for "S C A N N E N"
keys M-b
wait_for "BEENDEN"
quit_korax
wait_for "korax: Terminaltyp „xterm-kitty“ unbekannt, gezeichnet wie für xterm-256color"

echo "NO_COLOR: no colour anywhere, the focus and the marks seen"
start_korax TERM=xterm-256color NO_COLOR=1
coloured && fail "a colour shows with NO_COLOR"
all_looks
grep -qE ' r$' "$work/looks" || fail "nothing is shown reversed"
# The focused button is framed with double lines.
framed() { [[ "$(screen_row "$1")" == *"$2═════"* || "$(screen_row "$1")" == *"$2─────"* ]]; }
framed 9 ╔ || fail "the focused SCAN button has no double frame"
keys Tab
poll framed 12 ╔ || fail "the focus does not show on OPTION"
framed 9 ┌ || fail "SCAN keeps its double frame without the focus"
keys M-c
wait_for "(•) löschen"
wait_for "[ ] von Viren säubern"
coloured && fail "a colour shows with NO_COLOR in the clean dialog"
keys Escape
wait_for "BEENDEN"
quit_korax
lacks "korax: Terminaltyp" || fail "a known terminal is said to be unknown"

echo "NO_COLOR empty: colours"
start_korax TERM=xterm-256color NO_COLOR=
coloured || fail "no colours with an empty NO_COLOR"
quit_korax

echo "an ASCII locale: the umlauts spelt out"
start_korax TERM=xterm LC_ALL=C
keys M-c
wait_for "Verzeichnis fuer infizierte Dateien:"
wait_for "von Viren saeubern"
wait_for ") loeschen"
lacks "loschen" || fail "an umlaut drops"
keys Escape
wait_for "BEENDEN"
quit_korax

echo "PASS"
