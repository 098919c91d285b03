#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scan against clamscan on the same generated tree (about 5,000 files and
# 80 MB) with the same database (an EICAR body signature and 50,000 hash
# signatures): both must report the same finds; the wall times (best of
# three), their ratio (on every core, and on two) and scan's start-up time
# with its test database; then the same tree through one local clamd
# (Debian's clamav-daemon, started here on a Unix socket with the same
# database) against scan's own engine: the same finds, the wall time on
# clamd and its ratio to the own engine's.  All of it is written to standard
# output as one JSON object (bench/run-all.sh files it under
# "scan_vs_clamscan").
#
# Usage: scan-bench.sh <build directory>
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
scan=$build/scan
work=$build/bench-scan
command -v clamscan >/dev/null || { echo "scan-bench: clamscan fehlt (Paket clamav), übersprungen" >&2; echo null; exit 0; }
[ -x "$scan" ] || { echo "scan-bench: kein Programm $scan" >&2; exit 1; }

directories=50
files_per_directory=100
file_size=16384
hash_signatures=50000

now() { date +%s.%N; }
elapsed() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f", to - from }'; }
best_of_three() {  # command...; prints the shortest wall time in seconds
  best=
  for _ in 1 2 3; do
    start=$(now)
    "$@" >/dev/null 2>&1 || [ $? -le 1 ]
    took=$(elapsed "$start" "$(now)")
    if [ -z "$best" ] || awk -v took="$took" -v best="$best" 'BEGIN { exit !(took < best) }'; then best=$took; fi
  done
  echo "$best"
}

# The tree and the database, made once and kept for later runs.
if [ ! -e "$work/ready" ]; then
  rm -rf "$work"
  mkdir -p "$work/tree" "$work/database" "$work/prefix/dosdevices" "$work/empty"
  ln -s ../../tree "$work/prefix/dosdevices/d:"
  d=0
  while [ "$d" -lt "$directories" ]; do
    mkdir -p "$work/tree/dir$d/sub"
    head -c $((files_per_directory * file_size)) /dev/urandom |
      split -b "$file_size" -a 3 - "$work/tree/dir$d/sub/file"
    d=$((d + 1))
  done
  eicar=$(printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*')
  for d in 3 17 29 41; do printf '%s\r\n' "$eicar" >"$work/tree/dir$d/eicar.com"; done
  printf 'Bench.EICAR:0:0:%s\n' "$(printf '%s' "$eicar" | od -An -tx1 -v | tr -d ' \n')" >"$work/database/bench.ndb"
  # Random hashes, and a few of files that are really in the tree.
  awk -v count="$hash_signatures" -v size="$file_size" 'BEGIN {
    srand(7)
    for (i = 0; i < count; i++) {
      hash = ""
      for (j = 0; j < 32; j++) hash = hash substr("0123456789abcdef", int(rand() * 16) + 1, 1)
      printf "%s:%d:Bench.Hash.%d\n", hash, size, i
    }
  }' >"$work/database/bench.hdb"
  for d in 5 23 47; do
    printf '%s:%d:Bench.Hash.Echt.%d\n' "$(md5sum <"$work/tree/dir$d/sub/fileaab" | cut -d' ' -f1)" "$file_size" "$d" \
      >>"$work/database/bench.hdb"
  done
  touch "$work/ready"
fi

files=$(find "$work/tree" -type f | wc -l)
megabytes=$(du -sm "$work/tree" | cut -f1)
cores=$(nproc)

# The finds of both, as "path name" lines relative to the tree.
KORAX_PREFIX=$work/prefix "$scan" d: /SUB /ALL /NOMEM /NOCACHE /DATABASE "$work/database" 2>&1 |
  sed -n 's/^D:\\\(.*\): \([^ ]*\) - .*/\1 \2/p' | tr '\\' '/' | sort >"$work/scan.finds"
clamscan -r -i --no-summary -d "$work/database" "$work/tree" 2>/dev/null |
  sed -n "s|^$work/tree/\(.*\): \([^ ]*\) FOUND\$|\1 \2|p" | sort >"$work/clamscan.finds"
finds=$(wc -l <"$work/scan.finds")
if ! cmp -s "$work/scan.finds" "$work/clamscan.finds" || [ "$finds" -ne 7 ]; then
  echo "scan-bench: scan und clamscan finden nicht dasselbe:" >&2
  diff "$work/scan.finds" "$work/clamscan.finds" >&2 || true
  exit 1
