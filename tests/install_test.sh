#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# make install as a distribution's package takes it: what lands where under
# DESTDIR and the prefix, stripped binaries (and with symbols without
# --strip), the scanner on the PATH only as korax-scan, a desktop entry
# that desktop-file-validate accepts, and an installed korax that links a
# new prefix's C:\SCANNER\scan to the installed korax-scan.
#
# Usage: install_test.sh <cmake program> <build directory>
set -euo pipefail

cmake=${1:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}
build=$(realpath "${2:?Aufruf: $0 <cmake-Programm> <Build-Verzeichnis>}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$work/dest "$cmake" --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; echo "FAIL: cmake --install --strip" >&2; exit 1; }
"$cmake" --install "$build" --prefix "$work/unstripped" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
usr=$work/dest/usr

# Every file a package ships.
for file in bin/korax bin/korax-scan share/man/man1/korax.1 share/man/man1/korax-scan.1 \
            share/doc/korax/README.md share/applications/korax.desktop \
            share/korax/KORAX3.PRG share/korax/database/korax-test.ndb \
            lib/systemd/user/korax-scan.service lib/systemd/user/korax-scan.timer \
            libexec/korax/korax-scan-notify; do
  [ -f "$usr/$file" ] || fail "$file not installed"
done
[ -e "$usr/bin/scan" ] && fail "a bare scan installed in bin/"
for program in korax korax-scan; do
  [ -x "$usr/bin/$program" ] || fail "$program not executable"
done

# --strip takes the symbols and the debug information out of both programs;
# without it they stay (NOSTRIP=1).
for program in korax korax-scan; do
  sections=$(readelf -S --wide "$usr/bin/$program")
  if grep -Eq '\.(symtab|debug_info) ' <<<"$sections"; then fail "$program not stripped"; fi
  sections=$(readelf -S --wide "$work/unstripped/bin/$program")
  grep -q '\.symtab ' <<<"$sections" || fail "$program stripped without --strip"
done

# The installed scanner is the working scan: it finds its database beside
# itself in share/korax.
mkdir -p "$work/home/.korax/dosdevices" "$work/drive_c"
ln -s "$work/drive_c" "$work/home/.korax/dosdevices/c:"
printf 'X5O!P%%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$work/drive_c/EICAR.COM"
status=0
HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state \
  env -u KORAX_PREFIX "$usr/bin/korax-scan" 'c:\' >"$work/scan.out" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/scan.out" >&2; fail "installed korax-scan on EICAR: status $status, not 1"; }

# The desktop entry: valid, in a terminal, German, without an icon.
if ! desktop-file-validate "$usr/share/applications/korax.desktop" >"$work/validate.out" 2>&1; then
  cat "$work/validate.out" >&2
  fail "desktop-file-validate refuses korax.desktop"
fi
entry=$(cat "$usr/share/applications/korax.desktop")
for line in 'Exec=korax' 'Terminal=true'; do
  grep -qx "$line" <<<"$entry" || fail "korax.desktop without $line"
done
grep -q '^Icon=' <<<"$entry" && fail "korax.desktop names an icon"

# An installed korax starting on a new prefix links C:\SCANNER\scan to the
# installed korax-scan, which is what KORAX runs.
# It sets the prefix up before its first screen, so a short run in a pseudo
# terminal is enough: it is ended once the link is there.
link=$work/fresh/.korax/drive_c/SCANNER/scan
HOME=$work/fresh TERM=xterm timeout 20 script -qec "env -u KORAX_PREFIX $usr/bin/korax" /dev/null \
  </dev/null >"$work/korax.out" 2>&1 &
korax_run=$!
for _ in $(seq 100); do
  [ -L "$link" ] && break
  sleep 0.1
done
kill "$korax_run" 2>/dev/null || true
wait "$korax_run" 2>/dev/null || true
if [ -L "$link" ]; then
  [ "$(readlink "$link")" = "$usr/bin/korax-scan" ] || fail "C:\\SCANNER\\scan links to $(readlink "$link")"
else
  cat "$work/korax.out" >&2
  fail "no C:\\SCANNER\\scan in a new prefix of the installed korax"
fi

[ "$failures" = 0 ] || exit 1
echo "install: all checks passed"
