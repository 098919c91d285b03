#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages as make install puts them: korax(1) and the scanner's
# page under its installed name korax-scan(1), each found by man under
# that name, switching off the hyphenation by English rules before its
# German text, so that no line of it, at any width, ends in a word broken
# by it, and without a warning of man.
#
# Usage: man_pages_test.sh <cmake program> <build directory>
set -euo pipefail

cmake=${1:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}
build=$(realpath "${2:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}")
command -v man >/dev/null || { echo "SKIP: man is not installed (Debian: man-db)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
export LANG=C.UTF-8 MANPATH=$work/usr/share/man

failures=0
fail() {
  echo "FAIL: $page: $*" >&2
  failures=$((failures + 1))
}

# PAGE NAME: the page man finds for PAGE and the name its NAME section
# gives first.
while read -r page name; do
  file=$(man -w "$page" 2>/dev/null) || { fail "man finds no page"; continue; }
  [ "$file" = "$work/usr/share/man/man1/$page.1" ] || fail "man finds $file"
  head_lines=$(sed '/^\.SH/q' "$file")
  grep -Eqx '\.(nh|hy 0)' <<<"$head_lines" || fail "no .nh or .hy 0 before the first section"
  shown=$(man "$page" 2>/dev/null)
  first_name=$(sed -n '/^NAME/{n;p;q}' <<<"$shown" | awk '{print $1}')
  [ "${first_name%,}" = "$name" ] || fail "NAME begins with $first_name, not $name"
  warnings=$(man --warnings -E UTF-8 "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings: $warnings"
  # groff marks a word it breaks by hyphenation with U+2010 at the line's
  # end; a hyphen that the text itself holds stays "-".
  for width in 60 80 100 132; do
    broken=$(MANWIDTH=$width man -E UTF-8 "$page" 2>/dev/null | grep '‐$' || true)
    [ -z "$broken" ] || fail "a word broken by hyphenation at $width columns: $broken"
  done
done <<'PAGES'
korax korax
korax-scan korax-scan
PAGES

[ "$failures" = 0 ] || exit 1
echo "man pages: all checks passed"
