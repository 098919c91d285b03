#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The time to the first verdict on one small file with a database of the
# full one's size, and the peak memory: clamscan, scan with its own engine,
# and scan through a clamd that has the same database loaded (the clamd's
# start-up and its own peak memory apart).  The database is generated here
# once, in the build directory, in the proportions of ClamAV's own: 3 M MD5
# and 1 M SHA-256 file hashes, 1 M section hashes, 60,000 body and 6,000
# logical signatures, and one that finds the file (EICAR).  All three must
# find it.  One JSON object on standard output (bench/run-all.sh files it
# under "full_database").  About four minutes, the first time six.
#
# Usage: database-bench.sh <build directory>
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
scan=$build/scan
work=$build/bench-database
command -v clamscan >/dev/null || { echo "database-bench: clamscan fehlt (Paket clamav), übersprungen" >&2; echo null; exit 0; }
[ -x "$scan" ] || { echo "database-bench: kein Programm $scan" >&2; exit 1; }

. "$(dirname "$0")/signatures.sh"

if [ ! -e "$work/ready" ]; then
  rm -rf "$work"
  mkdir -p "$work/database" "$work/tree" "$work/prefix/dosdevices"
  random_database "$work/database" 3000000 1000000 1000000 60000 6000
  printf '%s\r\n' "$eicar" >"$work/tree/eicar.com"
  ln -s ../../tree "$work/prefix/dosdevices/d:"
  touch "$work/ready"
fi
signatures=$(cat "$work/database"/* | wc -l)

# measure output command...: wall seconds and peak kB, as "seconds kilobytes"
measure() {
  output=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$output" 2>&1 || [ $? -le 1 ]
  tail -n 1 "$work/time"
}
found() { grep -q 'Bench.EICAR' "$1" || { echo "database-bench: $2 findet die Datei nicht:" >&2; cat "$1" >&2; exit 1; }; }

# shorter took best: whether seconds `took` beat the best so far (none yet).
shorter() { [ -z "$2" ] || awk -v took="$1" -v best="$2" 'BEGIN { exit !(took < best) }'; }

# The best of three each, the two in turns, so that a busy moment of the
# machine does not fall on one of them alone.
clamscan_seconds= scan_seconds=
for _ in 1 2 3; do
  # shellcheck disable=SC2046 # its two words
  set -- $(measure "$work/clamscan.out" clamscan --no-summary -d "$work/database" "$work/tree/eicar.com")
  found "$work/clamscan.out" clamscan
  if shorter "$1" "$clamscan_seconds"; then clamscan_seconds=$1 clamscan_kilobytes=$2; fi
  # shellcheck disable=SC2046 # its two words
  set -- $(measure "$work/scan.out" env KORAX_PREFIX="$work/prefix" "$scan" 'D:\eicar.com' /NOMEM /NOCACHE /DATABASE "$work/database")
  found "$work/scan.out" scan
  if shorter "$1" "$scan_seconds"; then scan_seconds=$1 scan_kilobytes=$2; fi
done

clamd=/usr/sbin/clamd
clamd_fields='"clamd_startup_seconds": null, "clamd_peak_kilobytes": null, "scan_on_clamd_seconds": null, "scan_on_clamd_peak_kilobytes": null'
if [ -x "$clamd" ]; then
  rm -rf "$work/clamd"
  mkdir -p "$work/clamd/tmp"
  printf '%s\n' "LocalSocket $work/clamd/clamd.sock" "DatabaseDirectory $work/database" \
    "TemporaryDirectory $work/clamd/tmp" "LogFile $work/clamd/clamd.log" "Foreground yes" >"$work/clamd/clamd.conf"
  start=$(date +%s.%N)
  "$clamd" -c "$work/clamd/clamd.conf" >"$work/clamd/output" 2>&1 &
  clamd_pid=$!
  trap 'kill "$clamd_pid" 2>/dev/null || true' EXIT
  while [ ! -S "$work/clamd/clamd.sock" ] && kill -0 "$clamd_pid" 2>/dev/null; do sleep 0.05; done
  startup=$(awk -v from="$start" -v to="$(date +%s.%N)" 'BEGIN { printf "%.2f", to - from }')
  clamd_kilobytes=$(awk '/^VmHWM:/ { print $2 }' "/proc/$clamd_pid/status")
  # The best of three: the first verdict of a clamd that is running.
  best=
  for _ in 1 2 3; do
    # shellcheck disable=SC2046 # its two words
    set -- $(measure "$work/clamd.out" env KORAX_PREFIX="$work/prefix" "$scan" 'D:\eicar.com' /NOMEM /NOCACHE /SERVER "$work/clamd/clamd.sock")
    found "$work/clamd.out" "scan über clamd"
    if shorter "$1" "$best"; then best=$1 best_kilobytes=$2; fi
  done
  kill "$clamd_pid"
  wait "$clamd_pid" 2>/dev/null || true
  trap - EXIT
  clamd_fields=$(printf '"clamd_startup_seconds": %s, "clamd_peak_kilobytes": %s, "scan_on_clamd_seconds": %s, "scan_on_clamd_peak_kilobytes": %s, "clamscan_over_scan_on_clamd": %s' \
    "$startup" "$clamd_kilobytes" "$best" "$best_kilobytes" "$(awk -v slow="$clamscan_seconds" -v fast="$best" 'BEGIN { printf "%.1f", slow / (fast > 0 ? fast : 0.01) }')")
fi

printf '{"signatures": %d, "clamscan_seconds": %s, "clamscan_peak_kilobytes": %s, "scan_seconds": %s, "scan_peak_kilobytes": %s, %s}' \
  "$signatures" "$clamscan_seconds" "$clamscan_kilobytes" "$scan_seconds" "$scan_kilobytes" "$clamd_fields"
