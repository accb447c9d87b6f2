#!/usr/bin/env python3
"""Draws vexo's icon and writes it as a Windows .ico.

A violet rounded square with a white V, at the sizes Explorer, the taskbar
and the console window ask for. Only the standard library: the picture is
computed, sampled 4x4 per pixel for smooth edges, and stored as 32-bit
bitmaps (small sizes, which every Windows reads) and one PNG (256 px).

    tools/icon/make_icon.py packaging/windows/vexo.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4
TOP, BOTTOM = (0x6A, 0x4C, 0xE0), (0x2B, 0x1C, 0x73)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, inset=0.03, radius=0.2):
    lo, hi = inset + radius, 1 - inset - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= radius * radius and inset <= x <= 1 - inset and inset <= y <= 1 - inset


def near_segment(x, y, ax, ay, bx, by, half_width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx - x, ay + t * vy - y
    return px * px + py * py <= half_width * half_width


def in_v(x, y):
    # Thick enough to stay a V at 16 px, where each stroke is two pixels.
    return near_segment(x, y, 0.27, 0.27, 0.5, 0.73, 0.085) or near_segment(x, y, 0.73, 0.27, 0.5, 0.73, 0.085)


def pixel(size, px, py):
    """(r, g, b, a) of one pixel, averaged over its samples."""
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if not in_rounded_square(x, y):
                continue
            colour = WHITE if in_v(x, y) else tuple(t + (u - t) * y for t, u in zip(TOP, BOTTOM))
            r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
    if a == 0:
        return (0, 0, 0, 0)
    # Colour averaged over the covered samples only: edges fade, not darken.
    return (round(r / a), round(g / a), round(b / a), round(255 * a / (SAMPLES * SAMPLES)))


def picture(size):
    return [[pixel(size, x, y) for x in range(size)] for y in range(size)]


def bitmap_entry(rows):
    """A DIB as an .ico holds it: twice the height (colour, then the mask), bottom up."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + colour + bytes(mask)


def png_entry(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(out):
    images = [(size, png_entry(picture(size)) if size >= 256 else bitmap_entry(picture(size))) for size in SIZES]
    offset = 6 + 16 * len(images)
    data = struct.pack("<HHH", 0, 1, len(images))
    for size, image in images:
        side = 0 if size >= 256 else size
        data += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    data += b"".join(image for _, image in images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
