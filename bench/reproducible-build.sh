#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Two builds of the committed sources (HEAD), each from a copy of its own
# in a directory of its own (one with the build tree inside the sources,
# one beside them, paths of different lengths), as a distribution builds:
# RelWithDebInfo without the tests.  Their stripped korax and scan must be
# the same to the byte; the figures (the time of each build, the programs'
# SHA-256 and whether the unstripped ones match too) are written to
# standard output as one JSON object.
#
# Usage: reproducible-build.sh <work directory>
set -euo pipefail

work=${1:?Aufruf: $0 <Arbeitsverzeichnis>}
sources=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work/one" "$work/second/much/longer/path"
first=$work/one/korax
second=$work/second/much/longer/path/korax-sources
first_build=$first/build
second_build=$work/second/build-elsewhere
mkdir -p "$first" "$second"
git -C "$sources" archive HEAD | tar -x -C "$first"
git -C "$sources" archive HEAD | tar -x -C "$second"

# SOURCES BUILD: the seconds the build took.
build() {
  local start
  start=$(date +%s%N)
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >"$2.log" 2>&1
  cmake --build "$2" -j "$(nproc)" --target korax scan >>"$2.log" 2>&1 \
    || { cat "$2.log" >&2; echo "build in $2 failed" >&2; exit 1; }
  local milliseconds=$((($(date +%s%N) - start) / 1000000))
  printf '%d.%03d' $((milliseconds / 1000)) $((milliseconds % 1000))
}
first_seconds=$(build "$first" "$first_build")
second_seconds=$(build "$second" "$second_build")

same=true
unstripped_same=true
programs=""
for program in korax scan; do
  strip -o "$work/$program.1" "$first_build/$program"
  strip -o "$work/$program.2" "$second_build/$program"
  if ! cmp -s "$work/$program.1" "$work/$program.2"; then
    same=false
    echo "stripped $program differs between $first_build and $second_build" >&2
  fi
  cmp -s "$first_build/$program" "$second_build/$program" || unstripped_same=false
  programs+="${programs:+, }\"$program\": \"$(sha256sum "$work/$program.1" | cut -d' ' -f1)\""
done

printf '{"stripped_binaries_identical": %s, "unstripped_binaries_identical": %s, ' "$same" "$unstripped_same"
printf '"build_seconds": [%.1f, %.1f], "stripped_sha256": {%s}, "cores": %s}\n' \
  "$first_seconds" "$second_seconds" "$programs" "$(nproc)"
[ "$same" = true ]
