#!/usr/bin/python3
"""Draws the program's mark and writes it as an .ico holding one PNG per size.

The mark: a rounded teal tile with a white till-receipt shape. Drawn procedurally with 4x4
supersampling so each size is crisp without an image library."""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
TEAL = (0x0F, 0x76, 0x6E)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(u, v):
    """Colour and coverage at the unit-square point (u, v)."""
    if not inside_rounded(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
        return None
    # Receipt: a white strip with a zigzag foot and three text lines cut out.
    if 0.3 <= u <= 0.7 and 0.18 <= v <= 0.78:
        tooth = abs(((u - 0.3) / 0.08) % 1.0 - 0.5) * 0.08
        if v > 0.74 + tooth:
            return TEAL
        for line_top, line_right in ((0.3, 0.62), (0.42, 0.62), (0.54, 0.52)):
            if line_top <= v <= line_top + 0.05 and 0.38 <= u <= line_right:
                return TEAL
        return WHITE
    return TEAL


def render(size):
    rows = []
    n = 4
    for y in range(size):
        row = bytearray([0])  # filter: none
        for x in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    c = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (n * n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main(out_path):
    images = [render(s) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out_path, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
