#!/usr/bin/env python3
"""Draws the tools' application icon (32 x 32, 16 colours) into gui/app.ico:
a chip on its board with a download arrow going into it."""
import struct
import sys

PALETTE = [  # the standard 16-colour palette, as (r, g, b)
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255)]
GREEN, BLACK, GREY, LIGHT, YELLOW, WHITE, DARK_GREEN = 2, 0, 8, 7, 11, 15, 2

def draw():
    px = [[None] * 32 for _ in range(32)]  # None: transparent
    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = c
    rect(1, 3, 30, 30, GREEN)            # the board
    rect(1, 3, 30, 3, 10); rect(1, 3, 1, 30, 10)
    for x in (9, 13, 17, 21):            # the chip's pins
        rect(x, 12, x + 1, 13, LIGHT)
        rect(x, 26, x + 1, 27, LIGHT)
    rect(7, 14, 24, 25, BLACK)           # the chip
    rect(8, 15, 9, 16, GREY)             # its pin-1 mark
    for y in range(0, 12):               # the arrow's shaft ...
        for x in range(14, 18):
            px[y][x] = YELLOW if y < 11 else px[y][x]
    for i, y in enumerate(range(8, 15)): # ... and its head, ending on the chip
        rect(10 + i, y, 21 - i, y, YELLOW)
    return px

def ico(px):
    xor = b""
    mask = b""
    for row in reversed(px):  # bottom-up
        line = bytearray()
        for x in range(0, 32, 2):
            a = row[x] if row[x] is not None else 0
            b = row[x + 1] if row[x + 1] is not None else 0
            line.append((a << 4) | b)
        xor += bytes(line)
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + xor + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 22) + image

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "gui/app.ico"
    with open(out, "wb") as f:
        f.write(ico(draw()))
