#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under wine in
# the wine prefix PREFIX, made on first use and kept, with its wine server,
# until `wine-run.sh --down PREFIX` ends the server and removes the prefix.
# Without a display, with wine's own noise off, in Tashkent's time zone as a
# fixed offset (wine's C runtime knows no zone names).
set -euo pipefail

if [[ ${1:-} == --down ]]; then
  prefix=$2
  [[ -d $prefix ]] || exit 0
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
  exit 0
fi

prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UZT-5
unset DISPLAY WAYLAND_DISPLAY

if [[ ! -f $prefix/.konnektor-ready ]]; then
  mkdir -p "$prefix"
  exec 9>"$prefix/.lock"
  flock 9
  if [[ ! -f $prefix/.konnektor-ready ]]; then
    # A persistent server: otherwise wine's background services outlive each
    # program, hold its stdout open and make every run wait seconds longer.
    # The lock's descriptor is closed for them: wine's services would hold it
    # (and the lock) for as long as they run.
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
    wineboot --init </dev/null >/dev/null 2>&1 9>&-
    touch "$prefix/.konnektor-ready"
  fi
  exec 9>&-
fi
exec wine "$@"
