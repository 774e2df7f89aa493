#!/usr/bin/env bash
# compare-fxhost.sh BITS WINDOWS_BUILD LINUX_FXHOST WORK_DIR
# Renders the demo preset with the Windows fxhost.exe and its modules under Wine, and with the Linux fxhost and
# its modules, and checks that every frame has the same pixels. The preset is the demo's as it stands, with its
# own clips (raw and MPEG-4, scripts/make-demo-clips.sh) and, after orbit.avi in the automatic change's order,
# clips of three more of the built-in decoders (AV1 through dav1d, HAP, MagicYUV); fxhost renders files on their own timeline, so how fast
# either host runs does not matter.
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
# The demo preset finds its clips in out/clips two folders above it, as in the source tree.
mkdir -p "$work/tools/presets" "$work/linux" "$work/windows"
cp "$root/tools/presets/demo.preset" "$work/tools/presets/"
"$root/scripts/make-demo-clips.sh" "$work/out/clips"
for entry in "av1 -c:v libaom-av1 -cpu-used 8" "hap -c:v hap" "magicyuv -c:v magicyuv"; do
  read -r name options <<<"$entry"
  # shellcheck disable=SC2086  # the options are words
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/out/clips/orbit.avi" -t 1 $options \
    "$work/out/clips/p-$name.avi"
done
cd "$work"
# Beats every third frame: the clip changes every fourth beat, so several clips play.
args=(--beat-every 3 --frames 40 --size 160x120 tools/presets/demo.preset)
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
