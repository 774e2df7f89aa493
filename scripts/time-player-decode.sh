#!/usr/bin/env bash
# time-player-decode.sh BITS WINDOWS_BUILD LINUX_BUILD: the clip player's time per frame on 640x480 Motion JPEG and
# MPEG-4 clips, inside the Windows DLL under Wine (BITS 32 or 64) and in the Linux module, one after the other.
set -euo pipefail
bits=$1
windows_build=$(realpath "$2")
linux_build=$(realpath "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
clips=$(mktemp -d)
trap 'rm -rf "$clips"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
ff -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v 250 -c:v mjpeg -q:v 3 "$clips/mjpeg640.avi"
ff -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v 250 -c:v mpeg4 -q:v 3 -bf 2 "$clips/mpeg4640.avi"
for clip in mjpeg640.avi mpeg4640.avi; do
  echo -n "linux:        "
  "$linux_build/tools/decode_time" "$linux_build/modules/" "$clips/" "$clip" 200
  echo -n "wine $bits-bit: "
  "$root/scripts/wine-run.sh" "$bits" "$windows_build/tools/decode_time.exe" \
    "Z:$(echo "$windows_build/modules/" | tr / '\\')" "Z:$(echo "$clips/" | tr / '\\')" "$clip" 200
done
