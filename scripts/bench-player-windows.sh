#!/usr/bin/env bash
# bench-player-windows.sh [WIN64_BUILD] [RUNS]: the clip player's 64-bit DLL under Wine, driven through the host
# contract in real time (bench/aviplayer_win32/player_bench.cpp), on 1080p clips made here with the ffmpeg command:
# - steady playback: the host calling 60 times a second, three 25 fps MPEG-4 clips, an automatic change after every
#   loop: the p99 render call against the median one;
# - two H.264 layers: wall time per host frame against the slower clip's decode to 32-bit RGB by ffmpeg on Linux
#   on one thread (-threads 1), timed in the same run (start-up taken out by timing two lengths of the clip).
# Each of RUNS runs (default 3) measures both sides; the script prints every run and the min and median ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/win64}")
runs=${2:-3}
seconds=${BENCH_SECONDS:-20}
host_frames=${BENCH_HOST_FRAMES:-200}
for needed in "$build/bench/aviplayer_win32/player_bench.exe" "$build/modules/OrbAviPlayer.ape"; do
  [[ -f $needed ]] || { echo "bench-player-windows: $needed missing (build the win64 preset)" >&2; exit 1; }
done
clips=$(mktemp -d)
trap 'rm -rf "$clips"' EXIT
mkdir -p "$clips/steady" "$clips/layers"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
for clip in a:testsrc2 b:testsrc c:smptebars; do
  ff -f lavfi -i "${clip#*:}=size=1920x1080:rate=25" -frames:v 50 -c:v mpeg4 -q:v 4 -g 25 "$clips/steady/${clip%%:*}.avi"
done
for clip in a:testsrc2 b:mandelbrot; do
  ff -f lavfi -i "${clip#*:}=size=1920x1080:rate=25" -frames:v 100 -c:v libx264 -pix_fmt yuv420p \
    "$clips/layers/${clip%%:*}.avi"
done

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
steady_ratios=() layer_ratios=()
for run in $(seq "$runs"); do
  baseline=0
  for clip in a b; do
    seconds_per_frame=$(ffmpeg_frame_seconds "$clips/layers/$clip.avi")
    baseline=$(awk -v a="$seconds_per_frame" -v b="$baseline" 'BEGIN { printf "%.9f\n", (a > b ? a : b) }')
  done
  output=$("$root/scripts/wine-run.sh" 64 "$build/bench/aviplayer_win32/player_bench.exe" \
    "$(windows_path "$build/modules/")" "$(windows_path "$clips/steady/")" "$(windows_path "$clips/layers/")" \
    "$seconds" "$host_frames" | tr -d '\r')
  echo "run $run:"
  sed 's/^/  /' <<<"$output"
  steady=$(sed -n 's/.*p99\/median \([0-9.]*\).*/\1/p' <<<"$output")
  layer_ms=$(sed -n 's/.*, \([0-9.]*\) ms per host frame.*/\1/p' <<<"$output")
  [[ -n $steady && -n $layer_ms ]] || { echo "bench-player-windows: no figures from the program" >&2; exit 1; }
  layers=$(awk -v w="$layer_ms" -v b="$baseline" 'BEGIN { printf "%.4f\n", w / (b * 1000) }')
  awk -v b="$baseline" -v r="$layers" \
    'BEGIN { printf "  ffmpeg -threads 1, slower H.264 clip to RGB32: %.3f ms per frame; layers / ffmpeg: %.2f\n", b * 1000, r }'
  steady_ratios+=("$steady") layer_ratios+=("$layers")
done
summary() {
  sort -g | awk '{v[NR]=$1} END {printf "min %.2f, median %.2f over %d runs\n", v[1], v[int((NR+1)/2)], NR}'
}
echo "steady playback, p99 call / median call: $(printf '%s\n' "${steady_ratios[@]}" | summary)"
echo "two 1080p H.264 layers, wall per host frame / ffmpeg one-thread decode: $(printf '%s\n' "${layer_ratios[@]}" | summary)"
