#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# A second scan of the machine's own files (by default its libraries,
# /usr/lib/python3, /usr/share/doc and /usr/bin: some 1.6 GB of libraries,
# programs, scripts and documents) with the verdict cache, against a
# database of realistic size: 100,000 MD5 file hashes,
# 50,000 body signatures and 6,000 logical ones, random, and EICAR.  The
# second scan reads and hashes every file and judges only contents whose
# digest the cache does not know; with /FAST it reads none of the files the
# cache knows by their state.  Measured, all with /ALL: the first scan
# (best of two, each with an empty cache; the first of them also fills the
# page cache), the second and the second with /FAST (best of three each),
# and the ratios of the first to each; the second must stay at least ten
# times as fast as the first.  Both second reports must
# hold the same lines as the first apart from the time, the duration and
# the count of files from the cache.  One JSON object on standard output
# (bench/run-all.sh files it under "scan_cache_real").
#
# Usage: scan-cache-real-bench.sh <build directory>
# REAL_CONTENT: the directories to scan instead (blank-separated).
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
scan=$build/scan
work=$build/bench-cache-real
directories=${REAL_CONTENT:-/usr/lib/x86_64-linux-gnu /usr/lib/python3 /usr/share/doc /usr/bin}
[ -x "$scan" ] || { echo "scan-cache-real: kein Programm $scan" >&2; exit 1; }

. "$(dirname "$0")/signatures.sh"

if [ ! -e "$work/ready" ]; then
  rm -rf "$work"
  mkdir -p "$work/database" "$work/prefix/dosdevices"
  random_database "$work/database" 100000 0 0 50000 6000
  ln -s / "$work/prefix/dosdevices/z:"
  touch "$work/ready"
fi
signatures=$(cat "$work/database"/* | wc -l)
cache=$work/cache
export KORAX_PREFIX="$work/prefix" XDG_CACHE_HOME="$cache"

dos_targets=
for directory in $directories; do dos_targets="$dos_targets Z:$(printf '%s' "$directory" | tr / '\\')"; done
report_dos="Z:$(printf '%s' "$work" | tr / '\\')\\REPORT.DAT"
now() { date +%s.%N; }
# One scan (more switches in $@); prints its wall time.
timed_scan() {
  start=$(now)
  # shellcheck disable=SC2086 # the targets' words
  "$scan" $dos_targets /SUB /ALL /NOMEM /DATABASE "$work/database" /REPORT "$report_dos" "$@" >/dev/null 2>&1 || [ $? -le 2 ]
  awk -v from="$start" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'
}
shorter() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
# The report's lines that must not differ.
lasting_lines() { tr -d '\r' <"$1" | sed '1,2d; /^  Dauer:/d; /^  Davon aus dem Cache:/d; /^\/FAST: /,/^  /d'; }
same_report() {
  lasting_lines "$work/REPORT.DAT" >"$work/lasting.$1"
  cmp -s "$work/lasting.first" "$work/lasting.$1" && return 0
  echo "scan-cache-real: der Bericht ($1) sagt anderes als der erste:" >&2
  diff "$work/lasting.first" "$work/lasting.$1" >&2 || true
  exit 1
}
from_cache() { tr -d '\r' <"$work/REPORT.DAT" | sed -n 's/^  Davon aus dem Cache: *//p' | tr -d '.'; }

first= second= fast=
for _ in 1 2; do
  rm -rf "$cache"
  first=$(shorter "$(timed_scan)" "$first")
done
files=$(LC_ALL=C sed -n 's/.*Dateien: *\([0-9.]*\) (.*/\1/p' "$work/REPORT.DAT" | head -n 1 | tr -d '.')
lasting_lines "$work/REPORT.DAT" >"$work/lasting.first"
for _ in 1 2 3; do
  second=$(shorter "$(timed_scan)" "$second")
  same_report second
  second_from_cache=$(from_cache)
  fast=$(shorter "$(timed_scan /FAST)" "$fast")
  same_report fast
  fast_from_cache=$(from_cache)
done
rm -rf "$cache"

ratio() { awk -v slow="$1" -v fast="$2" 'BEGIN { printf "%.1f", slow / fast }'; }
second_ratio=$(ratio "$first" "$second")
if awk -v ratio="$second_ratio" 'BEGIN { exit !(ratio < 10) }'; then
  echo "scan-cache-real: der zweite Lauf ist nur $second_ratio-mal so schnell wie der erste (Ziel: 10)" >&2
fi
printf '{"directories": "%s", "files": %s, "signatures": %d, "first_seconds": %s, "second_seconds": %s, "second_ratio": %s, "second_from_cache": %s, "second_fast_seconds": %s, "second_fast_ratio": %s, "second_fast_from_cache": %s}' \
  "$directories" "${files:-0}" "$signatures" "$first" "$second" "$second_ratio" "${second_from_cache:-0}" "$fast" \
  "$(ratio "$first" "$fast")" "${fast_from_cache:-0}"
