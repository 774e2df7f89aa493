#!/usr/bin/env bash
# check-fxhost-timeline.sh FXHOST WORK_DIR
# Files that fxhost writes follow the render's own timeline (frame n at n / fps seconds), never the speed of the
# machine: clips whose frame k is coloured k play at their own 25 frames a second in 30 and 60 fps renders of any
# size and change every second of output, and two renders of the demo preset, one with the machine busy, give the
# same frames byte for byte.
set -euo pipefail
fxhost=$(realpath "$1")
work=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$work"
mkdir -p "$work/out/clips" "$work/tools/presets" "$work/counter"
cd "$work"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# 100 frames at 25 fps, frame k a solid grey of level k (a.avi) or 150 + k (b.avi), stored raw so that each decodes
# to exactly that.
for clip in "a 0" "b 150"; do
  read -r name base <<< "$clip"
  ff -f lavfi -i "color=c=black:s=16x16:r=25:d=4,format=gbrp,geq=r='$base+N':g='$base+N':b='$base+N'" \
     -c:v rawvideo -pix_fmt bgr24 "counter/$name.avi"
done
# The clip changes to the next one every second of output.
cat > counter/counter.preset <<'PRESET'
[effect OrbAviPlayer.ape]
enabled = 1
clipFolder = "./"
clipName = "a.avi"
autoChange = 1
changeByLoops = 0
changeBySeconds = 1
changeEvery = 1
PRESET

# The red level of the first pixel of every frame, one a line.
first_reds() {
  local size=$1 folder=$2
  local bytes=$(( ${size%x*} * ${size#*x} * 3 ))
  ff -i "$folder/frame_%05d.png" -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w"$bytes" | awk '{ print $1 }'
}

status=0
for case in "30 64x48" "30 200x100" "60 64x48"; do
  read -r fps size <<< "$case"
  out="counter/$fps-$size"
  mkdir -p "$out"
  "$fxhost" --fps "$fps" --size "$size" --frames $((3 * fps)) --out "$out/" counter/counter.preset >/dev/null
  # Output frame n at t = floor(n * 1000 / fps) ms shows frame floor(t / 40) of the second's clip, counted from
  # the start of that second: a.avi in even seconds, b.avi in odd ones.
  expected=$(awk -v fps="$fps" 'BEGIN { for (n = 0; n < 3 * fps; ++n) {
    t = int(n * 1000 / fps); second = int(t / 1000); print (second % 2 ? 150 : 0) + int((t - 1000 * second) / 40) } }')
  if [ "$(first_reds "$size" "$out")" != "$expected" ]; then
    echo "check-fxhost-timeline: at $fps fps and $size the clip does not play at its own rate:" >&2
    diff <(echo "$expected") <(first_reds "$size" "$out") | head -20 >&2 || true
    status=1
  fi
done

# The demo preset as it stands, on clips of the demo's names.
cp "$root/tools/presets/demo.preset" tools/presets/
for name in orbit mandel life; do
  ff -f lavfi -i "color=c=0x0000FF:s=96x72:r=25:d=3[bg];testsrc2=s=48x36:r=25:d=3[fg];[bg][fg]overlay=x='24+20*sin(2*t)':y=18" \
     -c:v rawvideo -pix_fmt bgr24 "out/clips/$name.avi"
done
demo=(--bpm 150 --frames 75 --size 160x120 tools/presets/demo.preset)
mkdir -p idle busy
"$fxhost" "${demo[@]}" --out idle/ >/dev/null
# Two busy loops take both cores while the second render runs.
busy_loop() { while :; do :; done; }
busy_loop & first=$!
busy_loop & second=$!
trap 'kill "$first" "$second" 2>/dev/null || true' EXIT
"$fxhost" "${demo[@]}" --out busy/ >/dev/null
kill "$first" "$second"
frame_sums() { ff -i "$1/frame_%05d.png" -f framemd5 -pix_fmt bgra - | grep -v '^#'; }
if ! diff -q <(frame_sums idle) <(frame_sums busy) >/dev/null; then
  echo "check-fxhost-timeline: the demo's frames differ between an idle and a busy machine" >&2
  status=1
fi
[ "$status" = 0 ] && echo "check-fxhost-timeline: clips keep their rate and change on time at every size and frame rate; busy and idle renders agree"
exit "$status"
