#!/usr/bin/env python3
"""Writes the video player's button images as 16 x 16, 24-bit BMP files on a grey 214 background:
folder.bmp (a yellow folder), pause.bmp (two bars), play.bmp (a triangle pointing right) and
rewind.bmp (two triangles pointing left). Usage: make-player-images.py OUTPUT_FOLDER"""
import os
import struct
import sys

SIZE = 16
GREY = (214, 214, 214)
INK = (0, 0, 0)
YELLOW = (255, 212, 64)
FOLDER_EDGE = (128, 96, 0)


def blank():
    return [[GREY] * SIZE for _ in range(SIZE)]


def folder():
    p = blank()
    for y in range(3, 14):
        for x in range(1, 15):
            if y == 3 and x > 6:
                continue
            edge = y in (3, 13) or x in (1, 14) or (y == 4 and x > 6)
            p[y][x] = FOLDER_EDGE if edge else YELLOW
    return p


def pause():
    p = blank()
    for y in range(3, 13):
        for x in list(range(4, 7)) + list(range(9, 12)):
            p[y][x] = INK
    return p


def triangle(p, tip_x, base_x):
    """A triangle with its base at column base_x (rows 3 to 12) narrowing to a point at tip_x."""
    step = 1 if tip_x > base_x else -1
    for i, x in enumerate(range(base_x, tip_x + step, step)):
        for y in range(3 + i, 13 - i):
            p[y][x] = INK


def play():
    p = blank()
    triangle(p, 10, 5)
    return p


def rewind():
    p = blank()
    triangle(p, 3, 7)
    triangle(p, 9, 13)
    return p


def write_bmp(path, pixels):
    stride = SIZE * 3  # already a multiple of 4
    data = bytearray()
    for row in reversed(pixels):  # bottom row first
        for r, g, b in row:
            data += bytes((b, g, r))
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 24, 0, stride * SIZE, 2835, 2835, 0, 0)
    with open(path, 'wb') as out:
        out.write(header + info + data)


def main():
    folder_out = sys.argv[1]
    os.makedirs(folder_out, exist_ok=True)
    for name, picture in (('folder', folder), ('pause', pause), ('play', play), ('rewind', rewind)):
        write_bmp(os.path.join(folder_out, name + '.bmp'), picture())


if __name__ == '__main__':
    main()
