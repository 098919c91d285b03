#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Every road by which scan judges a file (its own engine in the process
# and in its workers, with and without /ALL, /NOCACHE and the verdict
# cache, clamd with open files handed over and with streams) against
# clamscan with the same database, over the whole corpus of real-sized
# containers (tests/scanner/corpus.h: zip, tar, tar.gz, 7z and programs
# up to 256 MB, one to 300 members, the find first, in the middle or last,
# and Debian's clamav-testfiles).  The differential test of scan_tests does
# the work (KORAX_CORPUS=whole), so that the corpus and the comparison are
# those of `make test`.  One JSON object on standard output: the corpus,
# and the mismatches and seconds of each road (bench/run-all.sh files it
# under "differential").  Any mismatch fails the bench, after the files
# that disagree are listed.  It takes some minutes.
#
# Usage: differential-bench.sh <build directory>
set -eu

build=$(cd "${1:?Aufruf: $0 <Build-Verzeichnis>}" && pwd)
tests=$build/tests/scanner/scan_tests
work=$build/bench-differential
[ -x "$tests" ] || { echo "differential: kein Programm $tests" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
status=0
LANG=C.UTF-8 KORAX_CORPUS=whole KORAX_CORPUS_FIGURES="$work/figures.json" \
  "$tests" --gtest_filter='DifferentialCorpus.*' >"$work/test.log" 2>&1 || status=$?
if [ ! -s "$work/figures.json" ]; then
  cat "$work/test.log" >&2
  echo "differential: keine Zahlen, der Vergleich lief nicht durch" >&2
  exit 1
fi
cat "$work/figures.json"
if [ "$status" -ne 0 ]; then
  cat "$work/test.log" >&2
  echo "differential: scan urteilt auf einigen Wegen anders als clamscan: $(cat "$work/figures.json")" >&2
  exit 1
fi
