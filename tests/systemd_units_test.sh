#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The user's units of the scheduled scan as make install puts them, checked
# by systemd-analyze verify as the user's manager would load them: their
# settings, the programs they run, the manual page they name.
#
# Usage: systemd_units_test.sh <cmake program> <build directory>
set -euo pipefail

cmake=${1:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}
build=$(realpath "${2:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}")
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is not installed (Debian: systemd)"; exit 77; }
command -v man >/dev/null || { echo "SKIP: man is not installed (Debian: man-db), which verify needs for Documentation="; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# A runtime directory of its own: the test's user may have no session.
mkdir -m 700 "$work/runtime"
cd "$work/usr/lib/systemd/user"
if ! XDG_RUNTIME_DIR=$work/runtime MANPATH=$work/usr/share/man \
     systemd-analyze --user verify korax-scan.service korax-scan.timer >"$work/verify.out" 2>&1; then
  cat "$work/verify.out" >&2
  echo "FAIL: systemd-analyze verify" >&2
  exit 1
fi
if [ -s "$work/verify.out" ]; then
  cat "$work/verify.out" >&2
  echo "FAIL: systemd-analyze verify warns" >&2
  exit 1
fi
echo "systemd units: systemd-analyze verify passed"
