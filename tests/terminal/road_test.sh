#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The whole road as a user meets it, in a real terminal (tmux, 80 x 25),
# with the real scan: korax started on a prefix that does not exist yet sets
# up the ready installation; sample files with two EICAR test files go into
# C:\PROBE.  The options form names both directories; SCAN, drive c: and
# the directory PROBE picked in the lists, with subdirectories and without
# the memory check, finds both test files, and the report viewer shows them;
# CLEAN moves them into C:\QUARANT (a clash gets .001) and leaves every clean
# file as it was; the control panel keeps the logo wallpaper and green
# access keys; BEENDEN leaves the banner and a sane terminal.  A second start
# shows everything again, and its exit leaves the settings as they were.
#
# Usage: road_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8  # row_looks counts characters, not bytes
pane=korax
tmux_lib_start korax-road
[ -x "$korax" ] || fail "no program at $korax"
[ -x "$build/scan" ] || fail "no scanner at $build/scan"

prefix=$work/prefix  # made by korax
c=$prefix/drive_c
home=$work/home      # where the user starts korax: outside every drive but Z:
mkdir "$home"

shows_line() { screen | grep -qE -- "$1"; }
wait_line() { poll shows_line "$1" || fail "no line matches \"$1\""; }
look_is() { [ "$(row_looks "$1" | sed -n "$2p")" = "$3" ]; }  # ROW COLUMN(1-based) LOOK
wait_look() {  # ROW COLUMN LOOK WHAT
  poll look_is "$1" "$2" "$3" || fail "$4 looks \"$(row_looks "$1" | sed -n "$2p")\", not \"$3\""
}
start_korax() {
  start_kept "$home" env TERM=tmux-256color KORAX_PREFIX="$prefix" "$korax"
  wait_for "BEENDEN"
}
# The logo wallpaper and the S of " SCAN " on the menu in green on grey.
expect_desktop_kept() {
  wait_line '^ *KORAX +KORAX +KORAX'
  wait_look 10 37 "32 47 -" "the access key S of SCAN"
}
expect_options() {
  keys M-o
  wait_for "Allgemeine Optionen"
  wait_line '^.{8} +KORAX: C:\\KORAX +'
  wait_line '^.{8} +SCAN: C:\\SCANNER +'
  keys Escape
  wait_for "BEENDEN"
}
expect_banner() {
  expect_given_back
  [ "$(screen_row 1)" = "      KORAX    Telko's  Kalidrom              Programm beendet." ] ||
    fail "the banner row reads \"$(screen_row 1)\""
}
eicar() { printf '%s%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

echo "first start on a new prefix: the ready installation"
[ ! -e "$prefix" ] || fail "the prefix is there before the start"
start_korax
[ -f "$c/KORAX/KORAX3.PRG" ] || fail "no C:\\KORAX\\KORAX3.PRG"
[ "$(readlink "$c/SCANNER/scan")" = "$build/scan" ] || fail "C:\\SCANNER\\scan is not a link to $build/scan"
[ "$(head -n 2 "$c/KORAX3.CFG")" = $'C:\\SCANNER\r\nC:\\KORAX\r' ] || fail "KORAX3.CFG does not name both directories"
printf 'engine=local\r\n' >"$c/SCANNER/SCAN.INI"  # the test database, not the machine's clamd

echo "the samples: clean files and two test viruses in C:\\PROBE, and C:\\QUARANT"
mkdir -p "$c/PROBE/UNTER" "$c/QUARANT"
printf 'Lieber Leser,\r\ndiese Datei ist sauber.\r\n' >"$c/PROBE/BRIEF.TXT"
printf '\264\114\315\041' >"$c/PROBE/ENDE.COM"  # mov ah,4Ch; int 21h
printf '@ECHO OFF\r\nECHO Hallo\r\n' >"$c/PROBE/UNTER/HALLO.BAT"
head -c 3000 /dev/urandom >"$c/PROBE/UNTER/DATEN.BIN"
eicar >"$c/PROBE/EICAR.COM"
eicar >"$c/PROBE/UNTER/EICAR.COM"
cp -a "$c/PROBE" "$work/clean"  # the clean files as they were
rm "$work/clean/EICAR.COM" "$work/clean/UNTER/EICAR.COM"

echo "options: the two directories"
expect_options

echo "SCAN: drive c:, directory PROBE, with subdirectories, no memory check"
keys M-s
wait_for "S C A N N E N"
wait_line ' z: +↓'  # the user's directory is on Z:
keys Up
wait_line ' c: +↓'
wait_line '^.{32}C:\\ '
keys Tab Down Down Enter  # the list starts on C:\; PROBE is the second name
wait_line '^.{32}C:\\ '
wait_line '^.{33}PROBE '
wait_line '^.{34}UNTER '
keys Tab Tab Tab Tab Tab Tab Tab Space Tab Tab Space
wait_line '\[X\] Mit Subdir'
wait_line '\[X\] Kein Speichertest'
keys M-v
poll_seconds=60 wait_for "KORAX scan - Bericht vom"  # a slow machine: the scanner loads its database
wait_for "Befehl: C:\\SCANNER\\scan C:\\PROBE /SUB /NOMEM /REPORT"
wait_for "C:\\PROBE\\EICAR.COM: KORAX.Test.EICAR"
wait_for "C:\\PROBE\\UNTER\\EICAR.COM: KORAX.Test.EICAR"
wait_line 'Infizierte Dateien: +2 '
for find in "$c/PROBE/EICAR.COM" "$c/PROBE/UNTER/EICAR.COM"; do
  cmp -s "$find" <(eicar) || fail "a scan without action changed $find"
done
keys Escape
wait_for "S C A N N E N"
wait_gone "Bericht vom"
keys M-b
wait_for "BEENDEN"

echo "CLEAN: both directories, the finds moved into C:\\QUARANT"
keys M-c
wait_for "Verzeichnis für infizierte Dateien:"
keys 'C:\QUARANT' Tab 'C:\PROBE C:\PROBE\UNTER' Tab Tab Down
wait_line '\(•\) in Verzeichnis bewegen'
keys M-o
poll_seconds=60 wait_for "Befehl: C:\\SCANNER\\SCAN C:\\PROBE C:\\PROBE\\UNTER /MOVE C:\\QUA"
wait_for "C:\\PROBE\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt"
wait_for "C:\\PROBE\\UNTER\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - bewe"  # the viewer's width
# Where each went, in the report the viewer shows: one of them under the
# name with .001.
moves=$(grep -aoE 'EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt nach C:.QUARANT.EICAR.COM(.001)?' \
  "$c/KORAX/KORAXREP.DAT" | sed 's/.*QUARANT.//' | sort | tr '\n' ' ')
[ "$moves" = "EICAR.COM EICAR.COM.001 " ] || fail "the report names the moves as \"$moves\""
keys Escape
wait_for "Verzeichnis für infizierte Dateien:"
[ "$(cd "$c/QUARANT" && ls)" = $'EICAR.COM\nEICAR.COM.001' ] || fail "C:\\QUARANT holds: $(ls "$c/QUARANT")"
for moved in "$c/QUARANT"/*; do cmp -s "$moved" <(eicar) || fail "$moved is not the test file"; done
diff -r "$work/clean" "$c/PROBE" >&2 || fail "C:\\PROBE does not hold the clean files as they were"
keys M-a
wait_for "BEENDEN"

echo "control panel: the logo wallpaper, access keys green"
keys M-o
wait_for "Allgemeine Optionen"
keys M-d
wait_for "Systemsteuerung"
keys Down Down
wait_for "Hintergrundbild:"
keys M-i Up Up
wait_line '^ *KORAX +KORAX +KORAX'
keys M-b Home
wait_for "Vordergrund"
click 10 39  # the third swatch: green
wait_look 10 62 "32 47 -" "the access key O of the panel's OK"
keys Enter
wait_for "Allgemeine Optionen"
keys Escape
wait_for "BEENDEN"
expect_desktop_kept

echo "BEENDEN: the banner, the terminal given back, the files written"
keys M-b
expect_banner
settings=$(cat "$c/KORAX3.CFG")
[ "$(grep -c . "$c/KORAX3.CFG")" = 15 ] || fail "KORAX3.CFG has not 15 lines: $settings"
[ "$(sed -n 1p "$c/KORAX/controlp.ini")" = $' 2 \r' ] || fail "controlp.ini does not keep green access keys"
[ "$(sed -n 19p "$c/KORAX/controlp.ini")" = $' 0 \r' ] || fail "controlp.ini does not keep the logo"
[ -f "$c/KORAX/KORAXREP.DAT" ] || fail "the report is gone although it is kept at exit"
panel=$(cat "$c/KORAX/controlp.ini")

echo "second start: everything is back"
start_korax
expect_desktop_kept
expect_options
keys M-s
wait_for "S C A N N E N"
wait_line '\[X\] Mit Subdir'
wait_line '\[X\] Kein Speichertest'
wait_line '\[ \] Alle Dateien'
keys M-b
wait_for "BEENDEN"
keys M-b
expect_banner
[ "$(cat "$c/KORAX3.CFG")" = "$settings" ] || fail "KORAX3.CFG changed on the second run"
[ "$(cat "$c/KORAX/controlp.ini")" = "$panel" ] || fail "controlp.ini changed on the second run"

echo "PASS"
