#!/usr/bin/env bash
# bench-player-windows.sh [WIN64_BUILD] [RUNS] [LINUX_BUILD]: the clip player's 64-bit DLL under Wine, driven
# through the host contract in real time (bench/player/player_bench.cpp), on 1080p clips made here with the ffmpeg
# command:
# - steady playback: the host calling 60 times a second, three 25 fps MPEG-4 clips, an automatic change after every
#   loop: the p99 render call against the median one;
# - two H.264 layers: wall time per host frame against the slower clip's decode to 32-bit RGB by ffmpeg on Linux
#   on one thread (-threads 1), timed in the same run (start-up taken out by timing two lengths of the clip);
# - one HAP layer: wall time per host frame of the DLL against the Linux module's, the same program on both.
# Each of RUNS runs (default 3) measures every side; the script prints every run and the min and median ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/win64}")
runs=${2:-3}
linux_build=$(realpath "${3:-$root/build/linux}")
seconds=${BENCH_SECONDS:-20}
host_frames=${BENCH_HOST_FRAMES:-200}
for needed in "$build/bench/player/player_bench.exe" "$build/modules/OrbAviPlayer.ape" \
              "$linux_build/bench/player/player_bench" "$linux_build/modules/OrbAviPlayer.ape"; do
  [[ -f $needed ]] || { echo "bench-player-windows: $needed missing (build the win64 and linux presets)" >&2; exit 1; }
done
clips=$(mktemp -d)
trap 'rm -rf "$clips"' EXIT
mkdir -p "$clips/steady" "$clips/layers" "$clips/hap"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
for clip in a:testsrc2 b:testsrc c:smptebars; do
  ff -f lavfi -i "${clip#*:}=size=1920x1080:rate=25" -frames:v 50 -c:v mpeg4 -q:v 4 -g 25 "$clips/steady/${clip%%:*}.avi"
done
for clip in a:testsrc2 b:mandelbrot; do
  ff -f lavfi -i "${clip#*:}=size=1920x1080:rate=25" -frames:v 100 -c:v libx264 -pix_fmt yuv420p \
    "$clips/layers/${clip%%:*}.avi"
done
ff -f lavfi -i "mandelbrot=size=1920x1080:rate=25" -frames:v 100 -c:v hap "$clips/hap/a.avi"

# ffmpeg's seconds per frame decoding `clip` (100 frames) to 32-bit RGB on one thread: the whole clip less its first
# 20 frames, which cancels the start-up.
ffmpeg_frame_seconds() {
  local clip=$1 start middle end
  decode() {
    ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -i "$clip" -frames:v "$1" \
      -vf format=bgra -f null -
  }
  start=$(date +%s.%N); decode 20; middle=$(date +%s.%N); decode 100; end=$(date +%s.%N)
  awk -v s="$start" -v m="$middle" -v e="$end" 'BEGIN { printf "%.9f\n", ((e - m) - (m - s)) / 80 }'
}

windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
windows_bench() {
  "$root/scripts/wine-run.sh" 64 "$build/bench/player/player_bench.exe" "$(windows_path "$build/modules/")" "$1" \
    "$(windows_path "$2/")" "$3" | tr -d '\r'
}
per_host_frame() { sed -n 's/.*, \([0-9.]*\) ms per host frame.*/\1/p' <<<"$1"; }
steady_ratios=() layer_ratios=() hap_ratios=()
for run in $(seq "$runs"); do
  baseline=0
  for clip in a b; do
    seconds_per_frame=$(ffmpeg_frame_seconds "$clips/layers/$clip.avi")
    baseline=$(awk -v a="$seconds_per_frame" -v b="$baseline" 'BEGIN { printf "%.9f\n", (a > b ? a : b) }')
  done
  steady_output=$(windows_bench steady "$clips/steady" "$seconds")
  layers_output=$(windows_bench layers "$clips/layers" "$host_frames")
  hap_output=$(windows_bench layer "$clips/hap" "$host_frames")
  linux_hap_output=$("$linux_build/bench/player/player_bench" "$linux_build/modules/" layer "$clips/hap/" "$host_frames")
  echo "run $run:"
  printf '  %s\n' "$steady_output" "$layers_output" "HAP, $hap_output" "HAP, Linux module, $linux_hap_output"
  steady=$(sed -n 's/.*p99\/median \([0-9.]*\).*/\1/p' <<<"$steady_output")
  layer_ms=$(per_host_frame "$layers_output")
  hap_ms=$(per_host_frame "$hap_output")
  linux_hap_ms=$(per_host_frame "$linux_hap_output")
  [[ -n $steady && -n $layer_ms && -n $hap_ms && -n $linux_hap_ms ]] ||
    { echo "bench-player-windows: no figures from the program" >&2; exit 1; }
  layers=$(awk -v w="$layer_ms" -v b="$baseline" 'BEGIN { printf "%.4f\n", w / (b * 1000) }')
  hap=$(awk -v w="$hap_ms" -v l="$linux_hap_ms" 'BEGIN { printf "%.4f\n", w / l }')
  awk -v b="$baseline" -v r="$layers" -v h="$hap" \
    'BEGIN { printf "  ffmpeg -threads 1, slower H.264 clip to RGB32: %.3f ms per frame; layers / ffmpeg: %.2f; HAP DLL / Linux: %.2f\n", b * 1000, r, h }'
  steady_ratios+=("$steady") layer_ratios+=("$layers") hap_ratios+=("$hap")
done
summary() {
  sort -g | awk '{v[NR]=$1} END {printf "min %.2f, median %.2f over %d runs\n", v[1], v[int((NR+1)/2)], NR}'
}
echo "steady playback, p99 call / median call: $(printf '%s\n' "${steady_ratios[@]}" | summary)"
echo "two 1080p H.264 layers, wall per host frame / ffmpeg one-thread decode: $(printf '%s\n' "${layer_ratios[@]}" | summary)"
echo "one 1080p HAP layer, wall per host frame, DLL under Wine / Linux module: $(printf '%s\n' "${hap_ratios[@]}" | summary)"
