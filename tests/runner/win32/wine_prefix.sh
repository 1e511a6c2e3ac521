#!/bin/sh
# Makes the private wine prefix that the runner's wine tests share. The first run takes a
# while (wineboot); later runs reuse the prefix, whose registry each test sets as it needs.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the private prefix}"
unset DISPLAY
wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >"$WINEPREFIX.boot.log" 2>&1
fi
wineserver -w
test -f "$WINEPREFIX/system.reg"
