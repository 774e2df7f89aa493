#!/usr/bin/env bash
# wine-run.sh 32|64 PROGRAM [ARGS...]: runs a Windows program under Wine, the way the tests need it:
# a prefix of the right width (made on first use), a virtual X display, no debug chatter.
set -euo pipefail
bits=$1
shift

root=${FX_WINE_ROOT:-$HOME/.cache/orbfx-wine}
export WINEPREFIX=$root/prefix$bits
export WINEDEBUG=${WINEDEBUG:--all}
if [ "$bits" = 32 ]; then
  export WINEARCH=win32
  loader=/usr/lib/wine/wine
else
  export WINEARCH=win64
  loader=/usr/lib/wine/wine64
fi

mkdir -p "$root"
(
  # One prefix maker at a time; a prefix is finished once wineboot has run to its end.
  flock 9
  if [ ! -f "$WINEPREFIX/.orbfx-ready" ]; then
    echo "wine-run: creating the $bits-bit Wine prefix (takes minutes once)" >&2
    for attempt in 1 2; do
      if WINEDLLOVERRIDES="mscoree,mshtml=" timeout 900 "$loader" wineboot --init >/dev/null 2>&1; then
        timeout 300 /usr/lib/wine/wineserver -w 2>/dev/null || true
        touch "$WINEPREFIX/.orbfx-ready"
        break
      fi
      echo "wine-run: prefix creation failed (attempt $attempt)" >&2
      /usr/lib/wine/wineserver -k 2>/dev/null || true
    done
  fi
) 9>"$root/prefix$bits.lock"

export WINEDLLOVERRIDES="mscoree,mshtml=;wineboot.exe=d"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$loader" "$@"
fi
exec "$loader" "$@"
