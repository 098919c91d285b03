#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The build's include check (cmake/check_layers.cmake) on a copy of the
# sources: the tree as it is passes, and each include planted below, one at
# a time, that climbs out of its layer fails the check, which names the file.
#
# Usage: layers_test.sh <cmake program>
set -euo pipefail

cmake_program=${1:?Aufruf: $0 <cmake-Programm>}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copyTree() {
  rm -rf "$work/tree"
  mkdir "$work/tree"
  (cd "$root" && find platform shared settings options desktop scanning cleanreport app scanner \
     \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 cp --parents -t "$work/tree")
}

check() {
  "$cmake_program" -DSOURCE_DIR="$work/tree" -P "$root/cmake/check_layers.cmake" >"$work/out" 2>&1
}

failures=0
copyTree
check || { echo "FAIL: the tree as it is does not pass:"; cat "$work/out"; failures=$((failures + 1)); }

# FILE INCLUDE: what is planted, and where.
while read -r file include; do
  copyTree
  sed -i "1a #include $include" "$work/tree/$file"
  if check; then
    echo "FAIL: $file with #include $include passes the check"
    failures=$((failures + 1))
  elif ! grep -qF "$file: #include $include" "$work/out"; then
    echo "FAIL: $file with #include $include fails without naming it:"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done <<'PLANTS'
settings/info.cpp "scanning/scanv2x.h"
options/sonst1x.cpp "scanning/scanv2x.h"
desktop/controlp.cpp "options/sonst1x.h"
scanning/command_line.cpp "cleanreport/clean.h"
cleanreport/clean.cpp "app/startv2.h"
shared/form_actions.cpp "settings/pfadang2.h"
shared/program.h "scanning/scanv2x.h"
shared/ready_installation.cpp "app/startv2.h"
shared/scrambled_text.cpp "platform/terminal/terminal_backend.h"
options/sonst1x.cpp "platform/terminal/terminal_backend.h"
settings/settings_file.cpp <curses.h>
platform/forms/form.cpp "shared/program.h"
platform/forms/form.cpp "platform/terminal/terminal_backend.h"
platform/dos/clock.cpp "platform/screen/frame.h"
platform/screen/text_screen.cpp <ncursesw/curses.h>
scanner/main.cpp "platform/forms/forms.h"
scanner/main.cpp "shared/program.h"
scanner/main.cpp "app/all_forms.h"
scanner/run/judge.cpp "platform/forms/forms.h"
scanner/report/report.cpp "scanner/walk/walk.h"
scanner/command_line/switches.cpp "scanner/report/report.h"
scanner/walk/walk.cpp "scanner/engine/engine.h"
scanner/engine/file_in_memory.cpp "scanner/cache/verdict_cache.h"
scanner/engine/engine.h "scanner/actions/actions.h"
scanner/actions/actions.cpp "scanner/run/run_state.h"
scanner/servers/scan_servers.cpp "scanner/cache/verdict_cache.h"
scanner/cache/verdict_cache.cpp "scanner/config/scanner_settings.h"
scanner/config/scanner_settings.cpp "scanner/run/scan_run.h"
scanner/run/run_state.h "scanner/report.h"
scanner/walk/walk.h "scanner/tools/helper.h"
PLANTS

# A source of the scanner outside its layer folders fails the check too.
for file in scanner/extra.cpp scanner/tools/extra.cpp; do
  copyTree
  mkdir -p "$(dirname "$work/tree/$file")"
  echo '#include "scanner/report/report.h"' >"$work/tree/$file"
  if check; then
    echo "FAIL: $file passes the check"
    failures=$((failures + 1))
  elif ! grep -qF "$file (in none of the scanner's layers" "$work/out"; then
    echo "FAIL: $file fails without naming it:"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
