#!/usr/bin/env bash
# make-demo-clips.sh DIR: the demo preset's clips, made with the ffmpeg command-line tool. Each moves a picture
# over a pure blue backdrop, which the preset keys out: orbit.avi and mandel.avi as 24-bit raw AVIs, life.avi as
# MPEG-4.
set -euo pipefail
dir=$1
mkdir -p "$dir"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
ff -f lavfi -i "color=c=0x0000FF:s=192x144:r=25:d=6[bg];testsrc2=s=96x72:r=25:d=6[fg];[bg][fg]overlay=x='48+40*sin(2*t)':y='36+30*cos(3*t)'" \
   -c:v rawvideo -pix_fmt bgr24 "$dir/orbit.avi"
ff -f lavfi -i "color=c=0x0000FF:s=192x144:r=25:d=6[bg];mandelbrot=s=120x120:r=25[fg];[bg][fg]overlay=x='36+30*sin(t)':y=12:shortest=1" \
   -t 6 -c:v rawvideo -pix_fmt bgr24 "$dir/mandel.avi"
ff -f lavfi -i "color=c=0x0000FF:s=192x144:r=25:d=6[bg];life=s=96x96:r=25:mold=10:ratio=0.1:death_color=#0000FF:mold_color=#0000FF:life_color=#FFEE66[fg];[bg][fg]overlay=x='(W-w)/2+50*sin(1.5*t)':y=24:shortest=1" \
   -t 6 -c:v mpeg4 -q:v 3 "$dir/life.avi"
