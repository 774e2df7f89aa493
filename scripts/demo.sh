#!/usr/bin/env bash
# Builds the modules and fxhost (the linux preset without tests, in build/demo), makes a few clips and a beat track with the ffmpeg command-line tool, and renders
# tools/presets/demo.preset (plasma, keyed clips changing on beats, buffer blend trails) to out/demo.mp4 with a
# contact sheet out/demo.png.
#   scripts/demo.sh [--seconds S] [--size WxH] [--preview]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=12
size=640x480
extra=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --preview) extra+=(--preview); shift ;;
    -h|--help) sed -n 2,5p "$0"; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
done

./scripts/install-demo-deps.sh

# Its own build folder, without the tests: the demo needs neither GoogleTest nor the other presets' tools, and
# leaves build/linux as the tests configured it.
echo "demo: building the modules and fxhost (build/demo)"
cmake --preset linux -B build/demo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/demo -j2 --target fxhost plasma_module buffer_module aviplayer_module >/dev/null

modules=build/demo/modules
for module in plasma.ape OrbAviPlayer.ape buffer.ape; do
  if [[ ! -f $modules/$module ]]; then
    echo "demo: $modules/$module is missing: that module is not built in this tree yet" >&2
    exit 1
  fi
done

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
echo "demo: making clips in out/clips and a beat track out/demo.wav"
./scripts/make-demo-clips.sh out/clips
# A music-like track at 120 bpm: a kick on every beat, a hi-hat between beats, a slow chord underneath.
ff -f lavfi -i "aevalsrc='0.55*sin(2*PI*(45*mod(t\,0.5)+3.6*(1-exp(-25*mod(t\,0.5)))))*exp(-7*mod(t\,0.5))+0.08*(random(0)-0.5)*exp(-50*mod(t+0.25\,0.5))+0.06*(sin(2*PI*220*t)+sin(2*PI*277.18*t)+sin(2*PI*329.63*t))*(0.7+0.3*sin(2*PI*0.25*t))':s=44100:d=$seconds" \
   -ac 2 out/demo.wav

echo "demo: rendering out/demo.mp4 and out/demo.png"
start=$(date +%s)
build/demo/tools/fxhost -y --size "$size" --audio out/demo.wav --out out/demo.mp4 --sheet out/demo.png \
  "${extra[@]}" tools/presets/demo.preset
echo "demo: done in $(( $(date +%s) - start )) s: out/demo.mp4, out/demo.png"
