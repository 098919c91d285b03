#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs every producer of speed figures and puts what they write into one
# file, together with the machine they ran on:
#   {"machine": {...}, "figures": {"<producer>": <its JSON>, ...}}
# Each producer writes one JSON value to standard output; a producer that
# fails stops the run.  A new producer is one more line in the list below.
#
# Usage: run-all.sh <build directory> [results file]
# IDLE_SECONDS (60) is how long the idle menu is watched.
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis> [Ergebnisdatei]}" && pwd)
results=${2:-$build/bench-results.json}
here=$(cd "$(dirname "$0")" && pwd)
parts=$build/bench-parts
prefix=$build/bench-prefix
mkdir -p "$parts"
"$here/../demo/make-demo-prefix.sh" "$prefix"

# name|command; the command writes JSON to standard output.
producers="
google_benchmark|$build/korax_bench --benchmark_format=json
terminal|$build/korax_terminal_figures $build/korax $prefix --idle-seconds ${IDLE_SECONDS:-60}
scan_vs_clamscan|$here/scan-bench.sh $build
scan_memory|$here/scan-memory.sh $build
scan_cache|$here/scan-cache-bench.sh $build
scan_cache_real|$here/scan-cache-real-bench.sh $build
scan_integrity|$here/scan-integrity-bench.sh $build
scan_cache_store|$here/scan-cache-store-bench.sh $build
full_database|$here/database-bench.sh $build
real_content|$here/real-content-bench.sh $build
differential|$here/differential-bench.sh $build
"

echo "$producers" | while IFS='|' read -r name command; do
  [ -n "$name" ] || continue
  echo "== $name" >&2
  # shellcheck disable=SC2086 # the command's words
  $command >"$parts/$name.json.new" 2>"$parts/$name.log" || {
    cat "$parts/$name.log" >&2
    exit 1
  }
  mv "$parts/$name.json.new" "$parts/$name.json"
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
  printf '{\n  "machine": {"cores": %s, "cpu": "%s", "kernel": "%s"},\n' "$(nproc)" "$cpu" "$(uname -r)"
  printf '  "measured": "%s",\n  "figures": {\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
  separator=
  echo "$producers" | while IFS='|' read -r name command; do
    [ -n "$name" ] || continue
    printf '%s    "%s": %s' "$separator" "$name" "$(sed '2,$s/^/    /' "$parts/$name.json")"
    separator=$(printf ',\n_') && separator=${separator%_}
  done
  printf '\n  }\n}\n'
} >"$results.new"
mv "$results.new" "$results"
echo "Figures in $results" >&2
