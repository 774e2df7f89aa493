#!/usr/bin/env bash
# check-package.sh CMAKE BUILD_DIR OBJDUMP ZIP: makes the release zip as `--target package` does, unpacks it
# and checks what users get: the three modules (stripped, with their version resource, and passing
# check-imports.sh), the install text and the licences.
set -euo pipefail
cmake=$1
build=$2
objdump=$3
zip=$4
"$cmake" --build "$build" --target package
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && "$cmake" -E tar xf "$zip")
folder="$unpacked/$(basename "$zip" .zip)"
status=0
for file in buffer.ape plasma.ape OrbAviPlayer.ape INSTALL.txt LICENCE-mingw-w64-runtime.txt LICENCE-gcc-runtime.txt \
            LICENCE-ffmpeg.txt LICENCE-LGPL-2.1.txt LICENCE-zlib.txt LICENCE-dav1d.txt; do
  if [ ! -s "$folder/$file" ]; then
    echo "$(basename "$zip") lacks $file" >&2
    status=1
  fi
done
for module in "$folder"/*.ape; do
  if "$objdump" -h "$module" | grep -q '\.debug_'; then
    echo "$(basename "$module") keeps debug sections" >&2
    status=1
  fi
  # The version resource's strings are UTF-16.
  if ! LC_ALL=C grep -qaP 'F\x00i\x00l\x00e\x00V\x00e\x00r\x00s\x00i\x00o\x00n\x00' "$module"; then
    echo "$(basename "$module") has no version resource" >&2
    status=1
  fi
done
"$(dirname "$0")/check-imports.sh" "$objdump" "$folder" || status=1
exit $status
