#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scan's memory over a run and where its engine unpacks: the peak resident
# memory of one run over 20,000 and over 200,000 small files with every file
# in the report (/RPTALL), which stays flat when the report is written as
# the run goes; then 16 gzip files of 64 MB each (zeros, a few kB packed),
# which the engine unpacks into temporary files, scanned with TMPDIR unset:
# the peak room taken in /dev/shm (a file system in memory, none expected)
# and under /var/tmp by scan's own directories, sampled ten times a second.
# All of it is written to standard output as one JSON object
# (bench/run-all.sh files it under "scan_memory").
#
# Usage: scan-memory.sh <build directory>
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
scan=$build/scan
work=$build/bench-memory
[ -x "$scan" ] || { echo "scan-memory: kein Programm $scan" >&2; exit 1; }

# The trees, made once and kept for later runs: directories of 1,000 empty
# files each, and the packed zeros.
make_tree() {  # directory, thousands of files
  [ -e "$1/ready" ] && return
  rm -rf "$1"
  mkdir -p "$1"
  d=0
  while [ "$d" -lt "$2" ]; do
    mkdir -p "$1/dir$d"
    (cd "$1/dir$d" && seq -f 'file%04g.txt' 1 1000 | xargs touch)
    d=$((d + 1))
  done
  touch "$1/ready"
}
make_tree "$work/small" 20
make_tree "$work/large" 200
if [ ! -e "$work/archives/ready" ]; then
  rm -rf "$work/archives"
  mkdir -p "$work/archives"
  for n in $(seq 1 16); do head -c 64M /dev/zero | gzip -1 >"$work/archives/zeros$n.gz"; done
  touch "$work/archives/ready"
fi
mkdir -p "$work/prefix/dosdevices"
ln -sfn "$work" "$work/prefix/dosdevices/d:"

peak_kilobytes() {  # tree; the peak resident memory of scan over it, in kB
  KORAX_PREFIX=$work/prefix /usr/bin/time -f '%M' -o "$work/time" \
    "$scan" "D:\\$1" /SUB /ALL /NOMEM /NOCACHE /RPTALL /REPORT 'D:\REPORT.DAT' >/dev/null 2>&1 || [ $? -le 1 ]
  tail -n 1 "$work/time"
}
small_kilobytes=$(peak_kilobytes small)
large_kilobytes=$(peak_kilobytes large)

# The room the directories given take; none given, none (du alone would
# measure the working directory).
used_kilobytes() {
  [ $# -gt 0 ] || { echo 0; return; }
  du -sk "$@" 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }'
}
shm_before=$(df -k /dev/shm 2>/dev/null | awk 'NR == 2 { print $3 }')
shm_before=${shm_before:-0}
shm_peak=0
var_tmp_peak=0
(unset TMPDIR; KORAX_PREFIX=$work/prefix exec "$scan" 'D:\archives' /NOMEM /NOCACHE >/dev/null 2>&1) &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
  shm=$(df -k /dev/shm 2>/dev/null | awk -v before="$shm_before" 'NR == 2 { print $3 - before }')
  [ "${shm:-0}" -gt "$shm_peak" ] && shm_peak=$shm
  # shellcheck disable=SC2046 # the directories of scan's runs
  var_tmp=$(used_kilobytes $(find /var/tmp -maxdepth 1 -name 'korax-scan-??????' -user "$(id -u)" 2>/dev/null))
  [ "$var_tmp" -gt "$var_tmp_peak" ] && var_tmp_peak=$var_tmp
  sleep 0.1
done
wait "$pid" || true

printf '{"files_small": 20000, "peak_kilobytes_small": %d, "files_large": 200000, "peak_kilobytes_large": %d, "large_over_small": %s, "archives": 16, "unpacked_megabytes_each": 64, "dev_shm_peak_kilobytes": %d, "var_tmp_peak_kilobytes": %d}' \
  "$small_kilobytes" "$large_kilobytes" \
  "$(awk -v small="$small_kilobytes" -v large="$large_kilobytes" 'BEGIN { printf "%.2f", large / small }')" \
  "$shm_peak" "$var_tmp_peak"
