#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real korax before it takes the terminal: its arguments, a KORAX_PREFIX
# that is not an absolute path, and a start without a terminal.  Each case
# runs without a terminal, with a home and a working directory of its own,
# and checks the exit status, what is printed where, and that no prefix has
# been made anywhere.
#
# Usage: command_line_test.sh <korax program>
set -euo pipefail

korax=$(realpath "${1:?Aufruf: $0 <korax-Programm>}")
[ -x "$korax" ] || { echo "FAIL: no program at $korax" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}

# Whether FILE, less its last line end, is all of PATTERN, or empty for an
# empty PATTERN.
matches() {  # FILE PATTERN
  if [ -z "$2" ]; then [ ! -s "$1" ]; else [[ $(cat "$1") =~ ^$2$ ]]; fi
}

# CASE PREFIX STATUS STDOUT STDERR ARGUMENTS...: PREFIX is the value of
# KORAX_PREFIX ("-" leaves it unset); STDOUT and STDERR are extended regular
# expressions the whole output must match ("" for none at all).
check() {
  case_name=$1 prefix=$2 want_status=$3 want_out=$4 want_err=$5
  shift 5
  rm -rf "$work/home" "$work/cwd" "$work/absolute"
  mkdir -p "$work/home" "$work/cwd"
  local status=0
  (
    cd "$work/cwd"
    export HOME=$work/home
    if [ "$prefix" = - ]; then unset KORAX_PREFIX; else export KORAX_PREFIX=$prefix; fi
    exec "$korax" "$@" </dev/null >"$work/out" 2>"$work/err"
  ) || status=$?
  [ "$status" = "$want_status" ] || fail "exit status $status, not $want_status"
  matches "$work/out" "$want_out" || fail "standard output: $(cat "$work/out")"
  matches "$work/err" "$want_err" || fail "standard error: $(cat "$work/err")"
  local made
  made=$(cd "$work" && find home cwd absolute -mindepth 1 2>/dev/null || true)
  [ -z "$made" ] || fail "files were made: $made"
}

refusal='korax: KORAX_PREFIX muss ein absoluter Pfad sein, nicht „.*“ \(ohne KORAX_PREFIX gilt ~/\.korax\)'
usage='Aufruf: korax \[--help \| --version\]'
no_terminal='korax: braucht ein Terminal an Standardein- und -ausgabe'

check "help" - 0 "KORAX – Oberfläche.*" "" --help
check "help with a bad prefix" rel/prefix 0 "KORAX – Oberfläche.*" "" --help
check "version and licence" - 0 "korax [0-9]+\.[0-9]+\.[0-9]+
Lizenz: GPL-2.0-or-later" "" --version
check "unknown argument" - 2 "" "$usage" --bogus
check "two arguments" - 2 "" "$usage" --help --version
check "relative prefix" rel/prefix 1 "" "$refusal"
check "dot prefix" . 1 "" "$refusal"
check "tilde is not expanded" "~/prefix" 1 "" "$refusal"
check "empty prefix" "" 1 "" "$refusal"
check "absolute prefix, no terminal" "$work/absolute" 1 "" "$no_terminal"
check "no prefix, no terminal" - 1 "" "$no_terminal"

[ "$failures" = 0 ] || exit 1
echo "PASS"