fi

scan_seconds=$(KORAX_PREFIX=$work/prefix best_of_three "$scan" d: /SUB /ALL /NOMEM /NOCACHE /DATABASE "$work/database")
clamscan_seconds=$(best_of_three clamscan -r --no-summary -d "$work/database" "$work/tree")
startup_seconds=$(KORAX_PREFIX=$work/prefix best_of_three "$scan" 'D:\dir0\sub\fileaaa' /NOMEM /NOCACHE)
ratio=$(awk -v clamscan="$clamscan_seconds" -v scan="$scan_seconds" 'BEGIN { printf "%.2f", clamscan / scan }')

# The same on two cores, where the machine has them.
two_cores=null
if command -v taskset >/dev/null && [ "$cores" -ge 2 ]; then
  scan_two=$(KORAX_PREFIX=$work/prefix best_of_three taskset -c 0,1 "$scan" d: /SUB /ALL /NOMEM /NOCACHE /DATABASE "$work/database")
  clamscan_two=$(best_of_three taskset -c 0,1 clamscan -r --no-summary -d "$work/database" "$work/tree")
  two_cores=$(awk -v clamscan="$clamscan_two" -v scan="$scan_two" 'BEGIN { printf "%.2f", clamscan / scan }')
fi

# Through one clamd, where the machine has one to start.
clamd_seconds=null
clamd_over_local=null
clamd=/usr/sbin/clamd
if [ -x "$clamd" ]; then
  rm -rf "$work/clamd"
  mkdir -p "$work/clamd/tmp"
  printf '%s\n' "LocalSocket $work/clamd/clamd.sock" "DatabaseDirectory $work/database" \
    "TemporaryDirectory $work/clamd/tmp" "LogFile $work/clamd/clamd.log" "Foreground yes" >"$work/clamd/clamd.conf"
  "$clamd" -c "$work/clamd/clamd.conf" >"$work/clamd/output" 2>&1 &
  clamd_pid=$!
  trap 'kill "$clamd_pid" 2>/dev/null || true' EXIT
  waited=0
  while [ ! -S "$work/clamd/clamd.sock" ] && [ "$waited" -lt 600 ] && kill -0 "$clamd_pid" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ ! -S "$work/clamd/clamd.sock" ]; then
    echo "scan-bench: clamd startet nicht:" >&2
    cat "$work/clamd/output" "$work/clamd/clamd.log" >&2 || true
    exit 1
  fi
  KORAX_PREFIX=$work/prefix "$scan" d: /SUB /ALL /NOMEM /NOCACHE /SERVER "$work/clamd/clamd.sock" 2>&1 |
    sed -n 's/^D:\\\(.*\): \([^ ]*\) - .*/\1 \2/p' | tr '\\' '/' | sort >"$work/clamd.finds"
  if ! cmp -s "$work/scan.finds" "$work/clamd.finds"; then
    echo "scan-bench: scan findet auf clamd nicht dasselbe wie mit der eigenen Engine:" >&2
    diff "$work/scan.finds" "$work/clamd.finds" >&2 || true
    exit 1
  fi
  clamd_seconds=$(KORAX_PREFIX=$work/prefix best_of_three "$scan" d: /SUB /ALL /NOMEM /NOCACHE /SERVER "$work/clamd/clamd.sock")
  clamd_over_local=$(awk -v local="$scan_seconds" -v clamd="$clamd_seconds" 'BEGIN { printf "%.2f", clamd / local }')
  kill "$clamd_pid"
  wait "$clamd_pid" 2>/dev/null || true
  trap - EXIT
fi

printf '{"files": %d, "megabytes": %d, "cores": %d, "finds": %d, "scan_seconds": %s, "clamscan_seconds": %s, "ratio": %s, "ratio_on_two_cores": %s, "scan_startup_seconds": %s, "scan_on_clamd_seconds": %s, "clamd_over_local_engine": %s}' \
  "$files" "$megabytes" "$cores" "$finds" "$scan_seconds" "$clamscan_seconds" "$ratio" "$two_cores" "$startup_seconds" "$clamd_seconds" "$clamd_over_local"
