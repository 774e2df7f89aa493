#!/usr/bin/env bash
# make-test-clips.sh DIR: writes the small AVI clips the video library tests decode, made with the ffmpeg CLI,
# and beside them the frames they were made from, as raw BGR rows top row first:
#   palette.bgr (50x30, 10 frames, at most 256 colours): raw24-bottomup.avi, raw24-topdown.avi, raw8.avi
#   truecolor.bgr (48x32, 10 frames; the lossy codecs want sizes that are multiples of 4): msvideo1.avi,
#               cinepak.avi, mjpeg.avi, mpeg4.avi (with B-frames), h264.avi (with B-frames); beside each of the
#               last three the frames ffmpeg decodes from it (<name>.bgr) and a damaged copy (damaged-<name>.avi)
#   codec-<name>.avi for each codec of the built-in decoders' table (48x32, 10 frames, from truecolor.bgr), the
#               frames ffmpeg decodes from each beside it (codec-<name>.bgr), and their names, one a line, in
#               codec-table.txt
#   audio-only.avi (no video stream), garbage.avi (not an AVI file)
# All clips run at 25 frames per second.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# Sources: a moving test pattern reduced to a palette, and the same pattern unreduced.
ff -f lavfi -i "testsrc2=size=50x30:rate=25" -frames:v 10 -pix_fmt pal8 -c:v rawvideo palette-source.avi
ff -i palette-source.avi -f rawvideo -pix_fmt bgr24 palette.bgr
ff -f lavfi -i "testsrc2=size=48x32:rate=25" -frames:v 10 -pix_fmt bgr24 -f rawvideo truecolor.bgr

# The muxer stores raw RGB rows top row first (negative height) unless told they are flipped already.
ff -i palette-source.avi -c:v rawvideo -pix_fmt bgr24 raw24-topdown.avi
ff -i palette-source.avi -vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1 raw24-bottomup.avi
ff -i palette-source.avi -vf vflip -c:v rawvideo -pix_fmt pal8 -flipped_raw_rgb 1 raw8.avi
rm palette-source.avi

truecolor=(-f rawvideo -pix_fmt bgr24 -video_size 48x32 -framerate 25 -i truecolor.bgr)
ff "${truecolor[@]}" -c:v msvideo1 msvideo1.avi
ff "${truecolor[@]}" -c:v cinepak cinepak.avi
ff "${truecolor[@]}" -c:v mjpeg -pix_fmt yuvj420p mjpeg.avi
ff "${truecolor[@]}" -c:v mpeg4 -q:v 4 -g 5 -bf 2 -vtag XVID mpeg4.avi
ff "${truecolor[@]}" -c:v libx264 -pix_fmt yuv420p -g 5 -bf 2 -preset fast h264.avi
for name in mjpeg mpeg4 h264; do
  # Decoded and converted exactly, as the player's library does, by FFmpeg's plain code (no processor's own).
  ff -cpuflags 0 -flags:v +bitexact -idct simple -i "$name.avi" -sws_flags neighbor+accurate_rnd+bitexact -f rawvideo \
    -pix_fmt bgr24 "$name.bgr"
  # Damage: a block of the compressed frames overwritten, and the end of the file cut off.
  size=$(stat -c %s "$name.avi")
  head -c $((size * 4 / 5)) "$name.avi" > "damaged-$name.avi"
  head -c 200 /dev/zero | tr '\0' '\377' | dd of="damaged-$name.avi" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
done

# The codec table: lossless and intermediate codecs of capture and editing tools, codecs for fast playback, web
# and phone codecs, and older ones that clip collections hold. A codec the installed ffmpeg cannot write is left
# out of the table (its encoder is optional).
codecs=(
  "magicyuv -c:v magicyuv" "ffv1 -c:v ffv1" "jpegls -c:v jpegls" "png -c:v png" "zmbv -c:v zmbv -pix_fmt bgr0"
  "lcl-zlib -c:v zlib" "snow -c:v snow" "asv1 -c:v asv1" "asv2 -c:v asv2" "flashsv -c:v flashsv"
  "prores -c:v prores_ks" "hap -c:v hap" "vp8 -c:v libvpx" "vp9 -c:v libvpx-vp9" "wmv1 -c:v wmv1" "wmv2 -c:v wmv2"
  "jpeg2000 -c:v jpeg2000" "av1 -c:v libaom-av1 -cpu-used 8" "flv1 -c:v flv" "msmpeg4v2 -c:v msmpeg4v2"
  "v210 -c:v v210" "r210 -c:v r210" "cfhd -c:v cfhd" "svq1 -c:v svq1"
  "huffyuv -c:v huffyuv" "utvideo -c:v utvideo"
)
: > codec-table.txt
for entry in "${codecs[@]}"; do
  read -r name options <<<"$entry"
  # shellcheck disable=SC2086  # the options are words
  ff "${truecolor[@]}" $options "codec-$name.avi" 2>/dev/null || { rm -f "codec-$name.avi"; continue; }
  ff -cpuflags 0 -flags:v +bitexact -idct simple -i "codec-$name.avi" -sws_flags neighbor+accurate_rnd+bitexact \
    -f rawvideo -pix_fmt bgr24 "codec-$name.bgr"
  echo "$name" >> codec-table.txt
done
# HEVC needs frames larger than the others' (64x48); the muxer stores it without a four-character code unless
# given one.
ff -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 10 -c:v libx265 -x265-params log-level=none -vtag HEVC \
  codec-hevc.avi 2>/dev/null && {
  ff -cpuflags 0 -flags:v +bitexact -idct simple -i codec-hevc.avi -sws_flags neighbor+accurate_rnd+bitexact \
    -f rawvideo -pix_fmt bgr24 codec-hevc.bgr
  echo hevc >> codec-table.txt
}

ff -f lavfi -i "sine=frequency=440:duration=0.2" -c:a pcm_s16le audio-only.avi
printf "%4096s" "" | tr " " "x" > garbage.avi  # no RIFF header
