#!/usr/bin/env bash
# screenshot-windows.sh: pictures of the three settings windows as the host shows them, taken under 64-bit Wine
# on a virtual display: docs/player-window.png, docs/plasma-window.png and docs/buffer-window.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2 --target window_shot buffer_module plasma_module aviplayer_module
mkdir -p "$root/docs"
"$root/scripts/wine-run.sh" 64 --prepare
for shot in OrbAviPlayer:player plasma:plasma buffer:buffer; do
  module=${shot%%:*} name=${shot##*:}
  "$root/scripts/wine-run.sh" 64 "$build/tools/window_shot.exe" "Z:${build//\//\\}\\modules\\$module.ape" \
    "Z:${root//\//\\}\\docs\\$name-window.png"
  # The Windows build stores its PNGs uncompressed; deflate them for the repository.
  python3 - "$root/docs/$name-window.png" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = open(path, 'rb').read()
pos, chunks, pixels = 8, [], b''
while pos < len(data):
    length, = struct.unpack('>I', data[pos:pos + 4])
    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
    pos += 12 + length
    if kind == b'IDAT':
        pixels += body
    else:
        chunks.append((kind, body))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
out = data[:8] + chunk(*chunks[0]) + chunk(b'IDAT', zlib.compress(zlib.decompress(pixels), 9))
out += b''.join(chunk(kind, body) for kind, body in chunks[1:])
open(path, 'wb').write(out)
PY
  echo "docs/$name-window.png"
done
