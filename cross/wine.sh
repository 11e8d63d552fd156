#!/usr/bin/env bash
# Runs the Windows test programs under Wine with a private prefix.
#   wine.sh start PREFIX       create the prefix if needed and keep one wineserver running
#   wine.sh run PREFIX EXE ... run one Windows program (CTest's cross-compiling emulator)
#   wine.sh run-tty PREFIX EXE ...  the same on a pseudo-terminal, with a working console
#   wine.sh stop PREFIX        end that wineserver and every Wine process of the prefix
set -euo pipefail

WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}

action=$1
export WINEPREFIX=$2
shift 2
export WINEDEBUG=-all
# No Mono or Gecko install prompt, no menu entries written into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    started=$(date +%s%N)
    # Detached from CTest's pipes: Wine's own services outlive this command.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    echo "Wine prefix $WINEPREFIX ready in $((elapsed_ms / 1000)).$((elapsed_ms % 1000 / 100)) s"
    ;;
  run)
    exec "$WINE" "$@"
    ;;
  run-tty)
    # script(1) gives the program a pseudo-terminal; Wine's console paints on it with
    # escape sequences, which are taken out again for a readable log.
    script -qec "$(printf '%q ' "$WINE" "$@")" /dev/null |
      perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[a-zA-Z]//g; s/\r//g'
    exit "${PIPESTATUS[0]}"
    ;;
  stop)
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: wine.sh start|run|stop PREFIX [EXE ARGS...]" >&2
    exit 2
    ;;
esac
