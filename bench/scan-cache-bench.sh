#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# A second scan of an unchanged tree with the verdict cache: the tree and
# database of scan-bench.sh (about 5,000 files, 7 of them finds) scanned
# twice, the first time with an empty cache, the second with what the
# first kept; both reports must hold the same lines apart from the time,
# the duration and the count of files taken from the cache.  The wall times
# (best of three, each first scan with an empty cache) and their ratio,
# with /ALL; then the same for the tree without its finds, whose second
# scan needs no database at all; then the whole tree without /ALL, where
# most files are passed over for their contents.  One JSON object on
# standard output (bench/run-all.sh files it under "scan_cache").
#
# Usage: scan-cache-bench.sh <build directory>
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/scan
work=$build/bench-scan
[ -x "$scan" ] || { echo "scan-cache-bench: kein Programm $scan" >&2; exit 1; }
[ -e "$work/ready" ] || "$here/scan-bench.sh" "$build" >/dev/null
cache=$work/cache
reports=$work/reports
rm -rf "$cache" "$reports"
mkdir -p "$reports"
ln -sfn ../../reports "$work/prefix/dosdevices/e:"
export KORAX_PREFIX="$work/prefix" XDG_CACHE_HOME="$cache"

# The finds as the DOS paths the report names them by.
find "$work/tree" -name 'eicar.com' | sed "s|^$work/tree/|D:\\\\|; s|/|\\\\|g" >"$reports/finds.lst"
for d in 5 23 47; do printf 'D:\\dir%s\\sub\\fileaab\n' "$d" >>"$reports/finds.lst"; done

now() { date +%s.%N; }
# One scan of the tree (the switches after "d:"); prints its wall time.
timed_scan() {
  start=$(now)
  "$scan" d: /SUB /NOMEM /DATABASE "$work/database" /REPORT 'E:\REPORT.DAT' "$@" >/dev/null 2>&1 || [ $? -le 1 ]
  awk -v from="$start" -v to="$(now)" 'BEGIN { printf "%.3f", to - from }'
}
shorter() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
# The report's lines that must not differ.
lasting_lines() { tr -d '\r' <"$1" | sed '1d; /^  Dauer:/d; /^  Davon aus dem Cache:/d'; }

# First and second scans, best of three each; $@ are more switches.
measure() {
  first= second=
  for _ in 1 2 3; do
    rm -rf "$cache"
    first=$(shorter "$(timed_scan "$@")" "$first")
    cp "$reports/REPORT.DAT" "$reports/first.dat"
    second=$(shorter "$(timed_scan "$@")" "$second")
  done
  lasting_lines "$reports/first.dat" >"$reports/lasting.first"
  lasting_lines "$reports/REPORT.DAT" >"$reports/lasting.second"
  if ! cmp -s "$reports/lasting.first" "$reports/lasting.second"; then
    echo "scan-cache-bench: der zweite Bericht sagt anderes als der erste:" >&2
    diff "$reports/lasting.first" "$reports/lasting.second" >&2 || true
    exit 1
  fi
  from_cache=$(tr -d '\r' <"$reports/REPORT.DAT" | sed -n 's/^  Davon aus dem Cache: *//p' | tr -d '.')
  ratio=$(awk -v first="$first" -v second="$second" 'BEGIN { printf "%.1f", first / second }')
}

figures() { printf '"first_seconds": %s, "second_seconds": %s, "ratio": %s, "from_cache": %s' "$first" "$second" "$ratio" "${from_cache:-0}"; }
measure /ALL
with_finds=$(figures)
measure /ALL /EXCLUDE 'E:\finds.lst'
without_finds=$(figures)
measure
without_all=$(figures)
rm -rf "$cache"

printf '{"files": %d, "whole_tree": {%s}, "without_its_finds": {%s}, "whole_tree_without_all": {%s}}' \
  "$(find "$work/tree" -type f | wc -l)" "$with_finds" "$without_finds" "$without_all"
