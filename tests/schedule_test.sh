#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The scheduled scan as make install puts it: the command line of
# korax-scan.service, run as systemd runs it (its %E the user's
# configuration directory), on the targets and switches of the user's
# options file, one run after the other, and the desktop notification of
# korax-scan-notify for each exit status that systemd hands over.
#
# Usage: schedule_test.sh <cmake program> <build directory>
set -euo pipefail

cmake=${1:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}
build=$(realpath "${2:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
units=$work/usr/lib/systemd/user
notify=$work/usr/libexec/korax/korax-scan-notify

failures=0
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}

# The user's prefix: drive C: with a clean directory and one with the EICAR
# test file.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
unset KORAX_PREFIX
mkdir -p "$HOME/.korax/dosdevices" "$work/c/SAUBER" "$work/c/VIREN" "$XDG_CONFIG_HOME/korax"
ln -s "$work/c" "$HOME/.korax/dosdevices/c:"
echo "Brief" >"$work/c/SAUBER/BRIEF.TXT"
printf 'X5O!P%%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$work/c/VIREN/EICAR.COM"

# The service's command line, its specifiers as systemd fills them in for
# this user; no shell word in it.
exec_start=$(sed -n 's/^ExecStart=//p' "$units/korax-scan.service")
exec_start=${exec_start//%E/$XDG_CONFIG_HOME}
exec_start=${exec_start//%h/$HOME}
read -r -a command <<<"$exec_start"
[ "${command[0]}" = "$work/usr/bin/korax-scan" ] || { case_name=ExecStart; fail "runs ${command[0]}"; }

# NAME|OPTIONS FILE|STATUS|REPORT: each run after the one before, with the
# options file's lines; REPORT an extended regular expression of a line of
# its output.  A clean run in full leaves the next of a day out; a find is
# scanned for again each time.
while IFS='|' read -r case_name options expected_status report; do
  printf '%b' "$options" >"$XDG_CONFIG_HOME/korax/scan.lod"
  status=0
  "${command[@]}" >"$work/out" 2>&1 </dev/null || status=$?
  [ "$status" = "$expected_status" ] || fail "status $status, not $expected_status"
  grep -Eq "$report" "$work/out" || fail "no line like: $report"
  [ "$failures" = 0 ] || { cat "$work/out" >&2; break; }
done <<'CASES'
clean directory|; the letters\nc:\\SAUBER /SUB\n|0|^Keine Viren gefunden\.$
the same within a day|; the letters\nc:\\SAUBER /SUB\n|0|^Nicht geprüft: .*\(/FREQUENCY\)$
a find|c:\\VIREN /ALL\n|1|^C:\\VIREN\\EICAR\.COM: KORAX\.Test\.EICAR
the find again an hour later|c:\\VIREN /ALL\n|1|^C:\\VIREN\\EICAR\.COM: KORAX\.Test\.EICAR
CASES

# A notify-send that keeps its arguments, one to a line.
mkdir -p "$work/bin"
cat >"$work/bin/notify-send" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >"$work/notified"
STUB
chmod +x "$work/bin/notify-send"

# NAME|EXIT_CODE|EXIT_STATUS|NOTIFICATION: what systemd hands over after the
# run and the urgency and summary notified ("" for none).
while IFS='|' read -r case_name exit_code exit_status expected; do
  rm -f "$work/notified"
  EXIT_CODE=$exit_code EXIT_STATUS=$exit_status PATH=$work/bin:$PATH "$notify" || fail "status $?"
  notified=$(sed -n '2p;3p' "$work/notified" 2>/dev/null | paste -sd' ' || true)
  [ "$notified" = "$expected" ] || fail "notified \"$notified\", not \"$expected\""
done <<'CASES'
nothing found|exited|0|
a find|exited|1|--urgency=critical KORAX: Virus gefunden
not all checked|exited|2|--urgency=normal KORAX: nicht alles geprüft
changed files|exited|3|--urgency=normal KORAX: Dateien verändert, neu oder fehlend
stopped by a signal|killed|TERM|
CASES

# Without notify-send the find is in the journal alone, and the unit does
# not fail for it.
case_name="no notify-send"
mkdir "$work/empty"
EXIT_CODE=exited EXIT_STATUS=1 PATH=$work/empty "$notify" || fail "status $?"

[ "$failures" = 0 ] || exit 1
echo "schedule: all checks passed"
