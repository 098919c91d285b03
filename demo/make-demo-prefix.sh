#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes a ready demo installation of KORAX in the prefix directory given:
#   drive_c/            drive C:, with
#     KORAX/KORAX3.PRG    the switch definitions of scan
#     SCANNER/scan        a link to the scan program given (if one is)
#     KORAX3.CFG          the settings, naming C:\SCANNER and C:\KORAX
#     DEMO/               sample directories: clean files, and test viruses
#                         (the EICAR test file and a marker of KORAX's own
#                         test database) made here, never kept in the sources
#     QUARANT/            a directory to move infected files into
#   dosdevices/c:  ->  ../drive_c
#   dosdevices/a:  ->  ../floppy   (left missing: a floppy drive without a disk)
#   dosdevices/z:  ->  /
# Running it again only adds what is missing (a test virus that was deleted
# or moved comes back).  Nothing outside the prefix is touched.
set -eu

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ] || [ -z "$1" ]; then
  echo "Aufruf: $0 <Präfix-Verzeichnis> [scan-Programm]" >&2
  exit 2
fi
prefix=$1
scanner=${2:-}
sources=$(cd "$(dirname "$0")/.." && pwd)
c=$prefix/drive_c

mkdir -p "$c/KORAX" "$c/SCANNER" "$c/QUARANT" "$c/DEMO/BRIEFE" "$c/DEMO/VIREN/TIEFER" "$prefix/dosdevices"

# Points dosdevices/$1 at $2 where the entry does not exist yet; a drive
# already mapped (perhaps by hand) is left as it is.
map_drive() {
  entry=$prefix/dosdevices/$1
  if [ ! -L "$entry" ] && [ ! -e "$entry" ]; then
    ln -s "$2" "$entry"
  fi
}

# Writes file $1 from standard input where it does not exist yet.
add_file() {
  if [ -e "$1" ]; then
    cat >/dev/null
  else
    cat >"$1.neu" && mv "$1.neu" "$1"
  fi
}

map_drive c: ../drive_c
map_drive a: ../floppy
map_drive z: /

if [ ! -e "$c/KORAX/KORAX3.PRG" ]; then
  cp "$sources/scanner/KORAX3.PRG" "$c/KORAX/KORAX3.PRG"
fi
if [ -n "$scanner" ] && [ ! -L "$c/SCANNER/scan" ] && [ ! -e "$c/SCANNER/scan" ]; then
  ln -s "$scanner" "$c/SCANNER/scan"
fi
printf 'C:\\SCANNER\r\nC:\\KORAX\r\n 0 \r\n-1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n/MANY /PAUSE\r\nC:\\TEMP\r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n' |
  add_file "$c/KORAX3.CFG"

# Clean samples.
printf 'Lieber Leser,\r\ndiese Datei ist sauber.\r\n' | add_file "$c/DEMO/BRIEFE/BRIEF.TXT"
printf '@ECHO OFF\r\nECHO Hallo\r\n' | add_file "$c/DEMO/HALLO.BAT"
printf '\264\114\315\041' | add_file "$c/DEMO/ENDE.COM"  # mov ah,4Ch; int 21h
printf '#!/bin/sh\necho sauber\n' | add_file "$c/DEMO/SAUBER.SH"

# Test viruses, put together here: the EICAR test file from its published
# definition (in two halves), and a program carrying the marker of KORAX's
# test database.
printf '%s%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' |
  add_file "$c/DEMO/EICAR.COM"
printf 'MZ%s%s\r\n' 'KORAX-TESTVIRUS' ': harmloses Muster zum Pruefen des Scanners' |
  add_file "$c/DEMO/VIREN/TIEFER/MUSTER.EXE"
