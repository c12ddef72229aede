#!/usr/bin/env bash
# Builds vorlante and runs it on the example database in examples/.
#
# With a display (a Wayland compositor on $WAYLAND_DISPLAY and the Wayland back end
# built, or $DISPLAY set, reachable, and the X11 back end built) the program opens
# its two windows there. Otherwise it runs headless with the bundled demo
# script (drag two tables, open one) and prints the transcript.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vorlante
program="$PWD/build/default/app/vorlante"
cd examples

have_x11() {
  [ "${PM_DISPLAY:-}" != headless ] || return 1
  [ -n "${DISPLAY:-}" ] || return 1
  grep -q '^PM_WITH_X11:BOOL=ON' ../build/default/CMakeCache.txt || return 1
  grep -q '^PM_X11_FOUND:INTERNAL=1' ../build/default/CMakeCache.txt || return 1
  if command -v xdpyinfo >/dev/null 2>&1; then xdpyinfo >/dev/null 2>&1 || return 1; fi
}

have_wayland() {
  [ "${PM_DISPLAY:-}" != headless ] || return 1
  [ -n "${WAYLAND_DISPLAY:-}" ] || return 1
  local socket="$WAYLAND_DISPLAY"
  [ "${socket#/}" != "$socket" ] || socket="${XDG_RUNTIME_DIR:-/nonexistent}/$socket"
  [ -S "$socket" ] || return 1
  grep -q '^PM_WAYLAND_FOUND:INTERNAL=1' ../build/default/CMakeCache.txt || return 1
}

if have_wayland || have_x11; then
  unset PM_DISPLAY
  exec "$program"
fi
echo "run: no display; running headless with examples/demo.script" >&2
PM_DISPLAY=headless PM_SCRIPT=demo.script exec "$program"
