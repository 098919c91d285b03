#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The verdict cache's store at its bound and a first scan's memory with the
# cache.  First a scan (with /ALL) of a small tree of 100 files known from
# an earlier scan, twice: with the store as that scan left it, and with
# the same store (the same key) filled by verdict_store_fill.cpp to the
# cache's bound, 3,000,000 states and as many digests; what the second
# costs more than the first (best of five wall times; the peak resident
# memory, the pages of the mapped store read included: an upper bound of
# the private memory it adds) is what opening, using and closing a full
# store costs a run.  Then one run more with a new file, which keeps it and
# so sweeps the full store (due, and over the bound).  Then the first scan with /ALL of 200,000 small files, each of its
# own contents, with an empty cache and with /NOCACHE: the peaks of both,
# and what the cache adds: there the private memory is the run's peak
# RssAnon, sampled every 20 ms.  The peak resident memory is always
# /usr/bin/time's.  One JSON
# object on standard output (bench/run-all.sh files it under
# "scan_cache_store").
#
# Usage: scan-cache-store-bench.sh <build directory>
# STORE_ENTRIES: the count of made-up states and digests (3,000,000).
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/scan
work=$build/bench-cache-store
entries=${STORE_ENTRIES:-3000000}
[ -x "$scan" ] || { echo "scan-cache-store: kein Programm $scan" >&2; exit 1; }

# The trees, made once and kept for later runs: each file a line of its
# own, so that no two hold the same.
make_tree() {  # directory, directories, files in each
  [ -e "$1/ready" ] && return
  rm -rf "$1"
  python3 - "$1" "$2" "$3" <<'PYTHON'
import os, sys
root, directories, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(directories):
    os.makedirs(f"{root}/dir{d}")
    for f in range(files):
        with open(f"{root}/dir{d}/file{f:04d}.txt", "w") as out:
            out.write(f"Datei {f} in Verzeichnis {d}\n")
PYTHON
  touch "$1/ready"
}
make_tree "$work/known" 1 100
make_tree "$work/large" 200 1000
mkdir -p "$work/prefix/dosdevices"
ln -sfn "$work" "$work/prefix/dosdevices/d:"
"${CXX:-c++}" -std=c++20 -O2 -I "$here/.." "$here/verdict_store_fill.cpp" "$here/../scanner/cache/verdict_record.cpp" \
  -llmdb -o "$work/verdict_store_fill"
# A state is kept only once it is two seconds old.
sleep 2

now() { date +%s.%N; }
# One run of scan (the tree, the cache home or none for /NOCACHE, more
# switches); sets took (seconds), peak (kB resident) and private (kB).
measured_scan() {
  tree=$1 home=$2
  shift 2
  if [ -n "$home" ]; then cache_switch=; else cache_switch=/NOCACHE home=$work/no-cache; fi
  start=$(now)
  XDG_CACHE_HOME=$home KORAX_PREFIX=$work/prefix /usr/bin/time -f '%M' -o "$work/time" \
    "$scan" "D:\\$tree" /SUB /ALL /NOMEM $cache_switch /REPORT 'D:\REPORT.DAT' "$@" >/dev/null 2>&1 &
  timer=$!
  private=0
  while kill -0 "$timer" 2>/dev/null; do
    for pid in $(pgrep -P "$timer" 2>/dev/null); do
      anonymous=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      if [ "${anonymous:-0}" -gt "$private" ]; then private=$anonymous; fi
    done
    sleep 0.02
  done
  wait "$timer" || [ $? -le 1 ]
  took=$(awk -v from="$start" -v to="$(now)" 'BEGIN { printf "%.3f", to - from }')
  peak=$(tail -n 1 "$work/time")
}
# The best wall time of five runs, and the highest peak.
best_of_five() {
  best= most=0
  for _ in 1 2 3 4 5; do
    measured_scan "$@"
    best=$(awk -v a="$took" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
    if [ "$peak" -gt "$most" ]; then most=$peak; fi
  done
}

# The store of a scan of the small tree, and a copy of it at the bound.
rm -rf "$work/small" "$work/full"
measured_scan known "$work/small"
mkdir -p "$work/full/korax"
chmod 700 "$work/full" "$work/full/korax"
cp "$work/small/korax/verdict-store" "$work/full/korax/"
fill_start=$(now)
"$work/verdict_store_fill" "$work/full/korax/verdict-store" "$entries"
fill_seconds=$(awk -v from="$fill_start" -v to="$(now)" 'BEGIN { printf "%.1f", to - from }')
rm -f "$work/full/korax/verdict-store-lock"
store_megabytes=$(du -m "$work/full/korax/verdict-store" | cut -f 1)

best_of_five known "$work/small"
small_seconds=$best small_peak=$most
best_of_five known "$work/full"
full_seconds=$best full_peak=$most
grep -q 'Davon aus dem Cache: *100' "$work/REPORT.DAT" || {
  echo "scan-cache-store: die Dateien kamen nicht aus dem vollen Cache" >&2
  exit 1
}
# A file more to keep: the run that keeps it sweeps the store, due for it
# and over its bound.
printf 'eine neue Datei\n' >"$work/known/dir0/neu.txt"
sleep 2
measured_scan known "$work/full"
sweep_seconds=$took sweep_peak=$peak
rm -f "$work/known/dir0/neu.txt"

rm -rf "$work/first"
measured_scan large ""
plain_seconds=$took plain_peak=$peak plain_private=$private
measured_scan large "$work/first"
cached_seconds=$took cached_peak=$peak cached_private=$private
rm -rf "$work/first" "$work/full"

milliseconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (a - b) * 1000 }'; }
printf '{"store": {"states": %d, "digests": %d, "megabytes": %d, "fill_seconds": %s}, ' \
  "$entries" "$entries" "$store_megabytes" "$fill_seconds"
printf '"known_tree": {"files": 100, "small_store": {"seconds": %s, "peak_kilobytes": %d}, ' \
  "$small_seconds" "$small_peak"
printf '"full_store": {"seconds": %s, "peak_kilobytes": %d}, ' "$full_seconds" "$full_peak"
printf '"full_store_costs": {"milliseconds": %s, "peak_kilobytes": %d}, ' \
  "$(milliseconds "$full_seconds" "$small_seconds")" "$((full_peak - small_peak))"
printf '"sweeping_the_full_store": {"seconds": %s, "peak_kilobytes": %d}}, ' "$sweep_seconds" "$sweep_peak"
printf '"first_scan": {"files": 200000, "nocache": {"seconds": %s, "peak_kilobytes": %d, "private_kilobytes": %d}, ' \
  "$plain_seconds" "$plain_peak" "$plain_private"
printf '"cache": {"seconds": %s, "peak_kilobytes": %d, "private_kilobytes": %d}, ' \
  "$cached_seconds" "$cached_peak" "$cached_private"
printf '"cache_adds": {"peak_kilobytes": %d, "private_kilobytes": %d}}}\n' \
  "$((cached_peak - plain_peak))" "$((cached_private - plain_private))"
