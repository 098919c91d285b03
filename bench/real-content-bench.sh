#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scan against clamscan and clamdscan on the machine's own files (by
# default /usr/lib, /usr/share/doc and /usr/bin: tens of thousands of files
# and some GB, libraries, programs, archives and documents, large files
# among them), with every file scanned (/ALL), the same database and the
# same limits for all three.  The database finds EICAR and three files of
# the tree by their hashes; all must report the same finds.  Measured: the
# wall time of scan on every core and on two (taskset), of clamscan (one
# run: it uses one core whatever it is given), and of clamdscan
# --multiscan --fdpass through a clamd of the bench's own on every core
# (its start-up apart); the ratios to clamscan; the largest file's own
# time and the work over the cores, the two bounds of a run.  One JSON
# object on standard output (bench/run-all.sh files it under
# "real_content").  It takes several minutes, most of them clamscan's.
#
# Usage: real-content-bench.sh <build directory>
# REAL_CONTENT: the directories to scan instead (blank-separated).
set -eu
. "$(dirname "$0")/signatures.sh"

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
scan=$build/scan
work=$build/bench-real
directories=${REAL_CONTENT:-/usr/lib /usr/share/doc /usr/bin}
command -v clamscan >/dev/null || { echo "real-content: clamscan fehlt (Paket clamav), übersprungen" >&2; echo null; exit 0; }
[ -x "$scan" ] || { echo "real-content: kein Programm $scan" >&2; exit 1; }

now() { date +%s.%N; }
elapsed() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.2f", to - from }'; }
ratio() { awk -v slow="$1" -v fast="$2" 'BEGIN { printf "%.2f", slow / fast }'; }
timed() {  # output file, command...; the wall and the processor seconds go to $work/time
  output=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$output" 2>&1 || [ $? -le 1 ]
}
wall() { tail -n 1 "$work/time" | cut -d' ' -f1; }
processor() { tail -n 1 "$work/time" | awk '{ printf "%.2f", $2 + $3 }'; }

# The same limits as scan's own (EngineLimits) for clamscan and clamd.
limits_clamscan="--max-filesize=2047M --max-scansize=8192M --max-recursion=40 --max-files=100000
  --max-scantime=600000 --pcre-max-filesize=2047M --alert-exceeds-max=yes"

rm -rf "$work"
mkdir -p "$work/database" "$work/prefix/dosdevices" "$work/clamd/tmp"
ln -s / "$work/prefix/dosdevices/z:"
eicar_signature >"$work/database/bench.ndb"
# Three files of the tree, known by their hashes, are the finds.
# shellcheck disable=SC2086 # the directories' words
find $directories -type f -size +20k 2>/dev/null | sort >"$work/candidates"
awk -v count="$(wc -l <"$work/candidates")" 'NR == int(count / 4) || NR == int(count / 2) || NR == int(count * 3 / 4)' \
  "$work/candidates" >"$work/known"
n=0
while read -r known; do
  n=$((n + 1))
  printf '%s:%d:Bench.Known.%d\n' "$(md5sum <"$known" | cut -d' ' -f1)" "$(stat -c %s "$known")" "$n"
done <"$work/known" >"$work/database/bench.hdb"

dos_targets=
for directory in $directories; do dos_targets="$dos_targets Z:$(printf '%s' "$directory" | tr / '\\')"; done
report_dos="Z:$(printf '%s' "$work" | tr / '\\')\\REPORT.DAT"
run_scan() {  # output file, [taskset words]
  output=$1
  shift
  # shellcheck disable=SC2086 # the targets' words
  timed "$output" env KORAX_PREFIX="$work/prefix" "$@" "$scan" $dos_targets /SUB /ALL /NOMEM /NOCACHE /DATABASE "$work/database" /REPORT "$report_dos"
}
scan_finds() { LC_ALL=C sed -n 's/^Z:\\\(.*\): \([^ ]*\) - .*/\1 \2/p' "$1" | tr '\\' '/' | sed 's|^|/|' | sort; }

