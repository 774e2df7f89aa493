#!/usr/bin/env bash
# screenshot-player-window.sh: builds the 64-bit Windows preset and saves a picture of the video player's
# settings window, as Wine draws it on a virtual display, to docs/player-window.png (its clip list filled
# from the test clips when they have been made).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2 --target player_window_screenshot
mkdir -p docs
windows() { echo "Z:$1" | tr / '\\'; }
"$root/scripts/wine-run.sh" 64 --prepare
"$root/scripts/wine-run.sh" 64 build/win64/tests/aviplayer_win32/player_window_screenshot.exe \
  "$(windows "$root/docs/player-window.png")" "$(windows "$root/build/win64/test-clips/")"
# The Windows build writes its PNG without compression; deflate it again for the repository.
python3 - docs/player-window.png <<'PY'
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
echo "wrote docs/player-window.png"
