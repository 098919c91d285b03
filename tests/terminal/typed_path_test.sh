#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Typed paths and long report lines in a real terminal (tmux, 80 x 25) with
# the real program and a stand-in scanner: a move directory with double
# quotes in the clean dialog rings the bell, keeps the dialog with the focus
# on the entry and runs nothing; put right, the move runs as one, and the
# report viewer shows every line of a report whose first line is 300 KB
# long.  A program directory with a quote keeps the options form open the
# same way.
#
# Usage: typed_path_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=korax
tmux_lib_start korax-typed-path
[ -x "$korax" ] || fail "no program at $korax"

prefix=$work/prefix
log=$work/runs
output=$work/output

"$here/../../demo/make-demo-prefix.sh" "$prefix"
printf 'C:\\SCANNER\r\nC:\\KORAX\r\n' >"$prefix/drive_c/KORAX3.CFG"
mkdir -p "$prefix/drive_c/SCANNER" "$prefix/drive_c/KORAX"
rm -f "$prefix/drive_c/SCANNER/scan"  # never write through a link to a real scanner
# The stand-in records its command line and writes a report of eleven
# lines, the first of them 300 KB long, to C:\KORAX\KORAXREP.DAT.
cat >"$prefix/drive_c/SCANNER/scan" <<'EOF'
#!/bin/sh
printf '%s\n' "$CMDLINE" >>"$SCAN_LOG"
report=$KORAX_PREFIX/drive_c/KORAX/KORAXREP.DAT
{
  printf 'Lange Zeile '
  head -c 307200 /dev/zero | tr '\0' x
  printf '\r\n'
  line=2
  while [ "$line" -le 11 ]; do
    printf 'Zeile %d\r\n' "$line"
    line=$((line + 1))
  done
} >"$report"
EOF
chmod +x "$prefix/drive_c/SCANNER/scan"

bells() { tr -dc '\a' <"$output" | wc -c; }
more_bells_than() { (($(bells) > $1)); }
# A line of the screen matching the extended regular expression.
shows_line() { screen | grep -qE -- "$1"; }
wait_line() { poll shows_line "$1" || fail "no line matches \"$1\""; }

tmux_ new-session -d -s "$pane" -x 80 -y 25 -c "$prefix/drive_c" \
  env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_LOG="$log" sh -c '"$1"; exec sleep 600' sh "$korax"
wait_for "BEENDEN"
: >"$output"
tmux_ pipe-pane -t "$pane" "cat >>'$output'"

echo "clean dialog: a move directory with quotes is refused"
keys M-c
wait_for "Verzeichnis für infizierte Dateien:"
# The focus starts on the move directory; then the targets, the box and
# the two options.
keys 'Q:\X" /DEL "Y' Tab 'C:\' Tab Tab Tab Space
wait_for "(•) in Verzeichnis bewegen"
wait_for 'Q:\X" /DEL "Y'
before=$(bells)
keys M-o
poll more_bells_than "$before" || fail "no bell for the refused move directory"
shows "Verzeichnis für infizierte Dateien:" || fail "the clean dialog went away"
[ ! -e "$log" ] || fail "the scanner ran: $(cat "$log")"

echo "put right, the move runs as one, and every line of the report shows"
# The focus is back on the move directory, at its end.
keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace 'QUARANT' M-o
wait_for "Lange Zeile xxxxxxxx"
[ "$(tail -n 1 "$log")" = 'C:\SCANNER\SCAN C:\ /MOVE Q:\QUARANT /REPORT C:\KORAX\KORAXREP.DAT' ] ||
  fail "the scanner got \"$(tail -n 1 "$log")\""
for line in 2 3 4 5 6 7 8 9 10 11; do
  wait_line "Zeile $line +"
done
lacks "zu lang" || fail "the too-long notice shows for a report of eleven lines"
keys Escape
wait_for "Verzeichnis für infizierte Dateien:"
keys M-a
wait_for "BEENDEN"

echo "options form: a program directory with a quote keeps the form"
keys M-o
wait_for "Allgemeine Optionen"
keys M-k End '"'
wait_for 'C:\KORAX"'
before=$(bells)
keys Enter
poll more_bells_than "$before" || fail "no bell for the refused program directory"
shows "Allgemeine Optionen" || fail "the options form went away"
keys BSpace Enter
wait_for "BEENDEN"
tmux_ pipe-pane -t "$pane"

keys Escape
wait_for "Programm beendet."
# The settings written at the exit hold what the entries held.
grep -qF 'C:\KORAX' "$prefix/drive_c/KORAX3.CFG" || fail "the program directory was not written back"
if grep -qF '"' "$prefix/drive_c/KORAX3.CFG"; then fail "a quote was written back"; fi
echo "ok"
