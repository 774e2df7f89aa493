#!/usr/bin/env bash
# wine-run.sh 32|64 PROGRAM [ARGS...]: runs a Windows program under Wine, the way the tests need it:
# a prefix of the right width, a virtual X display, no debug chatter.
# wine-run.sh 32|64 --prepare: makes the prefix (minutes under emulation); scripts/test-all.sh does this before
# the Windows tests, so that their time limits count the tests alone. Without a prefix a program is not run and
# the exit status is 77, which CTest reports as a skip.
set -euo pipefail
bits=$1
shift

root=${FX_WINE_ROOT:-$HOME/.cache/orbfx-wine}
export WINEPREFIX=$root/prefix$bits
export WINEDEBUG=${WINEDEBUG:--all}
if [ "$bits" = 32 ]; then
  export WINEARCH=win32
  # Where 32-bit programs run under qemu's user emulation: a fixed 3.75 GiB guest address space keeps Wine's
  # start-up address reservation from crawling through qemu's mmap emulation (a native kernel ignores this).
  export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xf0000000}
  loader=/usr/lib/wine/wine
else
  export WINEARCH=win64
  loader=/usr/lib/wine/wine64
fi

mkdir -p "$root"
(
  # One prefix maker at a time.
  flock 9
  if [ "${1:-}" = --prepare ] && [ ! -f "$WINEPREFIX/.orbfx-ready" ]; then
    echo "wine-run: creating the $bits-bit Wine prefix (takes minutes once)" >&2
    # Under emulation on a busy machine wineboot takes up to a quarter of an hour and may crash on its way out
    # after the prefix is complete, so success is judged by running a program in the prefix once every Wine
    # process has ended. A half-made prefix is not completed by a second wineboot: each attempt starts afresh.
    for attempt in 1 2; do
      rm -rf "$WINEPREFIX"
      WINEDLLOVERRIDES="mscoree,mshtml=" timeout 1500 "$loader" wineboot --init >/dev/null 2>&1 || true
      timeout 300 /usr/lib/wine/wineserver -w 2>/dev/null || /usr/lib/wine/wineserver -k 2>/dev/null || true
      if WINEDLLOVERRIDES="mscoree,mshtml=;wineboot.exe=d" timeout 600 "$loader" cmd.exe /c echo prefix-ready 2>/dev/null \
          | grep -q prefix-ready; then
        touch "$WINEPREFIX/.orbfx-ready"
        break
      fi
      echo "wine-run: prefix creation failed (attempt $attempt)" >&2
      /usr/lib/wine/wineserver -k 2>/dev/null || true
    done
  fi
) 9>"$root/prefix$bits.lock"

if [ ! -f "$WINEPREFIX/.orbfx-ready" ]; then
  # Under emulation on a loaded machine wineboot can fail twice in a row; that is no fault of the program.
  echo "wine-run: SKIPPED: no $bits-bit Wine prefix (make it with: scripts/wine-run.sh $bits --prepare)" >&2
  exit 77
fi
[ "${1:-}" = --prepare ] && exit 0

export WINEDLLOVERRIDES="mscoree,mshtml=;wineboot.exe=d"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$loader" "$@"
fi
exec "$loader" "$@"
