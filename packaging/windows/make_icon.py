#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico: a rounded dark tile in the title
bar's colour with an "H" in the page's accent colour. Small sizes are 32-bit bitmaps (every
Windows shows those), the large one is a PNG, as Explorer expects at 256 pixels.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
TILE = (0x1F, 0x23, 0x29)
TILE_EDGE = (0x35, 0x3A, 0x42)
ACCENT = (0xC2, 0x41, 0x0C)
# Samples per pixel along each axis, for smooth edges.
SUPERSAMPLE = 4


def inside_rounded_square(x, y, inset, radius):
    """Whether (x, y) in the unit square lies in a square inset by `inset` with round corners."""
    low, high = inset + radius, 1.0 - inset - radius
    dx = max(low - x, 0.0, x - high)
    dy = max(low - y, 0.0, y - high)
    if x < inset or x > 1.0 - inset or y < inset or y > 1.0 - inset:
        return False
    return dx * dx + dy * dy <= radius * radius


def inside_letter(x, y):
    """The "H": two stems and a bar."""
    stem = 0.13
    top, bottom = 0.24, 0.76
    if not top <= y <= bottom:
        return False
    left_stem = 0.27 <= x <= 0.27 + stem
    right_stem = 0.73 - stem <= x <= 0.73
    bar = 0.27 <= x <= 0.73 and 0.455 <= y <= 0.455 + 0.11
    return left_stem or right_stem or bar


def colour_at(x, y):
    """(r, g, b, a) of one sample."""
    if not inside_rounded_square(x, y, 0.03, 0.2):
        return (0, 0, 0, 0)
    if inside_letter(x, y):
        return ACCENT + (255,)
    if not inside_rounded_square(x, y, 0.07, 0.17):
        return TILE_EDGE + (255,)
    return TILE + (255,)


def draw(size):
    """Rows of (r, g, b, a), top row first, alpha premultiplied while averaging."""
    rows = []
    step = 1.0 / (size * SUPERSAMPLE)
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    r, g, b, a = colour_at((px * SUPERSAMPLE + sx + 0.5) * step,
                                           (py * SUPERSAMPLE + sy + 0.5) * step)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] // (SUPERSAMPLE * SUPERSAMPLE)
            if total[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(channel // total[3] for channel in total[:3]) + (alpha,))
        rows.append(row)
    return rows


def bitmap(rows):
    """A 32-bit DIB as an icon holds it: the header names twice the height (colour and mask)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(bytes(pixel) for pixel in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [(size, png(draw(size)) if size >= 256 else bitmap(draw(size))) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        edge = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    with open(sys.argv[1], "wb") as out:
        out.write(directory + data)


if __name__ == "__main__":
    main()
