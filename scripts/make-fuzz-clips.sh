#!/usr/bin/env bash
# make-fuzz-clips.sh DIR MAKE_RLE_CLIP MAKE_OPENDML_CLIP: the video library fuzzer's seed clips, one per codec the
# player's tests decode, each 16x16 with 3 frames so that mutations stay cheap: raw 24-bit, raw 8-bit with a
# palette, MS Video 1, Cinepak, MJPEG, MPEG-4 (with B-frames), H.264 (when the ffmpeg tool has libx264) and 8-bit
# run-length (written by the MAKE_RLE_CLIP program, as the ffmpeg tool cannot encode it); then raw 8-bit with a
# palette change before each frame, and raw 24-bit and MPEG-4 indexed by OpenDML indexes (rewritten by the
# MAKE_OPENDML_CLIP program, as the ffmpeg tool writes them only into files past a gigabyte).
set -euo pipefail
dir=$1
make_rle_clip=$2
make_opendml_clip=$3
mkdir -p "$dir"
cd "$dir"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=16x16:rate=25" -frames:v 3 "$@"; }

ff -c:v rawvideo -pix_fmt bgr24 raw24.avi
ff -vf vflip -c:v rawvideo -pix_fmt pal8 -flipped_raw_rgb 1 raw8.avi
ff -c:v msvideo1 msvideo1.avi
ff -c:v cinepak cinepak.avi
ff -c:v mjpeg -pix_fmt yuvj420p -q:v 8 mjpeg.avi
ff -c:v mpeg4 -q:v 8 -g 3 -bf 1 mpeg4.avi
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if grep -q libx264 <<<"$encoders"; then
  ff -c:v libx264 -preset ultrafast -crf 30 -g 3 -pix_fmt yuv420p h264.avi
fi
"$make_rle_clip" msrle.avi
# Colours turning fast, so that each frame has a colour table of its own.
ff -vf "hue=H=t*8*PI,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" -c:v rawvideo -pix_fmt pal8 \
  raw8-palette-changes.avi
"$make_opendml_clip" raw24.avi raw24-opendml.avi
"$make_opendml_clip" mpeg4.avi mpeg4-opendml.avi
