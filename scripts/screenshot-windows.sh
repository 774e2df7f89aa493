#!/usr/bin/env bash
# screenshot-windows.sh: pictures of the buffer blend's and the plasma's settings windows as the host shows
# them, taken under 64-bit Wine on a virtual display: docs/buffer-window.png and docs/plasma-window.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2 --target window_shot buffer_module plasma_module
mkdir -p "$root/docs"
"$root/scripts/wine-run.sh" 64 --prepare
for name in buffer plasma; do
  "$root/scripts/wine-run.sh" 64 "$build/tools/window_shot.exe" "Z:${build//\//\\}\\modules\\$name.ape" \
    "Z:${root//\//\\}\\docs\\$name-window.png"
  echo "docs/$name-window.png"
done
