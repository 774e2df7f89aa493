#!/usr/bin/env bash
# compare-fxhost.sh BITS WINDOWS_BUILD LINUX_FXHOST WORK_DIR
# Renders the demo preset with the Windows fxhost.exe and its modules under Wine, and with the Linux fxhost and
# its modules, and checks that every frame has the same pixels. The clips are the demo's own (raw and MPEG-4,
# scripts/make-demo-clips.sh), and the player steps one clip frame per rendered frame, so that the frames do not
# depend on how fast either host runs.
# Exit status 77 (a skip for CTest) when the Linux build or a Wine prefix is missing.
set -euo pipefail
bits=$1
windows_build=$(realpath "$2")
linux_fxhost=$(realpath -m "$3")
work=$(realpath -m "$4")
root=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -x "$linux_fxhost" ]; then
  echo "compare-fxhost: SKIPPED: no Linux fxhost at $linux_fxhost (build the linux preset first)" >&2
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/clips" "$work/linux" "$work/windows"
"$root/scripts/make-demo-clips.sh" "$work/clips"
# The player's step: a frame time below the clip's 40 ms advances one frame at each render call.
sed -e 's#^clipFolder = .*#clipFolder = "clips/"#' \
    -e 's#^clipName = .*#&\nspeed = 110#' \
    "$root/tools/presets/demo.preset" > "$work/same-frames.preset"
grep -q '^speed = 110' "$work/same-frames.preset"

cd "$work"
# Beats every third frame: the clip changes every fourth beat, so several clips play.
args=(--beat-every 3 --frames 40 --size 160x120 same-frames.preset)
"$linux_fxhost" "${args[@]}" --out linux/
status=0
"$root/scripts/wine-run.sh" "$bits" "$windows_build/tools/fxhost.exe" \
  --modules "Z:$(echo "$windows_build/modules" | tr / '\\')" "${args[@]}" --out windows/ || status=$?
[ "$status" = 0 ] || exit "$status"

frame_sums() { ffmpeg -hide_banner -loglevel error -nostdin -i "$1/frame_%05d.png" -f framemd5 -pix_fmt bgra - | grep -v '^#'; }
frame_sums linux > linux.sums
frame_sums windows > windows.sums
[ "$(wc -l < linux.sums)" = 40 ] || { echo "compare-fxhost: expected 40 Linux frames" >&2; exit 1; }
if ! diff -q linux.sums windows.sums >/dev/null; then
  echo "compare-fxhost: frames differ between the Linux and the $bits-bit Windows host:" >&2
  diff linux.sums windows.sums >&2 || true
  exit 1
fi
echo "compare-fxhost: 40 frames of the demo preset are the same on Linux and $bits-bit Windows"