# A first run fills the page cache, so that no one pays for the disk.
run_scan "$work/warm.out"
counted=$(LC_ALL=C sed -n 's/.*Dateien: *\([0-9.]*\) (\([0-9.]*\),[0-9]* MB).*/\1 \2/p' "$work/REPORT.DAT" | head -n 1 | tr -d '.')
files=${counted% *}
megabytes=${counted#* }

cores=$(nproc)
run_scan "$work/scan.out"
scan_seconds=$(wall)
cpu_seconds=$(processor)
scan_finds "$work/REPORT.DAT" >"$work/scan.finds"
two_seconds=null
if command -v taskset >/dev/null && [ "$cores" -ge 2 ]; then
  run_scan "$work/scan-two.out" taskset -c 0,1
  two_seconds=$(wall)
fi

# shellcheck disable=SC2086 # the options' and directories' words
timed "$work/clamscan.out" clamscan -r -i --no-summary $limits_clamscan -d "$work/database" $directories
clamscan_seconds=$(wall)
LC_ALL=C sed -n 's|^\(.*\): \([^ ]*\) FOUND$|\1 \2|p' "$work/clamscan.out" | sort >"$work/clamscan.finds"
if ! cmp -s "$work/scan.finds" "$work/clamscan.finds" || [ "$(wc -l <"$work/scan.finds")" -lt 3 ]; then
  echo "real-content: scan und clamscan finden nicht dasselbe:" >&2
  diff "$work/scan.finds" "$work/clamscan.finds" >&2 || true
  exit 1
fi

# The bounds: the largest file's own time, and all the work over the cores.
# shellcheck disable=SC2086 # the directories' words
largest=$(find $directories -type f -printf '%s %p\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-)
timed "$work/largest.out" env KORAX_PREFIX="$work/prefix" "$scan" "Z:$(printf '%s' "$largest" | tr / '\\')" /ALL /NOMEM /NOCACHE /DATABASE "$work/database"
largest_seconds=$(wall)

# clamdscan through a clamd of the bench's own, a thread per core.
clamd_seconds=null
clamd_startup=null
clamd=/usr/sbin/clamd
if [ -x "$clamd" ] && command -v clamdscan >/dev/null; then
  printf '%s\n' "LocalSocket $work/clamd/clamd.sock" "DatabaseDirectory $work/database" \
    "TemporaryDirectory $work/clamd/tmp" "LogFile $work/clamd/clamd.log" "Foreground yes" "MaxThreads $cores" \
    "MaxFileSize 2047M" "MaxScanSize 4095M" "MaxRecursion 40" "MaxFiles 100000" "MaxScanTime 600000" \
    "PCREMaxFileSize 2047M" "AlertExceedsMax yes" >"$work/clamd/clamd.conf"
  start=$(now)
  "$clamd" -c "$work/clamd/clamd.conf" >"$work/clamd/output" 2>&1 &
  clamd_pid=$!
  trap 'kill "$clamd_pid" 2>/dev/null || true' EXIT
  while [ ! -S "$work/clamd/clamd.sock" ] && kill -0 "$clamd_pid" 2>/dev/null; do sleep 0.05; done
  clamd_startup=$(elapsed "$start" "$(now)")
  # shellcheck disable=SC2086 # the directories' words
  timed "$work/clamdscan.out" clamdscan -c "$work/clamd/clamd.conf" --multiscan --fdpass -i --no-summary $directories
  clamd_seconds=$(wall)
  LC_ALL=C sed -n 's|^\(.*\): \([^ ]*\) FOUND$|\1 \2|p' "$work/clamdscan.out" | sort >"$work/clamdscan.finds"
  if ! cmp -s "$work/scan.finds" "$work/clamdscan.finds"; then
    echo "real-content: clamdscan findet nicht dasselbe wie scan:" >&2
    diff "$work/scan.finds" "$work/clamdscan.finds" >&2 || true
    exit 1
  fi
  kill "$clamd_pid"
  wait "$clamd_pid" 2>/dev/null || true
  trap - EXIT
fi

two_ratio=null
[ "$two_seconds" = null ] || two_ratio=$(ratio "$clamscan_seconds" "$two_seconds")
clamd_ratio=null
[ "$clamd_seconds" = null ] || clamd_ratio=$(ratio "$clamscan_seconds" "$clamd_seconds")
printf '{"directories": "%s", "files": %s, "megabytes": %s, "cores": %d, "finds": %d, "scan_seconds": %s, "scan_on_two_cores_seconds": %s, "clamscan_seconds": %s, "ratio": %s, "ratio_on_two_cores": %s, "clamdscan_multiscan_seconds": %s, "clamdscan_ratio": %s, "clamd_startup_seconds": %s, "largest_file": "%s", "largest_file_seconds": %s, "scan_cpu_seconds": %s, "work_over_cores_seconds": %s}' \
  "$directories" "${files:-0}" "${megabytes:-0}" "$cores" "$(wc -l <"$work/scan.finds")" "$scan_seconds" "$two_seconds" \
  "$clamscan_seconds" "$(ratio "$clamscan_seconds" "$scan_seconds")" "$two_ratio" "$clamd_seconds" "$clamd_ratio" \
  "$clamd_startup" "$largest" "$largest_seconds" "$cpu_seconds" "$(awk -v cpu="$cpu_seconds" -v cores="$cores" 'BEGIN { printf "%.2f", cpu / cores }')"
