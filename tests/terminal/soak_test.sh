#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Many scans in a row through the real korax in a real terminal (tmux,
# 80 x 25), with a stand-in scanner that writes a short report at once:
# " &Verzeichnis " in the scan dialog, the report of that very run in the
# viewer, Esc back to the dialog, SOAK_RUNS times (20 unless set).  The
# memory (VmRSS) and the open descriptors of the korax process, taken after
# a warm-up and after the last run, stay flat: the descriptors exactly, the
# memory within a fixed slack of SOAK_RSS_SLACK_KB (256 KB unless set).
#
# Usage: soak_test.sh <build directory>
set -euo pipefail

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korax=$build/korax
runs=${SOAK_RUNS:-20}
rss_slack_kb=${SOAK_RSS_SLACK_KB:-256}
warm_up_runs=5
# shellcheck source=tmux_lib.sh
. "$here/tmux_lib.sh"
export LC_ALL=C.UTF-8
pane=korax
tmux_lib_start korax-soak
[ -x "$korax" ] || fail "no program at $korax"
((runs > warm_up_runs)) || fail "SOAK_RUNS must be more than the $warm_up_runs warm-up runs"

prefix=$work/prefix
counter=$work/runs

shows_line() { screen | grep -qE -- "$1"; }
wait_line() { poll shows_line "$1" || fail "no line matches \"$1\""; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
descriptors() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
scanner_runs() { cat "$counter" 2>/dev/null || echo 0; }

"$here/../../demo/make-demo-prefix.sh" "$prefix"
rm -f "$prefix/drive_c/SCANNER/scan"
cp "$here/scanner/scan-at-once" "$prefix/drive_c/SCANNER/scan"

# In the sanitizer build, freed memory would wait in a quarantine of up to
# 256 MB before it is used again, and so look like growth.
start_kept "$prefix/drive_c" env TERM=tmux-256color KORAX_PREFIX="$prefix" SCAN_RUNS="$counter" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0" "$korax"
wait_for "BEENDEN"
pid=$(kept_pid)
keys M-s
wait_for "S C A N N E N"

for ((run = 1; run <= runs; run++)); do
  keys M-v
  wait_line "│Lauf $run +│"
  keys Escape
  wait_for "S C A N N E N"
  wait_gone "SCAN-Bericht"
  if ((run == warm_up_runs)); then
    rss_before=$(rss_kb)
    descriptors_before=$(descriptors)
  fi
done
rss_after=$(rss_kb)
descriptors_after=$(descriptors)
[ "$(scanner_runs)" = "$runs" ] || fail "the scanner ran $(scanner_runs) times for $runs presses"

echo "after run $warm_up_runs: VmRSS $rss_before kB, $descriptors_before descriptors"
echo "after run $runs: VmRSS $rss_after kB, $descriptors_after descriptors"
[ "$descriptors_after" = "$descriptors_before" ] ||
  fail "open descriptors went from $descriptors_before to $descriptors_after: $(ls -l "/proc/$pid/fd")"
((rss_after <= rss_before + rss_slack_kb)) ||
  fail "VmRSS grew from $rss_before kB to $rss_after kB, more than $rss_slack_kb kB"

keys M-b
wait_for "BEENDEN"
keys M-b
expect_given_back
echo "PASS"
