#!/usr/bin/env python3
"""Writes the hand-made seeds of tests/fuzz/corpus (run from anywhere; files found faults are kept beside them).

FuzzedDataProvider reads numbers from the input's end and blocks and texts from its front, so a seed is the
settings block followed by the numbers reversed in the order the program reads them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Tail:
    """Numbers in the order a program consumes them from the input's end."""

    def __init__(self):
        self.consumed = bytearray()

    def integer(self, value, size):
        self.consumed += value.to_bytes(size, "big")  # the first byte read is the most significant
        return self

    def bool(self, value):
        return self.integer(1 if value else 0, 1)

    def frames(self, sizes):
        """renderSomeFrames: a count, then per frame beat, width, height, colour, step."""
        self.integer(len(sizes), 1)
        for i, (width, height) in enumerate(sizes):
            self.bool(i % 2).integer(width - 1, 1).integer(height - 1, 1)
            self.integer(0x00336699 + i, 4).integer(0x00010203, 4)
        return self

    def after(self, front):
        return bytes(front) + bytes(reversed(self.consumed))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as file:
        file.write(data)


def le32(*values):
    return b"".join(struct.pack("<i" if v < 0 else "<I", v) for v in values)


FRAMES = [(1, 1), (7, 3), (64, 64), (17, 2)]

# Buffer blender: every mode with the frame and a global buffer, both orders, and an index out of range.
for mode in range(12):
    block = le32(1, mode % 9, 8 if mode % 2 else mode % 8, mode)
    write("buffer_settings", f"mode{mode}", Tail().bool(False).bool(True).integer(0x8000, 4)
          .integer(len(block), 1).frames(FRAMES).after(block))
write("buffer_settings", "short", Tail().bool(False).bool(True).integer(0, 4).integer(10, 1).frames(FRAMES[:2])
      .after(le32(1, 2)[:10]))

# Plasma: the defaults, the settings window's example, texts without their zero, long texts.
def plasma_block(c1, c2, x, y):
    return le32(c1, c2) + x + b"\0" + y + b"\0"

for name, block in [
    ("defaults", plasma_block(0xFF0000, 0x00FF00, b"1,1", b"1,1")),
    ("example", plasma_block(0x1A0A50, 0xFF7A00, b"1,2;4,3;2,0.5;1,3", b"2,0.6;1,1.7")),
    ("huge", plasma_block(0, 0xFF, b"1,1e30;-2147483648,3.4e38", b"7,-1e-40;1,nan")),
    ("unterminated", le32(0, 0xFFFFFF) + b"3,2.5;1"),
    ("long", plasma_block(0x123456, 0x654321, b"1,1;" * 80, b"2;" * 200)),
    ("tiny", b"7\0"),
]:
    write("plasma_settings", name, Tail().bool(False).integer(len(block), 2).frames(FRAMES[:3]).after(block))

# Coefficient texts.
for name, text in [("example", "1,2;4,3;2,0.5;1,3"), ("spaces", " 1 , 2 ;;3"), ("exponents", "2,1e1;2,1d1;3,1E-3"),
                   ("wrap", "4294967297,1;-3,-0.25"), ("huge", "1,1e400;1,-1e400;1,1e-400;1,0.1")]:
    write("coefficient_list", name, text.encode())

# Plasma drawing: two texts, then the colours and frames read from the end.
for name, x, y in [("example", "1,2;4,3;2,0.5;1,3", "2,0.6;1,1.7"), ("large", "1,3e9;1,1e38", "-5,123456.7")]:
    front = x.encode() + b"\\\n" + y.encode() + b"\\\n"
    write("plasma_render", name, Tail().integer(0xFF0000, 4).integer(0x00FF00, 4).frames(FRAMES[:3])
          .frames(FRAMES[1:3]).after(front))

# Video player: the record with a clip of the player's folder and each blend mode, keys and automatic change.
def player_block(**fields):
    offsets = {"enabled": 260, "lumaKeyBlack": 264, "lumaKeyWhite": 268, "blendReplace": 272,
               "blendAdditive": 276, "blendHalf": 280, "blendBeatAdditive": 284, "adjustLevel": 288, "speed": 292,
               "lumaBlackThreshold": 296, "lumaWhiteThreshold": 300, "chromaKey": 304, "keyColor": 308,
               "chromaTolerance": 312, "paused": 316, "frameSkip": 320, "lumaBlackInvert": 584,
               "lumaWhiteInvert": 588, "chromaInvert": 592, "autoChange": 596, "changeByLoops": 600,
               "changeByBeats": 604, "changeBySeconds": 608, "changeEvery": 612, "orderNext": 616,
               "orderPrevious": 620, "orderRandom": 624, "blendAdjustable": 628}
    defaults = dict(blendReplace=1, frameSkip=1, changeByLoops=1, orderNext=1, adjustLevel=27, keyColor=0xFF,
                    changeEvery=30, enabled=1)
    defaults.update(fields)
    record = bytearray(632)
    name = defaults.pop("clipName", b"clip.avi")
    record[0:len(name)] = name
    for field, value in defaults.items():
        record[offsets[field]:offsets[field] + 4] = le32(value)
    return bytes(record)

for name, block in [
    ("replace", player_block()),
    ("additive-keys", player_block(blendReplace=0, blendAdditive=1, lumaKeyBlack=1, lumaBlackThreshold=60,
                                   chromaKey=1, chromaTolerance=100, keyColor=0x00FF00)),
    ("beat-adjustable", player_block(blendReplace=0, blendBeatAdditive=1, adjustLevel=3, speed=-200, frameSkip=9)),
    ("adjustable-auto", player_block(blendReplace=0, adjustLevel=53, autoChange=1, changeByBeats=1, changeEvery=1,
                                     orderNext=0, orderRandom=1, clipName=b"OTHER.avi", lumaKeyWhite=1,
                                     lumaWhiteInvert=1)),
    ("loops-previous", player_block(autoChange=1, changeEvery=1, orderNext=0, orderPrevious=1, speed=110,
                                    frameSkip=0, paused=0)),
    ("short", player_block()[:300]),
]:
    write("player_settings", name, Tail().bool(False).integer(40, 1).integer(len(block), 2).frames(FRAMES)
          .after(block))

# Compositor: arbitrary bytes are as good as any; two seeds of different lengths.
write("compositor", "bytes-a", bytes((i * 37 + 11) & 255 for i in range(300)))
write("compositor", "bytes-b", bytes((i * i + 5) & 255 for i in range(1200)))

# Presets: the demo, raw blocks with continuation lines, quoted names and texts with escapes.
with open(os.path.join(HERE, "..", "..", "tools", "presets", "demo.preset"), "rb") as demo:
    write("preset", "demo", demo.read())
write("preset", "blocks", b"""# raw blocks
[effect mystery.ape]
block = 01 00 00 00 08 00
      0a 00 00 00 # continued
[effect "buffer.ape"]
block = 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00
enabled = off
[effect plasma.ape]
coeffsX = "a\\\\b\\"c\\x01"
coeffsY = ""
color2 = 0xFFFFFFFF
""")
