#!/bin/sh
# Makes a ready demo installation of KORAX in the prefix directory given:
#   drive_c/            drive C:, with the program directory C:\KORAX
#   dosdevices/c:  ->  ../drive_c
#   dosdevices/a:  ->  ../floppy   (left missing: a floppy drive without a disk)
#   dosdevices/z:  ->  /
# Running it again changes nothing that is already in place.  Nothing
# outside the prefix is touched.
set -eu

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "Aufruf: $0 <Präfix-Verzeichnis>" >&2
  exit 2
fi
prefix=$1

mkdir -p "$prefix/drive_c/KORAX" "$prefix/dosdevices"

# Points dosdevices/$1 at $2 where the entry does not exist yet; a drive
# already mapped (perhaps by hand) is left as it is.
map_drive() {
  entry=$prefix/dosdevices/$1
  if [ ! -L "$entry" ] && [ ! -e "$entry" ]; then
    ln -s "$2" "$entry"
  fi
}

map_drive c: ../drive_c
map_drive a: ../floppy
map_drive z: /
