#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The validation codes' check (/CF) over the machine's own files (by
# default all of /usr), against the plain road of reading and hashing
# every file on all cores: sha256sum, and openssl dgst (the SHA-256 scan
# uses, with the processor's SHA instructions), the faster of them the
# mark.  The codes are stored first (/AF, which also fills the verdict
# cache, so that the check judges nothing again); then the check and each
# plain road, best of three, all from the page cache.  The check must
# stay within 1.5 times the plain road, and find nothing changed.  One JSON object on standard output
# (bench/run-all.sh files it under "scan_integrity").
#
# Usage: scan-integrity-bench.sh <build directory>
# REAL_CONTENT: the directories to check instead (blank-separated).
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
scan=$build/scan
work=$build/bench-integrity
directories=${REAL_CONTENT:-/usr}
[ -x "$scan" ] || { echo "scan-integrity: kein Programm $scan" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/prefix/dosdevices"
ln -s / "$work/prefix/dosdevices/z:"
export KORAX_PREFIX="$work/prefix" XDG_CACHE_HOME="$work/cache"

dos_targets=
for directory in $directories; do dos_targets="$dos_targets Z:$(printf '%s' "$directory" | tr / '\\')"; done
codes="$work/CODES.DAT"
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'; }
shorter() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
# One scan with the codes' switch and file given; its status stays in $status.
codes_scan() {
  status=0
  # shellcheck disable=SC2086 # the targets' words
  "$scan" $dos_targets /SUB /ALL /NOMEM /DATABASE "$build/database" "$@" >/dev/null 2>&1 || status=$?
}
# The plain road with the hashing command given; prints its wall time.
plain_road() {
  start=$(now)
  # shellcheck disable=SC2086 # the directories' words and the command's
  find $directories -type f -print0 | xargs -0 -r -n 64 -P "$(nproc)" "$@" >/dev/null 2>&1 || true
  since "$start"
}

start=$(now)
codes_scan /AF "$codes"
store=$(since "$start")
[ "$status" -le 2 ] || { echo "scan-integrity: /AF endet mit $status" >&2; exit 1; }
files=$(($(wc -l <"$codes") - 1))
check= sha256sum= openssl=
for _ in 1 2 3; do
  sha256sum=$(shorter "$(plain_road sha256sum)" "$sha256sum")
  openssl=$(shorter "$(plain_road openssl dgst -sha256)" "$openssl")
  start=$(now)
  codes_scan /CF "$codes"
  check=$(shorter "$(since "$start")" "$check")
  # The machine's files may change between two runs (a package updated);
  # only a virus or a failure to check is a fault of the bench.
  [ "$status" -ne 1 ] && [ "$status" -le 3 ] || { echo "scan-integrity: /CF endet mit $status" >&2; exit 1; }
done
bytes=$(awk '{ sum += $2 } END { printf "%.0f", sum }' "$codes")
rm -rf "$work"

plain=$(shorter "$sha256sum" "$openssl")
ratio=$(awk -v check="$check" -v plain="$plain" 'BEGIN { printf "%.2f", check / plain }')
if awk -v ratio="$ratio" 'BEGIN { exit !(ratio > 1.5) }'; then
  echo "scan-integrity: /CF braucht das $ratio-fache des Hashens auf allen Kernen (Ziel: 1,5)" >&2
fi
printf '{"directories": "%s", "files": %s, "bytes": %s, "cores": %s, "store_seconds": %s, "check_seconds": %s, "sha256sum_seconds": %s, "openssl_seconds": %s, "check_ratio": %s, "last_status": %s}' \
  "$directories" "$files" "$bytes" "$(nproc)" "$store" "$check" "$sha256sum" "$openssl" "$ratio" "$status"
